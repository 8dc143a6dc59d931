// SPDX-License-Identifier: GPL-3.0-or-later
// BMP files made from a description and a pixel function.
#include "image/BmpWriter.h"

#include "image/DibImage.h"

std::vector<std::uint8_t> EncodeBmpHead(const CBmpLayout& layout) {
  const auto height = static_cast<std::size_t>(layout.m_nHeight);
  const auto stride = static_cast<std::size_t>(DibStride(layout.m_nWidth, layout.m_nBitCount));
  const std::size_t bitsOffset = kFileHeaderSize + layout.m_nHeaderSize + 4 * layout.m_palette.size();
  std::vector<std::uint8_t> bytes(bitsOffset, 0);
  auto put32 = [&](std::size_t at, std::uint32_t value) { PutU32(bytes.data() + at, value); };
  auto put16 = [&](std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  auto info = [](std::int32_t field) { return std::size_t{kFileHeaderSize} + std::size_t(field); };

  put16(kBfType, kBmpSignature);
  put32(kBfSize, static_cast<std::uint32_t>(bitsOffset + stride * height));
  put32(kBfOffBits, static_cast<std::uint32_t>(bitsOffset));
  put32(info(kBiSize), layout.m_nHeaderSize);
  put32(info(kBiWidth), static_cast<std::uint32_t>(layout.m_nWidth));
  put32(info(kBiHeight), static_cast<std::uint32_t>(layout.m_nHeight));
  put16(info(kBiPlanes), 1);
  put16(info(kBiBitCount), layout.m_nBitCount);
  put32(info(kBiCompression), layout.m_nCompression);
  put32(info(kBiSizeImage), static_cast<std::uint32_t>(stride * height));
  put32(info(24), layout.m_nPelsPerMetre);
  put32(info(28), layout.m_nPelsPerMetre);
  put32(info(kBiClrUsed), layout.m_nClrUsed);
  // Entries are stored blue, green, red, 0: 0xRRGGBB little-endian.
  for (std::size_t i = 0; i < layout.m_palette.size(); ++i)
    put32(kFileHeaderSize + layout.m_nHeaderSize + 4 * i, layout.m_palette[i]);
  return bytes;
}

std::vector<std::uint8_t> EncodeBmp(const CBmpLayout& layout, const BmpPixelFunc& pixel) {
  const auto width = static_cast<std::size_t>(layout.m_nWidth);
  const auto height = static_cast<std::size_t>(layout.m_nHeight);
  const auto stride = static_cast<std::size_t>(DibStride(layout.m_nWidth, layout.m_nBitCount));
  std::vector<std::uint8_t> bytes = EncodeBmpHead(layout);
  const std::size_t bitsOffset = bytes.size();
  bytes.resize(bitsOffset + stride * height, 0);
  const std::size_t pixelBytes = layout.m_nBitCount / 8;
  if (!pixel || pixelBytes == 0) return bytes;
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = bytes.data() + bitsOffset + stride * (height - 1 - y);
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t value = pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      for (std::size_t b = 0; b < pixelBytes && b < 4; ++b)
        row[x * pixelBytes + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
  }
  return bytes;
}
