// SPDX-License-Identifier: GPL-3.0-or-later
// Texture positions of a studio renderer's row, laid chain by chain from the
// centre outward.
//
// Every chain of linked sub-pixels shows one texture position, taken at its
// own member: the member nearest the centre column (its first at or right of
// it, or its last left of it). The others copy it along their links. Own
// members come in runs between members that copy; the texture is laid over
// each run, one chain after the next, from the position just inside it (the
// centre's own position for the run at the centre) to the position that the
// member just beyond it takes along its link, each step advancing as far as
// it wants, scaled to meet the far end. The run is drawn so whenever that
// keeps it whole pixel by pixel (half to twice what its steps want, a
// texture width more or less around), and otherwise as its steps want from
// both neighbours with a single cut between, at a pixel edge: stretch and
// cut are one cost, the pixel pairs they spoil, and a cut spoils one where
// a run stretched to join would spoil all its own.
// What each step wants is worked out first, from each side's outer end
// inward (a look ahead): where a depth edge brings new sub-pixels between
// the repeats of two neighbouring chains, the step between those chains
// wants room for them, so that the new ones are not stretched or cut and
// the cut not repeated along every chain beyond; where sub-pixels that
// nothing repeats leave one step between their neighbours' repeats, they
// want to advance little, so that the step does not jump. A step wants it
// only where what it spares shows more often than it shows itself, each
// step's extra is given back by its neighbours within a few pixels, so that
// the texture further off keeps its place, and wants fade as they grow past
// what a step can give, so that rows of nearly the same depth are laid
// nearly alike and the texture does not tear between them.
// Each chain's position is settled once, when the sweep reaches its own
// member, and each pass visits a sub-pixel a bounded number of times, so
// that a row costs a fixed amount a sub-pixel whatever its depth; rows are
// laid alone, so that the result does not depend on the threads.
#pragma once

#include <cstdint>

// Fraction bits of texture positions, and one sub-column in them.
constexpr unsigned kPhaseBits = 16;

// `u` modulo `wrap`, from 0 up. Positions mostly lie within one wrap of
// the range, where a comparison spares the division.
inline std::int64_t Wrapped(std::int64_t u, std::int64_t wrap) {
  if (u >= 0) {
    if (u < wrap) return u;
    if (u - wrap < wrap) return u - wrap;
  } else if (u >= -wrap) {
    return u + wrap;
  }
  u %= wrap;
  return u < 0 ? u + wrap : u;
}

// A row's chains: for each sub-pixel the next member of its chain (or
// itself), the one before (or -1), and at a link's right image what the
// link spans beyond its separation, in 1 / 2^kSeparationBits sub-pixel
// (stereo/FineRenderer.h), under half a sub-pixel either way.
struct CRowChains {
  const std::int32_t* m_pSame = nullptr;
  const std::int32_t* m_pPrev = nullptr;
  const std::int32_t* m_pExcess = nullptr;
  std::int32_t m_nLength = 0;      // L, sub-pixels
  std::int32_t m_nCentre = 0;      // the centre column c, 0 ... L - 1
  std::int32_t m_nPeriod = 0;      // the texture's width N S, in sub-columns
  std::int32_t m_nOversample = 1;  // N, sub-pixels a pixel
};

// Texture positions, in 1 / 2^kPhaseBits sub-column from 0 up to the
// period, of every sub-pixel of `row` into `source` (L of them): the
// centre takes c modulo the period, so that a row whose links all span the
// period gets x modulo the period at every sub-pixel x, the tiled texture.
// `demand`, `copies` and `age` (L entries each) are the layout's scratch.
void LayRowTexture(const CRowChains& row, std::int32_t* demand, std::uint8_t* copies, std::uint8_t* age,
                   std::int64_t* source);
