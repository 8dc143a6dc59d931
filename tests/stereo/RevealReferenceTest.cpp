// SPDX-License-Identifier: GPL-3.0-or-later
// The fast reveal of the separations (running sums, 16-bit costs, vectorised
// loops, rows shared among threads) against the plain one, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/Random.h"
#include "stereo/Reveal.h"
#include "support/ReferenceReveal.h"

namespace {

// A stereogram made by looking back: each row starts with random colours
// (each channel one of `levels` values `step` apart) and copies each pixel
// from the one `lookback(x, y)` to its left; a lookback of 0 leaves the
// pixel random (noise).
CPicture Lookback(std::int32_t width, std::int32_t height, std::int32_t levels, std::int32_t step,
                  const std::function<std::int32_t(std::int32_t, std::int32_t)>& lookback) {
  CPicture picture;
  picture.Allocate(width, height);
  // The seed comes from the size alone, so a case draws the same colours on every run: 97 x 75
  // gives 97 * 131 + 75 = 12782.
  CRandom random(std::uint64_t(width) * 131 + std::uint64_t(height));
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = picture.Row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::int32_t back = lookback(x, y);
      for (std::int32_t c = 0; c < 3; ++c) {
        // Drawn even for a pixel that then copies, so the random sequence depends on the pixel's
        // place and not on `lookback`. The product must fit a byte: 3 levels 2 apart give 0, 2 and
        // 4, 2 levels 255 apart give 0 and 255.
        const auto v = static_cast<std::uint8_t>(random.Below(levels) * step);
        // Reads only pixels already written in this row, so copies chain: with a lookback of 24,
        // pixel 50 takes pixel 26, which took the random pixel 2. The test on x keeps the read
        // inside the row.
        row[3 * x + c] = back > 0 && x >= back ? row[3 * (x - back) + c] : v;
      }
    }
  }
  return picture;
}

// The index of the first separation whose bits differ, -1 when none does.
std::int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // A difference in length counts as a difference at 0, an index that an empty vector does not
  // have.
  if (a.size() != b.size()) return 0;
  // Bits and not values: 0.0 and -0.0 count as different, and a NaN equals the same NaN.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return std::int64_t(i);
  return -1;
}

TEST(RevealReference, FastSeparationsEqualThePlainOnesOnAnyNumberOfThreads) {
  struct Case {
    const char* why;
    std::int32_t width, height, levels, step;
    double repeat;
    bool crossEyed;
    std::function<std::int32_t(std::int32_t, std::int32_t)> lookback;
  };
  auto flat = [](std::int32_t repeat) { return [repeat](std::int32_t, std::int32_t) { return repeat; }; };
  // Pixels at exactly the radius belong to the background: with centre (48, 37) and radius 20, x =
  // 67 looks back `near` and x = 68 `far`.
  auto disc = [](std::int32_t cx, std::int32_t cy, std::int32_t r, std::int32_t far, std::int32_t near) {
    return [=](std::int32_t x, std::int32_t y) { return std::hypot(x - cx, y - cy) < r ? near : far; };
  };
  // The ramps step by integer division: across, the lookback stays 30 up to x = 10, is 29 at x =
  // 11 and ends at 18; down, it goes from 20 to 13. With crossed eyes the disc's lookback is the
  // larger one, 26 against 20.
  const Case cases[] = {
      {"a disc, odd width, taller than a run of rows", 97, 75, 256, 1, 24, false, disc(48, 37, 20, 24, 18)},
      {"a ramp across the rows, width past a multiple of the vector width", 131, 9, 256, 1, 30, false,
       [](std::int32_t x, std::int32_t) { return 30 - 12 * x / 130; }},
      {"a ramp down the picture", 64, 40, 256, 1, 20, false, [](std::int32_t, std::int32_t y) { return 20 - y / 5; }},
      {"noise: hardly anything matches", 77, 12, 256, 1, 16, false, flat(0)},
      {"a faint texture: windows about as uniform as can be told", 88, 14, 3, 2, 20, false, disc(44, 7, 9, 20, 16)},
      {"two colours: pairs match by chance", 90, 11, 2, 255, 18, false, flat(18)},
      {"a fractional repeat, crossed eyes: the band reaches 1.9 of it", 121, 10, 256, 1, 20.5, true,
       disc(60, 5, 4, 20, 26)},
      {"the smallest repeat", 41, 7, 256, 1, 8, false, flat(8)},
      {"the smallest repeat, crossed", 33, 6, 256, 1, 8, true, flat(8)},
      {"the largest repeat: every pair leaves the picture", 23, 4, 256, 1, 4096, false, flat(0)},
      {"the largest repeat, crossed", 19, 3, 256, 1, 4096, true, flat(0)},
      {"narrower than the window", 5, 8, 256, 1, 8, false, flat(2)},
      {"one pixel", 1, 1, 256, 1, 8, false, flat(0)},
      {"one row", 70, 1, 256, 1, 12, false, flat(12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CPicture picture = Lookback(c.width, c.height, c.levels, c.step, c.lookback);
    const std::vector<float> reference = ReferenceRevealSeparations(picture, c.repeat, c.crossEyed);
    // Equal bits alone would also pass if both sides marked the same pixels with negative values.
    EXPECT_EQ(std::count_if(reference.begin(), reference.end(), [](float s) { return s < 0; }), 0)
        << "every pixel has a separation, the one-row picture's too";
    // The shortest pictures have fewer rows than some of these thread counts.
    for (const std::int32_t threads : {1, 2, 3, 7}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      std::vector<float> fast;
      std::string error;
      ASSERT_TRUE(RevealSeparations(picture, c.repeat, {.m_bCrossEyed = c.crossEyed, .m_nThreads = threads}, fast,
                                    error))
          << error;
      const std::int64_t at = FirstDifference(fast, reference);
      // The index runs row by row: 200 in a picture 97 wide is x 6, y 2. The bound on `fast`
      // covers the index 0 reported for a length mismatch.
      EXPECT_EQ(at, -1) << "at x " << at % c.width << ", y " << at / c.width << ": "
                        << (at >= 0 && std::size_t(at) < fast.size() ? fast[std::size_t(at)] : 0) << " instead of "
                        << (at >= 0 ? reference[std::size_t(at)] : 0);
    }
  }
}

}  // namespace
