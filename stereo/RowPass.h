// SPDX-License-Identifier: GPL-3.0-or-later
// The fast row pass: every row of a stereogram linked with the depth of an
// object's pixels, spread over threads, giving the plain pass's bytes. It
// knows pictures only as CDibImage and its geometry only as CRowGeometry;
// CStereoImage is the one place that fills this description from its own
// fields.
//
// Reading order: RowPassDepth.h (depth classes), RowPassDivisors.h (the
// divisions by h), RowPassLinks.h (the link writes and the precomputed links
// of depth-0 runs), then RowPass.cpp (the row loop).
#pragma once

#include <atomic>
#include <cstdint>

#include "stereo/Geometry.h"

class CDibImage;

// What the fast row pass works on.
struct CRowPassInput {
  CRowGeometry geometry;               // of the output
  CDibImage* output = nullptr;         // geometry.W x geometry.H, 8 bits per pixel or more
  const CDibImage* mask = nullptr;     // when set, each row is tiled from it just before it is linked
  const CDibImage* object = nullptr;   // whose brightness gives the depth; null: depth 0 everywhere
  std::int32_t depthScale = 0;         // the object's depth at full white
  std::int32_t threads = 0;            // at most this many; 0: one per processor (RowThreads), fewer for small pictures
  // When set (geometry.Span() entries each), they receive the last row's
  // maps, as the plain pass leaves them.
  std::int32_t* leftMap = nullptr;
  std::int32_t* rightMap = nullptr;
  // When set, asked before each row: once it holds true the pass stops,
  // leaving the rows not yet linked as they were.
  const std::atomic<bool>* stop = nullptr;
};

// Links every row of input.output. Reads nothing but the input: several
// passes on different outputs may run at once. The result does not depend
// on the thread count. False only when `stop` ended it early.
bool RunFastRowPass(const CRowPassInput& input);
