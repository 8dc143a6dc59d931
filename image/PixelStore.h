// SPDX-License-Identifier: GPL-3.0-or-later
// A picture's values as a reader makes them: they grow with the pixels that
// arrive, so a file whose data ends early costs what it gave, not what its
// header claims; and the turns and flips a picture's stored order needs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The first growth, in pixels, whatever arrives first.
constexpr std::size_t kFirstPixels = std::size_t{1} << 16;

template <typename T>
class CPixelStore {
 public:
  // `values` receives `totalPixels` pixels of `channels` values each; pixels
  // never written take `fill` (one pixel's values), else zeros.
  CPixelStore(std::vector<T>& values, std::size_t channels, std::size_t totalPixels, std::vector<T> fill = {})
      : m_values(values), m_nChannels(channels), m_nTotal(totalPixels), m_fill(std::move(fill)) {
    m_values.clear();
    if (std::all_of(m_fill.begin(), m_fill.end(), [](T v) { return v == T{}; })) m_fill.clear();
  }

  // The values of pixels [first, first + count), the store grown to hold
  // them: at least doubled, so all the growing copies no more than the picture.
  T* At(std::size_t first, std::size_t count) {
    const std::size_t end = first + count;
    if (end > m_nHave) Grow(std::max(end, std::min(m_nTotal, std::max(2 * m_nHave, kFirstPixels))));
    return m_values.data() + first * m_nChannels;
  }
  // The whole picture at once, when its data is known to be there.
  void Reserve() { Grow(m_nTotal); }
  std::size_t Pixels() const { return m_nHave; }

 private:
  void Grow(std::size_t pixels) {
    pixels = std::min(pixels, m_nTotal);
    if (pixels <= m_nHave) return;
    m_values.reserve(pixels * m_nChannels);
    m_values.resize(pixels * m_nChannels);
    if (!m_fill.empty())
      for (std::size_t i = m_nHave * m_nChannels; i < m_values.size(); i += m_nChannels)
        std::copy_n(m_fill.data(), m_nChannels, m_values.data() + i);
    m_nHave = pixels;
  }

  std::vector<T>& m_values;
  std::size_t m_nChannels;
  std::size_t m_nTotal;
  std::vector<T> m_fill;
  std::size_t m_nHave = 0;
};

// Rows in the opposite order, in place.
template <typename T>
void FlipRows(std::vector<T>& values, std::size_t rowLength, std::size_t rows) {
  for (std::size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(values.begin() + top * rowLength, values.begin() + (top + 1) * rowLength,
                     values.begin() + bottom * rowLength);
}

// Each row's pixels in the opposite order, in place.
template <typename T>
void MirrorRows(std::vector<T>& values, std::size_t width, std::size_t channels, std::size_t rows) {
  for (std::size_t y = 0; y < rows; ++y) {
    T* row = values.data() + y * width * channels;
    for (std::size_t left = 0, right = width - 1; left < right; ++left, --right)
      std::swap_ranges(row + left * channels, row + (left + 1) * channels, row + right * channels);
  }
}

// Rows become columns: pixel (x, y) of a width × height picture goes to
// (y, x) of a height × width one.
template <typename T>
void Transpose(std::vector<T>& values, std::size_t width, std::size_t height, std::size_t channels) {
  std::vector<T> turned(values.size());
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      std::copy_n(values.data() + (y * width + x) * channels, channels, turned.data() + (x * height + y) * channels);
  values = std::move(turned);
}
