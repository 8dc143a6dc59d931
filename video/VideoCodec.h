// SPDX-License-Identifier: GPL-3.0-or-later
// The containers and codecs a video output may have, and the checks of the
// options that choose them, made before any work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class VideoContainer { mp4, mkv, webm, mov };

// The container a file name asks for by its extension (any case); these two
// need no video library (olmaris_video_names).
bool VideoContainerFromName(std::string_view fileName, VideoContainer& container);
// The libraries' name for the container's muxer, and the name users know it by.
const char* VideoMuxerName(VideoContainer container);
const char* VideoContainerName(VideoContainer container);

// What the user asks of a video output; empty or negative means the default.
struct CVideoOptions {
  std::string m_strCodec;    // h264, h265, vp9, av1 or ffv1
  std::int32_t m_nCrf = -1;  // the codec's constant quality
  std::string m_strPreset;   // the codec's speed against size
  bool m_bNoSound = false;

  bool operator==(const CVideoOptions&) const = default;
};

// An encoder the libraries have, with the options checked against its ranges.
struct CVideoCodecChoice {
  std::string m_strCodec;    // the user's name for it
  std::string m_strEncoder;  // the libraries' encoder
  bool m_bChroma420 = true;  // yuv420p and an even size; otherwise RGB, any size
};

// Chooses the codec (the container's default when none is asked) and checks
// --crf and --preset against it; on failure `error` is one line.
bool ChooseVideoCodec(VideoContainer container, const CVideoOptions& options, CVideoCodecChoice& choice,
                      std::string& error);
