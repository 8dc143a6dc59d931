// SPDX-License-Identifier: GPL-3.0-or-later
// The studio job on a depth video.
#include "app/VideoJob.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "framework/AfxThreads.h"
#include "video/VideoPipeline.h"
#include "video/VideoReader.h"
#include "video/VideoWriter.h"

bool RunVideoJob(const CStudioSettings& settings, const std::string& mask,
                 const std::string& depthVideo, const std::string& output, const CVideoJobControl& control,
                 std::string& error) {
  VideoContainer container{};
  CVideoCodecChoice codec;
  if (!VideoContainerFromName(output, container)) {
    error = output + ": a video's name ends in .mp4, .mkv, .webm or .mov";
    return false;
  }
  if (!ChooseVideoCodec(container, settings.m_video, codec, error)) return false;
  if (WritesOverAnInput(output, depthVideo, error) || WritesOverAnInput(output, mask, error)) return false;
  CPicture texture;
  if (!settings.m_bDots && !ReadStudioTexture(mask, settings, texture, error)) return false;

  CVideoReader reader;
  if (settings.m_nMaxPixels > 0) reader.SetMaxPixels(settings.m_nMaxPixels);
  if (!reader.Open(depthVideo, error)) {
    error = depthVideo + ": " + error;
    return false;
  }
  const CVideoInfo& info = reader.Info();
  std::int32_t width = 0, height = 0;
  if (!StudioOutputSize(settings, info.m_nWidth, info.m_nHeight, width, height, error)) {
    error = depthVideo + ": " + error;
    return false;
  }
  CVideoWriter writer;
  std::vector<std::string> notes;
  if (!writer.Open(output, container, codec, settings.m_video, {width, height, info.m_timeBase, info.m_frameRate}, &reader,
                   notes, error)) {
    error = output + ": " + error;
    return false;
  }
  for (const std::string& note : notes)
    if (control.m_note) control.m_note(output + ": " + note);

  // A few frames at once, their rows on the cores the others leave (the
  // pipeline's thread budget), and memory holds only these few.
  const CVideoThreading threading = VideoThreadingFor(width, height, ThreadCount(settings.m_fine.m_nThreads));
  CStudioSettings frameSettings = settings;
  frameSettings.m_fine.m_pStop = control.m_pStop;
  const VideoFrameRender render = [&](CDepthMap& depth, std::int64_t index, CPicture& picture, std::string& why) {
    return RenderStudioFrame(frameSettings, texture, std::move(depth),
                             depthVideo + " frame " + std::to_string(index + 1), picture, why);
  };

  const std::int64_t first = control.m_bFrameRange ? control.m_nFirst : 0;
  // The frames to make, as far as the film says (0: it does not); a range
  // ends at the film's end.
  std::int64_t total = info.m_nFrameCount > 0 ? info.m_nFrameCount - first : 0;
  if (control.m_bFrameRange && control.m_nLast - first < total) total = control.m_nLast - first + 1;
  const auto start = std::chrono::steady_clock::now();
  CVideoPipelineSettings pipeline;
  pipeline.m_nRenderThreads = threading.m_nRenderers;
  pipeline.m_nFramesInFlight = threading.m_nFramesInFlight;
  pipeline.m_nThreads = settings.m_fine.m_nThreads;
  pipeline.m_nFirst = first;
  pipeline.m_nLast = control.m_bFrameRange ? control.m_nLast : -1;
  pipeline.m_pCancel = control.m_pStop;
  pipeline.m_progress = [&](std::int64_t done) {
    if (control.m_progress)
      control.m_progress(done, std::max(total, done),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  };
  const CVideoPipelineResult result = RunVideoPipeline(reader, writer, render, pipeline);
  if (result.m_bCancelled || (control.m_pStop != nullptr && control.m_pStop->load())) {
    error = "stopped; " + output + " not written";
    return false;
  }
  if (result.m_strError == kVideoNoFrames) {
    // Nothing was made, as a batch's slice past its end makes nothing; a video
    // without frames is no video, so this is an error.
    error = depthVideo + ": no frames" +
            (control.m_bFrameRange ? " in " + std::to_string(control.m_nFirst) + ":" + std::to_string(control.m_nLast)
                                   : std::string());
    return false;
  }
  if (!result.m_strError.empty()) {
    using Stage = CVideoPipelineResult::Stage;
    error = result.m_eFailed == Stage::reading   ? depthVideo + ": " + result.m_strError
            : result.m_eFailed == Stage::writing ? output + ": " + result.m_strError
                                                 : result.m_strError;
    return false;
  }
  if (result.m_bEndedEarly) {
    error = depthVideo + ": the video ends early after " + std::to_string(first + result.m_nFrames) + " frames";
    return false;
  }
  return true;
}
