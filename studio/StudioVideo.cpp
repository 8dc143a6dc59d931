// SPDX-License-Identifier: GPL-3.0-or-later
// A depth video in the studio window: frames decoded and rendered on demand, playback by the clock.
#include "studio/StudioVideo.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/StudioJob.h"
#include "studio/StudioText.h"

namespace {

// A frame this many past the reader's next one or fewer is reached by
// decoding on (as playback does); farther, or behind, by a search.
constexpr std::int64_t kMostFramesDecodedOn = 48;

// The rate playback keeps for a video that does not say its own.
constexpr double kUnknownRateFps = 25;

bool NeedsTexture(const CStudioSettings& settings) { return !settings.m_bDots; }

// Whether two requests make the same picture.
bool SameFrame(const CStudioFrameRequest& a, const CStudioFrameRequest& b) {
  // The texture path counts only without dots. Generation and stop flag are left out, so a newer
  // request for the same picture can reuse the last one.
  return a.m_strVideoPath == b.m_strVideoPath && a.m_nReadEpoch == b.m_nReadEpoch && a.m_nFrame == b.m_nFrame &&
         a.m_settings == b.m_settings && (!NeedsTexture(a.m_settings) || a.m_strTexturePath == b.m_strTexturePath);
}

// Whether two requests differ in more than their frame.
bool SameSettings(const CStudioFrameRequest& a, const CStudioFrameRequest& b) {
  // Gives a the frame of b before comparing, so true means that the rest of what SameFrame looks
  // at agrees.
  CStudioFrameRequest moved = a;
  moved.m_nFrame = b.m_nFrame;
  return SameFrame(moved, b);
}

// Frames count from 0 in the code and from 1 in messages: index 0 is "frame 1".
std::string FrameName(const std::string& path, std::int64_t index) {
  return StudioBaseName(path) + " frame " + std::to_string(index + 1);
}

}  // namespace

// A path that reads as a picture is not tried as a video. info is written on success alone, and
// the reason for a failed open is dropped.
bool IsStudioVideo(const std::string& path, CVideoInfo& info) {
  if (path.empty() || IsReadablePicture(path)) return false;
  CVideoReader reader;
  std::string error;
  if (!reader.Open(path, error)) return false;
  info = reader.Info();
  return true;
}

// Starts a new reader at frame 0. On failure m_pReader is left null, which makes the next
// OpenInputs open the file again.
bool CStudioFramePreview::Reopen(std::string& error) {
  m_pReader = std::make_unique<CVideoReader>();
  m_nNextFrame = 0;
  m_bAtEnd = false;
  if (!m_pReader->Open(m_strVideoPath, error)) {
    m_pReader.reset();
    return false;
  }
  // Sound and subtitles are not wanted here: kept, they would grow with the film.
  m_pReader->LeaveCarriedStreams();
  return true;
}

bool CStudioFramePreview::OpenInputs(const CStudioFrameRequest& request, std::string& error) {
  if (m_pReader == nullptr || m_strVideoPath != request.m_strVideoPath || m_nVideoEpoch != request.m_nReadEpoch) {
    // The kept picture and depth belong to the file or epoch before, so both are dropped even if
    // the open below fails.
    m_bHaveRendered = false;
    m_nDepthFrame = -1;
    m_strVideoPath = request.m_strVideoPath;
    m_nVideoEpoch = request.m_nReadEpoch;
    std::string reason;
    if (!Reopen(reason)) {
      error = StudioSentence("Cannot read the depth video " + StudioBaseName(m_strVideoPath) + ": " + reason);
      return false;
    }
  }
  if (!NeedsTexture(request.m_settings)) return true;
  const bool made = m_texture.Make(request.m_strTexturePath, request.m_nReadEpoch, request.m_settings, error);
  // Checked even when Make failed, because a read, or the attempt at one, has already replaced the
  // texture the kept picture was made with.
  if (m_texture.Changed()) m_bHaveRendered = false;
  return made;
}

CStudioFramePreview::EDecoded CStudioFramePreview::Decode(std::int64_t index, const std::function<bool()>& stop,
                                                          std::string& error) {
  // Until kFrame is returned m_depth counts as holding no frame, so that after an early return the
  // next Render decodes again.
  m_nDepthFrame = -1;
  // With the reader's next frame at 10, frame 58 is 48 ahead and is decoded on to; frames 59 and 9
  // are searched for.
  if (index < m_nNextFrame || index - m_nNextFrame > kMostFramesDecodedOn) {
    ++m_nSeeks;
    // The reader searches by time stamps: without a rate the file starts
    // again, unless the first frame is asked for.
    const bool searched =
        (index == 0 || m_pReader->Info().m_frameRate.m_nNum > 0) && m_pReader->SeekToFrame(index, error);
    if (searched) {
      m_nNextFrame = index;
      m_bAtEnd = false;
    } else if (!Reopen(error)) {
      return EDecoded::kFailed;
    }
  }
  if (m_bAtEnd) return EDecoded::kPastEnd;
  for (;;) {
    // Asked before each frame, so a long run of skipped frames can be broken off. m_nNextFrame
    // keeps its place, and a later call goes on from there.
    if (stop()) return EDecoded::kCancelled;
    CVideoFrame frame;
    const CVideoReader::Result got = m_pReader->ReadFrame(frame, error);
    if (got == CVideoReader::Result::end) {
      m_bAtEnd = true;
      return EDecoded::kPastEnd;
    }
    if (got == CVideoReader::Result::error) {
      m_pReader.reset();  // the next request opens the file again
      return EDecoded::kFailed;
    }
    ++m_nDecodes;
    // The count moves on for the wanted frame too: for index 12 with the reader at 10, frames 10
    // and 11 are dropped, 12 is converted and m_nNextFrame ends at 13.
    if (m_nNextFrame++ < index) continue;
    if (!CVideoReader::FrameToDepth(frame, m_depth, error)) return EDecoded::kFailed;
    m_nDepthFrame = index;
    return EDecoded::kFrame;
  }
}

CStudioFrameResult CStudioFramePreview::Render(const CStudioFrameRequest& request,
                                               const std::function<bool()>& cancelled) {
  CStudioFrameResult result;
  result.m_nGeneration = request.m_nGeneration;
  result.m_nFrame = request.m_nFrame;
  // Besides answering, this empties result down to its generation and frame and marks it
  // cancelled, so the callers can return it at once.
  const auto stop = [&] {
    if (!cancelled() && !(request.m_pStop != nullptr && request.m_pStop->load())) return false;
    result = CStudioFrameResult();
    result.m_nGeneration = request.m_nGeneration;
    result.m_nFrame = request.m_nFrame;
    result.m_bCancelled = true;
    return true;
  };
  if (stop()) return result;
  if (request.m_settings.m_views) {
    result.m_strError = "A depth video makes a stereogram video: choose Make: Stereogram.";
    return result;
  }
  if (!m_bHaveRendered || !SameFrame(m_rendered, request)) {
    if (!OpenInputs(request, result.m_strError) || stop()) return result;
    std::string error;
    // When the settings or the texture changed but not the frame, the depth already decoded is
    // rendered again without touching the reader.
    if (m_nDepthFrame != request.m_nFrame) {
      const EDecoded decoded = Decode(request.m_nFrame, stop, error);
      if (decoded == EDecoded::kCancelled) return result;
      if (decoded == EDecoded::kPastEnd) {
        result.m_bPastEnd = true;
        return result;
      }
      if (decoded == EDecoded::kFailed) {
        result.m_strError = StudioSentence("Cannot read " + FrameName(request.m_strVideoPath, request.m_nFrame) +
                                           ": " + error);
        return result;
      }
    }
    // The steps of the video job's frames, so that the picture is the one it encodes.
    CStudioSettings settings = request.m_settings;
    // Set on a copy, so that this raw pointer does not end up in m_rendered; request keeps the
    // flag alive during the call.
    settings.m_fine.m_pStop = request.m_pStop.get();
    const std::string name = FrameName(request.m_strVideoPath, request.m_nFrame);
    // Cleared before m_stereogram is written to, so a failed or stopped render is not reused as a
    // finished picture.
    m_bHaveRendered = false;
    ++m_nRenders;
    if (!RenderStudioFrame(settings, m_texture.Texture(), m_depth, name, m_stereogram, error)) {
      // A render that was stopped is reported as cancelled, not as an error.
      if (stop()) return result;
      result.m_strError = StudioSentence("Cannot render " + name + ": " + StudioReasonOf(name, error));
      return result;
    }
    // Remembered before the last stop check: a picture finished too late for this request still
    // serves the next one for the same frame.
    m_rendered = request;
    m_bHaveRendered = true;
    if (stop()) return result;
  }
  result.m_stereogram = m_stereogram;
  return result;
}

CStudioVideoProbe ProbeStudioVideo(const std::string& path) {
  CStudioVideoProbe probe;
  probe.m_strPath = path;
  probe.m_bVideo = IsStudioVideo(path, probe.m_info);
  return probe;
}

// A path that is no video leaves the player as it was, since closing happens in the other Open.
bool CStudioVideoPlayer::Open(const std::string& path) {
  const CStudioVideoProbe video = ProbeStudioVideo(path);
  if (!video.m_bVideo) return false;
  Open(video);
  return true;
}

void CStudioVideoPlayer::Open(const CStudioVideoProbe& video) {
  Close();
  m_strPath = video.m_strPath;
  m_info = video.m_info;
  // A count of 0 or less means unknown; m_nFrameCount then starts at 1 and grows in SetFrame.
  m_bCountKnown = m_info.m_nFrameCount > 0;
  m_nFrameCount = std::max<std::int64_t>(1, m_info.m_nFrameCount);
}

void CStudioVideoPlayer::Close() {
  ShowNothing();
  m_strPath.clear();
  m_info = CVideoInfo();
  m_nFrameCount = 1;
  m_bCountKnown = false;
  m_nFrame = 0;
  m_bPlaying = false;
  m_lastRequest = CStudioFrameRequest();
}

double CStudioVideoPlayer::FramesPerSecond() const {
  const CVideoRational rate = m_info.m_frameRate;
  // Divided as double: 30000 over 1001 gives about 29.97.
  return rate.m_nNum > 0 && rate.m_nDen > 0 ? double(rate.m_nNum) / rate.m_nDen : kUnknownRateFps;
}

void CStudioVideoPlayer::SetFrame(std::int64_t frame) {
  m_nFrame = std::clamp<std::int64_t>(frame, 0, m_bCountKnown ? m_nFrameCount - 1 : frame);
  // Reached with an unknown count, where frame is its own upper bound: frame 7 raises the count
  // from 1 to 8.
  if (m_nFrame >= m_nFrameCount) m_nFrameCount = m_nFrame + 1;
}

// Playing from the last frame of a known count starts over at 0. FollowClock counts from the frame
// and time kept here, so a jump during playback needs Play again.
void CStudioVideoPlayer::Play(double now) {
  if (m_bCountKnown && m_nFrame >= m_nFrameCount - 1) m_nFrame = 0;
  m_bPlaying = true;
  m_dPlayStart = now;
  m_nPlayFrom = m_nFrame;
}

std::int64_t CStudioVideoPlayer::FollowClock(double now) {
  if (!m_bPlaying) return m_nFrame;
  // Counted from the start of playback, not from the last tick, so late ticks skip frames without
  // adding up delay: at 25 frames a second, half a second after starting at frame 10 gives 12.5,
  // hence frame 22.
  const double passed = std::max(0.0, now - m_dPlayStart) * FramesPerSecond();
  // Whole frames, a hair early so that a tick on time is not a frame late.
  SetFrame(m_nPlayFrom + static_cast<std::int64_t>(std::floor(passed + 1e-6)));
  if (m_bCountKnown && m_nFrame >= m_nFrameCount - 1) m_bPlaying = false;
  return m_nFrame;
}

CStudioFrameRequest CStudioVideoPlayer::NextRequest(const CStudioSettings& settings,
                                                    const std::string& texturePath) {
  CStudioFrameRequest request;
  request.m_nGeneration = ++m_nGeneration;
  request.m_strVideoPath = m_strPath;
  request.m_strTexturePath = texturePath;
  request.m_nReadEpoch = m_nReadEpoch;
  request.m_settings = settings;
  request.m_nFrame = m_nFrame;
  // Requests that differ in their frame alone share one stop flag, so playback does not cancel the
  // frames under way. Another change stops them and moves m_nSettingsGeneration, from which Accept
  // refuses their late results.
  if (m_pStop == nullptr || !SameSettings(m_lastRequest, request)) {
    Cancel();
    m_pStop = std::make_shared<std::atomic<bool>>(false);
    m_nSettingsGeneration = request.m_nGeneration;
  }
  request.m_pStop = m_pStop;
  m_lastRequest = request;
  return request;
}

void CStudioVideoPlayer::Cancel() {
  if (m_pStop != nullptr) m_pStop->store(true);
  // Requests already handed out hold the flag themselves; letting go of it here makes the next
  // NextRequest create a new one.
  m_pStop.reset();
}

bool CStudioVideoPlayer::Accept(CStudioFrameResult result) {
  // With the settings changed at generation 5 and 7 shown, result 4 is refused for its old
  // settings, 6 as overtaken, and 8 is taken.
  if (result.m_bCancelled || result.m_nGeneration < m_nSettingsGeneration ||
      result.m_nGeneration <= m_nShownGeneration)
    return false;
  m_nShownGeneration = result.m_nGeneration;
  if (result.m_bPastEnd) {
    // The header promised more: the film ends before this frame.
    m_bCountKnown = true;
    // The missing frame's index is the new count: nothing at index 120 leaves 0 to 119, and
    // m_nFrame is brought back to 119 if it lay beyond.
    m_nFrameCount = std::max<std::int64_t>(1, result.m_nFrame);
    m_nFrame = std::min(m_nFrame, m_nFrameCount - 1);
    if (result.m_nFrame == 0) {
      m_shown = CPicture();
      m_nShownFrame = -1;
      m_strError = "The depth video " + StudioBaseName(m_strPath) + " holds no frames.";
      m_bPlaying = false;
    }
    return true;
  }
  m_shown = std::move(result.m_stereogram);
  m_nShownFrame = result.m_nFrame;
  m_strError = std::move(result.m_strError);
  if (!m_strError.empty()) m_bPlaying = false;
  return true;
}

void CStudioVideoPlayer::ShowNothing() {
  Cancel();
  // A fresh generation taken as already shown makes Accept refuse the results of all requests
  // before it.
  m_nShownGeneration = m_nSettingsGeneration = ++m_nGeneration;
  m_shown = CPicture();
  m_nShownFrame = -1;
  m_strError.clear();
}

std::string CStudioVideoPlayer::Caption() const {
  // An error takes the caption's place; with neither error nor picture the caption is empty.
  if (!m_strError.empty() || m_nShownFrame < 0) return m_strError;
  return "Frame " + std::to_string(m_nShownFrame + 1) + " of " + std::to_string(m_nFrameCount) + ", " +
         std::to_string(m_shown.m_nWidth) + " × " + std::to_string(m_shown.m_nHeight) + " pixels, shown at 100 %.";
}
