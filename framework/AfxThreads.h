// SPDX-License-Identifier: GPL-3.0-or-later
// Rows of a picture spread over threads, for the renderers and the depth sources.
#pragma once

#include <cstdint>
#include <functional>

// `threads` as asked, or one per core when it is 0 or less (at least 1).
std::int32_t ThreadCount(std::int32_t threads);

// Runs work(0) on this thread and work(1) ... work(threads - 1) on threads of
// their own, as many of them as can be started, and returns once all have
// ended. A thread that cannot be started (no thread or no memory for it)
// leaves its share to the others, so `work` takes its rows from a counter
// they share; the ones already running are never abandoned.
void RunOnThreads(std::int32_t threads, const std::function<void(std::int32_t index)>& work);
