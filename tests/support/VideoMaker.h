// SPDX-License-Identifier: GPL-3.0-or-later
// Small depth videos made with the video libraries' own encoders and
// muxers, for the tests, the fuzz seeds and the benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CVideoRecipe {
  std::string m_strMuxer = "matroska";  // mp4, matroska, webm, mov, avi
  std::string m_strEncoder = "ffv1";    // ffv1 (grey, exact), libx264, libvpx-vp9, mjpeg
  std::int32_t m_nWidth = 64;
  std::int32_t m_nHeight = 48;
  std::int32_t m_nFrames = 48;
  std::int32_t m_nFps = 24;
  // Time stamps in 1/1000 s, one a frame, for a variable frame rate; empty: m_nFps.
  std::vector<std::int64_t> m_framePtsMs;
  bool m_bVideo = true;                    // false: a file of sound alone
  std::string m_strSoundEncoder = "aac";  // "" for none; libopus for WebM
  std::int32_t m_nSoundRate = 48000;      // samples a second of the 440 Hz tone
  std::string m_strTitle;                 // the file's title; "" for none
  std::string m_strSoundLanguage;         // the sound stream's language; "" for none
  std::int32_t m_nRotation = 0;           // clockwise degrees the display matrix asks for
  // Two subtitle streams, each with kSubtitleCues: text (SubRip, in
  // German, titled) and pictures (DVD).
  bool m_bSubtitles = false;
  std::int32_t m_nWiderFrom = -1;         // mjpeg only: frames from this one are 16 pixels wider
  // A header claiming this size over the frames' own.
  std::int32_t m_nClaimWidth = 0, m_nClaimHeight = 0;
  // The grey level of pixel (x, y) of frame `frame`; the default is a
  // bright square moving right over a dark ramp.
  std::function<std::uint8_t(std::int32_t frame, std::int32_t x, std::int32_t y)> m_grey;
};

// The subtitles' cues: from, to (1/1000 s) and text (the picture stream's
// cues are a small block at the same times).
struct CSubtitleCue {
  std::int64_t m_nFromMs, m_nToMs;
  const char* m_szText;
};
constexpr CSubtitleCue kSubtitleCues[] = {{200, 800, "Hello, depth"}, {1000, 1500, "A second line"}};

// The file's bytes; empty when the libraries refuse the recipe (the test says so).
std::vector<std::uint8_t> MakeVideo(const CVideoRecipe& recipe, std::string& error);

// The first sound stream of a file decoded: its level (root mean square,
// full scale 1) and its pitch by the crossings of zero, past its first tenth
// of a second, where codecs ramp in. False when it has no sound to decode.
bool MeasureSound(const std::string& path, double& rms, double& hertz);

// The default picture of frame `frame`.
std::uint8_t MovingSquare(std::int32_t frame, std::int32_t x, std::int32_t y);
