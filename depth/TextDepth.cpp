// SPDX-License-Identifier: GPL-3.0-or-later
// Text depth: the lines fitted into the frame, drawn as coverage by FreeType,
// raised by a bevel from the coverage's distance transform.
#include "depth/TextDepth.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "depth/DistanceTransform.h"
#include "depth/FontSet.h"
#include "depth/TextShape.h"
#include "framework/AfxThreads.h"

namespace {

// The default bevel, a share of the letter height.
constexpr double kDefaultBevelShare = 0.05;
// FreeType's largest size, in pixels an em.
constexpr double kMaxEmPixels = 16000;

// The next code point of UTF-8 at `i`, which it advances; false for
// anything but the shortest form of a scalar value.
bool NextCodePoint(const std::string& text, std::size_t& i, char32_t& c) {
  // `i` must be inside the text on entry, and it moves only on success. For C3 A9 the lead gives
  // 3, and 3 << 6 | 0x29 makes U+00E9.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    c = lead, length = 1;
  } else if ((lead & 0xE0) == 0xC0) {
    c = lead & 0x1F, length = 2, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    c = lead & 0x0F, length = 3, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    c = lead & 0x07, length = 4, least = 0x10000;
  } else {
    return false;
  }
  // Written as a subtraction so that a sequence cut off by the end of the text is refused before
  // its missing bytes are read.
  if (text.size() - i < length) return false;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // `least` refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  // Surrogates and values past U+10FFFF are refused too.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  i += length;
  return true;
}

// Adds a rendered glyph's bitmap to the coverage at (x, y), its top left, clipped to the frame.
void AddBitmap(const FT_Bitmap& bitmap, std::int64_t x, std::int64_t y, std::int32_t width, std::int32_t height,
               std::vector<std::uint8_t>& coverage) {
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const std::int64_t ty = y + row;
    if (ty < 0 || ty >= height) continue;
    const unsigned char* from = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
    std::uint8_t* to = coverage.data() + std::size_t(ty) * std::size_t(width);
    // At x = -3 the copy begins at column 3; at x = 95 in a frame 100 wide it ends at column 5. A
    // glyph wholly outside leaves an empty range.
    const std::int64_t begin = std::max<std::int64_t>(0, -x);
    const std::int64_t end = std::min<std::int64_t>(bitmap.width, width - x);
    for (std::int64_t col = begin; col < end; ++col) {
      // Glyphs that overlap or touch add up and stop at 255: 200 + 100 would otherwise wrap to 44
      // and leave a dark seam.
      const unsigned sum = unsigned{to[x + col]} + from[col];
      to[x + col] = static_cast<std::uint8_t>(std::min(sum, 255u));
    }
  }
}

// Draws every glyph, scaled by `scale` about the ink's centre to the frame's centre.
void DrawGlyphs(CFontSet& fonts, const CShapedText& shaped, double emPixels, std::int32_t width,
                std::int32_t height, std::vector<std::uint8_t>& coverage) {
  // Glyph positions were laid out at kShapePixels an em, so they need this factor, while the
  // outlines are loaded at the final size.
  const double scale = emPixels / kShapePixels;
  const double centreX = (shaped.m_ink.m_dLeft + shaped.m_ink.m_dRight) / 2;
  const double centreY = (shaped.m_ink.m_dTop + shaped.m_ink.m_dBottom) / 2;
  std::int32_t sizedFace = -1;
  for (const CPlacedGlyph& glyph : shaped.m_glyphs) {
    FT_Face face = fonts.Face(glyph.m_nFace);
    if (!face) continue;
    // The size is set again only when the face changes; starting from -1 makes a first glyph of
    // face 0 set it too.
    if (glyph.m_nFace != sizedFace) {
      // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is a pixel: 100.5 pixels
      // becomes 6432.
      FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(emPixels * 64)), 72, 72);
      sizedFace = glyph.m_nFace;
    }
    // Without hinting the outlines keep the proportions they have at other sizes. Embedded bitmaps
    // are ruled out because the outline is shifted below.
    if (FT_Load_Glyph(face, glyph.m_nGlyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    const double x = (glyph.m_dX - centreX) * scale + width / 2.0;
    const double y = (glyph.m_dY - centreY) * scale + height / 2.0;
    // Whole pixels go to AddBitmap and the rest moves the outline: x = 10.25 draws at 10 with a
    // shift of 16/64. The vertical shift is negated because FreeType's y points up and the frame's
    // down.
    const double whole_x = std::floor(x), whole_y = std::floor(y);
    FT_Outline_Translate(&face->glyph->outline, static_cast<FT_Pos>(std::lround((x - whole_x) * 64)),
                         -static_cast<FT_Pos>(std::lround((y - whole_y) * 64)));
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < 0) continue;
    AddBitmap(bitmap, static_cast<std::int64_t>(whole_x) + face->glyph->bitmap_left,
              static_cast<std::int64_t>(whole_y) - face->glyph->bitmap_top, width, height, coverage);
  }
}

// The bevel's height, 0 at the edge to 1 at `bevel` pixels inside, rising
// like a quarter of a sine so that it meets the flat top without a crease.
double BevelHeight(double distance, double bevel) {
  // For a bevel of 8, a distance of 4 gives sin(pi/4), about 0.71. The division needs a bevel
  // above 0, which RaiseLetters checks before calling.
  if (distance >= bevel) return 1;
  return std::sin(distance / bevel * (std::numbers::pi / 2));
}

// The depth: coverage times the bevel's height at each pixel's distance to the outside.
void RaiseLetters(const std::vector<std::uint8_t>& coverage, double bevel, std::int32_t threads, CDepthMap& depth) {
  std::vector<std::uint32_t> squared;
  if (bevel > 0) {
    // The cap leaves room for the half pixel taken off below: a bevel of 2.5 gives 4, and 4 - 0.5
    // is still on the flat top. Without a bevel `squared` stays empty and is not read.
    const auto cap = static_cast<std::int32_t>(std::ceil(bevel)) + 1;
    SquaredDistanceToOutside(coverage, depth.m_nWidth, depth.m_nHeight, cap, threads, squared);
  }
  // Threads draw row numbers from this counter until it passes the height. Each row goes to one
  // thread, so the writes need no lock.
  std::atomic<std::int32_t> nextRow{0};
  RunOnThreads(ThreadCount(threads), [&](std::int32_t) {
    for (std::int32_t y; (y = nextRow.fetch_add(1)) < depth.m_nHeight;) {
      const std::size_t start = std::size_t(y) * std::size_t(depth.m_nWidth);
      std::uint16_t* out = depth.Row(y);
      for (std::int32_t x = 0; x < depth.m_nWidth; ++x) {
        const std::uint8_t c = coverage[start + std::size_t(x)];
        if (c == 0) continue;
        // The edge lies half a pixel inside the nearest uncovered pixel.
        const double height = bevel > 0 ? BevelHeight(std::sqrt(double(squared[start + std::size_t(x)])) - 0.5, bevel) : 1;
        // Full coverage on the flat top gives 65535; coverage 128 there gives 32896, so the
        // smoothed edge fades out even without a bevel.
        out[x] = static_cast<std::uint16_t>(std::lround(65535.0 * c / 255.0 * height));
      }
    }
  });
}

}  // namespace

bool SplitDepthText(const std::string& text, std::vector<std::u32string>& lines, std::string& error) {
  // There is one line from the start, so lines.back() is valid throughout.
  lines.assign(1, {});
  std::int64_t characters = 0;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!NextCodePoint(text, i, c)) {
      error = "the text is not UTF-8";
      return false;
    }
    // Code points are counted as typed, so a backslash and the 'n' after it count as two.
    if (++characters > kMaxTextCharacters) {
      error = "the text is longer than " + std::to_string(kMaxTextCharacters) + " characters";
      return false;
    }
    // After a backslash, 'n' starts a line and a second backslash yields a single one. Before
    // anything else the backslash is kept, so "\t" stays two characters.
    if (escaped) {
      escaped = false;
      if (c == 'n') {
        lines.emplace_back();
        continue;
      }
      if (c != '\\') lines.back() += U'\\';
    } else if (c == '\\') {
      escaped = true;
      continue;
    }
    if (c == '\n') {
      // Drops the CR of a CRLF line end; a CR elsewhere stays in the line.
      if (!lines.back().empty() && lines.back().back() == U'\r') lines.back().pop_back();
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  // A backslash that ends the text has nothing to escape and is kept.
  if (escaped) lines.back() += U'\\';
  if (characters == 0) {
    error = "the text is empty";
    return false;
  }
  return true;
}

bool RenderTextDepth(CFontSet& fonts, const CTextDepthRequest& request, CDepthMap& depth, std::string& error,
                     CTextDepthLayout* layout) {
  std::vector<std::u32string> lines;
  if (!SplitDepthText(request.m_strText, lines, error)) return false;
  // All work goes into a local frame that is moved out at the end, so a failure leaves the
  // caller's `depth` and `layout` untouched.
  CDepthMap frame;
  if (!frame.Allocate(request.m_nWidth, request.m_nHeight)) {
    error = "a frame of " + std::to_string(request.m_nWidth) + "x" + std::to_string(request.m_nHeight) +
            " is too large";
    return false;
  }
  frame.m_nSourceBits = 16;
  CShapedText shaped;
  ShapeLines(fonts, lines, shaped);
  const double inkWidth = shaped.m_ink.m_dRight - shaped.m_ink.m_dLeft;
  const double inkHeight = shaped.m_ink.m_dBottom - shaped.m_ink.m_dTop;
  if (shaped.m_ink.m_bEmpty || inkWidth <= 0 || inkHeight <= 0) {
    error = "the text draws nothing";
    return false;
  }
  const double margin = FrameMargin(request.m_nWidth, request.m_nHeight);
  // The tighter side decides: ink of 500x100 in a 1000x500 frame with a margin of 50 gets min(1.8,
  // 4) = 1.8 times the shaping size.
  const double room = std::min((request.m_nWidth - 2 * margin) / inkWidth, (request.m_nHeight - 2 * margin) / inkHeight);
  const double emPixels = std::clamp(kShapePixels * room, 1.0, kMaxEmPixels);

  // A negative request means the default, rounded to whole pixels: 10 for an em of 200, but 0, so
  // no bevel, for an em of 8.
  const double bevel = request.m_dBevel < 0 ? std::round(emPixels * kDefaultBevelShare) : request.m_dBevel;
  if (bevel > emPixels / 2) {
    error = "a bevel of " + std::to_string(std::lround(bevel)) + " px is more than half the letter height: at most " +
            std::to_string(static_cast<long>(emPixels / 2)) + " px here";
    return false;
  }
  std::vector<std::uint8_t> coverage(frame.m_depth.size(), 0);
  DrawGlyphs(fonts, shaped, emPixels, frame.m_nWidth, frame.m_nHeight, coverage);
  // Ink measured in shaping does not ensure pixels: DrawGlyphs skips glyphs it cannot load or
  // render.
  if (std::all_of(coverage.begin(), coverage.end(), [](std::uint8_t c) { return c == 0; })) {
    error = "the text draws nothing";
    return false;
  }
  RaiseLetters(coverage, bevel, request.m_nThreads, frame);
  depth = std::move(frame);
  if (layout) *layout = CTextDepthLayout{emPixels, bevel};
  return true;
}
