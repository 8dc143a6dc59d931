// SPDX-License-Identifier: GPL-3.0-or-later
// Folders and the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "framework/AfxConsole.h"
#include "framework/AfxDirectory.h"

namespace {

class DirectoryTest : public ScratchDirTest {};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DirectoryTest, KindOfEachName) {
  WriteText("file", "x");
  std::filesystem::create_directory("dir");
  std::filesystem::create_symlink("file", "link-to-file");
  std::filesystem::create_directory_symlink("dir", "link-to-dir");
  std::filesystem::create_symlink("nowhere", "dangling");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);

  struct Row {
    const char* why;
    const char* path;
    PathKind expected;
  };
  const Row rows[] = {
      {"a regular file", "file", PathKind::file},
      {"a folder", "dir", PathKind::directory},
      {"a folder with a trailing slash", "dir/", PathKind::directory},
      {"a link is followed to its file", "link-to-file", PathKind::file},
      {"a link is followed to its folder", "link-to-dir", PathKind::directory},
      {"a link to nothing", "dangling", PathKind::missing},
      {"a name that does not exist", "absent", PathKind::missing},
      {"an empty name", "", PathKind::missing},
      {"neither file nor folder", "fifo", PathKind::other},
      {"a file used as a folder", "file/inner", PathKind::missing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(AfxGetPathKind(row.path), row.expected);
  }
}

TEST_F(DirectoryTest, ListsOnlyRegularFilesFollowingLinks) {
  std::filesystem::create_directory("frames");
  for (const char* name : {"frames/b.png", "frames/a.bmp", "frames/.hidden"}) WriteText(name, "x");
  std::filesystem::create_directory("frames/sub");
  std::filesystem::create_symlink("a.bmp", "frames/link.bmp");
  std::filesystem::create_symlink("nowhere", "frames/dangling.bmp");
  std::filesystem::create_directory_symlink("sub", "frames/link-to-sub");
  ASSERT_EQ(::mkfifo("frames/fifo", 0600), 0);

  std::vector<std::string> names = {"left over from before"};
  CFileException error;
  ASSERT_TRUE(AfxListFiles("frames", names, &error));
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{".hidden", "a.bmp", "b.png", "link.bmp"}));

  std::filesystem::create_directory("empty");
  EXPECT_TRUE(AfxListFiles("empty", names));
  EXPECT_TRUE(names.empty());
}

TEST_F(DirectoryTest, ListingRefusalsNameTheFolderAndTheCause) {
  WriteText("file", "x");
  std::filesystem::create_directory("locked");
  WriteText("locked/inside", "x");
  ASSERT_EQ(::chmod("locked", 0), 0);

  struct Row {
    const char* why;
    const char* path;
    CFileException::Cause cause;
    bool skipAsRoot;
  };
  const Row rows[] = {
      {"a folder that does not exist", "absent", CFileException::fileNotFound, false},
      {"a file is no folder", "file", CFileException::badPath, false},
      {"a folder without read permission", "locked", CFileException::accessDenied, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    if (row.skipAsRoot && ::geteuid() == 0) continue;  // root reads every folder
    std::vector<std::string> names = {"stale"};
    CFileException error;
    EXPECT_FALSE(AfxListFiles(row.path, names, &error));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(error.m_cause, row.cause);
    EXPECT_EQ(error.m_strFileName, row.path);
    EXPECT_NE(error.m_nOsError, 0);
  }
  ASSERT_EQ(::chmod("locked", 0700), 0);
}

TEST_F(DirectoryTest, CreatesEveryMissingFolder) {
  std::filesystem::create_directories("exists/already");
  struct Row {
    const char* why;
    std::string path;
    std::string check;
  };
  const Row rows[] = {
      {"several levels at once", "out/a/b", "out/a/b"},
      {"a folder that already exists", "exists/already", "exists/already"},
      {"below a folder that exists", "exists/already/new", "exists/already/new"},
      {"a trailing slash", "trail/", "trail"},
      {"a doubled slash", "double//inner", "double/inner"},
      {"dot components", "./dots/../dots2", "dots2"},
      {"an absolute path", m_strDir + "/abs/x", "abs/x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    CFileException error;
    EXPECT_TRUE(AfxCreateDirectories(row.path, &error)) << error.GetErrorMessage();
    EXPECT_EQ(AfxGetPathKind(row.check), PathKind::directory);
  }
}

TEST_F(DirectoryTest, CreationRefusalsNameTheComponentThatFailed) {
  WriteText("file", "x");
  std::filesystem::create_directory("readonly");
  ASSERT_EQ(::chmod("readonly", 0500), 0);

  struct Row {
    const char* why;
    const char* path;
    const char* failed;
    CFileException::Cause cause;
    bool skipAsRoot;
  };
  const Row rows[] = {
      {"a file where the folder should be", "file", "file", CFileException::badPath, false},
      {"a file in the middle of the path", "file/sub/deeper", "file", CFileException::badPath, false},
      {"an empty name", "", "", CFileException::fileNotFound, false},
      {"a folder that may not be written", "readonly/sub", "readonly/sub", CFileException::accessDenied, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    if (row.skipAsRoot && ::geteuid() == 0) continue;
    CFileException error;
    EXPECT_FALSE(AfxCreateDirectories(row.path, &error));
    EXPECT_EQ(error.m_strFileName, row.failed);
    EXPECT_EQ(error.m_cause, row.cause);
  }
  EXPECT_EQ(AfxGetPathKind("file"), PathKind::file);  // nothing replaced it
  ASSERT_EQ(::chmod("readonly", 0700), 0);
}

TEST_F(DirectoryTest, RemovesFilesAndCountsAMissingOneAsRemoved) {
  WriteText("gone", "x");
  EXPECT_TRUE(AfxRemoveFile("gone"));
  EXPECT_EQ(AfxGetPathKind("gone"), PathKind::missing);
  EXPECT_TRUE(AfxRemoveFile("never-was"));
  std::filesystem::create_directory("dir");
  EXPECT_FALSE(AfxRemoveFile("dir"));
  EXPECT_EQ(AfxGetPathKind("dir"), PathKind::directory);
}

// Puts `fd` in place of standard error while it lives.
class ErrorOutputSwap {
 public:
  explicit ErrorOutputSwap(int fd) : m_nSaved(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
  ~ErrorOutputSwap() {
    ::dup2(m_nSaved, STDERR_FILENO);
    ::close(m_nSaved);
  }

 private:
  int m_nSaved;
};

TEST(ConsoleTest, ErrorOutputIsATerminalOnlyWhenItIs) {
  // A chroot or container without /dev/pts has no pseudo-terminal to give.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here: " << std::strerror(errno);
  const char* name = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
  const int terminal = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY) : -1;
  if (terminal < 0) {
    const int error = errno;
    ::close(master);
    GTEST_SKIP() << "no pseudo-terminal can be opened here: " << std::strerror(error);
  }
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);

  bool onTerminal = false, onPipe = true;
  {
    ErrorOutputSwap swap(terminal);
    onTerminal = AfxIsErrorOutputTerminal();
  }
  {
    ErrorOutputSwap swap(pipeEnds[1]);
    onPipe = AfxIsErrorOutputTerminal();
  }
  EXPECT_TRUE(onTerminal);
  EXPECT_FALSE(onPipe);
  for (int fd : {master, terminal, pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

}  // namespace
