// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the views from a picture and its depth at 4000 x 3000: the
// side-by-side pair in each layout (the full one on one thread too), the
// anaglyph plain and by least squares, one view, beside the floor of reading the inputs and writing the output as
// files; medians of repetitions. Ends with a summary and the peak memory of
// one full pair in a fresh process against its inputs and output.
//
//   olmaris-pair-bench [benchmark options]
//   olmaris-pair-bench --peak    (one full pair; prints its peak memory)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "framework/AfxThreads.h"
#include "image/Random.h"
#include "stereo/Anaglyph.h"
#include "stereo/StereoPair.h"
#include "stereo/ViewSynthesis.h"

namespace {

constexpr std::int32_t kWidth = 4000, kHeight = 3000;

// A photograph's stand-in: smooth colour with fine noise, so that flat
// areas and interpolated ones both cost what they would.
CPicture Photo() {
  CPicture picture;
  picture.Allocate(kWidth, kHeight);
  CRandom random(11);
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = picture.Row(y) + std::size_t(x) * 3;
      p[0] = static_cast<std::uint8_t>(x * 200 / kWidth + random.Below(40));
      p[1] = static_cast<std::uint8_t>(y * 200 / kHeight + random.Below(40));
      p[2] = static_cast<std::uint8_t>(random.Below(256));
    }
  return picture;
}

// A black background, a dome over the middle (slopes), boxes in front of
// it at full height and at half (tears and holes on every row they cross).
CDepthMap Scene() {
  CDepthMap depth;
  depth.Allocate(kWidth, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const double dx = (x - kWidth / 2) / 1400.0, dy = (y - kHeight / 2) / 1000.0;
      const double r = dx * dx + dy * dy;
      double v = r < 1 ? 40000 * std::sqrt(1 - r) : 0;
      if ((x / 500) % 2 == 1 && (y / 700) % 2 == 1) v = (x / 500) % 4 == 1 ? 65535 : 32768;
      depth.Row(y)[x] = static_cast<std::uint16_t>(v);
    }
  return depth;
}

const CPicture& SharedPhoto() {
  static const CPicture picture = Photo();
  return picture;
}
const CDepthMap& SharedScene() {
  static const CDepthMap depth = Scene();
  return depth;
}

void Pair(benchmark::State& state, EPairLayout layout, std::int32_t threads) {
  CPicture output;
  std::string error;
  for (auto _ : state)
    if (!RenderPair(SharedPhoto(), SharedScene(), {.m_nThreads = threads}, layout, false, output, error))
      state.SkipWithError(error.c_str());
  state.counters["MP/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Anaglyph(benchmark::State& state, EAnaglyphColours colours) {
  CPicture output;
  std::string error;
  for (auto _ : state)
    if (!RenderAnaglyph(SharedPhoto(), SharedScene(), {}, colours, output, error)) state.SkipWithError(error.c_str());
}

void OneView(benchmark::State& state) {
  CPicture output;
  std::string error;
  for (auto _ : state)
    if (!RenderView(SharedPhoto(), SharedScene(), {}, kLeftEye, output, error)) state.SkipWithError(error.c_str());
}

// The floor of a job: reading a 24-bit BMP picture and an 8-bit depth
// picture of the same size, and writing a 24-bit BMP `outputWidth` wide.
std::string g_strDir;
void Floor(benchmark::State& state, std::int32_t outputWidth) {
  TimeReadWriteFloor(state, g_strDir,
                     {54 + std::size_t(kWidth) * kHeight * 3, 54 + 1024 + std::size_t(kWidth) * kHeight},
                     54 + std::size_t(outputWidth) * kHeight * 3);
}

class CSummaryReporter : public CMedianReporter {
 public:
  // Each render against the floor of the job that writes it: full pairs,
  // side by side or over-under, against the double-size floor, the rest
  // against the single one.
  void PrintSummary() const {
    std::printf("\nCores (the affinity mask's): %d. Medians at %d x %d:\n", ThreadCount(0), kWidth, kHeight);
    for (const auto& [name, ms] : Medians()) {
      const bool isFloor = name.rfind("floor", 0) == 0;
      const bool twice = name.rfind("pair/full", 0) == 0 || name == "pair/over-under";
      const double floor = Median(twice ? "floor/read+write 8000 wide" : "floor/read+write 4000 wide");
      std::printf("  %-28s %9.1f ms", name.c_str(), ms);
      if (!isFloor && floor > 0) std::printf(" = %.2f x its floor", ms / floor);
      std::printf("\n");
    }
  }
};

int Peak() {
  const CPicture& picture = SharedPhoto();
  const CDepthMap& depth = SharedScene();
  CPicture output;
  std::string error;
  if (!RenderPair(picture, depth, {}, EPairLayout::kFull, false, output, error)) return 1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) {
      const double peak = std::atof(line.c_str() + 6) / 1024;
      const double data = double(picture.m_rgb.size() + depth.m_depth.size() * 2 + output.m_rgb.size()) / (1 << 20);
      std::printf("full pair: peak %.1f MiB; picture, depth map and pair %.1f MiB; the rest %.1f MiB\n", peak, data,
                  peak - data);
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--peak") == 0) return Peak();
  g_strDir = (std::filesystem::temp_directory_path() / ("olmaris-pair-bench-" + std::to_string(std::rand()))).string();
  std::filesystem::create_directories(g_strDir);
  const auto every = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
  };
  every(benchmark::RegisterBenchmark("pair/full", Pair, EPairLayout::kFull, 0));
  every(benchmark::RegisterBenchmark("pair/full, one thread", Pair, EPairLayout::kFull, 1));
  every(benchmark::RegisterBenchmark("pair/half", Pair, EPairLayout::kHalf, 0));
  every(benchmark::RegisterBenchmark("pair/over-under", Pair, EPairLayout::kOverUnder, 0));
  every(benchmark::RegisterBenchmark("anaglyph/plain", Anaglyph, EAnaglyphColours::kPlain));
  every(benchmark::RegisterBenchmark("anaglyph/dubois", Anaglyph, EAnaglyphColours::kDubois));
  every(benchmark::RegisterBenchmark("view/left", OneView));
  every(benchmark::RegisterBenchmark("floor/read+write 4000 wide", Floor, kWidth));
  every(benchmark::RegisterBenchmark("floor/read+write 8000 wide", Floor, 2 * kWidth));
  benchmark::Initialize(&argc, argv);
  CSummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_strDir);
  std::fflush(stdout);
  const std::string command = std::string("'") + argv[0] + "' --peak";
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
