// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's depth sources: made, kept, remembered.
#include "studio/StudioDepth.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/StudioJob.h"
#include "depth/ModelFormat.h"
#include "framework/AfxDirectory.h"
#include "image/PictureDecode.h"
#include "studio/StudioModel.h"
#include "studio/StudioText.h"

namespace {

// Keeps the depth source's settings as strings in a store, turns drags and font choices into
// setting values, and makes the depth map a render takes. CStudioDepthCache::Make compares a key
// of the inputs with the last one; on a difference it reads a picture, or lets Draw draw the text
// or the model. Draw gets its mesh from ReadMesh, a second cache below the first, so that a new
// angle or size draws again without reading the file. Both caches mark their content valid only
// after success, so a failed attempt is made anew next time.
constexpr char kKeyKind[] = "source/kind";
constexpr char kKeyText[] = "source/text";
constexpr char kKeyFont[] = "source/font";
constexpr char kKeyBevel[] = "source/bevel";  // whole pixels, -1 in proportion
constexpr char kKeyUp[] = "source/up";
constexpr char kKeyYaw[] = "source/yaw";
constexpr char kKeyPitch[] = "source/pitch";

// In EKind's order.
constexpr const char* kKindNames[] = {"picture", "text", "model"};
// In EModelUp's order; the axes as olmaris-cli's --up names them.
constexpr const char* kUpNames[] = {"format", "x", "-x", "y", "-y", "z", "-z"};

// The characters a fontconfig pattern gives a meaning of its own.
bool IsPatternSpecial(char c) { return c == '\\' || c == '-' || c == ':' || c == ','; }

// The text of a "--option: reason" line without the option, which the window does not show.
std::string WithoutOption(const std::string& error) {
  // "--font: not found" becomes "not found"; a line without the dashes or without ": " comes back
  // whole.
  const std::size_t colon = error.find(": ");
  return error.compare(0, 2, "--") == 0 && colon != std::string::npos ? error.substr(colon + 2) : error;
}

}  // namespace

EStudioSource StudioSourceOf(const CStudioSettings& settings) {
  return settings.m_views ? EStudioSource::kPicture : settings.m_source.m_eKind;
}

// The result is both the cache key and what Draw draws from, so a new field that changes the
// drawing must be copied here too. A picture keeps only its kind, as its path stands in the key by
// itself.
CDepthSourceSettings UsedPartOf(const CDepthSourceSettings& source) {
  CDepthSourceSettings used;
  used.m_eKind = source.m_eKind;
  if (source.m_eKind == EStudioSource::kText) {
    used.m_strText = source.m_strText;
    used.m_strFont = source.m_strFont;
    used.m_dBevel = source.m_dBevel;
  } else if (source.m_eKind == EStudioSource::kModel) {
    used.m_strModel = source.m_strModel;
    used.m_up = source.m_up;
    used.m_dYaw = source.m_dYaw;
    used.m_dPitch = source.m_dPitch;
    used.m_nMaxTriangles = source.m_nMaxTriangles;
  }
  return used;
}

void SaveSourceSettings(const CDepthSourceSettings& source, CStudioStore& store) {
  store.Write(kKeyKind, kKindNames[static_cast<int>(source.m_eKind)]);
  store.Write(kKeyText, source.m_strText);
  store.Write(kKeyFont, source.m_strFont);
  // The sign is tested before rounding: -0.4 would round to 0 and lose its meaning "in
  // proportion", so it is stored as -1.
  store.Write(kKeyBevel, std::to_string(source.m_dBevel < 0 ? -1 : std::lround(source.m_dBevel)));
  store.Write(kKeyUp, kUpNames[static_cast<int>(source.m_up)]);
  store.Write(kKeyYaw, std::to_string(std::lround(source.m_dYaw)));
  store.Write(kKeyPitch, std::to_string(std::lround(source.m_dPitch)));
}

void LoadSourceSettings(const CStudioStore& store, CDepthSourceSettings& source) {
  std::string text;
  if (store.Read(kKeyKind, text)) {
    // The position of the name in the table is the enum's value; an unknown name leaves the kind
    // as it was.
    const auto kind = std::find(std::begin(kKindNames), std::end(kKindNames), text);
    if (kind != std::end(kKindNames)) source.m_eKind = static_cast<EStudioSource>(kind - std::begin(kKindNames));
  }
  store.Read(kKeyText, source.m_strText);
  store.Read(kKeyFont, source.m_strFont);
  // Starts from the present value, which ReadStudioInt leaves alone when the entry is absent,
  // malformed or out of range.
  auto bevel = static_cast<std::int32_t>(source.m_dBevel < 0 ? -1 : std::lround(source.m_dBevel));
  ReadStudioInt(store, kKeyBevel, -1, kStudioMaxBevel, bevel);
  source.m_dBevel = bevel;
  if (store.Read(kKeyUp, text)) {
    const auto up = std::find(std::begin(kUpNames), std::end(kUpNames), text);
    if (up != std::end(kUpNames)) source.m_up = static_cast<EModelUp>(up - std::begin(kUpNames));
  }
  auto yaw = static_cast<std::int32_t>(std::lround(source.m_dYaw));
  auto pitch = static_cast<std::int32_t>(std::lround(source.m_dPitch));
  ReadStudioInt(store, kKeyYaw, -kStudioMaxYaw, kStudioMaxYaw, yaw);
  ReadStudioInt(store, kKeyPitch, -kStudioMaxPitch, kStudioMaxPitch, pitch);
  source.m_dYaw = yaw;
  source.m_dPitch = pitch;
}

void DragModelView(double startYaw, double startPitch, std::int32_t dx, std::int32_t dy, double& yaw, double& pitch) {
  const long turned = std::lround(startYaw + dx / 2.0);
  const long round = 2 * kStudioMaxYaw;
  // Wraps into -180 ... 179. From 170 a drag of 40 pixels gives 190: (190 + 180) % 360 = 10, less
  // 180 is -170. The second % is for negative sums, whose remainder is negative in C++: -190 gives
  // -10, then 350, then 170.
  yaw = static_cast<double>(((turned + kStudioMaxYaw) % round + round) % round - kStudioMaxYaw);
  pitch = std::clamp(static_cast<double>(std::lround(startPitch + dy / 2.0)), double(-kStudioMaxPitch),
                     double(kStudioMaxPitch));
}

std::string StudioFontPattern(const std::string& family, bool bold, bool italic) {
  // Only the bold, upright default becomes empty; the plain one is written out, with its hyphen
  // escaped, as sans\-serif.
  if (family == kStudioDefaultFamily && bold && !italic) return {};
  std::string pattern;
  for (const char c : family) {
    if (IsPatternSpecial(c)) pattern += '\\';
    pattern += c;
  }
  if (bold) pattern += ":bold";
  if (italic) pattern += ":italic";
  return pattern;
}

void ParseStudioFontPattern(const std::string& pattern, std::string& family, bool& bold, bool& italic) {
  family = kStudioDefaultFamily;
  bold = true;
  italic = false;
  if (pattern.empty()) return;
  family.clear();
  bold = false;
  std::size_t i = 0;
  for (; i < pattern.size() && pattern[i] != ':'; ++i) {
    // An escaped character is taken as it is, so an escaped colon does not end the name; a lone
    // backslash at the end stays in it.
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    family += pattern[i];
  }
  // The search starts where the name ended, so a family with "bold" in its name is not taken for a
  // bold style.
  bold = pattern.find(":bold", i) != std::string::npos;
  italic = pattern.find(":italic", i) != std::string::npos;
}

bool IsModelFileName(const std::string& path) {
  return ModelFormatOfName(StudioBaseName(path)) != EModelFormat::kUnknown;
}

std::vector<std::string> StudioModelSamples(const std::string& folder) {
  std::vector<std::string> names, models;
  if (folder.empty() || !AfxListFiles(folder, names)) return models;
  std::copy_if(names.begin(), names.end(), std::back_inserter(models), IsModelFileName);
  std::sort(models.begin(), models.end());
  return models;
}

bool CStudioDepthCache::Make(const CStudioSettings& settings, const std::string& path, std::uint64_t epoch,
                             std::int32_t width, std::int32_t height, std::string& error) {
  const bool picture = settings.m_source.IsPicture();
  // The path is left empty for text and models, and the size 0 for a picture, so that a change
  // which cannot alter the depth does not make it again. The epoch counts for all kinds: a new one
  // redraws text as well.
  CKey key{UsedPartOf(settings.m_source), picture ? path : std::string(), epoch, picture ? 0 : width,
           picture ? 0 : height};
  m_bChanged = false;
  if (m_bHaveDepth && key == m_key) return true;
  // Cleared before the work, so that after a failure the same key is not answered with an empty
  // depth.
  m_bHaveDepth = false;
  m_bChanged = true;
  m_depth = CDepthMap();
  m_strNote.clear();
  if (picture) {
    ++m_nReads;
    std::string reason;
    if (!ReadStudioDepth(path, settings, m_depth, reason)) {
      error = StudioSentence("Cannot read the depth picture " + StudioBaseName(path) + ": " +
                             StudioReasonOf(path, reason));
      return false;
    }
  } else if (!Draw(settings, key, error)) {
    m_depth = CDepthMap();
    return false;
  }
  m_key = std::move(key);
  m_bHaveDepth = true;
  return true;
}

// The text, or the model read once, at the key's size.
bool CStudioDepthCache::Draw(const CStudioSettings& settings, const CKey& key, std::string& error) {
  const CDepthSourceSettings& source = key.m_source;
  const std::int64_t maxPixels = settings.m_nMaxPixels > 0 ? settings.m_nMaxPixels : kDefaultMaxPixels;
  // Tested before ReadMesh, so a size over the limit costs no reading of the model.
  if (!PictureSizeFits(key.m_nWidth, key.m_nHeight, 4, maxPixels)) {
    error = "Cannot draw the depth at " + std::to_string(key.m_nWidth) + " × " + std::to_string(key.m_nHeight) +
            " pixels: more than the limit of " + std::to_string(maxPixels) + ".";
    return false;
  }
  std::string reason;
  if (source.m_eKind == EStudioSource::kText) {
    ++m_nDraws;
    const EDepthSourceResult drawn = RenderDepthSource(source, key.m_nWidth, key.m_nHeight,
                                                       settings.m_fine.m_nThreads, m_depth, m_strNote, reason);
    if (drawn == EDepthSourceResult::kDone) return true;
    const bool font = drawn == EDepthSourceResult::kFailed;
    error = StudioSentence((font ? "Cannot open the font: " : "Cannot draw the text: ") + WithoutOption(reason));
    return false;
  }
  if (!ReadMesh(source, key.m_nEpoch, error)) return false;
  ++m_nDraws;
  if (RenderModelSource(m_mesh, source, key.m_nWidth, key.m_nHeight, settings.m_fine.m_nThreads, m_depth, reason))
    return true;
  error = StudioSentence("Cannot draw the model " + StudioBaseName(source.m_strModel) + ": " +
                         StudioReasonOf(source.m_strModel, reason));
  return false;
}

bool CStudioDepthCache::ReadMesh(const CDepthSourceSettings& source, std::uint64_t epoch, std::string& error) {
  const std::int64_t limit = source.m_nMaxTriangles > 0 ? source.m_nMaxTriangles : kDefaultMaxTriangles;
  // The angles, the up axis and the size are not compared: they matter to the drawing, not to the
  // mesh. The limit is compared after 0 has become the default, so both share one mesh.
  if (m_bHaveMesh && m_strMeshPath == source.m_strModel && m_nMeshLimit == limit && m_nMeshEpoch == epoch)
    return true;
  m_bHaveMesh = false;
  m_mesh = CTriangleMesh();
  ++m_nReads;
  std::string reason;
  if (!ReadModel(source.m_strModel, limit, m_mesh, reason)) {
    m_mesh = CTriangleMesh();
    error = StudioSentence("Cannot read the model " + StudioBaseName(source.m_strModel) + ": " +
                           StudioReasonOf(source.m_strModel, reason));
    return false;
  }
  m_strMeshPath = source.m_strModel;
  m_nMeshLimit = limit;
  m_nMeshEpoch = epoch;
  m_bHaveMesh = true;
  return true;
}
