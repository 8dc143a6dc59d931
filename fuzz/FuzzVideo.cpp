// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the video reader on fuzzed bytes, read to the end, once more
// from a seek, and once more with its sound and subtitles carried into a
// WebM and an MP4 file's streams (copied or re-encoded, not written). Rules:
// a refusal says why; every frame has the size the stream said, after its
// rotation, and a depth for each pixel; a reader that returned frames
// either ends or says why it stopped; the packets beside the frames come
// only from the sound and subtitle streams it carries; a carried stream
// that fails says why, and gives packets of its own output streams only.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <memory>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "video/CarriedStream.h"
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

// An output file's streams, without the file.
struct COutput {
  AVFormatContext* m_pFormat = nullptr;
  std::vector<std::unique_ptr<CCarriedStream>> m_streams;
  ~COutput() {
    m_streams.clear();
    avformat_free_context(m_pFormat);
  }
};

void RequireOwnPackets(const COutput& output, const std::vector<CPacketPtr>& packets) {
  for (const CPacketPtr& packet : packets)
    Require(packet->stream_index >= 0 && unsigned(packet->stream_index) < output.m_pFormat->nb_streams && packet->size >= 0,
            "a carried packet of no stream of its own");
}

void CarryStreams(CVideoReader& reader) {
  COutput outputs[2];
  const VideoContainer containers[2] = {VideoContainer::webm, VideoContainer::mp4};
  for (int k = 0; k < 2; ++k) {
    if (avformat_alloc_output_context2(&outputs[k].m_pFormat, nullptr, VideoMuxerName(containers[k]), nullptr) < 0) return;
    for (std::size_t i = 0; i < reader.CarriedCount(); ++i) {
      std::vector<std::string> notes;
      std::string error;
      std::unique_ptr<CCarriedStream> stream =
          CCarriedStream::Add(*reader.CarriedStream(i), outputs[k].m_pFormat, containers[k], notes, error);
      Require(stream != nullptr || !notes.empty() || !error.empty(), "a stream left out without a line");
      if (stream != nullptr) outputs[k].m_streams.push_back(std::move(stream));
    }
  }
  // Each stream's packets to each output, and then their ends.
  const auto carry = [&](const CPacketPtr& packet) {
    for (COutput& output : outputs)
      for (const auto& stream : output.m_streams) {
        if (packet != nullptr && stream->SourceIndex() != packet->stream_index) continue;
        std::vector<CPacketPtr> out;
        std::string error;
        CPacketPtr copy(packet != nullptr ? av_packet_clone(packet.get()) : nullptr);
        const bool carried = copy != nullptr ? stream->Write(*copy, out, error) : stream->Finish(out, error);
        Require(carried || !error.empty(), "a carried stream that fails without a reason");
        RequireOwnPackets(output, out);
      }
  };
  for (int i = 0; i < kVideoFuzzFrames; ++i) {
    CVideoFrame frame;
    std::string error;
    const CVideoReader::Result got = reader.ReadFrame(frame, error);
    while (CPacketPtr packet = reader.TakeCarriedPacket()) carry(packet);
    if (got != CVideoReader::Result::frame) break;
  }
  carry(nullptr);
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
  CVideoReader carried;
  carried.SetMaxPixels(kVideoFuzzPixels);
  if (carried.OpenMemory(data, size, error)) CarryStreams(carried);
  return 0;
}
