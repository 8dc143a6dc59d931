// SPDX-License-Identifier: GPL-3.0-or-later
// What a studio job is asked to do, in one type: the command line fills it
// from its options and the studio window from its controls, and each
// renderer takes its own part of it as it is.
#pragma once

#include <cstdint>
#include <optional>

#include "depth/DepthSource.h"
#include "stereo/FineRenderer.h"
#include "stereo/StereoPair.h"
#include "video/VideoCodec.h"

// Every default is the command line's: a setting left alone gives what
// olmaris-cli gives without its option. A new source or output adds its
// options here as one member, as the renderers below do.
struct CStudioSettings {
  // The renderer: the classic row pass unless one of these is set.
  bool m_bFine = false;  // the studio renderer
  bool m_bDots = false;  // random dots instead of a texture, with the studio renderer

  // The studio renderer's options. Its depth, m_bInvert and m_bCrossEyed
  // serve the classic renderer too, and its m_nThreads (for each picture's
  // rows) and m_pStop (asked before each row, or each run of rows; once it
  // holds true the render fails with "cancelled") every renderer. A
  // separation of 0 is the texture's width, or the dots' own.
  CFineOptions m_fine;
  // The dots' seed and colours; a separation set in m_fine replaces theirs.
  CDotsOptions m_dots;
  // When set, the views of a picture from its depth instead of a
  // stereogram: a pair, an anaglyph or a wiggle. Their depth inversion,
  // threads and stop flag are m_fine's, and its crossed eyes swap a pair.
  std::optional<CViewOutput> m_views;

  // The output's size: both 0 for the object's, only the width for a height in proportion.
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  bool m_bGuides = false;         // two marks above the picture, one repeat apart
  std::int32_t m_nPngLevel = -1;  // -1: the writer's fast default
  std::int64_t m_nMaxPixels = 0;  // 0: the readers' default guard

  // Where the depth comes from: the object's picture unless text or a 3-D
  // model is named; those take 1280 x 720 unless a size is set.
  CDepthSourceSettings m_source;

  // A video output's codec, quality and sound.
  CVideoOptions m_video;

  bool operator==(const CStudioSettings&) const = default;
};
