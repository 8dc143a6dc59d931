// SPDX-License-Identifier: GPL-3.0-or-later
// A thread that renders the newest of the requests posted to it, for the studio window's previews.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Renders requests on a thread of its own, one at a time; a request posted
// while one renders replaces any that waits, so only the newest is done.
// A request's m_pStop (a shared atomic flag, or null) is set when the worker
// ends, so that a render under way stops within a row.
template <class TRequest, class TResult>
class CLatestWorker {
 public:
  // Runs on the worker's thread; `quitting` says true once the worker ends.
  using Render = std::function<TResult(const TRequest& request, const std::function<bool()>& quitting)>;
  // Runs on the worker's thread with each finished or cancelled result.
  using Deliver = std::function<void(TResult)>;

  CLatestWorker(Render render, Deliver deliver)
      : m_render(std::move(render)), m_deliver(std::move(deliver)), m_thread([this] { Loop(); }) {}
  ~CLatestWorker() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bQuit = true;
      if (m_pRunningStop != nullptr) m_pRunningStop->store(true);
    }
    m_wake.notify_all();
    m_thread.join();
  }
  CLatestWorker(const CLatestWorker&) = delete;
  CLatestWorker& operator=(const CLatestWorker&) = delete;

  void Post(TRequest request) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_pending = std::move(request);
    }
    m_wake.notify_one();
  }

  // Requests taken from the queue and rendered or cancelled, for tests.
  int Started() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nStarted;
  }
  // For tests: while held, a request taken from the queue waits before its
  // render, so that a test sees a render under way for as long as it needs.
  void HoldRenders() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHeld = true;
  }
  void ReleaseRenders() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bHeld = false;
    }
    m_wake.notify_all();
  }

 private:
  void Loop() {
    for (;;) {
      TRequest request;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_bQuit || m_pending.has_value(); });
        if (m_bQuit) return;
        request = std::move(*m_pending);
        m_pending.reset();
        m_pRunningStop = request.m_pStop;
        ++m_nStarted;
        m_wake.wait(lock, [this] { return m_bQuit || !m_bHeld; });
        if (m_bQuit) return;
      }
      TResult result = m_render(request, [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bQuit;
      });
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pRunningStop.reset();
      }
      m_deliver(std::move(result));
    }
  }

  Render m_render;
  Deliver m_deliver;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<TRequest> m_pending;
  std::shared_ptr<std::atomic<bool>> m_pRunningStop;  // the stop flag of the request being rendered
  bool m_bQuit = false;
  bool m_bHeld = false;
  int m_nStarted = 0;
  std::thread m_thread;  // last, so that it starts once the others are made
};
