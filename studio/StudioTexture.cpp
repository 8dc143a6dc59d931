// SPDX-License-Identifier: GPL-3.0-or-later
// The studio previews' texture: read once a file and epoch.
#include "studio/StudioTexture.h"

#include "app/StudioJob.h"
#include "studio/StudioText.h"

bool CStudioTextureCache::Make(const std::string& path, std::uint64_t epoch, const CStudioSettings& settings,
                               std::string& error) {
  // Path and epoch decide alone; other settings by themselves keep the texture.
  m_bChanged = !m_bHave || m_strPath != path || m_nEpoch != epoch;
  if (!m_bChanged) return true;
  // Dropped before reading, so that after a failed read the next call tries again, even with the
  // same path and epoch.
  m_bHave = false;
  m_texture = CPicture();
  std::string reason;
  if (!ReadStudioTexture(path, settings, m_texture, reason)) {
    error = StudioSentence("Cannot read the texture " + StudioBaseName(path) + ": " + StudioReasonOf(path, reason));
    return false;
  }
  m_strPath = path;
  m_nEpoch = epoch;
  m_bHave = true;
  return true;
}
