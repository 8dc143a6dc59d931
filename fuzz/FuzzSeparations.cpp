// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the reveal's separations on any picture, repeat and number of
// threads. Rule: the fast reveal gives the plain reference's separations
// bit for bit.
//
// Input: width, height, repeat (8 to 71 pixels, or 255 for the largest,
// 4096, on a picture at most 16 x 4 so that the plain reveal stays quick),
// flags (1 crossed eyes, 2 half a pixel more repeat, but for the largest),
// threads, a period (0: none); then pixel bytes, repeated to fill the first
// period's columns of each row (or all of it), the rest of each row copying
// the pixel a period to its left.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzOutcome.h"
#include "stereo/Reveal.h"
#include "support/ReferenceReveal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const bool largest = data[2] == 255, crossEyed = data[3] & 1;
  const std::int32_t width = data[0] % (largest ? 16 : 100) + 1, height = data[1] % (largest ? 4 : 40) + 1;
  const double repeat = largest ? kMaxRevealRepeat : 8 + data[2] % 64 + (data[3] & 2 ? 0.5 : 0.0);
  const std::int32_t threads = data[4] % 8, period = data[5];
  const std::uint8_t* bytes = data + 6;
  const std::size_t count = size - 6;
  CPicture picture;
  picture.Allocate(width, height);
  FillRepeatingRows(picture, period, bytes, count);
  std::vector<float> fast;
  std::string error;
  if (!RevealSeparations(picture, repeat, {.m_bCrossEyed = crossEyed, .m_nThreads = threads}, fast, error)) {
    if (error != "not enough memory to reveal the picture") {
      BreakFuzzRule("separations", ("an unknown refusal: " + error).c_str());
    }
    NoteFuzzOutcome("refused: " + error);
    return 0;
  }
  const std::vector<float> reference = ReferenceRevealSeparations(picture, repeat, crossEyed);
  if (fast.size() != reference.size() || std::memcmp(fast.data(), reference.data(), fast.size() * sizeof(float)) != 0) {
    BreakFuzzRule("separations", "the reference's separations bit for bit");
  }
  std::size_t measured = 0;
  for (const float s : fast) measured += s != static_cast<float>(repeat);
  NoteFuzzOutcome("separations " + std::to_string(width) + " x " + std::to_string(height) + ", " +
                  std::to_string(measured) + " off the repeat");
  return 0;
}
