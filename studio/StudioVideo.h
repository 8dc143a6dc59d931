// SPDX-License-Identifier: GPL-3.0-or-later
// A depth video in the studio window, without the toolkit: the frame shown,
// playback at the video's rate, and each frame's stereogram rendered on
// demand as the video job renders it. The worker's side keeps one reader,
// the last decoded frame and the last stereogram, so that memory holds a
// frame or two whatever the film's length.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/StudioSettings.h"
#include "image/Picture.h"
#include "studio/StudioTexture.h"
#include "video/VideoReader.h"

// Whether `path` is a depth video rather than a picture: no picture the
// studio reads, and a file whose video stream the video reader opens; `info`
// then says what the stream holds.
bool IsStudioVideo(const std::string& path, CVideoInfo& info);

// What IsStudioVideo found of one file, for a thread that looks at a depth
// file before the window knows whether it is a video.
struct CStudioVideoProbe {
  std::string m_strPath;
  bool m_bVideo = false;
  CVideoInfo m_info;
};
CStudioVideoProbe ProbeStudioVideo(const std::string& path);

// One frame to render: everything the worker needs, by value.
struct CStudioFrameRequest {
  std::uint64_t m_nGeneration = 0;
  std::string m_strVideoPath;
  std::string m_strTexturePath;    // unused with dots
  std::uint64_t m_nReadEpoch = 0;  // a new epoch opens the files again
  CStudioSettings m_settings;
  std::int64_t m_nFrame = 0;       // from 0
  // Set to stop the render: the renderer stops within a row.
  std::shared_ptr<std::atomic<bool>> m_pStop;
};

struct CStudioFrameResult {
  std::uint64_t m_nGeneration = 0;
  std::int64_t m_nFrame = 0;
  bool m_bCancelled = false;
  bool m_bPastEnd = false;  // the film ends before m_nFrame (its header promised more)
  CPicture m_stereogram;
  std::string m_strError;   // one sentence, empty when all went well
};

// The frames' renderer, on the worker's side; used by one thread at a time.
class CStudioFramePreview {
 public:
  // `cancelled` is asked between the stages and between frames decoded, the
  // request's stop flag also within the render; either makes the result
  // come back cancelled.
  CStudioFrameResult Render(const CStudioFrameRequest& request, const std::function<bool()>& cancelled);

  // Frames decoded, searches in the file and renders: for checking that
  // playback reads on rather than searching, and that nothing is done twice.
  int Decodes() const { return m_nDecodes; }
  int Seeks() const { return m_nSeeks; }
  int Renders() const { return m_nRenders; }

 private:
  enum class EDecoded { kFrame, kPastEnd, kFailed, kCancelled };
  bool OpenInputs(const CStudioFrameRequest& request, std::string& error);
  bool Reopen(std::string& error);
  EDecoded Decode(std::int64_t index, const std::function<bool()>& stop, std::string& error);

  std::unique_ptr<CVideoReader> m_pReader;
  std::string m_strVideoPath;
  std::uint64_t m_nVideoEpoch = 0;
  std::int64_t m_nNextFrame = 0;  // the frame the reader gives next
  bool m_bAtEnd = false;          // the reader has given its last frame
  CDepthMap m_depth;              // frame m_nDepthFrame, as decoded
  std::int64_t m_nDepthFrame = -1;

  CStudioTextureCache m_texture;

  CStudioFrameRequest m_rendered;  // what m_stereogram was made for
  bool m_bHaveRendered = false;
  CPicture m_stereogram;
  int m_nDecodes = 0;
  int m_nSeeks = 0;
  int m_nRenders = 0;
};

// The player's state on the user-interface thread.
class CStudioVideoPlayer {
 public:
  // Opens `path` when it is a depth video, at its first frame; false, with
  // nothing open, when it is not.
  bool Open(const std::string& path);
  // Opens a video already found to be one, at its first frame.
  void Open(const CStudioVideoProbe& video);
  // Nothing open; a render under way is cancelled.
  void Close();
  bool IsOpen() const { return !m_strPath.empty(); }
  const std::string& Path() const { return m_strPath; }
  const CVideoInfo& Info() const { return m_info; }
  // The file is opened again by the next render.
  void Reload() { ++m_nReadEpoch; }

  // The frames as far as known (at least 1), and the rate playback keeps
  // (the video's, or 25 a second when it does not say).
  std::int64_t FrameCount() const { return m_nFrameCount; }
  double FramesPerSecond() const;

  // The frame asked for, which the next request renders.
  std::int64_t Frame() const { return m_nFrame; }
  void SetFrame(std::int64_t frame);

  // Playback from the frame asked for (from the first when that is the
  // last), by a clock in seconds that the caller reads.
  void Play(double now);
  void Pause() { m_bPlaying = false; }
  bool Playing() const { return m_bPlaying; }
  // Asks for the frame the clock has reached at `now`; playing stops at the
  // last frame. A frame whose time passes while another renders is never
  // asked for: playback drops frames rather than falling behind.
  std::int64_t FollowClock(double now);

  // A request for the frame asked for. A render under way with other
  // settings or files is cancelled; one of another frame alone finishes, so
  // that a slider being dragged still shows frames.
  CStudioFrameRequest NextRequest(const CStudioSettings& settings, const std::string& texturePath);
  // Whether the newest request's result has yet to come.
  bool Busy() const { return m_nGeneration != m_nShownGeneration; }
  // Takes a finished result: false, changing nothing, for a cancelled one,
  // one older than the shown frame, or one made with settings since
  // replaced. A frame past the film's end makes its count that frame's index.
  bool Accept(CStudioFrameResult result);
  // Nothing shown; a render under way is cancelled.
  void ShowNothing();

  const CPicture& Shown() const { return m_shown; }
  std::int64_t ShownFrame() const { return m_nShownFrame; }  // -1 when none
  const std::string& Error() const { return m_strError; }
  // What the window says of the shown frame.
  std::string Caption() const;

 private:
  void Cancel();

  std::string m_strPath;
  CVideoInfo m_info;
  std::uint64_t m_nReadEpoch = 0;
  std::int64_t m_nFrameCount = 1;
  bool m_bCountKnown = false;
  std::int64_t m_nFrame = 0;
  bool m_bPlaying = false;
  double m_dPlayStart = 0;
  std::int64_t m_nPlayFrom = 0;

  std::uint64_t m_nGeneration = 0;
  std::uint64_t m_nShownGeneration = 0;
  std::uint64_t m_nSettingsGeneration = 0;  // the first request of the newest settings
  CStudioFrameRequest m_lastRequest;
  std::shared_ptr<std::atomic<bool>> m_pStop;  // of the newest settings' requests
  CPicture m_shown;
  std::int64_t m_nShownFrame = -1;
  std::string m_strError;
};
