// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's render thread, without the toolkit.
#pragma once

#include <functional>

#include "studio/LatestWorker.h"
#include "studio/StudioModel.h"

// Renders the window's requests on a thread of its own, only the newest of
// those posted meanwhile; a render stops once the model has a newer request.
class CStudioWorker {
 public:
  using Deliver = std::function<void(CStudioResult)>;
  // `deliver` runs on the worker's thread with each finished or cancelled result.
  CStudioWorker(const CStudioModel& model, Deliver deliver);

  void Post(CStudioRequest request) { m_worker.Post(std::move(request)); }
  // Requests taken from the queue and rendered or cancelled, for tests.
  int Started() const { return m_worker.Started(); }
  // For tests: while held, a request taken from the queue waits before its render.
  void HoldRenders() { m_worker.HoldRenders(); }
  void ReleaseRenders() { m_worker.ReleaseRenders(); }

 private:
  const CStudioModel& m_model;
  CStudioPreview m_preview;
  CLatestWorker<CStudioRequest, CStudioResult> m_worker;  // last: its thread uses the others
};
