// SPDX-License-Identifier: GPL-3.0-or-later
// The program launcher: command-line quoting and detached starts through PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "ScratchDir.h"
#include "framework/WinExec.h"

namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, SplitsByTheClassicQuotingRules) {
  struct Row {
    const char* why;
    std::string line;
    Args expected;
  };
  const Row rows[] = {
      {"the viewer command line: the quotes keep the blanks", R"(pbrush.exe "/tmp/my pics/~TempOut.bmp")",
       {"pbrush.exe", "/tmp/my pics/~TempOut.bmp"}},
      {"runs of blanks and tabs separate, at either end too", " \t a \t\tb  ", {"a", "b"}},
      {"nothing at all", "", {}},
      {"an empty quoted argument still counts", R"(a "" b)", {"a", "", "b"}},
      {"quotes may open and close inside an argument", R"(a"b c"d e)", {"ab cd", "e"}},
      {"backslashes not before a quote are literal", R"(C:\dir\\x\)", {R"(C:\dir\\x\)"}},
      {"2n backslashes before a quote: n of them, the quote delimits", R"(a\\"b c")", {R"(a\b c)"}},
      {"2n+1 backslashes before a quote: n of them and a literal quote", R"(a\\\"b c)", {R"(a\"b)", "c"}},
      {"an escaped quote inside quotes", R"("a\"b c")", {R"(a"b c)"}},
      {"a doubled quote inside quotes is a literal quote", R"("a""b c")", {R"(a"b c)"}},
      {"a quoted path ending in backslashes", R"("C:\dir\\" x)", {R"(C:\dir\)", "x"}},
      {"an unterminated quote runs to the end", R"("a b)", {"a b"}},
      {"UTF-8 bytes pass through", "\"\xe5\x9b\xbe \xe7\x89\x87\"", {"\xe5\x9b\xbe \xe7\x89\x87"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(SplitCommandLine(row.line), row.expected);
  }
}

TEST(CommandLineTest, QuotingRoundTrips) {
  struct Row {
    const char* why;
    std::string argument;
    std::string expected;
  };
  const Row rows[] = {
      {"ordinary text", "a b", R"("a b")"},
      {"empty", "", R"("")"},
      {"a quote", R"(a"b)", R"("a\"b")"},
      {"backslashes before a quote are doubled", R"(a\\"b)", R"("a\\\\\"b")"},
      {"a trailing backslash must not escape the closing quote", R"(dir\)", R"("dir\\")"},
      {"other backslashes stay single", R"(a\b)", R"("a\b")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(QuoteCommandLineArgument(row.argument), row.expected);
  }

  // Any argument, however it mixes quotes, backslashes and blanks, comes back whole.
  std::mt19937 random(2024);
  const std::string alphabet = "ab \t\"\\";
  for (int i = 0; i < 2000; ++i) {
    Args args(1 + random() % 3);
    for (std::string& arg : args)
      for (std::size_t n = random() % 8; n > 0; --n) arg += alphabet[random() % alphabet.size()];
    std::string line;
    for (const std::string& arg : args) line += QuoteCommandLineArgument(arg) + " ";
    SCOPED_TRACE(line);
    ASSERT_EQ(SplitCommandLine(line), args);
  }
}

class LauncherTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    const char* path = std::getenv("PATH");
    m_bHadPath = path != nullptr;
    if (m_bHadPath) m_strPreviousPath = path;
    ASSERT_EQ(::mkdir("bin", 0777), 0);
    m_strBin = m_strDir + "/bin";
  }

  void TearDown() override {
    if (m_bHadPath)
      ::setenv("PATH", m_strPreviousPath.c_str(), 1);
    else
      ::unsetenv("PATH");
    ScratchDirTest::TearDown();
  }

  // A program that records how it was started: its arguments, NUL-separated,
  // in <name>.args, and its circumstances, a line each, in <name>.env. It
  // waits for the file "go", which the test makes only once StartProgram has
  // returned; a launcher that waited for it would leave "nogo" behind (after
  // 20 s). Then it runs `ending` (by default it ends with status 0).
  void MakeRecorder(const std::string& name, mode_t mode = 0755, const std::string& ending = "") {
    const std::string out = m_strDir + "/" + name;
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "PATH=/usr/bin:/bin\n"
           << "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
           << "i=0\n"
           << "while [ ! -e '" << m_strDir << "/go' ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
           << "if [ -e '" << m_strDir << "/go' ]; then seen=go; else seen=nogo; fi\n"
           << "printf '%s\\n' \"$seen\" \"$streams\" \"$PPID\" \"$(cut -d' ' -f6 /proc/$$/stat)\" > '" << out
           << ".env'\n"
           << "printf '%s\\0' \"$@\" > '" << out << ".tmp'\n"
           << "mv '" << out << ".tmp' '" << out << ".args'\n"
           << ending << "\n";
    const std::string file = m_strBin + "/" + name;
    WriteText(file, script.str());
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  }

  // The arguments a recorder got, waiting up to about thirty seconds for them.
  Args AwaitArguments(const std::string& name) {
    const std::string file = m_strDir + "/" + name + ".args";
    for (int i = 0; i < 600 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!std::filesystem::exists(file)) return {"(not started)"};
    const std::string text = ReadText(file);
    Args args;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\0', start);
      args.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }

  void ExpectDetached(const std::string& name) {
    std::istringstream env(ReadText(m_strDir + "/" + name + ".env"));
    std::string go, in, out, err;
    long parent = 0, session = 0;
    env >> go >> in >> out >> err >> parent >> session;
    EXPECT_EQ(go, "go") << "the launcher waited for the program";
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(out, "/dev/null");
    EXPECT_EQ(err, "/dev/null");
    EXPECT_NE(parent, static_cast<long>(::getpid())) << "not detached from us";
    EXPECT_NE(session, static_cast<long>(::getsid(0))) << "still in our session";
  }

  // Runs StartProgram with standard error going to the file "stderr", which
  // the detached launcher keeps for a line it may write later. The settle
  // time leaves a loaded machine time to run a fake that fails early.
  CProgramStart StartCapturingErrors(const std::string& commandLine, int settleMilliseconds = kSettle) {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(saved, 0);
    EXPECT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    CProgramStart start = StartProgram(commandLine, settleMilliseconds);
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return start;
  }

  static constexpr int kSettle = 3000;
  // How long a test waits for the launcher to end before it fails: far more
  // than it needs, so that only a hung launcher reaches it.
  static constexpr int kLauncherEnd = 60000;

  std::string m_strBin;
  std::string m_strPreviousPath;
  bool m_bHadPath = false;
};

TEST_F(LauncherTest, FindOnPathTakesOnlyExecutableRegularFiles) {
  ASSERT_EQ(::mkdir("first", 0777), 0);
  ASSERT_EQ(::mkdir("first/tool", 0777), 0);  // a directory of that name
  ASSERT_EQ(::mkdir("second", 0777), 0);
  WriteText("second/tool", "#!/bin/sh\n");  // not executable
  ASSERT_EQ(::mkdir("third", 0777), 0);
  WriteText("third/tool", "#!/bin/sh\n");
  ASSERT_EQ(::chmod("third/tool", 0755), 0);
  WriteText("here", "#!/bin/sh\n");
  ASSERT_EQ(::chmod("here", 0755), 0);

  ::setenv("PATH", (m_strDir + "/first:" + m_strDir + "/second:" + m_strDir + "/third").c_str(), 1);
  EXPECT_EQ(FindOnPath("tool"), m_strDir + "/third/tool");
  EXPECT_EQ(FindOnPath("here"), "");
  EXPECT_EQ(FindOnPath("third/tool"), "third/tool") << "a name with a slash is not searched";
  EXPECT_EQ(FindOnPath("second/tool"), "");
  // An empty entry stands for the current directory.
  ::setenv("PATH", (m_strDir + "/first::").c_str(), 1);
  EXPECT_EQ(FindOnPath("here"), m_strDir + "/here");
}

TEST_F(LauncherTest, StartsTheProgramOnPathWithTheQuotedPathAsItsOneArgument) {
  struct Row {
    const char* why;
    bool pbrush;         // a pbrush.exe on PATH
    bool pbrushRunnable;  // and executable
    bool xdgOpen;        // an xdg-open on PATH
    std::string expectedProgram;
  };
  const Row rows[] = {
      {"the paint program is found on PATH", true, true, true, "pbrush.exe"},
      {"without it, the desktop's default viewer", false, false, true, "xdg-open"},
      {"a pbrush.exe that cannot run does not count", true, false, true, "xdg-open"},
  };
  // Blanks, quotes and shell syntax: no shell may see any of it.
  const std::string output = m_strDir + "/my pics/it's $(touch pwned) ~TempOut.bmp";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::filesystem::remove_all(m_strBin);
    std::filesystem::create_directory(m_strBin);
    for (const char* stale : {"go", "pbrush.exe.args", "pbrush.exe.env", "xdg-open.args", "xdg-open.env"})
      std::filesystem::remove(stale);
    if (row.pbrush) MakeRecorder("pbrush.exe", row.pbrushRunnable ? 0755 : 0644);
    if (row.xdgOpen) MakeRecorder("xdg-open");
    ::setenv("PATH", m_strBin.c_str(), 1);

    CProgramStart start = StartProgram("pbrush.exe \"" + output + "\"");
    WriteText("go", "");
    EXPECT_EQ(start.Wait(kLauncherEnd), CProgramStart::Outcome::shown);
    EXPECT_EQ(start.Files(), output);
    EXPECT_EQ(AwaitArguments(row.expectedProgram), Args{output});
    ExpectDetached(row.expectedProgram);
    const std::string other = row.expectedProgram == "xdg-open" ? "pbrush.exe" : "xdg-open";
    EXPECT_FALSE(std::filesystem::exists(other + ".env")) << "started both";
    EXPECT_FALSE(std::filesystem::exists("pwned")) << "a shell saw the command line";
  }
}

TEST_F(LauncherTest, FallsBackThroughTheViewersUntilOneStarts) {
  struct Fake {
    std::string name;
    std::string ending;  // what it does once it has recorded its arguments
  };
  struct Row {
    const char* why;
    std::vector<Fake> fakes;
    std::vector<std::string> tried;  // the fakes started, in order; the last one showed the file
  };
  const std::string fails = "exit 3";
  // Runs for as long as the file "hold" exists, which the test removes once it has the outcome.
  const std::string runsOn = "while [ -e '" + m_strDir + "/hold' ]; do sleep 0.1; done";
  const Row rows[] = {
      {"no viewer for BMP files: xdg-open fails and the first installed viewer follows",
       {{"xdg-open", fails}, {"feh", ""}, {"display", ""}}, {"xdg-open", "feh"}},
      {"a paint program that fails early passes the file on",
       {{"pbrush.exe", "exit 1"}, {"xdg-open", ""}}, {"pbrush.exe", "xdg-open"}},
      {"the desktops' viewers come before the small ones, whatever PATH holds",
       {{"feh", ""}, {"eog", ""}}, {"eog"}},
      {"a viewer killed by a signal has not shown the file",
       {{"xdg-open", "kill -9 $$"}, {"ristretto", ""}}, {"xdg-open", "ristretto"}},
      {"a viewer still running when the settle time is over has started",
       {{"xdg-open", runsOn}, {"gpicview", ""}}, {"xdg-open"}},
      {"ImageMagick's display comes last", {{"display", ""}, {"sxiv", fails}, {"nsxiv", fails}},
       {"nsxiv", "sxiv", "display"}},
  };
  const std::string output = m_strDir + "/my pics/~TempOut.bmp";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::filesystem::remove_all(m_strBin);
    std::filesystem::create_directory(m_strBin);
    for (const auto& entry : std::filesystem::directory_iterator(m_strDir))
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    for (const Fake& fake : row.fakes) MakeRecorder(fake.name, 0755, fake.ending);
    ::setenv("PATH", m_strBin.c_str(), 1);

    WriteText("hold", "");
    CProgramStart start = StartCapturingErrors("pbrush.exe " + QuoteCommandLineArgument(output));
    WriteText("go", "");
    EXPECT_EQ(start.Wait(kLauncherEnd), CProgramStart::Outcome::shown);
    std::filesystem::remove("hold");
    const std::string& shown = row.tried.back();
    EXPECT_EQ(AwaitArguments(shown), Args{output});
    ExpectDetached(shown);
    for (const std::string& name : row.tried) EXPECT_TRUE(std::filesystem::exists(name + ".args")) << name;
    for (const Fake& fake : row.fakes) {
      const bool expected = std::find(row.tried.begin(), row.tried.end(), fake.name) != row.tried.end();
      EXPECT_EQ(std::filesystem::exists(fake.name + ".env"), expected) << fake.name;
    }
    EXPECT_EQ(ReadText("stderr"), "") << "a viewer started, yet the launcher complained";
  }
}

TEST_F(LauncherTest, WhenNoViewerStartsOneLineNamesTheFile) {
  const std::string output = m_strDir + "/my pics/~TempOut.bmp";
  const std::string line = "framework_test: no image viewer could be started to show " + output + "\n";
  ::setenv("PATH", m_strBin.c_str(), 1);

  // Nothing on PATH at all: said at once.
  CProgramStart start = StartCapturingErrors("pbrush.exe " + QuoteCommandLineArgument(output));
  EXPECT_EQ(start.Poll(), CProgramStart::Outcome::notShown);
  EXPECT_EQ(start.Files(), output);
  EXPECT_EQ(ReadText("stderr"), line);

  // Every viewer there fails: said once the last one has failed, and told.
  MakeRecorder("pbrush.exe", 0755, "exit 1");
  MakeRecorder("xdg-open", 0755, "exit 3");
  MakeRecorder("feh", 0755, "exit 1");
  start = StartCapturingErrors("pbrush.exe " + QuoteCommandLineArgument(output));
  EXPECT_EQ(start.Poll(), CProgramStart::Outcome::pending) << "the fakes wait for the test";
  WriteText("go", "");
  EXPECT_EQ(start.Wait(kLauncherEnd), CProgramStart::Outcome::notShown);
  EXPECT_EQ(AwaitArguments("feh"), Args{output});
  EXPECT_EQ(ReadText("stderr"), line);
}

TEST_F(LauncherTest, NothingToOpenStaysSilent) {
  ::setenv("PATH", m_strBin.c_str(), 1);
  EXPECT_EQ(StartCapturingErrors("").Poll(), CProgramStart::Outcome::none);
  MakeRecorder("xdg-open");
  // A command line naming no file gives the viewer nothing to open: no
  // launcher starts at all.
  EXPECT_EQ(StartCapturingErrors("pbrush.exe").Poll(), CProgramStart::Outcome::none);
  EXPECT_EQ(ReadText("stderr"), "");

  // The program it names still starts, on its own, and a failing one is no failure to show a file.
  MakeRecorder("pbrush.exe", 0755, "exit 1");
  CProgramStart start = StartCapturingErrors("pbrush.exe");
  WriteText("go", "");
  EXPECT_EQ(start.Wait(kLauncherEnd), CProgramStart::Outcome::notShown);
  EXPECT_TRUE(std::filesystem::exists("pbrush.exe.args"));
  EXPECT_EQ(ReadText("stderr"), "");
  EXPECT_FALSE(std::filesystem::exists("xdg-open.args"));
}

}  // namespace
