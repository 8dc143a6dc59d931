// SPDX-License-Identifier: GPL-3.0-or-later
// A studio job's depth when it is not a picture: text or a 3-D model, made
// at the job's size (a source without a size of its own takes 1280 × 720).
#pragma once

#include <cstdint>
#include <string>

#include "depth/ModelDepth.h"
#include "depth/ModelReader.h"
#include "image/Picture.h"

struct CDepthSourceSettings {
  enum class EKind { kPicture, kText, kModel };
  EKind m_eKind = EKind::kPicture;

  // Text: UTF-8 ("\n" breaks lines), in the faces a fontconfig pattern names.
  std::string m_strText;
  std::string m_strFont;  // empty: a bold sans-serif
  double m_dBevel = -1;   // pixels, 0 flat; negative: in proportion to the letters

  // A 3-D model: its file, which way is up, how it is turned.
  std::string m_strModel;
  EModelUp m_up = EModelUp::kFormat;
  double m_dYaw = 0;    // degrees
  double m_dPitch = 0;  // degrees
  std::int64_t m_nMaxTriangles = 0;  // 0: kDefaultMaxTriangles

  bool IsPicture() const { return m_eKind == EKind::kPicture; }
  // The source as messages name it: the model's file, or "--text".
  std::string Name() const { return m_eKind == EKind::kModel ? m_strModel : "--text"; }
  bool operator==(const CDepthSourceSettings&) const = default;
};

// The frame of a source without a size: width × height when both are set,
// width × width·9/16 (rounded, at least 1) when only the width is, else 1280 × 720.
void SourceFrameSize(std::int32_t width, std::int32_t height, std::int32_t& outWidth, std::int32_t& outHeight);

enum class EDepthSourceResult {
  kDone,
  kUsageError,  // the request itself cannot be drawn: a text that draws nothing, a bevel too wide
  kFailed,      // the file cannot be read or is not a model
};

// The text's or the model's depth at width × height. `note` receives one line
// the job goes on after (the font taken instead of a missing one); `error`
// one line, naming the option or the file.
EDepthSourceResult RenderDepthSource(const CDepthSourceSettings& settings, std::int32_t width, std::int32_t height,
                                     std::int32_t threads, CDepthMap& depth, std::string& note, std::string& error);

// The model part of RenderDepthSource on a mesh already read (ReadModel),
// for a caller that draws one model at many views: false with the line
// "FILE: not a model Olmaris can read (REASON)".
bool RenderModelSource(const CTriangleMesh& mesh, const CDepthSourceSettings& settings, std::int32_t width,
                       std::int32_t height, std::int32_t threads, CDepthMap& depth, std::string& error);

// The most frames a turntable makes: ten a degree.
constexpr std::int32_t kMaxTurnFrames = 3600;

// The depth of a batch's frames when it is drawn rather than read: text or
// a model drawn once and shared by every frame, or a model's turntable,
// frame k of n turned 360·k/n degrees more about the vertical axis than
// the settings' yaw, fitted once for the whole turn by the bounding sphere
// so that the model neither grows nor jumps between frames.
class CDepthSourceFrames {
 public:
  // The shared depth drawn, or the turntable's model read (`turnFrames`
  // above 0) and refused when no step of the turn shows it. As RenderDepthSource.
  EDepthSourceResult Prepare(const CDepthSourceSettings& settings, std::int32_t width, std::int32_t height,
                             std::int32_t turnFrames, std::int32_t threads, std::string& note, std::string& error);
  // Frame `number`'s depth; several threads may ask at once. False with one
  // line naming the model when the frame cannot be held.
  bool FrameDepth(std::int64_t number, std::int32_t threads, CDepthMap& depth, std::string& error) const;

 private:
  CDepthSourceSettings m_settings;
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::int32_t m_nTurnFrames = 0;
  CDepthMap m_shared;    // every frame's, unless a turntable
  CTriangleMesh m_mesh;  // a turntable's model
};
