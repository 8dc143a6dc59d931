// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a depth map handed on as they arrive, and their output rows
// as they are rendered.
#include "app/ArrivingRows.h"

#include <algorithm>
#include <cstring>

namespace {

// Depth values a block holds, a whole number of rows (one at least): 64 KiB.
constexpr std::int32_t kBlockValues = 32768;
// Depth values that arrive between two wakes of the threads that wait for
// rows, a whole number of rows (one at least): 2 MiB, a few milliseconds'
// decoding. Each wake sets every waiting thread going, and on a busy
// machine threads woken often take the processor from the reader.
constexpr std::int32_t kWakeValues = 1 << 20;

}  // namespace

CArrivingRows::CArrivingRows(std::int32_t width, std::int32_t height)
    : m_nWidth(static_cast<std::size_t>(std::max(width, 1))),
      m_nHeight(height),
      m_nBlockRows(std::max<std::int32_t>(1, kBlockValues / std::max(width, 1))),
      m_nWakeRows(std::max<std::int32_t>(1, kWakeValues / std::max(width, 1))) {}

CArrivingRows::CRow CArrivingRows::RowOf(std::int32_t y) const {
  const CBlock& block = m_blocks[static_cast<std::size_t>(y / m_nBlockRows)];
  const std::size_t row = static_cast<std::size_t>(y % m_nBlockRows);
  return {block.m_pDepth.get() + row * m_nWidth, block.m_pPixels.get() + row * 3 * m_nWidth, &block.m_pState[row]};
}

std::uint16_t* CArrivingRows::RowTo(std::int32_t y) {
  std::unique_lock lock(m_mutex);
  while (static_cast<std::int64_t>(m_blocks.size()) * m_nBlockRows <= y) {
    const std::int32_t first = static_cast<std::int32_t>(m_blocks.size()) * m_nBlockRows;
    const std::size_t rows = static_cast<std::size_t>(std::min(m_nBlockRows, m_nHeight - first));
    lock.unlock();  // the only thread that adds blocks
    CBlock block{std::make_unique_for_overwrite<std::uint16_t[]>(rows * m_nWidth),
                 std::make_unique_for_overwrite<std::uint8_t[]>(rows * 3 * m_nWidth),
                 std::make_unique<std::atomic<std::uint32_t>[]>(rows)};
    lock.lock();
    m_blocks.push_back(std::move(block));
  }
  return RowOf(y).m_pDepth;
}

void CArrivingRows::RowDone(std::int32_t y) {
  std::lock_guard lock(m_mutex);
  m_nArrived = y + 1;
  if (m_nWaiting > 0 && (m_nArrived % m_nWakeRows == 0 || m_nArrived == m_nHeight)) m_changed.notify_all();
}

void CArrivingRows::ReadEnded(bool whole) {
  std::lock_guard lock(m_mutex);
  m_bReadEnded = true;
  m_bReadWhole = whole && m_nArrived == m_nHeight;
  m_changed.notify_all();
}

bool CArrivingRows::ReadWhole() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_bReadEnded; });
  return m_bReadWhole;
}

CArrivingRows::CRow CArrivingRows::WaitForArrival(std::int32_t y) {
  std::unique_lock lock(m_mutex);
  ++m_nWaiting;
  m_changed.wait(lock, [&] { return y < m_nArrived || m_bReadEnded || m_bFailed.load(); });
  --m_nWaiting;
  if (y >= m_nArrived || m_bFailed.load()) return {};
  return RowOf(y);
}

bool CArrivingRows::WaitForRow(std::int32_t y, const std::uint16_t*& depth, std::uint8_t*& pixels) {
  const CRow row = WaitForArrival(y);
  depth = row.m_pDepth;
  pixels = row.m_pPixels;
  return depth != nullptr;
}

void CArrivingRows::RowRendered(std::int32_t y, const std::uint8_t*) {
  std::atomic<std::uint32_t>* state = nullptr;
  {
    std::lock_guard lock(m_mutex);
    state = RowOf(y).m_pState;
  }
  state->store(kReady);
  state->notify_all();
}

void CArrivingRows::RenderEnded(bool done) {
  std::lock_guard lock(m_mutex);
  if (done) {
    // A row the render never handed on cannot be waited for.
    done = m_nArrived == m_nHeight;
    for (std::int32_t y = 0; done && y < m_nHeight; ++y) done = RowOf(y).m_pState->load() == kReady;
    if (done) return;
  }
  // Once the flag is up, a copy either saw it or finds its row gone.
  m_bFailed.store(true);
  for (std::int32_t y = 0; y < m_nArrived; ++y) {
    std::atomic<std::uint32_t>& state = *RowOf(y).m_pState;
    std::uint32_t pending = kPending;
    if (state.compare_exchange_strong(pending, kGone)) state.notify_all();
  }
  m_changed.notify_all();
}

void CArrivingRows::Copy(std::uint32_t y, std::uint8_t* to) {
  const CRow row = WaitForArrival(static_cast<std::int32_t>(y));
  if (row.m_pState != nullptr) {
    for (;;) {
      if (m_bFailed.load()) break;
      if (row.m_pState->load() == kReady) {
        std::memcpy(to, row.m_pPixels, 3 * m_nWidth);
        return;
      }
      row.m_pState->wait(kPending);
    }
  }
  std::memset(to, 0, 3 * m_nWidth);
}
