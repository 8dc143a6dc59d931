// SPDX-License-Identifier: GPL-3.0-or-later
// The texture a studio preview renders with, kept between its renders.
#pragma once

#include <cstdint>
#include <string>

#include "app/StudioSettings.h"
#include "image/Picture.h"

// The texture as olmaris-cli reads it for the settings, read again only for
// another file or when `epoch` changes.
class CStudioTextureCache {
 public:
  // False with one sentence for the window, keeping no texture.
  bool Make(const std::string& path, std::uint64_t epoch, const CStudioSettings& settings, std::string& error);
  const CPicture& Texture() const { return m_texture; }
  // Whether the last Make read the file (or tried to).
  bool Changed() const { return m_bChanged; }

 private:
  std::string m_strPath;
  std::uint64_t m_nEpoch = 0;
  bool m_bHave = false;
  bool m_bChanged = false;
  CPicture m_texture;
};
