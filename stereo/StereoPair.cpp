// SPDX-License-Identifier: GPL-3.0-or-later
// Stereo pairs side by side, squeezed or one over the other.
#include "stereo/StereoPair.h"

#include <algorithm>

namespace {

// A view row squeezed to `half` pixels, each the mean of two (the last
// pixel alone for an odd width).
void SqueezeRow(const std::uint8_t* row, std::int32_t width, std::int32_t half, std::uint8_t* out) {
  for (std::int32_t x = 0; x < half; ++x) {
    const std::uint8_t* a = row + std::size_t(2 * x) * 3;
    const std::uint8_t* b = 2 * x + 1 < width ? a + 3 : a;
    for (int c = 0; c < 3; ++c) out[std::size_t(x) * 3 + std::size_t(c)] = static_cast<std::uint8_t>((a[c] + b[c] + 1) / 2);
  }
}

}  // namespace

bool PairLayoutFromName(std::string_view name, EPairLayout& layout) {
  if (name == "full") layout = EPairLayout::kFull;
  else if (name == "half") layout = EPairLayout::kHalf;
  else if (name == "over-under") layout = EPairLayout::kOverUnder;
  else return false;
  return true;
}

void PairSize(EPairLayout layout, std::int32_t width, std::int32_t height, std::int32_t& pairWidth,
              std::int32_t& pairHeight) {
  pairWidth = layout == EPairLayout::kFull ? 2 * width : layout == EPairLayout::kHalf ? width + width % 2 : width;
  pairHeight = layout == EPairLayout::kOverUnder ? 2 * height : height;
}

bool RenderPair(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options, EPairLayout layout,
                bool crossEyed, CPicture& output, std::string& error) {
  CViewSynthesizer views;
  if (!views.Prepare(picture, depth, options, {kLeftEye, kRightEye}, error)) return false;
  const std::int32_t width = views.Width(), height = views.Height();
  std::int32_t pairWidth = 0, pairHeight = 0;
  PairSize(layout, width, height, pairWidth, pairHeight);
  CPicture result;
  if (!result.Allocate(pairWidth, pairHeight)) {
    error = "the pair is too large to hold";
    return false;
  }
  // Which view goes first: left, or top.
  const std::size_t first = crossEyed ? 1 : 0, second = 1 - first;
  const std::size_t viewBytes = std::size_t(width) * 3;
  const std::int32_t half = pairWidth / 2;
  const auto row = [&](std::int32_t y, CViewRowBuffers& buffers) {
    switch (layout) {
      case EPairLayout::kFull:
        views.RenderRow(first, y, buffers, result.Row(y));
        views.RenderRow(second, y, buffers, result.Row(y) + viewBytes);
        break;
      case EPairLayout::kHalf:
        buffers.m_compose.resize(viewBytes);
        views.RenderRow(first, y, buffers, buffers.m_compose.data());
        SqueezeRow(buffers.m_compose.data(), width, half, result.Row(y));
        views.RenderRow(second, y, buffers, buffers.m_compose.data());
        SqueezeRow(buffers.m_compose.data(), width, half, result.Row(y) + std::size_t(half) * 3);
        break;
      case EPairLayout::kOverUnder:
        views.RenderRow(first, y, buffers, result.Row(y));
        views.RenderRow(second, y, buffers, result.Row(height + y));
        break;
    }
  };
  if (!ForEachViewRow(options, height, 2 * std::int64_t{width}, std::int64_t{width} * (kViewRowBytesPerPixel + 3), row,
                      error))
    return false;
  output = std::move(result);
  return true;
}

std::vector<std::int32_t> WiggleViewOrder(std::int32_t views) {
  std::vector<std::int32_t> order;
  for (std::int32_t v = 0; v < views; ++v) order.push_back(v);
  for (std::int32_t v = views - 2; v > 0; --v) order.push_back(v);
  return order;
}
