// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BmpBuilder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/BmpWriter.h"

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

std::vector<std::uint8_t> WithLe32(std::vector<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  PutLe32(bytes, offset, value);
  return bytes;
}

std::vector<std::uint8_t> WithLe16(std::vector<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  PutLe16(bytes, offset, value);
  return bytes;
}

std::vector<std::uint8_t> CutBytes(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

std::vector<std::uint8_t> MakeBmp(const BmpPicture& picture) {
  CBmpLayout layout{.m_nWidth = picture.width, .m_nHeight = picture.height, .m_nBitCount = picture.bitCount,
                    .m_nCompression = picture.compression, .m_nHeaderSize = picture.headerSize,
                    .m_nClrUsed = picture.clrUsed, .m_palette = picture.palette};
  if (layout.m_palette.empty() && picture.clrUsed == 0 && picture.bitCount <= 8) {
    const std::uint32_t entries = 1u << picture.bitCount;
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint32_t grey = i * 255 / (entries - 1);
      layout.m_palette.push_back(grey << 16 | grey << 8 | grey);
    }
  }
  return EncodeBmp(layout, picture.pixel);
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  WriteBytes(path, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> NoiseMaskBmp(std::int32_t width, std::int32_t height) {
  return MakeBmp({.width = width, .height = height, .bitCount = 24, .pixel = [](std::int32_t x, std::int32_t y) {
                    return (std::uint32_t(x * 7 ^ y * 13) * 40503u) & 0xFFFFFFu;
                  }});
}
