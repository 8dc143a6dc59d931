// SPDX-License-Identifier: GPL-3.0-or-later
// Depth from text: it reads back, falls back to a CJK face, fills the frame,
// and its bevel rises smoothly; the text's own checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <tuple>

#include "depth/FontSet.h"
#include "depth/TextDepth.h"
#include "image/PictureEncode.h"
#include "support/TestSupport.h"

namespace {

// Renders short texts to 16-bit depth maps and checks the pixels, the layout, the refusals, the
// line splitting and the font choice. Render builds a request, records a test failure if it is
// refused and hands back the map; a negative bevel asks for the default one. Most tests share the
// font set that DefaultFonts opens once, then read the map directly or through InkBox. The OCR and
// CJK tests skip themselves when tesseract or the CJK font is not installed.
CDepthMap Render(CFontSet& fonts, const std::string& text, double bevel = -1, std::int32_t width = 1280,
                 std::int32_t height = 720, CTextDepthLayout* layout = nullptr) {
  CTextDepthRequest request;
  request.m_strText = text;
  request.m_nWidth = width;
  request.m_nHeight = height;
  request.m_dBevel = bevel;
  CDepthMap depth;
  std::string error;
  EXPECT_TRUE(RenderTextDepth(fonts, request, depth, error, layout)) << error;
  return depth;
}

// The set is opened on the first call only, and the result is kept, so every test that asks for
// the fonts fails if opening failed. A nonempty note counts as failure too.
CFontSet& DefaultFonts() {
  static CFontSet fonts;
  static const bool opened = [] {
    std::string note, error;
    return fonts.Open("", note, error) && note.empty();
  }();
  EXPECT_TRUE(opened);
  return fonts;
}

// The box of nonzero depth: left, top, right, bottom (inclusive).
std::array<std::int32_t, 4> InkBox(const CDepthMap& depth) {
  // Starts inside out, so the first inked pixel sets all four sides. A blank 1280 by 720 map gives
  // {1280, 720, -1, -1}.
  std::array<std::int32_t, 4> box{depth.m_nWidth, depth.m_nHeight, -1, -1};
  for (std::int32_t y = 0; y < depth.m_nHeight; ++y)
    for (std::int32_t x = 0; x < depth.m_nWidth; ++x)
      if (depth.Row(y)[x] != 0) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  return box;
}

TEST(TextDepthTest, ReadsBackWithOcr) {
  if (!HaveCommand("tesseract")) GTEST_SKIP() << "tesseract is not installed";
  const CDepthMap depth = Render(DefaultFonts(), "OLMARIS\\nDEPTH 42");
  // Dark letters on white, as printed text is.
  CPicture picture;
  ASSERT_TRUE(picture.Allocate(depth.m_nWidth, depth.m_nHeight));
  for (std::size_t i = 0; i < depth.m_depth.size(); ++i)
    std::fill_n(picture.m_rgb.begin() + std::ptrdiff_t(3 * i), 3, 255 - GreyOfDepth(depth.m_depth[i]));
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(EncodePng(picture, 1, png, error)) << error;
  CScratchDir dir;
  FILE* file = std::fopen((dir / "text.png").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(png.data(), 1, png.size(), file);
  // Closing flushes the buffered bytes; tesseract opens the file by name right after.
  std::fclose(file);
  // tesseract takes an output name without extension and adds .txt itself.
  ASSERT_EQ(ShellStatus("tesseract " + (dir / "text.png") + " " + (dir / "text") + " >/dev/null 2>&1"), 0);
  const std::string read = ReadFileText(dir / "text.txt");
  EXPECT_NE(read.find("OLMARIS"), std::string::npos) << read;
  EXPECT_NE(read.find("DEPTH 42"), std::string::npos) << read;
}

TEST(TextDepthTest, CjkIsDrawnWithTheCjkFont) {
  CFontSet cjk;
  std::string note, error;
  ASSERT_TRUE(cjk.Open("WenQuanYi Micro Hei", note, error)) << error;
  // Open succeeds even when it takes another face, and only the note tells. Without this check the
  // comparison would run against the wrong font.
  if (!note.empty()) GTEST_SKIP() << "the CJK font is not installed: " << note;
  // The default face has no CJK: its fallback draws exactly what the CJK face alone does.
  const CDepthMap fallback = Render(DefaultFonts(), "世界", 0);
  const CDepthMap direct = Render(cjk, "世界", 0);
  EXPECT_EQ(fallback.m_depth, direct.m_depth);
  // And it is the glyphs, not boxes: 世's middle stroke crosses the centre of its left half.
  const std::array<std::int32_t, 4> box = InkBox(fallback);
  EXPECT_LT(box[2] - box[0], 1280 - 2 * 40);
  std::int32_t covered = 0;
  // The column lies a quarter of the way across the box: for 100 to 1100 it is (300 + 1100) / 4 =
  // 350. Each row with ink there adds one.
  for (std::int32_t y = box[1]; y <= box[3]; ++y) covered += fallback.Row(y)[(box[0] * 3 + box[2]) / 4] > 0;
  EXPECT_GT(covered, 0);
  EXPECT_LT(covered, (box[3] - box[1]) / 2) << "a box would cover this column from top to bottom";
}

TEST(TextDepthTest, FillsTheFrameWithAMarginAndCentred) {
  // These strings hold real newlines, where the OCR test passes a backslash and an n; both break a
  // line.
  for (const auto& [text, width, height] : {std::tuple{"W", 1280, 720}, std::tuple{"a long line of text", 640, 640},
                                           std::tuple{"one\ntwo\nthree\nfour", 1280, 720}}) {
    SCOPED_TRACE(text);
    const std::array<std::int32_t, 4> box = InkBox(Render(DefaultFonts(), text, -1, width, height));
    // Integer arithmetic on the shorter side: 43 pixels for 1280 by 720, 38 for 640 by 640.
    const std::int32_t margin = std::min(width, height) * 6 / 100;
    // The box is inclusive, hence the extra 1: ink in column 1279 of 1280 leaves a gap of 0.
    const std::int32_t left = box[0], right = width - 1 - box[2], top = box[1], bottom = height - 1 - box[3];
    EXPECT_LE(std::abs(left - right), 2);
    EXPECT_LE(std::abs(top - bottom), 2);
    // The text keeps its proportions, so only one direction need touch the margin. The smaller gap
    // is that one, and the two checks pin it to within 2 pixels.
    EXPECT_GE(std::min(left, top), margin - 2);
    EXPECT_LE(std::min(left, top), margin + 2) << "one side fits tightly";
  }
}

TEST(TextDepthTest, BevelRisesSmoothlyToAPlateau) {
  CTextDepthLayout layout;
  // The default bevel must come last: the check after the loop reads the layout left by the final
  // render.
  for (const double bevel : {0.0, 12.0, -1.0}) {
    SCOPED_TRACE(bevel);
    const CDepthMap depth = Render(DefaultFonts(), "I", bevel, 1280, 720, &layout);
    // The middle row crosses the upright stem of the letter.
    const std::uint16_t* row = depth.Row(360);
    const std::int32_t left = static_cast<std::int32_t>(std::find_if(row, row + 1280, [](auto v) { return v; }) - row);
    std::int32_t x = left;
    while (x + 1 < 1280 && row[x + 1] >= row[x] && row[x] < 65535) ++x;
    // A dip ends the walk early, below the full value, and so fails here.
    EXPECT_EQ(row[x], 65535) << "rises without a dip until the flat top, at " << x;
    const double rise = x - left;
    EXPECT_NEAR(rise, layout.m_dBevel, 1.5);
    // A bevel of 0 is a wall with no slope to measure, and its rise may be 0, the divisor below.
    // For a rise of 12 the limit is 2 * 65535 / 12 * 1.6, about 17476 per pixel.
    if (bevel != 0) {
      // No step larger than a smooth curve takes: at most twice the mean slope.
      for (std::int32_t k = left; k < x; ++k) EXPECT_LE(row[k + 1] - row[k], 2 * 65535 / rise * 1.6) << k;
    }
    EXPECT_TRUE(std::all_of(row + x, row + x + 20, [](auto v) { return v == 65535; }));
  }
  EXPECT_GT(layout.m_dBevel, 10) << "the default is in proportion to the letters";
}

TEST(TextDepthTest, RefusesTextThatCannotBeDrawn) {
  const struct {
    std::string text;
    double bevel;
    const char* error;
    const char* why;
  } cases[] = {
      {"", -1, "the text is empty", "nothing to draw"},
      {"   \\n ", -1, "the text draws nothing", "spaces and a line break only"},
      {"ab\xff", -1, "the text is not UTF-8", "a byte no UTF-8 has"},
      {"\xc0\xaf", -1, "the text is not UTF-8", "an overlong slash"},
      {"\xed\xa0\x80", -1, "the text is not UTF-8", "a surrogate"},
      {"\xe4\xb8", -1, "the text is not UTF-8", "cut in the middle of a character"},
      {std::string(10001, 'a'), -1, "the text is longer than 10000 characters", "one character too many"},
      {"I", 1000, "a bevel of 1000 px is more than half the letter height", "the letters are not that high"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CTextDepthRequest request;
    request.m_strText = c.text;
    request.m_dBevel = c.bevel;
    CDepthMap depth;
    std::string error;
    // Called directly, since Render expects success.
    EXPECT_FALSE(RenderTextDepth(DefaultFonts(), request, depth, error));
    // Only the beginning is compared, so a message may go on with details.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    EXPECT_TRUE(depth.m_depth.empty());
  }
}

TEST(TextDepthTest, SplitsLinesAtEscapesAndNewlines) {
  std::vector<std::u32string> lines;
  std::string error;
  // The escaped n breaks the line, a doubled backslash stands for one and leaves its n alone, CR
  // LF is a single break, the unknown escape stays as written, and the final newline opens an
  // empty last line.
  ASSERT_TRUE(SplitDepthText("a\\nb\\\\nc\r\nd\\x\n", lines, error));
  EXPECT_EQ(lines, (std::vector<std::u32string>{U"a", U"b\\nc", U"d\\x", U""}));
  // The same vector is passed again: earlier lines must be replaced, not added to.
  ASSERT_TRUE(SplitDepthText("日本\\n語", lines, error));
  EXPECT_EQ(lines, (std::vector<std::u32string>{U"日本", U"語"}));
  // Characters are counted, not bytes: 10000 of three bytes each are fine.
  std::string longest;
  for (int i = 0; i < kMaxTextCharacters; ++i) longest += "語";
  EXPECT_TRUE(SplitDepthText(longest, lines, error)) << error;
}

TEST(TextDepthTest, AMissingFontSaysWhichOneItTook) {
  CFontSet fonts;
  std::string note, error;
  ASSERT_TRUE(fonts.Open("No Such Family Here:bold", note, error)) << error;
  EXPECT_EQ(note, "no font \"No Such Family Here\" installed; using " + fonts.Name());
  EXPECT_FALSE(fonts.Name().empty());
  // Reopening the same set must clear the earlier note and replace the face.
  ASSERT_TRUE(fonts.Open("DejaVu Serif:bold", note, error)) << error;
  EXPECT_EQ(note, "");
  EXPECT_EQ(fonts.Name(), "DejaVu Serif Bold");
}

}  // namespace
