// SPDX-License-Identifier: GPL-3.0-or-later
// Depth from a 3-D model: its nearest surface seen from the front,
// orthographically, fitted into the frame, white nearest.
#pragma once

#include <cstdint>
#include <string>

#include "depth/DepthFrame.h"
#include "image/Picture.h"

struct CTriangleMesh;

// Which of the model's axes points up: as its format means it, or one named.
enum class EModelUp { kFormat, kPlusX, kMinusX, kPlusY, kMinusY, kPlusZ, kMinusZ };

// From "x", "y", "z", "-x", "-y" or "-z"; false for anything else.
bool ParseModelUp(const std::string& text, EModelUp& up);

struct CModelView {
  EModelUp m_up = EModelUp::kFormat;
  // Degrees: yaw about the vertical axis (the front turning right), then
  // pitch about the horizontal one (the top coming forward).
  double m_dYaw = 0;
  double m_dPitch = 0;
  // Fit by the bounding sphere, the same for every yaw (a turntable's
  // frames), rather than by what this view shows; its depth range is the
  // sphere's, and a view that shows nothing (a card edge-on) is background.
  bool m_bFitSphere = false;
  std::int32_t m_nWidth = kDefaultSourceWidth;
  std::int32_t m_nHeight = kDefaultSourceHeight;
  std::int32_t m_nThreads = 0;  // 0: one per core
};

// Upright for its format (+Y up, seen from +Z; Z-up formats seen from −Y),
// turned by the view, its silhouette fitted into the frame with a margin
// and its visible depth over 0 ... 65535 (a surface without depth range at
// 65535), antialiased at the silhouette. False with a short reason when
// nothing of it can be seen or the frame cannot be held.
bool RenderModelDepth(const CTriangleMesh& mesh, const CModelView& view, CDepthMap& depth, std::string& reason);

// Whether some yaw of a turn about the vertical axis, at the view's up axis
// and pitch, shows a triangle of the model face-on at all: false for a
// model of triangles without area, or of a floor only seen level.
bool ShowsOnATurn(const CTriangleMesh& mesh, const CModelView& view);
