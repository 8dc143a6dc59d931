// SPDX-License-Identifier: GPL-3.0-or-later
// The program launcher: starts a program from a command line written with
// the quoting rules of the original platform's command lines.
#pragma once

#include <string>
#include <vector>

// Splits a command line into arguments: blanks and tabs separate them outside
// double quotes; 2n backslashes before a quote give n backslashes and the
// quote delimits, 2n+1 give n backslashes and a literal quote; "" inside a
// quoted part is a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The argument quoted so that SplitCommandLine gives it back unchanged:
// "text" for ordinary text, with quotes and the backslashes before them escaped.
std::string QuoteCommandLineArgument(const std::string& argument);

// The viewers tried, in this order, when the program a command line names is
// missing or fails: the desktop's default first, then the viewers of the
// common desktops, then the small stand-alone ones.
const std::vector<std::string>& FallbackViewers();

// How long a started program may run before it counts as showing the file:
// one still running then, or one that has ended with status 0, has started.
constexpr int kViewerSettleMilliseconds = 5000;

// What became of a start. The launcher runs detached and, once it knows
// whether a program showed the file, says so through a pipe and ends; the
// caller looks without waiting (Poll) or waits for the launcher's end (Wait).
class CProgramStart {
 public:
  enum class Outcome {
    pending,   // the launcher is still trying
    shown,     // a program started
    notShown,  // no program started (and the failure line, if any, has been written)
    none,      // nothing to tell: no file named, or a launcher that ended without a word
  };

  CProgramStart() = default;
  CProgramStart(CProgramStart&& other) noexcept;
  CProgramStart& operator=(CProgramStart&& other) noexcept;
  ~CProgramStart();

  // The outcome as far as the launcher has told it; never blocks.
  Outcome Poll();
  // Waits up to `timeoutMilliseconds` for the launcher to end (pending
  // when it has not), then the outcome.
  Outcome Wait(int timeoutMilliseconds);
  // The file, or the files separated by blanks, the command line asked to show.
  const std::string& Files() const { return m_strFiles; }

 private:
  friend CProgramStart StartProgram(const std::string& commandLine, int settleMilliseconds);
  void Close();
  // Reads what is there; false once the launcher has ended.
  bool ReadReport();

  int m_nPipe = -1;
  Outcome m_outcome = Outcome::none;
  std::string m_strFiles;
};

// Starts the program the command line names, found through PATH, detached
// and not waited for, with no shell and with its standard streams on
// /dev/null. When it is not on PATH, or ends with a failure before it has
// settled, the remaining arguments go to each of FallbackViewers() on PATH
// in turn until one starts. When none starts, one line on standard error
// names the file that could not be shown. A command line with nothing to
// open stays silent. The result tells, later, whether a program started.
CProgramStart StartProgram(const std::string& commandLine, int settleMilliseconds = kViewerSettleMilliseconds);

// The full path of `program` on PATH, or empty.
std::string FindOnPath(const std::string& program);
