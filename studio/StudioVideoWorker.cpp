// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's thread for a depth video's frames: the newest request waits, the others are dropped.
#include "studio/StudioVideoWorker.h"

#include <utility>

CStudioFrameWorker::CStudioFrameWorker(Deliver deliver) : m_deliver(std::move(deliver)), m_thread([this] { Loop(); }) {}

CStudioFrameWorker::~CStudioFrameWorker() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bQuit = true;
    // A render under way stops within a row.
    if (m_pRunningStop != nullptr) m_pRunningStop->store(true);
  }
  m_wake.notify_all();
  m_thread.join();
}

void CStudioFrameWorker::Post(CStudioFrameRequest request) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = std::move(request);
  }
  m_wake.notify_one();
}

void CStudioFrameWorker::Loop() {
  for (;;) {
    CStudioFrameRequest request;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_bQuit || m_pending.has_value(); });
      if (m_bQuit) return;
      request = std::move(*m_pending);
      m_pending.reset();
      m_pRunningStop = request.m_pStop;
    }
    CStudioFrameResult result = m_preview.Render(request, [this] {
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
