// SPDX-License-Identifier: GPL-3.0-or-later
// The renderers' thread pool: every share runs once, the first on the caller's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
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

}  // namespace
