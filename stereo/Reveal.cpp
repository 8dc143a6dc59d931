// SPDX-License-Identifier: GPL-3.0-or-later
#include "stereo/Reveal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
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

// Runs body(first, last) over row bands on up to `threads` threads (0: one
// per core); false when memory ran out in one of them.
bool ForRowBands(std::int32_t rows, std::int32_t threads, std::int32_t bandRows,
                 const std::function<void(std::int32_t, std::int32_t)>& body) {
  threads = ThreadCount(threads);
  const std::int32_t bands = (rows + bandRows - 1) / bandRows;
  threads = std::max(1, std::min(threads, bands));
  std::atomic<std::int32_t> next{0};
  std::atomic<bool> failed{false};
  RunOnThreads(threads, [&](std::int32_t) {
    try {
      for (std::int32_t b = next++; b < bands && !failed; b = next++)
        body(b * bandRows, std::min(rows, (b + 1) * bandRows));
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  });
  return !failed;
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
  // A few dozen rows spread over the picture are enough.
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
  // Each thread keeps count x W window sums; keep them all under 512 MB.
  const std::int64_t perThread = std::int64_t{count} * W * 8;
  std::int64_t maxThreads = std::max<std::int64_t>(1, (std::int64_t{512} << 20) / perThread);
  threads = ThreadCount(threads);
  threads = static_cast<std::int32_t>(std::min<std::int64_t>(threads, maxThreads));

  std::atomic<bool> stopped{false};
  const auto stopping = [&] {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) stopped = true;
    return stopped.load(std::memory_order_relaxed);
  };
  try {
    separations.assign(std::size_t(W) * std::size_t(H), repeat);
    std::vector<std::int32_t> raw(std::size_t(W) * std::size_t(H), repeat);

    auto band = [&](std::int32_t first, std::int32_t last) {
      // columns[k * W + x]: the cost of separation lo + k at x summed over
      // the window's rows.
      std::vector<std::int32_t> columns(std::size_t(count) * std::size_t(W), 0);
      std::vector<std::int32_t> prefix(static_cast<std::size_t>(W) + 1);
      std::vector<std::int32_t> best(static_cast<std::size_t>(W));
      std::vector<std::int32_t> bestCost(static_cast<std::size_t>(W));
      auto addRow = [&](std::int32_t y, std::int32_t sign) {
        if (y < 0 || y >= H) return;
        const std::uint8_t* row = picture.Row(y);
        for (std::int32_t k = 0; k < count; ++k) {
          const std::int32_t sep = lo + k;
          std::int32_t* c = columns.data() + std::size_t(k) * std::size_t(W);
          for (std::int32_t x = 0; x < W; ++x) {
            const std::int32_t left = x - sep / 2, right = left + sep;
            const std::int32_t cost =
                left >= 0 && right < W ? ColourDistance(row + 3 * left, row + 3 * right) : kOutside;
            c[x] += sign * cost;
          }
        }
      };
      for (std::int32_t y = first - kHalfHeight; y <= first + kHalfHeight; ++y) addRow(y, 1);
      for (std::int32_t y = first; y < last; ++y) {
        if (stopping()) return;
        if (y > first) {
          addRow(y - kHalfHeight - 1, -1);
          addRow(y + kHalfHeight, 1);
        }
        // From the background inward, keeping a nearer separation only when
        // it is clearly better.
        for (std::int32_t k = count - 1; k >= 0; --k) {
          const std::int32_t* c = columns.data() + std::size_t(k) * std::size_t(W);
          prefix[0] = 0;
          for (std::int32_t x = 0; x < W; ++x) prefix[std::size_t(x) + 1] = prefix[std::size_t(x)] + c[x];
          for (std::int32_t x = 0; x < W; ++x) {
            const std::int32_t x0 = std::max(0, x - kHalfWidth), x1 = std::min(W, x + kHalfWidth + 1);
            // Scaled to a whole window where the picture's side cuts it.
            const std::int32_t cost = (prefix[std::size_t(x1)] - prefix[std::size_t(x0)]) *
                                      (2 * kHalfWidth + 1) / (x1 - x0);
            if (k == count - 1 || cost + kPreferBackground * kWindow < bestCost[std::size_t(x)]) {
              bestCost[std::size_t(x)] = cost;
              best[std::size_t(x)] = lo + k;
            }
          }
        }
        std::int32_t* out = raw.data() + std::size_t(y) * std::size_t(W);
        for (std::int32_t x = 0; x < W; ++x) {
          // The background's own pair must fit, over the whole window, for
          // anything to be measured.
          const std::int32_t left = x - repeat / 2;
          const bool measurable = left - kHalfWidth >= 0 && left + repeat + kHalfWidth < W;
          out[x] = measurable ? std::min(best[std::size_t(x)], repeat) : repeat;
        }
      }
    };
    if (!ForRowBands(H, threads, 64, band)) throw std::bad_alloc();

    // A 5 x 5 median removes isolated mismatches.
    auto median = [&](std::int32_t first, std::int32_t last) {
      std::int32_t values[25];
      for (std::int32_t y = first; y < last; ++y) {
        if (stopping()) return;
        for (std::int32_t x = 0; x < W; ++x) {
          std::int32_t n = 0;
          for (std::int32_t dy = -2; dy <= 2; ++dy) {
            const std::int32_t yy = y + dy;
            if (yy < 0 || yy >= H) continue;
            for (std::int32_t dx = -2; dx <= 2; ++dx) {
              const std::int32_t xx = x + dx;
              if (xx >= 0 && xx < W) values[n++] = raw[std::size_t(yy) * std::size_t(W) + std::size_t(xx)];
            }
          }
          std::nth_element(values, values + n / 2, values + n);
          separations[std::size_t(y) * std::size_t(W) + std::size_t(x)] = values[n / 2];
        }
      }
    };
    if (!stopped && !ForRowBands(H, threads, 64, median)) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    separations.clear();
    error = "not enough memory to reveal the picture";
    return false;
  }
  if (stopped) {
    separations.clear();
    error = "cancelled";
    return false;
  }
  return true;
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
