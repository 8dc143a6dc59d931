// SPDX-License-Identifier: GPL-3.0-or-later
// What several test areas share: a scratch folder per test, a host that
// records message boxes and launches instead of showing them, and the
// shell and file reading of the tests that run a program of the build.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/AfxHost.h"

struct RecordedBox {
  std::string text;
  unsigned type;
};

class CRecordingHost : public CHost {
 public:
  void MessageBox(const std::string& text, unsigned type) override { boxes.push_back({text, type}); }
  void WinExec(const std::string& commandLine, int show) override {
    launches.push_back(commandLine);
    lastShow = show;
  }
  std::vector<std::string> Texts() const;

  std::vector<RecordedBox> boxes;
  std::vector<std::string> launches;
  int lastShow = -1;
};

// A fresh directory under the system's temporary folder, removed with the object.
class CScratchDir {
 public:
  CScratchDir();
  CScratchDir(const CScratchDir&) = delete;
  CScratchDir& operator=(const CScratchDir&) = delete;
  ~CScratchDir();
  const std::string& Path() const { return m_path; }  // no trailing '/'
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// The whole file as text; "" when it cannot be read.
std::string ReadFileText(const std::string& path);

// Runs `command` with the shell: its exit status, -1 when it did not end by
// itself (a signal, an abort).
int ShellStatus(const std::string& command);

// "taskset -c A,B", a shell prefix that holds a program to the first two
// processors this process may use: a job then makes two frames at once and
// keeps only a few in flight, however many cores the machine has.
std::string TwoProcessorsPrefix();

// Whether the shell finds a program of this name (for tests that skip without it).
bool HaveCommand(const std::string& name);

// Another process that runs `hold` (opening or locking a file, say) and
// keeps what it holds until released or destroyed: the child waits, and
// its end (no destructors run) lets go. Held() waits for the outcome.
class CHoldingProcess {
 public:
  explicit CHoldingProcess(const std::function<bool()>& hold);
  CHoldingProcess(const CHoldingProcess&) = delete;
  CHoldingProcess& operator=(const CHoldingProcess&) = delete;
  ~CHoldingProcess() { Release(); }
  // Whether `hold` returned true.
  bool Held();
  // Ends the child; Held() keeps its answer.
  void Release();

 private:
  int m_pid = -1;
  int m_ready = -1;
  int m_release = -1;
  bool m_held = false;
};
