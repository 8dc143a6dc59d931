// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the reveal on any picture. Rules: it refuses with one of its
// reasons or gives a depth map of the picture's size.
//
// Input: width, height, a period (0: none); then pixel bytes, repeated to
// fill the first period's columns of each row (or all of it), the rest of
// each row copying the pixel a period to its left.
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzOutcome.h"
#include "stereo/Reveal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::int32_t width = data[0] % 250 + 1, height = data[1] % 24 + 1, period = data[2];
  const std::uint8_t* bytes = data + 3;
  const std::size_t count = size - 3;
  CPicture picture;
  picture.Allocate(width, height);
  FillRepeatingRows(picture, period, bytes, count);
  CDepthMap depth;
  std::string error;
  if (RevealDepth(picture, depth, error)) {
    if (depth.m_nWidth != width || depth.m_nHeight != height) {
      BreakFuzzRule("reveal", "the depth map has the picture's size");
    }
    NoteFuzzOutcome("revealed");
  } else {
    if (error != "no repeat found" && error != "not enough memory to reveal the picture") {
      BreakFuzzRule("reveal", ("an unknown refusal: " + error).c_str());
    }
    NoteFuzzOutcome("refused: " + error);
  }
  return 0;
}
