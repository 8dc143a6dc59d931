// SPDX-License-Identifier: GPL-3.0-or-later
// The codecs that work on several threads against plain references, at 1,
// 2, 3 and 7 threads: PNG bands joined into one stream of the plainly
// filtered rows, BMP files byte for byte those of the plain BMP writer, and
// BMP rows read from a whole file as the row-by-row reader reads them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "image/BmpDecode.h"
#include "image/BmpWriter.h"
#include "image/PictureDecode.h"
#include "image/PictureEncode.h"
#include "image/PngWrite.h"
#include "image/Random.h"
#include "support/PictureFiles.h"

namespace {

constexpr std::int32_t kThreadCounts[] = {1, 2, 3, 7};

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Smooth ramps with noise on them and runs that repeat: every filter wins somewhere.
void FillSamples(std::uint8_t* bytes, std::size_t size, std::uint64_t seed) {
  CRandom random(seed);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t kind = static_cast<std::uint32_t>(i / 5000 % 3);
    bytes[i] = static_cast<std::uint8_t>(kind == 0   ? random.Below(256)
                                         : kind == 1 ? i / 7 + random.Below(3)
                                                     : (i >= 600 ? bytes[i - 600] : i));
  }
}

// The rows a PNG's IDAT stream holds, each with its filter byte, checking
// every chunk's checksum and the zlib stream's own on the way.
Bytes InflatedRows(const Bytes& png, std::size_t expected) {
  Bytes stream;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = BigEndian32(&png[at]);
    const std::uint8_t* type = &png[at + 4];
    EXPECT_EQ(crc32_z(crc32_z(0, type, 4), type + 4, length), BigEndian32(&png[at + 8 + length]));
    if (std::memcmp(type, "IDAT", 4) == 0) stream.insert(stream.end(), type + 4, type + 4 + length);
    at += 12 + length;
  }
  Bytes rows(expected + 1);
  uLongf size = rows.size();
  EXPECT_EQ(uncompress(rows.data(), &size, stream.data(), stream.size()), Z_OK);
  rows.resize(size);
  return rows;
}

// The rows filtered as the format describes, each with the filter whose
// bytes read as signed add up to the least (the first on a tie), or none.
Bytes PlainFilteredRows(const Bytes& raw, std::size_t rowBytes, std::size_t bpp, bool filter) {
  Bytes out;
  const Bytes zeros(rowBytes, 0);
  for (std::size_t y = 0; y * rowBytes < raw.size(); ++y) {
    const std::uint8_t* row = &raw[y * rowBytes];
    const std::uint8_t* up = y > 0 ? &raw[(y - 1) * rowBytes] : zeros.data();
    Bytes best;
    std::uint64_t bestSum = std::numeric_limits<std::uint64_t>::max();
    for (int type = 0; type < (filter ? 5 : 1); ++type) {
      Bytes candidate{static_cast<std::uint8_t>(type)};
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < rowBytes; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        const int predicted[5] = {0, a, b, (a + b) / 2, paeth};
        const auto v = static_cast<std::uint8_t>(row[i] - predicted[type]);
        candidate.push_back(v);
        sum += v < 128 ? v : 256 - v;
      }
      if (sum < bestSum) {
        bestSum = sum;
        best = candidate;
      }
    }
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

// An RGB picture, a palette picture and a depth map, each tall enough for
// several bands with a short one last.
struct PngCase {
  const char* name;
  CPicture picture;  // empty for the depth map
  CDepthMap depth;
};

std::vector<PngCase> PngCases() {
  std::vector<PngCase> cases;
  const std::int32_t rgbWidth = 20000, rgbHeight = std::int32_t(3 * PngBandRows(3 * rgbWidth) + 1);
  PngCase rgb{"RGB", {}, {}};
  rgb.picture.Allocate(rgbWidth, rgbHeight);
  FillSamples(rgb.picture.m_rgb.data(), rgb.picture.m_rgb.size(), 1);
  cases.push_back(std::move(rgb));

  std::vector<std::uint8_t> levels(256);
  for (int i = 0; i < 256; ++i) levels[std::size_t(i)] = static_cast<std::uint8_t>(i);
  const std::int32_t indexWidth = 70000;
  cases.push_back({"palette", PalettePicture(indexWidth, std::int32_t(3 * PngBandRows(indexWidth) + 2), 200, levels, 5), {}});

  const std::int32_t depthWidth = 30000, depthHeight = std::int32_t(4 * PngBandRows(2 * depthWidth) - 1);
  PngCase depth{"16-bit depth", {}, {}};
  depth.depth.Allocate(depthWidth, depthHeight);
  FillSamples(reinterpret_cast<std::uint8_t*>(depth.depth.m_depth.data()), depth.depth.m_depth.size() * 2, 9);
  cases.push_back(std::move(depth));
  return cases;
}

// The rows as the file stores them: RGB, palette indices, big-endian 16-bit samples.
Bytes RawRows(const PngCase& c) {
  if (c.picture.m_nWidth == 0) {
    Bytes raw;
    for (const std::uint16_t d : c.depth.m_depth) raw.insert(raw.end(), {std::uint8_t(d >> 8), std::uint8_t(d)});
    return raw;
  }
  Bytes indices;
  return PaletteIndices(c.picture, indices) ? indices : c.picture.m_rgb;
}

TEST(ParallelCodec, PngBandsJoinIntoOneStreamOfThePlainlyFilteredRows) {
  for (const PngCase& c : PngCases()) {
    const bool isDepth = c.picture.m_nWidth == 0;
    const std::size_t width = std::size_t(isDepth ? c.depth.m_nWidth : c.picture.m_nWidth);
    const bool indexed = !isDepth && !c.picture.m_palette.empty();
    const std::size_t bpp = isDepth ? 2 : indexed ? 1 : 3;
    const Bytes raw = RawRows(c);
    for (const int level : {-1, 0, 6}) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      Bytes first;
      for (const std::int32_t threads : kThreadCounts) {
        Bytes png;
        std::string reason;
        ASSERT_TRUE(isDepth ? EncodeDepthPng(c.depth, level, png, reason, {}, threads)
                            : EncodePng(c.picture, level, png, reason, "Olmaris", threads))
            << reason;
        if (threads == 1) {
          first = png;
          // Unfiltered at the fast default and for palette indices; adaptive otherwise.
          EXPECT_EQ(InflatedRows(png, raw.size() + raw.size() / (width * bpp)),
                    PlainFilteredRows(raw, width * bpp, bpp, level >= 0 && !indexed));
        } else {
          EXPECT_EQ(png, first) << threads << " threads";
        }
      }
      // And it reads back to the same pixels.
      std::string reason;
      if (isDepth) {
        CDepthMap back;
        ASSERT_TRUE(DecodeDepth(first.data(), first.size(), kDefaultMaxPixels, back, reason)) << reason;
        EXPECT_EQ(back.m_depth, c.depth.m_depth);
      } else {
        CPicture back;
        ASSERT_TRUE(DecodeTexture(first.data(), first.size(), kDefaultMaxPixels, back, reason)) << reason;
        EXPECT_EQ(back.m_rgb, c.picture.m_rgb);
      }
    }
  }
}

TEST(ParallelCodec, BmpFilesAreThoseOfThePlainWriterOnAnyThreadCount) {
  std::vector<std::uint8_t> levels(256);
  for (int i = 0; i < 256; ++i) levels[std::size_t(i)] = static_cast<std::uint8_t>(i);
  // Rows of 3001 pixels: padded, and several bands of them.
  CPicture palette = PalettePicture(3001, 300, 256, levels, 3);
  CPicture rgb = palette;
  rgb.m_palette.clear();
  for (const CPicture* picture : {&rgb, &palette}) {
    const bool indexed = !picture->m_palette.empty();
    SCOPED_TRACE(indexed ? "palette" : "RGB");
    CBmpLayout layout;
    layout.m_nWidth = picture->m_nWidth;
    layout.m_nHeight = picture->m_nHeight;
    layout.m_nBitCount = indexed ? 8 : 24;
    if (indexed) {
      layout.m_palette = picture->m_palette;
      layout.m_nClrUsed = static_cast<std::uint32_t>(picture->m_palette.size());
    }
    Bytes indices;
    PaletteIndices(*picture, indices);
    const Bytes plain = EncodeBmp(layout, [&](std::int32_t x, std::int32_t y) -> std::uint32_t {
      const std::size_t i = std::size_t(y) * std::size_t(picture->m_nWidth) + std::size_t(x);
      if (indexed) return indices[i];
      const std::uint8_t* p = &picture->m_rgb[3 * i];
      return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    });
    for (const std::int32_t threads : kThreadCounts) {
      Bytes file;
      ASSERT_TRUE(EncodeBmpPicture(*picture, file, threads));
      EXPECT_EQ(file, plain) << threads << " threads";
    }
  }
}

// Memory whose length is not known in advance, as a pipe's: rows are read one by one.
class CUnsizedSource : public CByteSource {
 public:
  explicit CUnsizedSource(const Bytes& bytes) : m_bytes(bytes) {}
  std::int64_t Read(std::uint8_t* to, std::size_t count) override {
    const std::size_t n = std::min(count, m_bytes.size() - m_nAt);
    std::memcpy(to, m_bytes.data() + m_nAt, n);
    m_nAt += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const Bytes& m_bytes;
  std::size_t m_nAt = 0;
};

TEST(ParallelCodec, BmpRowsOfAWholeFileAreThoseOfTheRowByRowReader) {
  std::vector<std::uint8_t> levels{0, 17, 64, 128, 200, 255};
  const CPicture small = PalettePicture(301, 37, 16, levels, 7);
  const CPicture twoColours = PalettePicture(301, 37, 2, levels, 9);
  // Over one block of stored rows, so that the rows come in several blocks.
  const CPicture large = PalettePicture(3000, 1100, 16, levels, 8);
  const std::vector<std::uint8_t> alpha(std::size_t(301) * 37, 100);
  struct Case {
    const char* name;
    const CPicture& picture;
    BmpVariant variant;
    bool withAlpha;
  } cases[] = {
      {"8-bit table, bottom-up", small, {.bitCount = 8}, false},
      {"4-bit table, top-down", small, {.bitCount = 4, .topDown = true}, false},
      {"1-bit table", twoColours, {.bitCount = 1}, false},
      {"16-bit 5-6-5", small, {.bitCount = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F, 0}}, false},
      {"32-bit with alpha", small,
       {.bitCount = 32, .compression = 6, .headerSize = 56, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, true},
      {"24-bit over several blocks", large, {.bitCount = 24}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = MakeBmpVariant(c.picture, c.variant, c.withAlpha ? alpha : std::vector<std::uint8_t>{});
    std::string reason;
    CUnsizedSource unsized(file);
    CByteReader rowByRow(unsized);
    CDepthMap expected;
    ASSERT_EQ(ReadBmpDepth(rowByRow, kDefaultMaxPixels, expected, reason), BmpError::kNone) << reason;
    CUnsizedSource unsizedAgain(file);
    CByteReader rowByRowAgain(unsizedAgain);
    CPicture expectedPicture;
    ASSERT_EQ(ReadBmp(rowByRowAgain, kDefaultMaxPixels, true, expectedPicture, reason), BmpError::kNone) << reason;
    for (const std::int32_t threads : kThreadCounts) {
      CMemorySource whole(file.data(), file.size());
      CByteReader reader(whole);
      CDepthMap depth;
      ASSERT_EQ(ReadBmpDepth(reader, kDefaultMaxPixels, depth, reason, threads), BmpError::kNone) << reason;
      EXPECT_EQ(depth.m_depth, expected.m_depth) << threads << " threads";
    }
    CPicture picture;
    ASSERT_EQ(DecodeBmp(file.data(), file.size(), kDefaultMaxPixels, true, picture, reason), BmpError::kNone);
    EXPECT_EQ(picture.m_rgb, expectedPicture.m_rgb);
  }
}

}  // namespace
