// SPDX-License-Identifier: GPL-3.0-or-later
// The viewing geometry of the synthesis. A viewer's eyes lie E pixels apart
// and D pixels in front of the picture, looking at a background plane Z
// pixels behind it. A surface point above far-plane position s at depth d
// lies h = Z + D - d from the eyes; each eye sees it at the picture column
// where the line from the eye to the point crosses the picture plane, and
// the two columns get one colour. Lateral positions are measured from the
// picture's centre. Everything is 32-bit signed arithmetic with truncating
// division (several operands are negative): the output bytes depend on it.
//
// The formulas are templates so that the limit check can evaluate the very
// same expressions in a type that notes when a value leaves 32 bits; the
// renderers instantiate them with std::int32_t.
#pragma once

#include <cstdint>

class CDibImage;

// The classic job's geometry, in pixels: a viewer model in units of 3 pixels.
constexpr std::int32_t kScale = 3;
constexpr std::int32_t kEyeSep = 65 * kScale;            // E = 195
constexpr std::int32_t kFarDepth = 40 * kScale;          // Z = 120, picture plane to background
constexpr std::int32_t kDefaultViewDist = 200 * kScale;  // D = 600 for masks at least E wide
constexpr std::int32_t kDepthScale = 10 * kScale;        // depth of pure white: 30

// A link-array entry no far-plane position landed on.
constexpr std::int32_t NO_LINK = 99999;

// The largest far-plane span (positions per row, the length of each map)
// an output may have. A poster 8000 pixels wide at D = 1 spans 991,280
// positions; 2^22 leaves four times that (outputs up to 34,471 pixels wide
// at D = 1, 3.5 million at D = 600) and keeps the two maps to 32 MB.
constexpr std::int64_t kMaxFarPlaneSpan = std::int64_t{1} << 22;

// The viewing distance for a mask `maskWidth` pixels wide: when the eyes are
// further apart than the mask is wide, D = (E - mw) * Z / mw, so that the
// background repeats at the mask width (E * Z / (D + Z) = mw, up to
// truncation); otherwise the default. At least 1: a mask of E - 1 pixels
// would give D = 0, and the row pass divides by D. The mask width must be
// positive.
constexpr std::int32_t ViewingDistance(std::int32_t maskWidth, std::int32_t defaultViewDist,
                                       std::int32_t farDepth, std::int32_t eyeSep) {
  std::int32_t viewDist = defaultViewDist;
  if (eyeSep > maskWidth) viewDist = (eyeSep - maskWidth) * farDepth / maskWidth;
  return viewDist < 1 ? 1 : viewDist;
}

// Half the eye separation, rounded down: the eyes sit at -e and +e (97 for
// E = 195, so the model's eyes are 194 pixels apart).
template <class T>
constexpr T HalfEyeSep(T eyeSep) {
  return eyeSep / 2;
}

// The linked columns of a picture W wide, relative to its centre: xMin <= x
// < xMax. For an odd width the last column is never linked.
template <class T>
constexpr T ColumnMin(T W) {
  return -(W / 2);
}
template <class T>
constexpr T ColumnMax(T W) {
  return W / 2;
}

// The far-plane span sMin <= s < sMax, with K = Z + D: the background
// positions the right eye sees at the left edge and the left eye sees at the
// right edge.
template <class T>
constexpr T FarPlaneMin(T xMin, T e, T K, T D) {
  return (xMin - e) * K / D + e;
}
template <class T>
constexpr T FarPlaneMax(T xMax, T e, T K, T D) {
  return (e + xMax) * K / D - e;
}

// The far-plane row behind picture row r (counted from the top) of a
// picture H rows high.
template <class T>
constexpr T FarPlaneRow(T r, T H, T K, T D) {
  return (r - H / 2) * K / D;
}

// The picture columns, relative to the centre, where the left eye (at -e)
// and the right eye (at +e) see the surface point above s; byH(n) is n / h,
// truncating, for the point's distance h = Z + D - depth.
template <class T, class TDivide>
constexpr T LeftEyeColumn(T s, T e, T D, const TDivide& byH) {
  return byH((s + e) * D) - e;
}
template <class T, class TDivide>
constexpr T RightEyeColumn(T s, T e, T D, const TDivide& byH) {
  return byH((s - e) * D) + e;
}

// Where far-plane point (s, y) falls on an object w x h: its column, and its
// storage row (row h / 2 + y counted from the top). The object is sampled
// shrunk by D / K about its centre.
template <class T>
constexpr T ObjectColumn(T s, T w) {
  return w / 2 + s;
}
template <class T>
constexpr T ObjectStorageRow(T y, T h) {
  return h - h / 2 - y - 1;
}

// The depth of a colour whose three bytes add up to `sum`: 0 for black,
// depthScale for white; two truncating divisions, the same as one by 765.
constexpr std::int32_t DepthOfColourSum(std::int32_t sum, std::int32_t depthScale) {
  return sum * depthScale / 255 / 3;
}

// What the row pass derives for an output W x H at viewing distance D.
struct CRowGeometry {
  std::int32_t W, H;        // output size
  std::int32_t D, Z;        // eyes to picture, picture to background
  std::int32_t e;           // half the eye separation
  std::int32_t K;           // Z + D, eyes to background
  std::int32_t xMin, xMax;  // linked columns, relative to the centre
  std::int32_t sMin, sMax;  // far-plane span

  static constexpr CRowGeometry For(std::int32_t width, std::int32_t height, std::int32_t viewDist,
                                    std::int32_t farDepth, std::int32_t eyeSep) {
    CRowGeometry g{};
    g.W = width;
    g.H = height;
    g.D = viewDist;
    g.Z = farDepth;
    g.e = HalfEyeSep(eyeSep);
    g.K = farDepth + viewDist;
    g.xMin = ColumnMin(width);
    g.xMax = ColumnMax(width);
    g.sMin = FarPlaneMin(g.xMin, g.e, g.K, g.D);
    g.sMax = FarPlaneMax(g.xMax, g.e, g.K, g.D);
    return g;
  }
  constexpr std::int32_t Span() const { return sMax - sMin; }
  constexpr std::int32_t FarRow(std::int32_t r) const { return FarPlaneRow(r, H, K, D); }
};

// Whether an output of this size can be made with `mask`'s format: its DIB
// block fits in 32 bits, the far-plane span is at most kMaxFarPlaneSpan,
// and every intermediate of the row pass stays in 32-bit range at viewDist.
bool OutputFits(const CDibImage& mask, std::int32_t width, std::int32_t height,
                std::int32_t viewDist, std::int32_t farDepth, std::int32_t eyeSep,
                std::int32_t depthScale);
