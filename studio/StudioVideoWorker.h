// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's thread for a depth video's frames, without the toolkit.
#pragma once

#include <functional>

#include "studio/LatestWorker.h"
#include "studio/StudioVideo.h"

// Renders frame requests on a thread of its own, one at a time; a request
// posted while one renders replaces any that waits, so that of the frames a
// dragged slider asks for only the newest waits.
class CStudioFrameWorker {
 public:
  using Deliver = std::function<void(CStudioFrameResult)>;
  // `deliver` runs on the worker's thread with each finished or cancelled result.
  explicit CStudioFrameWorker(Deliver deliver);

  void Post(CStudioFrameRequest request) { m_worker.Post(std::move(request)); }

 private:
  CStudioFramePreview m_preview;
  CLatestWorker<CStudioFrameRequest, CStudioFrameResult> m_worker;  // last: its thread uses the preview
};
