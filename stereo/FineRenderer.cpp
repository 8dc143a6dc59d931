// SPDX-License-Identifier: GPL-3.0-or-later
#include "stereo/FineRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "stereo/Dots.h"
#include "stereo/Geometry.h"
#include "stereo/Threads.h"

namespace {

using Index = std::int32_t;

// Sub-pixels a row may have (2^24: 2,097,152 pixels at 8 sub-pixels), and
// the bytes each takes at most in a thread's row buffers (CRowBuffers; for
// settling: per sub-pixel 21 and 48 for its term, per chain 132).
constexpr std::int32_t kMaxRowSubPixels = std::int32_t{1} << 24;
constexpr std::int64_t kRowBytesPerSubPixel = 4 + 1 + 4 + 4 + 4 + 4 + 4 + 8 + (21 + 48 + 132);

// Fraction bits of texture positions, and one sub-column in them.
constexpr unsigned kPhaseBits = 16;
constexpr double kPhaseOne = std::int64_t{1} << kPhaseBits;


// What a row needs besides its buffers: the sub-pixel separations and where
// the colours come from.
struct CRowJob {
  const CDepthMap* m_pDepth = nullptr;
  CFineGeometry m_geometry;
  std::int32_t m_nOversample = 1;
  std::int32_t m_nSeparation = 0;  // S, pixels
  bool m_bInvert = false;
  bool m_bCentreSample = false;
  const std::atomic<bool>* m_pStop = nullptr;
  // A texture S wide, or none for dots.
  const CPicture* m_pTexture = nullptr;
  std::int64_t m_nTextureRows = 0;  // its vertical period (it may hold fewer rows, as many as the output)
  std::uint64_t m_nSeed = 0;
  std::vector<std::uint32_t> m_palette;  // dots
  // For each texture sub-column, 0 ... N S - 1, its pixel's byte offset in a row.
  std::vector<std::int32_t> m_columnBytes;
};

// What settling a row's texture positions needs (CSettle): per sub-pixel and
// per chain, the chains at most the row's sub-pixels.
struct CSettleBuffers {
  std::vector<Index> m_chain;         // each sub-pixel's chain
  std::vector<double> m_advance;      // texture advance from each sub-pixel x to x + N
  std::vector<std::int8_t> m_side;    // where it lies: -1 below 0 ... 2 N, 1 above, else 0
  std::vector<double> m_weight;       // its term's weight
  std::vector<double> m_shift, m_count;  // one each a chain: its shift, its members
  std::vector<double> m_before;       // one each a chain: the shifts a round began from
  std::vector<double> m_rhs, m_res, m_dir, m_prod, m_z;  // one each a chain, for the solver
  // The terms outside 0 ... 2 N (their sub-pixels, by lower chain), and as
  // edges between two chains, merged per pair.
  std::vector<Index> m_terms, m_bucket, m_seen;
  std::vector<Index> m_ei, m_ej;
  std::vector<double> m_ew;
  // The preconditioner's spanning forest (CSettle::Plant): per edge, its
  // rank by weight; per chain, the union-find, the forest's adjacency, the
  // order from the roots, each chain's parent, the weight to it over its
  // pivot and the pivot's inverse.
  std::vector<std::uint64_t> m_byWeight;
  std::vector<Index> m_root, m_adjacentStart, m_adjacent, m_order, m_parent;
  std::vector<double> m_up, m_pivot;
  // The terms a line search moves: their advance at its start and the change.
  std::vector<double> m_from, m_change;
  // The chains that may move (CSettle::Wake), and in order those and the
  // sub-pixels whose term has one of them.
  std::vector<std::uint8_t> m_isLive;
  std::vector<Index> m_liveChains, m_liveTerms;
  std::vector<std::int64_t> m_fixedShift;  // one each a chain
};

// One thread's row buffers, each N times the row (sums: the row).
struct CRowBuffers {
  std::vector<std::int32_t> m_sep;      // separation of the point centred on each sub-pixel
  std::vector<std::uint8_t> m_visible;  // seen by both eyes
  std::vector<Index> m_same;            // next sub-pixel of the same colour, or itself
  std::vector<Index> m_prev;            // the one before, or -1
  std::vector<Index> m_first;           // the chain's first sub-pixel
  std::vector<Index> m_last;            // the chain's last sub-pixel
  std::vector<std::int32_t> m_excess;   // at a link's right image: its LinkExcess
  std::vector<std::int64_t> m_source;   // texture position, or dots colour index
  std::vector<std::uint32_t> m_sums;    // colour sums of the output row
  bool m_bMixed = false;                // a colour was mixed from two of the texture's
  CSettleBuffers m_settle;              // sized only for rows that are settled

  void Size(std::size_t subPixels, std::size_t width) {
    m_sep.resize(subPixels);
    m_visible.resize(subPixels);
    m_same.resize(subPixels);
    m_prev.resize(subPixels);
    m_first.resize(subPixels);
    m_last.resize(subPixels);
    m_excess.resize(subPixels);
    m_source.resize(subPixels);
    m_sums.resize(width * 3);
  }
};

// Joins sub-pixels `left` < `right` into one colour chain without undoing
// any earlier link: each chain stays sorted, and a new link is threaded into
// it where it belongs (the merge of Thimbleby, Inglis and Witten).
void Link(std::vector<Index>& same, Index left, Index right) {
  for (Index l = same[left]; l != left && l != right; l = same[left]) {
    if (l < right) {
      left = l;
    } else {
      same[left] = right;
      left = right;
      right = l;
    }
  }
  same[left] = right;
}

// Links join whole sub-pixels, at the separation rounded to one; the rest,
// under half a sub-pixel, shifts the texture position the link carries, so
// that the texture sampled between sub-columns repeats at the separation
// itself (kSeparationBits, FineRowSeparations).
std::int32_t LinkLength(std::int32_t separation) {
  return (separation + (std::int32_t{1} << (kSeparationBits - 1))) >> kSeparationBits;
}

// What a link of `separation` spans beyond it, in 1 / 2^kSeparationBits
// sub-pixel: its rounding to a whole sub-pixel, under half of one.
std::int32_t LinkExcess(std::int32_t separation) {
  return (LinkLength(separation) << kSeparationBits) - separation;
}

// What a run of `length` sub-pixels repeated by a link of that length with
// `excess` (LinkExcess) advances: one texture width over the separation.
std::int64_t RiseOver(std::int64_t length, std::int32_t excess, std::int64_t wrap) {
  const std::int64_t span = length << kSeparationBits;
  return wrap * span / (span - excess);
}

// `u` modulo `wrap`, from 0 up.
std::int64_t Wrapped(std::int64_t u, std::int64_t wrap) {
  u %= wrap;
  return u < 0 ? u + wrap : u;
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

// The two images of the point centred on sub-pixel m (odd
// separations alternate their half-sub-pixel offset by row).
Index LeftImage(std::int32_t sep, Index m, std::int32_t y) { return m - (sep + (sep & y & 1)) / 2; }

// The separation of every sub-pixel's point, and whether both eyes see it.
void SeparateRow(const CRowJob& job, std::int32_t y, CRowBuffers& rows) {
  const CDepthMap& depth = *job.m_pDepth;
  const std::int32_t W = depth.m_nWidth;
  const std::int32_t N = job.m_nOversample;
  const Index L = W * N;
  const std::uint16_t* d = depth.Row(y);

  // Separations: depth interpolated at each sub-pixel's centre, (m + 1/2) / N
  // - 1/2 in depth-map pixels, in steps of 1 / (2N).
  // Sub-pixel k of pixel i lies (2k + 1 - N) / 2N from i's centre: between
  // i - 1 and i for the left half of the sub-pixels, between i and i + 1 for
  // the right half. Runs of one depth value, most of a picture, reuse the
  // last separation.
  const std::int32_t twoN = 2 * N;
  const double depthSteps = 65535.0 * static_cast<double>(twoN);
  std::int64_t lastQ = -1;
  std::int32_t lastSep = 0;
  for (std::int32_t i = 0; i < W; ++i) {
    for (std::int32_t k = 0; k < N; ++k) {
      const std::int32_t at = 2 * k + 1 - N;  // in 1 / 2N pixel from i's centre
      const std::int32_t i0 = at < 0 ? i - 1 : i;
      const std::int32_t weight = at < 0 ? at + twoN : at;  // of the right-hand pixel, in 1 / 2N
      const std::int32_t a = d[std::clamp(i0, 0, W - 1)];
      const std::int32_t b = d[std::clamp(i0 + 1, 0, W - 1)];
      std::int64_t q = std::int64_t{a} * (twoN - weight) + std::int64_t{b} * weight;
      if (job.m_bInvert) q = 65535 * std::int64_t{twoN} - q;
      if (q != lastQ) {
        const double sep = job.m_geometry.SeparationAt(static_cast<double>(q) / depthSteps) * N;
        lastSep = static_cast<std::int32_t>(std::lround(std::ldexp(sep, kSeparationBits)));
        lastQ = q;
      }
      rows.m_sep[std::size_t(i) * std::size_t(N) + std::size_t(k)] = lastSep;
    }
  }

  // Hidden-surface removal. Looking along one eye's line of sight, a nearer
  // point in front of a farther one lies on the same side as that eye's
  // image of it and has its own image of that eye on or beyond the farther
  // one's. So, with the eyes converged behind the picture, a point is hidden
  // from the left eye when a point left of it has its left image at or right
  // of this one's, and from the right eye when a point right of it has its
  // right image at or left of this one's; with crossed eyes each eye sees
  // the other image. Running bounds carry the farthest image so far. Among
  // the visible points, left and right images then both increase strictly:
  // no sub-pixel is the same image of two points.
  const bool crossed = job.m_geometry.m_bCrossEyed;
  std::int32_t bound = std::numeric_limits<std::int32_t>::min();
  for (Index m = 0; m < L; ++m) {
    const std::int32_t sep = LinkLength(rows.m_sep[m]);
    const Index left = LeftImage(sep, m, y);
    const Index image = crossed ? left + sep : left;
    rows.m_visible[m] = image > bound;
    bound = std::max(bound, image);
  }
  bound = std::numeric_limits<std::int32_t>::max();
  for (Index m = L - 1; m >= 0; --m) {
    const std::int32_t sep = LinkLength(rows.m_sep[m]);
    const Index left = LeftImage(sep, m, y);
    const Index image = crossed ? left : left + sep;
    if (image >= bound) rows.m_visible[m] = 0;
    bound = std::min(bound, image);
  }
}

// Texture positions of a row chosen together. The layout laid from the
// centre is coherent from row to row but cuts the texture where a rim faces
// the centre. Settling moves each chain as a whole by its own shift t (in
// sub-columns), to lower a cost of two kinds of terms:
// - per sub-pixel x, a cost of how far the texture advance from x to x + N
//   (one pixel) lies outside 0 ... 2 N sub-columns (more than twice
//   compressed, or backward): the pixel steps that read as cuts;
// - per chain member, kSettleAnchor times t^2, so that a chain moves only as
//   far as a cut forces.
// Advances within 0 ... 2 N cost nothing: a row whose advances all lie there
// keeps its layout exactly (so a flat row keeps the tiled texture), and in a
// row with a cut the cut moves into stretch over the sub-pixels that one eye
// alone sees and compression elsewhere. The first rounds lower a convex cost
// (Weight), whose one minimum varies continuously with the row's depth, so
// that neighbouring rows get alike layouts; the last rounds, from there,
// gather what is left of the cuts into few pixels. There are no choices
// between layouts. Each round is a weighted least-squares solve by conjugate
// gradients, then the point of least cost on the way to it. Each row is
// settled alone by one thread, so the result does not depend on the thread
// count.
constexpr double kSettleSteep = 1;        // weight of an advance outside 0 ... 2 N
constexpr double kSettleAnchor = 0.001;   // weight of a member's shift
constexpr double kSettleHigh = 2;         // columns a pixel advances at most
constexpr double kSettleLinear = 0.25;    // sub-columns outside beyond which an advance costs in proportion
constexpr double kSettleSparse = 2;       // sub-columns outside at which a cut's cost halves its slope
constexpr int kSettleConvexRounds = 20;
constexpr int kSettleRounds = 40;
constexpr int kSettleIterations = 200;    // conjugate-gradient steps a round at most
constexpr double kSettleResidual = 1e-3;  // of the round's first, at which its steps end
constexpr int kSettleSearches = 12;        // slopes a line search takes at most
constexpr double kSettleSpan = 1.0 / 4096;  // of the way, within which it ends
constexpr double kSettleStill = 1.0 / 64; // sub-columns: a round that shifts no chain further ends its rounds

class CSettle {
 public:
  CSettle(CSettleBuffers& b, const CRowBuffers& rows, Index L, Index period, std::int32_t N)
      : m_b(b), m_prev(rows.m_prev.data()), m_L(L), m_period(period), m_N(N) {}

  // Settles `source` if any of its pixel advances lies outside 0 ... 2 N.
  void Run(std::int64_t* source) {
    if (!Build(source)) return;
    Solve();
    // Each live chain's shift in 1 / 2^16 sub-column (the others keep 0).
    std::vector<std::int64_t>& shift = m_b.m_fixedShift;
    shift.assign(std::size_t(m_n), 0);
    for (const Index i : m_b.m_liveChains) shift[std::size_t(i)] = std::llround(m_b.m_shift[std::size_t(i)] * kPhaseOne);
    const std::int64_t wrap = std::int64_t{m_period} << kPhaseBits;
    for (Index x = 0; x < m_L; ++x) {
      const std::int64_t u = source[x] + shift[std::size_t(m_b.m_chain[std::size_t(x)])];
      source[x] = u >= 0 && u < wrap ? u : Wrapped(u, wrap);
    }
  }

 private:
  // The pixel advance from sub-pixel x, in 1 / 2^16 sub-column, -wrap / 2
  // up to wrap / 2 (positions lying in 0 ... wrap).
  std::int64_t Step(const std::int64_t* source, Index x, std::int64_t wrap) const {
    std::int64_t d = source[x + m_N] - source[x];
    if (d < 0) d += wrap;
    return d >= wrap / 2 ? d - wrap : d;
  }
  // Each sub-pixel's chain and pixel advance; false if none lies outside.
  bool Build(const std::int64_t* source) {
    const std::int64_t wrap = std::int64_t{m_period} << kPhaseBits;
    const std::int64_t high = std::llround(std::ldexp(kSettleHigh * m_N, kPhaseBits));
    bool outside = false;
    for (Index x = 0; x + m_N < m_L && !outside; ++x) {
      const std::int64_t d = Step(source, x, wrap);
      outside = d < 0 || d > high;
    }
    if (!outside) return false;
    m_b.m_chain.resize(std::size_t(m_L));
    m_b.m_advance.resize(std::size_t(m_L));
    m_b.m_side.assign(std::size_t(m_L), 0);
    m_b.m_weight.assign(std::size_t(m_L), 0);
    for (Index x = 0; x + m_N < m_L; ++x)
      m_b.m_advance[std::size_t(x)] = static_cast<double>(Step(source, x, wrap)) * (1 / kPhaseOne);
    Index* chain = m_b.m_chain.data();
    m_n = 0;
    for (Index x = 0; x < m_L; ++x) chain[x] = m_prev[x] >= 0 ? chain[m_prev[x]] : m_n++;
    for (std::vector<double>* a : {&m_b.m_shift, &m_b.m_before, &m_b.m_count, &m_b.m_rhs, &m_b.m_res, &m_b.m_dir,
                                   &m_b.m_prod, &m_b.m_z, &m_b.m_up, &m_b.m_pivot})
      a->assign(std::size_t(m_n), 0.0);
    for (Index x = 0; x < m_L; ++x) m_b.m_count[std::size_t(chain[x])] += 1;
    m_b.m_isLive.assign(std::size_t(m_n), 0);
    for (Index x = 0; x + m_N < m_L; ++x) {
      const double a = m_b.m_advance[std::size_t(x)];
      if (a < 0 || a > kSettleHigh * m_N) Wake(x);
    }
    Refresh();
    return true;
  }
  // Marks the chains of x's term as ones that may move. The others keep
  // shift 0 and their terms' advances within 0 ... 2 N, so that the rounds
  // need only the live chains and terms.
  void Wake(Index x) {
    for (const Index i : {m_b.m_chain[std::size_t(x)], m_b.m_chain[std::size_t(x + m_N)]}) {
      m_bGrown = m_bGrown || m_b.m_isLive[std::size_t(i)] == 0;
      m_b.m_isLive[std::size_t(i)] = 1;
    }
  }
  // The live chains and terms, in order, once chains have woken.
  void Refresh() {
    if (!m_bGrown) return;
    m_bGrown = false;
    const Index* chain = m_b.m_chain.data();
    const std::uint8_t* live = m_b.m_isLive.data();
    m_b.m_liveChains.clear();
    for (Index i = 0; i < m_n; ++i)
      if (live[i]) m_b.m_liveChains.push_back(i);
    m_b.m_liveTerms.clear();
    for (Index x = 0; x + m_N < m_L; ++x)
      if (live[chain[x]] || live[chain[x + m_N]]) m_b.m_liveTerms.push_back(x);
  }
  // The advance from x to x + N for shifts t.
  double Advance(Index x, const double* t) const {
    const Index* chain = m_b.m_chain.data();
    return m_b.m_advance[std::size_t(x)] + t[chain[x + m_N]] - t[chain[x]];
  }
  // Which side of 0 ... 2 N each advance lies at (-1 below, 1 above, else 0)
  // and its weight; false once all lie within and stay there.
  bool Sides(const double* t) {
    bool changed = false;
    const double high = kSettleHigh * m_N;
    for (const Index x : m_b.m_liveTerms) {
      const double a = Advance(x, t);
      const std::int8_t side = a > high ? 1 : a < 0 ? -1 : 0;
      const double w = side > 0 ? Weight(a - high) : side < 0 ? Weight(a) : 0;
      changed = changed || side != 0 || side != m_b.m_side[std::size_t(x)];
      m_b.m_side[std::size_t(x)] = side;
      m_b.m_weight[std::size_t(x)] = w;
      if (side != 0) Wake(x);
    }
    Refresh();
    return changed;
  }
  // The right-hand side b of the least squares with the advances outside,
  // and their terms as edges between chains, those of one pair merged
  // (sub-pixels bucketed by lower chain, and in each bucket the higher
  // chains told apart by the last bucket that saw them).
  void Gather(double* b) {
    const Index* chain = m_b.m_chain.data();
    std::vector<Index>& bucket = m_b.m_bucket;
    bucket.assign(std::size_t(m_n) + 1, 0);
    std::fill(b, b + m_n, 0.0);
    Index count = 0;
    for (const Index x : m_b.m_liveTerms) {
      const std::int8_t side = m_b.m_side[std::size_t(x)];
      if (side == 0) continue;
      const Index i = chain[x], j = chain[x + m_N];
      if (i == j) continue;
      // The advance t_j - t_i + a is held toward the end of 0 ... 2 N it passed.
      const double r = m_b.m_weight[std::size_t(x)] *
                       ((side > 0 ? kSettleHigh * m_N : 0.0) - m_b.m_advance[std::size_t(x)]);
      b[j] += r;
      b[i] -= r;
      ++bucket[std::size_t(std::min(i, j)) + 1];
      ++count;
    }
    for (Index i = 0; i < m_n; ++i) bucket[std::size_t(i) + 1] += bucket[std::size_t(i)];
    std::vector<Index>& terms = m_b.m_terms;
    terms.resize(std::size_t(count));
    for (const Index x : m_b.m_liveTerms) {
      const Index i = chain[x], j = chain[x + m_N];
      if (m_b.m_side[std::size_t(x)] != 0 && i != j) terms[std::size_t(bucket[std::size_t(std::min(i, j))]++)] = x;
    }
    std::vector<Index>& seen = m_b.m_seen;  // per higher chain: its edge, and the bucket
    seen.assign(2 * std::size_t(m_n), -1);
    m_b.m_ei.clear();
    m_b.m_ej.clear();
    m_b.m_ew.clear();
    for (const Index x : terms) {
      const Index i = std::min(chain[x], chain[x + m_N]), j = std::max(chain[x], chain[x + m_N]);
      const double w = m_b.m_weight[std::size_t(x)];
      if (seen[2 * std::size_t(j) + 1] == i) {
        m_b.m_ew[std::size_t(seen[2 * std::size_t(j)])] += w;
        continue;
      }
      seen[2 * std::size_t(j)] = static_cast<Index>(m_b.m_ew.size());
      seen[2 * std::size_t(j) + 1] = i;
      m_b.m_ei.push_back(i);
      m_b.m_ej.push_back(j);
      m_b.m_ew.push_back(w);
    }
  }
  // out = A p, A the normal matrix of the cost with the advances outside.
  void Apply(const double* p, double* out) const {
    for (const Index i : m_b.m_liveChains) out[i] = kSettleAnchor * m_b.m_count[std::size_t(i)] * p[i];
    const Index* ei = m_b.m_ei.data();
    const Index* ej = m_b.m_ej.data();
    const double* ew = m_b.m_ew.data();
    for (std::size_t k = 0; k < m_b.m_ew.size(); ++k) {
      const double f = ew[k] * (p[ej[k]] - p[ei[k]]);
      out[ej[k]] += f;
      out[ei[k]] -= f;
    }
  }
  // The preconditioner: the anchors and the edges of a spanning forest of
  // greatest weights, factored by eliminating from the leaves, so that it is
  // solved exactly in one pass up and one down. The rest of the edges close
  // few cycles, so that few steps reach the solution.
  void Plant() {
    const std::size_t E = m_b.m_ew.size();
    const double* w = m_b.m_ew.data();
    const Index* ei = m_b.m_ei.data();
    const Index* ej = m_b.m_ej.data();
    // Greatest weights first, as floats (whose bits order as they do) above
    // the edge's index.
    std::vector<std::uint64_t>& byWeight = m_b.m_byWeight;
    byWeight.resize(E);
    for (std::size_t k = 0; k < E; ++k) {
      const float f = static_cast<float>(w[k]);
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      byWeight[k] = std::uint64_t{~bits} << 32 | k;
    }
    std::sort(byWeight.begin(), byWeight.end());
    std::vector<Index>& root = m_b.m_root;
    root.resize(std::size_t(m_n));
    for (const Index i : m_b.m_liveChains) root[std::size_t(i)] = i;
    auto find = [&root](Index i) {
      while (root[std::size_t(i)] != i) i = root[std::size_t(i)] = root[std::size_t(root[std::size_t(i)])];
      return i;
    };
    // Tree edges kept in byWeight's front, counted per chain.
    std::vector<Index>& start = m_b.m_adjacentStart;
    start.assign(std::size_t(m_n) + 1, 0);
    std::size_t trees = 0;
    for (std::size_t r = 0; r < E; ++r) {
      const Index k = static_cast<Index>(byWeight[r] & 0xffffffffu);
      const Index a = find(ei[k]), b = find(ej[k]);
      if (a == b) continue;
      root[std::size_t(a)] = b;
      byWeight[trees++] = std::uint64_t(k);
      ++start[std::size_t(ei[k]) + 1];
      ++start[std::size_t(ej[k]) + 1];
    }
    for (Index i = 0; i < m_n; ++i) start[std::size_t(i) + 1] += start[std::size_t(i)];
    std::vector<Index>& adjacent = m_b.m_adjacent;
    adjacent.resize(2 * trees);
    std::vector<Index>& fill = m_b.m_root;  // the union-find is done with
    fill.assign(start.begin(), start.end() - 1);
    for (std::size_t r = 0; r < trees; ++r) {
      const Index k = static_cast<Index>(byWeight[r]);
      adjacent[std::size_t(fill[std::size_t(ei[k])]++)] = k;
      adjacent[std::size_t(fill[std::size_t(ej[k])]++)] = k;
    }
    // Breadth first from each tree's lowest chain: parents, the weights to
    // them, and the pivots.
    std::vector<Index>& order = m_b.m_order;
    std::vector<Index>& parent = m_b.m_parent;
    double* up = m_b.m_up.data();
    double* pivot = m_b.m_pivot.data();
    order.clear();
    parent.assign(std::size_t(m_n), -2);
    for (const Index i : m_b.m_liveChains) pivot[i] = kSettleAnchor * m_b.m_count[std::size_t(i)];
    for (const Index s : m_b.m_liveChains) {
      if (parent[std::size_t(s)] != -2) continue;
      parent[std::size_t(s)] = -1;
      up[s] = 0;
      order.push_back(s);
      for (std::size_t q = order.size() - 1; q < order.size(); ++q) {
        const Index u = order[q];
        for (Index a = start[std::size_t(u)]; a < start[std::size_t(u) + 1]; ++a) {
          const Index k = adjacent[std::size_t(a)];
          const Index other = ei[k] == u ? ej[k] : ei[k];
          pivot[u] += w[k];
          if (parent[std::size_t(other)] != -2) continue;
          parent[std::size_t(other)] = u;
          up[other] = w[k];
          order.push_back(other);
        }
      }
    }
    for (std::size_t q = order.size(); q-- > 0;) {
      const Index u = order[q];
      if (parent[std::size_t(u)] >= 0) pivot[parent[std::size_t(u)]] -= up[u] * up[u] / pivot[u];
      pivot[u] = 1 / pivot[u];
      up[u] *= pivot[u];
    }
  }
  // z = the forest's solution for residual r (m_up holding each weight
  // over its chain's pivot, m_pivot the inverse).
  void Precondition(const double* r, double* z) const {
    const Index* order = m_b.m_order.data();
    const Index* parent = m_b.m_parent.data();
    const double* up = m_b.m_up.data();
    const double* pivot = m_b.m_pivot.data();
    const Index n = static_cast<Index>(m_b.m_order.size());
    for (Index q = 0; q < n; ++q) z[order[q]] = r[order[q]];
    for (Index q = n; q-- > 0;) {
      const Index u = order[q];
      if (parent[u] >= 0) z[parent[u]] += up[u] * z[u];
    }
    for (Index q = 0; q < n; ++q) {
      const Index u = order[q];
      z[u] = z[u] * pivot[u] + (parent[u] >= 0 ? up[u] * z[parent[u]] : 0.0);
    }
  }
  // The slope of an advance's cost over v, how far it lies outside 0 ... 2 N,
  // divided by v: quadratic near 0 and then in proportion to v (convex), or
  // in the sparse rounds growing as log(1 + v / kSettleSparse), so that a
  // cut that cannot be undone stays in one place rather than spreading.
  double Weight(double v) const {
    v = std::abs(v);
    if (m_bSparse) return kSettleSteep * kSettleSparse / ((kSettleSparse + v) * std::max(v, kSettleLinear));
    return v > kSettleLinear ? kSettleSteep * kSettleLinear / v : kSettleSteep;
  }
  // The cost's slope at `from` + s (`to` - `from`), along to - from: the
  // anchors' slope0 + s slope1, and the terms that move.
  double Slope(double s, double slope0, double slope1) const {
    const double* from = m_b.m_from.data();
    const double* change = m_b.m_change.data();
    const double high = kSettleHigh * m_N;
    double slope = slope0 + s * slope1;
    for (std::size_t k = 0; k < m_b.m_from.size(); ++k) {
      const double a = from[k] + s * change[k];
      if (a > high) slope += Weight(a - high) * (a - high) * change[k];
      else if (a < 0) slope += Weight(a) * a * change[k];
    }
    return slope;
  }
  // Moves `to` back toward `from` to where the cost's slope along the way
  // crosses 0; returns the largest shift it made. With the convex cost the
  // slope rises all the way, so that this is the least cost between them
  // and every round lowers the cost.
  double LineSearch(const double* from, double* to) {
    const Index* chain = m_b.m_chain.data();
    const std::vector<Index>& live = m_b.m_liveChains;
    const double high = kSettleHigh * m_N;
    double slope0 = 0, slope1 = 0;
    for (const Index i : live) {
      const double d = to[i] - from[i], w = kSettleAnchor * m_b.m_count[std::size_t(i)];
      slope0 += w * from[i] * d;
      slope1 += w * d * d;
    }
    // Only the advances outside 0 ... 2 N at either end may be outside on
    // the way.
    m_b.m_from.clear();
    m_b.m_change.clear();
    for (const Index x : m_b.m_liveTerms) {
      const Index i = chain[x], j = chain[x + m_N];
      const double a0 = m_b.m_advance[std::size_t(x)] + from[j] - from[i];
      const double d = (to[j] - from[j]) - (to[i] - from[i]);
      const double a1 = a0 + d;
      if (d != 0 && (a0 < 0 || a0 > high || a1 < 0 || a1 > high)) {
        m_b.m_from.push_back(a0);
        m_b.m_change.push_back(d);
      }
    }
    // The crossing bracketed by false position, the end kept twice in a
    // row halving its slope (so that both ends close in).
    double lo = 1, high1 = Slope(1, slope0, slope1);
    if (high1 > 0) {
      lo = 0;
      double hi = 1, low1 = Slope(0, slope0, slope1);
      int moved = 0;  // the end moved last: -1 lo, 1 hi
      for (int k = 0; k < kSettleSearches && low1 < 0 && hi - lo > kSettleSpan; ++k) {
        const double s = lo + (hi - lo) * low1 / (low1 - high1);
        const double f = Slope(s, slope0, slope1);
        if (f > 0) {
          hi = s;
          high1 = f;
          if (moved > 0) low1 /= 2;
          moved = 1;
        } else {
          lo = s;
          low1 = f;
          if (moved < 0) high1 /= 2;
          moved = -1;
        }
      }
    }
    double largest = 0;
    for (const Index i : live) {
      const double step = lo * (to[i] - from[i]);
      to[i] = from[i] + step;
      largest = std::max(largest, std::abs(step));
    }
    return largest;
  }
  // Rounds of least squares from t = 0, convex and then sparse, each by
  // conjugate gradients preconditioned by the spanning forest.
  void Solve() {
    const std::vector<Index>& live = m_b.m_liveChains;
    double* t = m_b.m_shift.data();
    double* b = m_b.m_rhs.data();
    double* res = m_b.m_res.data();
    double* dir = m_b.m_dir.data();
    double* prod = m_b.m_prod.data();
    double* z = m_b.m_z.data();
    double* before = m_b.m_before.data();
    for (int round = 0; round < kSettleRounds && Sides(t); ++round) {
      std::copy_n(t, m_n, before);
      Gather(b);
      Plant();
      Apply(t, prod);
      double norm0 = 0;
      for (const Index i : live) {
        res[i] = b[i] - prod[i];
        norm0 += res[i] * res[i];
      }
      if (norm0 == 0) continue;
      Precondition(res, z);
      double rz = 0;
      for (const Index i : live) {
        dir[i] = z[i];
        rz += res[i] * z[i];
      }
      for (int iteration = 0; iteration < kSettleIterations; ++iteration) {
        Apply(dir, prod);
        double pAp = 0;
        for (const Index i : live) pAp += dir[i] * prod[i];
        if (!(pAp > 0)) break;
        const double alpha = rz / pAp;
        double norm = 0;
        for (const Index i : live) {
          t[i] += alpha * dir[i];
          res[i] -= alpha * prod[i];
          norm += res[i] * res[i];
        }
        if (norm <= kSettleResidual * kSettleResidual * norm0) break;
        Precondition(res, z);
        double rz2 = 0;
        for (const Index i : live) rz2 += res[i] * z[i];
        const double beta = rz2 / rz;
        rz = rz2;
        for (const Index i : live) dir[i] = z[i] + beta * dir[i];
      }
      // Once the shifts stand still the convex rounds end, and then all.
      const bool still = LineSearch(before, t) < kSettleStill;
      if (m_bSparse && still) break;
      if (still || round + 1 == kSettleConvexRounds) m_bSparse = true;
    }
  }

  CSettleBuffers& m_b;
  const Index* m_prev;
  const Index m_L, m_period;
  const std::int32_t m_N;
  Index m_n = 0;
  bool m_bSparse = false;  // rounds after the convex ones
  bool m_bGrown = false;   // chains woke since the last Refresh
};

void RenderRow(const CRowJob& job, std::int32_t y, CRowBuffers& rows, std::uint8_t* out) {
  SeparateRow(job, y, rows);
  const std::int32_t W = job.m_pDepth->m_nWidth;
  const std::int32_t N = job.m_nOversample;
  const Index L = W * N;
  const Index period = N * job.m_nSeparation;
  const bool dots = job.m_pTexture == nullptr;
  for (Index m = 0; m < L; ++m) rows.m_same[m] = m;
  for (Index m = 0; m < L; ++m) {
    if (!rows.m_visible[m]) continue;
    const std::int32_t sep = LinkLength(rows.m_sep[m]);
    const Index left = LeftImage(sep, m, y);
    const Index right = left + sep;
    if (left < 0 || right >= L) continue;
    Link(rows.m_same, left, right);
    rows.m_excess[right] = dots ? 0 : LinkExcess(rows.m_sep[m]);
  }

  // Each chain of linked sub-pixels has one colour, that of its member
  // nearest the picture's centre column c: its first at or right of c, or
  // else its last left of c. Colours spread outward from the centre, as the
  // classic pass has them, so that the rims of a shape that faces away from
  // the centre have the free sub-pixels where the texture may stretch. A
  // chain's own member takes the texture where its neighbour toward the
  // centre has it: one sub-column on within one background width of the
  // centre, where the texture is laid down, and the same sub-column beyond,
  // so that texture stretches rather than being cut. Texture positions count
  // sub-columns modulo the texture's N S; with a flat depth map every
  // sub-pixel x gets x modulo N S, the tiled texture.
  const Index c = (W / 2) * N;
  const std::int32_t colours = static_cast<std::int32_t>(job.m_palette.size());
  std::int64_t* source = rows.m_source.data();
  const Index* same = rows.m_same.data();
  Index* prev = rows.m_prev.data();
  std::fill(rows.m_prev.begin(), rows.m_prev.end(), -1);
  for (Index x = 0; x < L; ++x)
    if (same[x] != x) prev[same[x]] = x;
  // Texture positions in 1 / 2^16 sub-column. The texture is laid down over
  // the chains' own members that begin at the centre: the run right of c up
  // to the first member that follows a link, and the run left of c down to
  // the first that leads one. Each run advances evenly so that it joins what
  // lies beyond its far end: one texture width over the length of the link
  // that repeats the run, or up to the position already laid where that
  // link leads out of the run. A run that meets no link within a background
  // width (or before the picture's side) takes one sub-column a sub-pixel.
  // Other chains' own members repeat their inner neighbour's position.
  const std::int64_t wrap = std::int64_t{period} << kPhaseBits;
  const std::int64_t origin = std::int64_t{c % period} << kPhaseBits;
  Index right = c;
  while (right < L && right < c + period && prev[right] < c) ++right;
  std::int64_t rightRise = wrap, rightLength = period;  // advance rightRise over rightLength sub-pixels
  const std::int32_t* excess = rows.m_excess.data();
  if (right < L && right < c + period) {
    rightLength = right - prev[right];
    rightRise = RiseOver(rightLength, excess[right], wrap);
  }
  // Chains that reach both sides of the picture share the texture width;
  // the others repeat their neighbour's position, so that where they end
  // beside a raised surface they leave no gap.
  Index* first = rows.m_first.data();
  Index* last = rows.m_last.data();
  for (Index x = 0; x < L; ++x) first[x] = prev[x] >= 0 ? first[prev[x]] : x;
  for (Index x = L - 1; x >= 0; --x) last[x] = same[x] != x ? last[same[x]] : x;
  auto survives = [&](Index x) -> std::int64_t { return first[x] < period && last[x] >= L - period; };
  std::int64_t rightShare = 0, rightCount = 0;
  if (right < L && right < c + period && right - c == rightLength)
    for (Index x = c; x < right; ++x) rightShare += survives(x);
  // Too few survivors would step the texture by more than 1.5 columns.
  if (3 * rightShare < 2 * std::int64_t{rightLength}) rightShare = 0;
  for (Index x = c; x < L; ++x) {
    if (prev[x] >= c) {
      source[x] = Between(source, prev[x], prev[x], excess[x], wrap);
    } else if (dots) {
      source[x] = DotColourIndex(job.m_nSeed, x / N, y, colours);
    } else if (x < right) {
      source[x] = (origin + (rightShare > 0 ? rightCount * rightRise / rightShare
                                            : std::int64_t{x - c} * rightRise / rightLength)) % wrap;
      rightCount += survives(x);
    } else {
      source[x] = source[x - 1];
    }
  }
  Index left = c;
  while (left > 0 && left > c - period && same[left - 1] == left - 1) --left;
  std::int64_t leftFall = wrap, leftLength = period;
  if (left > 0 && left > c - period) {
    const Index next = same[left - 1];
    if (next < c) {
      leftLength = next - (left - 1);
      leftFall = RiseOver(leftLength, excess[next], wrap);
    } else {
      // Down to the position the right-hand sweep gave the link's far end.
      const Index lo = next - 1 >= c ? next - 1 : next;
      leftFall = Wrapped(origin - Between(source, next, lo, -excess[next], wrap), wrap);
      leftLength = c - (left - 1);
      // A fall steeper than two sub-columns a sub-pixel would cut the
      // texture at every pixel of the run, and each cut would repeat along
      // the chains behind it: the run steps evenly instead and the texture
      // is cut once, where the run meets the link.
      if (leftFall > 2 * (std::int64_t{leftLength} << kPhaseBits)) leftFall = std::int64_t{leftLength} << kPhaseBits;
    }
  }
  for (Index x = c - 1; x >= 0; --x) {
    if (same[x] != x) {
      source[x] = Between(source, same[x], same[x] - 1, -excess[same[x]], wrap);
    } else if (dots) {
      source[x] = DotColourIndex(job.m_nSeed, x / N, y, colours);
    } else if (x >= left) {
      source[x] = Wrapped(origin - std::int64_t{c - x} * leftFall / leftLength, wrap);
    } else {
      source[x] = source[x + 1];
    }
  }

  if (!dots) CSettle(rows.m_settle, rows, L, period, N).Run(source);

  std::fill(rows.m_sums.begin(), rows.m_sums.end(), 0u);
  const std::int32_t centre = N / 2;
  std::uint32_t* sums = rows.m_sums.data();
  const std::uint8_t* textureRow =
      dots ? nullptr : job.m_pTexture->Row(static_cast<std::int32_t>(y % job.m_nTextureRows));
  const std::int32_t* columnBytes = job.m_columnBytes.data();
  for (Index pixel = 0; pixel < W; ++pixel) {
    std::uint32_t* s = sums + 3 * pixel;
    for (std::int32_t k = 0; k < N; ++k) {
      const std::int64_t u = source[pixel * N + k];
      std::uint32_t rgb;
      if (dots) {
        rgb = job.m_palette[static_cast<std::size_t>(u)];
      } else {
        // Between sub-columns the texture is interpolated, so that links
        // shifted by part of a sub-column show the shift.
        const Index column = static_cast<Index>(u >> kPhaseBits);
        const std::uint8_t* p = textureRow + columnBytes[column];
        const std::uint8_t* q = textureRow + columnBytes[column + 1 == period ? 0 : column + 1];
        const std::uint32_t toNext = static_cast<std::uint32_t>(u >> (kPhaseBits - 8)) & 255;
        if (toNext == 0 || p == q || job.m_bCentreSample) {
          rgb = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        } else {
          auto mix = [toNext](std::uint8_t a, std::uint8_t b) {
            return (std::uint32_t{a} * (256 - toNext) + std::uint32_t{b} * toNext + 128) >> 8;
          };
          rgb = mix(p[0], q[0]) << 16 | mix(p[1], q[1]) << 8 | mix(p[2], q[2]);
          rows.m_bMixed = true;
        }
      }
      if (job.m_bCentreSample) {
        if (k == centre) {
          s[0] = (rgb >> 16) * static_cast<std::uint32_t>(N);
          s[1] = (rgb >> 8 & 255) * static_cast<std::uint32_t>(N);
          s[2] = (rgb & 255) * static_cast<std::uint32_t>(N);
        }
      } else {
        s[0] += rgb >> 16;
        s[1] += rgb >> 8 & 255;
        s[2] += rgb & 255;
      }
    }
  }
  const std::uint32_t half = static_cast<std::uint32_t>(N / 2);
  for (std::size_t i = 0; i < static_cast<std::size_t>(W) * 3; ++i)
    out[i] = static_cast<std::uint8_t>((sums[i] + half) / static_cast<std::uint32_t>(N));
}

// Runs every row, spread over threads that take rows as they finish.
// `mixed`: some colour was mixed from two of the texture's.
bool RenderRows(const CRowJob& job, std::int32_t threads, CPicture& output, bool& mixed, std::string& error) {
  const std::int32_t W = output.m_nWidth, H = output.m_nHeight;
  threads = ThreadCount(threads);
  // Small pictures are not worth a thread per core.
  const std::int64_t work = std::int64_t{W} * H * job.m_nOversample;
  threads = static_cast<std::int32_t>(std::clamp<std::int64_t>(work / 65536, 1, threads));
  threads = std::min(threads, H);
  // Row buffers of all threads together stay under 512 MB.
  const std::int64_t rowBytes = std::int64_t{W} * job.m_nOversample * kRowBytesPerSubPixel + std::int64_t{W} * 12;
  threads = static_cast<std::int32_t>(std::clamp<std::int64_t>((std::int64_t{512} << 20) / rowBytes, 1, threads));

  std::atomic<std::int32_t> nextRow{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> anyMixed{false};
  RunOnThreads(threads, [&](std::int32_t) {
    try {
      CRowBuffers rows;
      rows.Size(static_cast<std::size_t>(W) * static_cast<std::size_t>(job.m_nOversample),
                static_cast<std::size_t>(W));
      for (std::int32_t y = nextRow++; y < H && !failed && !stopped; y = nextRow++) {
        if (job.m_pStop != nullptr && job.m_pStop->load(std::memory_order_relaxed)) {
          stopped = true;
          break;
        }
        RenderRow(job, y, rows, output.Row(y));
      }
      if (rows.m_bMixed) anyMixed = true;
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  });
  if (failed) {
    error = "not enough memory for the row buffers";
    return false;
  }
  if (stopped) {
    error = "cancelled";
    return false;
  }
  mixed = anyMixed;
  return true;
}

// `texture` resampled to `width` columns and its height in proportion (at
// least 1), each new pixel the area-weighted mean of the pixels it covers;
// integer arithmetic, rounded. Only the first `maxRows` rows are made (the
// output's height: no more are ever used). Returns the full height, the
// texture's vertical period.
std::int64_t ResampleTexture(const CPicture& texture, std::int32_t width, std::int32_t maxRows, CPicture& out) {
  const std::int64_t sw = texture.m_nWidth, sh = texture.m_nHeight;
  const std::int64_t period = std::max<std::int64_t>(1, (sh * width + sw / 2) / sw);
  const std::int64_t height = std::min<std::int64_t>(period, maxRows);
  if (!out.Allocate(width, static_cast<std::int32_t>(height))) throw std::bad_alloc();
  // Destination pixel j covers source [j * sw, (j + 1) * sw) in units of
  // 1 / width of a source pixel; source pixel i covers [i * width, (i + 1) * width).
  auto overlap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
  };
  for (std::int64_t j = 0; j < height; ++j) {
    const std::int64_t y0 = j * sh, y1 = (j + 1) * sh;  // in 1 / period of a source row
    for (std::int64_t i = 0; i < width; ++i) {
      const std::int64_t x0 = i * sw, x1 = (i + 1) * sw;
      std::int64_t sum[3] = {0, 0, 0};
      for (std::int64_t sy = y0 / period; sy < sh && sy * period < y1; ++sy) {
        const std::int64_t wy = overlap(y0, y1, sy * period, (sy + 1) * period);
        const std::uint8_t* row = texture.Row(static_cast<std::int32_t>(sy));
        for (std::int64_t sx = x0 / width; sx < sw && sx * width < x1; ++sx) {
          const std::int64_t w = wy * overlap(x0, x1, sx * width, (sx + 1) * width);
          for (int c = 0; c < 3; ++c) sum[c] += w * row[3 * sx + c];
        }
      }
      const std::int64_t total = sw * sh;
      std::uint8_t* p = out.Row(static_cast<std::int32_t>(j)) + 3 * i;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((sum[c] + total / 2) / total);
    }
  }
  return period;
}

bool CheckOptions(const CDepthMap& depth, const CFineOptions& options, std::int32_t separation,
                  std::string& error) {
  if (options.m_nOversample < kMinOversample || options.m_nOversample > kMaxOversample) {
    error = "oversampling must be 1 to 8";
  } else if (!(options.m_dDepthPercent >= kMinDepthPercent && options.m_dDepthPercent <= kMaxDepthPercent)) {
    error = "depth must be 1 to 60 percent";
  } else if (separation < kMinSeparation || separation > kMaxSeparation) {
    error = "separation must be 4 to 8192 pixels";
  } else if (options.m_nThreads < 0) {
    error = "thread count must not be negative";
  } else if (depth.m_nWidth <= 0 || depth.m_nHeight <= 0 ||
             depth.m_depth.size() != std::size_t(depth.m_nWidth) * std::size_t(depth.m_nHeight)) {
    error = "the depth map is empty";
  } else if (depth.m_nWidth > kMaxRowSubPixels / options.m_nOversample) {
    error = "the depth map is too wide";
  } else {
    return true;
  }
  return false;
}

void Prepare(CRowJob& job, const CDepthMap& depth, const CFineOptions& options) {
  job.m_pDepth = &depth;
  job.m_nOversample = options.m_nOversample;
  job.m_bInvert = options.m_bInvert;
  job.m_bCentreSample = options.m_bCentreSample;
  job.m_pStop = options.m_pStop;
  job.m_geometry = CFineGeometry::For(job.m_nSeparation, options.m_dDepthPercent, options.m_bCrossEyed);
  job.m_columnBytes.resize(static_cast<std::size_t>(job.m_nSeparation) * static_cast<std::size_t>(job.m_nOversample));
  for (std::size_t u = 0; u < job.m_columnBytes.size(); ++u)
    job.m_columnBytes[u] = static_cast<std::int32_t>(3 * (u / static_cast<std::size_t>(job.m_nOversample)));
}

bool Finish(CRowJob& job, const CDepthMap& depth, const CFineOptions& options, CPicture& output, bool& mixed,
            std::string& error) {
  Prepare(job, depth, options);
  CPicture result;
  bool allocated = false;
  try {
    allocated = result.Allocate(depth.m_nWidth, depth.m_nHeight);
  } catch (const std::bad_alloc&) {
  }
  if (!allocated) {
    error = "the output picture is too large";
    return false;
  }
  if (!RenderRows(job, options.m_nThreads, result, mixed, error)) return false;
  output = std::move(result);
  return true;
}

}  // namespace

CFineGeometry CFineGeometry::For(std::int32_t separation, double depthPercent, bool crossEyed) {
  const double E = kEyeSep, Z = kFarDepth, S = separation;
  // D from the separation when the eyes are wider apart, else the default.
  const double D = E > S ? (E - S) * Z / S : static_cast<double>(kDefaultViewDist);
  CFineGeometry g;
  g.m_dSeparation = S;
  g.m_dRatio = Z / (Z + D);
  g.m_dMaxHeight = depthPercent / 100;
  g.m_bCrossEyed = crossEyed;
  return g;
}

double CFineGeometry::SeparationAt(double height) const {
  const double f = height * m_dMaxHeight;
  const double nearer = m_bCrossEyed ? 1 + f : 1 - f;
  return m_dSeparation * nearer / (1 - m_dRatio * f);
}

bool RenderFine(const CPicture& texture, const CDepthMap& depth, const CFineOptions& options,
                CPicture& output, std::string& error) {
  if (texture.m_nWidth <= 0 || texture.m_nHeight <= 0 ||
      texture.m_rgb.size() != std::size_t(texture.m_nWidth) * std::size_t(texture.m_nHeight) * 3) {
    error = "the texture is empty";
    return false;
  }
  const std::int32_t separation = options.m_nSeparation != 0 ? options.m_nSeparation : texture.m_nWidth;
  if (!CheckOptions(depth, options, separation, error)) return false;

  CRowJob job;
  job.m_nSeparation = separation;
  CPicture resampled;
  job.m_pTexture = &texture;
  job.m_nTextureRows = texture.m_nHeight;
  if (separation != texture.m_nWidth) {
    try {
      job.m_nTextureRows = ResampleTexture(texture, separation, depth.m_nHeight, resampled);
    } catch (const std::bad_alloc&) {
      error = "not enough memory to resample the texture";
      return false;
    }
    job.m_pTexture = &resampled;
  }
  bool mixed = false;
  if (!Finish(job, depth, options, output, mixed, error)) return false;
  // Oversampling, resampling and positions between columns mix colours;
  // otherwise every pixel is one of the texture's, so its colour table
  // still holds.
  if (options.m_nOversample == 1 && job.m_pTexture == &texture && !mixed) output.m_palette = texture.m_palette;
  return true;
}

bool RenderDots(const CDepthMap& depth, const CFineOptions& options, const CDotsOptions& dots,
                CPicture& output, std::string& error) {
  if (dots.m_nColours < kMinDotsColours || dots.m_nColours > kMaxDotsColours) {
    error = "dot colours must be 2 to 256";
    return false;
  }
  if (!CheckOptions(depth, options, dots.m_nSeparation, error)) return false;
  CRowJob job;
  job.m_nSeparation = dots.m_nSeparation;
  job.m_nSeed = dots.m_nSeed;
  job.m_palette = DotsPalette(dots.m_nColours);
  bool mixed = false;
  if (!Finish(job, depth, options, output, mixed, error)) return false;
  if (options.m_nOversample == 1) output.m_palette = job.m_palette;
  return true;
}

bool FineRowSeparations(const CDepthMap& depth, const CFineOptions& options, std::int32_t separation,
                        std::int32_t row, std::vector<std::int32_t>& separations, std::string& error) {
  separations.clear();
  if (!CheckOptions(depth, options, separation, error)) return false;
  if (row < 0 || row >= depth.m_nHeight) {
    error = "no such row";
    return false;
  }
  CRowJob job;
  job.m_nSeparation = separation;
  Prepare(job, depth, options);
  CRowBuffers rows;
  const Index L = depth.m_nWidth * options.m_nOversample;
  rows.Size(static_cast<std::size_t>(L), static_cast<std::size_t>(depth.m_nWidth));
  SeparateRow(job, row, rows);
  for (Index m = 0; m < L; ++m) {
    const std::int32_t sep = LinkLength(rows.m_sep[m]);
    const Index left = LeftImage(sep, m, row);
    if (rows.m_visible[m] && left >= 0 && left + sep < L) separations.push_back(rows.m_sep[m]);
  }
  return true;
}
