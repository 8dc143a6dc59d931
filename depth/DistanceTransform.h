// SPDX-License-Identifier: GPL-3.0-or-later
// The exact Euclidean distance transform of a picture's mask, for bevels.
#pragma once

#include <cstdint>
#include <vector>

// For each pixel of a width × height mask (nonzero: inside), its squared
// Euclidean distance in pixels² to the nearest pixel that is outside (zero),
// exact below cap² and cap² from there on (outside the picture counts as
// inside, so a mask without outside pixels gives cap² everywhere). Two linear
// 1-D passes (Felzenszwalb and Huttenlocher, "Distance Transforms of Sampled
// Functions"): the distance along each column, then the lower envelope of
// parabolas along each row; rows and columns spread over `threads` (0: one per core).
// `cap` is 1 to 65535; false when the picture's size cannot be held.
bool SquaredDistanceToOutside(const std::vector<std::uint8_t>& inside, std::int32_t width, std::int32_t height,
                              std::int32_t cap, std::int32_t threads, std::vector<std::uint32_t>& squared);
