// SPDX-License-Identifier: GPL-3.0-or-later
// Texture positions of a studio renderer's row chosen together. The layout
// laid from the centre is coherent from row to row but cuts the texture
// where a rim faces the centre. Settling moves each chain as a whole by its own shift t (in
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
// gradients, then the point of least cost on the way to it. The rounds and
// their solver's steps draw on a work budget in proportion to the row's
// length, so that a row costs at most a fixed amount a sub-pixel whatever
// its depth. Each row is settled alone by one thread, so the result does not
// depend on the thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/AfxThreads.h"

// Fraction bits of texture positions, and one sub-column in them.
constexpr unsigned kPhaseBits = 16;
constexpr double kPhaseOne = std::int64_t{1} << kPhaseBits;

// `u` modulo `wrap`, from 0 up.
inline std::int64_t Wrapped(std::int64_t u, std::int64_t wrap) {
  u %= wrap;
  return u < 0 ? u + wrap : u;
}

// What settling a row's texture positions needs (CSettle): per sub-pixel and
// per chain, the chains at most the row's sub-pixels.
struct CSettleBuffers {
  std::vector<std::int32_t> m_chain;         // each sub-pixel's chain
  std::vector<double> m_advance;      // texture advance from each sub-pixel x to x + N
  std::vector<std::int8_t> m_side;    // where it lies: -1 below 0 ... 2 N, 1 above, else 0
  std::vector<double> m_weight;       // its term's weight
  std::vector<double> m_shift, m_count;  // one each a chain: its shift, its members
  std::vector<double> m_before;       // one each a chain: the shifts a round began from
  std::vector<double> m_rhs, m_res, m_dir, m_prod, m_z;  // one each a chain, for the solver
  // The terms outside 0 ... 2 N (their sub-pixels, by lower chain), and as
  // edges between two chains, merged per pair.
  std::vector<std::int32_t> m_terms, m_bucket, m_seen;
  std::vector<std::int32_t> m_ei, m_ej;
  std::vector<double> m_ew;
  // The preconditioner's spanning forest (CSettle::Plant): per edge, its
  // rank by weight; per chain, the union-find, the forest's adjacency, the
  // order from the roots, each chain's parent, the weight to it over its
  // pivot and the pivot's inverse.
  std::vector<std::uint64_t> m_byWeight;
  std::vector<std::int32_t> m_root, m_adjacentStart, m_adjacent, m_order, m_parent;
  std::vector<double> m_up, m_pivot;
  // The terms a line search moves: their advance at its start and the change.
  std::vector<double> m_from, m_change;
  // The chains that may move (CSettle::Wake), and in order those and the
  // sub-pixels whose term has one of them.
  std::vector<std::uint8_t> m_isLive;
  std::vector<std::int32_t> m_liveChains, m_liveTerms;
  std::vector<std::int64_t> m_fixedShift;  // one each a chain

  // Every buffer above, for their bytes: a row has at most as many chains,
  // and terms, as sub-pixels, and the pairs seen and the forest's adjacency
  // hold two entries a chain.
  using CListed = CBufferList<
      decltype(m_chain), decltype(m_advance), decltype(m_side), decltype(m_weight), decltype(m_shift),
      decltype(m_count), decltype(m_before), decltype(m_rhs), decltype(m_res), decltype(m_dir), decltype(m_prod),
      decltype(m_z), decltype(m_terms), decltype(m_bucket), decltype(m_seen), decltype(m_ei), decltype(m_ej),
      decltype(m_ew), decltype(m_byWeight), decltype(m_root), decltype(m_adjacentStart), decltype(m_adjacent),
      decltype(m_order), decltype(m_parent), decltype(m_up), decltype(m_pivot), decltype(m_from),
      decltype(m_change), decltype(m_isLive), decltype(m_liveChains), decltype(m_liveTerms),
      decltype(m_fixedShift)>;
  using CTwice = CBufferList<decltype(m_seen), decltype(m_adjacent)>;
  // Bytes they take at most for each sub-pixel of a row.
  static constexpr std::int64_t kBytesPerSubPixel = CListed::kEntryBytes + CTwice::kEntryBytes;
};
// A buffer added above and not listed would escape the budget.
static_assert(sizeof(CSettleBuffers) == CSettleBuffers::CListed::kCount * sizeof(std::vector<char>));

// Settles the texture positions `source` of a row of `length` sub-pixels,
// `oversample` a pixel (in 1 / 2^kPhaseBits sub-column, wrapping at
// `period` sub-columns), whose chains `prev` gives (each sub-pixel's member
// before it, or -1), if any pixel advance lies outside 0 ... 2 columns.
void SettleTexture(CSettleBuffers& buffers, const std::int32_t* prev, std::int32_t length, std::int32_t period,
                   std::int32_t oversample, std::int64_t* source);
