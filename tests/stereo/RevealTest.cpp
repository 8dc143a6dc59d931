// SPDX-License-Identifier: GPL-3.0-or-later
// The reveal: the repeat and the shape of stereograms from the classic pass,
// the studio renderer, and one made here by another method and geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "framework/AfxHost.h"
#include "image/PictureConvert.h"
#include "image/Random.h"
#include "stereo/FineRenderer.h"
#include "stereo/Reveal.h"
#include "stereo/StereoImage.h"
#include "support/TestSupport.h"
#include "tools/quality/QualityMeasures.h"
#include "tools/samplegen/SampleFiles.h"

namespace {

// The oldest method: each row starts with random colours and copies each
// pixel from the one `lookback` to its left, the lookback shrinking over a
// raised rectangle; no geometry, no symmetry. The rectangle shows where the
// lookback changes, so its pairs are centred lookback / 2 further left.
struct CHandMade {
  CPicture picture;
  CPixelMask shape;
};
CHandMade LookbackStereogram(std::int32_t width, std::int32_t height, std::int32_t background,
                             std::int32_t raised, std::int32_t colours) {
  CHandMade made;
  made.picture.Allocate(width, height);
  made.shape.assign(std::size_t(width) * std::size_t(height), 0);
  CRandom random(77);
  const std::int32_t x0 = width / 3, x1 = 2 * width / 3, y0 = height / 4, y1 = 3 * height / 4;
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = made.picture.Row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      const std::int32_t lookback = inside ? raised : background;
      if (x < lookback) {
        const std::int32_t c = random.Below(colours);
        row[3 * x] = static_cast<std::uint8_t>(c * 255 / (colours - 1));
        row[3 * x + 1] = static_cast<std::uint8_t>(255 - c * 97 % 256);
        row[3 * x + 2] = static_cast<std::uint8_t>(c * 61 % 256);
      } else {
        std::copy_n(row + 3 * (x - lookback), 3, row + 3 * x);
      }
      const std::int32_t middle = x - lookback / 2;
      if (inside) made.shape[std::size_t(y) * std::size_t(width) + std::size_t(middle)] = 1;
    }
  }
  return made;
}

TEST(Reveal, FindsTheShapeOfAStereogramMadeByAnotherMethod) {
  struct Case {
    std::int32_t background, raised, colours;
    const char* why;
  };
  const Case cases[] = {{70, 60, 2, "two colours: half of all pairs match by chance"},
                        {70, 60, 256, "many colours"},
                        {123, 100, 16, "a wide, odd repeat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CHandMade made = LookbackStereogram(600, 240, c.background, c.raised, c.colours);
    std::int32_t repeat = 0;
    std::string error;
    ASSERT_TRUE(FindRepeatWidth(made.picture, repeat, error)) << error;
    EXPECT_EQ(repeat, c.background);
    CPixelMask raised;
    ASSERT_TRUE(RevealRaised(made.picture, raised, repeat, error));
    const CShapeScores scores = ScoreShape(raised, made.shape, 600, 240);
    EXPECT_GE(scores.m_dOverlap, 0.85);
    EXPECT_LT(scores.m_dEchoes, 0.01);

    CDepthMap depth;
    ASSERT_TRUE(RevealDepth(made.picture, depth, error));
    ASSERT_EQ(depth.m_nWidth, 600);
    ASSERT_EQ(depth.m_nHeight, 240);
    // White where nearest, black on the background.
    EXPECT_EQ(depth.Row(120)[300], 65535);
    EXPECT_EQ(depth.Row(10)[300], 0);
  }
}

TEST(Reveal, SameSeparationsWithAnyNumberOfThreads) {
  // Tall enough for several runs of rows, each thread sliding its window
  // down its own runs and summing it anew where a run begins.
  const CHandMade made = LookbackStereogram(300, 300, 70, 60, 16);
  std::vector<std::int32_t> one, several;
  std::string error;
  ASSERT_TRUE(RevealSeparations(made.picture, 70, 1, one, error)) << error;
  for (const std::int32_t threads : {2, 7, 0}) {
    SCOPED_TRACE(threads);
    ASSERT_TRUE(RevealSeparations(made.picture, 70, threads, several, error)) << error;
    EXPECT_TRUE(several == one);
  }
}

class CQuietHost : public CHost {
 public:
  void MessageBox(const std::string&, unsigned) override {}
  void WinExec(const std::string&, int) override {}
};

TEST(Reveal, RecoversTheClassicPassShape) {
  CQuietHost host;
  CHostScope scope(host);
  CScratchDir dir;
  CStereoImage mask, object;
  ASSERT_TRUE(MakeSample("MaskDot.bmp", mask) && MakeSample("ObjEllipse.bmp", object));
  CPicture classic;
  std::int32_t viewDist = 0;
  ASSERT_TRUE(RenderClassic(mask, object, classic, viewDist));
  CPixelMask raised;
  std::int32_t repeat = 0;
  std::string error;
  ASSERT_TRUE(RevealRaised(classic, raised, repeat, error)) << error;
  EXPECT_EQ(repeat, 64);
  object.m_nDepthScale = 30;
  EXPECT_GE(ScoreShape(raised, ClassicProjection(object, 640, 480, viewDist), 640, 480).m_dOverlap, 0.9);
}

TEST(Reveal, FlatStereogramRevealsNothing) {
  CStereoImage mask;
  CPicture texture, output;
  ASSERT_TRUE(MakeSample("MaskPanda.bmp", mask) && PictureFromDib(mask, texture));
  CDepthMap flat;
  flat.Allocate(400, 100);
  std::string error;
  ASSERT_TRUE(RenderFine(texture, flat, {}, output, error));
  CDepthMap depth;
  ASSERT_TRUE(RevealDepth(output, depth, error)) << error;
  EXPECT_EQ(std::count(depth.m_depth.begin(), depth.m_depth.end(), 0), 400 * 100);
}

TEST(Reveal, AStopFlagCancelsTheRevealUnderWay) {
  const CHandMade made = LookbackStereogram(2400, 1600, 90, 70, 16);
  std::atomic<bool> stop{false};
  CDepthMap depth;
  depth.Allocate(1, 1);
  std::string error;
  bool revealed = true;
  std::thread reveal([&] { revealed = RevealDepth(made.picture, depth, error, &stop); });
  stop = true;
  reveal.join();
  EXPECT_FALSE(revealed);
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(depth.m_nWidth, 1) << "untouched";
  std::vector<std::int32_t> separations;
  EXPECT_FALSE(RevealSeparations(made.picture, 90, 1, separations, error, &stop));
  EXPECT_EQ(error, "cancelled");
  EXPECT_TRUE(separations.empty());
  // The search for the repeat, a third of a poster's reveal, stops too.
  std::int32_t repeat = 0;
  EXPECT_FALSE(FindRepeatWidth(made.picture, repeat, error, &stop));
  EXPECT_EQ(error, "cancelled");
}

TEST(Reveal, RefusesPicturesWithoutARepeat) {
  CPicture noise;
  noise.Allocate(300, 50);
  CRandom random(5);
  for (std::uint8_t& b : noise.m_rgb) b = static_cast<std::uint8_t>(random.Below(256));
  CPicture uniform;
  uniform.Allocate(300, 50);
  std::fill(uniform.m_rgb.begin(), uniform.m_rgb.end(), 128);
  CPicture tiny;
  tiny.Allocate(8, 3);
  struct Case {
    const CPicture* picture;
    const char* message;
    const char* why;
  };
  const CPicture empty;
  const Case cases[] = {{&noise, "no repeat found", "noise repeats nowhere"},
                        {&uniform, "no repeat found", "one colour matches at every shift"},
                        {&tiny, "no repeat found", "too narrow for two repeats"},
                        {&empty, "the picture is empty", "nothing at all"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CDepthMap depth;
    std::string error;
    EXPECT_FALSE(RevealDepth(*c.picture, depth, error));
    EXPECT_EQ(error, c.message);
  }
  std::vector<std::int32_t> separations;
  std::string error;
  EXPECT_FALSE(RevealSeparations(noise, 3, 0, separations, error));
  EXPECT_EQ(error, "the repeat must be 4 to 4096 pixels");
}

}  // namespace
