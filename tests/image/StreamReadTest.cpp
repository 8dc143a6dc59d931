// SPDX-License-Identifier: GPL-3.0-or-later
// The readers on streams: the same pictures from a pipe-like source of
// unknown length handing out a few bytes at a time as from memory, JPEG
// byte for byte as TurboJPEG decodes it, the EXIF orientation applied,
// PNG chunks that change no pixel passed over, nothing read past a
// format's end, refusals told apart, and files whose data ends early
// refused before their picture is allocated.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstring>

#include "image/ExifOrientation.h"
#include "image/PictureDecode.h"
#include "image/PictureEncode.h"
#include "support/BmpBuilder.h"
#include "support/HostilePictures.h"
#include "support/PictureFiles.h"

extern std::atomic<std::size_t> g_nLargestNew;

namespace {

// A pipe as a reader sees one: no length, and 1 to 7 bytes a read.
class CTrickleSource : public CByteSource {
 public:
  explicit CTrickleSource(const Bytes& bytes) : m_bytes(bytes) {}
  std::int64_t Read(std::uint8_t* to, std::size_t count) override {
    const std::size_t n = std::min({count, m_bytes.size() - m_nAt, std::size_t{1} + m_nAt % 7});
    std::memcpy(to, m_bytes.data() + m_nAt, n);
    m_nAt += n;
    return static_cast<std::int64_t>(n);
  }
  std::size_t m_nAt = 0;

 private:
  const Bytes& m_bytes;
};

// Counts what a reader takes of a file in memory.
class CCountingSource : public CMemorySource {
 public:
  using CMemorySource::CMemorySource;
  std::int64_t Read(std::uint8_t* to, std::size_t count) override {
    const std::int64_t n = CMemorySource::Read(to, count);
    m_nRead += static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
    return n;
  }
  std::uint64_t Skip(std::uint64_t count) override { return CMemorySource::Skip(count); }
  std::uint64_t m_nRead = 0;
};

CPicture Pattern(std::int32_t width, std::int32_t height) {
  CPicture picture;
  picture.Allocate(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint8_t* p = picture.Row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 255);
    }
  return picture;
}

// TurboJPEG's RGB of a file: the reference the reader is held to.
CPicture TurboRgb(const Bytes& jpeg) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  auto* data = const_cast<std::uint8_t*>(jpeg.data());
  EXPECT_EQ(tjDecompressHeader3(handle, data, jpeg.size(), &width, &height, &subsampling, &colourspace), 0);
  CPicture picture;
  picture.Allocate(width, height);
  const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
  std::vector<std::uint8_t> cmykBytes(std::size_t(width) * std::size_t(height) * 4);
  EXPECT_EQ(tjDecompress2(handle, data, jpeg.size(), cmyk ? cmykBytes.data() : picture.m_rgb.data(), width, 0, height,
                          cmyk ? TJPF_CMYK : TJPF_RGB, 0),
            0);
  tjDestroy(handle);
  if (cmyk)
    for (std::size_t i = 0, o = 0; i < cmykBytes.size(); i += 4, o += 3)
      for (int c = 0; c < 3; ++c)
        picture.m_rgb[o + std::size_t(c)] = static_cast<std::uint8_t>((cmykBytes[i + std::size_t(c)] * cmykBytes[i + 3] + 127) / 255);
  return picture;
}

void ExpectSameFromEverySource(const Bytes& file, const CPicture* reference) {
  CPicture fromMemory, trickled;
  CDepthMap depthFromMemory, depthTrickled;
  std::string reason;
  ASSERT_TRUE(DecodeTexture(file.data(), file.size(), kDefaultMaxPixels, fromMemory, reason)) << reason;
  ASSERT_TRUE(DecodeDepth(file.data(), file.size(), kDefaultMaxPixels, depthFromMemory, reason)) << reason;
  CPictureError error;
  CTrickleSource source(file), depthSource(file);
  CByteReader reader(source), depthReader(depthSource);
  ASSERT_TRUE(ReadTexture(reader, kDefaultMaxPixels, trickled, error)) << error.m_strText;
  ASSERT_TRUE(ReadDepth(depthReader, kDefaultMaxPixels, depthTrickled, error)) << error.m_strText;
  EXPECT_EQ(trickled.m_rgb, fromMemory.m_rgb);
  EXPECT_EQ(trickled.m_palette, fromMemory.m_palette);
  EXPECT_EQ(depthTrickled.m_depth, depthFromMemory.m_depth);
  EXPECT_EQ(depthTrickled.m_nSourceBits, depthFromMemory.m_nSourceBits);
  ASSERT_EQ(depthFromMemory.m_depth.size(), fromMemory.m_rgb.size() / 3);
  if (reference == nullptr) return;
  ASSERT_EQ(fromMemory.m_nWidth, reference->m_nWidth);
  ASSERT_EQ(fromMemory.m_nHeight, reference->m_nHeight);
  EXPECT_EQ(fromMemory.m_rgb, reference->m_rgb);
  // Depth of a JPEG or an 8-bit file is the brightness of its colours.
  if (depthFromMemory.m_nSourceBits != 8) return;
  for (std::size_t i = 0; i < depthFromMemory.m_depth.size(); i += 97)
    EXPECT_EQ(depthFromMemory.m_depth[i],
              DepthOfRgb8(reference->m_rgb[3 * i], reference->m_rgb[3 * i + 1], reference->m_rgb[3 * i + 2]));
}

TEST(StreamRead, PiecesOfUnknownLengthGiveWhatMemoryGives) {
  // Large enough for several of the readers' 64 KB pieces, odd sizes for padding.
  const CPicture picture = Pattern(301, 203);
  const CPicture palette = PalettePicture(301, 203, 16, {0, 85, 170, 255}, 7);
  PngLayout interlaced = RgbPngLayout(picture);
  interlaced.interlaced = true;
  PngLayout grey16{301, 203, 16, 0, true, {}};
  for (std::size_t i = 0; i < 301 * 203; ++i) grey16.samples.push_back(static_cast<std::uint16_t>(i * 977));
  std::vector<std::uint8_t> indices;
  ASSERT_TRUE(PaletteIndices(palette, indices));
  const PngLayout palettePng{301, 203, 4, 3, true, {indices.begin(), indices.end()}, palette.m_palette, {}, -1};
  const struct {
    const char* name;
    Bytes file;
    bool checked;  // the decoded picture is `picture` itself, or TurboJPEG's
  } cases[] = {
      {"PNG RGB", MakePng(RgbPngLayout(picture)), true},
      {"PNG RGB interlaced", MakePng(interlaced), true},
      {"PNG grey 16-bit interlaced", MakePng(grey16), false},
      {"PNG 4-bit palette interlaced", MakePng(palettePng), false},
      {"JPEG baseline, several pieces long", MakeJpeg(picture, 100), true},
      {"JPEG grey", MakeJpeg(picture, 95, true), true},
      {"JPEG progressive", MakeJpeg(picture, 100, false, JpegKind::kProgressive), true},
      {"JPEG CMYK", MakeJpeg(picture, 100, false, JpegKind::kCmyk), true},
      {"BMP 24 bottom-up", MakeBmpVariant(picture, {24}), true},
      {"BMP 32 top-down", MakeBmpVariant(picture, {32, 0, 40, true}), true},
      {"BMP 1 bottom-up", MakeBmpVariant(PalettePicture(301, 203, 2, {0, 255}, 8), {1}), false},
      {"BMP RLE8", MakeBmpVariant(palette, {8, 1}), false},
      {"BMP RLE4", MakeBmpVariant(palette, {4, 2}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool jpeg = c.file[0] == 0xFF;
    const CPicture reference = jpeg ? TurboRgb(c.file) : picture;
    ExpectSameFromEverySource(c.file, c.checked ? &reference : nullptr);
  }
}

// Where each shown pixel (x, y) of a w × h stored picture comes from, as the
// EXIF orientations define it.
std::pair<std::int32_t, std::int32_t> Source(int orientation, std::int32_t x, std::int32_t y, std::int32_t w,
                                             std::int32_t h) {
  switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
  }
}

TEST(StreamRead, JpegIsTurnedAsItsExifOrientationSays) {
  const Bytes plain = MakeJpeg(Pattern(37, 21), 90);
  CPicture stored;
  std::string reason;
  ASSERT_TRUE(DecodeTexture(plain.data(), plain.size(), kDefaultMaxPixels, stored, reason)) << reason;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::to_string(orientation) + (bigEndian ? " big-endian" : " little-endian"));
      const Bytes file = WithExifOrientation(plain, orientation, bigEndian);
      CPicture shown;
      CDepthMap depth;
      ASSERT_TRUE(DecodeTexture(file.data(), file.size(), kDefaultMaxPixels, shown, reason)) << reason;
      ASSERT_TRUE(DecodeDepth(file.data(), file.size(), kDefaultMaxPixels, depth, reason)) << reason;
      const bool turned = orientation >= 5;
      ASSERT_EQ(shown.m_nWidth, turned ? 21 : 37);
      ASSERT_EQ(shown.m_nHeight, turned ? 37 : 21);
      ASSERT_EQ(depth.m_nWidth, shown.m_nWidth);
      ASSERT_EQ(depth.m_nHeight, shown.m_nHeight);
      for (std::int32_t y = 0; y < shown.m_nHeight; ++y)
        for (std::int32_t x = 0; x < shown.m_nWidth; ++x) {
          const auto [sx, sy] = Source(orientation, x, y, 37, 21);
          const std::uint8_t* from = stored.Row(sy) + 3 * sx;
          ASSERT_TRUE(std::equal(from, from + 3, shown.Row(y) + 3 * x)) << x << ", " << y;
          ASSERT_EQ(depth.Row(y)[x], DepthOfRgb8(from[0], from[1], from[2]));
        }
    }
  }
}

TEST(StreamRead, ExifBlocksThatSayNothingOrLieKeepTheStoredOrientation) {
  Bytes good = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0};
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const struct {
    const char* why;
    Bytes block;
    int orientation;
  } cases[] = {
      {"the block itself", good, 6},
      {"cut before the entry's value", Bytes(good.begin(), good.begin() + 24), 1},
      {"no Exif prefix", with(0, 'e'), 1},
      {"an unknown byte order", with(6, 'X'), 1},
      {"not 42", with(8, 43), 1},
      {"the directory past the end", with(10, 200), 1},
      {"the directory inside the header", with(10, 4), 1},
      {"more entries than the block holds", with(14, 2), 1},
      {"orientation as a LONG", with(18, 4), 1},
      {"two values", with(20, 2), 1},
      {"orientation 9", with(24, 9), 1},
      {"orientation 0", with(24, 0), 1},
      {"another tag", with(16, 0x13), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ExifOrientation(c.block.data(), c.block.size()), c.orientation);
  }
}

Bytes Inserted(const Bytes& png, std::size_t at, const Bytes& chunk) {
  Bytes file(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
  file.insert(file.end(), chunk.begin(), chunk.end());
  file.insert(file.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
  return file;
}

TEST(StreamRead, PngChunksThatChangeNoPixelArePassedOverUnread) {
  const CPicture picture = Pattern(40, 30);
  const Bytes png = MakePng(RgbPngLayout(picture));
  const std::size_t afterHeader = 8 + 25;
  // 100 MB of text or profile in a few hundred kilobytes: never inflated.
  Bytes bomb = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  const Bytes zeros = DeflatedZeros(std::size_t{100} << 20);
  bomb.insert(bomb.end(), zeros.begin(), zeros.end());
  Bytes itxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 1, 0, 0, 0};
  itxt.insert(itxt.end(), zeros.begin(), zeros.end());
  Bytes iccp = {'i', 'c', 'c', 0, 0};
  iccp.insert(iccp.end(), zeros.begin(), zeros.end());
  Bytes badChecksum = Chunk("tEXt", {'a', 0, 'b'});
  badChecksum.back() ^= 1;
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"zTXt", Inserted(png, afterHeader, Chunk("zTXt", bomb))},
      {"compressed iTXt", Inserted(png, afterHeader, Chunk("iTXt", itxt))},
      {"iCCP", Inserted(png, afterHeader, Chunk("iCCP", iccp))},
      {"zTXt after the pixels", Inserted(png, png.size() - 12, Chunk("zTXt", bomb))},
      {"an unknown ancillary chunk", Inserted(png, afterHeader, Chunk("quIT", Bytes(70000, 7)))},
      {"a bad checksum on text", Inserted(png, afterHeader, badChecksum)},
      {"an eXIf the library would refuse", Inserted(png, afterHeader, Chunk("eXIf", {1, 2, 3}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_nLargestNew = 0;
    CPicture out;
    CDepthMap depth;
    std::string reason;
    ASSERT_TRUE(DecodeTexture(c.file.data(), c.file.size(), kDefaultMaxPixels, out, reason)) << reason;
    ASSERT_TRUE(DecodeDepth(c.file.data(), c.file.size(), kDefaultMaxPixels, depth, reason)) << reason;
    EXPECT_EQ(out.m_rgb, picture.m_rgb);
    EXPECT_LT(g_nLargestNew.load(), std::size_t{1} << 20);
  }
  // A critical chunk the library does not know still refuses the file.
  const Bytes critical = Inserted(png, afterHeader, Chunk("QUIT", {1}));
  CPicture out;
  std::string reason;
  EXPECT_FALSE(DecodeTexture(critical.data(), critical.size(), kDefaultMaxPixels, out, reason));
}

TEST(StreamRead, NothingIsReadFarPastTheFormatsEnd) {
  const CPicture picture = Pattern(40, 30);
  constexpr std::size_t kTail = std::size_t{4} << 20;
  constexpr std::uint64_t kPiece = std::uint64_t{1} << 16;  // the reader's look-ahead
  for (Bytes file : {MakePng(RgbPngLayout(picture)), MakeJpeg(picture, 90), MakeBmpVariant(picture, {24}),
                     MakeBmpVariant(PalettePicture(40, 30, 16, {0, 85, 170, 255}, 3), {8, 1})}) {
    SCOPED_TRACE(file[0]);
    const std::size_t size = file.size();
    file.resize(size + kTail, 0xFF);
    CCountingSource source(file.data(), file.size());
    CByteReader reader(source);
    CPicture out;
    CPictureError error;
    ASSERT_TRUE(ReadTexture(reader, kDefaultMaxPixels, out, error)) << error.m_strText;
    EXPECT_LE(source.m_nRead, size + kPiece);
  }
}

TEST(StreamRead, RefusalsSayWhichKindTheyAre) {
  const CPicture picture = Pattern(40, 30);
  const Bytes turned = WithExifOrientation(MakeJpeg(picture, 90), 6, false);
  const struct {
    const char* why;
    Bytes file;
    std::int64_t maxPixels;
    EPictureError code;
    std::int64_t width, height;
  } cases[] = {
      {"no bytes", {}, kDefaultMaxPixels, EPictureError::kEmpty, 0, 0},
      {"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, kDefaultMaxPixels, EPictureError::kUnknown, 0, 0},
      {"a PNG cut short", CutBytes(MakePng(RgbPngLayout(picture)), 60), kDefaultMaxPixels, EPictureError::kBad, 0, 0},
      {"a PNG over the guard", MakePng(RgbPngLayout(picture)), 1199, EPictureError::kOverLimit, 40, 30},
      {"a JPEG over the guard", MakeJpeg(picture, 90), 1000, EPictureError::kOverLimit, 40, 30},
      {"a JPEG shown turned: its shown size", turned, 1000, EPictureError::kOverLimit, 30, 40},
      {"a BMP over the guard", MakeBmpVariant(picture, {24}), 1000, EPictureError::kOverLimit, 40, 30},
      {"a BMP cut short", CutBytes(MakeBmpVariant(picture, {24}), 100), kDefaultMaxPixels, EPictureError::kBad, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (bool depth : {false, true}) {
      CMemorySource source(c.file.data(), c.file.size());
      CByteReader reader(source);
      CPicture out;
      CDepthMap map;
      CPictureError error;
      EXPECT_FALSE(depth ? ReadDepth(reader, c.maxPixels, map, error) : ReadTexture(reader, c.maxPixels, out, error));
      EXPECT_EQ(error.m_eCode, c.code);
      EXPECT_FALSE(error.m_strText.empty());
      EXPECT_EQ(error.m_nWidth, c.width);
      EXPECT_EQ(error.m_nHeight, c.height);
    }
  }
}

// Files of a few kilobytes whose headers claim pictures of hundreds of
// megabytes and whose data then ends: each is refused having allocated
// about what it gave.
TEST(StreamRead, DataThatEndsEarlyIsRefusedBeforeThePictureIsAllocated) {
  std::vector<std::uint8_t> rle = MakeBmpVariant(PalettePicture(4, 4, 4, {0, 255}, 5), {8, 1});
  rle.resize(14 + 40 + 16);
  for (int i = 0; i < 500; ++i) rle.insert(rle.end(), {255, 1});  // runs, no row end
  PutLe32(rle, InfoField(4), 10000);
  PutLe32(rle, InfoField(8), 10000);
  const struct {
    const char* why;
    Bytes file;
  } cases[] = {
      {"interlaced 16-bit RGBA PNG, 10000 x 10000", ShortPng(10000, 16, 6, true, 776000)},
      {"1-bit palette PNG, 10000 x 10000", ShortPng(10000, 1, 3, false, 12200)},
      {"CMYK JPEG header alone, 9900 x 9900", JpegHeaderAlone(JpegKind::kCmyk)},
      {"progressive JPEG header alone", JpegHeaderAlone(JpegKind::kProgressive)},
      {"RLE8 BMP, 10000 x 10000, 1 KB of runs", rle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (bool trickle : {false, true}) {
      g_nLargestNew = 0;
      CMemorySource memory(c.file.data(), c.file.size());
      CTrickleSource pipe(c.file);
      CByteReader reader(trickle ? static_cast<CByteSource&>(pipe) : memory);
      CPicture out;
      CPictureError error;
      EXPECT_FALSE(ReadTexture(reader, kDefaultMaxPixels, out, error));
      EXPECT_EQ(error.m_eCode, EPictureError::kBad) << error.m_strText;
      EXPECT_LT(g_nLargestNew.load(), std::size_t{8} << 20);
    }
  }
}

}  // namespace
