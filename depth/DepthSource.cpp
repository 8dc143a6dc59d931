// SPDX-License-Identifier: GPL-3.0-or-later
// Text and model depth for a studio job, with its messages.
#include "depth/DepthSource.h"

#include <algorithm>

#include "depth/FontSet.h"
#include "depth/ModelReader.h"
#include "depth/TextDepth.h"

void SourceFrameSize(std::int32_t width, std::int32_t height, std::int32_t& outWidth, std::int32_t& outHeight) {
  outWidth = width > 0 ? width : kDefaultSourceWidth;
  outHeight = kDefaultSourceHeight;
  if (width > 0 && height > 0)
    outHeight = height;
  else if (width > 0)
    outHeight = static_cast<std::int32_t>(std::max<std::int64_t>(1, (std::int64_t{width} * 9 + 8) / 16));
}

EDepthSourceResult RenderDepthSource(const CDepthSourceSettings& settings, std::int32_t width, std::int32_t height,
                                     std::int32_t threads, CDepthMap& depth, std::string& note, std::string& error) {
  note.clear();
  if (settings.m_eKind == CDepthSourceSettings::EKind::kText) {
    CFontSet fonts;
    if (!fonts.Open(settings.m_strFont, note, error)) {
      error = "--font: " + error;
      return EDepthSourceResult::kFailed;
    }
    CTextDepthRequest request;
    request.m_strText = settings.m_strText;
    request.m_nWidth = width;
    request.m_nHeight = height;
    request.m_dBevel = settings.m_dBevel;
    request.m_nThreads = threads;
    std::string reason;
    if (RenderTextDepth(fonts, request, depth, reason)) return EDepthSourceResult::kDone;
    const bool bevel = reason.find("bevel") != std::string::npos;
    error = (bevel ? "--bevel: " : "--text: ") + reason;
    return EDepthSourceResult::kUsageError;
  }
  CTriangleMesh mesh;
  const std::int64_t maxTriangles = settings.m_nMaxTriangles > 0 ? settings.m_nMaxTriangles : kDefaultMaxTriangles;
  if (!ReadModel(settings.m_strModel, maxTriangles, mesh, error)) return EDepthSourceResult::kFailed;
  return RenderModelSource(mesh, settings, width, height, threads, depth, error) ? EDepthSourceResult::kDone
                                                                                 : EDepthSourceResult::kFailed;
}

bool RenderModelSource(const CTriangleMesh& mesh, const CDepthSourceSettings& settings, std::int32_t width,
                       std::int32_t height, std::int32_t threads, CDepthMap& depth, std::string& error) {
  CModelView view;
  view.m_up = settings.m_up;
  view.m_dYaw = settings.m_dYaw;
  view.m_dPitch = settings.m_dPitch;
  view.m_nWidth = width;
  view.m_nHeight = height;
  view.m_nThreads = threads;
  std::string reason;
  if (RenderModelDepth(mesh, view, depth, reason)) return true;
  error = NotAModel(settings.m_strModel, reason);
  return false;
}
