// SPDX-License-Identifier: GPL-3.0-or-later
// The program launcher: command-line splitting and detached starts.
#include "framework/WinExec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "framework/AfxSystem.h"

extern char** environ;

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A program to try, with its arguments made ready before any fork.
struct CLaunch {
  std::string program;
  std::vector<std::string> args;
  std::vector<char*> argv;
};

// Milliseconds on the monotonic clock.
long long NowMilliseconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// In the child of a fork: runs the program with its standard streams on
// `null`, with the signal state a fresh program expects.
[[noreturn]] void ExecLaunch(CLaunch& launch, int null) {
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) ::close(null);
  }
  // Dispositions we set ourselves must not be handed on to the viewer.
  struct sigaction restore {};
  restore.sa_handler = SIG_DFL;
  sigemptyset(&restore.sa_mask);
  ::sigaction(SIGPIPE, &restore, nullptr);
  ::sigaction(SIGXFSZ, &restore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(launch.program.c_str(), launch.argv.data(), environ);
  ::_exit(127);
}

// True when the program started: it still runs after `settle` milliseconds,
// or it ended with status 0 before. False when it could not be started or
// failed early.
bool Started(CLaunch& launch, int null, int settle) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) ExecLaunch(launch, null);
  const long long deadline = NowMilliseconds() + settle;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0 && errno != EINTR) return true;  // not ours to watch: take it as started
    if (NowMilliseconds() >= deadline) return true;
    ::poll(nullptr, 0, 20);
  }
}

// Writes all `size` bytes to `fd` as far as it can; async-signal-safe.
void WriteAll(int fd, const char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

// What the launcher writes to its report pipe before it ends.
constexpr char kReportShown = 'y';
constexpr char kReportNotShown = 'n';

// Tries the launches in order in a process of its own session, which is
// nobody's child of ours and leaves no zombie behind; writes `failure` to
// standard error when none starts, then the outcome to `report` (when it is
// not -1). Only async-signal-safe calls after fork: the caller may have threads.
void SpawnDetached(std::vector<CLaunch>& launches, const std::string& failure, int settle, int report) {
  for (CLaunch& launch : launches) {
    for (std::string& arg : launch.args) launch.argv.push_back(arg.data());
    launch.argv.push_back(nullptr);
  }

  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    // Children must stay ours to wait for, whatever the caller did with SIGCHLD;
    // a caller that stopped listening must not end us before we are done.
    struct sigaction reap {};
    reap.sa_handler = SIG_DFL;
    sigemptyset(&reap.sa_mask);
    ::sigaction(SIGCHLD, &reap, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    // Standard input and output go to /dev/null; standard error stays, for the failure line.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
    }
    char outcome = kReportNotShown;
    for (CLaunch& launch : launches) {
      if (Started(launch, null, settle)) {
        outcome = kReportShown;
        break;
      }
    }
    // A failure line that cannot be written leaves the report to tell it.
    if (outcome == kReportNotShown) WriteAll(STDERR_FILENO, failure.data(), failure.size());
    if (report >= 0) WriteAll(report, &outcome, 1);
    ::_exit(0);
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// SpawnDetached with a report pipe; returns its reading end (non-blocking),
// or -1 when no pipe could be made.
int SpawnReporting(std::vector<CLaunch>& launches, const std::string& failure, int settle) {
  // Close-on-exec: neither the viewers nor anything else we start may keep the pipe open.
  int report[2];
  if (::pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) report[0] = report[1] = -1;
  SpawnDetached(launches, failure, settle, report[1]);
  if (report[1] >= 0) ::close(report[1]);
  return report[0];
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false;
  bool inQuotes = false;
  std::size_t i = 0;
  while (i < commandLine.size()) {
    const char c = commandLine[i];
    if (c == '\\') {
      std::size_t backslashes = 0;
      while (i < commandLine.size() && commandLine[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < commandLine.size() && commandLine[i] == '"') {
        current.append(backslashes / 2, '\\');
        // An odd count escapes the quote; an even one leaves it to delimit.
        if (backslashes % 2 != 0) {
          current += '"';
          ++i;
        }
      } else {
        current.append(backslashes, '\\');
      }
      inArgument = true;
    } else if (c == '"') {
      inArgument = true;
      if (inQuotes && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
        current += '"';
        i += 2;
      } else {
        inQuotes = !inQuotes;
        ++i;
      }
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
      ++i;
    } else {
      current += c;
      inArgument = true;
      ++i;
    }
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

std::string QuoteCommandLineArgument(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    quoted += c;
    backslashes = 0;
  }
  // Backslashes before the closing quote would otherwise escape it.
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::string FindOnPath(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : std::string();

  const char* variable = std::getenv("PATH");
  // What execvp searches when PATH is unset.
  const std::string searchPath = variable != nullptr ? variable : "/bin:/usr/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = searchPath.find(':', start);
    std::string dir = searchPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = AfxGetCurrentDirectory();
    if (dir.empty()) dir.push_back('.');
    std::string candidate = std::move(dir);
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    if (IsExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

const std::vector<std::string>& FallbackViewers() {
  static const std::vector<std::string> viewers = {
      "xdg-open",     // the desktop's own choice for the file's type
      "eog",          // GNOME
      "gwenview",     // KDE Plasma
      "ristretto",    // Xfce
      "eom",          // MATE
      "gpicview",     // LXDE
      "lximage-qt",   // LXQt
      "viewnior",     // stand-alone viewers with a desktop look
      "gthumb",
      "geeqie",
      "feh",          // small X11 viewers, at 100 % by default
      "nsxiv",
      "sxiv",
      "display",      // ImageMagick's, often present as part of the tools
  };
  return viewers;
}

CProgramStart::CProgramStart(CProgramStart&& other) noexcept
    : m_nPipe(other.m_nPipe), m_outcome(other.m_outcome), m_strFiles(std::move(other.m_strFiles)) {
  other.m_nPipe = -1;
  other.m_outcome = Outcome::none;
}

CProgramStart& CProgramStart::operator=(CProgramStart&& other) noexcept {
  if (this != &other) {
    Close();
    m_nPipe = other.m_nPipe;
    m_outcome = other.m_outcome;
    m_strFiles = std::move(other.m_strFiles);
    other.m_nPipe = -1;
    other.m_outcome = Outcome::none;
  }
  return *this;
}

CProgramStart::~CProgramStart() { Close(); }

void CProgramStart::Close() {
  if (m_nPipe >= 0) ::close(m_nPipe);
  m_nPipe = -1;
  if (m_outcome == Outcome::pending) m_outcome = Outcome::none;
}

bool CProgramStart::ReadReport() {
  char bytes[8];
  for (;;) {
    const ssize_t got = ::read(m_nPipe, bytes, sizeof bytes);
    if (got > 0) {
      m_outcome = bytes[got - 1] == kReportShown ? Outcome::shown : Outcome::notShown;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    // The end of the pipe, or an error that leaves nothing more to read.
    Close();
    return false;
  }
}

CProgramStart::Outcome CProgramStart::Poll() {
  // Once told, the launcher's end adds nothing.
  if (m_nPipe >= 0 && ReadReport() && m_outcome != Outcome::pending) Close();
  return m_outcome;
}

CProgramStart::Outcome CProgramStart::Wait(int timeoutMilliseconds) {
  const long long deadline = NowMilliseconds() + timeoutMilliseconds;
  while (m_nPipe >= 0 && ReadReport()) {
    const long long left = deadline - NowMilliseconds();
    if (left <= 0) return Outcome::pending;
    struct pollfd watch = {m_nPipe, POLLIN, 0};
    ::poll(&watch, 1, static_cast<int>(left));
  }
  return m_outcome;
}

CProgramStart StartProgram(const std::string& commandLine, int settleMilliseconds) {
  CProgramStart start;
  std::vector<CLaunch> launches;
  auto spawn = [&](const std::string& failure) {
    start.m_nPipe = SpawnReporting(launches, failure, settleMilliseconds);
    start.m_outcome = start.m_nPipe >= 0 ? CProgramStart::Outcome::pending : CProgramStart::Outcome::none;
  };
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty()) return start;
  if (std::string program = FindOnPath(args[0]); !program.empty()) launches.push_back({std::move(program), args, {}});
  // Nothing left to open means nothing for a viewer to show.
  if (args.size() < 2) {
    if (!launches.empty()) spawn({});
    return start;
  }
  for (std::size_t i = 1; i < args.size(); ++i) start.m_strFiles += (i > 1 ? " " : "") + args[i];
  for (const std::string& viewer : FallbackViewers()) {
    std::string program = FindOnPath(viewer);
    if (program.empty()) continue;
    std::vector<std::string> viewerArgs = args;
    viewerArgs[0] = viewer;
    launches.push_back({std::move(program), std::move(viewerArgs), {}});
  }
  const std::string failure =
      AfxGetAppTitle() + ": no image viewer could be started to show " + start.m_strFiles + "\n";
  if (launches.empty()) {
    std::fwrite(failure.data(), 1, failure.size(), stderr);
    std::fflush(stderr);
    start.m_outcome = CProgramStart::Outcome::notShown;
    return start;
  }
  spawn(failure);
  return start;
}
