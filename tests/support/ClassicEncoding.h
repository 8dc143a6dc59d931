// SPDX-License-Identifier: GPL-3.0-or-later
// What a classic stereogram holds, from the row pass's own links: the
// yardstick for reading one back. The pass copies without hiding (the last
// far-plane position landing on a column wins, whatever its depth), so
// beside steep rims some pairs are overwritten and some pixels are centred
// on no pair at all; no reveal can read there what the object was.
#pragma once

#include <cstdint>
#include <vector>

class CStereoImage;

struct CClassicEncoding {
  // Each output pixel's mask pixel after linking (mask row * mask width +
  // mask column), row by row: equal values are equal colours by
  // construction.
  std::vector<std::int32_t> m_source;
  // For each pixel, the separation of the nearest linked pair centred on it
  // (its points x - s / 2 and x - s / 2 + s, as the reveal centres them)
  // whose two pixels still match when the row is done; 0 where none is.
  std::vector<std::int32_t> m_separation;
};

// The plain row pass of the classic job over `object` (a classic object
// image after Generate set its depth scale) on an output width x height at
// viewDist, tiled from a mask maskWidth x maskHeight, on mask pixel numbers
// instead of colours.
CClassicEncoding ClassicEncoding(const CStereoImage& object, std::int32_t maskWidth, std::int32_t maskHeight,
                                 std::int32_t width, std::int32_t height, std::int32_t viewDist);

// What an ideal reveal reads from it: each pixel's encoded separation, and
// where there is none, the farther of the nearest encoded ones on its row
// (the reveal's own rule), or the one there is, or `repeat`.
std::vector<float> ReadableSeparations(const CClassicEncoding& encoding, std::int32_t width, std::int32_t height,
                                       double repeat);
