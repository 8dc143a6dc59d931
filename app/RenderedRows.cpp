// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a picture being rendered, handed on as each is made.
#include "app/RenderedRows.h"

#include <cstring>
#include <thread>

CRenderedRows::CRenderedRows(std::int32_t rows, std::size_t rowBytes)
    : m_state(static_cast<std::size_t>(rows > 0 ? rows : 0)),
      m_pixels(static_cast<std::size_t>(rows > 0 ? rows : 0), nullptr),
      m_nRowBytes(rowBytes) {}

void CRenderedRows::RowRendered(std::int32_t y, const std::uint8_t* pixels) {
  const std::size_t row = static_cast<std::size_t>(y);
  m_pixels[row] = pixels;
  m_state[row].store(kReady);
  m_state[row].notify_all();
}

void CRenderedRows::RenderEnded(bool done) {
  if (done) {
    // A row the render never handed on cannot be waited for.
    for (const std::atomic<std::uint32_t>& state : m_state)
      if (state.load() != kReady) done = false;
    if (done) return;
  }
  // Once the flag is up, a copy either saw it or is counted here.
  m_bFailed.store(true);
  for (std::atomic<std::uint32_t>& state : m_state) {
    std::uint32_t pending = kPending;
    if (state.compare_exchange_strong(pending, kGone)) state.notify_all();
  }
  while (m_nCopying.load() != 0) std::this_thread::yield();
}

void CRenderedRows::Copy(std::uint32_t y, std::uint8_t* to) {
  std::atomic<std::uint32_t>& state = m_state[y];
  for (;;) {
    m_nCopying.fetch_add(1);
    if (m_bFailed.load()) break;
    if (state.load() == kReady) {
      std::memcpy(to, m_pixels[y], m_nRowBytes);
      m_nCopying.fetch_sub(1);
      return;
    }
    m_nCopying.fetch_sub(1);
    state.wait(kPending);
  }
  m_nCopying.fetch_sub(1);
  std::memset(to, 0, m_nRowBytes);
}
