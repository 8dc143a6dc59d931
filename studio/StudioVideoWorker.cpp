// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's threads for a depth video: its frames, and the look at a file that opens it.
#include "studio/StudioVideoWorker.h"

#include <utility>

CStudioFrameWorker::CStudioFrameWorker(Deliver deliver)
    : m_worker([this](const CStudioFrameRequest& request,
                      const std::function<bool()>& quitting) { return m_preview.Render(request, quitting); },
               std::move(deliver)) {}

CStudioVideoOpener::CStudioVideoOpener(Deliver deliver)
    : m_worker([](const CStudioProbeRequest& request,
                  const std::function<bool()>&) { return ProbeStudioVideo(request.m_strPath); },
               std::move(deliver)) {}
