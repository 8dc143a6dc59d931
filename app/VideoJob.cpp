// SPDX-License-Identifier: GPL-3.0-or-later
// The studio job on a depth video, a texture video, or both.
#include "app/VideoJob.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/OutputGuard.h"
#include "depth/DepthSource.h"
#include "framework/AfxThreads.h"
#include "image/PictureEncode.h"
#include "video/VideoPipeline.h"
#include "video/VideoReader.h"
#include "video/VideoWriter.h"

namespace {

std::string EndedEarlyLine(const std::string& path, std::int64_t frames) {
  return path + ": the video ends early after " + std::to_string(frames) + " frames";
}

// A texture video beside a depth video: frame k of the one with frame k of
// the other, its last frame holding once it ends. The renderers ask on
// their own threads, each frame once and in about rising order; frames read
// ahead are kept only until the renderer that asked later takes them.
class CTextureFrames {
 public:
  CTextureFrames(std::string path, std::int64_t maxPixels) : m_strPath(std::move(path)), m_nMaxPixels(maxPixels) {}

  // Ready to give frame `first` first.
  bool Open(std::int64_t first, std::string& error) {
    m_nNext = first;
    return OpenReader(m_pReader, error) && (first == 0 || Fail(m_pReader->SeekToFrame(first, error), error));
  }

  bool Get(std::int64_t index, CPicture& texture, std::string& error) {
    std::shared_ptr<const CVideoFrame> frame;
    {
      std::lock_guard lock(m_mutex);
      if (!ReadUpTo(index, error)) return false;
      const auto found = m_ahead.find(index);
      frame = found != m_ahead.end() ? found->second : m_pLast;
      if (found != m_ahead.end()) m_ahead.erase(found);
    }
    return Fail(CVideoReader::FrameToPicture(*frame, texture, error), error);
  }

  // After the job: the line for a texture video cut short, if it was.
  std::string EndedEarly() const { return m_bEndedEarly ? EndedEarlyLine(m_strPath, m_nNext) : std::string(); }

 private:
  bool Fail(bool ok, std::string& error) const {
    if (!ok) error = m_strPath + ": " + error;
    return ok;
  }

  bool OpenReader(std::unique_ptr<CVideoReader>& reader, std::string& error) const {
    reader = std::make_unique<CVideoReader>();
    if (m_nMaxPixels > 0) reader->SetMaxPixels(m_nMaxPixels);
    if (!Fail(reader->Open(m_strPath, error), error)) return false;
    reader->LeaveCarriedStreams();  // its pictures alone: its sound is not kept
    return true;
  }

  // Reads the frames up to `index` unless the film ends first.
  bool ReadUpTo(std::int64_t index, std::string& error) {
    while (!m_bEnded && m_nNext <= index) {
      auto frame = std::make_shared<CVideoFrame>();
      const CVideoReader::Result got = m_pReader->ReadFrame(*frame, error);
      if (got == CVideoReader::Result::error) return Fail(false, error);
      if (got == CVideoReader::Result::end) {
        m_bEnded = true;
        m_bEndedEarly = m_pReader->EndedEarly();
        m_pReader.reset();
        return m_pLast != nullptr || HoldLastFrame(error);
      }
      m_pLast = frame;
      m_ahead.emplace(m_nNext++, std::move(frame));
    }
    return true;
  }

  // A slice that starts past the texture's end: its last frame, read from
  // the start.
  bool HoldLastFrame(std::string& error) {
    std::unique_ptr<CVideoReader> reader;
    if (!OpenReader(reader, error)) return false;
    for (;;) {
      auto frame = std::make_shared<CVideoFrame>();
      const CVideoReader::Result got = reader->ReadFrame(*frame, error);
      if (got == CVideoReader::Result::error) return Fail(false, error);
      if (got == CVideoReader::Result::end) break;
      m_pLast = std::move(frame);
    }
    if (m_pLast == nullptr) error = m_strPath + ": no frames";
    return m_pLast != nullptr;
  }

  const std::string m_strPath;
  const std::int64_t m_nMaxPixels;
  std::mutex m_mutex;
  std::unique_ptr<CVideoReader> m_pReader;
  std::int64_t m_nNext = 0;  // the next frame's index
  std::map<std::int64_t, std::shared_ptr<const CVideoFrame>> m_ahead;
  std::shared_ptr<const CVideoFrame> m_pLast;
  bool m_bEnded = false;
  bool m_bEndedEarly = false;
};

// Where each frame's depth and texture come from: a still picture, the
// video the job follows (its frame rate, time stamps and sound), or a
// texture video beside a depth video.
struct CVideoInputs {
  std::string m_strDepth, m_strMask;
  bool m_bDepthMoves = false, m_bTextureMoves = false;
  bool m_bDrawn = false;  // the still depth drawn from text or a model
  CDepthMap m_stillDepth;
  CPicture m_stillTexture;
  std::unique_ptr<CTextureFrames> m_pTextures;
  CVideoReader m_reader;  // the depth video, else the texture video

  const std::string& FollowedPath() const { return m_bDepthMoves ? m_strDepth : m_strMask; }
};

// The still depth drawn from text or a model, as a single job draws it.
bool DrawStillDepth(const CStudioSettings& settings, CVideoInputs& in, const CVideoJobControl& control,
                    std::string& error, CStudioJobReport* report) {
  CStudioJobReport drawn;
  CDepthSourceFrames frames;
  const bool made = PrepareSourceFrames(settings, 0, frames, error, &drawn) &&
                    frames.FrameDepth(0, settings.m_fine.m_nThreads, in.m_stillDepth, error);
  if (!drawn.m_strNote.empty() && control.m_note) control.m_note(drawn.m_strNote);
  if (report != nullptr) *report = drawn;
  return made;
}

// Reads the still pictures (or draws the still depth) and opens the videos.
bool OpenInputs(const CStudioSettings& settings, std::int64_t first, const CVideoJobControl& control,
                CVideoInputs& in, std::string& error, CStudioJobReport* report) {
  const bool drawn = in.m_bDrawn;
  in.m_bDepthMoves = !drawn && !IsReadablePicture(in.m_strDepth);
  in.m_bTextureMoves = !settings.m_bDots && !IsReadablePicture(in.m_strMask);
  if (!in.m_bDepthMoves && !in.m_bTextureMoves) {
    error = drawn ? in.m_strMask + ": a picture: with --text or --model a video job takes a texture video"
                  : in.m_strDepth + ": a picture, and so is the mask: a video job takes a depth or texture video";
    return false;
  }
  if (!settings.m_bDots && !in.m_bTextureMoves &&
      (!ReadStudioTexture(in.m_strMask, settings, in.m_stillTexture, error) ||
       !CheckTextureWidth(settings, in.m_stillTexture, in.m_strMask, error)))
    return false;
  if (drawn ? !DrawStillDepth(settings, in, control, error, report)
            : !in.m_bDepthMoves && !ReadStudioDepth(in.m_strDepth, settings, in.m_stillDepth, error))
    return false;
  if (settings.m_nMaxPixels > 0) in.m_reader.SetMaxPixels(settings.m_nMaxPixels);
  if (!in.m_reader.Open(in.FollowedPath(), error)) {
    error = in.FollowedPath() + ": " + error;
    return false;
  }
  if (in.m_bDepthMoves && in.m_bTextureMoves) {
    in.m_pTextures = std::make_unique<CTextureFrames>(in.m_strMask, settings.m_nMaxPixels);
    if (!in.m_pTextures->Open(first, error)) return false;
  }
  return true;
}

// One frame's stereogram from the frame the followed video gives.
bool RenderVideoFrame(const CStudioSettings& settings, CVideoInputs& in, const CVideoFrame& frame,
                      std::int64_t index, CPicture& picture, std::string& error) {
  const std::string name = in.m_bDepthMoves ? in.m_strDepth + " frame " + std::to_string(index + 1) : in.m_strDepth;
  CDepthMap depth;
  if (!in.m_bDepthMoves) depth = in.m_stillDepth;
  else if (!CVideoReader::FrameToDepth(frame, depth, error)) {
    error = name + ": " + error;
    return false;
  }
  if (!in.m_bTextureMoves) return RenderStudioFrame(settings, in.m_stillTexture, std::move(depth), name, picture, error);
  CPicture texture;
  if (in.m_pTextures != nullptr ? !in.m_pTextures->Get(index, texture, error)
                                : !CVideoReader::FrameToPicture(frame, texture, error)) {
    if (in.m_pTextures == nullptr) error = in.m_strMask + " frame " + std::to_string(index + 1) + ": " + error;
    return false;
  }
  return CheckTextureWidth(settings, texture, in.m_strMask, error) &&
         RenderStudioFrame(settings, texture, std::move(depth), name, picture, error);
}

// The job's one line from the pipeline's result; true when all went well.
bool JobOutcome(const CVideoPipelineResult& result, const CVideoInputs& in, const std::string& output,
                const CVideoJobControl& control, std::int64_t first, std::string& error) {
  if (result.m_bCancelled || (control.m_pStop != nullptr && control.m_pStop->load())) {
    error = "stopped; " + output + " not written";
    return false;
  }
  if (result.m_strError == kVideoNoFrames) {
    // Nothing was made, as a batch's slice past its end makes nothing; a video
    // without frames is no video, so this is an error.
    error = in.FollowedPath() + ": no frames" +
            (control.m_bFrameRange ? " in " + std::to_string(control.m_nFirst) + ":" + std::to_string(control.m_nLast)
                                   : std::string());
    return false;
  }
  if (!result.m_strError.empty()) {
    using Stage = CVideoPipelineResult::Stage;
    error = result.m_eFailed == Stage::reading   ? in.FollowedPath() + ": " + result.m_strError
            : result.m_eFailed == Stage::writing ? output + ": " + result.m_strError
                                                 : result.m_strError;
    return false;
  }
  if (result.m_bEndedEarly) {
    error = EndedEarlyLine(in.FollowedPath(), first + result.m_nFrames);
    return false;
  }
  // The output is whole, with the texture's last frame held; the cut is still said.
  error = in.m_pTextures != nullptr ? in.m_pTextures->EndedEarly() : std::string();
  return error.empty();
}

// The drawn depth, written once the video is whole.
bool SaveStillDepth(const CStudioSettings& settings, const CDepthMap& depth, const std::string& path,
                    std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!EncodeDepthPng(depth, settings.m_nPngLevel, bytes, error, kStudioSoftware, settings.m_fine.m_nThreads)) {
    error = path + ": " + error;
    return false;
  }
  return WriteStudioFile(path, bytes, error);
}

}  // namespace

bool RunVideoJob(const CStudioSettings& settings, const std::string& mask, const std::string& depthPath,
                 const std::string& output, const CVideoJobControl& control, std::string& error,
                 const std::string& saveDepth, CStudioJobReport* report) {
  VideoContainer container{};
  CVideoCodecChoice codec;
  if (!VideoContainerFromName(output, container)) {
    error = output + ": a video's name ends in .mp4, .mkv, .webm or .mov";
    return false;
  }
  if (!ChooseVideoCodec(container, settings.m_video, codec, error)) return false;
  if (WritesOverAnInput(output, depthPath, error) || WritesOverAnInput(output, mask, error) ||
      (depthPath.empty() && WritesOverAnInput(output, settings.m_source.m_strModel, error)))
    return false;
  const std::int64_t first = control.m_bFrameRange ? control.m_nFirst : 0;
  CVideoInputs in;
  // A depth file named is the depth, whatever source the settings carry.
  in.m_bDrawn = depthPath.empty() && !settings.m_source.IsPicture();
  in.m_strDepth = in.m_bDrawn ? settings.m_source.Name() : depthPath;
  in.m_strMask = mask;
  if (!OpenInputs(settings, first, control, in, error, report)) return false;
  const CVideoInfo& info = in.m_reader.Info();
  std::int32_t width = 0, height = 0;
  const std::int32_t depthWidth = in.m_bDepthMoves ? info.m_nWidth : in.m_stillDepth.m_nWidth;
  const std::int32_t depthHeight = in.m_bDepthMoves ? info.m_nHeight : in.m_stillDepth.m_nHeight;
  if (!StudioOutputSize(settings, depthWidth, depthHeight, width, height, error)) {
    error = in.m_strDepth + ": " + error;
    return false;
  }
  CVideoWriter writer;
  std::vector<std::string> notes;
  if (!writer.Open(output, container, codec, settings.m_video, {width, height, info.m_timeBase, info.m_frameRate},
                   &in.m_reader, notes, error)) {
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
  frameSettings.m_fine.m_nThreads = threading.m_nRowThreads;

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
  pipeline.m_renderDecoded = [&](const CVideoFrame& frame, std::int64_t index, CPicture& picture, std::string& why) {
    return RenderVideoFrame(frameSettings, in, frame, index, picture, why);
  };
  const CVideoPipelineResult result = RunVideoPipeline(in.m_reader, writer, VideoFrameRender(), pipeline);
  return JobOutcome(result, in, output, control, first, error) &&
         (saveDepth.empty() || SaveStillDepth(settings, in.m_stillDepth, saveDepth, error));
}
