// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's preview path: a 1280 x 720 depth picture and a 128 px
// texture already read, the depth option changed, the stereogram rendered
// again with the studio renderer at its default oversampling, the way the
// window's worker does it. Prints the median (and the spread) of the
// repetitions: the whole path on all cores, the renderer alone on all cores
// and on two threads, and the Reveal added when it is on.
//
//   olmaris-studio-bench [REPETITIONS]
// For the whole path on two cores: taskset -c 0,1 olmaris-studio-bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "studio/StudioModel.h"
#include "image/PictureEncode.h"
#include "stereo/FineRenderer.h"
#include "stereo/Reveal.h"
#include "framework/AfxThreads.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"

namespace {

constexpr std::int32_t kWidth = 1280, kHeight = 720, kTextureWidth = 128;

// Smooth hills and a raised box: the kinds of surface a depth picture holds.
CPicture DepthPicture() {
  CPicture picture;
  picture.Allocate(kWidth, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const double hills = 0.5 + 0.25 * std::sin(x / 90.0) * std::cos(y / 70.0);
      const bool box = x > 800 && x < 1100 && y > 200 && y < 500;
      const double dx = (x - 400) / 220.0, dy = (y - 360) / 220.0;
      const double dome = std::max(0.0, 1 - dx * dx - dy * dy);
      const double v = box ? 0.9 : std::max(hills * 0.6, dome);
      std::uint8_t* p = picture.Row(y) + 3 * x;
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::lround(v * 255));
    }
  return picture;
}

CPicture TexturePicture() {
  CPicture picture;
  picture.Allocate(kTextureWidth, kTextureWidth);
  std::uint32_t state = 12345;
  for (std::uint8_t& b : picture.m_rgb) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return picture;
}

void WritePng(const CPicture& picture, const std::string& path) {
  std::vector<std::uint8_t> file;
  std::string reason;
  if (!EncodePng(picture, -1, file, reason)) {
    std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), reason.c_str());
    std::exit(1);
  }
  WriteBytes(path, file);
}

struct CFigures {
  double median, low, high;
};

CFigures Measure(int repetitions, const std::function<void(int)>& run) {
  run(-1);  // warm-up: caches, pages, threads
  std::vector<double> ms;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run(i);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

void Print(const char* what, const CFigures& f) {
  std::printf("  %-52s %8.1f ms  (%.1f to %.1f)\n", what, f.median, f.low, f.high);
}

}  // namespace

int main(int argc, char* argv[]) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  CScratchDir dir;
  WritePng(DepthPicture(), dir / "ObjBench.png");
  WritePng(TexturePicture(), dir / "MaskBench.png");

  CStudioRequest request;
  request.m_strDepthPath = dir / "ObjBench.png";
  request.m_strTexturePath = dir / "MaskBench.png";
  request.m_settings = StudioWindowDefaults();
  CStudioPreview renderer;
  const auto never = [] { return false; };
  std::uint64_t generation = 0;
  // Each run a new depth, as a slider gives, so that every run renders.
  const auto preview = [&](int i) {
    request.m_nGeneration = ++generation;
    request.m_settings.m_fine.m_dDepthPercent = 20 + (i + 1) % 2 * 5 + (i + 1) % 7;
    const CStudioResult result = renderer.Render(request, never);
    if (!result.m_bRendered) {
      std::fprintf(stderr, "render failed: %s\n", result.m_strError.c_str());
      std::exit(1);
    }
  };

  // The renderer alone on the depth map the path renders, with a thread count.
  CDepthMap depth;
  CPicture texture, output;
  std::string error;
  const CStudioSettings settings = StudioWindowDefaults();
  if (!ReadStudioDepth(dir / "ObjBench.png", settings, depth, error) ||
      !ReadStudioTexture(dir / "MaskBench.png", settings, texture, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const auto renderOn = [&](std::int32_t threads) {
    return [&, threads](int i) {
      CFineOptions fine;
      fine.m_dDepthPercent = 20 + (i + 1) % 2 * 5 + (i + 1) % 7;
      fine.m_nThreads = threads;
      if (!RenderFine(texture, depth, fine, output, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
      }
    };
  };
  CPicture stereogram;
  RenderFine(texture, depth, CFineOptions(), stereogram, error);

  std::printf("Studio preview, %d x %d, studio renderer at the default oversampling (%d), a %d px texture;\n",
              kWidth, kHeight, CFineOptions().m_nOversample, kTextureWidth);
  std::printf("median of %d renders after a depth change (fastest to slowest); goals 50 ms on all cores,\n"
              "250 ms on two; %d threads a render unless told:\n",
              repetitions, ThreadCount(0));
  Print("whole preview path (the window's preview pipeline)", Measure(repetitions, preview));
  Print("renderer alone", Measure(repetitions, renderOn(0)));
  Print("renderer alone, 2 threads", Measure(repetitions, renderOn(2)));
  std::string revealFailure;
  Print("reveal of the stereogram (when Reveal is on)", Measure(repetitions, [&](int) {
          CDepthMap found;
          std::string reason;
          if (!RevealDepth(stereogram, found, reason)) revealFailure = reason;
        }));
  // A reveal that gives up early would time nothing worth knowing.
  if (!revealFailure.empty()) std::printf("  the reveal failed: %s\n", revealFailure.c_str());
  return 0;
}
