// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's thread for a depth video's frames: the newest request waits, the others are dropped.
#include "studio/StudioVideoWorker.h"

#include <utility>

CStudioFrameWorker::CStudioFrameWorker(Deliver deliver)
    : m_worker([this](const CStudioFrameRequest& request,
                      const std::function<bool()>& quitting) { return m_preview.Render(request, quitting); },
               std::move(deliver)) {}
