// SPDX-License-Identifier: GPL-3.0-or-later
// Builds BMP files in memory for tests: a picture of a given size and bit
// count whose fields a test can then change one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BmpPicture {
  std::int32_t width = 4;
  std::int32_t height = 3;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t headerSize = 40;  // info header bytes; longer ones are zero-padded
  std::uint32_t clrUsed = 0;
  // Colour-table entries written, as 0x00RRGGBB; 8-bit and smaller pictures
  // get a grey ramp of 2^bitCount entries when this is empty and clrUsed is 0.
  std::vector<std::uint32_t> palette;
  // Raw pixel value at (x, y), y counted from the top; stored in bitCount/8
  // little-endian bytes (whole bytes only).
  std::function<std::uint32_t(std::int32_t x, std::int32_t y)> pixel;
};

// The whole file (EncodeBmp): file header, info header, colour table, bottom-up rows.
std::vector<std::uint8_t> MakeBmp(const BmpPicture& picture);

// A 24-bit texture of width × height, a noise made of the coordinates: the
// mask the video tests render with.
std::vector<std::uint8_t> NoiseMaskBmp(std::int32_t width, std::int32_t height);

// Offset of an info-header field inside the file.
constexpr std::size_t InfoField(std::size_t offset) { return 14 + offset; }

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);
void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);

// Copies of `bytes` broken in one place: a field changed, or the end cut off
// after `size` bytes (the whole when it is shorter).
std::vector<std::uint8_t> WithLe32(std::vector<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);
std::vector<std::uint8_t> WithLe16(std::vector<std::uint8_t> bytes, std::size_t offset, std::uint16_t value);
std::vector<std::uint8_t> CutBytes(std::vector<std::uint8_t> bytes, std::size_t size);

// Writes the whole file; raises std::runtime_error when it cannot.
void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
