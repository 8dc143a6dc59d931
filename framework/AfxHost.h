// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes, the program launcher and the command boundary. The front
// end (dialog, command line, tests) installs a host that shows the boxes and
// starts programs; everything below reaches them through these functions.
#pragma once

#include <functional>
#include <string>

#include "framework/AfxStringTable.h"  // the texts of the boxes, by number

// Message-box styles the program uses.
enum : unsigned {
  MB_OK = 0x0000,
  MB_ICONSTOP = 0x0010,
  MB_ICONEXCLAMATION = 0x0030,
  MB_SYSTEMMODAL = 0x1000,
};

// Show flags for WinExec.
enum : int { SW_SHOW = 5 };

class CHost {
 public:
  virtual ~CHost() = default;
  // A modal message box with an OK button, captioned with the application title.
  virtual void MessageBox(const std::string& text, unsigned type) = 0;
  // Starts a program from a command line; the result is never looked at.
  virtual void WinExec(const std::string& commandLine, int show) = 0;
};

// Installs a host for as long as the scope lives; scopes nest.
class CHostScope {
 public:
  explicit CHostScope(CHost& host);
  CHostScope(const CHostScope&) = delete;
  CHostScope& operator=(const CHostScope&) = delete;
  ~CHostScope();

 private:
  CHost* m_pPrevious;
};

// The installed host. Without one, boxes go to standard error and programs
// are started for real.
CHost& AfxGetHost();

void AfxMessageBox(const std::string& text, unsigned type = MB_OK | MB_ICONEXCLAMATION);
void WinExec(const std::string& commandLine, int show);

// Runs one command as a message handler runs: a framework exception that
// escapes it ends the command and is reported in a box (file errors with the
// stop icon, out of memory with the warning icon). True when none escaped.
bool AfxCallCommand(const std::function<void()>& command);
// The same with the boxes shown by `host` instead of the installed one.
bool AfxCallCommand(const std::function<void()>& command, CHost& host);
