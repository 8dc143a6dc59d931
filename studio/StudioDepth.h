// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's depth sources without the toolkit: a depth picture,
// text or a 3-D model, made for a render and kept for the next (a model is
// read once for all its views); what the window remembers of them; and the
// small rules its controls follow (font patterns, turning by dragging).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/StudioSettings.h"
#include "depth/ModelReader.h"
#include "image/Picture.h"

class CStudioStore;

using EStudioSource = CDepthSourceSettings::EKind;

// The controls' ranges, within those olmaris-cli accepts: whole degrees,
// the yaw once round, the pitch from straight below to straight above; the
// bevel in whole pixels.
constexpr std::int32_t kStudioMaxYaw = 180;
constexpr std::int32_t kStudioMaxPitch = 90;
constexpr std::int32_t kStudioMaxBevel = 500;  // pixels

// The source a render takes: the settings' own for a stereogram; the views
// (a pair, an anaglyph, a wiggle) are of a picture and its depth picture,
// as olmaris-cli's are.
EStudioSource StudioSourceOf(const CStudioSettings& settings);

// The part of a source its kind uses (a text's font, a model's view), the
// rest at its defaults: two sources that draw the same depth compare equal.
CDepthSourceSettings UsedPartOf(const CDepthSourceSettings& source);

// Remembered: the kind, the text, its font and bevel, the model's up axis
// and view; the model's file is not, as the depth picture's is not.
void SaveSourceSettings(const CDepthSourceSettings& source, CStudioStore& store);
void LoadSourceSettings(const CStudioStore& store, CDepthSourceSettings& source);

// The view after a drag of (dx, dy) pixels on the preview from
// (startYaw, startPitch): half a degree a pixel, rightwards turning the
// front right and downwards bringing the top forward; whole degrees, the
// yaw going round past ±180, the pitch stopping at ±90.
void DragModelView(double startYaw, double startPitch, std::int32_t dx, std::int32_t dy, double& yaw, double& pitch);

// The fontconfig pattern of a family in a style ("DejaVu Serif:bold"), the
// pattern's special characters in the name escaped; the default face, a
// bold sans-serif, as "" (the command line's default).
std::string StudioFontPattern(const std::string& family, bool bold, bool italic);
// The family and style of a pattern StudioFontPattern made ("" the default's).
void ParseStudioFontPattern(const std::string& pattern, std::string& family, bool& bold, bool& italic);
// The family of the default face, as the font list shows it.
constexpr char kStudioDefaultFamily[] = "sans-serif";

// Whether the name's extension is a model format Olmaris reads.
bool IsModelFileName(const std::string& path);
// The model files of `folder` (by extension), sorted.
std::vector<std::string> StudioModelSamples(const std::string& folder);

// The worker's depth for each render, kept while what it comes from stays
// the same. Used by one thread at a time.
class CStudioDepthCache {
 public:
  // The depth of the settings' source: the picture `path` at its own size,
  // or the text or the model drawn at width × height, as olmaris-cli draws
  // them. Files are read again when `epoch` changes, a model's only then.
  // False with one sentence for the window.
  bool Make(const CStudioSettings& settings, const std::string& path, std::uint64_t epoch, std::int32_t width,
            std::int32_t height, std::string& error);
  const CDepthMap& Depth() const { return m_depth; }
  // Whether the last Make read or drew the depth anew.
  bool Changed() const { return m_bChanged; }
  // The line the last text left to show (the font taken for a missing one).
  const std::string& Note() const { return m_strNote; }
  // Files read (pictures and models) and depths drawn: for checking that nothing is done twice.
  int Reads() const { return m_nReads; }
  int Draws() const { return m_nDraws; }

 private:
  // What the depth was made of: the source's used part, the picture's
  // file, the files' epoch, the size it was drawn at (0 × 0 for a picture).
  struct CKey {
    CDepthSourceSettings m_source;
    std::string m_strPath;
    std::uint64_t m_nEpoch = 0;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    bool operator==(const CKey&) const = default;
  };
  bool Draw(const CStudioSettings& settings, const CKey& key, std::string& error);
  bool ReadMesh(const CDepthSourceSettings& source, std::uint64_t epoch, std::string& error);

  CKey m_key;
  bool m_bHaveDepth = false;
  bool m_bChanged = false;
  CDepthMap m_depth;
  std::string m_strNote;
  // The model read last, for every view of it.
  CTriangleMesh m_mesh;
  std::string m_strMeshPath;
  std::int64_t m_nMeshLimit = 0;
  std::uint64_t m_nMeshEpoch = 0;
  bool m_bHaveMesh = false;
  int m_nReads = 0;
  int m_nDraws = 0;
};
