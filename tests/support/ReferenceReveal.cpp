// SPDX-License-Identifier: GPL-3.0-or-later
// The straightforward reveal of the separations. Deliberately plain: it is
// what the fast one must match bit for bit, so every cost is a direct sum
// over its window and every choice a loop over the candidates.
#include "support/ReferenceReveal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// The reveal's window, 3 columns by 5 rows, and its thresholds.
constexpr int kHalfWidth = 1, kHalfHeight = 2;
constexpr int kColumns = 2 * kHalfWidth + 1, kWindow = kColumns * (2 * kHalfHeight + 1);
constexpr int kOutside = 3 * 255;  // a pair that leaves the picture
constexpr int kUniform = 6;        // a window's least average cost a pixel to tell
// What a path along the row pays between neighbours for a step of one
// separation and for a larger jump.
constexpr int kSlope = kWindow * 8, kJump = kWindow * 48;

struct CBand {
  int lo = 0, hi = 0;
  int Count() const { return hi - lo + 1; }
};

// Wall-eyed: from 0.45 of the repeat to one past it; crossed: from one
// under it to 1.9 times it.
CBand Band(double repeat, bool crossEyed) {
  if (crossEyed)
    return {std::max(2, static_cast<int>(std::floor(repeat)) - 1), static_cast<int>(std::floor(1.9 * repeat))};
  return {std::max(2, static_cast<int>(std::floor(0.45 * repeat))), static_cast<int>(std::ceil(repeat)) + 1};
}

// The pair of points centred on column x at separation s: x - s / 2 and
// x - s / 2 + s. Their colours' absolute differences, or kOutside.
int PairCost(const CPicture& picture, int x, int y, int s) {
  const int a = x - s / 2, b = a + s;
  if (a < 0 || b >= picture.m_nWidth) return kOutside;
  int cost = 0;
  for (int c = 0; c < 3; ++c) cost += std::abs(picture.Row(y)[3 * a + c] - picture.Row(y)[3 * b + c]);
  return cost;
}

// The pair costs over the window's pixels inside the picture; where the
// picture's side cuts the window's columns, scaled to seven columns (rounded
// down). Rows cut by the top or bottom are not made up for.
int WindowCost(const CPicture& picture, int x, int y, int s) {
  int sum = 0, columns = 0;
  for (int c = x - kHalfWidth; c <= x + kHalfWidth; ++c) {
    if (c < 0 || c >= picture.m_nWidth) continue;
    ++columns;
    for (int r = y - kHalfHeight; r <= y + kHalfHeight; ++r)
      if (r >= 0 && r < picture.m_nHeight) sum += PairCost(picture, c, r, s);
  }
  return sum * kColumns / columns;
}

// The smallest separation of the band whose window cost is the least.
struct CBest {
  int k = -1, cost = 0;
  void Offer(int candidate, int c) {
    if (k < 0 || c < cost) {
      k = candidate;
      cost = c;
    }
  }
};

double ParabolaOffset(double before, double at, double after) {
  const double curve = before - 2 * at + after;
  if (curve <= 0) return 0;
  return std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
}

// Along the row in direction `dx` (+1 from the left, -1 from the right):
// each centre's path cost at each separation is its window cost plus the
// cheapest of the neighbour's path costs before it (at the same
// separation, one either side plus kSlope, or any plus kJump), less the
// least of the neighbour's path costs.
std::vector<std::vector<int>> Paths(const std::vector<std::vector<int>>& window, int dx) {
  const int W = static_cast<int>(window.size()), count = static_cast<int>(window[0].size());
  std::vector<std::vector<int>> path(window.size(), std::vector<int>(std::size_t(count)));
  for (int i = 0; i < W; ++i) {
    const int x = dx > 0 ? i : W - 1 - i;
    if (i == 0) {
      path[std::size_t(x)] = window[std::size_t(x)];
      continue;
    }
    const std::vector<int>& before = path[std::size_t(x - dx)];
    const int least = *std::min_element(before.begin(), before.end());
    for (int k = 0; k < count; ++k) {
      int from = std::min(before[std::size_t(k)], least + kJump);
      if (k > 0) from = std::min(from, before[std::size_t(k) - 1] + kSlope);
      if (k + 1 < count) from = std::min(from, before[std::size_t(k) + 1] + kSlope);
      path[std::size_t(x)][std::size_t(k)] = window[std::size_t(x)][std::size_t(k)] + from - least;
    }
  }
  return path;
}

// Row y's measured separations, -1 where none is measured.
void MatchRow(const CPicture& picture, const CBand& band, double repeat, bool crossEyed, int y, float* out) {
  const int W = picture.m_nWidth, count = band.Count();
  // [x][k]: the window costs, and the paths from both sides summed.
  std::vector<std::vector<int>> window(static_cast<std::size_t>(W), std::vector<int>(static_cast<std::size_t>(count)));
  for (int x = 0; x < W; ++x)
    for (int k = 0; k < count; ++k) window[std::size_t(x)][std::size_t(k)] = WindowCost(picture, x, y, band.lo + k);
  const std::vector<std::vector<int>> fromLeft = Paths(window, 1), fromRight = Paths(window, -1);
  auto total = [&](int x, int k) { return fromLeft[std::size_t(x)][std::size_t(k)] + fromRight[std::size_t(x)][std::size_t(k)]; };
  for (int x = 0; x < W; ++x) {
    out[x] = -1;
    CBest best;
    long long sum = 0;
    for (int k = 0; k < count; ++k) {
      sum += window[std::size_t(x)][std::size_t(k)];
      best.Offer(k, total(x, k));
    }
    // Not where the background's pair, of its separation rounded up and
    // one more, leaves the picture.
    const int far = static_cast<int>(std::ceil(repeat)) + 1, farLeft = x - far / 2;
    if (farLeft - kHalfWidth < 0 || farLeft + far + kHalfWidth >= W) continue;
    // Textured enough to tell.
    if (sum < 1LL * kUniform * kWindow * count) continue;
    // The whole window's pairs at separation index k inside the picture.
    auto fits = [&](int k) {
      const int s = band.lo + k, a = x - s / 2;
      return a - kHalfWidth >= 0 && a + s + kHalfWidth < W;
    };
    // Centre x's own column alike at separation index k over the window's rows.
    auto exact = [&](int k) {
      int cost = 0;
      for (int r = y - kHalfHeight; r <= y + kHalfHeight; ++r)
        if (r >= 0 && r < picture.m_nHeight) cost += PairCost(picture, x, r, band.lo + k);
      return cost == 0;
    };
    // Point a as the left one of a pair, and b as the right one, each at
    // every separation whose pair's centre lies in the picture: the
    // indices they prefer.
    auto preferences = [&](int k) {
      const int s = band.lo + k, a = x - s / 2, b = a + s;
      CBest asLeft, asRight;
      for (int j = 0; j < count; ++j) {
        const int sj = band.lo + j;
        if (a + sj / 2 < W) asLeft.Offer(j, total(a + sj / 2, j));
        if (b - sj + sj / 2 >= 0) asRight.Offer(j, total(b - sj + sj / 2, j));
      }
      return std::pair<int, int>(asLeft.k, asRight.k);
    };
    // Both agree, or one does and the other prefers a farther pair while
    // this pair's column repeats exactly.
    auto agree = [&](int k) {
      const auto [left, right] = preferences(k);
      const bool leftAgrees = std::abs(left - k) <= 1, rightAgrees = std::abs(right - k) <= 1;
      const int other = leftAgrees ? right : left;
      const bool farther = crossEyed ? other < k : other > k;
      return (leftAgrees && rightAgrees) || ((leftAgrees || rightAgrees) && exact(k) && farther);
    };
    // The best index; else the one its left point prefers, or its right
    // point, or one either side of it, where the column repeats exactly at
    // it and its points agree.
    if (!fits(best.k)) continue;
    int k = best.k;
    if (!agree(k)) {
      const auto [left, right] = preferences(k);
      k = -1;
      for (const int preferred : {left, right})
        for (const int other : {preferred, preferred - 1, preferred + 1})
          if (k < 0 && other != best.k && other >= 0 && other < count && fits(other) && exact(other) && agree(other))
            k = other;
      if (k < 0) continue;
    }
    const int s = band.lo + k;
    double offset = 0;
    if (k > 0 && k + 1 < count) offset = ParabolaOffset(total(x, k - 1), total(x, k), total(x, k + 1));
    out[x] = static_cast<float>(s + offset);
  }
}

// The median (the upper of two middles) of the measured values among the
// 5 x 5 pixels around each, -1 with fewer than 6 of them.
std::vector<float> Median(const std::vector<float>& values, int W, int H) {
  std::vector<float> out(values.size(), -1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      std::vector<float> around;
      for (int yy = y - 2; yy <= y + 2; ++yy)
        for (int xx = x - 2; xx <= x + 2; ++xx)
          if (yy >= 0 && yy < H && xx >= 0 && xx < W && values[std::size_t(yy * W + xx)] >= 0)
            around.push_back(values[std::size_t(yy * W + xx)]);
      if (around.size() < 6) continue;
      std::sort(around.begin(), around.end());
      out[std::size_t(y * W + x)] = around[around.size() / 2];
    }
  return out;
}

// Each unmeasured pixel from the nearest measured ones on its row: the
// farther of the two; the one there is, away from the sides' strips where
// not even the background's pair fits; else the repeat.
void Fill(std::vector<float>& values, int W, int H, double repeat, bool crossEyed) {
  const double side = repeat / 2 + kHalfWidth;
  for (int y = 0; y < H; ++y) {
    const std::vector<float> measured(values.begin() + y * W, values.begin() + (y + 1) * W);
    for (int x = 0; x < W; ++x) {
      if (measured[std::size_t(x)] >= 0) continue;
      float left = -1, right = -1;
      for (int i = x - 1; i >= 0 && left < 0; --i) left = measured[std::size_t(i)];
      for (int i = x + 1; i < W && right < 0; ++i) right = measured[std::size_t(i)];
      float& v = values[std::size_t(y * W + x)];
      const bool nearSide = x < side || x >= W - side;
      if (left >= 0 && right >= 0)
        v = crossEyed ? std::min(left, right) : std::max(left, right);
      else if (left >= 0 && !nearSide)
        v = left;
      else if (right >= 0 && !nearSide)
        v = right;
      else
        v = static_cast<float>(repeat);
    }
  }
}

}  // namespace

std::vector<float> ReferenceRevealSeparations(const CPicture& picture, double repeat, bool crossEyed) {
  const int W = picture.m_nWidth, H = picture.m_nHeight;
  const CBand band = Band(repeat, crossEyed);
  std::vector<float> raw(std::size_t(W) * std::size_t(H), -1);
  for (int y = 0; y < H; ++y) MatchRow(picture, band, repeat, crossEyed, y, raw.data() + std::size_t(y) * std::size_t(W));
  std::vector<float> filled = Median(raw, W, H);
  Fill(filled, W, H, repeat, crossEyed);
  // The filled value where too few lie around for a median.
  std::vector<float> out = Median(filled, W, H);
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] < 0) out[i] = filled[i];
  return out;
}
