// SPDX-License-Identifier: GPL-3.0-or-later
// Edge functions over each triangle's bounding box, band by band.
#include "depth/ZBuffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "framework/AfxThreads.h"
#include "image/Picture.h"

namespace {

constexpr std::int32_t kGrid = 4;  // samples a side

struct CEdge {
  double m_dA = 0, m_dB = 0, m_dC = 0;  // a x + b y + c, positive inside
  double m_dReach = 0;                  // its largest change within half a pixel of the centre

  double At(double x, double y) const { return m_dA * x + m_dB * y + m_dC; }
};

CEdge EdgeOf(double x0, double y0, double x1, double y1) {
  CEdge edge;
  edge.m_dA = -(y1 - y0);
  edge.m_dB = x1 - x0;
  edge.m_dC = -(edge.m_dA * x0 + edge.m_dB * y0);
  edge.m_dReach = 0.5 * (std::abs(edge.m_dA) + std::abs(edge.m_dB));
  return edge;
}

// Four floats, or four lanes of a comparison, handled at once.
typedef float CFloat4 __attribute__((vector_size(16)));
typedef std::int32_t CLanes4 __attribute__((vector_size(16)));

// Each edge's change from a pixel's centre to each column and row of its samples.
struct CSampleSteps {
  CFloat4 m_columns[3];
  double m_row[3][kGrid];

  explicit CSampleSteps(const CEdge (&edges)[3]) {
    for (int i = 0; i < 3; ++i)
      for (std::int32_t k = 0; k < kGrid; ++k) {
        const double offset = (k + 0.5) / kGrid - 0.5;
        m_columns[i][k] = static_cast<float>(edges[i].m_dA * offset);
        m_row[i][k] = edges[i].m_dB * offset;
      }
  }
};

// The samples of the pixel centred at (x, y) inside all three edges: all or
// none when the whole pixel lies on one side of them, else a row of four at a time.
std::uint16_t Samples(const CEdge (&edges)[3], const CSampleSteps& steps, double x, double y) {
  const double e[3] = {edges[0].At(x, y), edges[1].At(x, y), edges[2].At(x, y)};
  if (e[0] >= edges[0].m_dReach && e[1] >= edges[1].m_dReach && e[2] >= edges[2].m_dReach) return 0xFFFF;
  if (e[0] < -edges[0].m_dReach || e[1] < -edges[1].m_dReach || e[2] < -edges[2].m_dReach) return 0;
  const CLanes4 bits = {1, 2, 4, 8};
  unsigned mask = 0;
  for (std::int32_t sy = 0; sy < kGrid; ++sy) {
    const CLanes4 inside = (static_cast<float>(e[0] + steps.m_row[0][sy]) + steps.m_columns[0] >= 0) &
                           (static_cast<float>(e[1] + steps.m_row[1][sy]) + steps.m_columns[1] >= 0) &
                           (static_cast<float>(e[2] + steps.m_row[2][sy]) + steps.m_columns[2] >= 0);
    const CLanes4 row = inside & bits;
    mask |= static_cast<unsigned>(row[0] | row[1] | row[2] | row[3]) << (sy * kGrid);
  }
  return static_cast<std::uint16_t>(mask);
}

// One triangle into the rows [top, bottom) of the buffer.
void DrawTriangle(const float* a, const float* b, const float* c, std::int32_t top, std::int32_t bottom,
                  CZBuffer& buffer) {
  double area = (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(c[0]) - a[0]) * (double(b[1]) - a[1]);
  // No area (or not a number): a sliver thinner than a millionth of its
  // length is an edge seen edge-on, which covers nothing.
  const auto squared = [](const float* p, const float* q) {
    const double dx = double(q[0]) - p[0], dy = double(q[1]) - p[1];
    return dx * dx + dy * dy;
  };
  const double longest = std::max({squared(a, b), squared(b, c), squared(c, a)});
  if (!(std::abs(area) > 1e-6 * longest)) return;
  if (area < 0) {
    std::swap(b, c);
    area = -area;
  }
  const CEdge edges[3] = {EdgeOf(a[0], a[1], b[0], b[1]), EdgeOf(b[0], b[1], c[0], c[1]),
                          EdgeOf(c[0], c[1], a[0], a[1])};
  // The plane z = z0 + gx (x - x0) + gy (y - y0), from the barycentric weights.
  const double gx = (edges[1].m_dA * a[2] + edges[2].m_dA * b[2] + edges[0].m_dA * c[2]) / area;
  const double gy = (edges[1].m_dB * a[2] + edges[2].m_dB * b[2] + edges[0].m_dB * c[2]) / area;
  const CSampleSteps steps(edges);
  const double zLow = std::min({a[2], b[2], c[2]}), zHigh = std::max({a[2], b[2], c[2]});
  const double left = std::min({a[0], b[0], c[0]}), right = std::max({a[0], b[0], c[0]});
  const double up = std::min({a[1], b[1], c[1]}), down = std::max({a[1], b[1], c[1]});
  const std::int32_t x0 = static_cast<std::int32_t>(std::max(0.0, std::floor(left)));
  const std::int32_t x1 = static_cast<std::int32_t>(std::min<double>(buffer.m_nWidth - 1, std::floor(right)));
  const std::int32_t y0 = std::max(top, static_cast<std::int32_t>(std::max(0.0, std::floor(up))));
  const std::int32_t y1 = std::min(bottom - 1, static_cast<std::int32_t>(std::min<double>(bottom, std::floor(down))));
  for (std::int32_t y = y0; y <= y1; ++y) {
    const std::size_t row = std::size_t(y) * std::size_t(buffer.m_nWidth);
    const double cy = y + 0.5;
    for (std::int32_t x = x0; x <= x1; ++x) {
      const double cx = x + 0.5;
      std::uint16_t& samples = buffer.m_samples[row + std::size_t(x)];
      float& nearest = buffer.m_nearest[row + std::size_t(x)];
      if (samples == 0xFFFF && nearest >= zHigh) continue;  // covered, and nearer than all of this triangle
      const std::uint16_t mask = Samples(edges, steps, cx, cy);
      if (!mask) continue;
      const double z = std::clamp(a[2] + gx * (cx - a[0]) + gy * (cy - a[1]), zLow, zHigh);
      if (!samples || z > nearest) nearest = static_cast<float>(z);
      samples = static_cast<std::uint16_t>(samples | mask);
    }
  }
}

}  // namespace

bool DrawZBuffer(const std::vector<float>& xyz, const std::vector<std::uint32_t>& triangles, std::int32_t width,
                 std::int32_t height, std::int32_t threads, CZBuffer& buffer) {
  if (!PictureSizeFits(width, height, 6)) return false;
  buffer.m_nWidth = width;
  buffer.m_nHeight = height;
  buffer.m_nearest.assign(std::size_t(width) * std::size_t(height), 0.0f);
  buffer.m_samples.assign(buffer.m_nearest.size(), 0);
  const std::size_t count = triangles.size() / 3;
  // Each triangle's rows, kept apart so that every band scans them in order.
  std::vector<float> rows(count * 2);
  const std::int32_t workers = ThreadCount(threads);
  std::atomic<std::size_t> nextChunk{0};
  constexpr std::size_t kChunk = 1 << 14;
  RunOnThreads(workers, [&](std::int32_t) {
    for (std::size_t chunk; (chunk = nextChunk.fetch_add(kChunk)) < count;)
      for (std::size_t t = chunk; t < std::min(count, chunk + kChunk); ++t) {
        const float ya = xyz[3 * std::size_t(triangles[3 * t]) + 1], yb = xyz[3 * std::size_t(triangles[3 * t + 1]) + 1],
                    yc = xyz[3 * std::size_t(triangles[3 * t + 2]) + 1];
        rows[2 * t] = std::min({ya, yb, yc});
        rows[2 * t + 1] = std::max({ya, yb, yc});
      }
  });
  const std::int32_t bandHeight = std::max(8, height / (workers * 4));
  const std::int32_t bands = (height + bandHeight - 1) / bandHeight;
  // Each triangle filed under the first band it reaches when it reaches at
  // most two, so that a band looks at its own and the previous band's;
  // taller ones in a list every band looks at.
  const auto bandOf = [&](float y) {
    if (!(y > 0)) return std::int32_t{0};
    return static_cast<std::int32_t>(std::min<double>(bands - 1, std::floor(y / static_cast<float>(bandHeight))));
  };
  std::vector<std::uint32_t> filed(std::size_t(bands) + 1, 0), order(count), tall;
  std::vector<std::int32_t> firstBand(count, -1);
  for (std::size_t t = 0; t < count; ++t) {
    if (!(rows[2 * t] <= rows[2 * t + 1])) continue;  // not a number
    const std::int32_t first = bandOf(rows[2 * t] - 1), last = bandOf(rows[2 * t + 1] + 1);
    if (last - first > 1) {
      tall.push_back(static_cast<std::uint32_t>(t));
      continue;
    }
    firstBand[t] = first;
    ++filed[std::size_t(first) + 1];
  }
  for (std::size_t b = 1; b < filed.size(); ++b) filed[b] += filed[b - 1];
  std::vector<std::uint32_t> fill(filed.begin(), filed.end() - 1);
  for (std::size_t t = 0; t < count; ++t)
    if (firstBand[t] >= 0) order[fill[std::size_t(firstBand[t])]++] = static_cast<std::uint32_t>(t);

  std::atomic<std::int32_t> nextBand{0};
  RunOnThreads(workers, [&](std::int32_t) {
    for (std::int32_t band; (band = nextBand.fetch_add(1)) < bands;) {
      const std::int32_t top = band * bandHeight, bottom = std::min(height, top + bandHeight);
      // Pixel centres in the band lie in [top + 0.5, bottom - 0.5].
      const float from = static_cast<float>(top) - 0.5f, to = static_cast<float>(bottom) + 0.5f;
      const auto draw = [&](std::uint32_t t) {
        if (!(rows[2 * t + 1] >= from && rows[2 * t] <= to)) return;
        DrawTriangle(&xyz[3 * std::size_t(triangles[3 * t])], &xyz[3 * std::size_t(triangles[3 * t + 1])],
                     &xyz[3 * std::size_t(triangles[3 * t + 2])], top, bottom, buffer);
      };
      for (std::uint32_t i = filed[std::size_t(std::max(0, band - 1))]; i < filed[std::size_t(band) + 1]; ++i) draw(order[i]);
      for (const std::uint32_t t : tall) draw(t);
    }
  });
  return true;
}
