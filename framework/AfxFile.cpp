// SPDX-License-Identifier: GPL-3.0-or-later
// CFile on POSIX: regular files only, each open holding a flock (shared for
// reads, exclusive for writes).
#include "framework/AfxFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "framework/AfxRes.h"
#include "framework/AfxString.h"
#include "framework/AfxStringTable.h"

namespace {

int OpenRetrying(const char* path, int flags) {
  int fd;
  do fd = ::open(path, flags, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Only a conflicting holder refuses the open; a file system without flock
// support (some network mounts) opens unlocked rather than not at all.
bool Lock(int fd, int kind, int* error) {
  for (;;) {
    if (::flock(fd, kind | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      *error = errno;
      return false;
    }
    return true;
  }
}

// Opens a regular file and takes the lock (LOCK_SH or LOCK_EX) without
// waiting. Non-blocking, so that opening a FIFO or a device cannot hang.
// Returns the descriptor, or -1 with the cause in *error.
int OpenLocked(const std::string& path, int flags, int lockKind, int* error) {
  const int fd = OpenRetrying(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    *error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    *error = EACCES;
  } else if (Lock(fd, lockKind, error)) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0) return fd;
    *error = errno;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

std::string ReadLink(const std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    // A link that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The file a write through `path` reaches: symbolic links as the last
// component are followed (a relative one from its own folder), so that a
// replacement lands where a plain write would and the link stays a link.
bool FollowLinks(std::string& path, int* error) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit before ELOOP
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    const std::string target = ReadLink(path);
    if (target.empty()) return true;  // gone meanwhile: the open reports it
    path = target[0] == '/' ? target : path.substr(0, path.rfind('/') + 1) + target;
  }
  *error = ELOOP;
  return false;
}

// Six letters or digits for a temporary file's name; O_EXCL settles clashes.
std::string RandomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (4 * i));
  }
  std::string suffix;
  for (unsigned char byte : bytes) suffix += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return suffix;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == '\0' || AfxLowerAscii(a[i]) != AfxLowerAscii(b[i])) return false;
  return b[i] == '\0';
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` equal to `name` ignoring ASCII case, the smallest in
// byte order when several are; empty when none is.
std::string FindCaseVariant(const std::string& dir, const std::string& name) {
  DIR* stream = ::opendir(dir.empty() ? "." : dir.c_str());
  if (stream == nullptr) return {};
  std::string best;
  while (const dirent* entry = ::readdir(stream)) {
    if (!EqualsIgnoringAsciiCase(name, entry->d_name)) continue;
    if (best.empty() || best.compare(entry->d_name) > 0) best = entry->d_name;
  }
  ::closedir(stream);
  return best;
}

}  // namespace

CFileException::Cause CFileException::CauseFromErrno(int error) {
  switch (error) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    case EIO: return hardIO;
    case EWOULDBLOCK: return sharingViolation;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN: return sharingViolation;
#endif
    case ESPIPE: return badSeek;
    default: return genericException;
  }
}

std::string CFileException::GetErrorMessage() const {
  std::string format = AfxLoadString(AFX_IDP_FILE_NONE + m_cause);
  if (format.empty()) format = AfxLoadString(AFX_IDP_FILE_NONE + genericException);
  const std::string name = m_strFileName.empty() ? AfxLoadString(AFX_IDS_UNNAMED_FILE) : m_strFileName;
  // One pass, so that a "%1" inside the name stays as it is.
  std::string message;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 2, "%1") == 0) {
      message += name;
      ++i;
    } else {
      message += format[i];
    }
  }
  return message;
}

CFile::~CFile() {
  if (m_hFile >= 0) {
    CutToWritten();
    ::close(m_hFile);
  }
  DropReplacement();
}

int CFile::CutToWritten() {
  if (!m_bCutAtClose) return 0;
  m_bCutAtClose = false;
  struct stat st;
  if (::fstat(m_hFile, &st) != 0) return errno;
  if (static_cast<std::uint64_t>(st.st_size) <= m_nWritten) return 0;
  int result;
  do result = ::ftruncate(m_hFile, static_cast<off_t>(m_nWritten));
  while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

bool CFile::Open(const std::string& fileName, unsigned flags, CFileException* error) {
  if (m_hFile >= 0) {
    CutToWritten();
    ::close(m_hFile);
    m_hFile = -1;
  }
  DropReplacement();
  m_bCutAtClose = false;
  m_nWritten = 0;
  m_nPosition = 0;

  const bool write = (flags & modeWrite) != 0;
  int osError = 0;
  if (write && (flags & modeReplace) != 0) {
    OpenReplacement(fileName, &osError);
  } else {
    const std::string path = write ? fileName : ResolvePathIgnoringCase(fileName);
    const int fd = OpenLocked(path, write ? O_WRONLY | O_CREAT : O_RDONLY, write ? LOCK_EX : LOCK_SH, &osError);
    // Written from its start and cut when closed, under the lock, so that a
    // file someone else holds stays untouched.
    if (osError == 0) {
      m_hFile = fd;
      m_bCutAtClose = write;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  if (osError == 0) {
    m_strFileName = fileName;
    return true;
  }
  if (error != nullptr) *error = CFileException(CFileException::CauseFromErrno(osError), osError, fileName);
  return false;
}

bool CFile::OpenReplacement(const std::string& fileName, int* osError) {
  std::string target = fileName;
  if (!FollowLinks(target, osError)) return false;
  const std::size_t slash = target.rfind('/');  // npos + 1 is 0: the current folder
  const std::string folder = target.substr(0, slash + 1), name = target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    *osError = EISDIR;
    return false;
  }

  // An existing target must be a regular file that could be written in
  // place; its lock keeps readers out until the new bytes are in place.
  struct stat existing {};
  const int lockFd = OpenLocked(target, O_WRONLY, LOCK_EX, osError);
  if (lockFd >= 0) {
    if (::fstat(lockFd, &existing) != 0) *osError = errno;
  } else if (*osError == ENOENT) {
    *osError = 0;  // a new file
  }
  if (*osError != 0) {
    if (lockFd >= 0) ::close(lockFd);
    return false;
  }

  // A hidden name beside the target; the name is shortened to stay within
  // the 255 bytes a file name may have.
  constexpr std::size_t kNameBytes = 200;
  constexpr int kAttempts = 100;
  std::string temp;
  int fd = -1;
  for (int i = 0; i < kAttempts && fd < 0; ++i) {
    temp = folder + "." + name.substr(0, kNameBytes) + "." + RandomSuffix();
    fd = OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd >= 0 && lockFd >= 0) {
    // The owner first: changing it can clear the set-id bits the mode restores.
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
      (void)!::fchown(fd, existing.st_uid, existing.st_gid);
    if (::fchmod(fd, existing.st_mode & 07777) != 0) {
      *osError = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      fd = -1;
    }
  } else if (fd < 0) {
    *osError = errno;
  }
  if (fd < 0) {
    if (lockFd >= 0) ::close(lockFd);
    return false;
  }
  m_hFile = fd;
  m_hTarget = lockFd;
  m_strTempPath = temp;
  m_strTargetPath = target;
  return true;
}

void CFile::DropReplacement() {
  if (!m_strTempPath.empty()) ::unlink(m_strTempPath.c_str());
  if (m_hTarget >= 0) ::close(m_hTarget);
  m_strTempPath.clear();
  m_strTargetPath.clear();
  m_hTarget = -1;
}

std::uint32_t CFile::Read(void* buffer, std::uint32_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(m_hFile, bytes + done, count - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Reads are reported as an unnamed file.
      throw CFileException(CFileException::CauseFromErrno(errno), errno, {});
    }
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, std::uint32_t count) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(m_hFile, bytes + done, count - done);
    if (n == 0) throw CFileException(CFileException::diskFull, ENOSPC, m_strFileName);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CFileException(CFileException::CauseFromErrno(errno), errno, m_strFileName);
    }
    done += static_cast<std::uint32_t>(n);
    m_nPosition += static_cast<std::uint64_t>(n);
    m_nWritten = std::max(m_nWritten, m_nPosition);
  }
}

void CFile::Seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      ::lseek(m_hFile, static_cast<off_t>(offset), SEEK_SET) < 0)
    throw CFileException(CFileException::badSeek, errno, m_strFileName);
  m_nPosition = offset;
}

std::uint64_t CFile::GetLength() const {
  if (m_bCutAtClose) return m_nWritten;
  struct stat st;
  if (::fstat(m_hFile, &st) != 0)
    throw CFileException(CFileException::CauseFromErrno(errno), errno, m_strFileName);
  return static_cast<std::uint64_t>(st.st_size);
}

void CFile::Close() {
  if (m_hFile < 0) return;
  int error = CutToWritten();
  const int fd = std::exchange(m_hFile, -1);
  // A replacement's bytes are on the disk before its name is: a write error
  // the file system reports only when asked to sync (a full disk, a quota)
  // keeps the file being replaced.
  if (!m_strTempPath.empty() && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  // After EINTR the descriptor is gone on Linux; retrying could close another.
  if (::close(fd) != 0 && errno != EINTR && error == 0) error = errno;
  if (error == 0 && !m_strTempPath.empty()) {
    if (::rename(m_strTempPath.c_str(), m_strTargetPath.c_str()) == 0)
      m_strTempPath.clear();
    else
      error = errno;
  }
  DropReplacement();
  if (error != 0) throw CFileException(CFileException::CauseFromErrno(error), error, m_strFileName);
}

void CFile::StartWriteBack() {
  // Only a hint: any error it meets is reported again by the sync at Close.
  if (m_hFile >= 0) (void)::sync_file_range(m_hFile, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool RegularFileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

std::string ShortReason(int osError) { return AfxShortReason(osError); }

}  // namespace

std::string AfxShortReason(int osError) {
  switch (osError) {
    case ENOENT: return "no such file";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "is a folder";
    case ENOTDIR: return "a folder in the path is a file";
    case ELOOP: return "too many symbolic links";
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kAfxDiskFullReason;
    case EROFS: return "read-only file system";
    case EWOULDBLOCK: return "held by another program";
    default: {
      std::string text = std::strerror(osError);
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
      return text;
    }
  }
}

std::string AfxReplacementTarget(const std::string& path) {
  std::string target = path;
  int error = 0;
  FollowLinks(target, &error);
  return target;
}

namespace {

// The open refuses what is no regular file as access denied.
std::string OpenRefusal(const std::string& path, int osError) {
  struct stat st;
  if (osError == EACCES && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "not a regular file";
  return ShortReason(osError);
}

}  // namespace

bool AfxReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& data,
                      std::string& error) {
  data.clear();
  int osError = 0;
  const int fd = OpenLocked(path, O_RDONLY, LOCK_SH, &osError);
  if (fd < 0) {
    error = OpenRefusal(path, osError);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = ShortReason(errno);
    return false;
  }
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length > maxBytes || length > data.max_size()) {
    error = "larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  data.resize(static_cast<std::size_t>(length));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A file that shrank while it was read is as much a failure as an error.
      error = n < 0 ? ShortReason(errno) : "changed while it was read";
      data.clear();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

CInputFile::~CInputFile() {
  if (m_hFile >= 0) ::close(m_hFile);
}

bool CInputFile::Open(const std::string& path, std::string& error) {
  if (m_hFile >= 0) ::close(m_hFile);
  m_hFile = -1;
  m_nLength = -1;
  m_strError.clear();
  // Non-blocking, so that a FIFO without a writer or a device cannot hang the open.
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  int osError = 0;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    osError = errno;
  } else if (S_ISDIR(st.st_mode)) {
    osError = EISDIR;
  } else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
    error = "not a regular file or a pipe";
    ::close(fd);
    return false;
  } else if (S_ISREG(st.st_mode) && !Lock(fd, LOCK_SH, &osError)) {
    // held by another program
  } else {
    // Reads of a pipe wait for its writer; one without a writer reads as empty.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) osError = errno;
  }
  if (osError != 0) {
    if (fd >= 0) ::close(fd);
    error = ShortReason(osError);
    return false;
  }
  m_hFile = fd;
  if (S_ISREG(st.st_mode)) m_nLength = static_cast<std::int64_t>(st.st_size);
  return true;
}

std::int64_t CInputFile::Read(void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(m_hFile, buffer, count);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    m_strError = ShortReason(errno);
    return -1;
  }
}

std::uint64_t CInputFile::Skip(std::uint64_t count) {
  if (m_nLength >= 0) {
    // A regular file: the position moves, nothing is read.
    struct stat st;
    const off_t at = ::lseek(m_hFile, 0, SEEK_CUR);
    if (at < 0 || ::fstat(m_hFile, &st) != 0) {
      m_strError = ShortReason(errno);
      return 0;
    }
    const std::uint64_t left = st.st_size > at ? static_cast<std::uint64_t>(st.st_size - at) : 0;
    const std::uint64_t step = std::min(count, left);
    if (::lseek(m_hFile, static_cast<off_t>(step), SEEK_CUR) < 0) {
      m_strError = ShortReason(errno);
      return 0;
    }
    return step;
  }
  char scratch[1 << 16];
  std::uint64_t done = 0;
  while (done < count) {
    const std::int64_t n = Read(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, count - done)));
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

bool AfxReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size, std::string& error) {
  return AfxReplaceFileFrom(
      path, [&](const AfxPieceWriter& write) { return write(data, size); }, error);
}

bool AfxReplaceFileFrom(const std::string& path, const std::function<bool(const AfxPieceWriter&)>& produce,
                        std::string& error) {
  error.clear();
  try {
    CFile file;
    CFileException openError;
    if (!file.Open(path, CFile::modeWrite | CFile::modeReplace, &openError)) {
      error = OpenRefusal(path, openError.m_nOsError);
      return false;
    }
    // The disk starts on the pieces while later ones are still being made.
    constexpr std::size_t kWriteBackBytes = std::size_t{4} << 20;
    std::size_t pending = 0;
    const AfxPieceWriter write = [&](const std::uint8_t* data, std::size_t size) {
      try {
        // CFile writes at most 4 GiB - 1 bytes at a time.
        constexpr std::size_t kChunk = std::size_t{1} << 30;
        for (std::size_t done = 0; done < size; done += kChunk)
          file.Write(data + done, static_cast<std::uint32_t>(std::min(kChunk, size - done)));
        pending += size;
        if (pending >= kWriteBackBytes) {
          file.StartWriteBack();
          pending = 0;
        }
        return true;
      } catch (const CFileException& e) {
        error = ShortReason(e.m_nOsError);
        return false;
      }
    };
    // The file being replaced stays as it was unless every piece was written.
    if (!produce(write)) return false;
    file.Close();
    return true;
  } catch (const CFileException& e) {
    error = ShortReason(e.m_nOsError);
    return false;
  }
}

std::string ResolvePathIgnoringCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;

  std::string resolved;
  std::size_t start = 0;
  if (path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (component.empty() || component == "." || component == ".." || Exists(resolved + component)) {
      resolved += component;
    } else {
      const std::string variant = FindCaseVariant(resolved, component);
      if (variant.empty()) return path;
      resolved += variant;
    }
    if (end == std::string::npos) return resolved;
    resolved += '/';
    start = end + 1;
  }
}
