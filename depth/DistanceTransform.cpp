// SPDX-License-Identifier: GPL-3.0-or-later
// The distance transform: a column pass of nearest distances, a row pass of parabolas.
#include "depth/DistanceTransform.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "framework/AfxThreads.h"
#include "image/Picture.h"

namespace {

constexpr std::int32_t kColumnBand = 256;

// Distance along its column to the nearest outside pixel, capped: down, then up.
void ColumnDistances(const std::uint8_t* inside, std::int32_t width, std::int32_t height, std::int32_t cap,
                     std::int32_t x0, std::int32_t x1, std::uint32_t* g) {
  const std::size_t stride = static_cast<std::size_t>(width);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = inside + std::size_t(y) * stride;
    std::uint32_t* row = g + std::size_t(y) * stride;
    const std::uint32_t* above = y > 0 ? row - stride : nullptr;
    for (std::int32_t x = x0; x < x1; ++x) {
      const std::uint32_t fromAbove = above ? above[x] + 1 : static_cast<std::uint32_t>(cap);
      row[x] = in[x] ? std::min(fromAbove, static_cast<std::uint32_t>(cap)) : 0;
    }
  }
  for (std::int32_t y = height - 2; y >= 0; --y) {
    std::uint32_t* row = g + std::size_t(y) * stride;
    const std::uint32_t* below = row + stride;
    for (std::int32_t x = x0; x < x1; ++x) row[x] = std::min(row[x], below[x] + 1);
  }
}

// The lower envelope of the parabolas (x - q)² + g(q)² over q in [begin, end),
// written in place; `v` and `z` hold the envelope's parabolas and their bounds.
void Envelope(std::uint32_t* row, std::int32_t begin, std::int32_t end, std::uint32_t capSquared,
              std::vector<std::int32_t>& v, std::vector<double>& z, std::vector<std::uint32_t>& f) {
  for (std::int32_t q = begin; q < end; ++q) f[std::size_t(q)] = row[q] * row[q];
  const auto at = [&](std::int32_t q) { return static_cast<double>(f[std::size_t(q)]) + double(q) * double(q); };
  std::size_t k = 0;
  v[0] = begin;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  for (std::int32_t q = begin + 1; q < end; ++q) {
    double s = (at(q) - at(v[k])) / (2.0 * (q - v[k]));
    while (s <= z[k]) {
      --k;
      s = (at(q) - at(v[k])) / (2.0 * (q - v[k]));
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (std::int32_t q = begin; q < end; ++q) {
    while (z[k + 1] < q) ++k;
    const std::int64_t dx = q - v[k];
    const std::uint64_t d = std::uint64_t(dx * dx) + f[std::size_t(v[k])];
    row[q] = static_cast<std::uint32_t>(std::min<std::uint64_t>(d, capSquared));
  }
}

// One row. Only the parabolas within `cap` of a pixel can bring it under
// cap², so each stretch of inside pixels is taken with `cap` around it.
void RowEnvelope(std::uint32_t* row, std::int32_t n, std::int32_t cap, std::vector<std::int32_t>& v,
                 std::vector<double>& z, std::vector<std::uint32_t>& f) {
  const std::uint32_t capSquared = static_cast<std::uint32_t>(cap) * static_cast<std::uint32_t>(cap);
  std::int32_t x = 0;
  while (x < n) {
    while (x < n && row[x] == 0) ++x;
    if (x == n) break;
    const std::int32_t begin = std::max(0, x - cap);
    std::int32_t end = x;
    // Stretches closer than 2 cap share one window.
    for (;;) {
      while (end < n && row[end] != 0) ++end;
      std::int32_t next = end;
      while (next < n && next < end + 2 * cap && row[next] == 0) ++next;
      if (next < n && row[next] != 0) {
        end = next;
        continue;
      }
      break;
    }
    x = end;
    Envelope(row, begin, std::min(n, end + cap), capSquared, v, z, f);
  }
}

}  // namespace

bool SquaredDistanceToOutside(const std::vector<std::uint8_t>& inside, std::int32_t width, std::int32_t height,
                              std::int32_t cap, std::int32_t threads, std::vector<std::uint32_t>& squared) {
  if (!PictureSizeFits(width, height, 4) || cap < 1 || cap > 65535) return false;
  if (inside.size() != std::size_t(width) * std::size_t(height)) return false;
  squared.assign(inside.size(), 0);
  const std::int32_t count = ThreadCount(threads);

  std::atomic<std::int32_t> nextBand{0};
  const std::int32_t bands = (width + kColumnBand - 1) / kColumnBand;
  RunOnThreads(count, [&](std::int32_t) {
    for (std::int32_t b; (b = nextBand.fetch_add(1)) < bands;) {
      const std::int32_t x0 = b * kColumnBand;
      ColumnDistances(inside.data(), width, height, cap, x0, std::min(width, x0 + kColumnBand), squared.data());
    }
  });

  std::atomic<std::int32_t> nextRow{0};
  RunOnThreads(count, [&](std::int32_t) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(width));
    std::vector<double> z(static_cast<std::size_t>(width) + 1);
    std::vector<std::uint32_t> f(static_cast<std::size_t>(width));
    for (std::int32_t y; (y = nextRow.fetch_add(1)) < height;)
      RowEnvelope(squared.data() + std::size_t(y) * std::size_t(width), width, cap, v, z, f);
  });
  return true;
}
