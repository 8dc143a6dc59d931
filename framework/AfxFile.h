// SPDX-License-Identifier: GPL-3.0-or-later
// Unbuffered, locked file access and the framework's exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

// Base of the exceptions the framework raises; the program's own code raises none.
class CException {
 public:
  virtual ~CException() = default;
};

// A failed allocation. Derives from std::bad_alloc so that a failing `new`
// and an explicit refusal to allocate are reported alike.
class CMemoryException : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "out of memory"; }
};

class CFileException : public CException {
 public:
  // The causes, in the order of the framework's file-error strings.
  enum Cause {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };

  CFileException(Cause cause = none, int osError = 0, std::string fileName = {})
      : m_cause(cause), m_nOsError(osError), m_strFileName(std::move(fileName)) {}

  static Cause CauseFromErrno(int error);

  // The framework's text for the cause, naming the file (or "an unnamed
  // file" when no name is known).
  std::string GetErrorMessage() const;

  Cause m_cause;
  int m_nOsError;
  std::string m_strFileName;
};

// A file opened under a lock that nothing waits for: reads share theirs and
// writes hold theirs alone, so readers never block one another, while a file
// being written cannot be read and a file being read cannot be written. A
// conflicting holder makes the open fail (sharingViolation) as a missing file
// does. Only regular files open. Reads resolve a name without regard to ASCII
// case when the exact name does not exist; writes use the exact name.
class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    // With modeWrite: create, or truncate once locked. The file ends as if
    // truncated at the open (it holds exactly the bytes written), but an
    // existing file is written over in place and cut to the bytes written
    // when it is closed or destroyed: freeing its pages at the open and
    // allocating them again, and the flush some file systems start on
    // closing a file truncated to nothing, would cost more than the write.
    modeCreate = 0x1000,
    // With modeWrite: the bytes go to a new temporary file in the target's
    // folder (the target of a symbolic link is replaced, the link stays); a
    // Close that succeeds renames it over the target, and destruction without
    // one removes it, so the target holds its old bytes or all the new ones.
    // An existing target is locked as a write open locks it, and its mode is
    // kept; a new one gets the permissions a plain create gives.
    modeReplace = 0x2000,
  };

  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile();  // closes without raising; an unfinished replacement is dropped

  // Reports failure by its result alone; fills *error when given.
  bool Open(const std::string& fileName, unsigned flags, CFileException* error = nullptr);

  // Returns the count that arrived (short only at the end of the file).
  // Raises CFileException on an operating-system error.
  std::uint32_t Read(void* buffer, std::uint32_t count);

  // Raises CFileException on an error or a short write (diskFull).
  void Write(const void* buffer, std::uint32_t count);

  // Moves to `offset` bytes from the start, for the next Read or Write (a
  // write past the end leaves a hole of zeros). Raises CFileException.
  void Seek(std::uint64_t offset);

  // Raises CFileException. For a modeCreate write, the bytes written so far.
  std::uint64_t GetLength() const;
  // Raises CFileException; with modeReplace it also puts the file in place,
  // and on failure leaves the target as it was.
  void Close();
  // Asks the system to start putting what was written so far on the disk,
  // without waiting: a replacement's Close then has less left to wait for.
  void StartWriteBack();

  const std::string& GetFilePath() const { return m_strFileName; }
  bool IsOpen() const { return m_hFile >= 0; }

 private:
  bool OpenReplacement(const std::string& fileName, int* osError);
  void DropReplacement();
  // modeCreate: cuts the file to the bytes written; 0 or the cause.
  int CutToWritten();

  int m_hFile = -1;
  bool m_bCutAtClose = false;  // a modeCreate write
  std::uint64_t m_nWritten = 0;  // the end of the furthest write
  std::uint64_t m_nPosition = 0;
  std::string m_strFileName;
  // modeReplace: the temporary file's path until it is renamed or removed,
  // the file it replaces, and that file's descriptor holding its lock (-1
  // when the target is new).
  std::string m_strTempPath;
  std::string m_strTargetPath;
  int m_hTarget = -1;
};

// Whether exactly this name (no case folding, symbolic links followed) is an
// existing regular file.
bool RegularFileExists(const std::string& path);

// The name under which `path` exists when each component is matched without
// regard to ASCII case (an exact match first; among several case-variants the
// first in byte order). Returns `path` unchanged when nothing matches.
std::string ResolvePathIgnoringCase(const std::string& path);

// The short reason AfxReplaceFile gives for a full disk, a full quota or a
// file past the size limit (ENOSPC, EDQUOT, EFBIG).
constexpr char kAfxDiskFullReason[] = "disk full";

// One short reason in lower case for an operating-system error, as the
// functions below give it ("no such file", "permission denied", ...).
std::string AfxShortReason(int osError);

// The file a replacement of `path` writes: `path` with its symbolic links
// followed, each relative to the folder of the link (a dangling link gives
// the missing file it points to).
std::string AfxReplacementTarget(const std::string& path);

// Reads the whole regular file `path` (its exact name) under a shared lock.
// A file larger than maxBytes is refused from its length, before anything is
// allocated or read (a failed allocation raises, as any does). On failure
// `data` is empty and `error` holds one short reason in lower case ("no such
// file", "held by another program", "not a regular file", ...).
bool AfxReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& data,
                      std::string& error);

// A file read once from its start, in pieces: a regular file under a shared
// lock (refused, as by CFile, while another program writes it), or a pipe
// (a FIFO, a process substitution such as <(cat x.bmp)) read as it comes.
class CInputFile {
 public:
  CInputFile() = default;
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;
  ~CInputFile();

  // `path` by its exact name. False with one short reason in lower case
  // ("no such file", "is a folder", "not a regular file or a pipe", ...).
  bool Open(const std::string& path, std::string& error);
  // Up to `count` bytes; 0 only at the end; -1 on an error, its reason in Error().
  std::int64_t Read(void* buffer, std::size_t count);
  // Moves on by up to `count` bytes, without reading them in a regular file;
  // returns how many it passed (fewer only at the end or on an error).
  std::uint64_t Skip(std::uint64_t count);
  // A regular file's length when it was opened; -1 for a pipe.
  std::int64_t Length() const { return m_nLength; }
  const std::string& Error() const { return m_strError; }

 private:
  int m_hFile = -1;
  std::int64_t m_nLength = -1;
  std::string m_strError;
};

// Writes `size` bytes to `path` through a temporary file in the same folder
// that is renamed over it once complete (CFile::modeReplace): a symbolic link
// keeps pointing where it did and its target is replaced; on any failure the
// old file stays whole, no temporary file remains and `error` holds one
// short reason.
bool AfxReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size, std::string& error);

// Writes one piece of a file; false, with the reason kept, once writing failed.
using AfxPieceWriter = std::function<bool(const std::uint8_t* data, std::size_t size)>;
// The same with the bytes that `produce` hands to its writer in pieces, in
// order, while it makes them. A file already at the path stays whole when produce returns
// false (`error` then holds the writing's reason, or is empty when produce
// failed of its own accord).
bool AfxReplaceFileFrom(const std::string& path, const std::function<bool(const AfxPieceWriter&)>& produce,
                        std::string& error);
