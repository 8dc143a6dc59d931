// SPDX-License-Identifier: GPL-3.0-or-later
// A depth video in the studio window, without a window: the frame asked for
// is the stereogram of that depth frame whatever the way there (decoding on,
// searching back, starting again), playback follows the clock and drops
// frames, a dragged slider's requests are coalesced, and "Save video…"
// makes the film olmaris-cli makes, or nothing when stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/StudioJob.h"
#include "studio/StudioModel.h"
#include "studio/StudioVideo.h"
#include "studio/StudioVideoSave.h"
#include "studio/StudioVideoWorker.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"
#include "support/VideoMaker.h"
#include "video/VideoReader.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kWidth = 160, kHeight = 60, kFrames = 24;

// A raised square that moves three pixels right each frame, so that every frame differs.
std::uint8_t MovingBlock(std::int32_t frame, std::int32_t x, std::int32_t y) {
  const std::int32_t left = 20 + frame * 3;
  return x >= left && x < left + 30 && y >= 15 && y < 45 ? 255 : 0;
}

bool SamePixels(const CPicture& a, const CPicture& b) {
  return a.m_nWidth == b.m_nWidth && a.m_nHeight == b.m_nHeight && a.m_rgb == b.m_rgb;
}

std::vector<CPicture> ReadPictures(const std::string& path) {
  std::vector<CPicture> frames;
  CVideoReader reader;
  std::string error;
  if (!reader.Open(path, error)) return frames;
  CPicture picture;
  std::int64_t pts = 0;
  while (reader.ReadPicture(picture, pts, error) == CVideoReader::Result::frame) frames.push_back(picture);
  return frames;
}

class StudioVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Make("depth.mkv", {.m_nWidth = kWidth, .m_nHeight = kHeight, .m_nFrames = kFrames, .m_grey = MovingBlock});
    WriteBytes(m_dir / "Mask.bmp", NoiseMaskBmp(40, 16));
  }

  void Make(const std::string& name, CVideoRecipe recipe) {
    std::string error;
    const std::vector<std::uint8_t> bytes = MakeVideo(recipe, error);
    ASSERT_FALSE(bytes.empty()) << error;
    WriteBytes(m_dir / name, bytes);
  }

  // Each frame's stereogram as the video job renders it, the film decoded from start to end.
  std::vector<CPicture> ReferenceFrames(const std::string& video, const CStudioSettings& settings) {
    std::vector<CPicture> frames;
    CPicture texture;
    std::string error;
    EXPECT_TRUE(ReadStudioTexture(m_dir / "Mask.bmp", settings, texture, error)) << error;
    CVideoReader reader;
    EXPECT_TRUE(reader.Open(video, error)) << error;
    CDepthMap depth;
    std::int64_t pts = 0;
    while (reader.ReadDepth(depth, pts, error) == CVideoReader::Result::frame) {
      CPicture rendered;
      EXPECT_TRUE(RenderStudioFrame(settings, texture, depth, "frame", rendered, error)) << error;
      frames.push_back(std::move(rendered));
    }
    return frames;
  }

  CStudioFrameRequest Request(const std::string& video, std::int64_t frame, const CStudioSettings& settings) {
    CStudioFrameRequest request;
    request.m_nGeneration = ++m_nGeneration;
    request.m_strVideoPath = video;
    request.m_strTexturePath = m_dir / "Mask.bmp";
    request.m_settings = settings;
    request.m_nFrame = frame;
    return request;
  }

  bool Leftovers(const std::vector<std::string>& expected) const {
    for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) return true;
    }
    return false;
  }

  CScratchDir m_dir;
  std::uint64_t m_nGeneration = 0;
};

// Frames asked for in the order a user might: the stereogram is always
// that depth frame's, decoded on when it lies a little ahead and searched
// for otherwise, in a lossless film and in one with predicted frames.
TEST_F(StudioVideoTest, TheFrameAskedForIsTheStereogramOfItsDepthFrame) {
  Make("depth.mp4", {.m_strMuxer = "mp4", .m_strEncoder = "libx264", .m_nWidth = kWidth, .m_nHeight = kHeight,
                     .m_nFrames = kFrames, .m_grey = MovingBlock});
  struct Step {
    std::int64_t m_nFrame;
    int m_nSeeks;    // searches so far
    bool m_bRender;  // a new render (not the last picture again)
  };
  const Step steps[] = {
      {13, 0, true},   // a little ahead of the start: decoded on
      {14, 0, true},   // the next frame, as playback asks
      {14, 0, false},  // the same again: nothing done
      {16, 0, true},   // a frame dropped by playback: decoded on
      {5, 1, true},    // behind: searched for
      {0, 2, true},    // the first: the file starts again
      {23, 2, true},   // the last
  };
  for (const char* name : {"depth.mkv", "depth.mp4"}) {
    SCOPED_TRACE(name);
    const CStudioSettings settings = StudioWindowDefaults();
    const std::vector<CPicture> reference = ReferenceFrames(m_dir / name, settings);
    ASSERT_EQ(reference.size(), std::size_t(kFrames));
    CStudioFramePreview preview;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.m_nFrame);
      const int renders = preview.Renders();
      const CStudioFrameResult result = preview.Render(Request(m_dir / name, step.m_nFrame, settings), [] {
        return false;
      });
      ASSERT_EQ(result.m_strError, "");
      EXPECT_EQ(result.m_nFrame, step.m_nFrame);
      EXPECT_TRUE(SamePixels(result.m_stereogram, reference[std::size_t(step.m_nFrame)]));
      EXPECT_EQ(preview.Seeks(), step.m_nSeeks);
      EXPECT_EQ(preview.Renders(), renders + (step.m_bRender ? 1 : 0));
    }
    EXPECT_TRUE(preview.Render(Request(m_dir / name, kFrames, settings), [] { return false; }).m_bPastEnd);
  }
}

TEST_F(StudioVideoTest, WhatThePlayerOpensAndRefuses) {
  CVideoInfo info;
  EXPECT_TRUE(IsStudioVideo(m_dir / "depth.mkv", info));
  EXPECT_EQ(info.m_nWidth, kWidth);
  EXPECT_FALSE(IsStudioVideo(m_dir / "Mask.bmp", info)) << "a picture is shown as a picture";
  EXPECT_FALSE(IsStudioVideo(m_dir / "missing.mkv", info));

  CStudioVideoPlayer player;
  ASSERT_TRUE(player.Open(m_dir / "depth.mkv"));
  EXPECT_DOUBLE_EQ(player.FramesPerSecond(), 24);
  EXPECT_FALSE(player.Open(m_dir / "Mask.bmp"));
  EXPECT_EQ(player.Path(), m_dir / "depth.mkv") << "a refused file leaves the video open";
  // Matroska keeps no frame count: the duration's counts one more, and the
  // first frame asked for past the film's end sets it right.
  EXPECT_EQ(player.FrameCount(), kFrames + 1);
  player.SetFrame(kFrames);
  CStudioFramePreview ends;
  EXPECT_TRUE(player.Accept(ends.Render(player.NextRequest(StudioWindowDefaults(), m_dir / "Mask.bmp"), [] {
    return false;
  })));
  EXPECT_EQ(player.FrameCount(), kFrames);
  EXPECT_EQ(player.Frame(), kFrames - 1);

  // What a frame cannot be made of, in one sentence.
  WriteBytes(m_dir / "Broken.bmp", {'B', 'M', 1, 2});
  CStudioSettings views = StudioWindowDefaults();
  SetStudioKind(views, EStudioKind::kAnaglyph);
  CStudioSettings wide = StudioWindowDefaults();
  wide.m_fine.m_nSeparation = 100;
  struct Case {
    const char* m_szWhy;
    CStudioSettings m_settings;
    std::string m_strTexture;
    const char* m_szError;
  } const cases[] = {
      {"views are made of pictures", views, "Mask.bmp", "A depth video makes a stereogram video: choose Make: Stereogram."},
      {"an unreadable texture", StudioWindowDefaults(), "Broken.bmp", "Cannot read the texture Broken.bmp: "},
      {"a repeat too wide for the frame", wide, "Mask.bmp", "Cannot render depth.mkv frame 3: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_szWhy);
    CStudioFramePreview preview;
    CStudioFrameRequest request = Request(m_dir / "depth.mkv", 2, c.m_settings);
    request.m_strTexturePath = m_dir / c.m_strTexture;
    const CStudioFrameResult result = preview.Render(request, [] { return false; });
    EXPECT_EQ(result.m_strError.rfind(c.m_szError, 0), 0u) << result.m_strError;
    EXPECT_EQ(result.m_stereogram.m_nWidth, 0);
  }
}

// Playback follows the clock at the video's rate and stops at the last
// frame; a frame change lets the render under way finish, new settings
// cancel it, and a result older than the one shown is not shown.
TEST_F(StudioVideoTest, PlaybackFollowsTheClockAndTheNewestFrameWins) {
  CStudioVideoPlayer player;
  ASSERT_TRUE(player.Open(m_dir / "depth.mkv"));
  player.SetFrame(4);
  player.Play(100.0);
  EXPECT_EQ(player.FollowClock(100.0), 4);
  EXPECT_EQ(player.FollowClock(100.5), 16) << "12 frames in half a second at 24 a second";
  EXPECT_TRUE(player.Playing());
  const std::int64_t last = player.FrameCount() - 1;
  EXPECT_EQ(player.FollowClock(200.0), last);
  EXPECT_FALSE(player.Playing()) << "stops at the last frame";
  player.Play(300.0);
  EXPECT_EQ(player.FollowClock(300.0), 0) << "played again from the start";
  player.Pause();
  EXPECT_EQ(player.FollowClock(400.0), 0);

  const CStudioSettings settings = StudioWindowDefaults();
  player.SetFrame(3);
  const CStudioFrameRequest first = player.NextRequest(settings, m_dir / "Mask.bmp");
  player.SetFrame(9);
  const CStudioFrameRequest dragged = player.NextRequest(settings, m_dir / "Mask.bmp");
  EXPECT_FALSE(first.m_pStop->load()) << "another frame alone lets the render finish";
  EXPECT_TRUE(player.Busy());
  CStudioFrameResult result{.m_nGeneration = first.m_nGeneration, .m_nFrame = 3};
  result.m_stereogram.Allocate(2, 2);
  EXPECT_TRUE(player.Accept(result)) << "the older frame shows while the newer renders";
  EXPECT_EQ(player.ShownFrame(), 3);
  EXPECT_TRUE(player.Busy());
  result.m_nGeneration = dragged.m_nGeneration;
  result.m_nFrame = 9;
  EXPECT_TRUE(player.Accept(result));
  EXPECT_FALSE(player.Accept(CStudioFrameResult{.m_nGeneration = first.m_nGeneration, .m_nFrame = 3}))
      << "never back to an older frame";
  EXPECT_FALSE(player.Busy());
  EXPECT_EQ(player.Caption(), "Frame 10 of " + std::to_string(last + 1) + ", 2 × 2 pixels, shown at 100 %.");

  CStudioSettings deeper = settings;
  deeper.m_fine.m_dDepthPercent = 50;
  const CStudioFrameRequest stale = player.NextRequest(settings, m_dir / "Mask.bmp");
  const CStudioFrameRequest changed = player.NextRequest(deeper, m_dir / "Mask.bmp");
  EXPECT_TRUE(stale.m_pStop->load()) << "new settings cancel the render under way";
  EXPECT_FALSE(changed.m_pStop->load());
  EXPECT_FALSE(player.Accept(CStudioFrameResult{.m_nGeneration = stale.m_nGeneration, .m_nFrame = 9}));
}

// While one frame renders, the frames asked for meanwhile wait as one: only the newest is rendered.
TEST_F(StudioVideoTest, TheWorkerRendersOnlyTheNewestOfTheFramesAskedForMeanwhile) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::int64_t> delivered;
  bool release = false;
  {
    CStudioFrameWorker worker([&](CStudioFrameResult result) {
      std::unique_lock<std::mutex> lock(mutex);
      delivered.push_back(result.m_nFrame);
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    });
    const CStudioSettings settings = StudioWindowDefaults();
    worker.Post(Request(m_dir / "depth.mkv", 0, settings));
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return !delivered.empty(); });
    }
    for (std::int64_t frame = 1; frame <= 5; ++frame) worker.Post(Request(m_dir / "depth.mkv", frame, settings));
    {
      std::unique_lock<std::mutex> lock(mutex);
      release = true;
      changed.notify_all();
      changed.wait(lock, [&] { return delivered.size() == 2; });
    }
  }
  EXPECT_EQ(delivered, (std::vector<std::int64_t>{0, 5}));
}

// The window's film is olmaris-cli's for the same settings, byte for byte;
// a lossless one holds exactly the stereograms the player shows.
TEST_F(StudioVideoTest, SavesTheFilmOlmarisCliMakes) {
  const CStudioSettings settings = StudioWindowDefaults();
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  const CStudioVideoSaveResult saved =
      SaveStudioVideo(settings, m_dir / "Mask.bmp", m_dir / "depth.mkv", m_dir / "window.mp4",
                      [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); }, nullptr);
  ASSERT_TRUE(saved.m_bSaved) << saved.m_strMessage;
  EXPECT_EQ(saved.m_strMessage, "Saved window.mp4.");
  ASSERT_EQ(progress.size(), std::size_t(kFrames));
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].first, std::int64_t(i) + 1);
    EXPECT_GE(progress[i].second, progress[i].first) << "the total as far as the film says";
  }
  const std::string cli = "cd '" + m_dir.Path() + "' && '" OLMARIS_CLI "' --quiet --fine Mask.bmp depth.mkv cli.mp4";
  ASSERT_EQ(ShellStatus(cli), 0);
  EXPECT_TRUE(ReadBytes(m_dir / "window.mp4") == ReadBytes(m_dir / "cli.mp4"));

  CStudioSettings lossless = settings;
  lossless.m_video.m_strCodec = "ffv1";
  ASSERT_TRUE(SaveStudioVideo(lossless, m_dir / "Mask.bmp", m_dir / "depth.mkv", m_dir / "lossless.mkv", {}, nullptr)
                  .m_bSaved);
  const std::vector<CPicture> film = ReadPictures(m_dir / "lossless.mkv");
  const std::vector<CPicture> reference = ReferenceFrames(m_dir / "depth.mkv", lossless);
  ASSERT_EQ(film.size(), reference.size());
  for (std::size_t i = 0; i < film.size(); ++i) EXPECT_TRUE(SamePixels(film[i], reference[i])) << "frame " << i;
}

// Stopped midway, the job leaves the target as it was and nothing beside
// it; what cannot be saved is one sentence, and a cut film keeps its frames.
TEST_F(StudioVideoTest, AStoppedSaveLeavesNothingAndFailuresSaySo) {
  WriteBytes(m_dir / "old.mp4", {'o', 'l', 'd'});
  for (const char* target : {"new.mp4", "old.mp4"}) {
    SCOPED_TRACE(target);
    CStudioVideoSave save;
    CStudioVideoSaveResult result;
    std::int64_t lastDone = 0;
    ASSERT_TRUE(save.Start(
        StudioWindowDefaults(), m_dir / "Mask.bmp", m_dir / "depth.mkv", m_dir / target,
        [&](std::int64_t done, std::int64_t) {
          lastDone = done;
          save.Cancel();
        },
        [&](CStudioVideoSaveResult finished) { result = std::move(finished); }));
    EXPECT_FALSE(save.Start(StudioWindowDefaults(), "", "", "", {}, {})) << "one job at a time";
    save.Wait();
    EXPECT_TRUE(result.m_bCancelled);
    EXPECT_EQ(result.m_strMessage, "Stopped: " + std::string(target) + " was not written.");
    EXPECT_LT(lastDone, kFrames);
  }
  EXPECT_EQ(ReadBytes(m_dir / "old.mp4"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(Leftovers({"depth.mkv", "Mask.bmp", "old.mp4"}));

  const std::vector<std::uint8_t> whole = ReadBytes(m_dir / "depth.mkv");
  WriteBytes(m_dir / "cut.mkv", std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
  struct Case {
    const char* m_szWhy;
    const char* m_szTexture;
    const char* m_szVideo;
    const char* m_szOutput;
    bool m_bSaved;
    const char* m_szMessage;  // its start
  } const cases[] = {
      {"no texture", "NoMask.bmp", "depth.mkv", "o.mp4", false, "Cannot save o.mp4: NoMask.bmp: "},
      {"not a video's name", "Mask.bmp", "depth.mkv", "o.png", false,
       "Cannot save o.png: a video's name ends in .mp4, .mkv, .webm or .mov."},
      {"over its own depth video", "Mask.bmp", "depth.mkv", "depth.mkv", false, "Cannot save depth.mkv: "},
      {"a cut film", "Mask.bmp", "cut.mkv", "cut.mp4", true, "Saved cut.mp4, but cut.mkv ends early after "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_szWhy);
    const CStudioVideoSaveResult result = SaveStudioVideo(StudioWindowDefaults(), m_dir / c.m_szTexture,
                                                          m_dir / c.m_szVideo, m_dir / c.m_szOutput, {}, nullptr);
    EXPECT_EQ(result.m_bSaved, c.m_bSaved);
    EXPECT_EQ(result.m_strMessage.rfind(c.m_szMessage, 0), 0u) << result.m_strMessage;
    EXPECT_EQ(fs::exists(m_dir / c.m_szOutput), c.m_bSaved || std::string(c.m_szOutput) == "depth.mkv");
  }
  EXPECT_EQ(ReadBytes(m_dir / "depth.mkv"), whole);
}

}  // namespace
