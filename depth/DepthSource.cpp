// SPDX-License-Identifier: GPL-3.0-or-later
// Text and model depth for a studio job, with its messages.
#include "depth/DepthSource.h"

#include <algorithm>

#include "depth/FontSet.h"
#include "depth/TextDepth.h"

// A height given without a width is ignored and the whole default frame is taken. With only a
// width, adding 8 before dividing by 16 rounds to nearest: 1000 gives 9008 / 16 = 563, from 562.5.
// The product is taken in 64 bits so that a large width cannot overflow it.
void SourceFrameSize(std::int32_t width, std::int32_t height, std::int32_t& outWidth, std::int32_t& outHeight) {
  outWidth = width > 0 ? width : kDefaultSourceWidth;
  outHeight = kDefaultSourceHeight;
  if (width > 0 && height > 0)
    outHeight = height;
  else if (width > 0)
    outHeight = static_cast<std::int32_t>(std::max<std::int64_t>(1, (std::int64_t{width} * 9 + 8) / 16));
}

namespace {

// A limit of zero or below selects the default, so no setting here can ask for an unlimited mesh.
bool ReadSourceModel(const CDepthSourceSettings& settings, CTriangleMesh& mesh, std::string& error) {
  const std::int64_t maxTriangles = settings.m_nMaxTriangles > 0 ? settings.m_nMaxTriangles : kDefaultMaxTriangles;
  return ReadModel(settings.m_strModel, maxTriangles, mesh, error);
}

// Still renders, the turntable's check and its frames all start from this view, so a new setting
// added here reaches all three.
CModelView ModelView(const CDepthSourceSettings& settings, std::int32_t width, std::int32_t height,
                     std::int32_t threads) {
  CModelView view;
  view.m_up = settings.m_up;
  view.m_dYaw = settings.m_dYaw;
  view.m_dPitch = settings.m_dPitch;
  view.m_nWidth = width;
  view.m_nHeight = height;
  view.m_nThreads = threads;
  return view;
}

}  // namespace

// Every kind other than kText takes the model path, kPicture included, so callers sort out
// pictures first.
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
    // The option to blame is found by searching the reason for the word "bevel", so rewording
    // RenderTextDepth's messages can change the prefix.
    const bool bevel = reason.find("bevel") != std::string::npos;
    error = (bevel ? "--bevel: " : "--text: ") + reason;
    return EDepthSourceResult::kUsageError;
  }
  CTriangleMesh mesh;
  if (!ReadSourceModel(settings, mesh, error)) return EDepthSourceResult::kFailed;
  return RenderModelSource(mesh, settings, width, height, threads, depth, error) ? EDepthSourceResult::kDone
                                                                                 : EDepthSourceResult::kFailed;
}

bool RenderModelSource(const CTriangleMesh& mesh, const CDepthSourceSettings& settings, std::int32_t width,
                       std::int32_t height, std::int32_t threads, CDepthMap& depth, std::string& error) {
  std::string reason;
  if (RenderModelDepth(mesh, ModelView(settings, width, height, threads), depth, reason)) return true;
  error = NotAModel(settings.m_strModel, reason);
  return false;
}

// Must finish before FrameDepth is called, as it fills the members that frames read. Without a
// turn the one depth is drawn here, and a failure shows at once; with a turn only the mesh is kept
// and each frame draws its own.
EDepthSourceResult CDepthSourceFrames::Prepare(const CDepthSourceSettings& settings, std::int32_t width,
                                               std::int32_t height, std::int32_t turnFrames, std::int32_t threads,
                                               std::string& note, std::string& error) {
  m_settings = settings;
  m_nWidth = width;
  m_nHeight = height;
  m_nTurnFrames = turnFrames;
  note.clear();
  if (turnFrames <= 0) return RenderDepthSource(settings, width, height, threads, m_shared, note, error);
  if (!ReadSourceModel(settings, m_mesh, error)) return EDepthSourceResult::kFailed;
  // Checked before any frame is drawn, so a model that never shows fails the job at its start.
  if (!ShowsOnATurn(m_mesh, ModelView(settings, width, height, threads))) {
    error = NotAModel(settings.m_strModel, "nothing of it can be seen from any side");
    return EDepthSourceResult::kFailed;
  }
  return EDepthSourceResult::kDone;
}

bool CDepthSourceFrames::FrameDepth(std::int64_t number, std::int32_t threads, CDepthMap& depth,
                                    std::string& error) const {
  if (m_nTurnFrames <= 0) {
    // A copy, so a caller may alter its depth without changing other frames; the number and thread
    // count play no part here.
    depth = m_shared;
    return true;
  }
  CModelView view = ModelView(m_settings, m_nWidth, m_nHeight, threads);
  // The step adds to the configured yaw: with yaw 15 and 120 frames, frame 30 is drawn at 15 + 90
  // = 105 degrees. Frame 120 would be a full turn past frame 0, so the last distinct step is 119.
  view.m_dYaw += 360.0 * static_cast<double>(number) / m_nTurnFrames;
  view.m_bFitSphere = true;
  std::string reason;
  if (RenderModelDepth(m_mesh, view, depth, reason)) return true;
  error = NotAModel(m_settings.m_strModel, reason);
  return false;
}
