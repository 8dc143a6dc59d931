// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's icon: the motif at every size, drawn anew rather than
// enlarged, its PNG files, and the scalable picture showing the same.
#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/TestSupport.h"
#include "tools/icongen/IconArt.h"

namespace {

struct CPixel {
  int r, g, b, a;
};

CPixel At(const std::vector<std::uint8_t>& rgba, int size, double ux, double uy) {
  const int x = static_cast<int>(ux * size / 32), y = static_cast<int>(uy * size / 32);
  const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

bool DecodePng(const std::vector<std::uint8_t>& png, int& width, int& height, std::vector<std::uint8_t>& rgba) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_ihdr ihdr{};
  std::size_t length = 0;
  bool ok = spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &length) == 0;
  if (ok) {
    rgba.resize(length);
    ok = spng_decode_image(ctx, rgba.data(), length, SPNG_FMT_RGBA8, 0) == 0;
  }
  spng_ctx_free(ctx);
  width = static_cast<int>(ihdr.width);
  height = static_cast<int>(ihdr.height);
  return ok;
}

}  // namespace

TEST(IconArtTest, EverySizeShowsTheFramedHeartOnItsTexture) {
  EXPECT_EQ(IconSizes(), (std::vector<int>{16, 32, 48, 64, 128, 256}));
  for (int size : IconSizes()) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> icon = DrawIcon(size);
    ASSERT_EQ(icon.size(), static_cast<std::size_t>(size) * size * 4);
    // Points in icon units (32 across), as on the resource icon.
    struct Probe {
      const char* why;
      double x, y;
      CPixel colour;
    } probes[] = {
        {"a rounded-off corner is transparent", 0.1, 0.1, {0, 0, 0, 0}},
        {"the frame's top edge is black", 16, 0.3, {0, 0, 0, 255}},
        {"the frame's left edge is black", 0.3, 16, {0, 0, 0, 255}},
        {"the heart's face is red", 15, 10, {255, 0, 0, 255}},
        {"its side towards the lower right is dark red", 21.5, 17, {128, 0, 0, 255}},
    };
    for (const Probe& p : probes) {
      SCOPED_TRACE(p.why);
      const CPixel c = At(icon, size, p.x, p.y);
      EXPECT_EQ(c.r, p.colour.r);
      EXPECT_EQ(c.g, p.colour.g);
      EXPECT_EQ(c.b, p.colour.b);
      EXPECT_EQ(c.a, p.colour.a);
    }
    // The texture shows all round the heart, in several colours.
    std::vector<std::uint32_t> seen;
    for (double x = 2; x < 30; x += 0.5) {
      const CPixel c = At(icon, size, x, 26 + std::fmod(x, 4));
      EXPECT_EQ(c.a, 255);
      const std::uint32_t rgb = static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
      if (std::find(seen.begin(), seen.end(), rgb) == seen.end()) seen.push_back(rgb);
    }
    EXPECT_GE(seen.size(), 3u);
  }
}

TEST(IconArtTest, TheHeartKeepsClearOfTheFrame) {
  // The texture's colours: a pixel that blends in the heart or the frame is none of them.
  const std::uint32_t texture[] = {0x0000FF, 0x00FFFF, 0x008080, 0xFFFFFF, 0xC0C0C0};
  for (int size : IconSizes()) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> icon = DrawIcon(size);
    // The ring of pixels just inside the frame, short of the rounded corners.
    const int frame = (size + 31) / 32, corner = std::max(3, size / 20);
    auto pixel = [&](int x, int y) {
      const std::uint8_t* p = &icon[(static_cast<std::size_t>(y) * size + x) * 4];
      return p[3] == 255 ? std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2] : 0xFF000000u;
    };
    for (int i = corner; i < size - corner; ++i) {
      for (const auto& [x, y] : {std::pair{i, frame}, std::pair{i, size - 1 - frame}, std::pair{frame, i},
                                std::pair{size - 1 - frame, i}}) {
        const std::uint32_t colour = pixel(x, y);
        EXPECT_NE(std::find(std::begin(texture), std::end(texture), colour), std::end(texture))
            << "at " << x << "," << y << ": " << std::hex << colour;
      }
    }
  }
}

TEST(IconArtTest, LargerSizesAreDrawnAnewNotEnlarged) {
  // Each size against the next smaller one doubled or enlarged pixel by
  // pixel: an enlarged picture would match nearly everywhere.
  const std::pair<int, int> pairs[] = {{16, 32}, {32, 64}, {64, 128}, {128, 256}, {32, 48}};
  for (const auto& [small, large] : pairs) {
    SCOPED_TRACE(std::to_string(small) + " to " + std::to_string(large));
    const std::vector<std::uint8_t> a = DrawIcon(small), b = DrawIcon(large);
    std::size_t differing = 0;
    for (int y = 0; y < large; ++y) {
      for (int x = 0; x < large; ++x) {
        const std::uint8_t* p = &a[(static_cast<std::size_t>(y * small / large) * small + x * small / large) * 4];
        const std::uint8_t* q = &b[(static_cast<std::size_t>(y) * large + x) * 4];
        if (!std::equal(p, p + 4, q)) ++differing;
      }
    }
    EXPECT_GT(differing, static_cast<std::size_t>(large) * large / 5);
  }
}

TEST(IconArtTest, SameBytesEveryTimeAndNoneForSizesOutOfRange) {
  EXPECT_EQ(DrawIcon(48), DrawIcon(48));
  EXPECT_EQ(IconSvg(), IconSvg());
  EXPECT_TRUE(DrawIcon(15).empty());
  EXPECT_TRUE(DrawIcon(1025).empty());
  EXPECT_TRUE(DrawIcon(-64).empty());
}

TEST(IconArtTest, PngHoldsThePixelsExactly) {
  const std::vector<std::uint8_t> icon = DrawIcon(32);
  std::vector<std::uint8_t> png, back;
  std::string reason;
  ASSERT_TRUE(EncodePng(icon, 32, 32, png, reason)) << reason;
  int width = 0, height = 0;
  ASSERT_TRUE(DecodePng(png, width, height, back));
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  EXPECT_EQ(back, icon);

  // Pixels that do not fill the stated size are refused, not read past.
  EXPECT_FALSE(EncodePng(icon, 32, 33, png, reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(EncodePng(icon, 0, 32, png, reason));
}

TEST(IconArtTest, ScalablePictureShowsTheSameMotif) {
  const std::string svg = IconSvg();
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("viewBox=\"0 0 32 32\""), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  if (!HaveCommand("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed";

  // Rendered at 256 pixels, it matches the drawn 256-pixel icon, texture
  // cell for texture cell, but for the outlines' antialiasing.
  CScratchDir dir;
  std::ofstream(dir / "icon.svg", std::ios::binary) << svg;
  const std::string command = "rsvg-convert -w 256 -h 256 -o '" + (dir / "icon.png") + "' '" + (dir / "icon.svg") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(dir / "icon.png", std::ios::binary);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  int width = 0, height = 0;
  std::vector<std::uint8_t> rendered;
  ASSERT_TRUE(DecodePng(png, width, height, rendered));
  ASSERT_EQ(width, 256);
  ASSERT_EQ(height, 256);
  const std::vector<std::uint8_t> drawn = DrawIcon(256);
  std::size_t close = 0;
  for (std::size_t i = 0; i < drawn.size(); i += 4) {
    int difference = 0;
    for (std::size_t c = 0; c < 4; ++c) difference += std::abs(drawn[i + c] - rendered[i + c]);
    if (difference < 24) ++close;
  }
  EXPECT_GT(close, drawn.size() / 4 * 97 / 100);
}
