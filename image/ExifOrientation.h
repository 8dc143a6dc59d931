// SPDX-License-Identifier: GPL-3.0-or-later
// The one EXIF field the readers use: how a photo is to be turned to be
// seen as it was taken, and the turn itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/PixelStore.h"

// The Orientation (1 to 8) an EXIF block gives (an APP1 marker's contents,
// starting "Exif\0\0"), or 1 (as stored) when it gives none or a bad one.
// Every offset is checked against `size` before it is used.
int ExifOrientation(const std::uint8_t* data, std::size_t size);

// Turns a width × height picture of `channels` values a pixel as viewers
// show it for `orientation`: 2 mirrored, 3 turned half round, 4 upside
// down, 5 mirrored along the main diagonal, 6 turned a quarter clockwise,
// 7 mirrored along the other diagonal, 8 turned a quarter anticlockwise.
// From 5 on width and height swap.
template <typename T>
void ApplyOrientation(int orientation, std::vector<T>& values, std::int32_t& width, std::int32_t& height,
                      std::size_t channels) {
  if (orientation < 2 || orientation > 8) return;
  auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  if (orientation >= 5) {
    Transpose(values, w, h, channels);
    std::swap(w, h);
    std::swap(width, height);
  }
  // After the transposition 6 is a mirror away, 8 a flip, 7 both.
  const bool mirror = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
  const bool flip = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
  if (mirror) MirrorRows(values, w, channels, h);
  if (flip) FlipRows(values, w * channels, h);
}
