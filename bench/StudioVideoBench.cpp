// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's player on depth films the video libraries make: the
// frames a second it renders playing on (each frame decoded and rendered
// with the window's defaults, as playback asks), the time to show a frame
// searched for, and the peak memory of playing a film with sound through at
// 200 and at 2000 frames, which should not differ.
//
//   olmaris-studio-video-bench
// (--play FILM TEXTURE FRAMES is the process it measures the memory of)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/StudioJob.h"
#include "studio/StudioModel.h"
#include "studio/StudioVideo.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"
#include "support/VideoMaker.h"

namespace {

// Smooth hills and a dome that moves across them, scaled to the frame: the
// kinds of surface a depth film holds.
std::function<std::uint8_t(std::int32_t, std::int32_t, std::int32_t)> HillsAndDome(std::int32_t width,
                                                                                  std::int32_t height) {
  return [=](std::int32_t frame, std::int32_t x, std::int32_t y) {
    const double u = x * 1280.0 / width, v = y * 720.0 / height;
    const double hills = 0.5 + 0.25 * std::sin(u / 90.0) * std::cos(v / 70.0);
    const double dx = (u - 300 - 20 * frame) / 220.0, dy = (v - 360) / 220.0;
    const double dome = std::max(0.0, 1 - dx * dx - dy * dy);
    return static_cast<std::uint8_t>(std::lround(std::max(hills * 0.6, dome) * 255));
  };
}

void MakeFilm(const std::string& path, CVideoRecipe recipe) {
  std::string error;
  const std::vector<std::uint8_t> bytes = MakeVideo(recipe, error);
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), error.c_str());
    std::exit(1);
  }
  WriteBytes(path, bytes);
}

// Renders `frame` of `film` as the window's worker does; exits on failure.
void Show(CStudioFramePreview& preview, const std::string& film, const std::string& texture, std::int64_t frame) {
  static std::uint64_t generation = 0;
  CStudioFrameRequest request;
  request.m_nGeneration = ++generation;
  request.m_strVideoPath = film;
  request.m_strTexturePath = texture;
  request.m_settings = StudioWindowDefaults();
  request.m_nFrame = frame;
  const CStudioFrameResult result = preview.Render(request, [] { return false; });
  if (!result.m_strError.empty() || result.m_stereogram.m_nWidth == 0) {
    std::fprintf(stderr, "frame %lld: %s\n", static_cast<long long>(frame), result.m_strError.c_str());
    std::exit(1);
  }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Speed(const CScratchDir& dir, std::int32_t width, std::int32_t height) {
  const std::int32_t frames = 24;
  const std::string film = dir / ("speed-" + std::to_string(height) + ".mp4");
  MakeFilm(film, {.m_strMuxer = "mp4", .m_strEncoder = "libx264", .m_nWidth = width, .m_nHeight = height,
                  .m_nFrames = frames, .m_grey = HillsAndDome(width, height)});
  CStudioFramePreview preview;
  Show(preview, film, dir / "Mask.bmp", 0);  // opened, and the texture read
  auto start = std::chrono::steady_clock::now();
  for (std::int64_t frame = 1; frame < frames; ++frame) Show(preview, film, dir / "Mask.bmp", frame);
  const double playing = (frames - 1) / SecondsSince(start);
  // Back and forth, as a slider is dragged: each frame searched for.
  const std::int64_t order[] = {20, 3, 17, 9};
  start = std::chrono::steady_clock::now();
  for (const std::int64_t frame : order) Show(preview, film, dir / "Mask.bmp", frame);
  const double searched = SecondsSince(start) * 1000 / std::size(order);

  // Where the time goes: decoding alone, and rendering one decoded frame alone.
  CVideoReader reader;
  CDepthMap depth;
  std::int64_t pts = 0;
  std::string error;
  start = std::chrono::steady_clock::now();
  std::int64_t decoded = 0;
  if (reader.Open(film, error))
    while (reader.ReadDepth(depth, pts, error) == CVideoReader::Result::frame) ++decoded;
  const double decoding = SecondsSince(start) * 1000 / static_cast<double>(std::max<std::int64_t>(1, decoded));
  CPicture texture, picture;
  const CStudioSettings settings = StudioWindowDefaults();
  ReadStudioTexture(dir / "Mask.bmp", settings, texture, error);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) RenderStudioFrame(settings, texture, depth, "frame", picture, error);
  const double rendering = SecondsSince(start) * 1000 / 4;
  std::printf("  %4d x %-4d  playing on %5.1f frames/s, a frame searched for %6.1f ms "
              "(decoding %5.1f ms, rendering %6.1f ms a frame)\n",
              width, height, playing, searched, decoding, rendering);
}

// Plays `frames` frames of `film` through, in this process.
int Play(const std::string& film, const std::string& texture, std::int64_t frames) {
  CStudioFramePreview preview;
  for (std::int64_t frame = 0; frame < frames; ++frame) Show(preview, film, texture, frame);
  return 0;
}

// The peak resident memory of playing a film of `frames` frames through, in
// a process of its own that starts afresh (nothing of this one's memory in it).
long PeakKilobytes(const CScratchDir& dir, std::int32_t frames) {
  const std::string film = dir / ("memory-" + std::to_string(frames) + ".mkv");
  MakeFilm(film, {.m_nWidth = 320, .m_nHeight = 180, .m_nFrames = frames, .m_grey = HillsAndDome(320, 180)});
  const std::string texture = dir / "Mask.bmp", count = std::to_string(frames);
  const pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", "olmaris-studio-video-bench", "--play", film.c_str(), texture.c_str(), count.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the player's child failed\n");
    std::exit(1);
  }
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 5 && std::string(argv[1]) == "--play") return Play(argv[2], argv[3], std::atoll(argv[4]));
  CScratchDir dir;
  WriteBytes(dir / "Mask.bmp", MakeBmp({.width = 128, .height = 64, .bitCount = 24, .pixel = [](std::int32_t x, std::int32_t y) {
                                          return (std::uint32_t(x * 7 ^ y * 13) * 40503u) & 0xFFFFFFu;
                                        }}));
  std::printf("Peak memory playing a 320 x 180 film with sound through:\n");
  for (const std::int32_t frames : {200, 2000})
    std::printf("  %5d frames  %8ld KB\n", frames, PeakKilobytes(dir, frames));
  std::printf("The studio window's player, H.264 depth films, the window's defaults (fine, oversampling 4):\n");
  Speed(dir, 1280, 720);
  Speed(dir, 1920, 1080);
  return 0;
}
