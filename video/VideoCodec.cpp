// SPDX-License-Identifier: GPL-3.0-or-later
// The containers and codecs a video output may have.
#include "video/VideoCodec.h"

#include <array>
#include <cctype>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

struct CCodecRule {
  const char* m_szName;
  std::vector<const char*> m_encoders;  // the first the libraries have is used
  std::int32_t m_nCrfMax;                         // -1: no --crf
  std::vector<const char*> m_presets;  // named presets; empty with m_nPresetMax
  std::int32_t m_nPresetMax;                      // numbered presets 0 ... max; -1: none
  bool m_bChroma420;
};

const std::vector<const char*> kX26xPresets = {
    "ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow", "placebo"};

const std::array<CCodecRule, 5> kCodecs = {{
    {"h264", {"libx264"}, 51, kX26xPresets, -1, true},
    {"h265", {"libx265"}, 51, kX26xPresets, -1, true},
    {"vp9", {"libvpx-vp9"}, 63, {"realtime", "good", "best"}, -1, true},
    {"av1", {"libsvtav1"}, 63, {}, 13, true},
    {"ffv1", {"ffv1"}, -1, {}, -1, false},
}};

const char* AvailableEncoder(const CCodecRule& rule) {
  for (const char* name : rule.m_encoders)
    if (avcodec_find_encoder_by_name(name) != nullptr) return name;
  return nullptr;
}

bool ContainerHolds(const char* encoder, VideoContainer container) {
  const AVOutputFormat* format = av_guess_format(VideoMuxerName(container), nullptr, nullptr);
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  return format != nullptr && codec != nullptr && avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) == 1;
}

bool CheckPreset(const CCodecRule& rule, const std::string& preset, std::string& error) {
  if (preset.empty()) return true;
  std::string known;
  for (const char* name : rule.m_presets) {
    if (preset == name) return true;
    known += (known.empty() ? "" : ", ") + std::string(name);
  }
  if (rule.m_nPresetMax >= 0) {
    bool digits = preset.size() <= 2;
    for (char c : preset) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits && std::stoi(preset) <= rule.m_nPresetMax) return true;
    known = "0 to " + std::to_string(rule.m_nPresetMax);
  }
  error = known.empty() ? std::string(rule.m_szName) + " takes no --preset"
                        : "--preset " + preset + " is not one of " + rule.m_szName + "'s: " + known;
  return false;
}

}  // namespace

bool ChooseVideoCodec(VideoContainer container, const CVideoOptions& options, CVideoCodecChoice& choice,
                      std::string& error) {
  const std::string name = !options.m_strCodec.empty() ? options.m_strCodec
                           : container == VideoContainer::webm ? "vp9"
                                                               : "h264";
  const CCodecRule* rule = nullptr;
  for (const CCodecRule& r : kCodecs)
    if (name == r.m_szName) rule = &r;
  if (rule == nullptr || AvailableEncoder(*rule) == nullptr) {
    std::string there;
    for (const CCodecRule& r : kCodecs)
      if (AvailableEncoder(r) != nullptr) there += (there.empty() ? "" : ", ") + std::string(r.m_szName);
    error = "--codec " + name + (rule == nullptr ? " is not a codec" : " is not in this system's video libraries") +
            "; there are " + there;
    return false;
  }
  if (!ContainerHolds(AvailableEncoder(*rule), container)) {
    error = std::string(VideoContainerName(container)) + " cannot hold " + rule->m_szName;
    return false;
  }
  if (options.m_nCrf >= 0 && options.m_nCrf > rule->m_nCrfMax) {
    error = rule->m_nCrfMax < 0 ? std::string(rule->m_szName) + " is lossless and takes no --crf"
                                : "--crf " + std::to_string(options.m_nCrf) + " is outside " + rule->m_szName +
                                      "'s 0 to " + std::to_string(rule->m_nCrfMax);
    return false;
  }
  if (!CheckPreset(*rule, options.m_strPreset, error)) return false;
  choice.m_strCodec = rule->m_szName;
  choice.m_strEncoder = AvailableEncoder(*rule);
  choice.m_bChroma420 = rule->m_bChroma420;
  return true;
}
