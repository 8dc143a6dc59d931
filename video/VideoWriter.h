// SPDX-License-Identifier: GPL-3.0-or-later
// A video file made frame by frame from the studio's pictures, with the
// sound and subtitles of another video carried in; the file appears only
// once complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "video/VideoCodec.h"
#include "video/VideoReader.h"

// The frames a writer is given: their size and the unit of their time stamps.
struct CVideoFormat {
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  CVideoRational m_timeBase;
  CVideoRational m_frameRate;  // 0/1 when unknown
};

class CVideoWriter {
 public:
  CVideoWriter();
  CVideoWriter(const CVideoWriter&) = delete;
  CVideoWriter& operator=(const CVideoWriter&) = delete;
  ~CVideoWriter();  // without a Finish that succeeded, the target keeps its old bytes

  // Starts writing `path` in `container` with `codec` (from ChooseVideoCodec).
  // With `carryFrom`, its sound (unless the options leave it out) and
  // subtitle streams are carried (copied, or re-encoded where the container
  // cannot hold their codec), and the file's title and the streams' titles
  // and languages. Lines for the user (an odd size padded, a stream
  // re-encoded or left out) are added to `notes`; on failure `error` is one
  // short reason.
  bool Open(const std::string& path, VideoContainer container, const CVideoCodecChoice& codec,
            const CVideoOptions& options, const CVideoFormat& format, const CVideoReader* carryFrom,
            std::vector<std::string>& notes, std::string& error);
  // One frame of the opened size; `pts` in the format's time base (frames
  // whose time stamps do not rise get the next tick).
  bool WriteFrame(const CPicture& picture, std::int64_t pts, std::string& error);
  // The same in two steps: the picture in the encoder's layout (on any
  // thread, several at once, once the writer is open), then the frame written.
  bool ConvertPicture(const CPicture& picture, CVideoFrame& frame, std::string& error) const;
  bool WriteFrame(CVideoFrame frame, std::int64_t pts, std::string& error);
  // A packet of a stream `carryFrom` carries (ignored when it was left out).
  bool WriteCarried(CPacketPtr packet, std::string& error);
  bool HasSound() const;
  // Empties the encoder, ends the file and puts it in place.
  bool Finish(std::string& error);

 private:
  struct CState;
  bool OpenEncoder(const CVideoCodecChoice& codec, const CVideoOptions& options, const CVideoFormat& format,
                   std::string& error);
  bool AddCarried(const CVideoReader& carryFrom, VideoContainer container, bool sound,
                  std::vector<std::string>& notes, std::string& error);
  bool Mux(AVPacket* packet, std::string& error);
  bool MuxAll(std::vector<CPacketPtr>& packets, std::string& error);
  bool Drain(std::string& error);

  std::unique_ptr<CState> m_state;
};
