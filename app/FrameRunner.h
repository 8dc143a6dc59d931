// SPDX-License-Identifier: GPL-3.0-or-later
// Frames made in parallel and used in order, with only a few in memory.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <string>

// What making one frame gave.
struct CFrameResult {
  bool m_bOk = true;
  std::string m_strError;  // why the frame failed: one clause, without the frame's name
  std::any m_value;        // what the frame made, for the consumer
};

struct CFrameRunOptions {
  unsigned m_nWorkers = 0;   // threads making frames; 0: one a core the process may use
  unsigned m_nInFlight = 0;  // most frames started and not yet consumed; 0: two a worker
  // Threads at work at once, the frames' and their rows' together (see
  // CThreadBudget); 0: one a core the process may use.
  unsigned m_nThreads = 0;
  bool m_bStopOnError = false;
};

struct CFrameRunSummary {
  std::size_t m_nDone = 0;        // frames consumed without failure
  std::size_t m_nFailed = 0;      // frames that failed (made or consumed)
  std::size_t m_nNotStarted = 0;  // frames never started, once the run stopped
  bool Ok() const { return m_nFailed == 0 && m_nNotStarted == 0; }
};

// Makes frame `index`; called on the worker threads, several at once.
// An exception it raises fails the frame with its text.
using FrameMaker = std::function<CFrameResult(std::size_t index)>;

// Takes frame `index` (made or failed), on the thread that called RunFrames,
// in the order of the indices; it may fail a frame by clearing m_bOk.
// Returns false to start no further frame.
using FrameConsumer = std::function<bool(std::size_t index, CFrameResult& result)>;

// Makes frames 0 to count - 1 on worker threads and hands each to `consume`
// in order. A worker holds one thread of the budget while it makes a frame;
// RunOnThreads inside `make` (a frame's rows) adds only threads the budget
// has free, so that the cores go to rows wherever fewer frames are at work. A frame starts only while fewer than the in-flight bound are
// started and not consumed, so memory holds at most that many frames' results.
// The run stops starting frames when `consume` returns false, and with
// m_bStopOnError after the first failure; every frame started is still
// consumed. An exception from `consume` stops the run, and comes out of
// RunFrames once the workers are done.
CFrameRunSummary RunFrames(std::size_t count, const FrameMaker& make, const FrameConsumer& consume,
                           const CFrameRunOptions& options = {});
