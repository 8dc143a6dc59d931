// SPDX-License-Identifier: GPL-3.0-or-later
#include "stereo/TextureLayout.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "stereo/FineRenderer.h"

namespace {

using Index = std::int32_t;
constexpr std::int64_t kOneStep = std::int64_t{1} << kPhaseBits;
// How far, in pixels, a step that wants more than one sub-column takes it
// back from its neighbours (Balance).
constexpr Index kBalanceRadius = 8;
constexpr Index kBalanceRing = 128;  // a power of two over kBalanceRadius + 1 sub-pixels at 8 a pixel
static_assert(kBalanceRing > kBalanceRadius * kMaxOversample + 1);
// Fraction bits of the factor a run's demands are scaled by to meet its ends.
constexpr unsigned kScaleBits = 20;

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
inline std::int64_t Between(const std::int64_t* source, Index near, Index lo, std::int32_t offset, std::int64_t wrap) {
  if (offset == 0) return source[near];
  const std::int64_t step = std::min<std::int64_t>(Wrapped(source[lo + 1] - source[lo], wrap), std::int64_t{2} << kPhaseBits);
  return Wrapped(source[near] + ((offset * step) >> kSeparationBits), wrap);
}

// One side of the centre seen outward: sub-pixel t = 0, 1, ... of the side
// is row sub-pixel At(t), and Out(t) is the side's sub-pixel that repeats it
// one link further out, or -1. The step between t and t + 1 keeps its
// demand at row index Step(t) (the left one of its two sub-pixels). It
// keeps its own copy of the row's fields, which stores through the byte
// buffers would otherwise make the compiler read again.
template <bool kRight>
struct CSide {
  static constexpr bool kIsRight = kRight;
  explicit CSide(const CRowChains& row)
      : m_pSame(row.m_pSame), m_pPrev(row.m_pPrev), m_nLength(row.m_nLength), m_nCentre(row.m_nCentre) {}
  const Index* m_pSame;
  const Index* m_pPrev;
  Index m_nLength, m_nCentre;
  Index Count() const { return kRight ? m_nLength - m_nCentre : m_nCentre; }
  Index At(Index t) const { return kRight ? m_nCentre + t : m_nCentre - 1 - t; }
  Index Out(Index t) const {
    const Index x = At(t);
    if constexpr (kRight) return m_pSame[x] != x ? m_pSame[x] - m_nCentre : -1;
    return m_pPrev[x] >= 0 ? m_nCentre - 1 - m_pPrev[x] : -1;
  }
  Index Step(Index t) const { return kRight ? At(t) : At(t) - 1; }
};

// The demands' bounds: a step may want half a sub-column to `most` (short
// of what would read as a cut, or as a seam between blended pixels), or,
// carried across the centre, up to half the texture; new sub-pixels want
// `runShare` / 16 sub-column a step.
struct CDemandBounds {
  std::int32_t m_nLeast = 0;
  std::int32_t m_nMost = 0;
  std::int32_t m_nHalf = 0;
  std::int32_t m_nRunShare = 0;
  std::int32_t Clamp(std::int64_t d) const { return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, m_nLeast, m_nMost)); }
  std::int32_t Wide(std::int64_t d) const { return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, m_nLeast, m_nHalf)); }
};

// The sum of the demands of the side's steps from t up to `end` (excluded).
template <class TSide>
std::int64_t DemandOver(const TSide& side, const std::int32_t* demand, Index t, Index end) {
  std::int64_t sum = 0;
  for (; t < end; ++t) sum += demand[side.Step(t)];
  return sum;
}

// `extra` where `need` is within `most`, fading to none at twice it: a run
// that no step can make room for keeps its texture as laid beside it, and
// rows that differ a little in depth differ a little in layout.
std::int64_t Faded(std::int64_t extra, std::int64_t need, std::int64_t most) {
  if (need <= most) return extra;
  if (need >= 2 * most) return 0;
  return extra * (2 * most - need) / most;
}

// Right of the centre, what the step from x to x + 1 wants beyond one
// sub-column for its repeat left of the centre, when both its sub-pixels
// repeat there side by side (Demand's left side, worked out first).
template <class TSide>
std::int64_t AcrossCentre(const TSide& side, Index x, const std::int32_t* demand) {
  const Index p = side.m_pPrev[x];
  if (p < 0 || p >= side.m_nCentre - 1 || side.m_pPrev[x + 1] != p + 1) return 0;
  return demand[p] - kOneStep;
}

// Whether every step of the side from t up to `end` (excluded) shows more
// than `times` times.
template <class TSide>
bool AllShowMore(const TSide& side, const std::uint8_t* copies, Index t, Index end, std::int32_t times) {
  for (; t < end; ++t)
    if (copies[side.Step(t)] <= times) return false;
  return true;
}

// How far each step of one side should advance (`demand`, in 1 / 2^kPhaseBits
// sub-column) so that the texture repeated outward from it stays whole, and
// how many times it shows from there outward (`copies`, at most 255),
// worked out from the side's outer end inward; `age` (Age) tells how many
// times it shows inward. A step repeated one link further out wants what
// its repeat wants. A step whose repeats have new sub-pixels between them
// wants room for those, so that they are not drawn stretched or cut; and
// sub-pixels that nothing repeats leave a single step between the repeats
// of their neighbours, which must not jump: they want to advance little.
// Each wants it only where what it spares shows more often beyond than the
// step itself shows inward, and only as far as it can be met (Faded), so
// that rows that differ a little in depth differ a little in layout.
// Steps that nothing repeats beyond want one sub-column and show once.
template <class TSide>
void Demand(const TSide& side, const CDemandBounds& bounds, const std::uint8_t* age, std::int32_t* demand,
            std::uint8_t* copies) {
  const Index T = side.Count();
  Index b = T >= 2 ? side.Out(T - 1) : -1;  // Out(t + 1), carried down from the step before
  for (Index t = T - 2; t >= 0; --t) {
    const Index a = side.Out(t);
    if (a >= 0 && b >= 0) {
      const Index s = side.Step(t), repeat = side.Step(a);
      const std::int32_t base = demand[repeat];
      copies[s] = static_cast<std::uint8_t>(std::min(255, copies[repeat] + 1));
      std::int32_t wanted = base;
      if (b > a + 1) {
        const std::int32_t shown = 1 + std::min(age[side.At(t)], age[side.At(t + 1)]);
        if (AllShowMore(side, copies, a, b, shown)) {
          const std::int64_t need = DemandOver(side, demand, a, b) * bounds.m_nRunShare >> 4;
          wanted = bounds.Clamp(base + Faded(std::max<std::int64_t>(need, base) - base, need, bounds.m_nMost));
        }
      }
      if constexpr (TSide::kIsRight) wanted = bounds.Wide(wanted + AcrossCentre(side, side.At(t), demand));
      demand[s] = wanted;
      b = a;
      continue;
    }
    // A span of sub-pixels that nothing repeats, from `first` (the last one
    // before it that is repeated, or -1) to `end` (the next that is, or T).
    const Index end = b >= 0 ? t + 1 : T;
    Index first = t;
    while (first >= 0 && side.Out(first) < 0) --first;
    const Index from = std::max<Index>(first, 0);
    std::int64_t want = kOneStep;
    if (first >= 0 && end < T &&
        copies[side.Step(side.Out(first))] > 1 + std::min(age[side.At(first)], age[side.At(end)])) {
      // The span joins as one step of its repeat: no more than a cut allows.
      const std::int64_t count = end - first;
      const std::int64_t joined = DemandOver(side, demand, side.Out(first), side.Out(end));
      const std::int64_t total = std::min(count * kOneStep, std::max<std::int64_t>(joined, bounds.m_nMost));
      want = kOneStep + Faded(total / count - kOneStep, count * bounds.m_nLeast, bounds.m_nMost);
    }
    for (Index k = end - (end == T ? 2 : 1); k >= from; --k) {
      demand[side.Step(k)] = bounds.Clamp(want);
      copies[side.Step(k)] = 1;
    }
    t = from;
    b = side.Out(from);
  }
}

// One link further than `age`, at most 255, where `linked`; else 0.
std::uint8_t NextAge(std::uint8_t age, bool linked) {
  const int next = age + (age != 255);
  return static_cast<std::uint8_t>(next & -static_cast<int>(linked));
}

// How many links each sub-pixel lies from its chain's own member (at most
// 255): right of the centre first, then left, whose chains may cross it.
// Own members read some age in the buffer too and drop it, so that the
// loops do not branch on the depth.
void Age(const CRowChains& row, std::uint8_t* age) {
  const Index c = row.m_nCentre, L = row.m_nLength;
  const Index* prev = row.m_pPrev;
  const Index* same = row.m_pSame;
  for (Index x = c; x < L; ++x) {
    const Index p = prev[x];
    age[x] = NextAge(age[std::max(p, 0)], p >= c);
  }
  for (Index x = c - 1; x >= 0; --x) {
    const Index n = same[x];
    age[x] = NextAge(age[n], n != x);
  }
}

// The demands of the steps from `lo` to `hi` (a run the sweep lays), each
// less its share of what the steps within `radius` of it want beyond one
// sub-column: what one step wants more, its neighbours give back, so that
// the texture further off keeps its place whatever the depth nearby.
// Returns what the steps want together, balanced.
std::int64_t Balance(std::int32_t* demand, Index lo, Index hi, Index radius, std::int32_t least) {
  // The extras of the steps already rebalanced, as they were, by index
  // modulo the ring (longer than the radius).
  std::int64_t ring[kBalanceRing];
  const std::int64_t span = 2 * radius + 1;
  auto extra = [demand](Index k) { return std::int64_t{demand[k]} - kOneStep; };
  // The extras within `radius` of k, from the steps k - radius - 1 up to
  // k + radius - 1 at first.
  std::int64_t sum = 0, total = 0;
  for (Index k = lo; k <= std::min(hi, lo + radius - 1); ++k) sum += extra(k);
  for (Index k = lo; k <= hi; ++k) {
    if (k + radius <= hi) sum += extra(k + radius);
    if (k - radius - 1 >= lo) sum -= ring[(k - radius - 1) & (kBalanceRing - 1)];
    const std::int64_t own = extra(k);
    ring[k & (kBalanceRing - 1)] = own;
    if (sum != 0) demand[k] = static_cast<std::int32_t>(std::max<std::int64_t>(least, own + kOneStep - sum / span));
    total += demand[k];
  }
  return total;
}

// The sweep's constants: the row, its period in positions, the position at
// the centre, the steps' demands (Demand), which the sweep balances run by
// run as it reaches them (Balance), and the least a step may want.
struct CSweep {
  const CRowChains& m_row;
  std::int64_t m_nWrap;
  std::int64_t m_nOrigin;
  std::int32_t* m_pDemand;
  std::int32_t m_nLeast;
};

// Whether `arc` (0 ... wrap) can be joined over a run of `steps` sub-pixel
// steps that want to advance `natural` in all, keeping the texture whole
// pixel by pixel: every 4 pixels it crosses advance 2 to 8 columns where
// the texture beside it advances a column a pixel. `advance` is then the
// arc itself or one texture width more or less, whichever lies nearest the
// natural advance.
bool JoiningAdvance(std::int64_t arc, std::int64_t steps, std::int64_t natural, std::int32_t oversample,
                    std::int64_t wrap, std::int64_t& advance) {
  const std::int64_t window = 4 * std::int64_t{oversample};
  const std::int64_t low = steps <= window ? natural - window / 2 * kOneStep : natural / 2;
  const std::int64_t high = steps <= window ? natural + window * kOneStep : 2 * natural;
  bool joined = false;
  for (const std::int64_t a : {arc - wrap, arc, arc + wrap}) {
    if (a < low || a > high) continue;
    if (!joined || std::llabs(a - natural) < std::llabs(advance - natural)) advance = a;
    joined = true;
  }
  return joined;
}

// A run from `x` to `end` (excluded) stepping by `dir` outward: its steps,
// the first from the sub-pixel `lead` inside x, and the row index of each
// step's demand.
struct CRun {
  Index m_nX, m_nEnd, m_nDir, m_nLead;
  Index First() const { return m_nX - m_nDir * m_nLead; }
  // The demand index of the step from b to b + dir.
  Index StepFrom(Index b) const { return m_nDir > 0 ? b : b - 1; }
};

// What the run's steps from `from` up to `to` (excluded) want, together.
std::int64_t RunDemand(const CRun& run, const std::int32_t* demand, Index from, Index to) {
  std::int64_t sum = 0;
  for (Index b = from; b != to; b += run.m_nDir) sum += demand[run.StepFrom(b)];
  return sum;
}

// A run that cannot join its far neighbour, drawn as its steps want from
// both sides (`inner` and `target`, as in LayRun) and cut once, at the
// pixel edge nearest its middle: there no pixel blends the two sides.
void LayCutRun(const CSweep& at, const CRun& run, std::int64_t inner, std::int64_t target, std::int64_t* source) {
  const std::int32_t N = at.m_row.m_nOversample;
  const Index dir = run.m_nDir;
  // The cut lies before sub-pixel `edge` (a multiple of N) going right,
  // within the run or at either of its ends.
  const Index lo = dir > 0 ? run.m_nX : run.m_nEnd + 1, hi = dir > 0 ? run.m_nEnd : run.m_nX + 1;
  const Index middle = lo + (hi - lo) / 2;
  const Index edge = std::clamp((middle + N / 2) / N * N, lo, hi);
  // Each side is laid from its own end as far as the cut.
  std::int64_t fromInner = inner;
  for (Index b = run.m_nX; b != run.m_nEnd && (b < edge) == (dir > 0); b += dir) {
    if (b != run.First()) fromInner += dir * at.m_pDemand[run.StepFrom(b - dir)];
    source[b] = Wrapped(fromInner, at.m_nWrap);
  }
  std::int64_t fromTarget = target;
  for (Index b = run.m_nEnd - dir; b != run.m_nX - dir && (b < edge) != (dir > 0); b -= dir) {
    fromTarget -= dir * at.m_pDemand[run.StepFrom(b)];
    source[b] = Wrapped(fromTarget, at.m_nWrap);
  }
}

__extension__ typedef __int128 Int128;

// wanted * scale / 2^kScaleBits, rounded down, without overflow on any row.
std::int64_t Scaled(std::int64_t wanted, std::int64_t scale) {
  return static_cast<std::int64_t>((static_cast<Int128>(wanted) * scale) >> kScaleBits);
}

// Lays the run from `inner` (the position at run.First()) with each step
// advancing its demand times `scale` / 2^kScaleBits.
void LayScaled(const CSweep& at, const CRun& run, std::int64_t inner, std::int64_t scale, std::int64_t* source) {
  std::int64_t wanted = 0;
  for (Index b = run.m_nX; b != run.m_nEnd; b += run.m_nDir) {
    if (b != run.First()) wanted += at.m_pDemand[run.StepFrom(b - run.m_nDir)];
    source[b] = Wrapped(inner + run.m_nDir * Scaled(wanted, scale), at.m_nWrap);
  }
}

// The factor, in 1 / 2^kScaleBits, that turns `natural` into `advance`.
std::int64_t ScaleOf(std::int64_t advance, std::int64_t natural) {
  return advance * (std::int64_t{1} << kScaleBits) / natural;
}

// Lays the run of own members `run`: `inner` is the position just inside
// the run, or for the run at the centre the position at x itself, and the
// run's far neighbour at its end repeats `link` sub-pixels back along its
// link (0: it links outside the run) and takes position `target`. A run
// that links into itself rises one texture width over the link; one that
// joins `target` within half to twice what its steps want rises to it
// as they want, scaled; one that cannot is drawn as they want from both
// sides and cut once (LayCutRun); one at the picture's side rises as its
// steps want. `natural` is what all its steps want together (Balance).
inline void LayRun(const CSweep& at, const CRun& run, std::int64_t inner, Index link, std::int32_t excess,
                   std::int64_t target, std::int64_t natural, std::int64_t* source) {
  const std::int64_t wrap = at.m_nWrap;
  const std::int32_t* demand = at.m_pDemand;
  const Index end = run.m_nEnd, dir = run.m_nDir;
  std::int64_t scale = std::int64_t{1} << kScaleBits;
  if (link > 0) {
    scale = ScaleOf(RiseOver(link, excess, wrap), RunDemand(run, demand, end - dir * link, end));
  } else if (link == 0) {
    const std::int64_t steps = (end - run.m_nX) * dir + run.m_nLead;
    std::int64_t advance = 0;
    if (!JoiningAdvance(Wrapped((target - inner) * dir, wrap), steps, natural, at.m_row.m_nOversample, wrap,
                        advance)) {
      LayCutRun(at, run, inner, target, source);
      return;
    }
    scale = ScaleOf(advance, natural);
  }
  LayScaled(at, run, inner, scale, source);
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
    const std::int64_t wanted = Balance(at.m_pDemand, centre ? x : x - 1, std::min(end - 1, L - 2),
                                        kBalanceRadius * row.m_nOversample, at.m_nLeast);
    LayRun(at, {x, end, 1, centre ? 0 : 1}, inner, link, end < L ? excess[end] : 0, target, wanted, source);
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
    const std::int64_t wanted =
        Balance(at.m_pDemand, std::max(end, 0), x, kBalanceRadius * row.m_nOversample, at.m_nLeast);
    LayRun(at, {x, end, -1, 1}, source[x + 1], link, end >= 0 ? excess[same[end]] : 0, target, wanted, source);
    x = end;
  }
}

}  // namespace

void LayRowTexture(const CRowChains& row, std::int32_t* demand, std::uint8_t* copies, std::uint8_t* age,
                   std::int64_t* source) {
  const std::int64_t wrap = std::int64_t{row.m_nPeriod} << kPhaseBits;
  const std::int32_t N = row.m_nOversample;
  // Demand sets every step of each side; the step across the centre and
  // the index past the last step want one sub-column and show once.
  for (const Index x : {row.m_nCentre - 1, row.m_nLength - 1}) {
    if (x < 0) continue;
    demand[x] = static_cast<std::int32_t>(kOneStep);
    copies[x] = 1;
  }
  // At whole pixels a step may want up to 2.75 columns (a cut starts beyond
  // 4) and new pixels 0.69 of a column each; at sub-pixels a step up to
  // 2.25 columns, a little past where the pixel that holds it shows one
  // side of it (OneSide), and new sub-pixels half a sub-column each. Found
  // by measuring the sample objects: more room stretches the new chains
  // that still cannot get enough, less cuts them.
  CDemandBounds bounds;
  bounds.m_nLeast = static_cast<std::int32_t>(10 * kOneStep / 16);
  bounds.m_nMost = static_cast<std::int32_t>(N == 1 ? 44 * kOneStep / 16 : 36 * kOneStep * N / 16);
  bounds.m_nHalf = static_cast<std::int32_t>(std::min<std::int64_t>(wrap / 2, std::numeric_limits<std::int32_t>::max()));
  bounds.m_nRunShare = N == 1 ? 11 : 8;
  Age(row, age);
  Demand(CSide<false>{row}, bounds, age, demand, copies);
  Demand(CSide<true>{row}, bounds, age, demand, copies);
  const std::int64_t origin = std::int64_t{row.m_nCentre % row.m_nPeriod} << kPhaseBits;
  const CSweep at{row, wrap, origin, demand, bounds.m_nLeast};
  LayTextureRight(at, source);
  LayTextureLeft(at, source);
}
