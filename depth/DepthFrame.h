// SPDX-License-Identifier: GPL-3.0-or-later
// What the depth sources without a size of their own share: the default
// frame and the margin left around what they draw.
#pragma once

#include <algorithm>
#include <cstdint>

constexpr std::int32_t kDefaultSourceWidth = 1280;
constexpr std::int32_t kDefaultSourceHeight = 720;

// The margin on each side, in pixels: 6 % of the frame's shorter side.
inline double FrameMargin(std::int32_t width, std::int32_t height) { return 0.06 * std::min(width, height); }
