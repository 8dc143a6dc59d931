// SPDX-License-Identifier: GPL-3.0-or-later
// What the studio logic's tests share: remembered settings in memory and
// the small depth picture and texture they render.
#pragma once

#include <map>
#include <string>

#include "studio/StudioModel.h"
#include "support/BmpBuilder.h"
#include "support/PictureFiles.h"

// Remembered settings in memory.
class CMapStore : public CStudioStore {
 public:
  bool Read(const std::string& key, std::string& value) const override {
    const auto found = m_values.find(key);
    if (found == m_values.end()) return false;
    value = found->second;
    return true;
  }
  void Write(const std::string& key, const std::string& value) override { m_values[key] = value; }
  std::map<std::string, std::string> m_values;
};

// A grey 8-bit PNG depth picture: a raised disc on the background plane.
inline Bytes DepthPng(std::int32_t width, std::int32_t height, std::uint16_t peak = 255) {
  PngLayout layout{.width = width, .height = height, .bitDepth = 8, .colourType = 0};
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const std::int32_t dx = x - width / 2, dy = y - height / 2;
      const bool disc = dx * dx + dy * dy < (height / 3) * (height / 3);
      layout.samples.push_back(static_cast<std::uint16_t>(disc ? peak : 0));
    }
  return MakePng(layout);
}

inline Bytes TextureBmp() {
  return MakeBmp({.width = 40, .height = 20, .bitCount = 24,
                  .pixel = [](std::int32_t x, std::int32_t y) { return std::uint32_t(x * 7 ^ y * 13) * 2654435761u; }});
}
