// SPDX-License-Identifier: GPL-3.0-or-later
// Seeds of the video reader's fuzz target.
#include "fuzz/VideoSeeds.h"

#include "support/VideoMaker.h"

// Encodes each recipe of a fixed table with MakeVideo and returns named byte strings, a shortened
// copy ahead of each whole video; a recipe that yields no bytes adds neither, so the count can
// differ between systems.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> VideoReaderSeeds() {
  struct Kind {
    const char* m_szName;
    CVideoRecipe m_recipe;
  };
  // Fields a recipe leaves out keep CVideoRecipe's defaults, so changing a default changes these
  // seeds; designators must follow the order of its declaration.
  const Kind kinds[] = {
      {"mkv-ffv1-aac", {.m_strMuxer = "matroska", .m_strEncoder = "ffv1"}},
      {"mp4-h264-aac", {.m_strMuxer = "mp4", .m_strEncoder = "libx264"}},
      {"webm-vp9-opus", {.m_strMuxer = "webm", .m_strEncoder = "libvpx-vp9", .m_strSoundEncoder = "libopus"}},
      {"mov-ffv1-rotated", {.m_strMuxer = "mov", .m_strEncoder = "ffv1", .m_strSoundEncoder = "", .m_nRotation = 90}},
      {"mkv-mjpeg-wider", {.m_strEncoder = "mjpeg", .m_strSoundEncoder = "", .m_nWiderFrom = 3}},
      {"avi-mjpeg", {.m_strMuxer = "avi", .m_strEncoder = "mjpeg", .m_strSoundEncoder = ""}},
      {"mkv-sound-alone", {.m_bVideo = false}},
      {"mkv-ffv1-aac-subtitles", {.m_bSubtitles = true}},
      {"mkv-mjpeg-claims-more", {.m_strEncoder = "mjpeg", .m_nClaimWidth = 800, .m_nClaimHeight = 600}},
  };
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  for (const Kind& kind : kinds) {
    CVideoRecipe recipe = kind.m_recipe;
    recipe.m_nWidth = 16;
    recipe.m_nHeight = 12;
    recipe.m_nFrames = 6;
    std::string error;
    std::vector<std::uint8_t> bytes = MakeVideo(recipe, error);
    if (bytes.empty()) continue;  // an encoder this system lacks
    // The first two thirds, rounded down: 1000 bytes give 666. This copy must come before the next
    // line, which moves the bytes away.
    seeds.emplace_back(std::string(kind.m_szName) + "-cut", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 2 / 3)));
    seeds.emplace_back(kind.m_szName, std::move(bytes));
  }
  return seeds;
}
