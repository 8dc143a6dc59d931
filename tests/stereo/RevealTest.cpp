// SPDX-License-Identifier: GPL-3.0-or-later
// The reveal: the repeat and the shape of stereograms from the classic pass,
// the studio renderer, and one made here by another method and geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "framework/AfxHost.h"
#include "image/PictureConvert.h"
#include "image/Random.h"
#include "stereo/Dots.h"
#include "stereo/FineRenderer.h"
#include "stereo/Reveal.h"
#include "stereo/StereoImage.h"
#include "support/ClassicEncoding.h"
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

// How well the raised pixels of `separations` (at least `below` pixels
// nearer than the repeat) match the projection, outside the sides' strips
// half a repeat wide, where no pair fits in the picture and nothing can be
// read.
CShapeScores ScoreSeparations(const std::vector<float>& separations, double repeat, std::int32_t W,
                              const CPixelMask& projection, double below) {
  CPixelMask raised(separations.size(), 0), shown = projection;
  const std::int32_t side = static_cast<std::int32_t>(repeat / 2) + 4;
  for (std::size_t i = 0; i < separations.size(); ++i) {
    const std::int32_t x = static_cast<std::int32_t>(i % std::size_t(W));
    raised[i] = separations[i] <= repeat - below && x >= side && x < W - side;
    if (x < side || x >= W - side) shown[i] = 0;
  }
  return ScoreShape(raised, shown, W, static_cast<std::int32_t>(separations.size() / std::size_t(W)));
}

// The same for the reveal's separations.
CShapeScores ScoreInside(const CPicture& stereogram, const CPixelMask& projection, double below) {
  double repeat = 0;
  std::vector<float> separations;
  std::string error;
  EXPECT_TRUE(FindRepeat(stereogram, {}, repeat, error) &&
              RevealSeparations(stereogram, repeat, {}, separations, error))
      << error;
  return ScoreSeparations(separations, repeat, stereogram.m_nWidth, projection, below);
}

TEST(Reveal, FindsTheShapeOfAStereogramMadeByAnotherMethod) {
  struct Case {
    std::int32_t background, raised, colours;
    double echoes;
    const char* why;
  };
  const Case cases[] = {{70, 60, 2, 0.01, "two colours: half of all pairs match by chance"},
                        {70, 60, 256, 0.01, "many colours"},
                        {123, 100, 16, 0.02, "a wide, odd repeat: copies of the rectangle's texture trail it"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CHandMade made = LookbackStereogram(600, 240, c.background, c.raised, c.colours);
    std::int32_t repeat = 0;
    std::string error;
    ASSERT_TRUE(FindRepeatWidth(made.picture, repeat, error)) << error;
    EXPECT_EQ(repeat, c.background);
    const CShapeScores scores = ScoreInside(made.picture, made.shape, 2);
    EXPECT_GE(scores.m_dOverlap, 0.85);
    EXPECT_LT(scores.m_dEchoes, c.echoes);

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
  std::vector<float> one, several;
  std::string error;
  ASSERT_TRUE(RevealSeparations(made.picture, 70, {.m_nThreads = 1}, one, error)) << error;
  for (const std::int32_t threads : {2, 7, 0}) {
    SCOPED_TRACE(threads);
    ASSERT_TRUE(RevealSeparations(made.picture, 70, {.m_nThreads = threads}, several, error)) << error;
    EXPECT_TRUE(several == one);
  }
}

// Depth maps drawn here, 640 x 480, for stereograms whose whole picture is
// raised or sloped: nothing in them is flat background but their rims.
CDepthMap DrawnDepth(const std::function<double(double x, double y)>& height) {
  CDepthMap depth;
  depth.Allocate(640, 480);
  for (std::int32_t y = 0; y < 480; ++y)
    for (std::int32_t x = 0; x < 640; ++x)
      depth.Row(y)[x] = static_cast<std::uint16_t>(std::lround(std::clamp(height(x, y), 0.0, 1.0) * 65535));
  return depth;
}

// The depths' correlation between the sides' strips half a repeat wide,
// where no pair fits in the picture and so nothing can be read.
double Correlation(const CDepthMap& a, const CDepthMap& b, double repeat) {
  const std::int32_t x0 = static_cast<std::int32_t>(repeat / 2) + 4, x1 = a.m_nWidth - x0;
  double n = 0, ma = 0, mb = 0;
  for (std::int32_t y = 0; y < a.m_nHeight; ++y)
    for (std::int32_t x = x0; x < x1; ++x) {
      ma += a.Row(y)[x];
      mb += b.Row(y)[x];
      n += 1;
    }
  ma /= n;
  mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (std::int32_t y = 0; y < a.m_nHeight; ++y)
    for (std::int32_t x = x0; x < x1; ++x) {
      const double da = a.Row(y)[x] - ma, db = b.Row(y)[x] - mb;
      ab += da * db;
      aa += da * da;
      bb += db * db;
    }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Intersection over union of the pixels above half height.
double RaisedOverlap(const CDepthMap& found, const CDepthMap& truth) {
  std::int64_t both = 0, either = 0;
  for (std::size_t i = 0; i < found.m_depth.size(); ++i) {
    const bool f = found.m_depth[i] > 32767, t = truth.m_depth[i] > 32767;
    both += f && t;
    either += f || t;
  }
  return either > 0 ? static_cast<double>(both) / static_cast<double>(either) : 1;
}

CPicture Panda() {
  CStereoImage mask;
  CPicture texture;
  EXPECT_TRUE(MakeSample("MaskPanda.bmp", mask) && PictureFromDib(mask, texture));
  return texture;
}

TEST(Reveal, ReadsAnyDepthDistribution) {
  const double pi = std::acos(-1.0);
  struct Case {
    const char* why;
    std::function<double(double, double)> height;
    bool crossEyed;
    bool background;  // whether part of the picture lies on the far plane, so that the repeat shows
    double correlation, overlap;
  };
  const Case cases[] = {
      {"a horizontal ramp: no flat background anywhere", [](double x, double) { return x / 639; }, false, false, 0.95, 0},
      {"a vertical ramp", [](double, double y) { return y / 479; }, false, true, 0.95, 0},
      {"a radial gradient", [](double x, double y) { return 1 - std::hypot(x - 320, y - 240) / 400; }, false, false, 0.95, 0},
      {"a disc over 80 % of the picture: the commonest separation is the raised one",
       [](double x, double y) { return std::hypot(x - 320, y - 240) < 300 ? 1.0 : 0.0; }, false, true, 0.9, 0.9},
      {"a blurred disc",
       [](double x, double y) { return std::clamp((240 - std::hypot(x - 320, y - 240)) / 40, 0.0, 1.0); }, false,
       true, 0.95, 0.9},
      {"a flat letter comes out white on black",
       [](double x, double y) { return x > 200 && x < 320 && y > 100 && y < 380 ? 1.0 : 0.0; }, false, true, 0.9, 0.9},
      {"crossed eyes: the background is the smallest separation",
       [pi](double x, double y) { return 0.5 + 0.5 * std::sin(x / 640 * 2 * pi) * std::cos(y / 480 * pi); }, true,
       false, 0.95, 0},
  };
  const CPicture texture = Panda();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CDepthMap truth = DrawnDepth(c.height);
    CPicture stereogram;
    std::string error;
    ASSERT_TRUE(RenderFine(texture, truth, {.m_bCrossEyed = c.crossEyed}, stereogram, error)) << error;
    double repeat = 0;
    ASSERT_TRUE(FindRepeat(stereogram, {.m_bCrossEyed = c.crossEyed}, repeat, error)) << error;
    if (c.background) {
      EXPECT_NEAR(repeat, 80, 0.5);
    }
    CDepthMap found;
    ASSERT_TRUE(RevealDepth(stereogram, found, error, {.m_bCrossEyed = c.crossEyed})) << error;
    EXPECT_GE(Correlation(found, truth, repeat), c.correlation) << repeat;
    if (c.overlap > 0) {
      EXPECT_GE(RaisedOverlap(found, truth), c.overlap);
    }
  }
}

// Beside the picture's sides, where the background's pair leaves the
// picture, only nearer separations fit: the best of them must not count as
// measured, or ObjTovu's T, which reaches into the strip, brings a strip
// nearer than the letters, which takes the white and leaves them grey.
TEST(Reveal, AShapeAtThePicturesSideStaysWhite) {
  CStereoImage object;
  CPicture objectPicture, stereogram;
  CDepthMap depth, found;
  std::string error;
  ASSERT_TRUE(MakeSample("ObjTovu.bmp", object) && PictureFromDib(object, objectPicture) &&
              DepthFromPicture(objectPicture, depth));
  ASSERT_TRUE(RenderDots(depth, {}, {}, stereogram, error)) << error;
  ASSERT_TRUE(RevealDepth(stereogram, found, error)) << error;
  EXPECT_EQ(found.Row(240)[207], 65535) << "the flat face of the O white";
  EXPECT_EQ(found.Row(40)[320], 0) << "the background black";
}

// A repeat of 80.5 pixels, as other programs make with averaged
// oversampling: rendered at twice the width with a separation of 161, then
// each pair of columns averaged.
TEST(Reveal, ReadsAFractionalRepeat) {
  const CDepthMap truth = DrawnDepth([](double x, double y) { return std::hypot(x - 320, y - 240) < 150 ? 1.0 : 0.0; });
  CDepthMap wide;
  wide.Allocate(1280, 480);
  for (std::int32_t y = 0; y < 480; ++y)
    for (std::int32_t x = 0; x < 1280; ++x) wide.Row(y)[x] = truth.Row(y)[x / 2];
  CPicture twice, stereogram;
  std::string error;
  ASSERT_TRUE(RenderFine(Panda(), wide, {.m_nOversample = 1, .m_nSeparation = 161}, twice, error)) << error;
  stereogram.Allocate(640, 480);
  for (std::int32_t y = 0; y < 480; ++y)
    for (std::int32_t i = 0; i < 640 * 3; ++i) {
      const std::int32_t x = i / 3, c = i % 3;
      stereogram.Row(y)[i] = static_cast<std::uint8_t>(
          (twice.Row(y)[3 * (2 * x) + c] + twice.Row(y)[3 * (2 * x + 1) + c] + 1) / 2);
    }
  double repeat = 0;
  ASSERT_TRUE(FindRepeat(stereogram, {}, repeat, error)) << error;
  EXPECT_NEAR(repeat, 80.5, 0.2);
  CDepthMap found;
  ASSERT_TRUE(RevealDepth(stereogram, found, error)) << error;
  EXPECT_GE(RaisedOverlap(found, truth), 0.9);
  EXPECT_EQ(found.Row(10)[320], 0) << "the background black";
  EXPECT_EQ(found.Row(240)[320], 65535) << "the flat top white";
}

class CQuietHost : public CHost {
 public:
  void MessageBox(const std::string&, unsigned) override {}
  void WinExec(const std::string&, int) override {}
};

// The shape read back covers at least 90 % of the raised area (as
// intersection over union), or, from a classic picture that holds less,
// nearly as much of it as the picture holds. The classic pass copies
// without hiding: the last far-plane position landing on a column wins,
// whatever its depth, so beside steep rims (ObjTovu's letters: cliffs of 7
// to 14 pixels of separation) the background's pairs overwrite strips of
// the raised area and other pixels are centred on no pair at all. An
// ideal reveal, given each pixel's surviving pair from the pass's own
// links and the farther neighbour's where there is none, matches ObjTovu's
// projection only 0.84 to 0.90 over the four masks (the reveal reads 0.79
// to 0.86); the other objects' gentler rims leave it 0.95 to 0.99.
constexpr double kOverlapGoal = 0.9;
// How far the reveal may fall short of the ideal one on a classic picture:
// it sees colours, not links, through a window, and the rims' pairs are
// ragged.
constexpr double kShortOfIdeal = 0.07;

// The ideal reveal's overlap on a classic stereogram, scored as the
// reveal's is: `classic` checked to be the pass's picture, pixel for
// pixel, as the links followed make it from `texture`.
double IdealClassicOverlap(const CStereoImage& object, const CPicture& texture, const CPicture& classic,
                           std::int32_t viewDist, const CPixelMask& projection) {
  const std::int32_t W = classic.m_nWidth, H = classic.m_nHeight;
  const CClassicEncoding encoding = ClassicEncoding(object, texture.m_nWidth, texture.m_nHeight, W, H, viewDist);
  std::int64_t unlike = 0;
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      const std::int32_t source = encoding.m_source[std::size_t(y) * std::size_t(W) + std::size_t(x)];
      const std::uint8_t* from = texture.Row(source / texture.m_nWidth) + 3 * (source % texture.m_nWidth);
      unlike += !std::equal(from, from + 3, classic.Row(y) + 3 * x);
    }
  EXPECT_EQ(unlike, 0) << "the links followed are the pass's own";
  double repeat = 0;
  std::string error;
  EXPECT_TRUE(FindRepeat(classic, {}, repeat, error)) << error;
  return ScoreSeparations(ReadableSeparations(encoding, W, H, repeat), repeat, W, projection, 2.5).m_dOverlap;
}

TEST(Reveal, ReadsEverySamplePair) {
  CQuietHost host;
  CHostScope scope(host);
  const std::vector<std::string> masks = {"MaskPanda.bmp", "MaskDot.bmp", "MaskPatch.bmp", "MaskWolf.bmp"};
  const std::vector<std::string> objects = {"ObjHeart.bmp", "ObjEllipse.bmp", "ObjMan.bmp", "ObjTovu.bmp"};
  for (const std::string& objectName : objects) {
    CStereoImage object;
    CPicture objectPicture;
    CDepthMap depth;
    ASSERT_TRUE(MakeSample(objectName, object) && PictureFromDib(object, objectPicture) &&
                DepthFromPicture(objectPicture, depth));
    std::string error;
    CPicture dots;
    ASSERT_TRUE(RenderDots(depth, {}, {}, dots, error)) << error;
    {
      SCOPED_TRACE(objectName + " dots");
      const CShapeScores scores = ScoreInside(dots, FineProjection(depth), 1.5);
      EXPECT_GE(scores.m_dOverlap, kOverlapGoal);
      EXPECT_LT(scores.m_dEchoes, 0.01);
    }
    for (const std::string& maskName : masks) {
      CStereoImage mask, classicObject;
      CPicture texture, fine, classic;
      std::int32_t viewDist = 0;
      ASSERT_TRUE(MakeSample(maskName, mask) && PictureFromDib(mask, texture) &&
                  MakeSample(objectName, classicObject));
      ASSERT_TRUE(RenderFine(texture, depth, {}, fine, error)) << error;
      ASSERT_TRUE(RenderClassic(mask, classicObject, classic, viewDist));
      classicObject.m_nDepthScale = 30;
      SCOPED_TRACE(objectName + " " + maskName);
      const CShapeScores fineScores = ScoreInside(fine, FineProjection(depth), 1.5);
      EXPECT_GE(fineScores.m_dOverlap, kOverlapGoal) << "fine";
      EXPECT_LT(fineScores.m_dEchoes, 0.01) << "fine";
      // The classic pass rounds its pairs to whole pixels, so that its
      // background's separation wanders by a pixel either side.
      const CPixelMask projection = ClassicProjection(classicObject, 640, 480, viewDist);
      const CShapeScores classicScores = ScoreInside(classic, projection, 2.5);
      const double ideal = IdealClassicOverlap(classicObject, texture, classic, viewDist, projection);
      EXPECT_GE(classicScores.m_dOverlap, ideal >= kOverlapGoal ? kOverlapGoal : ideal - kShortOfIdeal)
          << "classic, the ideal reveal " << ideal;
      EXPECT_LT(classicScores.m_dEchoes, 0.01) << "classic";
    }
  }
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
  std::vector<float> separations;
  EXPECT_FALSE(RevealSeparations(made.picture, 90, {.m_nThreads = 1, .m_pStop = &stop}, separations, error));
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
  std::vector<float> separations;
  std::string error;
  EXPECT_FALSE(RevealSeparations(noise, 7, {}, separations, error));
  EXPECT_EQ(error, "the repeat must be 8 to 4096 pixels");
}

}  // namespace
