// SPDX-License-Identifier: GPL-3.0-or-later
// Files, their exceptions, the host and the command boundary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ScratchDir.h"
#include "framework/AfxFile.h"
#include "framework/AfxHost.h"
#include "framework/AfxSystem.h"

namespace {

constexpr unsigned kWriteFlags = CFile::modeWrite | CFile::modeCreate;

class FileTest : public ScratchDirTest {};

TEST_F(FileTest, ResolvesEachComponentIgnoringAsciiCase) {
  ASSERT_TRUE(std::filesystem::create_directories("Sub/Inner"));
  for (const char* name : {"MaskPanda.bmp", "exact.bmp", "EXACT.BMP", "Stra\xc3\x9f" "e.BMP", "\xc3\x84.bmp",
                           "Sub/Inner/File.txt"})
    WriteText(name, "x");
  // All 32 case variants of "mixed", made in a scrambled order that puts the
  // smallest ("MIXED") neither first nor last: no directory order passes for
  // the byte order.
  for (unsigned k = 0; k < 32; ++k) {
    std::string variant = "mixed.bmp";
    for (unsigned bit = 0; bit < 5; ++bit)
      if ((k * 7 % 32) & (1u << bit)) variant[bit] = static_cast<char>(variant[bit] - 'a' + 'A');
    WriteText(variant, "x");
  }

  struct Row {
    const char* why;
    std::string path;
    std::string expected;
  };
  const Row rows[] = {
      {"the loader appends .BMP to a name stored as .bmp", "MaskPanda.BMP", "MaskPanda.bmp"},
      {"an exact name wins over a variant that sorts first", "exact.bmp", "exact.bmp"},
      {"an exact name wins over a variant that sorts later", "EXACT.BMP", "EXACT.BMP"},
      {"several variants: the smallest in byte order", "mixed.BMP", "MIXED.bmp"},
      {"every component is resolved, not only the last", "sub/INNER/file.TXT", "Sub/Inner/File.txt"},
      {"absolute paths start from the root", m_strDir + "/SUB/inner/File.txt", m_strDir + "/Sub/Inner/File.txt"},
      {"dot components are kept as they are", "./sub/../maskpanda.bmp", "./Sub/../MaskPanda.bmp"},
      {"empty components (double and trailing slashes) are kept", "sub//inner/", "Sub//Inner/"},
      {"ASCII letters fold around multibyte characters", "STRA\xc3\x9f" "E.bmp", "Stra\xc3\x9f" "e.BMP"},
      {"non-ASCII bytes are never folded (\xc3\xa4 is not \xc3\x84)", "\xc3\xa4.bmp", "\xc3\xa4.bmp"},
      {"an unmatched last component leaves the path unchanged", "sub/INNER/missing.txt", "sub/INNER/missing.txt"},
      {"an unmatched directory leaves the path unchanged", "nodir/file.txt", "nodir/file.txt"},
      {"a file is no directory", "maskpanda.BMP/file.txt", "maskpanda.BMP/file.txt"},
      {"nothing to resolve", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(ResolvePathIgnoringCase(row.path), row.expected);
  }
}

TEST_F(FileTest, ReadOpenFindsCaseVariantWriteOpenCreatesExactName) {
  WriteText("MaskPanda.bmp", "mask");
  CFile in;
  ASSERT_TRUE(in.Open("MaskPanda.BMP", CFile::modeRead));
  EXPECT_EQ(in.GetFilePath(), "MaskPanda.BMP");
  char buffer[8] = {};
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "mask");
  in.Close();

  CFile out;
  ASSERT_TRUE(out.Open("MaskPanda.BMP", kWriteFlags));
  out.Write("new", 3);
  out.Close();
  EXPECT_EQ(ReadText("MaskPanda.bmp"), "mask");
  EXPECT_EQ(ReadText("MaskPanda.BMP"), "new");
}

TEST_F(FileTest, WriteOpenTruncatesAndReadsReturnWhatArrives) {
  WriteText("out.bmp", std::string(3 << 20, 'z'));
  std::vector<unsigned char> data((1 << 20) + 3);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);

  CFile out;
  ASSERT_TRUE(out.Open("out.bmp", kWriteFlags));
  EXPECT_EQ(out.GetLength(), 0u);
  out.Write(data.data(), static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(out.GetLength(), data.size());
  out.Close();

  CFile in;
  ASSERT_TRUE(in.Open("out.bmp", CFile::modeRead));
  std::vector<unsigned char> back(data.size() + 10);
  // Asking for more than the file holds is a short read, not an error.
  EXPECT_EQ(in.Read(back.data(), static_cast<std::uint32_t>(back.size())), data.size());
  back.resize(data.size());
  EXPECT_EQ(back, data);
  EXPECT_EQ(in.Read(back.data(), 1), 0u);
}

// A write open leaves exactly the bytes written, however it ends and
// whatever the file held: no tail of what the file held stays behind.
TEST_F(FileTest, WriteOpenLeavesExactlyTheBytesWritten) {
  struct Row {
    const char* why;
    std::string before;  // the file's contents before the open; "-" for no file
    std::string written;
    bool closed;  // Close, or destruction (as an exception leaves it)
  } rows[] = {
      {"a longer file, closed", std::string(5000, 'o'), "new", true},
      {"a longer file, destroyed mid-job", std::string(5000, 'o'), "new", false},
      {"nothing written over a file: empty", "old", "", true},
      {"nothing written, destroyed", "old", "", false},
      {"a shorter file grows", "ab", "longer than before", true},
      {"the same length", "abcdef", "uvwxyz", true},
      {"no file yet", "-", "fresh", false},
      {"an empty file", "", "x", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::filesystem::remove("out.bmp");
    if (row.before != "-") WriteText("out.bmp", row.before);
    {
      CFile out;
      ASSERT_TRUE(out.Open("out.bmp", kWriteFlags));
      EXPECT_EQ(out.GetLength(), 0u);
      out.Write(row.written.data(), static_cast<std::uint32_t>(row.written.size()));
      EXPECT_EQ(out.GetLength(), row.written.size());
      if (row.closed) out.Close();
    }
    EXPECT_EQ(ReadText("out.bmp"), row.written);
  }
  // Opening another file with the same object finishes the first one.
  WriteText("first.bmp", "0123456789");
  CFile out;
  ASSERT_TRUE(out.Open("first.bmp", kWriteFlags));
  out.Write("ab", 2);
  ASSERT_TRUE(out.Open("second.bmp", kWriteFlags));
  out.Close();
  EXPECT_EQ(ReadText("first.bmp"), "ab");
}

TEST_F(FileTest, ReadsShareTheFileWritesHoldItAlone) {
  enum Holder { readOpen, writeOpen, otherProgramSharedLock, otherProgramExclusiveLock };
  struct Row {
    const char* why;
    Holder holder;
    bool readOpens;
  };
  const Row rows[] = {
      {"our own read open: a second reader shares it (the loader's first open)", readOpen, true},
      {"our own write open: nobody reads a file being written", writeOpen, false},
      {"another program reading: readers share with it", otherProgramSharedLock, true},
      {"another program writing", otherProgramExclusiveLock, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    WriteText("held.bmp", "original");
    auto holder = std::make_unique<CFile>();
    int foreign = -1;
    if (row.holder == otherProgramSharedLock || row.holder == otherProgramExclusiveLock) {
      foreign = ::open("held.bmp", O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(foreign, row.holder == otherProgramSharedLock ? LOCK_SH : LOCK_EX), 0);
    } else {
      ASSERT_TRUE(holder->Open("held.bmp", row.holder == readOpen ? CFile::modeRead : kWriteFlags));
      if (row.holder == writeOpen) holder->Write("original", 8);
    }

    CFileException error;
    CFile second;
    EXPECT_EQ(second.Open("HELD.bmp", CFile::modeRead, &error), row.readOpens);
    if (row.readOpens) {
      char buffer[8];
      EXPECT_EQ(second.Read(buffer, sizeof buffer), 8u);
      second.Close();
    } else {
      EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
      EXPECT_EQ(error.m_strFileName, "HELD.bmp");
    }
    // A write open never gets a file someone holds, and leaves it untouched.
    for (unsigned flags : {kWriteFlags, unsigned{CFile::modeWrite | CFile::modeReplace}}) {
      error = CFileException();
      EXPECT_FALSE(second.Open("held.bmp", flags, &error));
      EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
      EXPECT_EQ(ReadText("held.bmp"), "original");
    }

    holder.reset();
    if (foreign >= 0) ::close(foreign);
    EXPECT_TRUE(second.Open("held.bmp", CFile::modeRead));
    second.Close();
    EXPECT_TRUE(second.Open("held.bmp", kWriteFlags));
  }
}

TEST_F(FileTest, OpenRefusalsReportTheCauseAndTheNameGiven) {
  ASSERT_EQ(::mkdir("dir", 0777), 0);
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  ASSERT_EQ(::mkfifo("lonely", 0666), 0);
  WriteText("file.bmp", "x");
  // A reader lets a write open of the FIFO get as far as the file-type check.
  const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  struct Row {
    const char* why;
    std::string name;
    unsigned flags;
    CFileException::Cause cause;
  };
  const Row rows[] = {
      {"a missing file", "missing.bmp", CFile::modeRead, CFileException::fileNotFound},
      {"creating in a missing directory", "nodir/out.bmp", kWriteFlags, CFileException::fileNotFound},
      {"a file used as a directory", "file.bmp/out.bmp", kWriteFlags, CFileException::badPath},
      {"a directory opens for reading at the system level", "dir", CFile::modeRead, CFileException::accessDenied},
      {"a directory cannot be written", "dir", kWriteFlags, CFileException::accessDenied},
      {"a FIFO without a writer would block a plain read open", "fifo", CFile::modeRead,
       CFileException::accessDenied},
      {"a FIFO with a reader opens for writing at the system level", "fifo", kWriteFlags,
       CFileException::accessDenied},
      {"a FIFO without a reader would block a plain write open", "lonely", kWriteFlags,
       CFileException::genericException},
      {"a device reads", "/dev/null", CFile::modeRead, CFileException::accessDenied},
      {"a device writes", "/dev/null", kWriteFlags, CFileException::accessDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(row.name, row.flags, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error.m_cause, row.cause);
    EXPECT_EQ(error.m_strFileName, row.name);
  }
  ::close(reader);
}

// Runs in a child with a small file-size limit; 0 when the write failed as it should.
int WriteBeyondLimit(const std::string& path) {
  const rlimit limit{1000, 1000};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
  AfxInitProcess();
  CFile out;
  if (!out.Open(path, kWriteFlags)) return 11;
  const std::string data(4096, 'd');
  try {
    out.Write(data.data(), static_cast<std::uint32_t>(data.size()));
  } catch (const CFileException& e) {
    if (e.m_cause != CFileException::diskFull) return 12;
    if (e.m_strFileName != path) return 13;
    return 0;
  }
  return 14;
}

TEST_F(FileTest, WriteBeyondFileSizeLimitIsDiskFullNotDeath) {
  const std::string path = m_strDir + "/~TempOut.bmp";
  EXPECT_EXIT(std::_Exit(WriteBeyondLimit(path)), testing::ExitedWithCode(0), "");
  // What fitted stays in the file.
  EXPECT_EQ(std::filesystem::file_size(path), 1000u);
}

TEST_F(FileTest, OperatingSystemErrorsRaiseNamingTheFileExceptForReads) {
  WriteText("in.bmp", "data");
  CFile out;
  ASSERT_TRUE(out.Open("out.bmp", kWriteFlags));
  CFile in;
  ASSERT_TRUE(in.Open("in.bmp", CFile::modeRead));

  struct Row {
    const char* why;
    std::function<void()> operation;
    std::string name;
  };
  char buffer[4];
  const Row rows[] = {
      {"a read is reported as an unnamed file", [&] { out.Read(buffer, sizeof buffer); }, ""},
      {"a write names its file", [&] { in.Write("x", 1); }, "in.bmp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    try {
      row.operation();
      ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
      EXPECT_EQ(e.m_cause, CFileException::invalidFile);
      EXPECT_EQ(e.m_nOsError, EBADF);
      EXPECT_EQ(e.m_strFileName, row.name);
    }
  }
}

TEST(FileExceptionTest, MessageNamesTheFileOrAnUnnamedOne) {
  struct Row {
    const char* why;
    CFileException::Cause cause;
    std::string name;
    std::string expected;
  };
  const Row rows[] = {
      {"a write error names the file", CFileException::diskFull, "/out/~TempOut.bmp",
       "访问 /out/~TempOut.bmp 时磁盘已满。"},
      {"a read error has no name", CFileException::hardIO, "", "访问 未命名文件 时发生硬件输入/输出错误。"},
      {"a %1 inside the name is not expanded again", CFileException::fileNotFound, "100%1.bmp",
       "找不到 100%1.bmp。"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(CFileException(row.cause, 0, row.name).GetErrorMessage(), row.expected);
  }
  for (int cause = CFileException::none; cause <= CFileException::endOfFile; ++cause) {
    SCOPED_TRACE(cause);
    const std::string message = CFileException(static_cast<CFileException::Cause>(cause), 0, "N.bmp").GetErrorMessage();
    EXPECT_NE(message.find("N.bmp"), std::string::npos) << message;
    EXPECT_EQ(message.find("%1"), std::string::npos) << message;
  }
}

class CRecordingHost : public CHost {
 public:
  struct Box {
    std::string text;
    unsigned type;
  };
  void MessageBox(const std::string& text, unsigned type) override { m_boxes.push_back({text, type}); }
  void WinExec(const std::string& commandLine, int show) override {
    m_commands.push_back(commandLine);
    m_nShow = show;
  }
  std::vector<Box> m_boxes;
  std::vector<std::string> m_commands;
  int m_nShow = -1;
};

TEST(HostTest, CommandBoundaryReportsFrameworkExceptions) {
  constexpr unsigned kStop = MB_OK | MB_ICONSTOP;
  constexpr unsigned kMemory = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;
  const std::string outOfMemory = "内存不足，操作无法完成。";
  struct Row {
    const char* why;
    std::function<void()> command;
    bool completes;
    std::vector<CRecordingHost::Box> boxes;
  };
  const Row rows[] = {
      {"a command that finishes shows nothing", [] {}, true, {}},
      {"a write error: stop icon, the path",
       [] { throw CFileException(CFileException::diskFull, ENOSPC, "/out/~TempOut.bmp"); }, false,
       {{"访问 /out/~TempOut.bmp 时磁盘已满。", kStop}}},
      {"a read error: stop icon, an unnamed file", [] { throw CFileException(CFileException::hardIO, EIO, ""); },
       false, {{"访问 未命名文件 时发生硬件输入/输出错误。", kStop}}},
      {"the framework's allocation failure", [] { throw CMemoryException(); }, false, {{outOfMemory, kMemory}}},
      {"a failing new", [] { throw std::bad_alloc(); }, false, {{outOfMemory, kMemory}}},
      {"the command's own box comes first, through the same host",
       [] {
         AfxMessageBox("in.BMP.bmp");
         throw CFileException(CFileException::hardIO, EIO, "");
       },
       false, {{"in.BMP.bmp", MB_OK | MB_ICONEXCLAMATION}, {"访问 未命名文件 时发生硬件输入/输出错误。", kStop}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    CRecordingHost host;
    CHostScope scope(host);
    EXPECT_EQ(AfxCallCommand(row.command), row.completes);
    ASSERT_EQ(host.m_boxes.size(), row.boxes.size());
    for (std::size_t i = 0; i < row.boxes.size(); ++i) {
      EXPECT_EQ(host.m_boxes[i].text, row.boxes[i].text);
      EXPECT_EQ(host.m_boxes[i].type, row.boxes[i].type);
    }
  }
}

TEST(HostTest, ScopesNestAndRestore) {
  CRecordingHost outer;
  CHostScope outerScope(outer);
  {
    CRecordingHost inner;
    CHostScope innerScope(inner);
    AfxMessageBox("inner");
    WinExec("pbrush.exe \"/a b.bmp\"", SW_SHOW);
    ASSERT_EQ(inner.m_boxes.size(), 1u);
    EXPECT_EQ(inner.m_commands, std::vector<std::string>{"pbrush.exe \"/a b.bmp\""});
    EXPECT_EQ(inner.m_nShow, SW_SHOW);
  }
  AfxMessageBox("outer");
  ASSERT_EQ(outer.m_boxes.size(), 1u);
  EXPECT_EQ(outer.m_boxes[0].text, "outer");
  EXPECT_TRUE(outer.m_commands.empty());
}

TEST(HostTest, DefaultHostWritesOneTitledLineToStandardError) {
  testing::internal::CaptureStderr();
  AfxMessageBox("x is not a suitable BMP file.");
  // The title is the executable's name: this test program has no extension.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "framework_test: x is not a suitable BMP file.\n");
}

class SystemTest : public ScratchDirTest {};

TEST_F(SystemTest, CurrentDirectoryOfAnyLength) {
  // Well beyond PATH_MAX, reached one relative step at a time.
  const std::string component(200, 'd');
  std::string expected = m_strDir;
  constexpr int kDepth = 30;
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdir(component.c_str(), 0777), 0);
    ASSERT_EQ(::chdir(component.c_str()), 0);
    expected += "/" + component;
  }
  EXPECT_EQ(AfxGetCurrentDirectory(), expected);
  // Removal by full path would exceed PATH_MAX, so climb out step by step.
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(component.c_str()), 0);
  }
}

TEST(ProcessorTest, AreThoseOfTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const std::int32_t available = CPU_COUNT(&all);
  EXPECT_EQ(AfxProcessorCount(), available) << "the whole mask";
  // As `taskset -c` leaves it: the first one or two of them, each on a
  // thread of its own (a mask is a thread's, inherited by the threads it starts).
  for (const std::int32_t count : {1, 2}) {
    SCOPED_TRACE(count);
    if (count > available) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    std::int32_t seen = 0, inherited = 0;
    std::thread pinned([&] {
      ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
      seen = AfxProcessorCount();
      std::thread([&] { inherited = AfxProcessorCount(); }).join();
    });
    pinned.join();
    EXPECT_EQ(seen, count);
    EXPECT_EQ(inherited, count);
  }
}

}  // namespace
