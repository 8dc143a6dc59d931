// SPDX-License-Identifier: GPL-3.0-or-later
// The studio's picture readers on fuzzed bytes, with the rules their
// outcomes must keep.
#include "fuzz/FuzzReader.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzOutcome.h"
#include "image/BmpDecode.h"
#include "image/JpegDecode.h"
#include "image/PictureConvert.h"
#include "image/PictureDecode.h"
#include "image/PictureEncode.h"
#include "image/PngDecode.h"

namespace {

// Pictures up to this many pixels are written and read back as well.
constexpr std::int64_t kRoundTripPixels = 1 << 16;

[[noreturn]] void Fail(const char* rule) {
  std::fprintf(stderr, "fuzz reader: %s\n", rule);
  std::abort();
}

void Require(bool holds, const char* rule) {
  if (!holds) Fail(rule);
}

void CheckRefusal(bool empty, const std::string& reason) {
  Require(empty, "a refused file left pixels behind");
  Require(!reason.empty(), "a refusal without a reason");
}

void CheckPicture(const CPicture& p) {
  Require(p.m_nWidth > 0 && p.m_nHeight > 0, "a picture without pixels");
  Require(PictureSizeFits(p.m_nWidth, p.m_nHeight, 3, kFuzzMaxPixels), "a picture past the guard");
  Require(p.m_rgb.size() == std::size_t(p.m_nWidth) * std::size_t(p.m_nHeight) * 3, "pixels and size disagree");
  Require(p.m_palette.size() <= 256, "a palette of more than 256 entries");
}

void CheckDepth(const CDepthMap& d, const CPicture& p) {
  Require(d.m_nWidth == p.m_nWidth && d.m_nHeight == p.m_nHeight, "depth and colour differ in size");
  Require(d.m_depth.size() == std::size_t(d.m_nWidth) * std::size_t(d.m_nHeight), "depth and size disagree");
  Require(d.m_nSourceBits == 8 || d.m_nSourceBits == 16, "a depth precision other than 8 or 16 bits");
}

// PNG and BMP both hold 8-bit RGB and palettes exactly.
void CheckRoundTrip(const CPicture& picture) {
  if (std::int64_t{picture.m_nWidth} * picture.m_nHeight > kRoundTripPixels) return;
  std::vector<std::uint8_t> indices;
  const bool indexed = PaletteIndices(picture, indices);
  std::vector<std::uint8_t> file;
  std::string reason;
  CPicture back;
  Require(EncodePng(picture, -1, file, reason), "a decoded picture cannot be written as PNG");
  Require(DecodePng(file.data(), file.size(), kFuzzMaxPixels, back, reason), "a written PNG cannot be read");
  Require(back.m_rgb == picture.m_rgb, "a PNG reads back other pixels");
  Require(!indexed || back.m_palette == picture.m_palette, "a PNG reads back another palette");
  Require(EncodeBmpPicture(picture, file), "a decoded picture cannot be written as BMP");
  Require(DecodeBmp(file.data(), file.size(), kFuzzMaxPixels, false, back, reason) == BmpError::kNone,
          "a written BMP cannot be read");
  Require(back.m_rgb == picture.m_rgb, "a BMP reads back other pixels");
}

// A pipe as the readers see one: no length, a few bytes a read.
class CTrickleSource : public CByteSource {
 public:
  CTrickleSource(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}
  std::int64_t Read(std::uint8_t* to, std::size_t count) override {
    const std::size_t n = std::min({count, m_nSize - m_nAt, std::size_t{1} + m_nAt % 13});
    std::copy_n(m_pData + m_nAt, n, to);
    m_nAt += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const std::uint8_t* m_pData;
  std::size_t m_nSize;
  std::size_t m_nAt = 0;
};

// Read as from a pipe, the same outcome as from memory.
void CheckStreamed(const std::uint8_t* data, std::size_t size, bool colour, const CPicture& picture, bool deep,
                   const CDepthMap& depth) {
  CTrickleSource source(data, size), depthSource(data, size);
  CByteReader reader(source), depthReader(depthSource);
  CPicture streamed;
  CDepthMap streamedDepth;
  CPictureError error;
  const bool read = ReadTexture(reader, kFuzzMaxPixels, streamed, error);
  Require(read == colour && streamed.m_rgb == picture.m_rgb && streamed.m_palette == picture.m_palette,
          "a pipe gives another picture than memory");
  const bool readDepth = ReadDepth(depthReader, kFuzzMaxPixels, streamedDepth, error);
  Require(readDepth == deep && (!deep || streamedDepth.m_depth == depth.m_depth),
          "a pipe gives another depth than memory");
}

// A PNG's rows taken one by one as they are decoded, when they come in
// order: the map's values, top-down, and the same outcome.
void CheckPngRows(const std::uint8_t* data, std::size_t size, bool deep, const CDepthMap& depth) {
  CMemorySource source(data, size);
  CByteReader reader(source);
  CPngDepthReader png(reader);
  CPictureError error;
  if (!png.Open(kFuzzMaxPixels, error)) {
    Require(!deep, "a PNG read whole whose header refuses its rows");
    return;
  }
  if (png.Interlaced()) return;
  struct CRows final : CDepthRowSink {
    std::size_t m_nWidth = 0;
    std::vector<std::uint16_t> m_values;
    std::int32_t m_nDone = 0;
    bool m_bInOrder = true;
    std::uint16_t* RowTo(std::int32_t y) override {
      m_values.resize((static_cast<std::size_t>(y) + 1) * m_nWidth);
      return m_values.data() + static_cast<std::size_t>(y) * m_nWidth;
    }
    void RowDone(std::int32_t y) override {
      m_bInOrder = m_bInOrder && y == m_nDone;
      m_nDone = y + 1;
    }
  } rows;
  rows.m_nWidth = static_cast<std::size_t>(png.Width());
  const bool read = png.ReadRows(rows, error);
  Require(rows.m_bInOrder, "rows handed out of order");
  Require(read == deep && (!read || (rows.m_nDone == png.Height() && rows.m_values == depth.m_depth)),
          "rows taken as they arrive give another depth than the whole map");
}

}  // namespace

void RunFuzzReader(FuzzReader reader, const std::uint8_t* data, std::size_t size) {
  CPicture picture;
  CDepthMap depth;
  std::string reason, depthReason;
  bool colour = false, deep = false;
  switch (reader) {
    case FuzzReader::kBmp: {
      colour = DecodeBmp(data, size, kFuzzMaxPixels, false, picture, reason) == BmpError::kNone;
      CPicture onBlack;
      deep = DecodeBmp(data, size, kFuzzMaxPixels, true, onBlack, depthReason) == BmpError::kNone;
      if (deep) {
        Require(onBlack.m_nWidth == picture.m_nWidth && onBlack.m_nHeight == picture.m_nHeight,
                "alpha on black changes a BMP's size");
        Require(DepthFromPicture(onBlack, depth), "no depth from a BMP's colours");
      } else {
        CheckRefusal(onBlack.m_rgb.empty(), depthReason);
      }
      break;
    }
    case FuzzReader::kPng:
      colour = DecodePng(data, size, kFuzzMaxPixels, picture, reason);
      deep = DecodePngDepth(data, size, kFuzzMaxPixels, depth, depthReason);
      if (!deep) CheckRefusal(depth.m_depth.empty(), depthReason);
      CheckPngRows(data, size, deep, depth);
      break;
    case FuzzReader::kJpeg:
      colour = DecodeJpeg(data, size, kFuzzMaxPixels, picture, reason);
      deep = colour && DepthFromPicture(picture, depth);
      break;
  }
  // Through the entry point that sniffs the format, the same outcome.
  const PictureFormat formats[] = {PictureFormat::kBmp, PictureFormat::kPng, PictureFormat::kJpeg};
  if (SniffPicture(data, size) == formats[static_cast<int>(reader)]) {
    CPicture sniffed;
    std::string sniffedReason;
    const bool read = DecodeTexture(data, size, kFuzzMaxPixels, sniffed, sniffedReason);
    Require(read == colour && sniffed.m_rgb == picture.m_rgb && sniffed.m_palette == picture.m_palette,
            "reading by content gives another picture than the format's reader");
    CDepthMap sniffedDepth;
    const bool readDepth = DecodeDepth(data, size, kFuzzMaxPixels, sniffedDepth, sniffedReason);
    Require(readDepth == deep && (!deep || sniffedDepth.m_depth == depth.m_depth),
            "reading depth by content gives another depth than the format's reader");
    CheckStreamed(data, size, colour, picture, deep, depth);
  }
  if (!colour) {
    CheckRefusal(picture.m_rgb.empty() && picture.m_palette.empty(), reason);
    Require(!deep, "depth read from a file colour refuses");
    NoteFuzzOutcome("refused: " + reason);
    return;
  }
  CheckPicture(picture);
  Require(deep, "colour read from a file depth refuses");
  CheckDepth(depth, picture);
  CheckRoundTrip(picture);
  NoteFuzzOutcome("read " + std::to_string(picture.m_nWidth) + " x " + std::to_string(picture.m_nHeight) +
                  (picture.m_palette.empty() ? "" : ", " + std::to_string(picture.m_palette.size()) + " colours") +
                  ", depth " + std::to_string(depth.m_nSourceBits) + " bits");
}
