// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal on POSIX.
#include "framework/AfxConsole.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>

namespace {

// Set at the start and by SIGWINCH: the width must be asked again.
volatile std::sig_atomic_t g_bResized = 1;
std::atomic<unsigned> g_nColumns{0};

void OnResize(int) { g_bResized = 1; }

// Once, on the first question: resizing the terminal then only sets a flag
// (SA_RESTART, so that no call in progress fails for it).
void WatchResizes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, nullptr);
  });
}

}  // namespace

bool AfxIsErrorOutputTerminal() { return ::isatty(STDERR_FILENO) == 1; }

unsigned AfxErrorOutputColumns() {
  WatchResizes();
  if (g_bResized) {
    g_bResized = 0;
    struct winsize size {};
    g_nColumns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  }
  return g_nColumns;
}
