// SPDX-License-Identifier: GPL-3.0-or-later
// Red-cyan anaglyphs: the left view in red, the right in green and blue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/Picture.h"
#include "stereo/ViewSynthesis.h"

enum class EAnaglyphColours {
  kPlain,   // the left view's red, the right view's green and blue, as they are
  kDubois,  // least-squares projections (Dubois 2001): colours kept, little rivalry between the eyes
  kGrey,    // each view's brightness: no colour, no rivalry
};

// "plain", "dubois" or "grey"; false for any other name.
bool AnaglyphColoursFromName(std::string_view name, EAnaglyphColours& colours);

// One row of the anaglyph, `width` pixels, from the same row of both views.
void MakeAnaglyphRow(const std::uint8_t* left, const std::uint8_t* right, std::int32_t width,
                     EAnaglyphColours colours, std::uint8_t* out);

// The anaglyph of the picture's two views, the picture's size. False with a
// one-line reason as CViewSynthesizer::Prepare and ForEachViewRow give it.
bool RenderAnaglyph(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options,
                    EAnaglyphColours colours, CPicture& output, std::string& error);
