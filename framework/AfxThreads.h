// SPDX-License-Identifier: GPL-3.0-or-later
// Rows of a picture spread over threads, for the renderers and the depth sources.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>

// `threads` as asked, or when it is 0 or less one per processor this thread
// may run on (its affinity mask; at least 1).
std::int32_t ThreadCount(std::int32_t threads);

// The threads that may work at once, shared by the frames made in parallel
// and the rows of each: a thread making a frame holds one (Take ... Give),
// and RunOnThreads on a thread inside a CThreadBudget::CUse starts only as
// many further threads as are free, giving them back as they end. The cores
// a frame leaves (waiting, or none left to start) go to the rows of the others.
class CThreadBudget {
 public:
  explicit CThreadBudget(std::int32_t threads) : m_nFree(std::max(threads, 1)) {}
  CThreadBudget(const CThreadBudget&) = delete;
  CThreadBudget& operator=(const CThreadBudget&) = delete;

  void Take();                            // one, waiting for it
  std::int32_t TryTake(std::int32_t most);  // up to `most`, without waiting
  void Give(std::int32_t count);

  // While it lives, RunOnThreads on this thread draws from `budget`.
  class CUse {
   public:
    explicit CUse(CThreadBudget* budget);
    CUse(const CUse&) = delete;
    CUse& operator=(const CUse&) = delete;
    ~CUse();

   private:
    CThreadBudget* m_pBefore;
  };

 private:
  std::mutex m_mutex;
  std::condition_variable m_given;
  std::int32_t m_nFree;
};

// Runs work(0) on this thread and work(1) ... work(threads - 1) on threads of
// their own, as many of them as can be started (and, inside a
// CThreadBudget::CUse, as the budget has free), and returns once all have
// ended. A thread that cannot be started (no thread or no memory for it)
// leaves its share to the others, so `work` takes its rows from a counter
// they share; the ones already running are never abandoned.
void RunOnThreads(std::int32_t threads, const std::function<void(std::int32_t index)>& work);

// Below this much work (the rows' m_nWorkPerRow summed) per thread, starting
// a thread costs more than it saves.
constexpr std::int64_t kWorkPerThread = 1 << 16;
// All threads' buffers together stay under this many bytes (one thread at least).
constexpr std::int64_t kRowBufferBudget = std::int64_t{512} << 20;

// Buffers (vectors), for what they take: how many, and the bytes of one
// entry of each together.
template <class... TBuffers>
struct CBufferList {
  static constexpr std::size_t kCount = sizeof...(TBuffers);
  static constexpr std::int64_t kEntryBytes = (std::int64_t{sizeof(typename TBuffers::value_type)} + ... + 0);
};

// What RunRows is asked to do.
struct CRowWork {
  std::int32_t m_nRows = 0;          // rows 0 ... m_nRows - 1
  // This many, fewer only past one a run or past the buffer budget; 0:
  // ThreadCount(0), fewer for little work.
  std::int32_t m_nThreads = 0;
  std::int64_t m_nWorkPerRow = 1;    // what a row costs, in the unit of kWorkPerThread (pixels, sub-pixels)
  std::int64_t m_nBufferBytes = 0;   // what one thread's buffers take, for kRowBufferBudget
  std::int64_t m_nRowsPerRun = 0;    // rows a thread takes at a time; 0: about 16 runs a thread
  // When set, asked before each row: once it holds true no more rows start.
  const std::atomic<bool>* m_pStop = nullptr;
};

// How RunRows ended.
enum class ERowsEnd { kDone, kStopped, kOutOfMemory };

// The threads RunRows starts for `work`, and the rows each takes at a time.
std::int32_t RowThreads(const CRowWork& work);
std::int64_t RowsPerRun(const CRowWork& work, std::int32_t threads);

// Calls doRow(row, buffers) once for every row of `work`, spread over
// RowThreads(work) threads that take runs of consecutive rows, in rising
// order, from a counter they share; each thread makes its own buffers with
// makeBuffers() before its first row. kStopped once the stop flag was seen
// (rows not yet started are left undone), kOutOfMemory once a thread ran out
// of memory (std::bad_alloc from either call; the other threads then stop
// too). Any result that depends only on the row does not depend on the
// thread count.
template <class TMakeBuffers, class TDoRow>
ERowsEnd RunRows(const CRowWork& work, TMakeBuffers&& makeBuffers, TDoRow&& doRow) {
  const std::int32_t threads = RowThreads(work);
  const std::int64_t run = RowsPerRun(work, threads);
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> stopped{false}, failed{false};
  RunOnThreads(threads, [&](std::int32_t) {
    try {
      std::int64_t first = next.fetch_add(run);
      if (first >= work.m_nRows) return;  // a thread that starts late may find none left
      auto buffers = makeBuffers();
      for (; first < work.m_nRows; first = next.fetch_add(run)) {
        const std::int64_t last = std::min<std::int64_t>(first + run, work.m_nRows);
        for (std::int64_t row = first; row < last; ++row) {
          if (work.m_pStop != nullptr && work.m_pStop->load(std::memory_order_relaxed)) stopped = true;
          if (stopped.load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed)) return;
          doRow(static_cast<std::int32_t>(row), buffers);
        }
      }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  });
  return failed ? ERowsEnd::kOutOfMemory : stopped ? ERowsEnd::kStopped : ERowsEnd::kDone;
}

// The same for rows that need no buffers of their own: doRow(row).
template <class TDoRow>
ERowsEnd RunRows(const CRowWork& work, TDoRow&& doRow) {
  struct CNone {};
  return RunRows(work, [] { return CNone{}; }, [&doRow](std::int32_t row, CNone&) { doRow(row); });
}
