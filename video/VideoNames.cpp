// SPDX-License-Identifier: GPL-3.0-or-later
// The containers a video output's name asks for, without the video
// libraries, so that a program can tell a video job by its names alone.
#include <cctype>
#include <string>

#include "video/VideoCodec.h"

const char* VideoMuxerName(VideoContainer container) {
  switch (container) {
    case VideoContainer::mp4: return "mp4";
    case VideoContainer::mkv: return "matroska";
    case VideoContainer::webm: return "webm";
    case VideoContainer::mov: return "mov";
  }
  return "";
}

const char* VideoContainerName(VideoContainer container) {
  switch (container) {
    case VideoContainer::mp4: return "MP4";
    case VideoContainer::mkv: return "Matroska";
    case VideoContainer::webm: return "WebM";
    case VideoContainer::mov: return "QuickTime";
  }
  return "";
}

bool VideoContainerFromName(std::string_view fileName, VideoContainer& container) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(fileName.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "mp4") container = VideoContainer::mp4;
  else if (ext == "mkv") container = VideoContainer::mkv;
  else if (ext == "webm") container = VideoContainer::webm;
  else if (ext == "mov") container = VideoContainer::mov;
  else return false;
  return true;
}

