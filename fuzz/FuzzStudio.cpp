// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: a whole studio job (or a reveal job) on picture files from
// the fuzzer, with options the command line lets through. Rules: a refusal
// is one line and writes nothing; an output decodes at the size asked for.
//
// Input: flags (1 studio renderer, 2 dots, 4 invert, 8 crossed eyes, 16
// guides, 32 PNG output, 64 reveal job, 128 a size), oversampling, depth
// percent, separation (two bytes, little-endian), width, height, dots
// colours, texture length (two bytes, little-endian); then the texture
// file's bytes and the object file's.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/StudioJob.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzOutcome.h"
#include "image/PictureDecode.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"

namespace {

// Small enough that every job runs in a fraction of a second.
constexpr std::int64_t kStudioFuzzPixels = std::int64_t{1} << 18;

[[noreturn]] void Broken(const char* rule) { BreakFuzzRule("studio", rule); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CScratchDir dir;
  constexpr std::size_t kHeader = 10;
  if (size < kHeader) return 0;
  const std::uint8_t flags = data[0];
  CStudioSettings settings;
  settings.m_bFine = flags & 1;
  settings.m_bDots = flags & 2;
  settings.m_fine.m_bInvert = flags & 4;
  settings.m_fine.m_bCrossEyed = flags & 8;
  settings.m_bGuides = flags & 16;
  // The command line's ranges: oversampling 1-8, depth 1-60, separation
  // 4-8192, dots colours 2-256; 0 for each default.
  if (data[1] % 9 != 0) settings.m_fine.m_nOversample = data[1] % 9;
  if (data[2] % 61 != 0) settings.m_fine.m_dDepthPercent = data[2] % 61;
  const std::int32_t separation = (data[3] | data[4] << 8) % 8193;
  settings.m_fine.m_nSeparation = separation < 4 ? 0 : separation;
  if (flags & 128) {
    settings.m_nWidth = data[5] % 400 + 1;
    settings.m_nHeight = data[6] % 120;
  }
  if (data[7] >= 2) settings.m_dots.m_nColours = data[7] + 1;
  settings.m_nMaxPixels = kStudioFuzzPixels;
  settings.m_fine.m_nThreads = 1 + static_cast<std::int32_t>(size % 3);
  const std::size_t textureSize = std::min<std::size_t>(data[8] | std::size_t{data[9]} << 8, size - kHeader);
  const std::string texture = dir / "texture", object = dir / "object";
  const std::string output = dir / ((flags & 32) ? "out.png" : "out.bmp");
  WriteBytes(texture, data + kHeader, textureSize);
  WriteBytes(object, data + kHeader + textureSize, size - kHeader - textureSize);
  std::remove(output.c_str());

  std::string error;
  const bool reveal = flags & 64;
  const bool written = reveal
                           ? RunRevealJob(settings, object, output, error)
                           : RunStudioJob(settings, settings.m_bDots ? std::string() : texture, object, output, error);
  if (!written) {
    if (error.empty() || error.find('\n') != std::string::npos) Broken("a refusal is one line");
    if (::access(output.c_str(), F_OK) == 0) Broken("a refused job writes nothing");
    // The scratch folder's name differs from run to run.
    std::string reason = error;
    for (std::size_t at; (at = reason.find(dir.Path())) != std::string::npos;) reason.erase(at, dir.Path().size());
    NoteFuzzOutcome("refused: " + reason);
    return 0;
  }
  const std::vector<std::uint8_t> bytes = ReadBytes(output);
  CPicture back;
  std::string reason;
  if (!DecodeTexture(bytes.data(), bytes.size(), kStudioFuzzPixels * 2, back, reason)) Broken("an output reads back");
  if (!reveal && settings.m_nWidth > 0 && back.m_nWidth != settings.m_nWidth)
    Broken("an output has the width asked for");
  NoteFuzzOutcome(std::string(reveal ? "revealed " : "written ") + std::to_string(back.m_nWidth) + " x " +
                  std::to_string(back.m_nHeight));
  return 0;
}
