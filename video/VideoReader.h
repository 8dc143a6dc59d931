// SPDX-License-Identifier: GPL-3.0-or-later
// A video file's first video stream, frame by frame, as the studio's
// pictures and depth maps, with its time stamps and the packets of its sound
// and subtitle streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "image/Picture.h"

struct AVPacket;
struct AVFrame;
struct AVCodecParameters;
struct AVDictionary;
struct AVStream;

// The widest and tallest frame a video may have; larger sizes are refused
// from the file's header, before anything is decoded.
constexpr std::int32_t kMaxVideoSide = 16384;

// A rational number as the video libraries keep times and rates.
struct CVideoRational {
  std::int32_t m_nNum = 0;
  std::int32_t m_nDen = 1;
};

// What a video stream says of itself, the rotation already applied.
struct CVideoInfo {
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::int32_t m_nRotation = 0;     // clockwise degrees applied to every frame: 0, 90, 180, 270
  CVideoRational m_frameRate;       // the average rate; 0/1 when unknown
  CVideoRational m_timeBase;        // the unit of the frames' time stamps
  std::int64_t m_nFrameCount = 0;   // from the header or the duration; 0 when unknown
  double m_dDurationSeconds = 0;    // 0 when unknown
  bool m_bHasSound = false;          // a sound stream is among the carried ones
};

// An owned packet of a sound or subtitle stream, for a writer to carry.
struct CPacketFree {
  void operator()(AVPacket* packet) const;
};
using CPacketPtr = std::unique_ptr<AVPacket, CPacketFree>;

// A frame in the libraries' own layout, owned: decoded and not yet
// converted, or converted for an encoder. Converting is left to the caller's
// threads, so that it runs beside decoding and encoding.
struct CFrameFree {
  void operator()(AVFrame* frame) const;
};
struct CVideoFrame {
  std::unique_ptr<AVFrame, CFrameFree> m_pFrame;
  std::int64_t m_nPts = 0;
  std::int32_t m_nRotation = 0;  // clockwise degrees still to apply
};

class CVideoReader {
 public:
  enum class Result { frame, end, error };

  CVideoReader();
  CVideoReader(const CVideoReader&) = delete;
  CVideoReader& operator=(const CVideoReader&) = delete;
  ~CVideoReader();

  // Before opening: frames of more pixels are refused from the header (a
  // fuzzer's memory, a preview's guard).
  void SetMaxPixels(std::int64_t maxPixels) { m_nMaxPixels = maxPixels; }

  // Opens by content, whatever the name says. On failure `error` holds one
  // short reason in lower case ("no video stream", ...).
  bool Open(const std::string& path, std::string& error);
  // The same on bytes that outlive the reader.
  bool OpenMemory(const std::uint8_t* data, std::size_t size, std::string& error);

  const CVideoInfo& Info() const { return m_info; }

  // Seeks so that the next frame read is frame `index` (counted from 0 at the
  // stream's start, by its time stamps); frames before it are decoded and
  // dropped.
  bool SeekToFrame(std::int64_t index, std::string& error);

  // The next frame, rotated; `pts` in Info().m_timeBase. `end` after the last
  // frame (a frame that cannot be decoded ends the film there); `error` for a
  // size change, or when not even the first frame can be decoded. After
  // `end`, EndedEarly tells whether the stream stopped short of what its
  // header promised (a truncated file).
  Result ReadPicture(CPicture& picture, std::int64_t& pts, std::string& error);
  Result ReadDepth(CDepthMap& depth, std::int64_t& pts, std::string& error);
  // The same in two steps: the next frame as decoded, then (on any thread,
  // several at once) its picture or depth, rotated.
  Result ReadFrame(CVideoFrame& frame, std::string& error);
  static bool FrameToPicture(const CVideoFrame& frame, CPicture& picture, std::string& error);
  static bool FrameToDepth(const CVideoFrame& frame, CDepthMap& depth, std::string& error);
  bool EndedEarly() const { return m_bEndedEarly; }
  // The frames returned so far (from the start, or from the seek).
  std::int64_t FramesRead() const { return m_nFramesRead; }

  // The sound and subtitle streams, in the file's order, for a writer to
  // carry; a packet's stream_index is its stream's index in the file.
  std::size_t CarriedCount() const;
  const AVStream* CarriedStream(std::size_t i) const;
  // The metadata of the file and of its video stream, for a writer to carry
  // what players show.
  const AVDictionary* FileMetadata() const;
  const AVDictionary* VideoMetadata() const;
  // Packets of those streams met while reading frames, oldest first; after
  // `end`, all that remain. They are kept until taken.
  CPacketPtr TakeCarriedPacket();
  // Before reading: a film read for its pictures alone (a texture, a
  // player), whose other streams are neither demuxed nor kept.
  void LeaveCarriedStreams();

 private:
  struct CState;
  bool OpenStreams(std::string& error);
  static bool IsPictureStream(const AVStream* stream);
  std::int64_t DecoderMaxPixels() const;
  bool SizeAllowed(const AVCodecParameters* par, std::string& error) const;
  bool OpenDecoder(std::string& error);
  void FillInfo();
  Result NextFrame(std::string& error);
  bool ReadPacket(std::string& error);
  bool IsCarried(int streamIndex) const;

  std::unique_ptr<CState> m_state;
  CVideoInfo m_info;
  std::int64_t m_nMaxPixels = std::int64_t{kMaxVideoSide} * kMaxVideoSide;
  std::int64_t m_nFramesRead = 0;
  bool m_bEndedEarly = false;
};
