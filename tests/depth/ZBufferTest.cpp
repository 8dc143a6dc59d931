// SPDX-License-Identifier: GPL-3.0-or-later
// The z-buffer against a plain one: every sample of every pixel tested
// against every triangle, no bounding boxes, bands, shortcuts or threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "depth/ZBuffer.h"
#include "image/Random.h"

namespace {

// The edge function of a → b at p: positive on the inside of a triangle
// that turns counter-clockwise (x right, y down).
double Edge(const float* a, const float* b, double x, double y) {
  return (double(b[0]) - a[0]) * (y - a[1]) - (double(b[1]) - a[1]) * (x - a[0]);
}

struct CPlain {
  std::vector<float> m_nearest;
  std::vector<std::uint16_t> m_samples;
  std::vector<bool> m_doubtful;  // a sample within rounding of an edge
};

CPlain PlainZBuffer(const std::vector<float>& xyz, const std::vector<std::uint32_t>& triangles, std::int32_t width,
                    std::int32_t height) {
  CPlain plain{std::vector<float>(std::size_t(width * height), 0.0f),
               std::vector<std::uint16_t>(std::size_t(width * height), 0),
               std::vector<bool>(std::size_t(width * height), false)};
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const float* a = &xyz[3 * triangles[t]];
    const float* b = &xyz[3 * triangles[t + 1]];
    const float* c = &xyz[3 * triangles[t + 2]];
    const double area = Edge(a, b, c[0], c[1]);
    if (area == 0) continue;
    if (area < 0) std::swap(b, c);
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < width; ++x) {
        const std::size_t i = std::size_t(y * width + x);
        std::uint16_t mask = 0;
        for (int s = 0; s < kZBufferSamples; ++s) {
          const double sx = x + (s % 4 + 0.5) / 4, sy = y + (s / 4 + 0.5) / 4;
          const double e[3] = {Edge(a, b, sx, sy), Edge(b, c, sx, sy), Edge(c, a, sx, sy)};
          if (std::min({e[0], e[1], e[2]}) > -1e-3 && std::min({std::abs(e[0]), std::abs(e[1]), std::abs(e[2])}) < 1e-3)
            plain.m_doubtful[i] = true;
          if (e[0] >= 0 && e[1] >= 0 && e[2] >= 0) mask = static_cast<std::uint16_t>(mask | 1u << s);
        }
        if (!mask) continue;
        // The plane through the three corners at the pixel's centre, within their depths.
        const double cx = x + 0.5, cy = y + 0.5, whole = std::abs(area);
        const double z = (Edge(b, c, cx, cy) * a[2] + Edge(c, a, cx, cy) * b[2] + Edge(a, b, cx, cy) * c[2]) / whole;
        const float clamped = static_cast<float>(std::clamp(z, double(std::min({a[2], b[2], c[2]})),
                                                            double(std::max({a[2], b[2], c[2]}))));
        if (!plain.m_samples[i] || clamped > plain.m_nearest[i]) plain.m_nearest[i] = clamped;
        plain.m_samples[i] = static_cast<std::uint16_t>(plain.m_samples[i] | mask);
      }
  }
  return plain;
}

TEST(ZBufferTest, MatchesThePlainOneOnEveryPixel) {
  constexpr std::int32_t kWidth = 61, kHeight = 47;
  CRandom random(11);
  const auto coordinate = [&](double span) { return float(random.Below(1 << 20) / double(1 << 20) * span); };
  // Triangles of every size, some past the frame's edges, many overlapping.
  std::vector<float> xyz;
  std::vector<std::uint32_t> triangles;
  for (std::uint32_t t = 0; t < 300; ++t) {
    const float cx = coordinate(kWidth + 20) - 10, cy = coordinate(kHeight + 20) - 10;
    const float size = t % 10 == 0 ? 40 : t % 3 == 0 ? 8 : 2.5f;
    for (int k = 0; k < 3; ++k) xyz.insert(xyz.end(), {cx + coordinate(size) - size / 2, cy + coordinate(size) - size / 2, coordinate(1)});
    triangles.insert(triangles.end(), {3 * t, 3 * t + 1, 3 * t + 2});
  }
  const CPlain plain = PlainZBuffer(xyz, triangles, kWidth, kHeight);
  for (const std::int32_t threads : {1, 3, 0}) {
    SCOPED_TRACE(threads);
    CZBuffer fast;
    ASSERT_TRUE(DrawZBuffer(xyz, triangles, kWidth, kHeight, threads, fast));
    std::int32_t compared = 0;
    for (std::size_t i = 0; i < plain.m_samples.size(); ++i) {
      if (plain.m_doubtful[i]) continue;
      ++compared;
      ASSERT_EQ(fast.m_samples[i], plain.m_samples[i]) << "pixel " << i;
      if (plain.m_samples[i]) {
        ASSERT_NEAR(fast.m_nearest[i], plain.m_nearest[i], 1e-5) << "pixel " << i;
      }
    }
    EXPECT_GT(compared, kWidth * kHeight * 99 / 100);
  }
}

}  // namespace
