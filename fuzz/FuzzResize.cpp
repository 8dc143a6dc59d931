// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the depth resampler between sizes from the fuzzer, up to
// millions of pixels a side. Rules: the output has the size asked for, the
// source's precision, and no value outside the source's range; the same
// size copies the map; a size past the guard is refused, leaving nothing;
// a map that grows to the right and downwards resamples to one that does.
//
// Input: source width and height, target width and height (four bytes
// each, little-endian, below 2^31); then the depth values (little-endian pairs),
// repeated to fill, or none for the growing map.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzOutcome.h"
#include "image/Resize.h"

namespace {

// Sources and outputs of millions of pixels a side, within the fuzzer's memory.
constexpr std::int64_t kSourceFuzzPixels = std::int64_t{1} << 25;
constexpr std::int64_t kResizeFuzzPixels = std::int64_t{1} << 22;

[[noreturn]] void Broken(const char* rule) { BreakFuzzRule("resize", rule); }

std::int32_t Side(const std::uint8_t* p) {
  return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | (p[3] & 0x7F) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  const std::int64_t sourceSides[] = {std::int64_t{Side(data)} + 1, std::int64_t{Side(data + 4)} + 1};
  if (sourceSides[0] * sourceSides[1] > kSourceFuzzPixels) return 0;
  const auto sourceWidth = static_cast<std::int32_t>(sourceSides[0]);
  const auto sourceHeight = static_cast<std::int32_t>(sourceSides[1]);
  const std::int32_t width = Side(data + 8), height = Side(data + 12);
  CDepthMap source;
  source.Allocate(sourceWidth, sourceHeight);
  source.m_nSourceBits = size % 2 ? 16 : 8;
  const std::uint8_t* values = data + 16;
  const std::size_t count = size - 16;
  std::uint16_t low = 65535, high = 0;
  for (std::size_t i = 0; i < source.m_depth.size(); ++i) {
    const std::size_t x = i % std::size_t(sourceWidth), y = i / std::size_t(sourceWidth);
    const std::uint16_t v =
        count == 0 ? static_cast<std::uint16_t>((x * 40000 / std::size_t(sourceWidth)) +
                                                (y * 25535 / std::size_t(sourceHeight)))
                   : static_cast<std::uint16_t>(values[(2 * i) % count] | values[(2 * i + 1) % count] << 8);
    source.m_depth[i] = v;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  CDepthMap output;
  const bool fits = width > 0 && height > 0 && std::int64_t{width} * height <= kResizeFuzzPixels;
  // Sizes past the fuzz guard are only asked for when the resampler's own refuses them.
  if (!fits && PictureSizeFits(width, height, 3)) return 0;
  const bool resized = ResizeDepth(source, width, height, output);
  if (resized != fits) Broken("a size is refused exactly when the guard refuses it");
  if (!resized) {
    if (!output.m_depth.empty()) Broken("a refusal leaves nothing");
    NoteFuzzOutcome("refused");
    return 0;
  }
  if (output.m_nWidth != width || output.m_nHeight != height ||
      output.m_depth.size() != std::size_t(width) * std::size_t(height))
    Broken("the output has the size asked for");
  if (output.m_nSourceBits != source.m_nSourceBits) Broken("the output keeps the source's precision");
  if (width == sourceWidth && height == sourceHeight && output.m_depth != source.m_depth)
    Broken("the same size copies the map");
  for (const std::uint16_t v : output.m_depth)
    if (v < low || v > high) Broken("no value outside the source's range");
  if (count == 0)
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < width; ++x)
        if ((x > 0 && output.Row(y)[x] < output.Row(y)[x - 1]) || (y > 0 && output.Row(y)[x] < output.Row(y - 1)[x]))
          Broken("a growing map resamples to a growing one");
  NoteFuzzOutcome("resized " + std::to_string(sourceWidth) + " x " + std::to_string(sourceHeight) + " to " +
                  std::to_string(width) + " x " + std::to_string(height));
  return 0;
}
