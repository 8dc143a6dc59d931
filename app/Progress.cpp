// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line.
#include "app/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/AfxConsole.h"

namespace {

constexpr std::size_t kBarWidth = 20;
constexpr double kRedrawSeconds = 0.1;
constexpr const char* kEraseToEnd = "\x1b[K";

std::string RateText(double framesPerSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", framesPerSecond);
  return text;
}

void WriteErrorOutput(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string DurationText(long long seconds) {
  if (seconds < 0) seconds = 0;
  const long long hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  char text[48];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
  return text;
}

std::string ProgressText(std::size_t done, std::size_t total, double elapsedSeconds, std::size_t columns) {
  if (done > total) done = total;
  const std::string totalText = std::to_string(total);
  std::string count = std::to_string(done);
  count.insert(0, totalText.size() - count.size(), ' ');
  count += "/" + totalText;

  // done / total of the bar's width, by division first so that no product can overflow.
  const std::size_t filled =
      total == 0 ? kBarWidth : done / total * kBarWidth + done % total * kBarWidth / total;
  const std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";

  const bool known = done > 0 && elapsedSeconds > 0 && std::isfinite(elapsedSeconds);
  const double rate = known ? double(done) / elapsedSeconds : 0;
  const std::string rateText = (known ? RateText(rate) : std::string("--")) + " frames/s";
  std::string time;
  if (done == total && total > 0 && std::isfinite(elapsedSeconds)) {
    time = "in " + DurationText(std::llround(std::max(elapsedSeconds, 0.0)));
  } else {
    const double left = known ? std::ceil(double(total - done) / rate) : 0;
    time = known && left < 1e12 ? DurationText(static_cast<long long>(left)) + " left" : "--:-- left";
  }

  const std::string forms[] = {
      count + " frames " + bar + "  " + rateText + "  " + time,
      count + " frames " + bar + "  " + time,
      count + " frames  " + time,
      count + "  " + time,
      count,
  };
  if (columns == 0) return forms[0];
  for (const std::string& form : forms)
    if (form.size() < columns) return form;
  return count.substr(0, columns - 1);
}

bool CProgressLine::ShouldDraw(bool quiet) { return !quiet && AfxIsErrorOutputTerminal(); }

CProgressLine::CProgressLine(bool enabled, Writer write, Columns columns)
    : m_bEnabled(enabled), m_columns(std::move(columns)) {
  if (!m_columns)
    m_columns = write ? Columns([] { return std::size_t{0}; })
                      : Columns([] { return std::size_t{AfxErrorOutputColumns()}; });
  m_write = write ? std::move(write) : Writer(WriteErrorOutput);
}

void CProgressLine::Update(std::size_t done, std::size_t total, double elapsedSeconds) {
  if (!m_bEnabled || m_bFinished) return;
  const bool last = done >= total;
  if (!m_strText.empty() && !last && elapsedSeconds - m_dLastDraw < kRedrawSeconds) return;
  m_strText = ProgressText(done, total, elapsedSeconds, m_columns());
  m_dLastDraw = elapsedSeconds;
  Draw();
}

void CProgressLine::Message(std::string_view line) {
  const bool redraw = m_bEnabled && !m_bFinished && !m_strText.empty();
  std::string bytes = redraw ? std::string("\r") + kEraseToEnd : std::string();
  bytes += line;
  bytes += '\n';
  m_write(bytes);
  if (redraw) Draw();
}

void CProgressLine::Finish() {
  if (m_bFinished) return;
  m_bFinished = true;
  if (m_bEnabled && !m_strText.empty()) m_write("\n");
}

void CProgressLine::Draw() { m_write("\r" + m_strText + kEraseToEnd); }
