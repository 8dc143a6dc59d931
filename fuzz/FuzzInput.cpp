// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>

#include "image/Picture.h"

void BreakFuzzRule(const char* target, const char* rule) {
  std::fprintf(stderr, "fuzz %s: broken rule: %s\n", target, rule);
  std::abort();
}

void FillRepeatingRows(CPicture& picture, std::int32_t period, const std::uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
  for (std::int32_t y = 0; y < picture.m_nHeight; ++y)
    for (std::int32_t x = 0; x < picture.m_nWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        std::uint8_t& byte = picture.Row(y)[3 * x + c];
        if (period > 0 && x >= period) {
          byte = picture.Row(y)[3 * (x - period) + c];
        } else if (count > 0) {
          byte = bytes[at++ % count];
        }
      }
}
