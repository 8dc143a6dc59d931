// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/AfxThreads.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

std::int32_t ThreadCount(std::int32_t threads) {
  if (threads > 0) return threads;
  return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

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
