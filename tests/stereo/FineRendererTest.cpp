// SPDX-License-Identifier: GPL-3.0-or-later
// The studio renderer and random dots: the exact background, the options,
// the quality goals that must hold, and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "image/PictureConvert.h"
#include "image/Random.h"
#include "stereo/Dots.h"
#include "stereo/FineRenderer.h"
#include "stereo/StereoImage.h"
#include "tools/quality/QualityMeasures.h"
#include "tools/samplegen/SampleFiles.h"

namespace {

CPicture NoiseTexture(std::int32_t width, std::int32_t height, std::uint64_t seed) {
  CPicture texture;
  texture.Allocate(width, height);
  CRandom random(seed);
  for (std::uint8_t& byte : texture.m_rgb) byte = static_cast<std::uint8_t>(random.Below(256));
  return texture;
}

CDepthMap Flat(std::int32_t width, std::int32_t height, std::uint16_t value = 0) {
  CDepthMap depth;
  depth.Allocate(width, height);
  std::fill(depth.m_depth.begin(), depth.m_depth.end(), value);
  return depth;
}

// The texture tiled from the top-left corner over width x height.
CPicture Tiled(const CPicture& texture, std::int32_t width, std::int32_t height) {
  CPicture tiled;
  tiled.Allocate(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      std::copy_n(texture.Row(y % texture.m_nHeight) + 3 * (x % texture.m_nWidth), 3, tiled.Row(y) + 3 * x);
  return tiled;
}

CPicture Render(const CPicture& texture, const CDepthMap& depth, const CFineOptions& options) {
  CPicture output;
  std::string error;
  EXPECT_TRUE(RenderFine(texture, depth, options, output, error)) << error;
  return output;
}

CDepthMap SampleDepth(const std::string& name) {
  CStereoImage image;
  CPicture picture;
  CDepthMap depth;
  EXPECT_TRUE(MakeSample(name, image) && PictureFromDib(image, picture) && DepthFromPicture(picture, depth));
  return depth;
}

CPicture SampleTexture(const std::string& name) {
  CStereoImage image;
  CPicture picture;
  EXPECT_TRUE(MakeSample(name, image) && PictureFromDib(image, picture));
  return picture;
}

TEST(FineRenderer, FlatObjectGivesExactlyTheTiledTexture) {
  struct Case {
    std::int32_t textureWidth, textureHeight, oversample, width, height;
    bool invert;
    bool crossEyed;
    const char* why;
  };
  const Case cases[] = {
      {80, 80, 1, 640, 48, false, false, "the sample size, no oversampling"},
      {80, 80, 4, 640, 48, false, false, "the default oversampling"},
      {64, 72, 8, 200, 80, false, false, "the largest oversampling; rows wrap the texture"},
      {13, 5, 3, 101, 17, false, false, "odd widths: odd separations centred half a sub-pixel off"},
      {4, 3, 7, 30, 9, false, false, "the narrowest background"},
      {195, 9, 2, 500, 10, false, false, "as wide as the eyes: the default viewing distance"},
      {300, 6, 4, 250, 6, false, false, "wider than the picture: nothing links"},
      {49, 5, 6, 75, 7, false, false, "under two repeats: the centre's left has unlinked pixels"},
      {80, 4, 1, 130, 4, false, false, "the same without oversampling"},
      {96, 10, 5, 400, 10, true, false, "inverted: white is the background"},
      {96, 10, 4, 400, 10, false, true, "crossed eyes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CPicture texture = NoiseTexture(c.textureWidth, c.textureHeight, 7);
    const CFineOptions options{.m_nOversample = c.oversample, .m_bInvert = c.invert, .m_bCrossEyed = c.crossEyed};
    const CPicture output = Render(texture, Flat(c.width, c.height, c.invert ? 65535 : 0), options);
    EXPECT_TRUE(output.m_rgb == Tiled(texture, c.width, c.height).m_rgb);
  }
}

TEST(FineRenderer, SeparationResamplesTheTextureAndRepeatsExactly) {
  const CPicture texture = NoiseTexture(80, 40, 3);
  for (std::int32_t separation : {57, 80, 123}) {
    SCOPED_TRACE(separation);
    const CPicture output = Render(texture, Flat(400, 70), {.m_nOversample = 3, .m_nSeparation = separation});
    for (std::int32_t y = 0; y < 70; ++y)
      for (std::int32_t x = 0; x + separation < 400; ++x)
        ASSERT_TRUE(std::equal(output.Row(y) + 3 * x, output.Row(y) + 3 * x + 3, output.Row(y) + 3 * (x + separation)));
    // Height in proportion: rows repeat after 40 * separation / 80.
    const std::int32_t rows = (40 * separation + 40) / 80;
    EXPECT_TRUE(std::equal(output.Row(0), output.Row(0) + 400 * 3, output.Row(rows)));
  }
  // The texture's own width is the texture itself.
  EXPECT_TRUE(Render(texture, Flat(300, 50), {.m_nSeparation = 80}).m_rgb == Tiled(texture, 300, 50).m_rgb);
}

TEST(FineRenderer, KeepsTheColourTableOnlyWhileEveryPixelIsATextureColour) {
  CPicture texture = NoiseTexture(20, 4, 1);
  texture.m_palette = {0x123456};
  EXPECT_EQ(Render(texture, Flat(60, 4), {.m_nOversample = 1}).m_palette, texture.m_palette);
  EXPECT_TRUE(Render(texture, Flat(60, 4), {.m_nOversample = 2}).m_palette.empty());
  EXPECT_TRUE(Render(texture, Flat(60, 4), {.m_nOversample = 1, .m_nSeparation = 30}).m_palette.empty());
}

TEST(FineRenderer, SameBytesWithAnyNumberOfThreads) {
  const CDepthMap depth = SampleDepth("ObjMan.bmp");
  const CPicture texture = SampleTexture("MaskPanda.bmp");
  const CPicture one = Render(texture, depth, {.m_nThreads = 1});
  EXPECT_TRUE(one.m_rgb == Render(texture, depth, {.m_nThreads = 7}).m_rgb);
  EXPECT_TRUE(one.m_rgb == Render(texture, depth, {}).m_rgb);
}

TEST(FineRenderer, InvertIsTheRenderingOfTheNegative) {
  const CDepthMap depth = SampleDepth("ObjHeart.bmp");
  CDepthMap negative = depth;
  for (std::uint16_t& d : negative.m_depth) d = static_cast<std::uint16_t>(65535 - d);
  const CPicture texture = NoiseTexture(90, 30, 5);
  EXPECT_TRUE(Render(texture, depth, {.m_bInvert = true}).m_rgb == Render(texture, negative, {}).m_rgb);
}

// The separation of a raised point, in pixels, from one row.
std::int32_t Nearest(const CDepthMap& depth, const CFineOptions& options, std::int32_t separation, bool largest) {
  std::vector<std::int32_t> separations;
  std::string error;
  EXPECT_TRUE(FineRowSeparations(depth, options, separation, 0, separations, error)) << error;
  if (separations.empty()) return 0;
  return largest ? *std::max_element(separations.begin(), separations.end())
                 : *std::min_element(separations.begin(), separations.end());
}

TEST(FineRenderer, DepthPercentAndCrossedEyesFollowTheGeometry) {
  // A plateau at full height in the middle of one row.
  CDepthMap depth = Flat(400, 1);
  std::fill(depth.m_depth.begin() + 150, depth.m_depth.begin() + 250, 65535);
  struct Case {
    double percent;
    bool crossEyed;
    const char* why;
  };
  const Case cases[] = {{25, false, "classic: 30 of 120 pixels"}, {1, false, "the least depth"},
                        {60, false, "the most depth"}, {25, true, "crossed eyes fuse it nearer when wider"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CFineOptions options{.m_nOversample = 4, .m_dDepthPercent = c.percent, .m_bCrossEyed = c.crossEyed};
    const CFineGeometry g = CFineGeometry::For(80, c.percent, c.crossEyed);
    // E = 195, Z = 120, D = 115 * 120 / 80 = 172.5: r = 120 / 292.5.
    EXPECT_NEAR(g.m_dRatio, 120 / 292.5, 1e-12);
    const double f = c.percent / 100;
    const double expected = c.crossEyed ? 80 * (1 + f) / (1 - g.m_dRatio * f) : 80 * (1 - f) / (1 - g.m_dRatio * f);
    EXPECT_EQ(Nearest(depth, options, 80, c.crossEyed), std::lround(std::ldexp(expected * 4, kSeparationBits)));
    EXPECT_EQ(Nearest(depth, options, 80, !c.crossEyed), 320 << kSeparationBits);  // the background, exactly
  }
  // At least as wide as the eyes, the classic default distance: r = 120 / 720.
  EXPECT_NEAR(CFineGeometry::For(200, 25, false).m_dRatio, 1.0 / 6, 1e-12);
}

std::int32_t DistinctSeparations(const CDepthMap& depth, const CFineOptions& options, std::int32_t separation) {
  std::vector<std::int32_t> separations;
  std::string error;
  EXPECT_TRUE(FineRowSeparations(depth, options, separation, 0, separations, error)) << error;
  return static_cast<std::int32_t>(std::set<std::int32_t>(separations.begin(), separations.end()).size());
}

TEST(FineRenderer, OversamplingAndSixteenBitDepthGiveMoreDepthPlanes) {
  // On the 80-pixel sample mask's ramp the classic pass has 15; separations
  // between sub-pixels give at least N times that with N sub-pixels.
  const CDepthMap ramp = RampDepth(640, 1);
  for (std::int32_t n : {1, 2, 4, 8}) {
    SCOPED_TRACE(n);
    EXPECT_GE(DistinctSeparations(ramp, {.m_nOversample = n}, 80), n * 15);
  }

  // A ramp at 16 bits against the same ramp at 8, where the separation
  // spans more sub-pixels than 8 bits and the interpolation between their
  // levels give.
  CDepthMap fine = Flat(4000, 1), coarse = Flat(4000, 1);
  for (std::int32_t x = 0; x < 4000; ++x) {
    fine.m_depth[std::size_t(x)] = static_cast<std::uint16_t>(std::int64_t{x} * 65535 / 3999);
    coarse.m_depth[std::size_t(x)] = static_cast<std::uint16_t>((fine.m_depth[std::size_t(x)] >> 8) * 257);
  }
  fine.m_nSourceBits = 16;
  const CFineOptions deep{.m_nOversample = 4, .m_dDepthPercent = 60};
  EXPECT_GT(DistinctSeparations(fine, deep, 1000), DistinctSeparations(coarse, deep, 1000) * 3 / 2);
}

// The shift, to 1 / 200 pixel, at which a row best matches itself near
// `expected`, the texture between pixels taken linearly.
double MatchingShift(const CPicture& row, double expected) {
  double best = std::numeric_limits<double>::max(), shift = 0;
  for (double t = expected - 1.5; t < expected + 1.5; t += 0.005) {
    double sum = 0;
    for (std::int32_t x = 100; x + t + 1 < row.m_nWidth - 100; ++x) {
      const double at = x + t;
      const std::int32_t i = static_cast<std::int32_t>(at);
      const double f = at - i, a = row.Row(0)[3 * x];
      const double b = row.Row(0)[3 * i] * (1 - f) + row.Row(0)[3 * i + 3] * f;
      sum += (a - b) * (a - b);
    }
    if (sum < best) {
      best = sum;
      shift = t;
    }
  }
  return shift;
}

TEST(FineRenderer, SeparationsBetweenSubPixelsShowInThePicture) {
  // A smooth texture over a plane: the picture repeats at the plane's own
  // separation, not at the nearest whole sub-pixel.
  CPicture texture = NoiseTexture(80, 1, 5);
  const CPicture noise = texture;
  for (std::int32_t x = 0; x < 80; ++x)
    for (std::int32_t c = 0; c < 3; ++c)
      texture.Row(0)[3 * x + c] = static_cast<std::uint8_t>(
          (noise.Row(0)[3 * x] + noise.Row(0)[3 * ((x + 1) % 80)] + noise.Row(0)[3 * ((x + 2) % 80)]) / 3);
  struct Case {
    std::int32_t oversample;
    double height;
    const char* why;
  };
  const Case cases[] = {{1, 0.3, "76.35 px: 0.35 from a whole pixel"},
                        {1, 0.8, "69.72 px: 0.28 from a whole pixel"},
                        {2, 0.55, "73.13 px: 0.13 from a half"},
                        {4, 0.3, "76.35 px: 0.10 from a quarter"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CDepthMap plane = Flat(1200, 1, static_cast<std::uint16_t>(c.height * 65535));
    const double separation = CFineGeometry::For(80, 25, false).SeparationAt(plane.m_depth[0] / 65535.0);
    const CPicture output = Render(texture, plane, {.m_nOversample = c.oversample});
    EXPECT_NEAR(MatchingShift(output, separation), separation, 0.05);
  }
}

TEST(FineRenderer, TextureFollowsTheSurfaceWithoutSeams) {
  // A column texture: where did each pixel's texture come from?
  const CPicture columns = ColumnTexture(80, 80);
  const CFineOptions options{.m_bCentreSample = true};
  const CColumnSteps flat = MeasureColumnSteps(Render(columns, Flat(640, 480), options), 80);
  EXPECT_EQ(flat.m_dNonConsecutive, 0);
  EXPECT_EQ(flat.m_dSeams, 0);
  // Shapes across the centre: cut only where a rim uncovers new surface.
  for (const char* name : {"ObjHeart.bmp", "ObjEllipse.bmp"}) {
    SCOPED_TRACE(name);
    const CColumnSteps steps = MeasureColumnSteps(Render(columns, SampleDepth(name), options), 80);
    EXPECT_LE(steps.m_dSeams, 0.01);
    EXPECT_LE(steps.m_dNonConsecutive, 0.25);
  }
}

// The texture read back through the renderer's blending stays whole: runs
// of new chains are laid at the texture's width or cut once, never drawn as
// long stretched streaks, and a pixel that a cut crosses shows one side of
// it, with whole-pixel links and at the default oversampling.
TEST(FineRenderer, TextureIsNeitherStretchedNorSqueezedMuch) {
  const struct {
    const char* object;
    std::int32_t width;
    double total, cuts;
    const char* why;
  } cases[] = {
      {"ObjHeart.bmp", 80, 0.01, 0.006, "a smooth shape across the centre"},
      {"ObjEllipse.bmp", 64, 0.01, 0.006, "the same, narrower texture"},
      {"ObjMan.bmp", 80, 0.022, 0.011,
       "steep rims facing away from the centre: the chains ahead of most make room, a cut behind the rest"},
      {"ObjTovu.bmp", 80, 0.052, 0.03, "raised letters, 3 to 4 separations wide: rims too high to make room for"},
      {"ObjTovu.bmp", 64, 0.038, 0.03, "more separations across, so more chains behind each rim"},
  };
  for (const auto& c : cases) {
    const CDepthMap depth = SampleDepth(c.object);
    for (const std::int32_t oversample : {1, 4}) {
      SCOPED_TRACE(std::string(c.why) + ", oversampling " + std::to_string(oversample));
      const CDistortion d =
          MeasureDistortion(Render(AngleTexture(c.width, c.width), depth, {.m_nOversample = oversample}), c.width);
      EXPECT_LE(d.Total(), c.total);
      EXPECT_LE(d.m_dCuts, c.cuts);
      // Streaks: the texture drawn at twice its width or more.
      EXPECT_LE(d.m_dStretched, 0.02);
      // Rows of the same depth lay the same texture; rows apart differ
      // where a rim begins or moves.
      EXPECT_LE(d.m_dTears, 0.015);
    }
  }
}

// A picture of AngleTexture's colours whose pixel x of every row shows column
// `column(x)`, as the renderer would lay it.
template <class TColumn>
CPicture AngleRows(std::int32_t textureWidth, std::int32_t width, std::int32_t height, TColumn column) {
  const CPicture angles = AngleTexture(textureWidth, 1);
  CPicture picture;
  picture.Allocate(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      std::copy_n(angles.Row(0) + 3 * (column(x, y) % textureWidth), 3, picture.Row(y) + 3 * x);
  return picture;
}

TEST(QualityMeasures, DistortionTellsCutsStretchSqueezeAndTearsApart) {
  // Rows of 81 pixels: 80 horizontal pairs, 77 windows of 4 steps.
  const struct {
    std::int32_t (*column)(std::int32_t x, std::int32_t y);
    double cuts, stretched, squeezed, tears;
    const char* why;
  } cases[] = {
      {[](std::int32_t x, std::int32_t) { return x; }, 0, 0, 0, 0, "the tiled texture"},
      {[](std::int32_t x, std::int32_t) { return x < 40 ? x : x + 20; }, 1 / 80.0, 0, 0, 0,
       "one cut a row, counted as a step of 1 in its windows"},
      {[](std::int32_t x, std::int32_t) { return x / 4; }, 0, 77 / 80.0, 0, 0, "drawn at four times its width"},
      {[](std::int32_t x, std::int32_t) { return 3 * x / 4; }, 0, 0, 0, 0, "a third wider is still whole"},
      {[](std::int32_t x, std::int32_t) { return 3 * x; }, 0, 0, 77 / 80.0, 0, "three columns a pixel"},
      {[](std::int32_t x, std::int32_t y) { return x + 3 * y; }, 0, 0, 0, 1, "each row 3 columns on"},
      {[](std::int32_t x, std::int32_t y) { return 200 + x - y; }, 0, 0, 0, 0, "a column apart is no tear"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const CDistortion d = MeasureDistortion(AngleRows(64, 81, 3, c.column), 64);
    EXPECT_NEAR(d.m_dCuts, c.cuts, 1e-9);
    EXPECT_NEAR(d.m_dStretched, c.stretched, 1e-9);
    EXPECT_NEAR(d.m_dSqueezed, c.squeezed, 1e-9);
    EXPECT_NEAR(d.m_dTears, c.tears, 1e-9);
  }
  // A blend of two neighbouring columns reads as their mean (to a tenth of a
  // column, the 8-bit levels' precision), across the wrap too.
  const CPicture angles = AngleTexture(80, 1);
  for (const std::int32_t column : {10, 79}) {
    std::uint8_t blend[3];
    for (int k = 0; k < 3; ++k)
      blend[k] = static_cast<std::uint8_t>((angles.Row(0)[3 * column + k] + angles.Row(0)[3 * ((column + 1) % 80) + k] + 1) / 2);
    EXPECT_NEAR(std::remainder(AngleColumnOf(blend, 80) - (column + 0.5), 80.0), 0, 0.1);
  }
}

TEST(QualityMeasures, DistortionMapMarksWhereEachDefectLies) {
  // One row of 21 pixels over a 64-column texture: 20 pairs, 17 windows.
  auto marked = [](std::int32_t (*column)(std::int32_t x, std::int32_t y), std::int32_t height) {
    const CPicture map = DistortionMap(AngleRows(64, 21, height, column), 64);
    std::string marks;
    for (std::int32_t x = 0; x < map.m_nWidth; ++x) {
      const std::uint8_t* rgb = map.Row(0) + 3 * x;
      marks += rgb[0] == 255 && rgb[1] == 255 ? 'T' : rgb[0] == 255 ? 'C' : rgb[1] == 255 ? 'S' : rgb[2] == 255 ? 'Q' : '.';
    }
    return marks;
  };
  EXPECT_EQ(marked([](std::int32_t x, std::int32_t) { return x; }, 1), ".....................");
  EXPECT_EQ(marked([](std::int32_t x, std::int32_t) { return x < 10 ? x : x + 20; }, 1), ".........CC..........")
      << "both pixels of the cut";
  // Steps of 3 beside the pause keep the windows that reach past it clear
  // of the threshold.
  EXPECT_EQ(marked([](std::int32_t x, std::int32_t) { return x <= 9 ? x : x <= 15 ? 12 : x - 1; }, 1),
            "..........SSSSSS.....")
      << "the windows that stand still too long";
  EXPECT_EQ(marked([](std::int32_t x, std::int32_t) { return x < 10 ? x : x < 14 ? 10 + 3 * (x - 10) : x + 8; }, 1),
            ".........QQQQQQQ.....")
      << "the windows that advance too fast";
  EXPECT_EQ(marked([](std::int32_t x, std::int32_t y) { return x + 5 * y * (x >= 18); }, 2), "..................TTT")
      << "torn from the row below";
  // The rest of the picture is the render darkened.
  const CPicture tiled = AngleRows(64, 21, 1, [](std::int32_t x, std::int32_t) { return x; });
  EXPECT_EQ(DistortionMap(tiled, 64).Row(0)[0], tiled.Row(0)[0] / 3);
}

TEST(FineRenderer, RaisedLettersKeepTheTextureWholeFromRowToRow) {
  // Letters with steep rims on both sides of the centre: rows laid each by
  // its own choices must not tear the texture from one row to the next.
  const CDepthMap tovu = SampleDepth("ObjTovu.bmp");
  const struct {
    std::int32_t width;
    const char* why;
  } cases[] = {
      {80, "MaskPanda's width: its letters 3 to 4 separations wide"},
      {64, "MaskDot's width: more separations across, so more chains behind each rim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const CColumnSteps steps =
        MeasureColumnSteps(Render(ColumnTexture(c.width, c.width), tovu, {.m_bCentreSample = true}), c.width);
    EXPECT_LE(steps.m_dTears, 0.02);
  }
}

TEST(FineRenderer, RowsOfTheSameDepthShowTheSameTexture) {
  // Every row the same ramps and plateaus, where odd and even separations
  // meet across the centre, and a texture one row high: any row laid
  // unlike its neighbour tears the texture between them.
  CDepthMap depth = Flat(300, 6);
  for (std::int32_t y = 0; y < 6; ++y)
    for (std::int32_t x = 0; x < 300; ++x)
      depth.m_depth[std::size_t(y) * 300 + std::size_t(x)] =
          static_cast<std::uint16_t>(x < 60 ? 0 : x < 140 ? (x - 60) * 700 : x < 230 ? 40000 + 9 * x : 0);
  const CPicture texture = NoiseTexture(64, 1, 5);
  for (const std::int32_t oversample : {1, 3, 4}) {
    SCOPED_TRACE(oversample);
    const CPicture output = Render(texture, depth, {.m_nOversample = oversample});
    for (std::int32_t y = 1; y < 6; ++y)
      EXPECT_TRUE(std::equal(output.Row(0), output.Row(0) + 300 * 3, output.Row(y))) << y;
  }
}

TEST(FineRenderer, LargeAndSmallPicturesGiveTheSameRowsOfFarApartDepths) {
  // Four rows of noise, ramps and steps, the whole picture being those rows
  // over again: a picture this large reads the separations of far apart
  // neighbouring depths from the table, one of four rows works them out,
  // and a row's bytes depend on its depth alone where the texture is one
  // row high.
  constexpr std::int32_t kWidth = 2048, kRows = 4, kTall = 1100;
  CDepthMap few = Flat(kWidth, kRows);
  CRandom random(11);
  for (std::int32_t y = 0; y < kRows; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x)
      few.m_depth[std::size_t(y) * kWidth + std::size_t(x)] = static_cast<std::uint16_t>(
          x < 700 ? random.Below(65536) : x < 1400 ? (x - 700) * 90 + y * 7 : (x / 37 % 5) * 12000);
  CDepthMap tall = Flat(kWidth, kTall);
  for (std::int32_t y = 0; y < kTall; ++y)
    std::copy_n(few.m_depth.begin() + std::ptrdiff_t(y % kRows) * kWidth, kWidth,
                tall.m_depth.begin() + std::ptrdiff_t(y) * kWidth);
  const CPicture texture = NoiseTexture(64, 1, 3);
  const CFineOptions options{.m_nOversample = 3};
  const CPicture fewOut = Render(texture, few, options), tallOut = Render(texture, tall, options);
  ASSERT_EQ(tallOut.m_nHeight, kTall);
  for (const std::int32_t y : {0, 1, 2, 3, 513, kTall - 1}) {
    const std::uint8_t* row = fewOut.Row(y % kRows);
    EXPECT_TRUE(std::equal(row, row + kWidth * 3, tallOut.Row(y))) << y;
  }
}

TEST(FineRenderer, RevealRecoversTheShapeWithoutEchoes) {
  for (const char* name : {"ObjHeart.bmp", "ObjEllipse.bmp"}) {
    SCOPED_TRACE(name);
    const CDepthMap depth = SampleDepth(name);
    CPixelMask raised;
    std::int32_t repeat = 0;
    std::string error;
    ASSERT_TRUE(RevealRaised(Render(SampleTexture("MaskPanda.bmp"), depth, {}), raised, repeat, error)) << error;
    EXPECT_EQ(repeat, 80);
    const CShapeScores scores = ScoreShape(raised, FineProjection(depth), 640, 480);
    EXPECT_GE(scores.m_dOverlap, 0.9);
    EXPECT_LT(scores.m_dEchoes, 0.01);
  }
}

TEST(FineRenderer, RefusesBadOptionsAndInputs) {
  const CPicture texture = NoiseTexture(20, 4, 1);
  const CDepthMap depth = Flat(50, 3);
  struct Case {
    CFineOptions options;
    bool emptyTexture, emptyDepth;
    const char* message;
  };
  const Case cases[] = {
      {{.m_nOversample = 0}, false, false, "oversampling must be 1 to 8"},
      {{.m_nOversample = 9}, false, false, "oversampling must be 1 to 8"},
      {{.m_dDepthPercent = 0.5}, false, false, "depth must be 1 to 60 percent"},
      {{.m_dDepthPercent = 61}, false, false, "depth must be 1 to 60 percent"},
      {{.m_dDepthPercent = std::numeric_limits<double>::quiet_NaN()}, false, false, "depth must be 1 to 60 percent"},
      {{.m_nSeparation = 3}, false, false, "separation must be 4 to 8192 pixels"},
      {{.m_nSeparation = 8193}, false, false, "separation must be 4 to 8192 pixels"},
      {{.m_nThreads = -1}, false, false, "thread count must not be negative"},
      {{}, true, false, "the texture is empty"},
      {{}, false, true, "the depth map is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CPicture output;
    output.Allocate(1, 1);
    std::string error;
    EXPECT_FALSE(RenderFine(c.emptyTexture ? CPicture() : texture, c.emptyDepth ? CDepthMap() : depth, c.options,
                            output, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(output.m_nWidth, 1);  // untouched
  }
  // A texture of four pixels is the narrowest background.
  CPicture output;
  std::string error;
  EXPECT_FALSE(RenderFine(NoiseTexture(3, 1, 1), depth, {}, output, error));
  EXPECT_EQ(error, "separation must be 4 to 8192 pixels");
  // Rows of more than 2^24 sub-pixels are refused before their buffers are
  // made; one pixel less is taken.
  const CDepthMap wide = Flat((1 << 24) / 4 + 1, 1);
  EXPECT_FALSE(RenderFine(texture, wide, {.m_nOversample = 4}, output, error));
  EXPECT_EQ(error, "the depth map is too wide");
  EXPECT_TRUE(RenderFine(texture, Flat((1 << 24) / 8, 1), {.m_nOversample = 8}, output, error)) << error;
}

TEST(FineRenderer, AStopFlagCancelsARenderUnderWayAndLeavesTheOutput) {
  // Large enough that no render finishes before the other thread raises the flag.
  const CPicture texture = NoiseTexture(96, 64, 3);
  CDepthMap depth = Flat(2400, 1600);
  for (std::size_t i = 0; i < depth.m_depth.size(); ++i) depth.m_depth[i] = static_cast<std::uint16_t>(i * 7);
  struct Case {
    const char* why;
    bool dots;
    bool raisedBefore;
  };
  const Case cases[] = {
      {"a flag raised before the call stops at the first row", false, true},
      {"a texture render stops within a row of the flag", false, false},
      {"random dots share the row loop and stop the same way", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::atomic<bool> stop{c.raisedBefore};
    CFineOptions options{.m_nOversample = 8, .m_nThreads = 2};
    options.m_pStop = &stop;
    CPicture output;
    output.Allocate(1, 1);
    std::string error;
    bool rendered = true;
    std::thread render([&] {
      rendered = c.dots ? RenderDots(depth, options, {}, output, error)
                        : RenderFine(texture, depth, options, output, error);
    });
    stop = true;
    render.join();
    EXPECT_FALSE(rendered);
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(output.m_nWidth, 1) << "untouched";
  }
  // A flag that stays down changes nothing.
  std::atomic<bool> down{false};
  CFineOptions options{.m_nOversample = 2};
  const CDepthMap small = Flat(60, 8, 30000);
  const CPicture plain = Render(texture, small, options);
  options.m_pStop = &down;
  EXPECT_EQ(Render(texture, small, options).m_rgb, plain.m_rgb);
}

// FNV-1a over the bytes.
std::uint64_t Fingerprint(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

CPicture Dots(const CDepthMap& depth, const CFineOptions& options, const CDotsOptions& dots) {
  CPicture output;
  std::string error;
  EXPECT_TRUE(RenderDots(depth, options, dots, output, error)) << error;
  return output;
}

TEST(RandomDots, PaletteHasDistinctPleasantColours) {
  for (std::int32_t count : {2, 8, 256}) {
    const auto palette = DotsPalette(count);
    ASSERT_EQ(palette.size(), std::size_t(count));
    EXPECT_EQ(std::set<std::uint32_t>(palette.begin(), palette.end()).size(), std::size_t(count));
    for (std::uint32_t c : palette) {
      const std::int32_t r = c >> 16, g = c >> 8 & 255, b = c & 255;
      EXPECT_GE(std::max({r, g, b}), 140);  // never muddy
    }
  }
}

TEST(RandomDots, SameSeedSameBytesEverywhere) {
  const CDepthMap depth = SampleDepth("ObjHeart.bmp");
  const CPicture a = Dots(depth, {}, {.m_nSeed = 42});
  EXPECT_TRUE(a.m_rgb == Dots(depth, {.m_nThreads = 3}, {.m_nSeed = 42}).m_rgb);
  EXPECT_FALSE(a.m_rgb == Dots(depth, {}, {.m_nSeed = 43}).m_rgb);
  // Pinned: integer arithmetic and splitmix64 give these bytes on any machine.
  EXPECT_EQ(Fingerprint(Dots(Flat(64, 16), {.m_nOversample = 1}, {.m_nSeed = 1, .m_nColours = 8, .m_nSeparation = 20}).m_rgb),
            14787238777179200886u);
}

TEST(RandomDots, FreshColoursExceptWhereLinksRepeatThem) {
  const CFineOptions one{.m_nOversample = 1};
  const CPicture flat = Dots(Flat(300, 40), one, {.m_nSeed = 9, .m_nColours = 5, .m_nSeparation = 50});
  const auto palette = DotsPalette(5);
  EXPECT_EQ(flat.m_palette, palette);
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::int32_t y = 0; y < 40; ++y) {
    const std::uint8_t* row = flat.Row(y);
    for (std::int32_t x = 0; x < 300; ++x) {
      const std::uint32_t c = std::uint32_t{row[3 * x]} << 16 | std::uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
      ASSERT_NE(std::find(palette.begin(), palette.end(), c), palette.end());
      if (x + 50 < 300) {
        ASSERT_TRUE(std::equal(row + 3 * x, row + 3 * x + 3, row + 3 * (x + 50)));
      }
    }
    rows.emplace_back(row, row + 150);
  }
  // No tile repeats down the picture. Compared pairwise, not in a std::set:
  // GCC 12 at -O3 warns falsely of an over-read in the set's ordering.
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = i + 1; j < rows.size(); ++j) EXPECT_NE(rows[i], rows[j]) << "rows " << i << " and " << j;
  // Colours by position: a frame whose object moved keeps every dot that
  // the object's links do not reach (right of it, as chains end there).
  CDepthMap moved = Flat(300, 40);
  for (std::int32_t y = 10; y < 30; ++y) std::fill_n(moved.Row(y) + 20, 40, std::uint16_t{40000});
  const CPicture frame = Dots(moved, one, {.m_nSeed = 9, .m_nColours = 5, .m_nSeparation = 50});
  EXPECT_FALSE(frame.m_rgb == flat.m_rgb);
  for (std::int32_t y = 0; y < 40; ++y)
    EXPECT_TRUE(std::equal(frame.Row(y) + 3 * 100, frame.Row(y) + 3 * 300, flat.Row(y) + 3 * 100));
}

TEST(RandomDots, RevealRecoversTheHeart) {
  const CDepthMap depth = SampleDepth("ObjHeart.bmp");
  CPixelMask raised;
  std::int32_t repeat = 0;
  std::string error;
  ASSERT_TRUE(RevealRaised(Dots(depth, {}, {}), raised, repeat, error)) << error;
  EXPECT_EQ(repeat, 96);
  EXPECT_GE(ScoreShape(raised, FineProjection(depth), 640, 480).m_dOverlap, 0.9);
}

TEST(RandomDots, RefusesBadColourCounts) {
  CPicture output;
  std::string error;
  for (std::int32_t count : {1, 257}) {
    EXPECT_FALSE(RenderDots(Flat(10, 10), {}, {.m_nColours = count}, output, error));
    EXPECT_EQ(error, "dot colours must be 2 to 256");
  }
  EXPECT_FALSE(RenderDots(Flat(10, 10), {}, {.m_nSeparation = 2}, output, error));
  EXPECT_EQ(error, "separation must be 4 to 8192 pixels");
}

}  // namespace
