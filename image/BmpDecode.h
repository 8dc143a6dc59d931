// SPDX-License-Identifier: GPL-3.0-or-later
// The studio's BMP reader: every common variant, on a memory buffer.
// 1, 2, 4 and 8 bits with a colour table (uncompressed or run-length 4/8),
// 16 and 32 bits as 5-5-5 / 8-8-8 or with bit-field masks (alpha included),
// 24 bits; bottom-up or top-down; the OS/2 core and 2.x headers and the
// 40, 52, 56, 108 and 124-byte Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/ByteReader.h"
#include "image/Picture.h"

// Why a file was refused: "malformed" (the file contradicts itself or ends
// early) is kept apart from "valid but not handled".
enum class BmpError {
  kNone,
  kNotBmp,       // no "BM" signature
  kTruncated,    // headers, colour table or pixels end before the file does
  kMalformed,    // fields that cannot describe a picture
  kUnsupported,  // a valid variant this reader does not handle (embedded JPEG/PNG, 64 bits, ...)
  kTooLarge,     // more pixels than the caller allows
};

// What the headers say, checked: sizes positive, fields consistent, the
// colour table and (for uncompressed files) the pixel rows inside the file.
struct CBmpInfo {
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;  // rows, always positive
  bool m_bTopDown = false;
  std::int32_t m_nBitCount = 0;
  std::uint32_t m_nCompression = 0;  // kBmpRgb, kBmpRle8, kBmpRle4 or kBmpBitFields
  std::uint32_t m_nHeaderSize = 0;
  std::uint32_t m_masks[4] = {};  // red, green, blue, alpha; 16 and 32 bits only
  std::vector<std::uint32_t> m_palette;  // 0xRRGGBB, at most 256 entries
  std::size_t m_nPixelOffset = 0;        // start of the pixel data in the file
};

constexpr std::uint32_t kBmpRgb = 0;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitFields = 3;
constexpr std::uint32_t kBmpAlphaBitFields = 6;  // the masks with alpha after a 40-byte header

// The most bytes the headers, masks and colour table take.
constexpr std::size_t kBmpHeadBytes = 14 + 124 + 16 + 256 * 4;

// Reads and checks the headers from the file's first bytes (all of them, or
// kBmpHeadBytes at least, which is all the headers can take). A pixel
// offset past the headers is taken as it is: a file that ends before it is
// cut short, which the pixels' reader finds. On failure `reason` says why.
BmpError ReadBmpInfo(const std::uint8_t* data, std::size_t size, CBmpInfo& info, std::string& reason);

// Decodes the file into `picture` (top-down RGB), reading the pixels in
// pieces into a picture that grows with them. With `alphaOnBlack` each
// colour is multiplied by its alpha, as over black; otherwise alpha is
// ignored. A picture with a colour table keeps it in m_palette. Pixels that
// run-length data skips, or that index past the table, take entry 0 and
// black respectively. The pixel count is checked against `maxPixels` before
// anything large is allocated. From a regular file that holds every row,
// the rows are converted on several threads.
BmpError ReadBmp(CByteReader& reader, std::int64_t maxPixels, bool alphaOnBlack, CPicture& picture,
                 std::string& reason);
// Brightness as depth (DepthOfRgb8), alpha on black, without the colours
// being held whole; on `threads` threads (0: one per processor).
BmpError ReadBmpDepth(CByteReader& reader, std::int64_t maxPixels, CDepthMap& depth, std::string& reason,
                      std::int32_t threads = 0);
// ReadBmp on a file in memory.
BmpError DecodeBmp(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, bool alphaOnBlack,
                   CPicture& picture, std::string& reason);

// Widens an n-bit channel value (1 ≤ n ≤ 8) to 8 bits by repeating its bits,
// so that 0 and the largest value map to 0 and 255 (5 bits: v << 3 | v >> 2).
inline std::uint8_t WidenChannel(std::uint32_t value, std::int32_t bits) {
  std::uint32_t result = 0;
  for (std::int32_t shift = 8 - bits; shift > -bits; shift -= bits)
    result |= shift >= 0 ? value << shift : value >> -shift;
  return static_cast<std::uint8_t>(result);
}
