// SPDX-License-Identifier: GPL-3.0-or-later
// The other direction: the depth a stereogram hides, for people who cannot
// see it and for checking one's own. Works on any stereogram viewed with the
// eyes converged behind the picture, textured or random-dot, whatever its
// geometry: it measures, not assumes, the repeat and the separations.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "image/Picture.h"

// The picture's background repeat in pixels: the horizontal shift at which
// most of its textured pixels find their own colours again. False with "no
// repeat found" for a picture that does not repeat (or is too uniform to tell).
// `stop`, when given, is asked before each row it samples; once it holds
// true the search fails with "cancelled".
bool FindRepeatWidth(const CPicture& picture, std::int32_t& repeat, std::string& error,
                     const std::atomic<bool>* stop = nullptr);

// For every pixel (row by row), the separation of the two equal-coloured
// points centred on it that match best over a small window, from 0.4 to
// just over one repeat; `repeat` where nothing nearer matches clearly better,
// and within half a repeat (and the window) of either side, where the
// background's pair would leave the picture. Median-filtered. `threads` 0:
// one per processor this thread may run on.
// `stop`, when given, is asked before each row; once it holds true the
// reveal fails with "cancelled".
bool RevealSeparations(const CPicture& picture, std::int32_t repeat, std::int32_t threads,
                       std::vector<std::int32_t>& separations, std::string& error,
                       const std::atomic<bool>* stop = nullptr);

// The whole reveal: a depth map of the stereogram's size, 0 on the
// background and rising as the separation shrinks, 65535 at the nearest
// separation that covers a noticeable area. `stop` as for RevealSeparations;
// `depth` is untouched when it stops.
bool RevealDepth(const CPicture& stereogram, CDepthMap& depth, std::string& error,
                 const std::atomic<bool>* stop = nullptr);
