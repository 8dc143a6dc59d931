// SPDX-License-Identifier: GPL-3.0-or-later
// The other direction: the depth a stereogram hides, for people who cannot
// see it and for checking one's own. Works on any single-image stereogram,
// textured or random-dot, whatever its geometry and depth distribution: it
// measures, not assumes, the repeat and the separations. A texture that
// repeats inside itself (a tile made of two equal halves) is read at its
// shorter period; the shape comes out the same, only the repeat reported is
// that period.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "image/Picture.h"

// How a reveal reads a picture.
struct CRevealOptions {
  // Made for crossed eyes: the background is the smallest separation and
  // nearer points lie further apart. Otherwise (wall-eyed) the background
  // is the largest separation.
  bool m_bCrossEyed = false;
  std::int32_t m_nThreads = 0;  // 0: one per processor this thread may run on
  // When set, asked before each sampled row and each row; once it holds
  // true the reveal fails with "cancelled".
  const std::atomic<bool>* m_pStop = nullptr;
};

// The repeats a reveal considers: 8 pixels to a third of the picture's width.
constexpr std::int32_t kMinRevealRepeat = 8;
constexpr std::int32_t kMaxRevealRepeat = 4096;

// The background's repeat in pixels, to a fraction of a pixel: the far
// plane's separation (the largest separation many points share for
// wall-eyed viewing, the smallest for crossed). Found on a bounded sample of
// windows spread over the picture, each compared at every candidate shift.
// False with "no repeat found" for a picture that does not repeat (or is too
// uniform to tell), "the picture is empty", or "cancelled".
bool FindRepeat(const CPicture& picture, const CRevealOptions& options, double& repeat, std::string& error);
// The same rounded to whole pixels, wall-eyed.
bool FindRepeatWidth(const CPicture& picture, std::int32_t& repeat, std::string& error,
                     const std::atomic<bool>* stop = nullptr);

// For every pixel (row by row), the separation of the two equal-coloured
// points centred on it, to a fraction of a pixel: stereo matching of the
// picture against itself over a window, within the band of separations a
// stereogram with this background repeat can use, smoothed along the row
// (a slope costs a little, an edge more, so that steep rims and weakly
// textured stretches take their neighbours' separations), kept where the
// left and right points agree on it (or one does, the other prefers a
// farther pair, and this one repeats exactly: a nearer surface's rim drawn
// without hiding what lies behind; failing that, at the separation either
// point prefers, where the pixel's pair at it repeats exactly and its
// points agree on it) and the background's pair fits in the
// picture, cleaned by a median over the agreeing pixels around it, and the
// rest filled from their farther side (what one eye alone sees lies
// behind). Fails with "the repeat must be 8 to 4096 pixels",
// "cancelled" or "not enough memory to reveal the picture".
bool RevealSeparations(const CPicture& picture, double repeat, const CRevealOptions& options,
                       std::vector<float>& separations, std::string& error);

// The whole reveal: a depth map of the stereogram's size, 0 on the
// background and rising to 65535 at the nearest separation found (the
// separations' extremes, so a flat shape comes out white on black).
// `depth` is untouched when it fails.
bool RevealDepth(const CPicture& stereogram, CDepthMap& depth, std::string& error,
                 const CRevealOptions& options = {});
bool RevealDepth(const CPicture& stereogram, CDepthMap& depth, std::string& error, const std::atomic<bool>* stop);
