// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's render thread: the newest request, rendered until a newer one cancels it.
#include "studio/StudioWorker.h"

#include <utility>

CStudioWorker::CStudioWorker(const CStudioModel& model, Deliver deliver)
    : m_model(model),
      m_worker(
          [this](const CStudioRequest& request, const std::function<bool()>& quitting) {
            const std::uint64_t generation = request.m_nGeneration;
            return m_preview.Render(request,
                                    [&, generation] { return quitting() || !m_model.IsCurrent(generation); });
          },
          std::move(deliver)) {}
