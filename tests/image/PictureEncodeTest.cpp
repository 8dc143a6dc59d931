// SPDX-License-Identifier: GPL-3.0-or-later
// Writing studio pictures: PNG and BMP read back to the same pixels, the
// palette kept only while it holds every colour, and bad requests refused.
#include <gtest/gtest.h>

#include "image/BmpDecode.h"
#include "image/PictureDecode.h"
#include "image/PictureEncode.h"
#include "support/PictureFiles.h"

namespace {

std::vector<std::uint8_t> AllLevels() {
  std::vector<std::uint8_t> levels(256);
  for (int i = 0; i < 256; ++i) levels[std::size_t(i)] = static_cast<std::uint8_t>(i);
  return levels;
}

CPicture ReadBack(const Bytes& file) {
  CPicture picture;
  std::string reason;
  EXPECT_TRUE(DecodeTexture(file.data(), file.size(), kDefaultMaxPixels, picture, reason)) << reason;
  return picture;
}

std::uint8_t PngColourType(const Bytes& png) { return png.at(25); }  // IHDR: 8 + 8 + width, height, depth

TEST(PictureEncode, PngAtEveryLevelReadsBackTheSamePixels) {
  CPicture picture = PalettePicture(37, 11, 300, AllLevels(), 21);
  picture.m_palette.clear();
  for (int level : {-1, 0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    Bytes file;
    std::string reason;
    ASSERT_TRUE(EncodePng(picture, level, file, reason)) << reason;
    EXPECT_EQ(PngColourType(file), 2);
    EXPECT_EQ(ReadBack(file).m_rgb, picture.m_rgb);
  }
}

TEST(PictureEncode, DepthPngKeepsAllSixteenBits) {
  CDepthMap depth;
  ASSERT_TRUE(depth.Allocate(300, 7));
  for (std::size_t i = 0; i < depth.m_depth.size(); ++i) depth.m_depth[i] = static_cast<std::uint16_t>(i * 31 + i / 300);
  depth.m_depth[0] = 65535;
  for (const int level : {-1, 0, 9}) {
    Bytes file;
    std::string reason;
    ASSERT_TRUE(EncodeDepthPng(depth, level, file, reason)) << reason;
    CDepthMap back;
    ASSERT_TRUE(DecodeDepth(file.data(), file.size(), kDefaultMaxPixels, back, reason)) << reason;
    EXPECT_EQ(back.m_nSourceBits, 16);
    EXPECT_EQ(back.m_nWidth, 300);
    EXPECT_EQ(back.m_depth, depth.m_depth) << level;
  }
  Bytes file;
  std::string reason;
  EXPECT_FALSE(EncodeDepthPng(CDepthMap{}, -1, file, reason));
}

TEST(PictureEncode, PaletteIsKeptOnlyWhileItHoldsEveryColour) {
  const CPicture paletted = PalettePicture(9, 5, 40, AllLevels(), 22);
  CPicture stray = paletted;
  stray.m_rgb[3 * 17] ^= 1;  // one pixel off the table
  CPicture duplicate = paletted;
  duplicate.m_palette.push_back(paletted.m_palette[0]);  // a colour listed twice: the first entry serves
  CPicture tooLong = paletted;
  tooLong.m_palette.resize(257, 0x010203);
  const struct {
    const char* name;
    const CPicture& picture;
    bool indexed;
  } cases[] = {
      {"every colour in the table", paletted, true},
      {"one colour missing", stray, false},
      {"a colour listed twice", duplicate, true},
      {"more than 256 entries", tooLong, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes png, bmp;
    std::string reason;
    ASSERT_TRUE(EncodePng(c.picture, -1, png, reason)) << reason;
    ASSERT_TRUE(EncodeBmpPicture(c.picture, bmp));
    EXPECT_EQ(PngColourType(png), c.indexed ? 3 : 2);
    EXPECT_EQ(bmp.at(14 + 14), c.indexed ? 8 : 24);  // biBitCount
    for (const Bytes* file : {&png, &bmp}) {
      const CPicture back = ReadBack(*file);
      EXPECT_EQ(back.m_rgb, c.picture.m_rgb);
      if (c.indexed) EXPECT_EQ(back.m_palette, c.picture.m_palette);
      else EXPECT_TRUE(back.m_palette.empty());
    }
  }
}

TEST(PictureEncode, BmpIsTheClassicLayout) {
  // 5 pixels at 24 bits: rows of 15 bytes padded to 16; the pixels right after a 40-byte header.
  const CPicture picture = PalettePicture(5, 3, 300, AllLevels(), 23);
  CPicture rgb = picture;
  rgb.m_palette.clear();
  Bytes file;
  ASSERT_TRUE(EncodeBmpPicture(rgb, file));
  ASSERT_EQ(file.size(), 14u + 40 + 16 * 3);
  CBmpInfo info;
  std::string reason;
  ASSERT_EQ(ReadBmpInfo(file.data(), file.size(), info, reason), BmpError::kNone) << reason;
  EXPECT_EQ(info.m_nHeaderSize, 40u);
  EXPECT_FALSE(info.m_bTopDown);
  EXPECT_EQ(info.m_nPixelOffset, 54u);
  EXPECT_EQ(ReadBack(file).m_rgb, rgb.m_rgb);
  // Bottom-up: the first stored pixel is the bottom-left one, blue first.
  EXPECT_EQ(file[54], rgb.Row(2)[2]);
  EXPECT_EQ(file[56], rgb.Row(2)[0]);
}

TEST(PictureEncode, BadRequestsAreRefused) {
  CPicture empty;
  CPicture inconsistent;
  inconsistent.m_nWidth = 4, inconsistent.m_nHeight = 4;
  inconsistent.m_rgb.resize(10);
  CPicture sound = PalettePicture(2, 2, 2, AllLevels(), 24);
  Bytes file;
  std::string reason;
  EXPECT_FALSE(EncodePng(empty, -1, file, reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(EncodePng(inconsistent, -1, file, reason));
  EXPECT_FALSE(EncodeBmpPicture(empty, file));
  EXPECT_FALSE(EncodeBmpPicture(inconsistent, file));
  EXPECT_TRUE(file.empty());
  for (int level : {-2, 10}) {
    reason.clear();
    EXPECT_FALSE(EncodePng(sound, level, file, reason)) << level;
    EXPECT_EQ(reason, "PNG level must be 0 to 9");
  }
}

}  // namespace
