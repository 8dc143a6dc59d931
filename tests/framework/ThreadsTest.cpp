// SPDX-License-Identifier: GPL-3.0-or-later
// The renderers' threads: every share runs once, the first on the caller's
// thread; every row once whatever the count; a stop or a lack of memory ends
// the rows cleanly; the count follows the processors the process may use.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "framework/AfxThreads.h"

namespace {

TEST(RunOnThreadsTest, RunsEveryIndexOnceAndTheFirstOnTheCallingThread) {
  for (const std::int32_t threads : {0, 1, 2, 7}) {
    SCOPED_TRACE(threads);
    std::mutex mutex;
    std::vector<int> runs(static_cast<std::size_t>(std::max(threads, 1)), 0);
    std::vector<std::thread::id> ids(runs.size());
    RunOnThreads(threads, [&](std::int32_t i) {
      std::lock_guard<std::mutex> lock(mutex);
      ++runs[static_cast<std::size_t>(i)];
      ids[static_cast<std::size_t>(i)] = std::this_thread::get_id();
    });
    EXPECT_EQ(runs, std::vector<int>(runs.size(), 1)) << "0 or 1 threads: this one alone";
    EXPECT_EQ(ids[0], std::this_thread::get_id());
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_NE(ids[i], std::this_thread::get_id()) << i;
  }
}

// Frames on several threads, each running its rows inside one budget, as
// the frame runner and the video pipeline do: never more threads at work at
// once than the budget holds, every row done, and every thread given back.
TEST(ThreadBudgetTest, FramesAndTheirRowsShareTheBudget) {
  constexpr std::int32_t kBudget = 5, kFrames = 4, kRows = 200;
  CThreadBudget budget(kBudget);
  std::atomic<std::int32_t> working{0}, most{0};
  std::atomic<std::int64_t> rowsDone{0};
  std::vector<std::thread> frames;
  for (std::int32_t f = 0; f < kFrames; ++f)
    frames.emplace_back([&] {
      const CThreadBudget::CUse use(&budget);
      for (int repeat = 0; repeat < 20; ++repeat) {
        budget.Take();
        const CRowWork work{.m_nRows = kRows, .m_nThreads = 8, .m_nRowsPerRun = 1};
        RunRows(work, [&](std::int32_t) {
          const std::int32_t now = ++working;
          for (std::int32_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          std::this_thread::yield();
          --working;
          ++rowsDone;
        });
        budget.Give(1);
      }
    });
  for (std::thread& frame : frames) frame.join();
  EXPECT_EQ(rowsDone.load(), std::int64_t{kFrames} * 20 * kRows);
  EXPECT_LE(most.load(), kBudget);
  EXPECT_EQ(budget.TryTake(kBudget + 1), kBudget) << "every thread given back";
}

// What one thread of RunRows saw: its rows in the order it got them.
struct CSeen {
  std::vector<std::int32_t> rows;
};

TEST(RunRowsTest, RunsEveryRowOnceInRisingRunsWithBuffersOfItsOwn) {
  const struct {
    std::int32_t rows, threads, perRun;
    const char* why;
  } cases[] = {
      {0, 3, 0, "no rows: nothing runs and no buffers are made"},
      {1, 4, 0, "one row: one thread"},
      {5, 7, 0, "more threads asked than rows"},
      {1000, 3, 0, "runs of a few rows, about 16 a thread"},
      {1000, 5, 64, "runs of a set length"},
      {333, 2, 1, "a row at a time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const CRowWork work{.m_nRows = c.rows, .m_nThreads = c.threads, .m_nRowsPerRun = c.perRun};
    std::mutex mutex;
    std::vector<CSeen*> threads;
    std::vector<int> done(std::size_t(c.rows), 0);
    std::vector<CSeen> store(64);
    const ERowsEnd end = RunRows(
        work,
        [&]() -> CSeen* {
          std::lock_guard<std::mutex> lock(mutex);
          threads.push_back(&store[threads.size()]);
          return threads.back();
        },
        [&](std::int32_t row, CSeen* seen) {
          seen->rows.push_back(row);
          std::lock_guard<std::mutex> lock(mutex);
          ++done[std::size_t(row)];
        });
    EXPECT_EQ(end, ERowsEnd::kDone);
    EXPECT_EQ(done, std::vector<int>(std::size_t(c.rows), 1));
    EXPECT_LE(std::int32_t(threads.size()), std::max(1, std::min(c.threads, c.rows)));
    if (c.rows == 0) {
      EXPECT_TRUE(threads.empty());
    }
    // Each thread's rows come in runs of consecutive rows, each run starting
    // at a multiple of the run length.
    const std::int64_t run = RowsPerRun(work, RowThreads(work));
    for (const CSeen* seen : threads) {
      for (std::size_t i = 0; i < seen->rows.size(); ++i) {
        if (seen->rows[i] % run != 0) {
          EXPECT_TRUE(i > 0 && seen->rows[i] == seen->rows[i - 1] + 1) << seen->rows[i];
        }
      }
    }
  }
}

TEST(RunRowsTest, AStopOrALackOfMemoryEndsTheRows) {
  struct Case {
    const char* why;
    std::int32_t threads;
    bool stopBefore;             // the flag raised before the call
    std::int32_t stopAt;         // or by the row of this number, -1 never
    std::int32_t failBuffers;    // the buffers made in this order that cannot be, -1 none
    std::int32_t failAt;         // the row that runs out of memory, -1 none
    std::int32_t done;           // rows done, -1 any number short of all
    ERowsEnd end;
  };
  const Case cases[] = {
      {"a flag raised before: no row starts", 3, true, -1, -1, -1, 0, ERowsEnd::kStopped},
      {"a flag raised by a row: none starts after it", 1, false, 10, -1, -1, 11, ERowsEnd::kStopped},
      {"a flag raised while several threads run", 4, false, 0, -1, -1, -1, ERowsEnd::kStopped},
      {"the buffers of the only thread", 1, false, -1, 0, -1, 0, ERowsEnd::kOutOfMemory},
      {"the buffers of one of several: the others stop too", 3, false, -1, 0, -1, -1, ERowsEnd::kOutOfMemory},
      {"a row's own memory", 1, false, -1, -1, 10, 10, ERowsEnd::kOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::atomic<bool> stop{c.stopBefore};
    std::atomic<std::int32_t> made{0}, done{0};
    const CRowWork work{.m_nRows = 400, .m_nThreads = c.threads, .m_nRowsPerRun = 1, .m_pStop = &stop};
    const ERowsEnd end = RunRows(
        work,
        [&] {
          if (made++ == c.failBuffers) throw std::bad_alloc();
          return 0;
        },
        [&](std::int32_t row, int&) {
          if (row == c.failAt) throw std::bad_alloc();
          ++done;
          if (row == c.stopAt) stop = true;
          // Slow enough that the other threads are still at work when the row ends them.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
    EXPECT_EQ(end, c.end);
    if (c.done >= 0) {
      EXPECT_EQ(done, c.done);
    }
    EXPECT_LT(done, 400) << "the rows end early";
  }
}

TEST(RunRowsTest, ThreadsFollowTheWorkTheRowsAndTheBufferBudget) {
  const std::int32_t cores = ThreadCount(0);
  const struct {
    CRowWork work;
    std::int32_t threads;
    const char* why;
  } cases[] = {
      {{.m_nRows = 100, .m_nThreads = 6, .m_nWorkPerRow = 1}, 6, "a count asked for is kept, however little the work"},
      {{.m_nRows = 4, .m_nThreads = 6}, 4, "no more than one a row"},
      {{.m_nRows = 200, .m_nThreads = 6, .m_nRowsPerRun = 64}, 4, "no more than one a run"},
      {{.m_nRows = 100, .m_nWorkPerRow = 10}, 1, "little work: one thread"},
      {{.m_nRows = 1000, .m_nWorkPerRow = kWorkPerThread}, std::min(cores, 1000), "much work: one a processor"},
      {{.m_nRows = 1000, .m_nWorkPerRow = kWorkPerThread * 4 / 1000 + 1}, std::min(cores, 4), "work for four"},
      {{.m_nRows = 100, .m_nThreads = 6, .m_nBufferBytes = kRowBufferBudget / 3}, 3, "the buffer budget"},
      {{.m_nRows = 100, .m_nThreads = 6, .m_nBufferBytes = kRowBufferBudget * 2}, 1, "over budget: one still runs"},
      {{.m_nRows = 1 << 30, .m_nWorkPerRow = std::int64_t{1} << 40}, cores, "work past 64 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(RowThreads(c.work), c.threads);
  }
}

// The processors `count` of this thread's may run on, or none when it has fewer.
bool FirstProcessors(std::int32_t count, cpu_set_t& set) {
  cpu_set_t all;
  CPU_ZERO(&all);
  if (sched_getaffinity(0, sizeof all, &all) != 0) return false;
  CPU_ZERO(&set);
  std::int32_t taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &set);
      ++taken;
    }
  return taken == count;
}

TEST(ThreadCountTest, OnePerProcessorOfTheAffinityMask) {
  // What `taskset -c 0,1` does, on a thread of its own (the mask is a thread's).
  cpu_set_t two;
  if (!FirstProcessors(2, two)) GTEST_SKIP() << "fewer than two processors";
  std::int32_t counted = 0, big = 0;
  std::thread pinned([&] {
    if (sched_setaffinity(0, sizeof two, &two) != 0) return;
    counted = ThreadCount(0);
    big = RowThreads({.m_nRows = 1000, .m_nWorkPerRow = kWorkPerThread});
  });
  pinned.join();
  EXPECT_EQ(counted, 2);
  EXPECT_EQ(big, 2);
  EXPECT_EQ(ThreadCount(5), 5) << "a count asked for is kept";
}

}  // namespace
