// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line: its text, and when and how it is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Progress.h"

namespace {

TEST(ProgressText, CountBarRateAndTimeLeft) {
  struct Row {
    const char* why;
    std::size_t done, total;
    double elapsed;
    const char* text;
  };
  const Row rows[] = {
      {"before the first frame nothing is known", 0, 100, 0.0,
       "  0/100 frames [....................]  -- frames/s  --:-- left"},
      {"the bar rounds down, the time left rounds up", 37, 100, 3.0,
       " 37/100 frames [#######.............]  12.3 frames/s  0:06 left"},
      {"the bar is full only when every frame is done", 99, 100, 9.9,
       " 99/100 frames [###################.]  10.0 frames/s  0:01 left"},
      {"at the end, the time the run took", 100, 100, 8.2,
       "100/100 frames [####################]  12.2 frames/s  in 0:08"},
      {"a small total", 1, 3, 0.5, "1/3 frames [######..............]  2.0 frames/s  0:01 left"},
      {"hours left", 10, 100000, 10.0,
       "    10/100000 frames [....................]  1.0 frames/s  27:46:30 left"},
      {"a frame done but no time measured", 5, 10, 0.0, " 5/10 frames [##########..........]  -- frames/s  --:-- left"},
      {"more done than the total counts as all", 12, 10, 2.0,
       "10/10 frames [####################]  5.0 frames/s  in 0:02"},
      {"a very slow run", 1, 1000000, 1e9,
       "      1/1000000 frames [....................]  0.0 frames/s  --:-- left"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(ProgressText(row.done, row.total, row.elapsed), row.text);
  }
}

TEST(ProgressText, TheLongestFormThatLeavesTheLastColumnFree) {
  struct Row {
    std::size_t columns;
    const char* text;
  };
  const Row rows[] = {
      {0, " 37/100 frames [#######.............]  12.3 frames/s  0:06 left"},  // no limit
      {80, " 37/100 frames [#######.............]  12.3 frames/s  0:06 left"},
      {64, " 37/100 frames [#######.............]  12.3 frames/s  0:06 left"},  // 63 characters
      {63, " 37/100 frames [#######.............]  0:06 left"},
      {40, " 37/100 frames  0:06 left"},
      {25, " 37/100  0:06 left"},
      {18, " 37/100"},
      {7, " 37/10"},  // even the count is cut rather than wrapped
      {1, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(ProgressText(37, 100, 3.0, row.columns), row.text) << row.columns;
  EXPECT_EQ(ProgressText(100, 100, 8.2, 30), "100/100 frames  in 0:08");
}

TEST(ProgressText, Durations) {
  struct Row {
    long long seconds;
    const char* text;
  };
  const Row rows[] = {{0, "0:00"},      {59, "0:59"},        {60, "1:00"},       {3599, "59:59"},
                      {3600, "1:00:00"}, {360000, "100:00:00"}, {-5, "0:00"}};
  for (const Row& row : rows) EXPECT_EQ(DurationText(row.seconds), row.text) << row.seconds;
}

class ProgressLineTest : public ::testing::Test {
 protected:
  CProgressLine::Writer Recorder() {
    return [this](std::string_view bytes) { m_written.emplace_back(bytes); };
  }
  // Appended a piece at a time: GCC 12 at -O3 warns falsely of overlapping
  // copies in "\r" + std::string.
  static std::string Drawn(std::size_t done, std::size_t total, double elapsed) {
    std::string line = "\r";
    line += ProgressText(done, total, elapsed);
    line += "\x1b[K";
    return line;
  }
  std::vector<std::string> m_written;
};

TEST_F(ProgressLineTest, DrawsInPlaceAtMostTenTimesASecondAndTheLastFrameAlways) {
  CProgressLine line(true, Recorder());
  line.Update(0, 4, 0.0);
  line.Update(1, 4, 0.05);  // too soon
  line.Update(2, 4, 0.16);
  line.Update(3, 4, 0.20);  // too soon
  line.Update(4, 4, 0.21);  // the last frame
  line.Finish();
  line.Update(4, 4, 5.0);  // nothing after the end
  line.Finish();
  EXPECT_EQ(m_written, (std::vector<std::string>{Drawn(0, 4, 0.0), Drawn(2, 4, 0.16), Drawn(4, 4, 0.21), "\n"}));
}

TEST_F(ProgressLineTest, MessagesGetALineOfTheirOwn) {
  CProgressLine line(true, Recorder());
  line.Message("before any progress");
  line.Update(1, 3, 0.5);
  line.Message("olmaris-cli: f2.png: cannot be read");
  line.Finish();
  line.Message("after the end");
  EXPECT_EQ(m_written, (std::vector<std::string>{"before any progress\n", Drawn(1, 3, 0.5),
                                                 "\r\x1b[Kolmaris-cli: f2.png: cannot be read\n", Drawn(1, 3, 0.5),
                                                 "\n", "after the end\n"}));
}

// The width is asked at each drawing: a terminal resized between two
// drawings gets the form that fits it then.
TEST_F(ProgressLineTest, EachDrawingFitsTheWidthOfTheMoment) {
  std::size_t columns = 80;
  CProgressLine line(true, Recorder(), [&] { return columns; });
  line.Update(1, 4, 0.5);
  columns = 20;
  line.Update(2, 4, 1.0);
  line.Finish();
  EXPECT_EQ(m_written, (std::vector<std::string>{Drawn(1, 4, 0.5), "\r2/4  0:01 left\x1b[K", "\n"}));
}

TEST_F(ProgressLineTest, WhenNotDrawnOnlyMessagesAreWritten) {
  CProgressLine line(false, Recorder());
  line.Update(0, 2, 0.0);
  line.Message("olmaris-cli: f1.png: cannot be read");
  line.Update(2, 2, 1.0);
  line.Finish();
  EXPECT_EQ(m_written, (std::vector<std::string>{"olmaris-cli: f1.png: cannot be read\n"}));
  EXPECT_FALSE(CProgressLine::ShouldDraw(true));  // --quiet, whatever standard error is
}

}  // namespace
