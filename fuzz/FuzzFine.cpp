// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the studio renderer and random dots on a texture, a depth map
// and options all taken from one input, with the reveal run on what they
// make. Rules: a refusal names its reason; an output has the depth map's
// size and the same bytes on one thread as on several; a flat depth map
// gives exactly the tiled texture (without --separation, at the fuzzed
// oversampling and at 1); random dots with no oversampling use only palette
// colours; the reveal of any output either refuses with its reason or
// gives a depth map of the output's size.
//
// Input: texture width, texture height, depth width, depth height,
// oversampling, depth percent, flags (1 invert, 2 crossed eyes, 4 centre
// sample, 8 a separation follows, 16 random dots), separation (two bytes,
// little-endian, when flagged), threads, dots colours; then the texture's
// bytes and the depth map's (little-endian pairs), each repeated to fill.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzOutcome.h"
#include "stereo/Dots.h"
#include "stereo/FineRenderer.h"
#include "stereo/Reveal.h"

namespace {

[[noreturn]] void Broken(const char* rule) { BreakFuzzRule("fine", rule); }

bool Tiled(const CPicture& output, const CPicture& texture) {
  for (std::int32_t y = 0; y < output.m_nHeight; ++y)
    for (std::int32_t x = 0; x < output.m_nWidth; ++x)
      for (int c = 0; c < 3; ++c)
        if (output.Row(y)[3 * x + c] != texture.Row(y % texture.m_nHeight)[3 * (x % texture.m_nWidth) + c])
          return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CFuzzReader in(data, size);
  const std::int32_t textureWidth = in.Byte() % 80 + 1, textureHeight = in.Byte() % 12 + 1;
  const std::int32_t width = in.Byte() % 120 + 1, height = in.Byte() % 8 + 1;
  CFineOptions options;
  options.m_nOversample = in.Byte() % 10;
  options.m_dDepthPercent = in.Byte() % 64;
  const std::uint8_t flags = in.Byte();
  options.m_bInvert = flags & 1;
  options.m_bCrossEyed = flags & 2;
  options.m_bCentreSample = flags & 4;
  if (flags & 8) options.m_nSeparation = in.Byte() | in.Byte() << 8;
  options.m_nThreads = in.Byte() % 5;
  CDotsOptions dots;
  dots.m_nColours = in.Byte() + 1;
  dots.m_nSeed = flags;
  if (options.m_nSeparation != 0) dots.m_nSeparation = options.m_nSeparation;

  std::size_t restSize = 0;
  const std::uint8_t* rest = in.Rest(restSize);
  CPicture texture;
  texture.Allocate(textureWidth, textureHeight);
  CDepthMap depth;
  depth.Allocate(width, height);
  if (restSize > 0) {
    for (std::size_t i = 0; i < texture.m_rgb.size(); ++i) texture.m_rgb[i] = rest[i % restSize];
    for (std::size_t i = 0; i < depth.m_depth.size(); ++i)
      depth.m_depth[i] = static_cast<std::uint16_t>(rest[(2 * i) % restSize] | rest[(2 * i + 1) % restSize] << 8);
  }

  CPicture output;
  std::string error;
  const bool useDots = flags & 16;
  const bool made = useDots ? RenderDots(depth, options, dots, output, error)
                            : RenderFine(texture, depth, options, output, error);
  if (!made) {
    if (error.empty()) Broken("a refusal names its reason");
    NoteFuzzOutcome("refused: " + error);
    return 0;
  }
  NoteFuzzOutcome(std::string(useDots ? "dots " : "fine ") + std::to_string(width) + " x " + std::to_string(height));
  if (output.m_nWidth != width || output.m_nHeight != height) Broken("the output has the depth map's size");

  CFineOptions single = options;
  single.m_nThreads = 1;
  CPicture again;
  if (!(useDots ? RenderDots(depth, single, dots, again, error) : RenderFine(texture, depth, single, again, error)) ||
      again.m_rgb != output.m_rgb)
    Broken("the same bytes on one thread as on several");

  if (useDots && options.m_nOversample == 1) {
    const auto palette = DotsPalette(dots.m_nColours);
    for (std::size_t i = 0; i < output.m_rgb.size(); i += 3) {
      const std::uint32_t c = std::uint32_t{output.m_rgb[i]} << 16 | std::uint32_t{output.m_rgb[i + 1]} << 8 |
                              output.m_rgb[i + 2];
      if (std::find(palette.begin(), palette.end(), c) == palette.end()) Broken("dots use palette colours");
    }
  }

  if (!useDots && options.m_nSeparation == 0) {
    CDepthMap flat;
    flat.Allocate(width, height);
    if (options.m_bInvert) std::fill(flat.m_depth.begin(), flat.m_depth.end(), std::uint16_t{65535});
    for (std::int32_t oversample : {options.m_nOversample, 1}) {
      CFineOptions flatOptions = options;
      flatOptions.m_nOversample = oversample;
      CPicture tiled;
      if (!RenderFine(texture, flat, flatOptions, tiled, error) || !Tiled(tiled, texture))
        Broken("a flat depth map gives exactly the tiled texture");
    }
  }

  CDepthMap revealed;
  if (RevealDepth(output, revealed, error)) {
    if (revealed.m_nWidth != width || revealed.m_nHeight != height) Broken("the reveal has the picture's size");
  } else if (error.empty()) {
    Broken("a reveal's refusal names its reason");
  }
  return 0;
}
