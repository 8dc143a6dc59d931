// SPDX-License-Identifier: GPL-3.0-or-later
// A PNG file written on several threads: rows filtered and deflated in
// bands of a fixed size, each band its own deflate stream ending on a byte
// boundary, the bands joined into the one zlib stream the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/OrderedBands.h"

// What the file holds. The rows come from m_row(y, to), which puts row y's
// m_nRowBytes bytes, in the file's own layout (big-endian 16-bit samples),
// at `to`; it is called from several threads at once, for any row in any
// order, and for some rows more than once.
struct CPngImage {
  std::uint32_t m_nWidth = 0;
  std::uint32_t m_nHeight = 0;
  std::uint8_t m_nBitDepth = 8;
  std::uint8_t m_nColourType = 2;   // 0 grey, 2 RGB, 3 palette
  std::size_t m_nRowBytes = 0;
  std::size_t m_nPixelBytes = 1;    // how far back the filters look
  std::vector<std::uint32_t> m_palette;  // 0xRRGGBB, for colour type 3
  std::string m_strSoftware;        // a tEXt chunk "Software" when not empty
  std::function<void(std::uint32_t y, std::uint8_t* to)> m_row;
};

// How the rows are packed: deflate level 0 ... 9; with `filter` each row
// takes the filter whose bytes have the smallest sum of magnitudes, else
// none. The file's bytes depend on these and the image only, never on
// `threads` (0: one per processor).
struct CPngPacking {
  int m_nLevel = 1;
  bool m_bFilter = false;
  std::int32_t m_nThreads = 0;
};

// The whole file, handed to `sink` in pieces as they are ready. False,
// with a short reason, when memory, the deflate library or the sink fails.
bool WritePng(const CPngImage& image, const CPngPacking& packing, const ByteSink& sink, std::string& reason);

// How many rows a band holds for rows of `rowBytes` bytes: about a quarter
// of a megabyte of them, at least one.
std::uint32_t PngBandRows(std::size_t rowBytes);
