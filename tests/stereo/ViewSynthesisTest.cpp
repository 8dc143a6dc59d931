// SPDX-License-Identifier: GPL-3.0-or-later
// Views from a picture and its depth, and the pairs, anaglyphs and wiggle
// orders made of them: where each depth goes, what fills the holes, the
// layouts and colours, and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "image/Random.h"
#include "stereo/Anaglyph.h"
#include "stereo/StereoPair.h"
#include "stereo/ViewSynthesis.h"

namespace {

CPicture Noise(std::int32_t width, std::int32_t height, std::uint64_t seed) {
  CPicture picture;
  picture.Allocate(width, height);
  CRandom random(seed);
  for (std::uint8_t& byte : picture.m_rgb) byte = static_cast<std::uint8_t>(random.Below(256));
  return picture;
}

CDepthMap Flat(std::int32_t width, std::int32_t height, std::uint16_t value = 0) {
  CDepthMap depth;
  depth.Allocate(width, height);
  std::fill(depth.m_depth.begin(), depth.m_depth.end(), value);
  return depth;
}

void Box(CDepthMap& depth, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1, std::uint16_t value) {
  for (std::int32_t y = y0; y < y1; ++y) std::fill(depth.Row(y) + x0, depth.Row(y) + x1, value);
}

CPicture View(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options, double position) {
  CPicture view;
  std::string error;
  EXPECT_TRUE(RenderView(picture, depth, options, position, view, error)) << error;
  return view;
}

CPicture Pair(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options, EPairLayout layout,
              bool crossEyed) {
  CPicture pair;
  std::string error;
  EXPECT_TRUE(RenderPair(picture, depth, options, layout, crossEyed, pair, error)) << error;
  return pair;
}

const std::uint8_t* Pixel(const CPicture& picture, std::int32_t x, std::int32_t y) {
  return picture.Row(y) + std::size_t(x) * 3;
}
bool SamePixel(const std::uint8_t* a, const std::uint8_t* b) { return std::equal(a, a + 3, b); }

// The move d that best matches the block of `from` at (x, y) to the block
// of `to` at (x - d, y), by the sum of absolute differences.
std::int32_t BlockMatch(const CPicture& from, const CPicture& to, std::int32_t x, std::int32_t y, std::int32_t size,
                        std::int32_t range) {
  std::int32_t best = 0;
  std::int64_t bestCost = std::numeric_limits<std::int64_t>::max();
  for (std::int32_t d = -range; d <= range; ++d) {
    std::int64_t cost = 0;
    for (std::int32_t dy = 0; dy < size; ++dy)
      for (std::int32_t dx = 0; dx < size; ++dx)
        for (int c = 0; c < 3; ++c)
          cost += std::abs(Pixel(from, x + dx, y + dy)[c] - Pixel(to, x + dx - d, y + dy)[c]);
    if (cost < bestCost) {
      bestCost = cost;
      best = d;
    }
  }
  return best;
}

TEST(ViewSynthesis, BackgroundStaysAndBoxesMoveApartByTheirDepth) {
  // 3 % of 400 pixels: the nearest depth 12 pixels apart, half as near 6.
  const CPicture picture = Noise(400, 120, 5);
  CDepthMap depth = Flat(400, 120);
  Box(depth, 60, 140, 30, 90, 65535);
  Box(depth, 240, 320, 30, 90, 32768);
  const CPicture left = View(picture, depth, {}, kLeftEye);
  const CPicture right = View(picture, depth, {}, kRightEye);
  // Away from the boxes by more than their moves, both views are the picture.
  for (std::int32_t y = 0; y < 120; ++y)
    for (std::int32_t x = 0; x < 400; ++x) {
      const bool nearBox = y >= 30 && y < 90 && ((x >= 50 && x < 150) || (x >= 230 && x < 330));
      if (nearBox) continue;
      ASSERT_TRUE(SamePixel(Pixel(left, x, y), Pixel(picture, x, y))) << x << "," << y;
      ASSERT_TRUE(SamePixel(Pixel(right, x, y), Pixel(picture, x, y))) << x << "," << y;
    }
  // Crossed: the near box lies further right in the left view, each view moved by half.
  EXPECT_EQ(BlockMatch(left, right, 90, 50, 16, 20), 12);
  EXPECT_EQ(BlockMatch(left, picture, 90, 50, 16, 20), 6);
  EXPECT_EQ(BlockMatch(right, picture, 90, 50, 16, 20), -6);
  EXPECT_EQ(BlockMatch(left, right, 270, 50, 16, 20), 6) << "half as near: half as far apart";

  // The screen plane at half the depth: the half-near box stays, the
  // background moves the other way, behind the screen.
  const CViewOptions screen{.m_dScreenPercent = 50};
  const CPicture screenLeft = View(picture, depth, screen, kLeftEye);
  const CPicture screenRight = View(picture, depth, screen, kRightEye);
  EXPECT_EQ(BlockMatch(screenLeft, screenRight, 90, 50, 16, 20), 6);
  EXPECT_EQ(BlockMatch(screenLeft, screenRight, 270, 50, 16, 20), 0);
  EXPECT_EQ(BlockMatch(screenLeft, screenRight, 180, 50, 16, 20), -6);
}

TEST(ViewSynthesis, HolesShowTheBackgroundNeverTheForegroundStretched) {
  // Stripes in front of a plain background: any stripe colour outside the
  // box's moved place, or any mix of colours, is foreground stretched.
  const std::uint8_t background[3] = {40, 90, 160};
  const std::uint8_t stripes[2][3] = {{250, 20, 20}, {250, 230, 10}};
  const std::int32_t width = 400, height = 8, x0 = 150, x1 = 230;
  CPicture picture;
  picture.Allocate(width, height);
  CDepthMap depth = Flat(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      std::copy_n(x >= x0 && x < x1 ? stripes[(x / 3) % 2] : background, 3, picture.Row(y) + x * 3);
  Box(depth, x0, x1, 0, height, 65535);
  struct Case {
    CViewOptions options;
    double boxMove;  // of the left view; the right view's is its negative
    const char* why;
  };
  const Case cases[] = {
      {{}, 6, "whole-pixel moves"},
      {{.m_dParallaxPercent = 2.25}, 4.5, "half-pixel moves: edges still sharp"},
      {{.m_dScreenPercent = 50}, 3, "the background behind the screen moves the other way"},
      {{.m_dParallaxPercent = 10, .m_dScreenPercent = 100}, 0, "everything behind the screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const double eye : {kLeftEye, kRightEye}) {
      const CPicture view = View(picture, depth, c.options, eye);
      const double move = -eye * c.boxMove;
      // Flat areas move by whole pixels, halves rounded towards no move.
      const auto rounded = static_cast<std::int32_t>((move < 0 ? -1 : 1) * std::ceil(std::fabs(move) - 0.5));
      for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
          const bool inBox = x >= x0 + rounded && x < x1 + rounded;
          const std::uint8_t* expected = inBox ? stripes[((x - rounded) / 3) % 2] : background;
          ASSERT_TRUE(SamePixel(Pixel(view, x, y), expected)) << "eye " << eye << " at " << x << "," << y;
        }
    }
  }
}

TEST(ViewSynthesis, HolesBetweenNearObjectsShowTheBackgroundBetweenThem) {
  // Two striped boxes 6 pixels apart over a textured background (no
  // channel above 199): in each view one box slides over the strip between
  // them and the other off what it hid, which the strip's own background
  // fills, not the box beside it. 3 % of 400 pixels: each view moves them by 6.
  const std::int32_t width = 400, height = 4;
  CPicture picture = Noise(width, height, 6);
  for (std::uint8_t& byte : picture.m_rgb) byte = static_cast<std::uint8_t>(byte % 200);
  CDepthMap depth = Flat(width, height);
  const std::int32_t boxes[2][2] = {{100, 140}, {146, 190}};
  for (const auto& box : boxes) {
    Box(depth, box[0], box[1], 0, height, 65535);
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = box[0]; x < box[1]; ++x) {
        std::uint8_t* p = picture.Row(y) + x * 3;
        p[0] = 250;
        p[1] = p[2] = x % 2 ? 250 : 0;
      }
  }
  for (const double eye : {kLeftEye, kRightEye}) {
    SCOPED_TRACE(eye);
    const auto move = static_cast<std::int32_t>(-eye * 6);
    const CPicture view = View(picture, depth, {}, eye);
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < width; ++x) {
        const bool inBox = (x >= 100 + move && x < 140 + move) || (x >= 146 + move && x < 190 + move);
        if (inBox) {
          ASSERT_TRUE(SamePixel(Pixel(view, x, y), Pixel(picture, x - move, y))) << x;
        } else {
          const std::uint8_t* p = Pixel(view, x, y);
          ASSERT_TRUE(p[0] < 200 && p[1] < 200 && p[2] < 200) << "box colour at " << x << "," << y;
        }
      }
  }
}

TEST(ViewSynthesis, FlatAreasAreCopiedExactlyAndSlopesInterpolated) {
  // One depth everywhere, 0.4 of the range, at a parallax of 12 pixels: a
  // move of 2.4 pixels gives the picture moved by 2, not a blend.
  const CPicture picture = Noise(250, 6, 9);
  const CDepthMap flat = Flat(250, 6, 26214);
  const CViewOptions options{.m_dParallaxPercent = 4.8};
  const CPicture left = View(picture, flat, options, kLeftEye);
  for (std::int32_t y = 0; y < 6; ++y)
    for (std::int32_t x = 2; x < 250; ++x) ASSERT_TRUE(SamePixel(Pixel(left, x, y), Pixel(picture, x - 2, y))) << x;

  // A colour ramp over a depth ramp: each view pixel shows the colour of the
  // surface point that lands on it, between the picture's pixels.
  CPicture ramp;
  ramp.Allocate(64, 1);
  CDepthMap slope = Flat(64, 1);
  for (std::int32_t x = 0; x < 64; ++x) {
    std::fill_n(ramp.Row(0) + x * 3, 3, static_cast<std::uint8_t>(4 * x));
    slope.m_depth[std::size_t(x)] = static_cast<std::uint16_t>(x * 1040);
  }
  // Pixel u moves by a u, a = 10 % of 64 / 2 × 1040 / 65535.
  const double a = 6.4 / 2 * 1040 / 65535;
  const CPicture view = View(ramp, slope, {.m_dParallaxPercent = 10}, kLeftEye);
  for (std::int32_t j = 1; j < 64; ++j) {
    const double u = j / (1 + a);
    EXPECT_NEAR(Pixel(view, j, 0)[0], 4 * u, 1.0) << j;
  }
}

TEST(ViewSynthesis, InvertTheMiddleViewAndThreads) {
  const CPicture picture = Noise(400, 300, 2);
  CDepthMap depth = Flat(400, 300);
  for (std::int32_t y = 0; y < 300; ++y)
    for (std::int32_t x = 0; x < 400; ++x)
      depth.Row(y)[x] = static_cast<std::uint16_t>((x * 97 + y * 31) % 300 < 120 ? (x * y) % 65536 : 0);
  CDepthMap negative = depth;
  for (std::uint16_t& d : negative.m_depth) d = static_cast<std::uint16_t>(65535 - d);
  EXPECT_TRUE(View(picture, depth, {.m_bInvert = true}, kLeftEye).m_rgb == View(picture, negative, {}, kLeftEye).m_rgb);
  EXPECT_TRUE(View(picture, depth, {}, 0).m_rgb == picture.m_rgb) << "the middle view is the picture";

  const CPicture one = Pair(picture, depth, {.m_nThreads = 1}, EPairLayout::kFull, false);
  EXPECT_TRUE(one.m_rgb == Pair(picture, depth, {.m_nThreads = 7}, EPairLayout::kFull, false).m_rgb);
  CPicture anaglyphOne, anaglyphMany;
  std::string error;
  ASSERT_TRUE(RenderAnaglyph(picture, depth, {.m_nThreads = 1}, EAnaglyphColours::kDubois, anaglyphOne, error));
  ASSERT_TRUE(RenderAnaglyph(picture, depth, {.m_nThreads = 7}, EAnaglyphColours::kDubois, anaglyphMany, error));
  EXPECT_TRUE(anaglyphOne.m_rgb == anaglyphMany.m_rgb);
}

TEST(StereoPair, LayoutsPlaceAndSqueezeTheViewsAndCrossedEyesSwapThem) {
  const CPicture picture = Noise(101, 40, 4);  // odd: the squeezed views' last pixel stands alone
  CDepthMap depth = Flat(101, 40);
  Box(depth, 30, 70, 10, 30, 50000);
  const CPicture left = View(picture, depth, {}, kLeftEye);
  const CPicture right = View(picture, depth, {}, kRightEye);

  const CPicture full = Pair(picture, depth, {}, EPairLayout::kFull, false);
  const CPicture fullCrossed = Pair(picture, depth, {}, EPairLayout::kFull, true);
  ASSERT_EQ(full.m_nWidth, 202);
  ASSERT_EQ(full.m_nHeight, 40);
  for (std::int32_t y = 0; y < 40; ++y) {
    EXPECT_TRUE(std::equal(left.Row(y), left.Row(y) + 303, full.Row(y)));
    EXPECT_TRUE(std::equal(right.Row(y), right.Row(y) + 303, full.Row(y) + 303));
    EXPECT_TRUE(std::equal(full.Row(y), full.Row(y) + 303, fullCrossed.Row(y) + 303));
    EXPECT_TRUE(std::equal(full.Row(y) + 303, full.Row(y) + 606, fullCrossed.Row(y)));
  }

  const CPicture overUnder = Pair(picture, depth, {}, EPairLayout::kOverUnder, false);
  const CPicture overUnderCrossed = Pair(picture, depth, {}, EPairLayout::kOverUnder, true);
  ASSERT_EQ(overUnder.m_nWidth, 101);
  ASSERT_EQ(overUnder.m_nHeight, 80);
  EXPECT_TRUE(std::equal(left.m_rgb.begin(), left.m_rgb.end(), overUnder.m_rgb.begin()));
  EXPECT_TRUE(std::equal(right.m_rgb.begin(), right.m_rgb.end(), overUnder.Row(40)));
  EXPECT_TRUE(std::equal(right.m_rgb.begin(), right.m_rgb.end(), overUnderCrossed.m_rgb.begin()));

  const CPicture half = Pair(picture, depth, {}, EPairLayout::kHalf, false);
  const CPicture halfCrossed = Pair(picture, depth, {}, EPairLayout::kHalf, true);
  ASSERT_EQ(half.m_nWidth, 102);
  ASSERT_EQ(half.m_nHeight, 40);
  for (std::int32_t y = 0; y < 40; ++y)
    for (std::int32_t x = 0; x < 51; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::int32_t x1 = std::min(2 * x + 1, 100);
        EXPECT_EQ(Pixel(half, x, y)[c], (Pixel(left, 2 * x, y)[c] + Pixel(left, x1, y)[c] + 1) / 2);
        EXPECT_EQ(Pixel(half, 51 + x, y)[c], (Pixel(right, 2 * x, y)[c] + Pixel(right, x1, y)[c] + 1) / 2);
        EXPECT_EQ(Pixel(halfCrossed, x, y)[c], Pixel(half, 51 + x, y)[c]);
      }
}

TEST(Anaglyph, RedFollowsTheLeftViewGreenAndBlueTheRight) {
  const CPicture picture = Noise(120, 30, 8);
  CDepthMap depth = Flat(120, 30);
  Box(depth, 40, 80, 5, 25, 65535);
  const CPicture pair = Pair(picture, depth, {}, EPairLayout::kFull, false);
  CPicture plain, grey;
  std::string error;
  ASSERT_TRUE(RenderAnaglyph(picture, depth, {}, EAnaglyphColours::kPlain, plain, error)) << error;
  ASSERT_TRUE(RenderAnaglyph(picture, depth, {}, EAnaglyphColours::kGrey, grey, error)) << error;
  const auto luma = [](const std::uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000; };
  for (std::int32_t y = 0; y < 30; ++y)
    for (std::int32_t x = 0; x < 120; ++x) {
      const std::uint8_t* l = Pixel(pair, x, y);
      const std::uint8_t* r = Pixel(pair, 120 + x, y);
      const std::uint8_t* p = Pixel(plain, x, y);
      ASSERT_TRUE(p[0] == l[0] && p[1] == r[1] && p[2] == r[2]) << x << "," << y;
      const std::uint8_t* g = Pixel(grey, x, y);
      ASSERT_TRUE(g[0] == luma(l) && g[1] == luma(r) && g[2] == luma(r)) << x << "," << y;
    }

  // Least squares on linear light: the left view's pure red gives red at
  // 0.437 of full light (level 176), nothing else; white on the right eye
  // only gives full green and blue (1.147 and 1.115, clipped) and no red.
  struct Case {
    std::uint8_t left[3], right[3], expected[3];
    const char* why;
  };
  const Case cases[] = {
      {{255, 0, 0}, {0, 0, 0}, {176, 0, 0}, "the left eye's red alone"},
      {{0, 0, 0}, {255, 255, 255}, {0, 255, 255}, "the right eye's white alone"},
      {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, "the left eye's white alone"},
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, "black stays black"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::uint8_t out[3];
    MakeAnaglyphRow(c.left, c.right, 1, EAnaglyphColours::kDubois, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.expected[k], 1) << k;
  }
}

TEST(ViewSynthesis, WiggleOrderAndViewPositions) {
  EXPECT_EQ(WiggleViewOrder(2), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(WiggleViewOrder(4), (std::vector<std::int32_t>{0, 1, 2, 3, 2, 1}));
  EXPECT_EQ(WiggleViewOrder(kMaxWiggleViews).size(), std::size_t(2 * kMaxWiggleViews - 2));
  EXPECT_EQ(ViewPosition(0, 5), kLeftEye);
  EXPECT_EQ(ViewPosition(2, 5), 0);
  EXPECT_EQ(ViewPosition(4, 5), kRightEye);
}

TEST(ViewSynthesis, RefusesBadOptionsAndInputsAndStops) {
  const CPicture picture = Noise(20, 10, 1);
  const CDepthMap depth = Flat(20, 10);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    CViewOptions options;
    std::int32_t depthWidth;
    bool emptyPicture;
    const char* error;
    const char* why;
  };
  const Case cases[] = {
      {{.m_dParallaxPercent = 0.05}, 20, false, "the parallax must be 0.1 to 10 % of the width", "too little"},
      {{.m_dParallaxPercent = 10.5}, 20, false, "the parallax must be 0.1 to 10 % of the width", "too much"},
      {{.m_dParallaxPercent = nan}, 20, false, "the parallax must be 0.1 to 10 % of the width", "not a number"},
      {{.m_dScreenPercent = -1}, 20, false, "the screen plane must lie 0 to 100 % into the depth", "before black"},
      {{.m_dScreenPercent = 101}, 20, false, "the screen plane must lie 0 to 100 % into the depth", "past white"},
      {{}, 21, false, "the depth map is not the picture's size", "another size"},
      {{}, 20, true, "the picture is empty", "nothing to show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CPicture output = picture;
    std::string error;
    EXPECT_FALSE(RenderPair(c.emptyPicture ? CPicture{} : picture, Flat(c.depthWidth, 10), c.options,
                            EPairLayout::kFull, false, output, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(output.m_rgb == picture.m_rgb) << "the output is left as it was";
  }
  const std::atomic<bool> stop{true};
  CPicture output;
  std::string error;
  EXPECT_FALSE(RenderAnaglyph(picture, depth, {.m_pStop = &stop}, EAnaglyphColours::kPlain, output, error));
  EXPECT_EQ(error, "cancelled");
  EXPECT_TRUE(output.m_rgb.empty());
}

TEST(ViewSynthesis, HostileDepthStaysInsideTheRow) {
  // Columns alternating nearest and farthest tear every surface apart, and
  // wide moves send pixels off both ends: every view pixel still comes from
  // the picture's own row.
  const CPicture picture = Noise(64, 4, 3);
  CDepthMap depth = Flat(64, 4);
  for (std::size_t i = 0; i < depth.m_depth.size(); ++i) depth.m_depth[i] = i % 2 ? 65535 : 0;
  for (const double screen : {0.0, 50.0, 100.0}) {
    SCOPED_TRACE(screen);
    const CPicture view = View(picture, depth, {.m_dParallaxPercent = 10, .m_dScreenPercent = screen}, kLeftEye);
    for (std::int32_t y = 0; y < 4; ++y)
      for (std::int32_t x = 0; x < 64; ++x) {
        bool found = false;
        for (std::int32_t s = 0; s < 64 && !found; ++s) found = SamePixel(Pixel(view, x, y), Pixel(picture, s, y));
        EXPECT_TRUE(found) << x << "," << y;
      }
  }
}

}  // namespace
