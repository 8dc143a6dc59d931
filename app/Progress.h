// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line of a batch: its text, and drawing it in place on a terminal.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// One line without control characters:
//   " 37/100 frames [#######.............]  12.3 frames/s  0:05 left"
// The count is padded to the total's width so that the line keeps its
// place; the bar fills a twentieth for each twentieth of the frames (rounded
// down); the rate is the frames done over the seconds elapsed, and the time
// left is the frames left at that rate, rounded up to a second. Before the
// first frame the rate and time are shown as unknown; once all are done,
// the time is the whole run's ("in 0:08").
// With `columns` (0: no limit) the line is the longest of these forms that
// leaves the last column free, so that the terminal never wraps it:
//   " 37/100"
//   " 37/100  0:05 left"
//   " 37/100 frames  0:05 left"
//   " 37/100 frames [#######.............]  0:05 left"
//   the whole line
// and the first form cut to fit when even it does not.
std::string ProgressText(std::size_t done, std::size_t total, double elapsedSeconds, std::size_t columns = 0);

// Seconds as "M:SS", or "H:MM:SS" from an hour on; negative counts as 0.
std::string DurationText(long long seconds);

// Draws the progress line in place, when enabled, by writing "\r", the text
// and an erase-to-end-of-line; redraws at most ten times a second, except
// for the last frame. The line fits the terminal's width at each redraw.
// Messages put between redraws get a line of their own.
class CProgressLine {
 public:
  using Writer = std::function<void(std::string_view bytes)>;
  // The terminal's width in columns; 0 for no limit.
  using Columns = std::function<std::size_t()>;

  // Whether to draw at all: standard error is a terminal and not --quiet.
  static bool ShouldDraw(bool quiet);

  // `write` takes what is drawn; standard error when not given, and then
  // `columns` defaults to standard error's width (else to no limit).
  explicit CProgressLine(bool enabled, Writer write = {}, Columns columns = {});

  void Update(std::size_t done, std::size_t total, double elapsedSeconds);
  // A message line (its text without "\n"), always written; the progress line
  // is cleared first and drawn again after it.
  void Message(std::string_view line);
  // Leaves the last line drawn standing, followed by a new line.
  void Finish();

 private:
  void Draw();

  bool m_bEnabled;
  Writer m_write;
  Columns m_columns;
  std::string m_strText;  // what is on the line, empty before the first draw
  double m_dLastDraw = 0;
  bool m_bFinished = false;
};
