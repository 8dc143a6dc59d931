// SPDX-License-Identifier: GPL-3.0-or-later
// The colours of random-dot stereograms: a fixed palette and a choice of
// colour that depends only on the seed and a position, so that the same seed
// gives the same bytes on every machine and pictures made from one seed
// (frames of an animation) share their colours position by position.
#pragma once

#include <cstdint>
#include <vector>

// `count` colours (0xRRGGBB), 2 ... 256: hues spread around the circle by
// the golden angle, in a few soft steps of saturation and brightness.
std::vector<std::uint32_t> DotsPalette(std::int32_t count);

// The palette index, 0 ... count - 1, of the dot at pixel (x, y).
std::int32_t DotColourIndex(std::uint64_t seed, std::int32_t x, std::int32_t y, std::int32_t count);

// The palette index of an output pixel from the indices of its `count`
// sub-pixels, without blending, so that a picture of dots holds only the
// palette's colours: the most frequent index, a tie going to the one
// nearest the pixel's centre (sub-pixel count / 2, then the left one of
// each pair at an equal distance).
std::int64_t ChooseDotColour(const std::int64_t* indices, std::int32_t count);
