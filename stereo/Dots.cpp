// SPDX-License-Identifier: GPL-3.0-or-later
// Integer arithmetic only: the palette and the choices are the same bytes
// on every machine.
#include "stereo/Dots.h"

#include "image/Random.h"

namespace {

// Hue 0 ... 1535 (red, yellow, green, cyan, blue, magenta), saturation and
// value 0 ... 255, as 0xRRGGBB.
std::uint32_t Hsv(std::int32_t hue, std::int32_t sat, std::int32_t val) {
  const std::int32_t sector = hue / 256;
  const std::int32_t f = hue % 256;
  const std::int32_t p = val * (255 - sat) / 255;
  const std::int32_t q = val * (255 - sat * f / 255) / 255;
  const std::int32_t t = val * (255 - sat * (255 - f) / 255) / 255;
  std::int32_t r = val, g = t, b = p;
  switch (sector) {
    case 0: r = val; g = t; b = p; break;
    case 1: r = q; g = val; b = p; break;
    case 2: r = p; g = val; b = t; break;
    case 3: r = p; g = q; b = val; break;
    case 4: r = t; g = p; b = val; break;
    default: r = val; g = p; b = q; break;
  }
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

}  // namespace

std::vector<std::uint32_t> DotsPalette(std::int32_t count) {
  // Saturation and value pairs: lively, never garish or muddy.
  constexpr std::int32_t kTones[][2] = {{170, 235}, {120, 200}, {200, 170}, {90, 250}, {150, 140}};
  std::vector<std::uint32_t> palette;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t hue = (i * 949 + 60) % 1536;  // 949 / 1536: the golden angle
    const auto& tone = kTones[i % 5];
    palette.push_back(Hsv(hue, tone[0], tone[1]));
  }
  return palette;
}

std::int32_t DotColourIndex(std::uint64_t seed, std::int32_t x, std::int32_t y, std::int32_t count) {
  CRandom key(seed);
  const std::uint64_t base = key.Next();
  CRandom cell(base ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32 |
                       static_cast<std::uint32_t>(x)));
  return cell.Below(count);
}

std::int64_t ChooseDotColour(const std::int64_t* indices, std::int32_t count) {
  const std::int32_t centre = count / 2;
  std::int64_t best = indices[centre];
  std::int32_t bestCount = 0;
  // Sub-pixels from the centre outward: centre, centre - 1, centre + 1, centre - 2, ...
  for (std::int32_t step = 0; step < 2 * count; ++step) {
    const std::int32_t k = centre + (step % 2 == 0 ? step / 2 : -(step + 1) / 2);
    if (k < 0 || k >= count) continue;
    std::int32_t same = 0;
    for (std::int32_t j = 0; j < count; ++j) same += indices[j] == indices[k];
    if (same > bestCount) {
      best = indices[k];
      bestCount = same;
    }
  }
  return best;
}
