// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a depth map as a reader decodes them, each rendered once it
// has arrived and handed to the threads that encode the output once it is
// made; memory grows in blocks of rows as the rows arrive, never from the
// size a file's header claims.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "image/Picture.h"
#include "stereo/FineRenderer.h"

class CArrivingRows final : public CDepthRowSink, public CRowsArriving {
 public:
  // For a width × height depth map and an output of that size; nothing is
  // allocated before the first row arrives.
  CArrivingRows(std::int32_t width, std::int32_t height);

  // The reader's side, rows top-down: each block of rows, with the memory
  // of its output rows, is allocated when its first row is reached.
  std::uint16_t* RowTo(std::int32_t y) override;
  void RowDone(std::int32_t y) override;
  // No more rows come; `whole`: the file was read to its end without fault.
  void ReadEnded(bool whole);
  // Waits for ReadEnded and gives its `whole`.
  bool ReadWhole();

  // The render's side.
  bool WaitForRow(std::int32_t y, const std::uint16_t*& depth, std::uint8_t*& pixels) override;
  void RowRendered(std::int32_t y, const std::uint8_t* pixels) override;
  void RenderEnded(bool done) override;

  // The encoder's side. Whether the first row arrives, waiting for it
  // (false when it never does, or the render failed), so that nothing is
  // sized from the width before a row of it is there.
  bool FirstRowArrives() { return WaitForArrival(0).m_pState != nullptr; }
  // Row y's bytes put at `to` once the row is rendered; zeros once the
  // render failed. Any thread, any row, any number of times.
  void Copy(std::uint32_t y, std::uint8_t* to);
  // Whether the render ended without every row.
  bool Failed() const { return m_bFailed.load(); }

 private:
  // A row's state: waited on by the copies, row by row, so that a row made
  // wakes only the threads that wait for it.
  enum : std::uint32_t { kPending, kReady, kGone };
  struct CBlock {
    std::unique_ptr<std::uint16_t[]> m_pDepth;
    std::unique_ptr<std::uint8_t[]> m_pPixels;
    std::unique_ptr<std::atomic<std::uint32_t>[]> m_pState;
  };
  struct CRow {
    std::uint16_t* m_pDepth = nullptr;
    std::uint8_t* m_pPixels = nullptr;
    std::atomic<std::uint32_t>* m_pState = nullptr;
  };
  // Row y of a block there is; the lock held.
  CRow RowOf(std::int32_t y) const;
  // Row y once it has arrived, waiting for it; empty when it never will or
  // the render failed.
  CRow WaitForArrival(std::int32_t y);

  const std::size_t m_nWidth;
  const std::int32_t m_nHeight;
  const std::int32_t m_nBlockRows;
  const std::int32_t m_nWakeRows;
  std::mutex m_mutex;
  std::condition_variable m_changed;  // a row arrived, the reading or the render ended
  // Guarded by m_mutex; a block's memory stays where it is as blocks are added.
  std::vector<CBlock> m_blocks;
  std::int32_t m_nArrived = 0;
  std::int32_t m_nWaiting = 0;
  bool m_bReadEnded = false;
  bool m_bReadWhole = false;
  std::atomic<bool> m_bFailed{false};  // set with the lock held
};
