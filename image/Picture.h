// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures of studio jobs: colour at 8 bits a channel, depth at 16 bits.
// Rows run top-down without padding; sizes are checked before allocating.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

// The most pixels a studio picture may hold unless a job sets a lower guard.
constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 31;

// Whether a width × height picture of `bytesPerPixel` fits under `maxPixels`
// and in memory sizes; checked by division, so nothing can overflow.
inline bool PictureSizeFits(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                            std::int64_t maxPixels = kMaxPicturePixels) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
  if (maxPixels > kMaxPicturePixels) maxPixels = kMaxPicturePixels;
  if (width > maxPixels / height) return false;
  return width * height <= std::numeric_limits<std::int64_t>::max() / bytesPerPixel;
}

// The depth of a colour: its brightness, (red + green + blue) / 3, on the
// 16-bit scale and rounded; a grey level v gives v * 257 exactly.
inline std::uint16_t DepthOfRgb8(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return static_cast<std::uint16_t>(((red + green + blue) * 65535 + 382) / 765);
}
inline std::uint16_t DepthOfRgb16(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return static_cast<std::uint16_t>((red + green + blue + 1) / 3);
}
// The other way: the nearest 8-bit grey level of a depth (v * 257 is level v exactly).
inline std::uint8_t GreyOfDepth(std::uint16_t depth) {
  return static_cast<std::uint8_t>((std::uint32_t{depth} + 128) / 257);
}
// The nearest sum of three 8-bit channels, 0 ... 765, to a depth: for a
// depth DepthOfRgb8 gave, the very sum it came from (neighbouring sums lie
// 85.7 depth steps apart).
inline std::uint32_t ColourSumOfDepth(std::uint16_t depth) {
  return (std::uint32_t{depth} * 765 + 32767) / 65535;
}

// Red, green, blue bytes a pixel.
struct CPicture {
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::vector<std::uint8_t> m_rgb;
  // The file's colour table (0xRRGGBB) when the picture came from one, so
  // that a writer can keep a palette while every pixel's colour is in it.
  std::vector<std::uint32_t> m_palette;

  bool Allocate(std::int32_t width, std::int32_t height, std::int64_t maxPixels = kMaxPicturePixels) {
    if (!PictureSizeFits(width, height, 3, maxPixels)) return false;
    m_nWidth = width;
    m_nHeight = height;
    m_rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    return true;
  }
  std::uint8_t* Row(std::int32_t y) { return m_rgb.data() + std::size_t(y) * std::size_t(m_nWidth) * 3; }
  const std::uint8_t* Row(std::int32_t y) const {
    return m_rgb.data() + std::size_t(y) * std::size_t(m_nWidth) * 3;
  }
};

// Depth from 0 (the background plane) to 65535 (nearest), one value a pixel.
struct CDepthMap {
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::vector<std::uint16_t> m_depth;
  std::int32_t m_nSourceBits = 8;  // precision of the file it came from: 8 or 16

  bool Allocate(std::int32_t width, std::int32_t height, std::int64_t maxPixels = kMaxPicturePixels) {
    if (!PictureSizeFits(width, height, 2, maxPixels)) return false;
    m_nWidth = width;
    m_nHeight = height;
    m_depth.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return true;
  }
  std::uint16_t* Row(std::int32_t y) { return m_depth.data() + std::size_t(y) * std::size_t(m_nWidth); }
  const std::uint16_t* Row(std::int32_t y) const {
    return m_depth.data() + std::size_t(y) * std::size_t(m_nWidth);
  }
};

// Where a reader puts a depth map's rows when they are taken as they
// arrive, top-down: RowTo(y) gives the memory of row y (the map's width of
// values; it may throw std::bad_alloc), RowDone(y) says its values are there.
class CDepthRowSink {
 public:
  virtual std::uint16_t* RowTo(std::int32_t y) = 0;
  virtual void RowDone(std::int32_t y) = 0;

 protected:
  ~CDepthRowSink() = default;
};
