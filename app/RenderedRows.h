// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a picture being rendered, handed to the threads that encode
// them as soon as each is made.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stereo/FineRenderer.h"

class CRenderedRows final : public CRowsRendered {
 public:
  // For a picture of `rows` rows of `rowBytes` bytes each.
  CRenderedRows(std::int32_t rows, std::size_t rowBytes);

  void RowRendered(std::int32_t y, const std::uint8_t* pixels) override;
  // A failed render also waits until no row is being copied, since its
  // rows' memory goes once this returns.
  void RenderEnded(bool done) override;

  // Row y's bytes put at `to` once the row is rendered; zeros, once the
  // render failed. Any thread, any row, any number of times.
  void Copy(std::uint32_t y, std::uint8_t* to);
  // Whether the render ended without every row.
  bool Failed() const { return m_bFailed.load(); }

 private:
  // Each row's state: waited on by the copies, row by row, so that a row
  // made wakes only the threads that wait for it.
  enum : std::uint32_t { kPending, kReady, kGone };
  std::vector<std::atomic<std::uint32_t>> m_state;
  std::vector<const std::uint8_t*> m_pixels;  // set before its state is kReady
  std::size_t m_nRowBytes = 0;
  std::atomic<std::int32_t> m_nCopying{0};  // copies that may read a row's pixels
  std::atomic<bool> m_bFailed{false};
};
