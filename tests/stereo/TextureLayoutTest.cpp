// SPDX-License-Identifier: GPL-3.0-or-later
// The studio renderer's texture layout on rows of chains built in code: the
// tiled texture where every link spans the period, one position a chain,
// and few cuts, with room made ahead for the chains behind a rim.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "stereo/TextureLayout.h"

namespace {

constexpr std::int64_t kOne = std::int64_t{1} << kPhaseBits;

// A row of chains linking each sub-pixel x to x + sep(x), where that lands
// in the row beyond every earlier link's right end (as hidden-surface
// removal leaves them), and its layout. Every link spans whole sub-pixels.
struct CRow {
  std::vector<std::int32_t> same, prev, excess;
  std::vector<std::int64_t> source;
  std::vector<std::int32_t> demand;
  std::vector<std::uint8_t> copies, age;
  CRowChains chains;

  CRow(std::int32_t length, std::int32_t centre, std::int32_t period, std::int32_t oversample,
       const std::function<std::int32_t(std::int32_t)>& sep)
      : same(std::size_t(length)), prev(std::size_t(length), -1), excess(std::size_t(length), 0),
        source(std::size_t(length), -1), demand(std::size_t(length)), copies(std::size_t(length)), age(std::size_t(length)) {
    std::int32_t lastRight = -1;
    for (std::int32_t x = 0; x < length; ++x) same[std::size_t(x)] = x;
    for (std::int32_t x = 0; x < length; ++x) {
      const std::int32_t right = x + sep(x);
      if (right >= length || right <= lastRight || prev[std::size_t(right)] >= 0) continue;
      same[std::size_t(x)] = right;
      prev[std::size_t(right)] = x;
      lastRight = right;
    }
    chains = {same.data(), prev.data(), excess.data(), length, centre, period, oversample};
    LayRowTexture(chains, demand.data(), copies.data(), age.data(), source.data());
  }

  // Neighbouring sub-pixels whose positions step by more than 3 sub-columns
  // away from 1, the short way round.
  std::int32_t Cuts(std::int32_t period) const {
    const std::int64_t wrap = std::int64_t{period} * kOne;
    std::int32_t cuts = 0;
    for (std::size_t x = 0; x + 1 < source.size(); ++x) {
      std::int64_t step = Wrapped(source[x + 1] - source[x], wrap);
      if (step > wrap / 2) step -= wrap;
      cuts += std::llabs(step - kOne) > 3 * kOne;
    }
    return cuts;
  }
};

// Wrapped compares where it can and divides elsewhere: both give the
// modulo from 0 up, at the edges of each and far out.
TEST(TextureLayout, WrappedIsTheModuloFromZeroUpOnEveryRange) {
  constexpr std::int64_t w = 24 * kOne;
  const std::int64_t cases[] = {
      0, 1, w - 1,                 // within the range
      w, 2 * w - 1,                // one wrap above: a subtraction
      2 * w, 7 * w + 3,            // further above: the division
      -1, -w + 1, -w,              // one wrap below: an addition
      -w - 1, -9 * w - 5,          // further below: the division
      std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
  };
  for (const std::int64_t u : cases) {
    const std::int64_t plain = (u % w + w) % w;
    EXPECT_EQ(Wrapped(u, w), plain) << u;
  }
}

TEST(TextureLayout, LinksSpanningThePeriodTileTheTextureExactly) {
  for (const std::int32_t centre : {0, 37, 120, 199}) {
    SCOPED_TRACE(centre);
    const CRow row(200, centre, 16, 1, [](std::int32_t) { return 16; });
    for (std::int32_t x = 0; x < 200; ++x) ASSERT_EQ(row.source[std::size_t(x)], (x % 16) * kOne) << x;
  }
}

TEST(TextureLayout, EveryChainShowsOnePositionAndRunsAreCutAtMostOnce) {
  const struct {
    std::int32_t centre;
    std::function<std::int32_t(std::int32_t)> sep;
    std::int32_t maxCuts;
    const char* why;
  } cases[] = {
      // The chains that cross a plateau show the texture once over its
      // separation; where the run of new chains beyond it cannot join the
      // texture within half to twice its width, it is cut there once.
      {100, [](std::int32_t x) { return x >= 110 && x < 150 ? 32 : 40; }, 1,
       "a plateau right of the centre narrower than a period"},
      {100, [](std::int32_t x) { return x >= 40 && x < 80 ? 32 : 40; }, 1, "the same left of the centre"},
      {20, [](std::int32_t x) { return x >= 60 && x < 160 ? 30 : 40; }, 3,
       "a plateau three of its periods wide: once each"},
      {100, [](std::int32_t x) { return 30 + (x * 7919) % 11; }, 10,
       "separations changing at every sub-pixel: few of the 199 steps"},
      // Looking ahead, the step between two chains that a rim brings new
      // sub-pixels between makes room for them where they show more often
      // beyond it than the step shows itself; cutting them instead would
      // repeat the cut along every chain beyond (6 cuts here).
      {0, [](std::int32_t x) { return x >= 40 && x < 70 ? 36 : 40; }, 0,
       "a rim 4 sub-pixels high near the centre, 4 periods before the row ends"},
      {0, [](std::int32_t x) { return x >= 130 && x < 160 ? 36 : 40; }, 1,
       "the same rim near the row's end: one cut spoils less than the room would"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const CRow row(200, c.centre, 40, 1, c.sep);
    for (std::size_t x = 0; x < row.source.size(); ++x) {
      ASSERT_GE(row.source[x], 0);
      ASSERT_LT(row.source[x], 40 * kOne);
      if (row.same[x] != std::int32_t(x)) {
        ASSERT_EQ(row.source[x], row.source[std::size_t(row.same[x])]) << x;
      }
    }
    EXPECT_LE(row.Cuts(40), c.maxCuts);
  }
}

}  // namespace
