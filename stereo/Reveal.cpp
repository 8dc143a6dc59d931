// SPDX-License-Identifier: GPL-3.0-or-later
#include "stereo/Reveal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "framework/AfxThreads.h"

namespace {

// Sum of the three channels' absolute differences.
std::int32_t ColourDistance(const std::uint8_t* a, const std::uint8_t* b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

bool IsWhole(const CPicture& picture) {
  return picture.m_nWidth > 0 && picture.m_nHeight > 0 &&
         picture.m_rgb.size() == std::size_t(picture.m_nWidth) * std::size_t(picture.m_nHeight) * 3;
}

constexpr std::int32_t kMinRepeat = 4;
constexpr std::int32_t kMaxRepeat = 4096;
// Neighbours this different make a pixel textured enough to compare.
constexpr std::int32_t kTextured = 24;
// Colours this close count as the same (averaged sub-pixels round apart).
constexpr std::int32_t kSame = 12;

// The matching window: (2 kHalfWidth + 1) columns by (2 kHalfHeight + 1) rows.
constexpr std::int32_t kHalfWidth = 3;
constexpr std::int32_t kHalfHeight = 2;
constexpr std::int32_t kWindow = (2 * kHalfWidth + 1) * (2 * kHalfHeight + 1);
// A pair that leaves the picture costs as much as the worst match.
constexpr std::int32_t kOutside = 3 * 255;
// A separation nearer the background wins unless a nearer one matches
// clearly better, by this much a window pixel.
constexpr std::int32_t kPreferBackground = 3;

std::int32_t SeparationRange(std::int32_t repeat, std::int32_t& lo) {
  lo = std::max<std::int32_t>(2, repeat * 2 / 5);
  const std::int32_t hi = repeat + 2;
  return hi - lo + 1;
}

// One thread's window costs, block matching of the picture against itself:
// for each separation lo + k and column x, the sum of absolute differences
// between the two points it pairs, summed over the window's rows and slid
// down the picture a row at a time (a running sum), then along each row
// over the window's columns by prefix sums.
class CWindowCosts {
 public:
  CWindowCosts(const CPicture& picture, std::int32_t lo, std::int32_t count)
      : m_picture(picture),
        m_nLo(lo),
        m_nCount(count),
        m_columns(std::size_t(count) * std::size_t(picture.m_nWidth), 0),
        m_prefix(std::size_t(picture.m_nWidth) + 1),
        m_best(std::size_t(picture.m_nWidth)),
        m_bestCost(std::size_t(picture.m_nWidth)) {}

  // What one thread's costs take for a picture `width` wide.
  static std::int64_t Bytes(std::int32_t width, std::int32_t count) {
    using CPerColumn = CBufferList<decltype(m_prefix), decltype(m_best), decltype(m_bestCost)>;
    return std::int64_t{width} * (count * CBufferList<decltype(m_columns)>::kEntryBytes + CPerColumn::kEntryBytes);
  }

  // For each pixel of row y, the best separation: from the background
  // inward (winner takes all), a nearer separation only when it matches
  // clearly better; `repeat` where the background's own pair does not fit.
  void Match(std::int32_t y, std::int32_t repeat, std::int32_t* out) {
    MoveTo(y);
    const std::int32_t W = m_picture.m_nWidth;
    for (std::int32_t k = m_nCount - 1; k >= 0; --k) {
      const std::int32_t* c = m_columns.data() + std::size_t(k) * std::size_t(W);
      m_prefix[0] = 0;
      for (std::int32_t x = 0; x < W; ++x) m_prefix[std::size_t(x) + 1] = m_prefix[std::size_t(x)] + c[x];
      for (std::int32_t x = 0; x < W; ++x) {
        const std::int32_t x0 = std::max(0, x - kHalfWidth), x1 = std::min(W, x + kHalfWidth + 1);
        // Scaled to a whole window where the picture's side cuts it.
        const std::int32_t cost =
            (m_prefix[std::size_t(x1)] - m_prefix[std::size_t(x0)]) * (2 * kHalfWidth + 1) / (x1 - x0);
        if (k == m_nCount - 1 || cost + kPreferBackground * kWindow < m_bestCost[std::size_t(x)]) {
          m_bestCost[std::size_t(x)] = cost;
          m_best[std::size_t(x)] = m_nLo + k;
        }
      }
    }
    for (std::int32_t x = 0; x < W; ++x) {
      // The background's own pair must fit, over the whole window, for
      // anything to be measured.
      const std::int32_t left = x - repeat / 2;
      const bool measurable = left - kHalfWidth >= 0 && left + repeat + kHalfWidth < W;
      out[x] = measurable ? std::min(m_best[std::size_t(x)], repeat) : repeat;
    }
  }

 private:
  // The window's rows summed for row y: slid from the row before, else anew.
  void MoveTo(std::int32_t y) {
    if (m_nRow >= 0 && y == m_nRow + 1) {
      AddRow(y - kHalfHeight - 1, -1);
      AddRow(y + kHalfHeight, 1);
    } else {
      std::fill(m_columns.begin(), m_columns.end(), 0);
      for (std::int32_t r = y - kHalfHeight; r <= y + kHalfHeight; ++r) AddRow(r, 1);
    }
    m_nRow = y;
  }

  void AddRow(std::int32_t y, std::int32_t sign) {
    const std::int32_t W = m_picture.m_nWidth;
    if (y < 0 || y >= m_picture.m_nHeight) return;
    const std::uint8_t* row = m_picture.Row(y);
    for (std::int32_t k = 0; k < m_nCount; ++k) {
      const std::int32_t sep = m_nLo + k;
      std::int32_t* c = m_columns.data() + std::size_t(k) * std::size_t(W);
      for (std::int32_t x = 0; x < W; ++x) {
        const std::int32_t left = x - sep / 2, right = left + sep;
        const std::int32_t cost = left >= 0 && right < W ? ColourDistance(row + 3 * left, row + 3 * right) : kOutside;
        c[x] += sign * cost;
      }
    }
  }

  const CPicture& m_picture;
  const std::int32_t m_nLo, m_nCount;
  std::vector<std::int32_t> m_columns;  // [k * W + x]: the cost of separation lo + k at x over the window's rows
  std::vector<std::int32_t> m_prefix, m_best, m_bestCost;
  std::int32_t m_nRow = -1;  // the row the sums are for
};

// The median of the 5 x 5 pixels around each (fewer at the sides): removes
// isolated mismatches.
void MedianRow(const std::vector<std::int32_t>& raw, std::int32_t W, std::int32_t H, std::int32_t y,
               std::int32_t* out) {
  std::int32_t values[25];
  for (std::int32_t x = 0; x < W; ++x) {
    std::int32_t n = 0;
    for (std::int32_t yy = std::max(0, y - 2); yy <= std::min(H - 1, y + 2); ++yy)
      for (std::int32_t xx = std::max(0, x - 2); xx <= std::min(W - 1, x + 2); ++xx)
        values[n++] = raw[std::size_t(yy) * std::size_t(W) + std::size_t(xx)];
    std::nth_element(values, values + n / 2, values + n);
    out[x] = values[n / 2];
  }
}

}  // namespace

bool FindRepeatWidth(const CPicture& picture, std::int32_t& repeat, std::string& error,
                     const std::atomic<bool>* stop) {
  error = "no repeat found";
  if (!IsWhole(picture)) {
    error = "the picture is empty";
    return false;
  }
  const std::int32_t W = picture.m_nWidth, H = picture.m_nHeight;
  const std::int32_t maxShift = std::min(kMaxRepeat, (W - 1) / 2);
  if (maxShift < kMinRepeat) return false;
  // For each shift, the share of textured pixels whose colours the shift
  // finds again (an autocorrelation of the rows, counting matches). A few
  // dozen rows spread over the picture are enough.
  const std::int32_t sampleRows = std::min(H, 48);
  std::vector<std::int64_t> matches(static_cast<std::size_t>(maxShift) + 1, 0);
  std::vector<std::int64_t> compared(static_cast<std::size_t>(maxShift) + 1, 0);
  for (std::int32_t i = 0; i < sampleRows; ++i) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      error = "cancelled";
      return false;
    }
    const std::int32_t y = static_cast<std::int32_t>((std::int64_t{2 * i + 1} * H) / (2 * sampleRows));
    const std::uint8_t* row = picture.Row(y);
    for (std::int32_t x = 0; x + 1 < W; ++x) {
      const std::uint8_t* a = row + 3 * x;
      if (ColourDistance(a, a + 3) < kTextured) continue;
      for (std::int32_t p = kMinRepeat; p <= maxShift && x + p + 1 < W; ++p) {
        const std::uint8_t* b = a + 3 * p;
        ++compared[p];
        if (ColourDistance(a, b) <= kSame && ColourDistance(a + 3, b + 3) <= kSame) ++matches[p];
      }
    }
  }
  std::vector<double> score;
  double best = 0;
  for (std::int32_t p = kMinRepeat; p <= maxShift; ++p) {
    const double s = compared[p] >= 64 ? static_cast<double>(matches[p]) / static_cast<double>(compared[p]) : 0;
    score.push_back(s);
    best = std::max(best, s);
  }
  std::vector<double> sorted = score;
  std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
  const double median = sorted[sorted.size() / 2];
  if (best < 0.25 || best - median < 0.15) return false;
  // The smallest shift that matches nearly as well as the best: multiples
  // of the repeat match too.
  for (std::size_t i = 0; i < score.size(); ++i) {
    if (score[i] >= 0.85 * best) {
      repeat = kMinRepeat + static_cast<std::int32_t>(i);
      error.clear();
      return true;
    }
  }
  return false;
}

bool RevealSeparations(const CPicture& picture, std::int32_t repeat, std::int32_t threads,
                       std::vector<std::int32_t>& separations, std::string& error,
                       const std::atomic<bool>* stop) {
  if (!IsWhole(picture)) {
    error = "the picture is empty";
    return false;
  }
  if (repeat < kMinRepeat || repeat > kMaxRepeat) {
    error = "the repeat must be 4 to 4096 pixels";
    return false;
  }
  const std::int32_t W = picture.m_nWidth, H = picture.m_nHeight;
  std::int32_t lo = 0;
  const std::int32_t count = SeparationRange(repeat, lo);
  CRowWork work;
  work.m_nRows = H;
  work.m_nThreads = threads;
  work.m_nWorkPerRow = std::int64_t{W} * count;
  work.m_nBufferBytes = CWindowCosts::Bytes(W, count);
  // Runs of rows that the window slides down: a run's first row sums its window anew.
  work.m_nRowsPerRun = 64;
  work.m_pStop = stop;
  ERowsEnd end = ERowsEnd::kOutOfMemory;
  try {
    std::vector<std::int32_t> raw(std::size_t(W) * std::size_t(H), repeat);
    end = RunRows(
        work, [&] { return CWindowCosts(picture, lo, count); },
        [&](std::int32_t y, CWindowCosts& costs) { costs.Match(y, repeat, raw.data() + std::size_t(y) * std::size_t(W)); });
    if (end == ERowsEnd::kDone) {
      separations.assign(std::size_t(W) * std::size_t(H), repeat);
      CRowWork filter = work;
      filter.m_nWorkPerRow = std::int64_t{W} * 25;
      filter.m_nBufferBytes = 0;
      filter.m_nRowsPerRun = 0;
      end = RunRows(filter, [&](std::int32_t y) {
        MedianRow(raw, W, H, y, separations.data() + std::size_t(y) * std::size_t(W));
      });
    }
  } catch (const std::bad_alloc&) {
    end = ERowsEnd::kOutOfMemory;
  }
  if (end == ERowsEnd::kDone) return true;
  separations.clear();
  error = end == ERowsEnd::kStopped ? "cancelled" : "not enough memory to reveal the picture";
  return false;
}

bool RevealDepth(const CPicture& stereogram, CDepthMap& depth, std::string& error, const std::atomic<bool>* stop) {
  std::int32_t repeat = 0;
  if (!FindRepeatWidth(stereogram, repeat, error, stop)) return false;
  std::vector<std::int32_t> separations;
  if (!RevealSeparations(stereogram, repeat, 0, separations, error, stop)) return false;
  depth = CDepthMap();
  bool allocated = false;
  try {
    allocated = depth.Allocate(stereogram.m_nWidth, stereogram.m_nHeight);
  } catch (const std::bad_alloc&) {
  }
  if (!allocated) {
    error = "not enough memory to reveal the picture";
    return false;
  }
  depth.m_nSourceBits = 16;
  // The nearest separation: the smallest that at least 1 in 500 pixels have.
  std::int32_t lo = 0;
  const std::int32_t count = SeparationRange(repeat, lo);
  std::vector<std::int64_t> histogram(std::size_t(count), 0);
  for (std::int32_t s : separations) ++histogram[std::size_t(s - lo)];
  const std::int64_t enough = std::max<std::int64_t>(1, static_cast<std::int64_t>(separations.size()) / 500);
  std::int32_t nearest = repeat;
  std::int64_t seen = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    seen += histogram[std::size_t(k)];
    if (seen >= enough) {
      nearest = lo + k;
      break;
    }
  }
  if (nearest >= repeat) return true;  // flat: all background
  const std::int64_t range = repeat - nearest;
  for (std::size_t i = 0; i < separations.size(); ++i) {
    const std::int64_t rise = std::clamp<std::int64_t>(repeat - separations[i], 0, range);
    depth.m_depth[i] = static_cast<std::uint16_t>((rise * 65535 + range / 2) / range);
  }
  return true;
}
