// SPDX-License-Identifier: GPL-3.0-or-later
// A sound or subtitle stream of another film carried into a video being
// written: its packets copied when the container takes its codec, else
// re-encoded into a codec it takes, else left out with a line saying so.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "video/VideoCodec.h"
#include "video/VideoReader.h"

struct AVFormatContext;
struct AVStream;
struct AVDictionary;

// What players show of a file or a stream: its title and its language, the
// latter in the form `container` keeps.
void CarryVideoTags(const AVDictionary* from, VideoContainer container, AVDictionary** to);

class CCarriedStream {
 public:
  // The output stream for `from` in `format` (a `container` file whose
  // header is not written yet), with its title and language. Null when it
  // cannot go there, with a line in `notes`; null with `error` when the
  // libraries fail. A line in `notes` says so too when it is re-encoded.
  static std::unique_ptr<CCarriedStream> Add(const AVStream& from, AVFormatContext* format, VideoContainer container,
                                             std::vector<std::string>& notes, std::string& error);
  CCarriedStream();
  CCarriedStream(const CCarriedStream&) = delete;
  CCarriedStream& operator=(const CCarriedStream&) = delete;
  ~CCarriedStream();

  int SourceIndex() const;
  bool IsSound() const;
  // A packet of the source stream, once the file's header is written: the
  // packets to mux, their times in the output stream's unit. A packet that
  // cannot be decoded is left out, as players skip it.
  bool Write(AVPacket& packet, std::vector<CPacketPtr>& out, std::string& error);
  // What re-encoding still holds, at the file's end.
  bool Finish(std::vector<CPacketPtr>& out, std::string& error);

 private:
  struct CState;
  bool OpenSound(const AVStream& from, AVFormatContext* format, const char* encoderName);
  bool OpenSubtitles(const AVStream& from, AVFormatContext* format, const char* encoderName);
  bool Resample(const AVFrame* decoded, std::string& error);
  bool EncodeSound(bool last, std::vector<CPacketPtr>& out, std::string& error);
  bool DrainSound(std::vector<CPacketPtr>& out, std::string& error);
  bool DecodeSound(const AVPacket* packet, std::vector<CPacketPtr>& out, std::string& error);
  bool WriteSubtitle(AVPacket& packet, std::vector<CPacketPtr>& out, std::string& error);

  std::unique_ptr<CState> m_state;
};
