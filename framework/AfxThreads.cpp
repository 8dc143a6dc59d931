// SPDX-License-Identifier: GPL-3.0-or-later
// Threads for a picture's rows: the pool and the dispatcher that hands out runs of rows.
#include "framework/AfxThreads.h"

#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/AfxSystem.h"

std::int32_t ThreadCount(std::int32_t threads) { return threads > 0 ? threads : AfxProcessorCount(); }

void RunOnThreads(std::int32_t threads, const std::function<void(std::int32_t index)>& work) {
  std::vector<std::thread> pool;
  for (std::int32_t i = 1; i < threads; ++i) {
    try {
      if (pool.empty()) pool.reserve(static_cast<std::size_t>(threads - 1));
      pool.emplace_back(work, i);
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  work(0);
  for (std::thread& t : pool) t.join();
}

std::int32_t RowThreads(const CRowWork& work) {
  std::int64_t threads = work.m_nThreads;
  if (threads <= 0) {
    threads = ThreadCount(0);
    // Work of all rows; more than an int64 holds is plenty for every thread.
    const std::int64_t rows = std::max(work.m_nRows, 0);
    const std::int64_t perRow = std::max<std::int64_t>(work.m_nWorkPerRow, 0);
    if (perRow == 0 || rows <= std::numeric_limits<std::int64_t>::max() / perRow)
      threads = std::min(threads, rows * perRow / kWorkPerThread);
  }
  // No more threads than runs of rows.
  const std::int64_t per = std::max<std::int64_t>(work.m_nRowsPerRun, 1);
  const std::int64_t runs = work.m_nRows / per + (work.m_nRows % per != 0);
  threads = std::min(threads, runs);
  if (work.m_nBufferBytes > 0) threads = std::min(threads, kRowBufferBudget / work.m_nBufferBytes);
  return static_cast<std::int32_t>(std::max<std::int64_t>(threads, 1));
}

std::int64_t RowsPerRun(const CRowWork& work, std::int32_t threads) {
  if (work.m_nRowsPerRun > 0) return work.m_nRowsPerRun;
  // Small runs, so that threads finishing early take more.
  return std::max<std::int64_t>(1, work.m_nRows / (16 * std::int64_t{threads}));
}
