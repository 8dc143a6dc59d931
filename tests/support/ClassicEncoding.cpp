// SPDX-License-Identifier: GPL-3.0-or-later
// The classic row pass followed link by link, as the plain pass in
// CStereoImage does it, on mask pixel numbers, noting every copy.
#include "support/ClassicEncoding.h"

#include <algorithm>
#include <utility>

#include "stereo/Geometry.h"
#include "stereo/StereoImage.h"

namespace {

// Row r's links as the plain pass builds them: for every far-plane position
// in increasing order, its two eyes' columns, and in each column the last
// position landing on it.
void LinkRow(const CStereoImage& object, const CRowGeometry& g, std::int32_t r, std::vector<std::int32_t>& leftMap,
             std::vector<std::int32_t>& rightMap, std::vector<std::int32_t>& leftLink,
             std::vector<std::int32_t>& rightLink) {
  const std::int32_t y = g.FarRow(r);
  for (std::int32_t j = 0; j < g.Span(); ++j) {
    const std::int32_t s = g.sMin + j, h = g.K - object.DepthAt(s, y);
    auto byH = [h](std::int32_t n) { return n / h; };
    leftMap[std::size_t(j)] = LeftEyeColumn(s, g.e, g.D, byH);
    rightMap[std::size_t(j)] = RightEyeColumn(s, g.e, g.D, byH);
  }
  std::fill(leftLink.begin(), leftLink.end(), NO_LINK);
  std::fill(rightLink.begin(), rightLink.end(), NO_LINK);
  for (std::int32_t j = 0; j < g.Span(); ++j) {
    if (const std::int32_t x = leftMap[std::size_t(j)]; g.xMin <= x && x < g.xMax)
      leftLink[std::size_t(x - g.xMin)] = g.sMin + j;
    if (const std::int32_t x = rightMap[std::size_t(j)]; g.xMin <= x && x < g.xMax)
      rightLink[std::size_t(x - g.xMin)] = g.sMin + j;
  }
}

}  // namespace

CClassicEncoding ClassicEncoding(const CStereoImage& object, std::int32_t maskWidth, std::int32_t maskHeight,
                                 std::int32_t width, std::int32_t height, std::int32_t viewDist) {
  const CRowGeometry g = CRowGeometry::For(width, height, viewDist, kFarDepth, kEyeSep);
  const std::size_t W = std::size_t(width);
  CClassicEncoding encoding;
  encoding.m_source.resize(W * std::size_t(height));
  encoding.m_separation.assign(W * std::size_t(height), 0);
  std::vector<std::int32_t> leftMap(std::size_t(g.Span())), rightMap(std::size_t(g.Span()));
  std::vector<std::int32_t> leftLink(W), rightLink(W);
  std::vector<std::pair<std::int32_t, std::int32_t>> copies;
  for (std::int32_t r = 0; r < height; ++r) {
    LinkRow(object, g, r, leftMap, rightMap, leftLink, rightLink);
    std::int32_t* row = encoding.m_source.data() + std::size_t(r) * W;
    for (std::int32_t x = 0; x < width; ++x) row[x] = r % maskHeight * maskWidth + x % maskWidth;
    copies.clear();
    auto copy = [&](std::int32_t to, std::int32_t from) {
      if (from < 0 || from >= width) return;
      row[to] = row[from];
      copies.emplace_back(std::min(to, from), std::max(to, from));
    };
    // From the centre outward, the right pass and then the left one.
    for (std::int32_t i = width / 2; i < width; ++i)
      if (const std::int32_t s = rightLink[std::size_t(i)]; s != NO_LINK && s >= 0)
        copy(i, leftMap[std::size_t(s - g.sMin)] - g.xMin);
    for (std::int32_t i = width / 2; i >= 0; --i)
      if (const std::int32_t s = leftLink[std::size_t(i)]; s != NO_LINK && s <= 0)
        copy(i, rightMap[std::size_t(s - g.sMin)] - g.xMin);
    // A copy whose source was rewritten later left no pair.
    std::int32_t* separation = encoding.m_separation.data() + std::size_t(r) * W;
    for (const auto& [a, b] : copies) {
      const std::int32_t s = b - a;
      if (s <= 0 || row[a] != row[b]) continue;
      std::int32_t& at = separation[a + s / 2];
      at = at == 0 ? s : std::min(at, s);
    }
  }
  return encoding;
}

std::vector<float> ReadableSeparations(const CClassicEncoding& encoding, std::int32_t width, std::int32_t height,
                                       double repeat) {
  std::vector<float> out(std::size_t(width) * std::size_t(height));
  std::vector<std::int32_t> fromLeft(static_cast<std::size_t>(width));
  for (std::int32_t y = 0; y < height; ++y) {
    const std::int32_t* encoded = encoding.m_separation.data() + std::size_t(y) * std::size_t(width);
    float* row = out.data() + std::size_t(y) * std::size_t(width);
    std::int32_t last = 0;
    for (std::int32_t x = 0; x < width; ++x) fromLeft[std::size_t(x)] = last = encoded[x] > 0 ? encoded[x] : last;
    last = 0;
    for (std::int32_t x = width - 1; x >= 0; --x) {
      last = encoded[x] > 0 ? encoded[x] : last;
      // 0 stands for none, so the larger is the farther of two or the one there is.
      const std::int32_t known = encoded[x] > 0 ? encoded[x] : std::max(fromLeft[std::size_t(x)], last);
      row[x] = known > 0 ? static_cast<float>(known) : static_cast<float>(repeat);
    }
  }
  return out;
}
