// SPDX-License-Identifier: GPL-3.0-or-later
#include "stereo/Reveal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "framework/AfxThreads.h"

namespace {


bool IsWhole(const CPicture& picture) {
  return picture.m_nWidth > 0 && picture.m_nHeight > 0 &&
         picture.m_rgb.size() == std::size_t(picture.m_nWidth) * std::size_t(picture.m_nHeight) * 3;
}

// The matching window: (2 kHalfWidth + 1) columns by (2 kHalfHeight + 1)
// rows. Narrow, so that a window on a steep rim holds few separations;
// tall enough, with the smoothing along the row, that two-colour dots do
// not match by chance.
constexpr std::int32_t kHalfWidth = 1;
constexpr std::int32_t kHalfHeight = 2;
constexpr std::int32_t kWindow = (2 * kHalfWidth + 1) * (2 * kHalfHeight + 1);
// A pair that leaves the picture costs as much as the worst match.
constexpr std::int32_t kOutside = 3 * 255;
// Windows whose costs average less than this a pixel are too uniform to tell.
constexpr std::int32_t kUniform = 6;
// What a path pays between neighbouring centres for a step of one
// separation (a slope) and for a larger jump (an edge), in window costs.
constexpr std::int32_t kSlope = kWindow * 8;
constexpr std::int32_t kJump = kWindow * 48;
// The repeat search's windows, larger: a window holding a single edge of a
// texture with broad flat areas matches wherever the edge recurs.
constexpr std::int32_t kSearchHalfWidth = 7;
constexpr std::int32_t kSearchHalfHeight = 4;
constexpr std::int32_t kSearchWindow = (2 * kSearchHalfWidth + 1) * (2 * kSearchHalfHeight + 1);

// The repeat search samples this many rows and windows a row, whatever the
// picture's size: the search costs the candidate shifts times a constant.
constexpr std::int32_t kSampleRows = 64;
constexpr std::int32_t kSamplesPerRow = 64;
// Share of the matched windows a separation needs to count as used.
constexpr double kUsedShare = 0.01;

// The window cost of comparing (a, y) with (a + shift, y) over the window.
std::int32_t WindowCost(const CPicture& picture, std::int32_t a, std::int32_t y, std::int32_t shift) {
  std::int32_t cost = 0;
  const std::int32_t top = std::max(0, y - kSearchHalfHeight), bottom = std::min(picture.m_nHeight - 1, y + kSearchHalfHeight);
  for (std::int32_t r = top; r <= bottom; ++r) {
    const std::uint8_t* left = picture.Row(r) + 3 * (a - kSearchHalfWidth);
    const std::uint8_t* right = left + 3 * shift;
    for (std::int32_t i = 0; i < 3 * (2 * kSearchHalfWidth + 1); ++i) cost += std::abs(left[i] - right[i]);
  }
  return cost;
}

// One sampled window compared at every candidate shift: the smallest shift
// at which it matches clearly, at a local minimum of the cost (multiples of
// a separation match too, and a smooth texture matches itself a little at
// every small shift); 0 when none does, -1 when the window is too uniform.
std::int32_t SmallestMatch(const CPicture& picture, std::int32_t a, std::int32_t y, std::int32_t maxShift,
                           std::vector<std::int32_t>& costs, std::vector<std::int32_t>& sorted) {
  costs.resize(std::size_t(maxShift) + 2);
  for (std::int32_t p = kMinRevealRepeat - 1; p <= maxShift + 1; ++p)
    costs[std::size_t(p)] = WindowCost(picture, a, y, p);
  sorted.assign(costs.begin() + kMinRevealRepeat, costs.end() - 1);
  std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
  const std::int32_t median = sorted[sorted.size() / 2];
  if (median < kUniform * kSearchWindow) return -1;
  const std::int32_t clear = median / 2;
  for (std::int32_t p = kMinRevealRepeat; p <= maxShift; ++p) {
    const std::int32_t c = costs[std::size_t(p)];
    if (c <= clear && c <= costs[std::size_t(p) - 1] && c <= costs[std::size_t(p) + 1]) return p;
  }
  return 0;
}

struct CSample {
  std::int32_t m_nX = 0, m_nY = 0, m_nMatch = 0;
};

// The sampled windows: a grid over the rows, and over the columns whose
// window fits at every shift.
std::vector<CSample> SampleGrid(const CPicture& picture, std::int32_t maxShift) {
  const std::int32_t rows = std::min(kSampleRows, picture.m_nHeight);
  const std::int32_t first = kSearchHalfWidth, span = picture.m_nWidth - maxShift - 1 - 2 * kSearchHalfWidth;
  const std::int32_t columns = std::min(kSamplesPerRow, span);
  std::vector<CSample> samples;
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < columns; ++j)
      samples.push_back({first + static_cast<std::int32_t>(std::int64_t{2 * j + 1} * span / (2 * columns)),
                         static_cast<std::int32_t>(std::int64_t{2 * i + 1} * picture.m_nHeight / (2 * rows)), 0});
  return samples;
}

// The vertex of the parabola through three costs at -1, 0 and +1, within half a step.
double ParabolaOffset(double before, double at, double after) {
  const double curve = before - 2 * at + after;
  if (curve <= 0) return 0;
  return std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
}

// The far plane's separation from the sampled windows' smallest matches:
// the largest (wall-eyed) or smallest (crossed) one that enough windows
// share, refined to a fraction of a pixel by the summed costs around it.
bool FarSeparation(const CPicture& picture, const std::vector<CSample>& samples, std::int32_t maxShift,
                   bool crossEyed, double& repeat) {
  std::vector<std::int64_t> used(std::size_t(maxShift) + 2, 0);
  std::int64_t textured = 0, matched = 0;
  for (const CSample& s : samples) {
    if (s.m_nMatch < 0) continue;
    ++textured;
    if (s.m_nMatch == 0) continue;
    ++matched;
    ++used[std::size_t(s.m_nMatch)];
  }
  if (textured == 0 || matched < 16 || 5 * matched < textured) return false;
  const double enough = std::max(2.0, kUsedShare * static_cast<double>(matched));
  auto share = [&](std::int32_t p) { return used[std::size_t(p) - 1] + used[std::size_t(p)] + used[std::size_t(p) + 1]; };
  // A stereogram's separations lie within a factor of two of each other:
  // look from the commonest one outward, up to twice it for wall-eyed
  // viewing, down to half for crossed.
  std::int32_t commonest = kMinRevealRepeat;
  for (std::int32_t p = kMinRevealRepeat; p <= maxShift; ++p)
    if (used[std::size_t(p)] > used[std::size_t(commonest)]) commonest = p;
  const std::int32_t from = crossEyed ? std::max(kMinRevealRepeat, commonest / 2 + 1) : commonest;
  const std::int32_t to = crossEyed ? commonest : std::min(maxShift, 2 * commonest - 1);
  std::int32_t far = 0;
  // Twice a used separation matches too, where one eye's pixels repeat at
  // a fractional separation: never the far plane.
  auto twiceUsed = [&](std::int32_t p) {
    return p / 2 >= kMinRevealRepeat && static_cast<double>(share(p / 2) + share((p + 1) / 2)) >= enough;
  };
  for (std::int32_t p = from; p <= to; ++p) {
    if (static_cast<double>(share(p)) < enough || twiceUsed(p)) continue;
    far = p;
    if (crossEyed) break;
  }
  if (far == 0) return false;
  // The commonest of the three shifts around it.
  std::int32_t peak = far;
  for (std::int32_t p = std::max(kMinRevealRepeat, far - 1); p <= std::min(maxShift, far + 1); ++p)
    if (used[std::size_t(p)] > used[std::size_t(peak)]) peak = p;
  if (peak <= kMinRevealRepeat || peak >= maxShift) {
    repeat = peak;
    return true;
  }
  double around[3] = {0, 0, 0};
  for (const CSample& s : samples) {
    if (s.m_nMatch < peak - 1 || s.m_nMatch > peak + 1) continue;
    for (std::int32_t i = 0; i < 3; ++i) around[i] += WindowCost(picture, s.m_nX, s.m_nY, peak - 1 + i);
  }
  repeat = peak + ParabolaOffset(around[0], around[1], around[2]);
  return true;
}

// The band of separations a stereogram with this far repeat can use: down
// to under half of it for wall-eyed viewing, up to nearly twice for crossed.
void SeparationBand(double repeat, bool crossEyed, std::int32_t& lo, std::int32_t& hi) {
  if (crossEyed) {
    lo = std::max(2, static_cast<std::int32_t>(std::floor(repeat)) - 1);
    hi = static_cast<std::int32_t>(std::floor(1.9 * repeat));
  } else {
    lo = std::max(2, static_cast<std::int32_t>(std::floor(0.45 * repeat)));
    hi = static_cast<std::int32_t>(std::ceil(repeat)) + 1;
  }
}

// One thread's matching costs, block matching of the picture against
// itself: for each separation lo + k and centre column x, the sum of
// absolute differences between the two points it pairs (x - s / 2 and
// x - s / 2 + s), summed over the window's rows and slid down the picture a
// row at a time (a running sum), then over the window's columns; then
// smoothed along the row semi-globally: each centre's cost at each
// separation joined by the cheapest paths to it from the left and from the
// right, which pay a little for a step of one separation between
// neighbours (a slope) and more for a jump (an edge).
class CWindowCosts {
 public:
  // `far`: the background's separation, rounded up, and one more.
  CWindowCosts(const CPicture& picture, std::int32_t lo, std::int32_t count, std::int32_t far, bool crossEyed)
      : m_picture(picture),
        m_nLo(lo),
        m_nCount(count),
        m_nFar(far),
        m_bCrossEyed(crossEyed),
        m_columns(Volume(picture.m_nWidth, count), 0),
        m_window(Volume(picture.m_nWidth, count), 0),
        m_across(Volume(picture.m_nWidth, count), 0),
        m_along(Volume(picture.m_nWidth, count), 0),
        m_path(2 * std::size_t(count)),
        m_planes(3 * std::size_t(picture.m_nWidth)),
        m_best(std::size_t(picture.m_nWidth)),
        m_bestCost(std::size_t(picture.m_nWidth)),
        m_sum(std::size_t(picture.m_nWidth)),
        m_right(std::size_t(picture.m_nWidth)),
        m_rightCost(std::size_t(picture.m_nWidth)),
        m_left(std::size_t(picture.m_nWidth)),
        m_leftCost(std::size_t(picture.m_nWidth)) {}

  // What one thread's costs take for a picture `width` wide.
  static std::int64_t Bytes(std::int32_t width, std::int32_t count) {
    using CPerShift = CBufferList<decltype(m_columns), decltype(m_window), decltype(m_across), decltype(m_along)>;
    using CPerColumn = CBufferList<decltype(m_best), decltype(m_bestCost), decltype(m_sum), decltype(m_right),
                                   decltype(m_rightCost), decltype(m_left), decltype(m_leftCost), decltype(m_planes),
                                   decltype(m_planes), decltype(m_planes)>;
    return std::int64_t{width} * (count * CPerShift::kEntryBytes + CPerColumn::kEntryBytes) +
           2 * std::int64_t{count} * std::int64_t{sizeof(TCost)};
  }

  // For each pixel of row y, the separation whose smoothed cost is the
  // least (the smallest of equals, since twice a separation matches too),
  // or the one AgreedShift falls back on, refined by a parabola; -1 where
  // the left and right points agree on neither, where the window is too
  // uniform to tell, or where its pair or the background's leaves the
  // picture.
  void Match(std::int32_t y, float* out) {
    MoveTo(y);
    SumWindows();
    SmoothAlongRow();
    BestShifts();
    const std::int32_t W = m_picture.m_nWidth;
    for (std::int32_t x = 0; x < W; ++x) {
      out[x] = -1;
      // Not where the background's pair leaves the picture: there the
      // separations that fit are all nearer, and the best of them is no
      // measure.
      const std::int32_t farLeft = x - m_nFar / 2;
      if (farLeft - kHalfWidth < 0 || farLeft + m_nFar + kHalfWidth >= W) continue;
      if (m_sum[std::size_t(x)] < std::int64_t{kUniform} * kWindow * m_nCount) continue;
      const std::int32_t k = AgreedShift(x);
      if (k < 0) continue;
      const std::int32_t s = m_nLo + k;
      double offset = 0;
      if (k > 0 && k + 1 < m_nCount) offset = ParabolaOffset(Smoothed(k - 1, x), Smoothed(k, x), Smoothed(k + 1, x));
      out[x] = static_cast<float>(s + offset);
    }
  }

 private:
  // Costs fit 16 signed bits (whose minimum every vector unit has): a
  // path's cost is at most a window's worst, kWindow * kOutside, plus a
  // jump, and the two paths' sum fits too. So do the separations' indices.
  using TCost = std::int16_t;
  static constexpr TCost kMostCost = 32767;
  static_assert(2 * (kWindow * kOutside + kJump) <= kMostCost);
  static_assert(std::int64_t{kMaxRevealRepeat} * 19 / 10 - kMaxRevealRepeat < kMostCost);

  static std::size_t Volume(std::int32_t width, std::int32_t count) { return std::size_t(width) * std::size_t(count); }

  // Whether the whole window of centre x's pair at separation lo + k lies in the picture.
  bool PairFits(std::int32_t k, std::int32_t x) const {
    const std::int32_t s = m_nLo + k, a = x - s / 2;
    return a - kHalfWidth >= 0 && a + s + kHalfWidth < m_picture.m_nWidth;
  }

  // Whether centre x's own column repeats exactly at separation lo + k
  // over the window's rows.
  bool RepeatsExactly(std::int32_t k, std::int32_t x) const {
    return m_columns[std::size_t(k) * std::size_t(m_picture.m_nWidth) + std::size_t(x)] == 0;
  }

  // Whether centre x's separation index k stands, given the indices its
  // left point prefers as a left point and its right point as a right one:
  // both agree (within one), or one agrees and the other prefers a farther
  // pair while this pair's column repeats exactly. A pixel then lies in
  // two exact pairs, which a renderer that copies without hiding makes
  // beside a nearer surface's rims (one pixel as both eyes' image of a near
  // point and of the background behind it); the nearer surface is what
  // that eye sees. A match by chance is rarely exact, and an echo's two
  // points both prefer the farther pair. The column, not the window: on a
  // rim the window's side columns belong to other pairs.
  bool PointsAgree(std::int32_t k, std::int32_t x) const {
    const std::int32_t s = m_nLo + k, a = x - s / 2, b = a + s;
    const std::int32_t left = m_right[std::size_t(a)], right = m_left[std::size_t(b)];
    const bool leftAgrees = std::abs(left - k) <= 1, rightAgrees = std::abs(right - k) <= 1;
    if (leftAgrees && rightAgrees) return true;
    if (!leftAgrees && !rightAgrees) return false;
    const std::int32_t other = leftAgrees ? right : left;
    return RepeatsExactly(k, x) && (m_bCrossEyed ? other < k : other > k);
  }

  // The separation index centre x is read at, or -1: its best one, when
  // its pair fits and its points agree on it; else the one its left point
  // prefers, or its right point, or one either side of it (a rim's bevel
  // steps the separation from pixel to pixel), where this centre's pair at
  // that one repeats exactly and its own points agree on it (a pixel in
  // two exact pairs whose window favours the farther one).
  std::int32_t AgreedShift(std::int32_t x) const {
    const std::int32_t k = m_best[std::size_t(x)];
    if (!PairFits(k, x)) return -1;
    if (PointsAgree(k, x)) return k;
    const std::int32_t s = m_nLo + k, a = x - s / 2;
    for (const std::int32_t preferred : {std::int32_t{m_right[std::size_t(a)]}, std::int32_t{m_left[std::size_t(a + s)]}})
      for (const std::int32_t other : {preferred, preferred - 1, preferred + 1})
        if (other != k && other >= 0 && other < m_nCount && PairFits(other, x) && RepeatsExactly(other, x) &&
            PointsAgree(other, x))
          return other;
    return -1;
  }

  // The smoothed cost of separation lo + k at centre x.
  std::int32_t Smoothed(std::int32_t k, std::int32_t x) const {
    return m_window[std::size_t(k) * std::size_t(m_picture.m_nWidth) + std::size_t(x)];
  }

  // The window's rows summed for row y: slid from the row before, else anew.
  void MoveTo(std::int32_t y) {
    if (m_nRow >= 0 && y == m_nRow + 1) {
      AddRow<false>(y - kHalfHeight - 1);
      AddRow<true>(y + kHalfHeight);
    } else {
      std::fill(m_columns.begin(), m_columns.end(), TCost{0});
      for (std::int32_t r = y - kHalfHeight; r <= y + kHalfHeight; ++r) AddRow<true>(r);
    }
    m_nRow = y;
  }

  // Adds (or takes away) row y's pair costs, from its channels laid out
  // one after the other so that the loops run over consecutive bytes.
  template <bool kAdd>
  void AddRow(std::int32_t y) {
    const std::int32_t W = m_picture.m_nWidth;
    if (y < 0 || y >= m_picture.m_nHeight) return;
    const std::uint8_t* row = m_picture.Row(y);
    std::uint8_t* red = m_planes.data();
    std::uint8_t* green = red + W;
    std::uint8_t* blue = green + W;
    for (std::int32_t x = 0; x < W; ++x) {
      red[x] = row[3 * x];
      green[x] = row[3 * x + 1];
      blue[x] = row[3 * x + 2];
    }
    auto add = [](TCost& c, std::int32_t v) { c = static_cast<TCost>(kAdd ? c + v : c - v); };
    auto difference = [](std::uint8_t a, std::uint8_t b) { return std::max(a, b) - std::min(a, b); };
    for (std::int32_t k = 0; k < m_nCount; ++k) {
      const std::int32_t sep = m_nLo + k, half = sep / 2;
      TCost* c = m_columns.data() + std::size_t(k) * std::size_t(W);
      // Centres whose pair lies inside the picture: half <= x < W - sep + half.
      const std::int32_t first = std::min(W, half), last = std::max(first, W - sep + half);
      for (std::int32_t x = 0; x < first; ++x) add(c[x], kOutside);
      const std::uint8_t* r = red - half;
      const std::uint8_t* g = green - half;
      const std::uint8_t* b = blue - half;
      for (std::int32_t x = first; x < last; ++x)
        add(c[x], difference(r[x], r[x + sep]) + difference(g[x], g[x + sep]) + difference(b[x], b[x + sep]));
      for (std::int32_t x = last; x < W; ++x) add(c[x], kOutside);
    }
  }

  // m_window: each centre's cost over the window's columns too, scaled to
  // a whole window where the picture's side cuts it; m_sum: each centre's
  // window costs over all separations.
  void SumWindows() {
    const std::int32_t W = m_picture.m_nWidth;
    constexpr std::int32_t kColumns = 2 * kHalfWidth + 1;
    std::fill(m_sum.begin(), m_sum.end(), 0);
    for (std::int32_t k = 0; k < m_nCount; ++k) {
      const TCost* c = m_columns.data() + std::size_t(k) * std::size_t(W);
      TCost* w = m_window.data() + std::size_t(k) * std::size_t(W);
      for (std::int32_t x = kHalfWidth; x + kHalfWidth < W; ++x) {
        std::int32_t sum = 0;
        for (std::int32_t i = -kHalfWidth; i <= kHalfWidth; ++i) sum += c[x + i];
        w[x] = static_cast<TCost>(sum);
      }
      for (std::int32_t x = 0; x < W; ++x) {
        if (x >= kHalfWidth && x + kHalfWidth < W) continue;
        const std::int32_t x0 = std::max(0, x - kHalfWidth), x1 = std::min(W, x + kHalfWidth + 1);
        std::int32_t sum = 0;
        for (std::int32_t i = x0; i < x1; ++i) sum += c[i];
        w[x] = static_cast<TCost>(sum * kColumns / (x1 - x0));
      }
      for (std::int32_t x = 0; x < W; ++x) m_sum[std::size_t(x)] += w[x];
    }
  }

  // `rows` rows of `columns` costs written as `columns` rows of `rows`, in
  // tiles that stay in the cache (whole tiles with fixed bounds, which the
  // compiler unrolls).
  static void Transpose(const TCost* from, std::int32_t rows, std::int32_t columns, TCost* to) {
    constexpr std::int32_t kTile = 8;
    const std::size_t R = std::size_t(rows), C = std::size_t(columns);
    auto tile = [&](std::int32_t r0, std::int32_t c0, std::int32_t r1, std::int32_t c1) {
      for (std::int32_t r = r0; r < r1; ++r)
        for (std::int32_t c = c0; c < c1; ++c) to[std::size_t(c) * R + std::size_t(r)] = from[std::size_t(r) * C + std::size_t(c)];
    };
    const std::int32_t wholeRows = rows - rows % kTile, wholeColumns = columns - columns % kTile;
    for (std::int32_t r0 = 0; r0 < wholeRows; r0 += kTile) {
      for (std::int32_t c0 = 0; c0 < wholeColumns; c0 += kTile) {
        const TCost* in = from + std::size_t(r0) * C + std::size_t(c0);
        TCost* out = to + std::size_t(c0) * R + std::size_t(r0);
        for (std::int32_t r = 0; r < kTile; ++r)
          for (std::int32_t c = 0; c < kTile; ++c) out[std::size_t(c) * R + std::size_t(r)] = in[std::size_t(r) * C + std::size_t(c)];
      }
      tile(r0, wholeColumns, r0 + kTile, columns);
    }
    tile(wholeRows, 0, rows, columns);
  }

  // One step of a path: the cost at each separation of the centre whose
  // window costs are `window`, reached from the neighbour whose path costs
  // are `before`, less the least of those (so that costs stay small).
  void Step(const TCost* window, const TCost* before, TCost* after) const {
    const std::int32_t n = m_nCount;
    TCost least = before[0];
    for (std::int32_t k = 1; k < n; ++k) least = std::min(least, before[k]);
    const TCost jump = static_cast<TCost>(least + kJump);
    auto join = [&](std::int32_t k, TCost from) {
      after[k] = static_cast<TCost>(window[k] + std::min(from, jump) - least);
    };
    auto slope = [](TCost a, TCost b) { return static_cast<TCost>(std::min(a, b) + kSlope); };
    if (n == 1) {
      join(0, before[0]);
      return;
    }
    join(0, std::min(before[0], slope(before[1], before[1])));
    for (std::int32_t k = 1; k + 1 < n; ++k) join(k, std::min(before[k], slope(before[k - 1], before[k + 1])));
    join(n - 1, std::min(before[n - 1], slope(before[n - 2], before[n - 2])));
  }

  // The window costs smoothed: the paths from the left and from the right
  // to each centre, summed, centre by centre (m_across and m_along hold a
  // centre's costs side by side), then back in m_window.
  void SmoothAlongRow() {
    const std::int32_t W = m_picture.m_nWidth;
    const std::size_t N = std::size_t(m_nCount);
    Transpose(m_window.data(), m_nCount, W, m_across.data());
    TCost* path = m_path.data();
    TCost* next = path + N;
    for (std::int32_t x = 0; x < W; ++x) {
      const TCost* window = m_across.data() + std::size_t(x) * N;
      if (x == 0)
        std::copy_n(window, N, next);
      else
        Step(window, path, next);
      std::copy_n(next, N, m_along.data() + std::size_t(x) * N);
      std::swap(path, next);
    }
    for (std::int32_t x = W - 1; x >= 0; --x) {
      const TCost* window = m_across.data() + std::size_t(x) * N;
      if (x == W - 1)
        std::copy_n(window, N, next);
      else
        Step(window, path, next);
      TCost* sum = m_along.data() + std::size_t(x) * N;
      for (std::size_t k = 0; k < N; ++k) sum[k] = static_cast<TCost>(sum[k] + next[k]);
      std::swap(path, next);
    }
    Transpose(m_along.data(), W, m_nCount, m_window.data());
  }

  // Where cost beats best, the cost and the separation's index take its place.
  static void Improve(const TCost* cost, TCost* best, TCost* index, std::int32_t n, TCost k) {
    for (std::int32_t i = 0; i < n; ++i) {
      const bool better = cost[i] < best[i];
      best[i] = better ? cost[i] : best[i];
      index[i] = better ? k : index[i];
    }
  }

  // The best smoothed separation of each centre, and of each point as the
  // left and as the right one of its pair, the smallest of equals.
  void BestShifts() {
    const std::int32_t W = m_picture.m_nWidth;
    std::fill(m_bestCost.begin(), m_bestCost.end(), kMostCost);
    std::fill(m_rightCost.begin(), m_rightCost.end(), kMostCost);
    std::fill(m_leftCost.begin(), m_leftCost.end(), kMostCost);
    for (std::int32_t k = 0; k < m_nCount; ++k) {
      const std::int32_t s = m_nLo + k, half = s / 2;
      const TCost* w = m_window.data() + std::size_t(k) * std::size_t(W);
      const TCost index = static_cast<TCost>(k);
      Improve(w, m_bestCost.data(), m_best.data(), W, index);
      // Point a as the left one: its pair is centred at a + half.
      if (half < W) Improve(w + half, m_rightCost.data(), m_right.data(), W - half, index);
      // Point b as the right one: its pair is centred at b - s + half.
      if (s - half < W)
        Improve(w, m_leftCost.data() + (s - half), m_left.data() + (s - half), W - (s - half), index);
    }
  }

  const CPicture& m_picture;
  const std::int32_t m_nLo, m_nCount, m_nFar;
  const bool m_bCrossEyed;  // farther pairs are the smaller separations
  std::vector<TCost> m_columns;  // [k * W + x]: the cost of separation lo + k at x over the window's rows
  std::vector<TCost> m_window;   // [k * W + x]: the same over the whole window, then smoothed
  std::vector<TCost> m_across, m_along;  // [x * count + k]: the window costs, the paths' sums
  std::vector<TCost> m_path;     // two centres' path costs
  std::vector<std::uint8_t> m_planes;  // a row's red, green and blue bytes, one channel after the other
  std::vector<TCost> m_best, m_bestCost;
  std::vector<std::int32_t> m_sum;
  std::vector<TCost> m_right, m_rightCost, m_left, m_leftCost;
  std::int32_t m_nRow = -1;  // the row the sums are for
};

// The median of 25 values: a fixed network of 99 exchanges that leaves
// the middle one in place, without a branch (right on every input of
// zeros and ones, which shows it right on all), unrolled so that the
// values stay in registers.
float MedianOf25(float* v) {
  static constexpr std::uint8_t kExchanges[99][2] = {
    {0, 1}, {3, 4}, {2, 4}, {2, 3}, {6, 7}, {5, 7}, {5, 6}, {9, 10}, {8, 10}, {8, 9}, {12, 13}, {11,
    13}, {11, 12}, {15, 16}, {14, 16}, {14, 15}, {18, 19}, {17, 19}, {17, 18}, {21, 22}, {20, 22}, {20,
    21}, {23, 24}, {2, 5}, {3, 6}, {0, 6}, {0, 3}, {4, 7}, {1, 7}, {1, 4}, {11, 14}, {8, 14}, {8, 11},
    {12, 15}, {9, 15}, {9, 12}, {13, 16}, {10, 16}, {10, 13}, {20, 23}, {17, 23}, {17, 20}, {21, 24},
    {18, 24}, {18, 21}, {19, 22}, {8, 17}, {9, 18}, {0, 18}, {0, 9}, {10, 19}, {1, 19}, {1, 10}, {11,
    20}, {2, 20}, {2, 11}, {12, 21}, {3, 21}, {3, 12}, {13, 22}, {4, 22}, {4, 13}, {14, 23}, {5, 23},
    {5, 14}, {15, 24}, {6, 24}, {6, 15}, {7, 16}, {7, 19}, {13, 21}, {15, 23}, {7, 13}, {7, 15}, {1, 9},
    {3, 11}, {5, 17}, {11, 17}, {9, 17}, {4, 10}, {6, 12}, {7, 14}, {4, 6}, {4, 7}, {12, 14}, {10, 14},
    {6, 7}, {10, 12}, {6, 10}, {6, 17}, {12, 17}, {7, 17}, {7, 10}, {12, 18}, {7, 12}, {10, 18}, {12,
    20}, {10, 20}, {10, 12}};
#pragma GCC unroll 99
  for (const auto& e : kExchanges) {
    const float a = v[e[0]], b = v[e[1]];
    v[e[0]] = std::min(a, b);
    v[e[1]] = std::max(a, b);
  }
  return v[12];
}

// The median of the measured separations among the 5 x 5 pixels around
// each (fewer at the sides), -1 where fewer than a quarter of them were
// measured: keeps edges where they are and drops isolated mismatches.
void MedianRow(const std::vector<float>& raw, std::int32_t W, std::int32_t H, std::int32_t y, float* out) {
  float values[25];
  for (std::int32_t x = 0; x < W; ++x) {
    std::int32_t n = 0;
    for (std::int32_t yy = std::max(0, y - 2); yy <= std::min(H - 1, y + 2); ++yy) {
      const float* row = raw.data() + std::size_t(yy) * std::size_t(W);
      for (std::int32_t xx = std::max(0, x - 2); xx <= std::min(W - 1, x + 2); ++xx)
        if (row[xx] >= 0) values[n++] = row[xx];
    }
    if (n < 6) {
      out[x] = -1;
      continue;
    }
    // On a smooth surface the pixel itself is the median: counting shows
    // it at a fraction of the cost of selecting.
    const float centre = raw[std::size_t(y) * std::size_t(W) + std::size_t(x)];
    std::int32_t below = 0, above = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      below += values[i] < centre;
      above += values[i] > centre;
    }
    if (centre >= 0 && below <= n / 2 && n / 2 < n - above) {
      out[x] = centre;
      continue;
    }
    // Else a whole neighbourhood's median by the network, a partial one's by selecting.
    if (n == 25) {
      out[x] = MedianOf25(values);
      continue;
    }
    std::nth_element(values, values + n / 2, values + n);
    out[x] = values[n / 2];
  }
}

// Unmeasured pixels take the farther of their nearest measured neighbours
// on the row (what one eye alone sees lies behind). Near the sides, where
// not even the background's pair fits in the picture, the picture tells
// nothing: a pixel there with a measured neighbour on one side only is
// taken for background, as is every pixel of a row with none.
void FillRow(float* row, std::int32_t W, double repeat, bool crossEyed, std::vector<float>& fromLeft) {
  auto farther = [crossEyed](float a, float b) { return crossEyed ? std::min(a, b) : std::max(a, b); };
  const double side = repeat / 2 + kHalfWidth;
  float last = -1;
  fromLeft.resize(std::size_t(W));
  for (std::int32_t x = 0; x < W; ++x) {
    if (row[x] >= 0) last = row[x];
    fromLeft[std::size_t(x)] = last;
  }
  last = -1;
  for (std::int32_t x = W - 1; x >= 0; --x) {
    if (row[x] >= 0) {
      last = row[x];
      continue;
    }
    const float left = fromLeft[std::size_t(x)];
    const bool nearSide = x < side || x >= W - side;
    if (left >= 0 && last >= 0)
      row[x] = farther(left, last);
    else if (!nearSide && (left >= 0 || last >= 0))
      row[x] = std::max(left, last);
    else
      row[x] = static_cast<float>(repeat);
  }
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

}  // namespace

bool FindRepeat(const CPicture& picture, const CRevealOptions& options, double& repeat, std::string& error) {
  error = "no repeat found";
  if (!IsWhole(picture)) {
    error = "the picture is empty";
    return false;
  }
  const std::int32_t maxShift = std::min(kMaxRevealRepeat, picture.m_nWidth / 3);
  if (maxShift < kMinRevealRepeat + 2) return false;
  std::vector<CSample> samples;
  ERowsEnd end = ERowsEnd::kOutOfMemory;
  try {
    samples = SampleGrid(picture, maxShift);
    const std::int32_t perRow = std::min(kSamplesPerRow, picture.m_nWidth - maxShift - 1 - 2 * kSearchHalfWidth);
    CRowWork work;
    work.m_nRows = static_cast<std::int32_t>(samples.size() / std::size_t(perRow));
    work.m_nThreads = options.m_nThreads;
    work.m_nWorkPerRow = std::int64_t{perRow} * maxShift * kSearchWindow;
    work.m_nRowsPerRun = 1;
    work.m_pStop = options.m_pStop;
    end = RunRows(
        work, [] { return std::array<std::vector<std::int32_t>, 2>(); },
        [&](std::int32_t row, std::array<std::vector<std::int32_t>, 2>& costs) {
          for (std::int32_t j = 0; j < perRow; ++j) {
            CSample& s = samples[std::size_t(row) * std::size_t(perRow) + std::size_t(j)];
            s.m_nMatch = SmallestMatch(picture, s.m_nX, s.m_nY, maxShift, costs[0], costs[1]);
          }
        });
  } catch (const std::bad_alloc&) {
    end = ERowsEnd::kOutOfMemory;
  }
  if (end == ERowsEnd::kStopped || Stopped(options.m_pStop)) {
    error = "cancelled";
    return false;
  }
  if (end == ERowsEnd::kOutOfMemory) {
    error = "not enough memory to reveal the picture";
    return false;
  }
  if (!FarSeparation(picture, samples, maxShift, options.m_bCrossEyed, repeat)) return false;
  error.clear();
  return true;
}

bool FindRepeatWidth(const CPicture& picture, std::int32_t& repeat, std::string& error,
                     const std::atomic<bool>* stop) {
  double found = 0;
  if (!FindRepeat(picture, {.m_pStop = stop}, found, error)) return false;
  repeat = static_cast<std::int32_t>(std::lround(found));
  return true;
}

bool RevealSeparations(const CPicture& picture, double repeat, const CRevealOptions& options,
                       std::vector<float>& separations, std::string& error) {
  if (!IsWhole(picture)) {
    error = "the picture is empty";
    return false;
  }
  if (!(repeat >= kMinRevealRepeat && repeat <= kMaxRevealRepeat)) {
    error = "the repeat must be 8 to 4096 pixels";
    return false;
  }
  const std::int32_t W = picture.m_nWidth, H = picture.m_nHeight;
  std::int32_t lo = 0, hi = 0;
  SeparationBand(repeat, options.m_bCrossEyed, lo, hi);
  const std::int32_t count = hi - lo + 1;
  CRowWork work;
  work.m_nRows = H;
  work.m_nThreads = options.m_nThreads;
  work.m_nWorkPerRow = std::int64_t{W} * count;
  work.m_nBufferBytes = CWindowCosts::Bytes(W, count);
  // Runs of rows that the window slides down: a run's first row sums its window anew.
  work.m_nRowsPerRun = 32;
  work.m_pStop = options.m_pStop;
  ERowsEnd end = ERowsEnd::kOutOfMemory;
  try {
    std::vector<float> raw(std::size_t(W) * std::size_t(H), -1);
    end = RunRows(
        work,
        [&] {
          return CWindowCosts(picture, lo, count, static_cast<std::int32_t>(std::ceil(repeat)) + 1,
                              options.m_bCrossEyed);
        },
        [&](std::int32_t y, CWindowCosts& costs) { costs.Match(y, raw.data() + std::size_t(y) * std::size_t(W)); });
    CRowWork filter = work;
    filter.m_nWorkPerRow = std::int64_t{W} * 25;
    filter.m_nBufferBytes = 0;
    filter.m_nRowsPerRun = 0;
    if (end == ERowsEnd::kDone) {
      separations.assign(std::size_t(W) * std::size_t(H), -1);
      end = RunRows(
          filter, [] { return std::vector<float>(); },
          [&](std::int32_t y, std::vector<float>& fromLeft) {
            float* row = separations.data() + std::size_t(y) * std::size_t(W);
            MedianRow(raw, W, H, y, row);
            FillRow(row, W, repeat, options.m_bCrossEyed, fromLeft);
          });
    }
    // Once more over the filled picture: what filling left thinner than
    // three pixels goes too. Where too few pixels lie around for a median
    // (a picture a row or two high), the filled value stays.
    if (end == ERowsEnd::kDone) {
      end = RunRows(filter, [&](std::int32_t y) {
        const float* filled = separations.data() + std::size_t(y) * std::size_t(W);
        float* row = raw.data() + std::size_t(y) * std::size_t(W);
        MedianRow(separations, W, H, y, row);
        for (std::int32_t x = 0; x < W; ++x)
          if (row[x] < 0) row[x] = filled[x];
      });
      separations.swap(raw);
    }
  } catch (const std::bad_alloc&) {
    end = ERowsEnd::kOutOfMemory;
  }
  if (end == ERowsEnd::kDone) return true;
  separations.clear();
  error = end == ERowsEnd::kStopped ? "cancelled" : "not enough memory to reveal the picture";
  return false;
}

namespace {

// The separations' far and near extremes, each past a small share of the
// pixels so that a few stray values do not set the scale: counted in
// sixteenths of a pixel, linear in the pixels.
void Extremes(const std::vector<float>& separations, bool crossEyed, double& far, double& near) {
  constexpr double kStep = 1.0 / 16;
  const float top = *std::max_element(separations.begin(), separations.end());
  std::vector<std::int64_t> histogram(std::size_t(top / kStep) + 1, 0);
  for (const float s : separations) ++histogram[std::size_t(std::max(0.0f, s) / kStep)];
  auto quantile = [&](double share) {
    const std::int64_t wanted = static_cast<std::int64_t>(share * static_cast<double>(separations.size()));
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
      seen += histogram[i];
      if (seen > wanted) return (static_cast<double>(i) + 0.5) * kStep;
    }
    return static_cast<double>(top);
  };
  const double low = quantile(0.002), high = quantile(0.995);
  const double lowFar = quantile(0.005), highNear = quantile(0.998);
  far = crossEyed ? lowFar : high;
  near = crossEyed ? highNear : low;
}

}  // namespace

bool RevealDepth(const CPicture& stereogram, CDepthMap& depth, std::string& error, const CRevealOptions& options) {
  double repeat = 0;
  if (!FindRepeat(stereogram, options, repeat, error)) return false;
  std::vector<float> separations;
  if (!RevealSeparations(stereogram, repeat, options, separations, error)) return false;
  CDepthMap found;
  bool allocated = false;
  try {
    allocated = found.Allocate(stereogram.m_nWidth, stereogram.m_nHeight);
  } catch (const std::bad_alloc&) {
  }
  if (!allocated) {
    error = "not enough memory to reveal the picture";
    return false;
  }
  found.m_nSourceBits = 16;
  double far = 0, near = 0;
  Extremes(separations, options.m_bCrossEyed, far, near);
  const double range = std::abs(far - near);
  // Less than a pixel between the extremes: a flat picture, all background.
  if (range >= 1) {
    // Within half a pixel of either extreme counts as on it: the
    // sub-pixel estimates scatter that much on a flat surface.
    constexpr double kFlat = 0.5;
    for (std::size_t i = 0; i < separations.size(); ++i) {
      const double rise = (options.m_bCrossEyed ? separations[i] - far : far - separations[i]) - kFlat;
      found.m_depth[i] =
          static_cast<std::uint16_t>(std::lround(std::clamp(rise / (range - 2 * kFlat), 0.0, 1.0) * 65535));
    }
  }
  depth = std::move(found);
  return true;
}

bool RevealDepth(const CPicture& stereogram, CDepthMap& depth, std::string& error, const std::atomic<bool>* stop) {
  return RevealDepth(stereogram, depth, error, CRevealOptions{.m_pStop = stop});
}
