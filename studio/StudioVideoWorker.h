// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's thread for a depth video's frames, without the toolkit.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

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

// Looks at a depth file on a thread of its own, so that a slow or distant
// file does not hold up the window: a file posted while another is looked
// at replaces any that waits.
struct CStudioProbeRequest {
  std::string m_strPath;
  std::shared_ptr<std::atomic<bool>> m_pStop;  // unused: a look at a header is not stopped within
};

class CStudioVideoOpener {
 public:
  using Deliver = std::function<void(CStudioVideoProbe)>;
  // `deliver` runs on the opener's thread with each file looked at.
  explicit CStudioVideoOpener(Deliver deliver);

  void Post(const std::string& path) { m_worker.Post({path, nullptr}); }

 private:
  CLatestWorker<CStudioProbeRequest, CStudioVideoProbe> m_worker;
};
