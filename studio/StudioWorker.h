// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's render thread, without the toolkit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "studio/StudioModel.h"

// Renders requests on a thread of its own, one at a time; a request posted
// while one renders replaces any that waits, so only the newest is done.
class CStudioWorker {
 public:
  using Deliver = std::function<void(CStudioResult)>;
  // `deliver` runs on the worker's thread with each finished or cancelled result.
  CStudioWorker(const CStudioModel& model, Deliver deliver);
  ~CStudioWorker();
  CStudioWorker(const CStudioWorker&) = delete;
  CStudioWorker& operator=(const CStudioWorker&) = delete;

  void Post(CStudioRequest request);
  // Requests taken from the queue and rendered or cancelled, for tests.
  int Started() const;
  // For tests: while held, a request taken from the queue waits before its
  // render, so that a test sees a render under way for as long as it needs.
  void HoldRenders();
  void ReleaseRenders();

 private:
  void Loop();

  const CStudioModel& m_model;
  Deliver m_deliver;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<CStudioRequest> m_pending;
  std::shared_ptr<std::atomic<bool>> m_pRunningStop;  // the stop flag of the request being rendered
  bool m_bQuit = false;
  bool m_bHeld = false;
  int m_nStarted = 0;
  CStudioPreview m_preview;
  std::thread m_thread;
};
