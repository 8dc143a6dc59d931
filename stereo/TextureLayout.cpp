// SPDX-License-Identifier: GPL-3.0-or-later
#include "stereo/TextureLayout.h"

#include <algorithm>
#include <cstdlib>

#include "stereo/FineRenderer.h"

namespace {

using Index = std::int32_t;
constexpr std::int64_t kOneStep = std::int64_t{1} << kPhaseBits;

// What a run of `length` sub-pixels repeated by a link of that length with
// `excess` (LinkExcess) advances: one texture width over the separation.
std::int64_t RiseOver(std::int64_t length, std::int32_t excess, std::int64_t wrap) {
  const std::int64_t span = length << kSeparationBits;
  return wrap * span / (span - excess);
}

// The texture position `offset` (in 1 / 2^kSeparationBits sub-pixel, under
// one) from sub-pixel `near`, read along the step from `lo` to `lo` + 1
// beside it: where the texture runs evenly this is the position between
// sub-pixels, where it stands still the same position; across a cut the
// step counts as two sub-columns at most.
std::int64_t Between(const std::int64_t* source, Index near, Index lo, std::int32_t offset, std::int64_t wrap) {
  if (offset == 0) return source[near];
  const std::int64_t step = std::min<std::int64_t>(Wrapped(source[lo + 1] - source[lo], wrap), std::int64_t{2} << kPhaseBits);
  return Wrapped(source[near] + ((offset * step) >> kSeparationBits), wrap);
}

// The sweep's constants: the row, its period in positions and the position
// at the centre.
struct CSweep {
  const CRowChains& m_row;
  std::int64_t m_nWrap;
  std::int64_t m_nOrigin;
};

// Whether `arc` (0 ... wrap) can be joined over a run of `steps` sub-pixel
// steps keeping the texture whole pixel by pixel: every 4 pixels it
// crosses, with the texture beside it advancing a column a pixel, advance 2
// to 8 columns. `advance` is then the arc itself or one texture width more
// or less, whichever lies nearest the texture's own width.
bool JoiningAdvance(std::int64_t arc, std::int64_t steps, std::int32_t oversample, std::int64_t wrap,
                    std::int64_t& advance) {
  const std::int64_t window = 4 * std::int64_t{oversample};
  const std::int64_t low = (steps <= window ? steps - window / 2 : steps / 2) * kOneStep;
  const std::int64_t high = (steps <= window ? steps + window : 2 * steps) * kOneStep;
  const std::int64_t natural = steps * kOneStep;
  bool joined = false;
  for (const std::int64_t a : {arc - wrap, arc, arc + wrap}) {
    if (a < low || a > high) continue;
    if (!joined || std::llabs(a - natural) < std::llabs(advance - natural)) advance = a;
    joined = true;
  }
  return joined;
}

// A run that cannot join its far neighbour, drawn at the texture's width
// from both sides (`inner` and `target`, as in LayRun) and cut once, at the
// pixel edge nearest its middle: there no pixel blends the two sides.
void LayCutRun(std::int64_t* source, Index x, Index end, Index dir, Index lead, std::int64_t inner,
               std::int64_t target, std::int32_t oversample, std::int64_t wrap) {
  // The cut lies before sub-pixel `edge` (a multiple of N) going right,
  // within the run or at either of its ends.
  const Index lo = dir > 0 ? x : end + 1, hi = dir > 0 ? end : x + 1;
  const Index middle = lo + (hi - lo) / 2;
  const Index edge = std::clamp((middle + oversample / 2) / oversample * oversample, lo, hi);
  for (Index b = x; b != end; b += dir) {
    const std::int64_t fromInner = inner + dir * std::int64_t{(b - x) * dir + lead} * kOneStep;
    const std::int64_t fromTarget = target - dir * std::int64_t{(end - b) * dir} * kOneStep;
    source[b] = Wrapped((b < edge) == (dir > 0) ? fromInner : fromTarget, wrap);
  }
}

// Lays the run of own members from `x` up to `end` (excluded), stepping by
// `dir` (1 rightward, -1 leftward) away from the centre: `inner` is the
// position just inside the run, or for the run at the centre the position
// at x itself (`centre`), and the run's far neighbour at `end` repeats
// `link` sub-pixels back along its link (0: it links outside the run) and
// takes position `target`. A run that links into itself rises one texture
// width over the link; one that joins `target` within half to twice the
// texture's width rises evenly to it; one that cannot is drawn at the
// texture's width from both sides and cut once (LayCutRun); one at the
// picture's side rises one sub-column a step.
void LayRun(std::int64_t* source, Index x, Index end, Index dir, bool centre, std::int64_t inner, Index link,
            std::int32_t excess, std::int64_t target, std::int32_t oversample, std::int64_t wrap) {
  const Index lead = centre ? 0 : 1;
  const std::int64_t steps = (end - x) * dir + lead;
  std::int64_t rise = kOneStep, length = 1;
  if (link > 0) {
    length = link;
    rise = RiseOver(length, excess, wrap);
  } else if (link == 0) {
    length = steps;
    if (!JoiningAdvance(Wrapped((target - inner) * dir, wrap), steps, oversample, wrap, rise)) {
      LayCutRun(source, x, end, dir, lead, inner, target, oversample, wrap);
      return;
    }
  }
  for (Index b = x; b != end; b += dir)
    source[b] = Wrapped(inner + dir * (std::int64_t{(b - x) * dir + lead} * rise / length), wrap);
}

// Right of the centre a chain's own member is one that follows no member at
// or right of the centre; the others copy the member before them.
void LayTextureRight(const CSweep& at, std::int64_t* source) {
  const CRowChains& row = at.m_row;
  const Index L = row.m_nLength, c = row.m_nCentre;
  const std::int64_t wrap = at.m_nWrap;
  const Index* prev = row.m_pPrev;
  const std::int32_t* excess = row.m_pExcess;
  for (Index x = c; x < L;) {
    if (prev[x] >= c) {
      source[x] = Between(source, prev[x], prev[x], excess[x], wrap);
      ++x;
      continue;
    }
    Index end = x;
    while (end < L && prev[end] < c) ++end;
    const bool centre = x == c;
    const std::int64_t inner = centre ? at.m_nOrigin : source[x - 1];
    Index link = -1;  // none: the run reaches the picture's side
    std::int64_t target = 0;
    if (end < L) {
      // A link to the run or to its inner neighbour repeats the run.
      link = prev[end] >= x - (centre ? 0 : 1) ? end - prev[end] : 0;
      if (link == 0) target = Between(source, prev[end], prev[end], excess[end], wrap);
    }
    LayRun(source, x, end, 1, centre, inner, link, end < L ? excess[end] : 0, target, row.m_nOversample, wrap);
    x = end;
  }
}

// Left of the centre, after LayTextureRight, a chain's own member is one
// that leads no member; the others copy the member after them.
void LayTextureLeft(const CSweep& at, std::int64_t* source) {
  const CRowChains& row = at.m_row;
  const Index c = row.m_nCentre;
  const std::int64_t wrap = at.m_nWrap;
  const Index* same = row.m_pSame;
  const std::int32_t* excess = row.m_pExcess;
  for (Index x = c - 1; x >= 0;) {
    if (same[x] != x) {
      source[x] = Between(source, same[x], same[x] - 1, -excess[same[x]], wrap);
      --x;
      continue;
    }
    Index end = x;
    while (end >= 0 && same[end] == end) --end;
    Index link = -1;
    std::int64_t target = 0;
    if (end >= 0) {
      link = same[end] <= x + 1 ? same[end] - end : 0;
      if (link == 0) target = Between(source, same[end], same[end] - 1, -excess[same[end]], wrap);
    }
    LayRun(source, x, end, -1, false, source[x + 1], link, end >= 0 ? excess[same[end]] : 0, target,
           row.m_nOversample, wrap);
    x = end;
  }
}

}  // namespace

void LayRowTexture(const CRowChains& row, std::int64_t* source) {
  const std::int64_t wrap = std::int64_t{row.m_nPeriod} << kPhaseBits;
  const CSweep at{row, wrap, std::int64_t{row.m_nCentre % row.m_nPeriod} << kPhaseBits};
  LayTextureRight(at, source);
  LayTextureLeft(at, source);
}
