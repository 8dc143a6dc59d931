// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the video reader on fuzzed bytes, read to the end and once
// more from a seek. Rules: a refusal says why; every frame has the size the
// stream said, after its rotation, and a depth for each pixel; a reader
// that returned frames either ends or says why it stopped; the packets
// beside the frames come only from the sound and subtitle streams it carries.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInput.h"
#include "video/VideoReader.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Frames of at most this many pixels, and this many frames of each file.
constexpr std::int64_t kVideoFuzzPixels = std::int64_t{1} << 20;
constexpr int kVideoFuzzFrames = 64;

[[noreturn]] void Broken(const char* rule) { BreakFuzzRule("video", rule); }

void Require(bool holds, const char* rule) {
  if (!holds) Broken(rule);
}

bool IsCarried(const CVideoReader& reader, int streamIndex) {
  for (std::size_t i = 0; i < reader.CarriedCount(); ++i)
    if (reader.CarriedStream(i)->index == streamIndex) return true;
  return false;
}

void ReadFrames(CVideoReader& reader) {
  const CVideoInfo& info = reader.Info();
  Require(info.m_nWidth > 0 && info.m_nHeight > 0, "an opened video without a size");
  Require(info.m_nRotation % 90 == 0 && info.m_nRotation >= 0 && info.m_nRotation < 360, "a rotation off the quarters");
  for (int i = 0; i < kVideoFuzzFrames; ++i) {
    CDepthMap depth;
    std::int64_t pts = 0;
    std::string error;
    const CVideoReader::Result got = reader.ReadDepth(depth, pts, error);
    while (CPacketPtr packet = reader.TakeCarriedPacket()) Require(IsCarried(reader, packet->stream_index), "a packet of a stream not carried");
    if (got == CVideoReader::Result::error) {
      Require(!error.empty(), "a stop without a reason");
      return;
    }
    if (got == CVideoReader::Result::end) return;
    Require(depth.m_nWidth == info.m_nWidth && depth.m_nHeight == info.m_nHeight, "a frame of another size");
    Require(depth.m_depth.size() == std::size_t(depth.m_nWidth) * std::size_t(depth.m_nHeight),
            "depth and size disagree");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    CVideoReader reader;
    reader.SetMaxPixels(kVideoFuzzPixels);
    std::string error;
    if (!reader.OpenMemory(data, size, error)) {
      Require(!error.empty(), "a refusal without a reason");
      return 0;
    }
    ReadFrames(reader);
  }
  CVideoReader reader;
  reader.SetMaxPixels(kVideoFuzzPixels);
  std::string error;
  Require(reader.OpenMemory(data, size, error), "a file that opens once but not twice");
  if (reader.SeekToFrame(3, error)) ReadFrames(reader);
  else Require(!error.empty(), "a failed seek without a reason");
  return 0;
}
