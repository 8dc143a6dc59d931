// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: views, pairs and anaglyphs from a picture, a depth map and
// options all taken from one input. Rules: a refusal names its reason; a
// pair has the size of its layout; the same bytes on one thread as on
// several; crossed eyes give the parallel pair with its halves swapped; the
// view from the middle is the picture; every value of a view lies within
// what its row of the picture holds in that channel.
//
// Input: width, height, parallax (1/20 %), screen (%), flags (1 invert,
// 2 a depth map one pixel wider), layout, colours, threads, a view's
// position ((byte - 128) / 100); then the picture's bytes and the depth
// map's (little-endian pairs), each repeated to fill.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzOutcome.h"
#include "stereo/Anaglyph.h"
#include "stereo/StereoPair.h"
#include "stereo/ViewSynthesis.h"

namespace {

[[noreturn]] void Broken(const char* rule) { BreakFuzzRule("views", rule); }

bool WithinRowRanges(const CPicture& view, const CPicture& picture) {
  for (std::int32_t y = 0; y < picture.m_nHeight; ++y)
    for (int c = 0; c < 3; ++c) {
      std::uint8_t low = 255, high = 0;
      for (std::int32_t x = 0; x < picture.m_nWidth; ++x) {
        low = std::min(low, picture.Row(y)[3 * x + c]);
        high = std::max(high, picture.Row(y)[3 * x + c]);
      }
      for (std::int32_t x = 0; x < picture.m_nWidth; ++x)
        if (view.Row(y)[3 * x + c] < low || view.Row(y)[3 * x + c] > high) return false;
    }
  return true;
}

bool HalvesSwapped(const CPicture& parallel, const CPicture& crossed, EPairLayout layout) {
  if (layout == EPairLayout::kOverUnder) {
    const std::size_t half = parallel.m_rgb.size() / 2;
    return std::equal(parallel.m_rgb.begin(), parallel.m_rgb.begin() + std::ptrdiff_t(half),
                      crossed.m_rgb.begin() + std::ptrdiff_t(half)) &&
           std::equal(parallel.m_rgb.begin() + std::ptrdiff_t(half), parallel.m_rgb.end(), crossed.m_rgb.begin());
  }
  const std::size_t half = std::size_t(parallel.m_nWidth) / 2 * 3;
  for (std::int32_t y = 0; y < parallel.m_nHeight; ++y)
    if (!std::equal(parallel.Row(y), parallel.Row(y) + half, crossed.Row(y) + half) ||
        !std::equal(parallel.Row(y) + half, parallel.Row(y) + 2 * half, crossed.Row(y)))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CFuzzReader in(data, size);
  const std::int32_t width = in.Byte() % 120 + 1, height = in.Byte() % 8 + 1;
  CViewOptions options;
  options.m_dParallaxPercent = in.Byte() / 20.0;
  options.m_dScreenPercent = in.Byte() % 128;
  const std::uint8_t flags = in.Byte();
  options.m_bInvert = flags & 1;
  const auto layout = static_cast<EPairLayout>(in.Byte() % 3);
  const auto colours = static_cast<EAnaglyphColours>(in.Byte() % 3);
  options.m_nThreads = in.Byte() % 5;
  const double position = (in.Byte() - 128) / 100.0;

  std::size_t restSize = 0;
  const std::uint8_t* rest = in.Rest(restSize);
  CPicture picture;
  picture.Allocate(width, height);
  CDepthMap depth;
  depth.Allocate(width + (flags & 2 ? 1 : 0), height);
  if (restSize > 0) {
    for (std::size_t i = 0; i < picture.m_rgb.size(); ++i) picture.m_rgb[i] = rest[i % restSize];
    for (std::size_t i = 0; i < depth.m_depth.size(); ++i)
      depth.m_depth[i] = static_cast<std::uint16_t>(rest[(2 * i) % restSize] | rest[(2 * i + 1) % restSize] << 8);
  }

  CPicture pair;
  std::string error;
  if (!RenderPair(picture, depth, options, layout, false, pair, error)) {
    if (error.empty()) Broken("a refusal names its reason");
    NoteFuzzOutcome("refused: " + error);
    return 0;
  }
  NoteFuzzOutcome("pair " + std::to_string(width) + " x " + std::to_string(height));
  std::int32_t pairWidth = 0, pairHeight = 0;
  PairSize(layout, width, height, pairWidth, pairHeight);
  if (pair.m_nWidth != pairWidth || pair.m_nHeight != pairHeight) Broken("a pair has the size of its layout");

  CViewOptions single = options;
  single.m_nThreads = 1;
  CPicture again, crossed, anaglyph, anaglyphAgain;
  if (!RenderPair(picture, depth, single, layout, false, again, error) || again.m_rgb != pair.m_rgb ||
      !RenderAnaglyph(picture, depth, options, colours, anaglyph, error) ||
      !RenderAnaglyph(picture, depth, single, colours, anaglyphAgain, error) || anaglyph.m_rgb != anaglyphAgain.m_rgb)
    Broken("the same bytes on one thread as on several");
  if (!RenderPair(picture, depth, options, layout, true, crossed, error) || !HalvesSwapped(pair, crossed, layout))
    Broken("crossed eyes swap the halves");

  CPicture middle, view;
  if (!RenderView(picture, depth, options, 0, middle, error) || middle.m_rgb != picture.m_rgb)
    Broken("the view from the middle is the picture");
  if (RenderView(picture, depth, options, position, view, error)) {
    if (!WithinRowRanges(view, picture)) Broken("a view's values lie within its row's");
  } else if (error.empty()) {
    Broken("a refusal names its reason");
  }
  return 0;
}
