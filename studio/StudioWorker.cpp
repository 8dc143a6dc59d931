// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's render thread: the newest request, rendered until a newer one cancels it.
#include "studio/StudioWorker.h"

#include <utility>

CStudioWorker::CStudioWorker(const CStudioModel& model, Deliver deliver)
    : m_model(model), m_deliver(std::move(deliver)), m_thread([this] { Loop(); }) {}

CStudioWorker::~CStudioWorker() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bQuit = true;
    // A render under way stops within a row.
    if (m_pRunningStop != nullptr) m_pRunningStop->store(true);
  }
  m_wake.notify_all();
  m_thread.join();
}

void CStudioWorker::Post(CStudioRequest request) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = std::move(request);
  }
  m_wake.notify_one();
}

int CStudioWorker::Started() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nStarted;
}

void CStudioWorker::HoldRenders() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bHeld = true;
}

void CStudioWorker::ReleaseRenders() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHeld = false;
  }
  m_wake.notify_all();
}

void CStudioWorker::Loop() {
  for (;;) {
    CStudioRequest request;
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
    const std::uint64_t generation = request.m_nGeneration;
    CStudioResult result = m_preview.Render(request, [this, generation] {
      std::lock_guard<std::mutex> lock(m_mutex);
      return m_bQuit || !m_model.IsCurrent(generation);
    });
    m_deliver(std::move(result));
  }
}
