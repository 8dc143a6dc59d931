// SPDX-License-Identifier: GPL-3.0-or-later
// Threads for a picture's rows: the pool and the dispatcher that hands out runs of rows.
#include "framework/AfxThreads.h"

#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/AfxSystem.h"

std::int32_t ThreadCount(std::int32_t threads) { return threads > 0 ? threads : AfxProcessorCount(); }

namespace {

thread_local CThreadBudget* t_pBudget = nullptr;

}  // namespace

void CThreadBudget::Take() {
  std::unique_lock lock(m_mutex);
  m_given.wait(lock, [&] { return m_nFree > 0; });
  --m_nFree;
}

std::int32_t CThreadBudget::TryTake(std::int32_t most) {
  std::lock_guard lock(m_mutex);
  const std::int32_t taken = std::clamp(m_nFree, 0, std::max(most, 0));
  m_nFree -= taken;
  return taken;
}

void CThreadBudget::Give(std::int32_t count) {
  if (count <= 0) return;
  {
    std::lock_guard lock(m_mutex);
    m_nFree += count;
  }
  m_given.notify_all();
}

CThreadBudget::CUse::CUse(CThreadBudget* budget) : m_pBefore(t_pBudget) { t_pBudget = budget; }
CThreadBudget::CUse::~CUse() { t_pBudget = m_pBefore; }

void RunOnThreads(std::int32_t threads, const std::function<void(std::int32_t index)>& work) {
  CThreadBudget* budget = t_pBudget;
  const std::int32_t granted = budget != nullptr ? budget->TryTake(threads - 1) : threads - 1;
  std::vector<std::thread> pool;
  for (std::int32_t i = 1; i <= granted; ++i) {
    try {
      if (pool.empty()) pool.reserve(static_cast<std::size_t>(granted));
      // Each thread's share of the budget goes back as soon as it is done.
      pool.emplace_back([&work, i, budget] {
        const CThreadBudget::CUse use(budget);
        work(i);
        if (budget != nullptr) budget->Give(1);
      });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  if (budget != nullptr) budget->Give(granted - static_cast<std::int32_t>(pool.size()));  // those not started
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
