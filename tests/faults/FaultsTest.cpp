// SPDX-License-Identifier: GPL-3.0-or-later
// Faults from outside the program, made for real: full disks, files another
// process holds locked, names that are not regular files, files that change
// under the reader, and memory running out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "app/GenerateCommand.h"
#include "framework/AfxFile.h"
#include "framework/AfxSystem.h"
#include "image/Random.h"
#include "res/resource.h"
#include "stereo/StereoImage.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"

// Address- and thread-sanitized builds reserve huge shadow mappings, which
// address-space limits cannot allow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OLMARIS_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OLMARIS_SHADOW_MEMORY 1
#endif
#endif

namespace {

const std::string kNotSuitable = " is not a suitable BMP file.";

std::string FileError(CFileException::Cause cause, const std::string& path) {
  return CFileException(cause, 0, path).GetErrorMessage();
}

// Another process holding a file under an exclusive lock until destroyed.
class CLockHolder : public CHoldingProcess {
 public:
  explicit CLockHolder(const std::string& path)
      : CHoldingProcess([path] {
          const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
          return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        }) {}
  bool Locked() { return Held(); }
};

// Lowers this process's soft file-size limit for the scope; with SIGXFSZ
// ignored, a write past it fails with EFBIG as on a full disk.
class CFileSizeLimit {
 public:
  explicit CFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit lowered = m_saved;
    lowered.rlim_cur = bytes;
    m_set = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  CFileSizeLimit(const CFileSizeLimit&) = delete;
  CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;
  ~CFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
  bool Set() const { return m_set; }

 private:
  rlimit m_saved{};
  bool m_set = false;
};

// Ends the test binary (and so fails the test) if the scope takes too long:
// a read that blocks on a FIFO or a device never returns by itself.
class CHangGuard {
 public:
  CHangGuard() { ::alarm(30); }
  CHangGuard(const CHangGuard&) = delete;
  CHangGuard& operator=(const CHangGuard&) = delete;
  ~CHangGuard() { ::alarm(0); }
};

struct CliRun {
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string err;
};

struct CliLimits {
  std::optional<rlim_t> fileSize;     // RLIMIT_FSIZE, bytes
  std::optional<rlim_t> addressSpace;  // RLIMIT_AS, bytes
  bool asNobody = false;               // drop root, so that permissions count
};

// Exit status of a child that, as nobody, cannot reach the program (a build
// inside a private home folder).
constexpr int kCannotRunAsNobody = 126;

// Runs olmaris-cli in `dir` under the limits, with SIGXFSZ at its default
// action: only the program's own set-up keeps a full disk from killing it.
CliRun RunCli(const std::string& dir, const std::vector<std::string>& args, const CliLimits& limits = {}) {
  const std::string errPath = dir + "/cli-err.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int null = ::open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(121);
    ::signal(SIGXFSZ, SIG_DFL);
    if (limits.asNobody && ::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(122);
      if (::access(OLMARIS_CLI, X_OK) != 0) ::_exit(kCannotRunAsNobody);
    }
    if (limits.fileSize) {
      const rlimit limit{*limits.fileSize, *limits.fileSize};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(123);
    }
    if (limits.addressSpace) {
      const rlimit limit{*limits.addressSpace, *limits.addressSpace};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(124);
    }
    std::vector<char*> argv{const_cast<char*>(OLMARIS_CLI)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(OLMARIS_CLI, argv.data());
    ::_exit(125);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileText(errPath)};
}

std::uint32_t Texture(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint32_t>(x * 37 + y * 11) * 2654435761u;
}

std::uint32_t Shape(std::int32_t x, std::int32_t) { return x > 20 && x < 60 ? 255u : 0u; }

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxInitProcess();  // as both front ends do: a full disk fails a write instead of ending us
    m_strDir = std::filesystem::canonical(m_base.Path()).string();
    g_strBaseDir = m_strDir + "/";
    Put("MaskPanda.bmp", {.width = 64, .height = 16, .bitCount = 24, .pixel = Texture});
    Put("ObjHeart.bmp", {.width = 120, .height = 40, .bitCount = 8, .pixel = Shape});
  }
  void TearDown() override {
    g_pMask.reset();
    g_pObject.reset();
    g_pOutput.reset();
  }

  void Put(const std::string& name, const BmpPicture& picture) { WriteBytes(Path(name), MakeBmp(picture)); }
  std::string Path(const std::string& name) const { return m_strDir + "/" + name; }
  std::string Output() const { return Path("~TempOut.bmp"); }

  bool Run(const std::string& mask = "MaskPanda.bmp", const std::string& object = "ObjHeart.bmp",
           const std::string& output = {}) {
    m_host.boxes.clear();
    m_host.launches.clear();
    return RunGenerateCommand({mask, object, output}, m_host);
  }

  // The bytes a good run writes; the output file is removed again.
  std::vector<std::uint8_t> Reference() {
    EXPECT_TRUE(Run());
    std::vector<std::uint8_t> bytes = ReadBytes(Output());
    std::filesystem::remove(Output());
    return bytes;
  }

  // A file-error report for the output, and no viewer.
  void ExpectFileError(CFileException::Cause cause, const std::string& path) {
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].type, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(m_host.boxes[0].text, FileError(cause, path));
    EXPECT_NE(m_host.boxes[0].text.find(path), std::string::npos);
    EXPECT_TRUE(m_host.launches.empty());
  }

  CScratchDir m_base;
  std::string m_strDir;  // canonical, as the command line's base directory is
  CRecordingHost m_host;
};

TEST_F(FaultsTest, FullDiskIsAFileErrorKeepsWhatWasWrittenAndTheNextJobWorks) {
  const std::vector<std::uint8_t> expected = Reference();
  ASSERT_GT(expected.size(), 4000u);
  {
    CFileSizeLimit limit(1000);
    ASSERT_TRUE(limit.Set());
    EXPECT_FALSE(Run());
  }
  ExpectFileError(CFileException::diskFull, Output());
  // The file holds what was written before the disk filled: the start of the picture.
  const std::vector<std::uint8_t> partial = ReadBytes(Output());
  ASSERT_EQ(partial.size(), 1000u);
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), expected.begin()));

  // The dialog would stay open; its next job writes the whole picture.
  EXPECT_TRUE(Run());
  EXPECT_TRUE(m_host.boxes.empty());
  EXPECT_EQ(m_host.launches.size(), 1u);
  EXPECT_EQ(ReadBytes(Output()), expected);
}

// A named output goes to a temporary file beside it: a full file system
// leaves the file being replaced whole and nothing else behind.
TEST_F(FaultsTest, FullFileSystemIsAFileErrorAndKeepsANamedOutputWhole) {
  const std::vector<std::uint8_t> expected = Reference();
  const std::string mountPoint = Path("small");
  std::filesystem::create_directory(mountPoint);
  // Two pages: the 14 KB output cannot fit.
  if (::mount("olmaris-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};

  const std::string target = mountPoint + "/out.bmp";
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an old file in its place" : "a new file");
    if (existing) WriteBytes(target, {'o', 'l', 'd'});
    EXPECT_FALSE(Run("MaskPanda.bmp", "ObjHeart.bmp", target));
    ExpectFileError(CFileException::diskFull, target);
    EXPECT_EQ(std::filesystem::exists(target), existing);
    if (existing) {
      EXPECT_EQ(ReadFileText(target), "old");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mountPoint), {}), existing ? 1 : 0);
  }

  EXPECT_TRUE(Run());
  EXPECT_EQ(ReadBytes(Output()), expected);
}

TEST_F(FaultsTest, FullDiskEndsTheCommandLineWithTheReport) {
  const CliRun run = RunCli(m_strDir, {"MaskPanda.bmp", "ObjHeart.bmp"}, {.fileSize = 2000});
  EXPECT_EQ(run.status, 1);  // not killed by SIGXFSZ
  EXPECT_EQ(run.err, "olmaris-cli: " + FileError(CFileException::diskFull, Output()) + "\n");
  EXPECT_EQ(std::filesystem::file_size(Output()), 2000u);
}

// The object named as the output on a full disk: it stays whole, and no
// temporary file is left beside it.
TEST_F(FaultsTest, FullDiskKeepsTheObjectNamedAsOutputWhole) {
  const std::vector<std::uint8_t> object = ReadBytes(Path("ObjHeart.bmp"));
  const CliRun run =
      RunCli(m_strDir, {"MaskPanda.bmp", "ObjHeart.bmp", "ObjHeart.bmp"}, {.fileSize = object.size() / 2});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "olmaris-cli: " + FileError(CFileException::diskFull, "ObjHeart.bmp") + "\n");
  EXPECT_EQ(ReadBytes(Path("ObjHeart.bmp")), object);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_strDir)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"MaskPanda.bmp", "ObjHeart.bmp", "cli-err.txt"}));
}

// A studio job writes its picture while the threads encode it: a full disk
// part way keeps the file being replaced whole and leaves no temporary file.
TEST_F(FaultsTest, StudioOutputOnAFullDiskKeepsTheOldFileWhole) {
  for (const std::string name : {"out.png", "out.bmp"}) {
    SCOPED_TRACE(name);
    WriteBytes(Path(name), {'o', 'l', 'd'});
    const CliRun run = RunCli(m_strDir, {"--fine", "MaskPanda.bmp", "ObjHeart.bmp", name}, {.fileSize = 3000});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileText(Path(name)), "old");
  }
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_strDir)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"MaskPanda.bmp", "ObjHeart.bmp", "cli-err.txt", "out.bmp", "out.png"}));
}

TEST_F(FaultsTest, InputLockedByAnotherProcessIsRefusedAsMissing) {
  struct Case {
    const char* why;
    std::string locked, message;
  } cases[] = {
      {"the mask: refused before the object is read", "MaskPanda.bmp", "MaskPanda" + kNotSuitable},
      {"the object", "ObjHeart.bmp", "ObjHeart" + kNotSuitable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CLockHolder holder(Path(c.locked));
    ASSERT_TRUE(holder.Locked());
    EXPECT_FALSE(Run());
    // No reader message: the file did not open, as a missing one does not.
    EXPECT_EQ(m_host.Texts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(m_host.launches.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(Output()));
  EXPECT_TRUE(Run());  // the lock is gone with its holder
}

TEST_F(FaultsTest, OutputLockedByAnotherProcessIsReportedAndLeftAlone) {
  WriteBytes(Output(), {'k', 'e', 'e', 'p'});
  {
    CLockHolder holder(Output());
    ASSERT_TRUE(holder.Locked());
    EXPECT_FALSE(Run());
    ExpectFileError(CFileException::sharingViolation, Output());
    // Not even truncated: the other program's file stays as it was.
    EXPECT_EQ(ReadFileText(Output()), "keep");

    const CliRun run = RunCli(m_strDir, {"MaskPanda.bmp", "ObjHeart.bmp"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "olmaris-cli: " + FileError(CFileException::sharingViolation, Output()) + "\n");
    EXPECT_EQ(ReadFileText(Output()), "keep");
  }
  EXPECT_TRUE(Run());
  EXPECT_GT(std::filesystem::file_size(Output()), 4u);
}

// Jobs started together on the same mask and object, as a shell loop with
// '&' starts them: readers share the files, so every job writes its picture.
TEST_F(FaultsTest, ConcurrentJobsReadingTheSameFilesAllSucceed) {
  const std::vector<std::uint8_t> expected = Reference();
  constexpr int kJobs = 24;
  std::vector<pid_t> jobs;
  for (int i = 0; i < kJobs; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string out = "out" + std::to_string(i) + ".bmp";
      const int null = ::open("/dev/null", O_RDWR);
      if (::chdir(m_strDir.c_str()) != 0 || null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(120);
      ::execl(OLMARIS_CLI, OLMARIS_CLI, "MaskPanda.bmp", "ObjHeart.bmp", out.c_str(), static_cast<char*>(nullptr));
      ::_exit(125);
    }
    jobs.push_back(pid);
  }
  int succeeded = 0;
  for (pid_t pid : jobs) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    succeeded += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
  }
  EXPECT_EQ(succeeded, kJobs);
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(ReadBytes(Path("out" + std::to_string(i) + ".bmp")), expected) << i;
}

// A named output that another program reads or writes is left alone: the
// replacement takes its lock as a write in place does.
TEST_F(FaultsTest, NamedOutputHeldByAnotherProcessIsReportedAndLeftAlone) {
  WriteBytes(Path("held.bmp"), {'k', 'e', 'e', 'p'});
  CLockHolder holder(Path("held.bmp"));
  ASSERT_TRUE(holder.Locked());
  const CliRun run = RunCli(m_strDir, {"MaskPanda.bmp", "ObjHeart.bmp", "held.bmp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "olmaris-cli: " + FileError(CFileException::sharingViolation, "held.bmp") + "\n");
  EXPECT_EQ(ReadFileText(Path("held.bmp")), "keep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_strDir), {}), 4);  // no temporary file
}

// A symbolic link as the output stays a link; the file it names is replaced.
TEST_F(FaultsTest, NamedOutputThroughASymbolicLinkReplacesItsTarget) {
  const std::vector<std::uint8_t> expected = Reference();
  std::filesystem::create_directory(Path("pictures"));
  WriteBytes(Path("pictures/latest.bmp"), {'o', 'l', 'd'});
  std::filesystem::create_symlink("pictures/latest.bmp", Path("link.bmp"));
  const CliRun run = RunCli(m_strDir, {"MaskPanda.bmp", "ObjHeart.bmp", "link.bmp"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.bmp")));
  EXPECT_EQ(std::filesystem::read_symlink(Path("link.bmp")), "pictures/latest.bmp");
  EXPECT_EQ(ReadBytes(Path("pictures/latest.bmp")), expected);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("pictures")), {}), 1);
}

// Names that are not regular files: nothing may block on them or read them.
TEST_F(FaultsTest, InputThatIsNotARegularFileIsRefusedWithoutHanging) {
  std::filesystem::create_directory(Path("Folder.bmp"));
  ASSERT_EQ(::mkfifo(Path("Fifo.bmp").c_str(), 0666), 0);
  std::filesystem::create_symlink("/dev/zero", Path("Zero.bmp"));
  std::filesystem::create_symlink("/dev/tty", Path("Tty.bmp"));
  std::filesystem::create_symlink(m_strDir, Path("Loop.bmp"));
  struct Case {
    const char* why;
    std::string name;
  } cases[] = {
      {"a directory", "Folder"},
      {"a FIFO without a writer would block a plain open", "Fifo"},
      {"an endless device", "Zero"},
      {"a terminal", "Tty"},
      {"a link to a directory", "Loop"},
  };
  CHangGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(Run(c.name + ".bmp"));
    EXPECT_EQ(m_host.Texts(), std::vector<std::string>{c.name + kNotSuitable});
    EXPECT_FALSE(Run("MaskPanda.bmp", c.name + ".bmp"));
    EXPECT_EQ(m_host.Texts(), std::vector<std::string>{c.name + kNotSuitable});
    EXPECT_TRUE(m_host.launches.empty());
  }
  // The same on the command line, where a FIFO has no writer either.
  const CliRun run = RunCli(m_strDir, {"Fifo.bmp", "ObjHeart.bmp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "olmaris-cli: Fifo" + kNotSuitable + "\n");
}

TEST_F(FaultsTest, OutputThatIsNotARegularFileIsAFileError) {
  ASSERT_EQ(::mkfifo(Path("fifo-out").c_str(), 0666), 0);
  std::filesystem::create_symlink("/dev/null", Path("null-out"));
  struct Case {
    const char* why;
    std::string name;
    CFileException::Cause cause;
  } cases[] = {
      {"a FIFO nobody reads: the open fails rather than blocks", "fifo-out", CFileException::genericException},
      {"a device: writing there would lose the picture", "null-out", CFileException::accessDenied},
  };
  CHangGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(Run("MaskPanda.bmp", "ObjHeart.bmp", Path(c.name)));
    ExpectFileError(c.cause, Path(c.name));
  }
}

TEST_F(FaultsTest, UnreadableInputIsRefusedAsMissing) {
  std::filesystem::permissions(m_strDir, std::filesystem::perms::all);
  std::filesystem::permissions(Path("ObjHeart.bmp"), std::filesystem::perms::none);
  // As root permissions do not count, so the program runs as nobody.
  const CliRun run = RunCli(m_strDir, {"MaskPanda.bmp", "ObjHeart.bmp"}, {.asNobody = true});
  if (run.status == kCannotRunAsNobody) GTEST_SKIP() << "nobody cannot reach " << OLMARIS_CLI;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "olmaris-cli: ObjHeart" + kNotSuitable + "\n");
  EXPECT_FALSE(std::filesystem::exists(Output()));
}

// Another process keeps cutting, removing, replacing and restoring the object
// while jobs run: between the open check and the read it can be anything.
// Each job must still either refuse it or make exactly the right picture.
TEST_F(FaultsTest, ObjectChangingUnderTheReaderIsRefusedOrReadWhole) {
  const std::vector<std::uint8_t> expected = Reference();
  const std::vector<std::uint8_t> object = ReadBytes(Path("ObjHeart.bmp"));

  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t mutator = ::fork();
  if (mutator == 0) {
    ::close(stop[1]);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    const std::string path = Path("ObjHeart.bmp"), spare = Path("spare.tmp");
    CRandom random(7);
    char ignored;
    while (::read(stop[0], &ignored, 1) < 0 && errno == EAGAIN) {
      switch (random.Below(4)) {
        case 0:  // cut short in place, header or pixels
          (void)!::truncate(path.c_str(), random.Below(static_cast<std::int32_t>(object.size())));
          break;
        case 1:  // gone
          ::unlink(path.c_str());
          break;
        case 2:  // a directory in its place
          ::unlink(path.c_str());
          ::mkdir(path.c_str(), 0777);
          ::usleep(random.Below(200));
          ::rmdir(path.c_str());
          break;
        case 3:  // emptied, then written again in place
          (void)!::truncate(path.c_str(), 0);
          break;
      }
      ::usleep(random.Below(300));
      // Restored whole, as a new file put in place at once.
      WriteBytes(spare, object);
      ::rename(spare.c_str(), path.c_str());
      ::usleep(random.Below(300));
    }
    ::_exit(0);
  }
  ::close(stop[0]);

  std::map<std::string, int> outcomes;
  // At least 400 jobs, and more on a slow machine until one got the whole file.
  for (int i = 0; i < 5000 && (i < 400 || outcomes["written"] == 0); ++i) {
    const bool written = Run();
    if (written) {
      ++outcomes["written"];
      EXPECT_EQ(ReadBytes(Output()), expected);
      EXPECT_EQ(m_host.launches.size(), 1u);
      continue;
    }
    ++outcomes[m_host.boxes.size() == 1 ? "refused" : "refused with the reader's message"];
    ASSERT_FALSE(m_host.boxes.empty());
    EXPECT_EQ(m_host.boxes.back().text, "ObjHeart" + kNotSuitable);
    for (const RecordedBox& box : m_host.boxes) EXPECT_EQ(box.type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_TRUE(m_host.launches.empty());
  }
  ::close(stop[1]);
  ::waitpid(mutator, nullptr, 0);
  for (const auto& [outcome, count] : outcomes) RecordProperty(outcome, count);
  EXPECT_GT(outcomes["written"], 0);
}

#if defined(OLMARIS_SHADOW_MEMORY)
constexpr bool kAddressSpaceLimits = false;
#else
constexpr bool kAddressSpaceLimits = true;
#endif

// The process's mapped address space, in bytes.
rlim_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

class OutOfMemoryTest : public FaultsTest {
 protected:
  void SetUp() override {
    if (!kAddressSpaceLimits) GTEST_SKIP() << "an address-space limit cannot work under AddressSanitizer";
    FaultsTest::SetUp();
    // A 16 MB object whose 32-bit output takes 64 MB.
    Put("Wide.bmp", {.width = 200, .height = 2, .bitCount = 32, .pixel = Texture});
    Put("Big.bmp", {.width = 4000, .height = 4000, .bitCount = 8, .pixel = Shape});
  }
};

TEST_F(OutOfMemoryTest, ReportedAtTheCommandAndTheNextJobWorks) {
  // In a child: the limit would starve the test process as well.
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit saved{};
    ::getrlimit(RLIMIT_AS, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = AddressSpaceInUse() + (rlim_t{48} << 20);
    if (::setrlimit(RLIMIT_AS, &lowered) != 0) ::_exit(8);
    const bool firstWritten = Run("Wide.bmp", "Big.bmp");
    const bool reported =
        m_host.boxes.size() == 1 && m_host.boxes[0].text == AfxLoadString(AFX_IDP_FAILED_MEMORY_ALLOC) &&
        m_host.boxes[0].type == (MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL) && m_host.launches.empty();
    ::setrlimit(RLIMIT_AS, &saved);
    const bool nextWritten = Run("Wide.bmp", "Big.bmp") && m_host.boxes.empty();
    ::_exit((firstWritten ? 1 : 0) | (reported ? 0 : 2) | (nextWritten ? 0 : 4));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  const int failed = WEXITSTATUS(status);
  EXPECT_FALSE(failed & 8) << "could not lower the limit";
  EXPECT_FALSE(failed & 1) << "the first job was written despite the limit";
  EXPECT_FALSE(failed & 2) << "the first job did not end in the one out-of-memory report";
  EXPECT_FALSE(failed & 4) << "the next job failed";
}

// A block over 2^31 - 1 bytes is refused from the file's length alone: a
// sparse file says so at no cost, and nothing of it is read or allocated.
TEST_F(FaultsTest, FileTooLongForAThirtyTwoBitBlockIsRefusedUnread) {
  Put("Huge.bmp", {.width = 8, .height = 2, .bitCount = 24});
  std::filesystem::resize_file(Path("Huge.bmp"), (std::uintmax_t{1} << 31) + 14);
  EXPECT_FALSE(Run("MaskPanda.bmp", "Huge.bmp"));
  EXPECT_EQ(m_host.Texts(), std::vector<std::string>{"Huge" + kNotSuitable});
  if (kAddressSpaceLimits) {
    const CliRun run = RunCli(m_strDir, {"MaskPanda.bmp", "Huge.bmp"}, {.addressSpace = rlim_t{64} << 20});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "olmaris-cli: Huge" + kNotSuitable + "\n");
  }
}

// Within the 32-bit limit but refused by its info header: the header is
// checked before the block is allocated, so a sparse 2 GiB file costs nothing.
TEST_F(FaultsTest, SparseFileWithARefusedHeaderIsNotReadWhole) {
  struct Case {
    const char* why;
    std::uint16_t bitCount;
    std::uint32_t clrUsed;
  } cases[] = {
      {"12 bits per pixel", 12, 0},
      {"65,528 bits per pixel", 65528, 0},
      {"8 bits with 0x4000 colours", 8, 0x4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::uint8_t> bytes = MakeBmp({.width = 1, .height = 1, .bitCount = 24});
    PutLe16(bytes, InfoField(14), c.bitCount);
    PutLe32(bytes, InfoField(32), c.clrUsed);
    WriteBytes(Path("Sparse.bmp"), bytes);
    std::filesystem::resize_file(Path("Sparse.bmp"), (std::uintmax_t{1} << 31) - 1);
    EXPECT_FALSE(Run("MaskPanda.bmp", "Sparse.bmp"));
    EXPECT_EQ(m_host.Texts(), std::vector<std::string>{"Sparse" + kNotSuitable});
    if (kAddressSpaceLimits) {
      const CliRun run = RunCli(m_strDir, {"Sparse.bmp", "ObjHeart.bmp"}, {.addressSpace = rlim_t{64} << 20});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "olmaris-cli: Sparse" + kNotSuitable + "\n");
    }
  }
}

TEST_F(OutOfMemoryTest, ReportedOnTheCommandLine) {
  const CliRun run = RunCli(m_strDir, {"Wide.bmp", "Big.bmp"}, {.addressSpace = rlim_t{64} << 20});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "olmaris-cli: " + AfxLoadString(AFX_IDP_FAILED_MEMORY_ALLOC) + "\n");
  EXPECT_FALSE(std::filesystem::exists(Output()));
  // With the memory it needs the same job is fine.
  EXPECT_EQ(RunCli(m_strDir, {"Wide.bmp", "Big.bmp"}).status, 0);
}

}  // namespace
