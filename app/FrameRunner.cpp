// SPDX-License-Identifier: GPL-3.0-or-later
// A bounded, ordered parallel run of frames.
#include "app/FrameRunner.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "framework/AfxThreads.h"

namespace {

CFrameResult Failure(std::string text) {
  CFrameResult result;
  result.m_bOk = false;
  result.m_strError = std::move(text);
  return result;
}

// Makes a frame, turning an exception into its failure.
CFrameResult MakeGuarded(const FrameMaker& make, std::size_t index) {
  try {
    return make(index);
  } catch (const std::bad_alloc&) {
    return Failure("out of memory");
  } catch (const std::exception& error) {
    return Failure(error.what());
  } catch (...) {
    return Failure("failed");
  }
}

class CRun {
 public:
  CRun(std::size_t count, const FrameMaker& make, const CFrameRunOptions& options, std::size_t inFlight)
      : m_nCount(count),
        m_make(make),
        m_bStopOnError(options.m_bStopOnError),
        m_budget(options.m_nThreads != 0 ? static_cast<std::int32_t>(options.m_nThreads) : ThreadCount(0)),
        m_slots(inFlight) {}

  // Each worker starts the next frame while there is room, until none is
  // left, with a thread of the budget while it makes the frame.
  void Work() {
    const CThreadBudget::CUse use(&m_budget);
    for (;;) {
      std::size_t index;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [&] { return m_bStop || m_nNext >= m_nCount || m_nNext - m_nConsumed < m_slots.size(); });
        if (m_bStop || m_nNext >= m_nCount) return;
        index = m_nNext++;
      }
      m_budget.Take();
      CFrameResult result = MakeGuarded(m_make, index);
      m_budget.Give(1);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!result.m_bOk && m_bStopOnError) m_bStop = true;
        m_slots[index % m_slots.size()] = std::move(result);
      }
      m_made.notify_one();
      if (m_bStopOnError) m_room.notify_all();
    }
  }

  // The next frame in order; false when no started frame is left.
  bool Take(std::size_t& index, CFrameResult& result) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::optional<CFrameResult>* slot = &m_slots[m_nConsumed % m_slots.size()];
    m_made.wait(lock, [&] {
      return slot->has_value() || (m_nConsumed == m_nNext && (m_bStop || m_nNext >= m_nCount));
    });
    if (!slot->has_value()) return false;
    index = m_nConsumed;
    result = std::move(**slot);
    slot->reset();
    return true;
  }

  // After the consumer has taken frame `index`: there is room for one more.
  void Consumed(bool stop) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_nConsumed;
      if (stop) m_bStop = true;
    }
    m_room.notify_all();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = true;
    }
    m_room.notify_all();
  }

  std::size_t Started() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nNext;
  }

 private:
  const std::size_t m_nCount;
  const FrameMaker& m_make;
  const bool m_bStopOnError;
  CThreadBudget m_budget;
  std::mutex m_mutex;
  std::condition_variable m_room;  // a worker may start a frame
  std::condition_variable m_made;  // a frame is ready
  std::vector<std::optional<CFrameResult>> m_slots;  // frame i in slot i % size
  std::size_t m_nNext = 0;                           // the next frame to start
  std::size_t m_nConsumed = 0;                       // frames consumed
  bool m_bStop = false;
};

}  // namespace

CFrameRunSummary RunFrames(std::size_t count, const FrameMaker& make, const FrameConsumer& consume,
                           const CFrameRunOptions& options) {
  CFrameRunSummary summary;
  if (count == 0) return summary;
  std::size_t workers = options.m_nWorkers != 0 ? options.m_nWorkers : static_cast<std::size_t>(ThreadCount(0));
  workers = std::clamp<std::size_t>(workers, 1, count);
  const std::size_t inFlight = options.m_nInFlight != 0 ? options.m_nInFlight : 2 * workers;

  CRun run(count, make, options, inFlight);
  std::vector<std::thread> threads;
  std::exception_ptr raised;
  try {
    for (std::size_t i = 0; i < workers; ++i) threads.emplace_back([&run] { run.Work(); });
    std::size_t index = 0;
    CFrameResult result;
    while (run.Take(index, result)) {
      const bool keepGoing = consume(index, result);
      (result.m_bOk ? summary.m_nDone : summary.m_nFailed) += 1;
      run.Consumed(!keepGoing || (!result.m_bOk && options.m_bStopOnError));
    }
  } catch (...) {
    raised = std::current_exception();
    run.Stop();  // the consumer, or a thread that could not start: no further frame
  }
  for (std::thread& thread : threads) thread.join();
  if (raised) std::rethrow_exception(raised);
  summary.m_nNotStarted = count - run.Started();
  return summary;
}
