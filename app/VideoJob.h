// SPDX-License-Identifier: GPL-3.0-or-later
// The studio job on a depth video, a texture video or both: each frame's
// stereogram, in a video with the followed video's frame rate, time stamps,
// sound and subtitles.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/StudioJob.h"
#include "video/VideoCodec.h"

// How a video job reports and stops, beside what it makes.
struct CVideoJobControl {
  bool m_bFrameRange = false;  // only frames m_nFirst ... m_nLast (from 0)
  std::int64_t m_nFirst = 0;
  std::int64_t m_nLast = 0;
  // Frames done of the total (0 when the film does not say), after each frame.
  std::function<void(std::int64_t done, std::int64_t total, double seconds)> m_progress;
  // Lines the user should read that do not stop the job (padding, sound dropped).
  std::function<void(const std::string& line)> m_note;
  const std::atomic<bool>* m_pStop = nullptr;  // once true, the job stops and writes nothing
};

// mask (empty for dots) and depth → a stereogram video; either may be a
// video (by its content), the other a still picture. The output follows the
// depth video (its frame rate, time stamps, sound and subtitles), or the
// texture video when the depth is still; a texture video beside a depth
// video gives frame k's texture to frame k, its last frame holding once it
// ends. With `depth` empty and the settings' source text or a model, that
// source is drawn once at a single job's size as the still depth, and
// written to `saveDepth` (16-bit grey PNG) when named, once the video is
// whole; `report` then says whether a failure is the request's own. False
// with one line naming the file it concerns; the output is replaced only
// when complete. A video that ends early still gives a whole video, and
// then the error "FILE: the video ends early after N frames".
bool RunVideoJob(const CStudioSettings& settings, const std::string& mask, const std::string& depth,
                 const std::string& output, const CVideoJobControl& control, std::string& error,
                 const std::string& saveDepth = {}, CStudioJobReport* report = nullptr);
