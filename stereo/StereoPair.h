// SPDX-License-Identifier: GPL-3.0-or-later
// Stereo pairs in the layouts screens and headsets take, the order of a
// wiggle animation's views, and what a job asks of the views.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/Picture.h"
#include "stereo/Anaglyph.h"
#include "stereo/ViewSynthesis.h"

enum class EPairLayout {
  kFull,       // side by side, each view at full size: twice the picture's width
  kHalf,       // side by side, each view squeezed to half the width (3-D television's half side-by-side)
  kOverUnder,  // one view above the other: twice the picture's height
};

// "full", "half" or "over-under"; false for any other name.
bool PairLayoutFromName(std::string_view name, EPairLayout& layout);

// The pair's size for a picture of width × height: (2 ⌈width / 2⌉ for half).
void PairSize(EPairLayout layout, std::int32_t width, std::int32_t height, std::int32_t& pairWidth,
              std::int32_t& pairHeight);

// The left eye's view on the left (or on top), for parallel viewing; with
// `crossEyed` the two swap places. False with a one-line reason as
// CViewSynthesizer::Prepare and ForEachViewRow give it.
bool RenderPair(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options, EPairLayout layout,
                bool crossEyed, CPicture& output, std::string& error);

// Limits of a wiggle animation's views.
constexpr std::int32_t kMinWiggleViews = 2;
constexpr std::int32_t kMaxWiggleViews = 16;

// The views a wiggle animation shows in turn, as indexes for ViewPosition:
// from the left eye to the right and back, without showing either end twice
// in a row as it loops (0 1 2 3 2 1 for four).
std::vector<std::int32_t> WiggleViewOrder(std::int32_t views);

// Frames a second of a wiggle animation unless asked otherwise: slow enough
// to see each view, fast enough to see depth.
constexpr std::int32_t kDefaultWiggleFps = 8;

// Which picture a job makes of the views instead of a stereogram.
enum class EViewOutput {
  kPair,      // both views in one picture, in m_eLayout
  kAnaglyph,  // one picture for red-cyan glasses, in m_eColours
  kWiggle,    // an animation from the left eye to the right and back, m_nViews views
};

// Everything such a job asks for. The views' options are the parallax and
// the screen plane; their depth inversion, threads and stop flag are the
// job's own, as every renderer shares them.
struct CViewOutput {
  EViewOutput m_eKind = EViewOutput::kPair;
  CViewOptions m_options;
  EPairLayout m_eLayout = EPairLayout::kFull;
  EAnaglyphColours m_eColours = EAnaglyphColours::kDubois;
  std::int32_t m_nViews = kMinWiggleViews;
  std::int32_t m_nFps = kDefaultWiggleFps;

  bool operator==(const CViewOutput&) const = default;
};
