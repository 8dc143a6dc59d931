#include "support/BmpBuilder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

std::vector<std::uint8_t> MakeBmp(const BmpPicture& picture) {
  std::vector<std::uint32_t> palette = picture.palette;
  if (palette.empty() && picture.clrUsed == 0 && picture.bitCount <= 8) {
    const std::uint32_t entries = 1u << picture.bitCount;
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint32_t grey = i * 255 / (entries - 1);
      palette.push_back(grey << 16 | grey << 8 | grey);
    }
  }
  const std::size_t stride = (std::size_t(picture.width) * picture.bitCount / 8 + 3) / 4 * 4;
  const std::size_t bitsOffset = 14 + picture.headerSize + 4 * palette.size();
  std::vector<std::uint8_t> bytes(bitsOffset + stride * picture.height, 0);

  bytes[0] = 'B';
  bytes[1] = 'M';
  PutLe32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
  PutLe32(bytes, 10, static_cast<std::uint32_t>(bitsOffset));
  PutLe32(bytes, InfoField(0), picture.headerSize);
  PutLe32(bytes, InfoField(4), static_cast<std::uint32_t>(picture.width));
  PutLe32(bytes, InfoField(8), static_cast<std::uint32_t>(picture.height));
  PutLe16(bytes, InfoField(12), 1);
  PutLe16(bytes, InfoField(14), picture.bitCount);
  PutLe32(bytes, InfoField(16), picture.compression);
  PutLe32(bytes, InfoField(20), static_cast<std::uint32_t>(stride * picture.height));
  PutLe32(bytes, InfoField(32), picture.clrUsed);
  for (std::size_t i = 0; i < palette.size(); ++i)
    PutLe32(bytes, 14 + picture.headerSize + 4 * i, palette[i]);

  const int pixelBytes = picture.bitCount / 8;
  if (picture.pixel && pixelBytes > 0) {
    for (std::int32_t y = 0; y < picture.height; ++y) {
      const std::size_t row = bitsOffset + stride * std::size_t(picture.height - 1 - y);
      for (std::int32_t x = 0; x < picture.width; ++x) {
        const std::uint32_t value = picture.pixel(x, y);
        for (int b = 0; b < pixelBytes && b < 4; ++b)
          bytes[row + std::size_t(x) * pixelBytes + b] = static_cast<std::uint8_t>(value >> (8 * b));
      }
    }
  }
  return bytes;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t TestRandom::Next() {
  std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
