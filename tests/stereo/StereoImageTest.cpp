// SPDX-License-Identifier: GPL-3.0-or-later
// The viewing geometry, depth sampling and the row pass, seen in the pictures it makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "app/GenerateCommand.h"
#include "image/Random.h"
#include "stereo/StereoImage.h"
#include "support/BmpBuilder.h"
#include "support/ImageTest.h"
#include "support/TestSupport.h"

namespace {

class StereoTest : public CImageTest {
 protected:
  // Generates from a mask and an object made by the builder; the object
  // becomes the current one, as the command makes it.
  std::unique_ptr<CStereoImage> Generate(const BmpPicture& mask, const BmpPicture& object) {
    auto maskImage = Load("mask", mask);
    g_pObject = Load("object", object);
    auto output = std::make_unique<CStereoImage>();
    output->Generate(*maskImage, *g_pObject, kDefaultViewDist, kFarDepth, kEyeSep, kDepthScale);
    return output;
  }
};

// A random 24-bit texture, so that copied pixels can be told apart.
BmpPicture NoiseMask(std::int32_t width, std::int32_t height, std::uint64_t seed) {
  return {.width = width, .height = height, .bitCount = 24,
          .pixel = [seed](std::int32_t x, std::int32_t y) {
            CRandom random(seed * 1000003 + std::uint64_t(y) * 7919 + std::uint64_t(x));
            return static_cast<std::uint32_t>(random.Next() & 0xFFFFFF);
          }};
}

BmpPicture FlatObject(std::int32_t width, std::int32_t height, std::uint32_t grey) {
  return {.width = width, .height = height, .bitCount = 8,
          .pixel = [grey](std::int32_t, std::int32_t) { return grey; }};
}

TEST(ViewingDistance, NarrowMasksBringTheEyesCloser) {
  struct Case {
    std::int32_t maskWidth, viewDist;
  } cases[] = {
      {100, 114}, {128, 62}, {64, 245}, {192, 1}, {193, 1},
      {194, 1},  // would be 0, a division by zero in the row pass
      {195, 600}, {400, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maskWidth);
    EXPECT_EQ(ViewingDistance(c.maskWidth, kDefaultViewDist, kFarDepth, kEyeSep), c.viewDist);
  }
}

TEST_F(StereoTest, OutputIsTheObjectsSizeInTheMasksFormat) {
  for (const std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{16}, std::uint16_t{24}, std::uint16_t{32}}) {
    SCOPED_TRACE(bits);
    BmpPicture mask = NoiseMask(70, 9, bits);
    mask.bitCount = bits;
    auto out = Generate(mask, FlatObject(137, 23, 90));
    EXPECT_EQ(out->m_nWidth, 137);
    EXPECT_EQ(out->m_nHeight, 23);
    EXPECT_EQ(out->m_nBitCount, bits);
  }
}

TEST_F(StereoTest, DepthComesFromPixelsOfEveryFormat) {
  struct Case {
    const char* why;
    BmpPicture picture;
    std::int32_t depth;
  } cases[] = {
      {"24-bit white", {.width = 1, .height = 1, .bitCount = 24, .pixel = [](auto, auto) { return 0xFFFFFFu; }}, 30},
      {"24-bit (128, 0, 0)", {.width = 1, .height = 1, .bitCount = 24, .pixel = [](auto, auto) { return 0x800000u; }}, 5},
      {"32-bit ignores the fourth byte", {.width = 1, .height = 1, .bitCount = 32, .pixel = [](auto, auto) { return 0xFF000000u; }}, 0},
      {"32-bit white", {.width = 1, .height = 1, .bitCount = 32, .pixel = [](auto, auto) { return 0x00FFFFFFu; }}, 30},
      {"16-bit 5-5-5 white", {.width = 2, .height = 1, .bitCount = 16, .pixel = [](auto, auto) { return 0x7FFFu; }}, 30},
      // The neighbour's bytes must not leak into a black 16-bit pixel.
      {"16-bit black before white", {.width = 3, .height = 1, .bitCount = 16, .pixel = [](std::int32_t x, auto) { return x == 1 ? 0u : 0x7FFFu; }}, 0},
      {"16-bit pure red", {.width = 1, .height = 1, .bitCount = 16, .pixel = [](auto, auto) { return 0x7C00u; }}, 10},
      {"8-bit grey ramp entry 255", {.width = 1, .height = 1, .bitCount = 8, .pixel = [](auto, auto) { return 255u; }}, 30},
      {"8-bit entry 51", {.width = 1, .height = 1, .bitCount = 8, .pixel = [](auto, auto) { return 51u; }}, 6},
      {"8-bit index past a short table", {.width = 1, .height = 1, .bitCount = 8, .clrUsed = 2, .palette = {0xFFFFFF, 0xFFFFFF}, .pixel = [](auto, auto) { return 2u; }}, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto object = Load("o", c.picture);
    object->m_nDepthScale = kDepthScale;
    // Far-plane (0, 0) is the picture's centre pixel: column W/2, row H/2 from the top.
    EXPECT_EQ(object->DepthAt(0, 0), c.depth);
  }
}

TEST_F(StereoTest, OutsideThePictureDepthIsZero) {
  auto object = Load("o", {.width = 4, .height = 4, .bitCount = 24, .pixel = [](auto, auto) { return 0xFFFFFFu; }});
  object->m_nDepthScale = kDepthScale;
  EXPECT_EQ(object->DepthAt(-2, -2), 30);  // top-left pixel
  EXPECT_EQ(object->DepthAt(1, 1), 30);    // bottom-right pixel
  for (auto [s, y] : {std::pair{-3, 0}, {2, 0}, {0, -3}, {0, 2}}) EXPECT_EQ(object->DepthAt(s, y), 0);
  g_pObject.reset();
  EXPECT_EQ(SampleObjectDepth(0, 0), 0);  // no current object
}

// The applied links of the row the pass finished last (maps and links hold it).
std::vector<std::pair<std::int32_t, std::int32_t>> AppliedLinks(const CStereoImage& out) {
  std::vector<std::pair<std::int32_t, std::int32_t>> links;  // (pixel, source)
  const std::int32_t W = out.m_nWidth;
  for (std::int32_t i = W / 2; i < W; ++i)
    if (std::int32_t s = out.m_pRightLink[i]; s != NO_LINK && s >= 0)
      links.push_back({i, out.m_pLeftMap[s - out.m_sMin] - out.m_xMin});
  for (std::int32_t i = W / 2; i >= 0; --i)
    if (std::int32_t s = out.m_pLeftLink[i]; s != NO_LINK && s <= 0)
      links.push_back({i, out.m_pRightMap[s - out.m_sMin] - out.m_xMin});
  return links;
}

// Whether every pixel of a row's middle half has its colour again one of
// `periods` pixels to its left or right: a surface the eyes fuse at those separations.
bool RepeatsAt(const CStereoImage& out, std::int32_t row, const std::set<std::int32_t>& periods) {
  const std::uint8_t* pixels = out.StorageRow(row);
  const std::int32_t p = out.m_nBitCount / 8, W = out.m_nWidth;
  for (std::int32_t x = W / 4; x < 3 * W / 4; ++x) {
    bool repeated = false;
    for (const std::int32_t period : periods)
      for (const std::int32_t other : {x - period, x + period})
        repeated |= other >= 0 && other < W && std::memcmp(pixels + p * x, pixels + p * other, std::size_t(p)) == 0;
    if (!repeated) return false;
  }
  return true;
}

TEST_F(StereoTest, FlatObjectRepeatsAtTheBackgroundPeriod) {
  struct Case {
    std::int32_t maskWidth;
    std::set<std::int32_t> periods, wrong;
  } cases[] = {
      {100, {99, 100, 101}, {98, 102}},  // D = 114: the period varies by one around the mask width
      {200, {32, 33, 34}, {31, 35}},     // D = 600 whatever the mask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maskWidth);
    auto out = Generate(NoiseMask(c.maskWidth, 8, 2), FlatObject(300, 1, 0));
    EXPECT_TRUE(RepeatsAt(*out, 0, c.periods));
    EXPECT_FALSE(RepeatsAt(*out, 0, c.wrong));
  }
}

// Every pair the links join carries one colour, whatever the depth: the
// property that makes the eyes fuse the picture. Depths come from a random
// table through the callback.
std::vector<std::int32_t> g_randomDepths;
std::int32_t g_randomDepthOffset = 0;
std::int32_t RandomDepth(std::int32_t s, std::int32_t) {
  return g_randomDepths[std::size_t(s + g_randomDepthOffset)];
}

TEST_F(StereoTest, JoinedPixelsShareTheirColour) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    CRandom random(seed);
    const std::int32_t maskWidth = 40 + random.Below(200);
    const std::int32_t width = 30 + random.Below(400);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", mask " << maskWidth << ", width " << width);
    auto mask = Load("mask", NoiseMask(maskWidth, 3, seed));
    CStereoImage out;
    ASSERT_TRUE(MakeTiledCanvas(out, *mask, ViewingDistance(maskWidth, kDefaultViewDist, kFarDepth, kEyeSep),
                                width, 1));

    // Smooth random steps, as a shape's outline gives.
    const std::int32_t span = 2 * (width + 200) * (kFarDepth + out.m_nViewDist) / out.m_nViewDist + 400;
    g_randomDepthOffset = span / 2;
    g_randomDepths.assign(std::size_t(span), 0);
    std::int32_t depth = 0;
    for (auto& d : g_randomDepths) {
      if (random.Below(40) == 0) depth = random.Below(31);
      d = depth;
    }
    out.ComputeRows(RandomDepth);

    const std::uint8_t* row = out.StorageRow(0);
    for (auto [pixel, source] : AppliedLinks(out)) {
      if (source < 0 || source >= width) continue;
      ASSERT_EQ(std::memcmp(row + 3 * pixel, row + 3 * source, 3), 0)
          << "pixel " << pixel << " linked to " << source;
    }
  }
}

TEST_F(StereoTest, ObjectIsSampledShrunkAboutItsCentre) {
  // D = 600: picture rows 0-15 and 184-199 look past the object's top and bottom.
  auto white = Generate(NoiseMask(200, 50, 3), FlatObject(64, 200, 255));
  auto black = Generate(NoiseMask(200, 50, 3), FlatObject(64, 200, 0));
  for (std::int32_t r = 0; r < 200; ++r) {
    SCOPED_TRACE(r);
    const bool outside = r <= 15 || r >= 184;
    const bool same = std::memcmp(white->StorageRow(199 - r), black->StorageRow(199 - r),
                                  std::size_t(white->Stride())) == 0;
    EXPECT_EQ(same, outside);
  }
}

TEST_F(StereoTest, OddWidthKeepsTheLastColumnTiled) {
  auto mask = NoiseMask(50, 4, 4);
  auto out = Generate(mask, FlatObject(101, 4, 0));
  auto tiled = Load("mask2", mask);
  for (std::int32_t r = 0; r < 4; ++r) {
    const std::uint8_t* got = out->StorageRow(r) + 3 * 100;
    const std::uint8_t* expected = tiled->StorageRow(r) + 3 * 0;  // column 100 = mask column 0
    EXPECT_EQ(std::memcmp(got, expected, 3), 0);
  }
}

TEST_F(StereoTest, EightBitOutputKeepsTheMasksColourTable) {
  BmpPicture mask{.width = 60, .height = 5, .bitCount = 8,
               .pixel = [](std::int32_t x, std::int32_t y) { return std::uint32_t(x * 7 + y * 3) & 255; }};
  auto out = Generate(mask, FlatObject(90, 5, 128));
  auto maskImage = Load("m", mask);
  EXPECT_EQ(std::memcmp(out->m_pDib.get() + 40, maskImage->m_pDib.get() + 40, 1024), 0);
  EXPECT_EQ(out->m_nBitCount, 8);
}

TEST_F(StereoTest, NarrowOutputSkipsTheSourcePastTheRow) {
  // A 64-pixel black object with a 63-pixel mask: the leftmost column's
  // partner lies one past the row and the pixel keeps its tiled colour.
  auto mask = NoiseMask(63, 2, 5);
  auto out = Generate(mask, FlatObject(64, 2, 0));
  auto tiled = Load("mask2", mask);
  for (std::int32_t r = 0; r < 2; ++r) EXPECT_EQ(std::memcmp(out->StorageRow(r), tiled->StorageRow(r), 3), 0);
}

TEST_F(StereoTest, OutputFitsOnlyWhileTheGeometryStaysIn32Bits) {
  auto mask8 = Load("m", FlatObject(1, 1, 0));
  // A 1-pixel mask gives D = 194 * 120 = 23280, K = 23400: the widest output
  // keeps (97 + W/2) * 23400 <= 2^31 - 1, so W/2 <= 91675; the tallest keeps
  // the far-plane row's (H/2) * 23400 >= -2^31, so H/2 <= 91772.
  const std::int32_t D = ViewingDistance(1, kDefaultViewDist, kFarDepth, kEyeSep);
  ASSERT_EQ(D, 23280);
  struct Case {
    const char* why;
    std::int32_t width, height;
    bool fits;
  } cases[] = {
      {"widest", 2 * 91675 + 1, 1, true},
      {"one column pair wider", 2 * 91676, 1, false},
      {"tallest", 1, 2 * 91772 + 1, true},
      {"one row pair taller", 1, 2 * 91773, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(OutputFits(*mask8, c.width, c.height, D, kFarDepth, kEyeSep, kDepthScale), c.fits);
  }
  // The block limit: 2^31 - 1 bytes of output.
  auto mask32 = Load("m32", {.width = 300, .height = 1, .bitCount = 32});
  EXPECT_TRUE(OutputFits(*mask32, 23170, 23170, 600, kFarDepth, kEyeSep, kDepthScale));
  EXPECT_FALSE(OutputFits(*mask32, 23171, 23171, 600, kFarDepth, kEyeSep, kDepthScale));
}

}  // namespace
