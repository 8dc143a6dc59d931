// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's thread for a depth video's frames, without the toolkit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "studio/StudioVideo.h"

// Renders frame requests on a thread of its own, one at a time; a request
// posted while one renders replaces any that waits, so that of the frames a
// dragged slider asks for only the newest waits.
class CStudioFrameWorker {
 public:
  using Deliver = std::function<void(CStudioFrameResult)>;
  // `deliver` runs on the worker's thread with each finished or cancelled result.
  explicit CStudioFrameWorker(Deliver deliver);
  ~CStudioFrameWorker();
  CStudioFrameWorker(const CStudioFrameWorker&) = delete;
  CStudioFrameWorker& operator=(const CStudioFrameWorker&) = delete;

  void Post(CStudioFrameRequest request);

 private:
  void Loop();

  Deliver m_deliver;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<CStudioFrameRequest> m_pending;
  std::shared_ptr<std::atomic<bool>> m_pRunningStop;  // the stop flag of the request being rendered
  bool m_bQuit = false;
  CStudioFramePreview m_preview;
  std::thread m_thread;  // last, so that it starts once the others are made
};
