// SPDX-License-Identifier: GPL-3.0-or-later
// The studio outputs' mark, read from the first bytes of any file: found
// where it is written, and nowhere else, however the bytes are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/OutputGuard.h"
#include "app/StudioJob.h"
#include "image/PictureEncode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encoded(const CPicture& picture, EStudioFormat format) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(EncodeStudioPicture(picture, format, -1, bytes, error)) << error;
  return bytes;
}

TEST(OutputGuard, TheMarkIsFoundOnlyWhereAStudioOutputHasIt) {
  CPicture rgb, indexed;
  rgb.Allocate(5, 3);
  rgb.m_rgb[0] = 200;
  indexed.Allocate(5, 3);
  indexed.m_palette.assign(256, 0);  // a full colour table before the mark
  for (std::size_t i = 0; i < 256; ++i) indexed.m_palette[i] = static_cast<std::uint32_t>(i * 0x010101u);
  Bytes foreign;
  std::string reason;
  ASSERT_TRUE(EncodePng(rgb, -1, foreign, reason, "Olmaris2"));
  Bytes plainBmp;
  ASSERT_TRUE(EncodeBmpPicture(rgb, plainBmp));
  const Bytes png = Encoded(rgb, EStudioFormat::kPng);
  // The chunk's length made huge: the search stops, reading nothing past the head.
  Bytes badLength = png;
  badLength[8] = 0x7F;

  struct Case {
    const char* why;
    Bytes bytes;
    bool marked;
  } cases[] = {
      {"a studio PNG", png, true},
      {"a studio PNG with a full palette", Encoded(indexed, EStudioFormat::kPng), true},
      {"a studio BMP", Encoded(rgb, EStudioFormat::kBmp), true},
      {"a studio BMP with a palette", Encoded(indexed, EStudioFormat::kBmp), true},
      {"a PNG whose Software is another's", foreign, false},
      {"a BMP without the mark", plainBmp, false},
      {"a PNG cut inside its header", Bytes(png.begin(), png.begin() + 20), false},
      {"a PNG cut inside the mark", Bytes(png.begin(), png.begin() + 45), false},
      {"a first chunk's length past the file", badLength, false},
      {"nothing", {}, false},
      {"a BMP's signature alone", {'B', 'M'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(HasStudioMark(c.bytes.data(), c.bytes.size()), c.marked);
  }
}

}  // namespace
