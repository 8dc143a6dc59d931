// The viewing distance and the limits of the row pass's 32-bit arithmetic.
#include <limits>

#include "stereo/StereoImage.h"

std::int32_t ViewingDistance(std::int32_t maskWidth, std::int32_t defaultViewDist,
                             std::int32_t farDepth, std::int32_t eyeSep) {
  // A narrow mask moves the eyes closer, so that the background repeats at
  // the mask width: E * Z / (D + Z) = mask width.
  std::int32_t viewDist = defaultViewDist;
  if (eyeSep > maskWidth) viewDist = (eyeSep - maskWidth) * farDepth / maskWidth;
  return viewDist < 1 ? 1 : viewDist;  // D = 0 would divide by zero
}

namespace {

// Far-plane positions per row: the row pass's work per row and the length of
// its two maps. A poster 8000 pixels wide at D = 1 spans 991,280 positions;
// 2^22 leaves four times that (outputs up to 34,471 pixels wide at D = 1,
// 3.5 million at D = 600) and keeps the maps to 32 MB. Without a limit a
// 17 MB object one row high asked for two maps of 8 GB each.
constexpr std::int64_t kMaxFarPlaneSpan = std::int64_t{1} << 22;

}  // namespace

bool OutputFits(const CDibImage& mask, std::int32_t width, std::int32_t height,
                std::int32_t viewDist, std::int32_t farDepth, std::int32_t eyeSep,
                std::int32_t depthScale) {
  // Every intermediate of the row pass, evaluated in 64 bits at its extremes.
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  bool fits = true;
  auto check = [&](std::int64_t v) {
    if (v < lo || v > hi) fits = false;
    return v;
  };

  const std::int64_t head = std::int64_t{DibPaletteBytes(mask.m_pDib.get())} +
                            GetU32(mask.m_pDib.get() + kBiSize);
  if (DibBlockSize(head, width, height, mask.m_nBitCount, hi) < 0) return false;

  const std::int64_t D = viewDist, Z = farDepth, e = eyeSep / 2;
  const std::int64_t K = check(Z + D);
  if (D <= 0 || K - depthScale <= 0) return false;  // h must stay positive
  const std::int64_t xMin = -(width / 2), xMax = width / 2;
  const std::int64_t sMin = check(check(check(xMin - e) * K) / D + e);
  const std::int64_t sMax = check(check(check(e + xMax) * K) / D - e);
  if (check(sMax - sMin) < 0 || sMax - sMin > kMaxFarPlaneSpan) return false;

  // Map formulas at both ends of the far-plane span; the maps then hold
  // columns no further out than s +- e, and are offset by -xMin.
  for (std::int64_t s : {sMin, sMax - 1}) {
    check(check(check(s + e) * D) / (K - depthScale) - e - xMin);
    check(check(check(s - e) * D) / (K - depthScale) + e - xMin);
    check(width / 2 + s);  // object column sampled by DepthAt
  }
  // Far-plane rows and the object rows DepthAt reaches from them.
  for (std::int64_t r : {std::int64_t{0}, std::int64_t{height} - 1}) {
    const std::int64_t y = check(check(r - height / 2) * K) / D;
    check(height - height / 2 - y - 1);
  }
  return fits;
}
