// SPDX-License-Identifier: GPL-3.0-or-later
// Locks shared between processes, files replaced whole, and the two helpers
// built on them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "ScratchDir.h"
#include "framework/AfxFile.h"
#include "framework/AfxSystem.h"
#include "support/TestSupport.h"

namespace {

constexpr unsigned kReplaceFlags = CFile::modeWrite | CFile::modeReplace;

// Another process that opens `path` with CFile and keeps it open until
// released; Opened() says whether its open succeeded.
class COpenerProcess : public CHoldingProcess {
 public:
  COpenerProcess(const std::string& path, unsigned flags)
      // Never deleted: the file stays open until the child ends.
      : CHoldingProcess([path, flags] { return (new CFile)->Open(path, flags); }) {}
  bool Opened() { return Held(); }
};

class LockAndReplaceTest : public ScratchDirTest {
 protected:
  // The names in a folder, hidden ones included.
  static std::set<std::string> Names(const std::string& folder = ".") {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  }
};

TEST_F(LockAndReplaceTest, ManyReaderProcessesShareAFileAWriterProcessKeepsThemOut) {
  WriteText("MaskDot.bmp", "mask bytes");
  constexpr int kReaders = 24;
  {
    // All open together: every one of them gets the file.
    std::vector<std::unique_ptr<COpenerProcess>> readers;
    for (int i = 0; i < kReaders; ++i)
      readers.push_back(std::make_unique<COpenerProcess>("MaskDot.bmp", CFile::modeRead));
    int opened = 0;
    for (auto& reader : readers) opened += reader->Opened() ? 1 : 0;
    EXPECT_EQ(opened, kReaders);

    // While they read, no writer gets it, in place or by replacement.
    for (unsigned flags : {unsigned{CFile::modeWrite | CFile::modeCreate}, kReplaceFlags}) {
      CFile writer;
      CFileException error;
      EXPECT_FALSE(writer.Open("MaskDot.bmp", flags, &error));
      EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    }
    EXPECT_EQ(ReadText("MaskDot.bmp"), "mask bytes");
  }
  {
    // A writer holding the file keeps every reader out until it is done.
    COpenerProcess writer("MaskDot.bmp", CFile::modeWrite | CFile::modeCreate);
    ASSERT_TRUE(writer.Opened());
    std::vector<std::unique_ptr<COpenerProcess>> readers;
    for (int i = 0; i < 8; ++i) readers.push_back(std::make_unique<COpenerProcess>("MaskDot.bmp", CFile::modeRead));
    for (auto& reader : readers) EXPECT_FALSE(reader->Opened());
    std::vector<std::uint8_t> data;
    std::string reason;
    EXPECT_FALSE(AfxReadWholeFile("MaskDot.bmp", 1000, data, reason));
    EXPECT_EQ(reason, "held by another program");
    writer.Release();
    COpenerProcess reader("MaskDot.bmp", CFile::modeRead);
    EXPECT_TRUE(reader.Opened());
  }
}

TEST_F(LockAndReplaceTest, ReplacementIsWrittenBesideTheTargetAndRenamedOnClose) {
  WriteText("out.bmp", "old contents");
  ASSERT_EQ(::chmod("out.bmp", 0640), 0);
  ASSERT_EQ(::mkdir("sub", 0777), 0);
  {
    CFile file;
    ASSERT_TRUE(file.Open("out.bmp", kReplaceFlags));
    file.Write("new", 3);
    // Until Close the target is whole and a reader cannot take it half-done.
    EXPECT_EQ(ReadText("out.bmp"), "old contents");
    CFile reader;
    EXPECT_FALSE(reader.Open("out.bmp", CFile::modeRead));
    const std::set<std::string> during = Names();
    ASSERT_EQ(during.size(), 3u);  // out.bmp, sub and one hidden temporary file
    for (const std::string& name : during) {
      if (name != "out.bmp" && name != "sub") {
        EXPECT_EQ(name.rfind(".out.bmp.", 0), 0u) << name;
      }
    }
    file.Close();
  }
  EXPECT_EQ(ReadText("out.bmp"), "new");
  EXPECT_EQ(Names(), (std::set<std::string>{"out.bmp", "sub"}));
  struct stat st;
  ASSERT_EQ(::stat("out.bmp", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";

  // A new file, in another folder.
  CFile file;
  ASSERT_TRUE(file.Open("sub/new.bmp", kReplaceFlags));
  file.Write("fresh", 5);
  file.Close();
  EXPECT_EQ(ReadText("sub/new.bmp"), "fresh");
  EXPECT_EQ(Names("sub"), std::set<std::string>{"new.bmp"});
}

// Runs in a child with a small file-size limit; 0 when the replacement
// failed as on a full disk.
int ReplaceBeyondLimit(const std::string& path) {
  AfxInitProcess();
  const rlimit limit{1000, 1000};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
  const std::vector<std::uint8_t> big(4096, 'n');
  std::string reason;
  if (AfxReplaceFile(path, big.data(), big.size(), reason)) return 11;
  return reason == "disk full" ? 0 : 12;
}

// A muxer goes back to fill in a header: a seek back writes over bytes in
// place, and a modeCreate file still ends at its furthest write.
TEST_F(LockAndReplaceTest, SeekBackWritesOverInPlace) {
  for (unsigned flags : {kReplaceFlags, unsigned{CFile::modeWrite | CFile::modeCreate}}) {
    WriteText("film.mp4", "a much longer old file");
    CFile file;
    ASSERT_TRUE(file.Open("film.mp4", flags));
    file.Write("....header", 10);
    file.Seek(0);
    file.Write("size", 4);
    file.Seek(10);
    file.Write("!", 1);
    EXPECT_EQ(file.GetLength(), 11u);
    file.Close();
    EXPECT_EQ(ReadText("film.mp4"), "sizeheader!");
  }
}

TEST_F(LockAndReplaceTest, UnfinishedReplacementLeavesTheOldFileAndNoTemporaryFile) {
  WriteText("out.bmp", "old contents");
  {
    CFile file;
    ASSERT_TRUE(file.Open("out.bmp", kReplaceFlags));
    file.Write("half", 4);
  }  // destroyed without Close, as when an exception passes
  EXPECT_EQ(ReadText("out.bmp"), "old contents");
  EXPECT_EQ(Names(), std::set<std::string>{"out.bmp"});

  // A full disk, for real: a child under a file-size limit, SIGXFSZ ignored.
  EXPECT_EXIT(std::_Exit(ReplaceBeyondLimit("out.bmp")), testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadText("out.bmp"), "old contents");
  EXPECT_EQ(Names(), std::set<std::string>{"out.bmp"});
}

TEST_F(LockAndReplaceTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  ASSERT_EQ(::mkdir("store", 0777), 0);
  ASSERT_EQ(::mkdir("links", 0777), 0);
  WriteText("store/real.bmp", "old");
  // A relative link is followed from its own folder; links may chain.
  ASSERT_EQ(::symlink("../store/real.bmp", "links/first.bmp"), 0);
  ASSERT_EQ(::symlink("first.bmp", "links/second.bmp"), 0);
  ASSERT_EQ(::symlink("../store/later.bmp", "links/dangling.bmp"), 0);
  ASSERT_EQ(::symlink("loop.bmp", "links/loop.bmp"), 0);

  std::string reason;
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_TRUE(AfxReplaceFile("links/second.bmp", bytes, sizeof bytes, reason)) << reason;
  EXPECT_EQ(ReadText("store/real.bmp"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink("links/first.bmp"));
  EXPECT_TRUE(std::filesystem::is_symlink("links/second.bmp"));
  EXPECT_EQ(std::filesystem::read_symlink("links/second.bmp"), "first.bmp");

  // A link to a file not yet there makes it where the link points.
  ASSERT_TRUE(AfxReplaceFile("links/dangling.bmp", bytes, sizeof bytes, reason)) << reason;
  EXPECT_EQ(ReadText("store/later.bmp"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink("links/dangling.bmp"));

  EXPECT_FALSE(AfxReplaceFile("links/loop.bmp", bytes, sizeof bytes, reason));
  EXPECT_EQ(reason, "too many symbolic links");
  EXPECT_EQ(Names("store"), (std::set<std::string>{"real.bmp", "later.bmp"}));
  EXPECT_EQ(Names("links"), (std::set<std::string>{"first.bmp", "second.bmp", "dangling.bmp", "loop.bmp"}));
}

TEST_F(LockAndReplaceTest, ReplacementRefusalsLeaveEverythingAsItWas) {
  ASSERT_EQ(::mkdir("dir", 0777), 0);
  WriteText("held.bmp", "held");
  const int foreign = ::open("held.bmp", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(foreign, LOCK_SH), 0);
  struct Row {
    const char* why;
    std::string path;
    CFileException::Cause cause;
    std::string reason;
  };
  const Row rows[] = {
      {"another program reads the target", "held.bmp", CFileException::sharingViolation, "held by another program"},
      {"a folder in its place", "dir", CFileException::accessDenied, "is a folder"},
      {"a missing folder", "nodir/out.bmp", CFileException::fileNotFound, "no such file"},
      {"a name that is only a folder", "dir/", CFileException::accessDenied, "is a folder"},
      {"a device", "/dev/null", CFileException::accessDenied, "not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(row.path, kReplaceFlags, &error));
    EXPECT_EQ(error.m_cause, row.cause);
    EXPECT_EQ(error.m_strFileName, row.path);
    std::string reason;
    EXPECT_FALSE(AfxReplaceFile(row.path, reinterpret_cast<const std::uint8_t*>("x"), 1, reason));
    EXPECT_EQ(reason, row.reason);
  }
  ::close(foreign);
  EXPECT_EQ(ReadText("held.bmp"), "held");
  EXPECT_EQ(Names(), (std::set<std::string>{"dir", "held.bmp"}));
  EXPECT_TRUE(std::filesystem::is_empty("dir"));
}

TEST_F(LockAndReplaceTest, ReadWholeFileTakesExactlyTheNamedRegularFileWithinItsLimit) {
  WriteText("Data.bin", "0123456789");
  ASSERT_EQ(::mkdir("dir", 0777), 0);
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  // Sparse: 2 GiB long, nothing on the disk; refused from its length alone.
  {
    std::ofstream sparse("huge.bin");
  }
  std::filesystem::resize_file("huge.bin", std::uintmax_t{1} << 31);

  struct Row {
    const char* why;
    std::string path;
    std::uint64_t maxBytes;
    bool read;
    std::string reason;
  };
  const Row rows[] = {
      {"a file within the limit", "Data.bin", 10, true, ""},
      {"one byte past the limit", "Data.bin", 9, false, "larger than 9 bytes"},
      {"no case folding: the name as it is", "data.BIN", 100, false, "no such file"},
      {"a sparse file past the limit is not read", "huge.bin", 1 << 20, false, "larger than 1048576 bytes"},
      {"a folder", "dir", 100, false, "not a regular file"},
      {"a FIFO without a writer, without hanging", "fifo", 100, false, "not a regular file"},
      {"a device", "/dev/zero", 100, false, "not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<std::uint8_t> data{1, 2, 3};
    std::string reason;
    EXPECT_EQ(AfxReadWholeFile(row.path, row.maxBytes, data, reason), row.read);
    EXPECT_EQ(reason, row.reason);
    EXPECT_EQ(std::string(data.begin(), data.end()), row.read ? "0123456789" : "");
  }
}

}  // namespace
