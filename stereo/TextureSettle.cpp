// SPDX-License-Identifier: GPL-3.0-or-later
#include "stereo/TextureSettle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Index = std::int32_t;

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
// Work a row's settling may do, in steps (a term or a chain visited once)
// a sub-pixel of the row: every round draws from it, so that a row costs in
// proportion to its length however many chains its depth cuts. The sample
// objects' rows take at most about 1900 (some 600 on average); rows that
// would take more (noise, dense detail) end their rounds there, sparse ones
// from when half is spent.
constexpr std::int64_t kSettleWork = 2000;

class CSettle {
 public:
  CSettle(CSettleBuffers& b, const Index* prev, Index L, Index period, std::int32_t N)
      : m_b(b), m_prev(prev), m_L(L), m_period(period), m_N(N), m_nStartWork(kSettleWork * L),
        m_nWork(m_nStartWork) {}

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
    Spend(std::int64_t{m_n} + m_L);
  }
  // Takes steps from the row's work (past 0 only by a refresh, once a round).
  void Spend(std::int64_t steps) { m_nWork -= steps; }
  // The steps of a round besides its solver's: finding the sides (the live
  // terms once), gathering the edges (three times, and four a chain),
  // ordering them for the forest (log2 of their count each), planting it
  // (six an edge and four a live chain) and the line search (once, and a
  // slope each of its searches).
  std::int64_t RoundSteps() const {
    const auto T = static_cast<std::int64_t>(m_b.m_liveTerms.size());
    const auto C = static_cast<std::int64_t>(m_b.m_liveChains.size());
    std::int64_t log2T = 1;
    while ((std::int64_t{1} << log2T) < T) ++log2T;
    return T * (1 + 3 + log2T + 6 + 1 + kSettleSearches + 1) + 4 * std::int64_t{m_n} + 4 * C;
  }
  // The steps of a solver iteration: the product over the edges and the
  // chains, and the vectors' eight passes over the live chains.
  std::int64_t IterationSteps() const {
    return static_cast<std::int64_t>(m_b.m_ew.size()) + 8 * static_cast<std::int64_t>(m_b.m_liveChains.size());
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
  // The preconditioner (a spanning-tree preconditioner): the anchors and the
  // edges of a spanning forest of greatest weights (Kruskal's, with a
  // union-find), factored by eliminating from the leaves, so that it is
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
    // row halving its slope (the Illinois method: both ends close in).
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
  // Rounds of least squares from t = 0, convex and then sparse, each
  // reweighted from the last (iteratively reweighted least squares) and
  // solved by conjugate gradients preconditioned by the spanning forest.
  void Solve() {
    const std::vector<Index>& live = m_b.m_liveChains;
    double* t = m_b.m_shift.data();
    double* b = m_b.m_rhs.data();
    double* res = m_b.m_res.data();
    double* dir = m_b.m_dir.data();
    double* prod = m_b.m_prod.data();
    double* z = m_b.m_z.data();
    double* before = m_b.m_before.data();
    // Each round is paid for before it starts and each solver iteration
    // before it runs, so that the rounds end when the row's work is spent.
    for (int round = 0; round < kSettleRounds; ++round) {
      const std::int64_t roundSteps = RoundSteps();
      if (roundSteps > m_nWork) break;
      Spend(roundSteps);
      if (!Sides(t)) break;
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
        if (IterationSteps() > m_nWork) break;
        Spend(IterationSteps());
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
      if (still || round + 1 == kSettleConvexRounds || 2 * m_nWork < m_nStartWork) m_bSparse = true;
    }
  }

  CSettleBuffers& m_b;
  const Index* m_prev;
  const Index m_L, m_period;
  const std::int32_t m_N;
  Index m_n = 0;
  bool m_bSparse = false;  // rounds after the convex ones
  bool m_bGrown = false;   // chains woke since the last Refresh
  const std::int64_t m_nStartWork;  // steps the row's settling may take
  std::int64_t m_nWork;             // of them, those left
};

}  // namespace

void SettleTexture(CSettleBuffers& buffers, const std::int32_t* prev, std::int32_t length, std::int32_t period,
                   std::int32_t oversample, std::int64_t* source) {
  CSettle(buffers, prev, length, period, oversample).Run(source);
}
