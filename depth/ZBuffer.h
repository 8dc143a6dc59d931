// SPDX-License-Identifier: GPL-3.0-or-later
// A z-buffer of triangles in screen space, with the coverage of 16 samples a
// pixel for antialiased silhouettes.
#pragma once

#include <cstdint>
#include <vector>

// Samples a pixel: a 4 × 4 grid, one bit each.
constexpr std::int32_t kZBufferSamples = 16;

struct CZBuffer {
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  // The nearest surface at each pixel's centre, larger nearer; 0 where no sample is covered.
  std::vector<float> m_nearest;
  // The samples any triangle covers, bit 4 * row + column of the grid.
  std::vector<std::uint16_t> m_samples;
};

// Draws the triangles (three indices each into `xyz`: x right and y down in
// pixels, z from 0 to 1, larger nearer) at width × height. Depth inside a
// triangle is its plane's, at each pixel's centre; a pixel takes the
// nearest triangle that covers any of its samples. Rows are split into
// bands over `threads` (0: one per core); triangles are filed by band, so
// that the work is linear in triangles and pixels. False when the frame
// cannot be held.
bool DrawZBuffer(const std::vector<float>& xyz, const std::vector<std::uint32_t>& triangles, std::int32_t width,
                 std::int32_t height, std::int32_t threads, CZBuffer& buffer);
