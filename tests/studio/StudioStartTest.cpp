// SPDX-License-Identifier: GPL-3.0-or-later
// The studio program's start on a terminal: --help and --version need no
// display, and without one it says so in one line, as the dialog does.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {

TEST(StudioStartTest, AnswersOptionsWithoutADisplayAndRefusesToStartWithoutOne) {
  CScratchDir dir;
  const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  struct Case {
    const char* why;
    std::string environment;  // for env(1): what is unset or set
    std::string args;
    int status;
    std::string out;  // its start, "" for none
    std::string err;  // whole
  } cases[] = {
      {"--help needs no display", noDisplay, "--help", 0, "Usage: olmaris-studio [DEPTH [TEXTURE]]\n", ""},
      {"--version needs no display", noDisplay, "--version", 0, "olmaris-studio " OLMARIS_VERSION "\n", ""},
      {"no display at all: one line, status 2, no abort", noDisplay, "", 2, "",
       "olmaris-studio: cannot show the window: there is no display (DISPLAY is not set)\n"},
      {"with pictures named, the same", noDisplay, "ObjHeart.bmp", 2, "",
       "olmaris-studio: cannot show the window: there is no display (DISPLAY is not set)\n"},
      {"a display nobody serves: the same, not the toolkit's abort", "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:31999",
       "", 2, "", "olmaris-studio: cannot show the window: the display \":31999\" cannot be opened\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string command = "cd '" + dir.Path() + "' && env " + c.environment + " '" OLMARIS_STUDIO "' " +
                                c.args + " >out.txt 2>err.txt";
    EXPECT_EQ(ShellStatus(command), c.status);
    const std::string out = ReadFileText(dir / "out.txt");
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(ReadFileText(dir / "err.txt"), c.err);
  }
}

}  // namespace
