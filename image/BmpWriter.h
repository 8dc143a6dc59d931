// SPDX-License-Identifier: GPL-3.0-or-later
// BMP files made from a description and a pixel function: how the sample
// generator, the tests and the benchmarks make their bitmaps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The fields of a bottom-up BMP file. They are written as given, whatever
// they say, so that tests can make malformed files as well as sound ones.
struct CBmpLayout {
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::uint16_t m_nBitCount = 24;
  std::uint32_t m_nCompression = 0;
  std::uint32_t m_nHeaderSize = 40;  // info header bytes; those past the first 40 are zero
  std::uint32_t m_nClrUsed = 0;
  std::uint32_t m_nPelsPerMetre = 0;  // horizontal and vertical resolution
  std::vector<std::uint32_t> m_palette;  // colour-table entries, 0xRRGGBB
};

// The stored value of pixel (x, y), y counted from the top: a colour-table
// index, a 5-5-5 value, or 0xRRGGBB.
using BmpPixelFunc = std::function<std::uint32_t(std::int32_t x, std::int32_t y)>;

// The whole file: file header, info header, colour table, then the rows
// bottom-up, each padded to a multiple of 4 bytes. A pixel takes the low
// bitCount / 8 bytes of its value, little-endian (at most 4); pixels of
// fewer than 8 bits, and all pixels without a function, stay 0.
std::vector<std::uint8_t> EncodeBmp(const CBmpLayout& layout, const BmpPixelFunc& pixel);
// The same file's headers and colour table alone, up to its first row.
std::vector<std::uint8_t> EncodeBmpHead(const CBmpLayout& layout);
