// SPDX-License-Identifier: GPL-3.0-or-later
// A depth video to a picture video: frames decoded, rendered and encoded at
// the same time, with a bounded number in flight so that memory does not
// grow with the film's length.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "image/Picture.h"
#include "video/VideoReader.h"
#include "video/VideoWriter.h"

// Renders the depth of frame `index` (its own, to keep or spend) into
// `picture`; false with `error` stops the job. Called on several threads at
// once when the settings ask for several renderers.
using VideoFrameRender =
    std::function<bool(CDepthMap& depth, std::int64_t index, CPicture& picture, std::string& error)>;

// Renders frame `index` from the frame as the reader decoded it, for a job
// whose frames are not (or not only) depths: a texture video's frames.
using VideoDecodedRender =
    std::function<bool(const CVideoFrame& frame, std::int64_t index, CPicture& picture, std::string& error)>;

struct CVideoPipelineSettings {
  std::int32_t m_nFramesInFlight = 4;  // decoded and not yet encoded, at most
  std::int32_t m_nRenderThreads = 1;   // frames rendered at once, at most
  // Threads rendering at once, the frames' and their rows' together: a
  // renderer holds one while it converts and renders a frame, and the
  // frame's rows (RunOnThreads) take only those left free (CThreadBudget);
  // 0: one a core the process may use.
  std::int32_t m_nThreads = 0;
  std::int64_t m_nFirst = 0;           // the first frame made
  std::int64_t m_nLast = -1;           // the last frame made; -1: to the end
  std::function<void(std::int64_t framesDone)> m_progress;  // called on the encoding thread
  VideoDecodedRender m_renderDecoded;  // when set, used instead of the depth render
  const std::atomic<bool>* m_pCancel = nullptr;
};

// How a film of a size spreads over the cores within bounded memory. Each
// frame in flight holds its pictures and a renderer's buffers, and each
// encoder thread and frame looked ahead a picture: at 1920 x 1080 five
// renderers, twelve encoder threads and ten frames of look-ahead keep the
// job under 600 MB (bench/VideoBench.cpp); the encoder's threads matter
// most, as a stereogram's texture costs it far more than a smooth film.
// Larger frames get fewer renderers and less look-ahead (at 3840 x 2160
// three renderers and five frames), their rows spread over the cores the
// renderers leave. A frame's rows take at most its share of the cores and
// one more: threads come free to a frame only as it starts its rows, so a
// frame that took all of them would leave them idle while it decodes and
// converts on one thread.
struct CVideoThreading {
  std::int32_t m_nRenderers = 1;      // frames rendered at once
  std::int32_t m_nRowThreads = 1;     // threads one frame's rows take at most
  std::int32_t m_nFramesInFlight = 2;
  std::int32_t m_nEncoderThreads = 1;
  std::int32_t m_nLookahead = 20;     // frames the encoder's rate control looks ahead
};
CVideoThreading VideoThreadingFor(std::int32_t width, std::int32_t height, std::int32_t cores);

// The decoder's own threads: a depth video decodes many times faster than
// it renders, and each thread holds frames of its own.
constexpr std::int32_t kVideoDecoderThreads = 4;

// The error when the film (or its slice) held no frame at all.
constexpr char kVideoNoFrames[] = "no frames";

struct CVideoPipelineResult {
  // The stage whose error stopped the job, so that the message can name its file.
  enum class Stage { none, reading, rendering, writing };
  Stage m_eFailed = Stage::none;
  std::int64_t m_nFrames = 0;  // frames written
  bool m_bEndedEarly = false;  // the depth video stops short of its header (frames kept, file finished)
  bool m_bCancelled = false;
  std::string m_strError;      // empty when the frames were all made (or the video ended early)
};

// Reads from the frame `m_nFirst`, renders and writes until the last frame
// (or the film's end, when that comes first); the writer is finished only
// when every frame went through, and at least one did. Sound packets
// go to the writer in the order the reader met them.
CVideoPipelineResult RunVideoPipeline(CVideoReader& reader, CVideoWriter& writer, const VideoFrameRender& render,
                                      const CVideoPipelineSettings& settings);
