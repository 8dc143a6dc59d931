// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's width, on a pseudo-terminal the test opens: asked once,
// and asked again after the terminal is resized.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/AfxConsole.h"

namespace {

// In a child of its own, whose controlling terminal is the pseudo-terminal
// and whose standard error goes to it, so that resizing it sends SIGWINCH
// to the child: 0 when the width follows each resize.
int WidthsFollowingResizes(const char* terminal) {
  if (::setsid() < 0) return 10;
  const int fd = ::open(terminal, O_RDWR);  // the session's controlling terminal from now on
  if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 11;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 40;
  if (::ioctl(STDERR_FILENO, TIOCSWINSZ, &size) != 0) return 12;
  if (AfxErrorOutputColumns() != 40) return 1;
  if (AfxErrorOutputColumns() != 40) return 2;
  size.ws_col = 100;
  if (::ioctl(STDERR_FILENO, TIOCSWINSZ, &size) != 0) return 13;
  if (AfxErrorOutputColumns() != 100) return 3;
  return 0;
}

TEST(Console, TheWidthIsAskedAgainAfterAResize) {
  // A chroot or container without /dev/pts has no pseudo-terminal to give.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here: " << std::strerror(errno);
  const char* terminal = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
  if (terminal == nullptr) {
    ::close(master);
    GTEST_SKIP() << "no pseudo-terminal can be opened here";
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(WidthsFollowingResizes(terminal));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1, 2: the first width; 3: the width after the resize; 10 and up: set-up";
}

}  // namespace
