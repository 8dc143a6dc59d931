// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the studio renderer on the 4000 x 3000 poster with a
// 128-pixel texture: oversampling 1, 4 (the default) and 8, random dots and
// the reveal, beside the floor of reading the inputs and writing the output
// as files; medians of repetitions. Ends with a summary and the peak memory
// of one render in a fresh process against its inputs and output. The whole
// job, olmaris-cli --fine reading the poster's files and writing the
// stereogram (BMP to BMP, PNG to PNG), runs on all cores and under
// taskset on one and on two, against the same floor and against the floor
// with the output synced to the disk as a job's replacement file is.
//
//   olmaris-fine-bench [--cli PATH] [benchmark options]
//   olmaris-fine-bench --peak N    (one render at oversampling N; prints its peak memory)
// --cli times the whole job with another build's olmaris-cli.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/PictureEncode.h"
#include "image/Random.h"
#include "stereo/FineRenderer.h"
#include "stereo/Reveal.h"
#include "BenchSupport.h"
#include "framework/AfxFile.h"
#include "framework/AfxThreads.h"

namespace {

constexpr std::int32_t kWidth = 4000, kHeight = 3000, kTexture = 128;

CPicture Texture() {
  CPicture texture;
  texture.Allocate(kTexture, kTexture);
  CRandom random(3);
  for (std::uint8_t& b : texture.m_rgb) b = static_cast<std::uint8_t>(random.Below(256));
  return texture;
}

// A rounded object over the middle of the poster, a step at its rim, and a
// smaller dome on it: every branch of the row work.
CDepthMap Poster() {
  CDepthMap depth;
  depth.Allocate(kWidth, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const double dx = (x - kWidth / 2) / 1500.0, dy = (y - kHeight / 2) / 1100.0;
      const double r = dx * dx + dy * dy;
      double v = r < 1 ? 20000 + 30000 * (1 - r) : 0;
      const double ex = (x - 2600) / 300.0, ey = (y - 1200) / 300.0;
      if (ex * ex + ey * ey < 1) v += 15000 * (1 - ex * ex - ey * ey);
      depth.Row(y)[x] = static_cast<std::uint16_t>(v);
    }
  return depth;
}

const CPicture& SharedTexture() {
  static const CPicture texture = Texture();
  return texture;
}
const CDepthMap& SharedPoster() {
  static const CDepthMap poster = Poster();
  return poster;
}

void Fine(benchmark::State& state, std::int32_t oversample) {
  CPicture output;
  std::string error;
  for (auto _ : state)
    if (!RenderFine(SharedTexture(), SharedPoster(), {.m_nOversample = oversample}, output, error))
      state.SkipWithError(error.c_str());
  state.counters["MP/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Dots(benchmark::State& state) {
  CPicture output;
  std::string error;
  for (auto _ : state)
    if (!RenderDots(SharedPoster(), {}, {.m_nSeparation = kTexture}, output, error))
      state.SkipWithError(error.c_str());
}

void Reveal(benchmark::State& state) {
  CPicture stereogram;
  std::string error;
  RenderFine(SharedTexture(), SharedPoster(), {}, stereogram, error);
  CDepthMap depth;
  for (auto _ : state)
    if (!RevealDepth(stereogram, depth, error)) state.SkipWithError(error.c_str());
}

// The floor of a studio job: reading a 128-pixel texture and an 8-bit
// depth picture of the poster's size as BMP files, and writing a 24-bit
// BMP of the output's size.
std::string g_strDir;
void Floor(benchmark::State& state) {
  TimeReadWriteFloor(state, g_strDir,
                     {54 + 1024 + std::size_t(kTexture) * kTexture * 3, 54 + 1024 + std::size_t(kWidth) * kHeight},
                     54 + std::size_t(kWidth) * kHeight * 3);
}

// The poster's files for the whole job: the texture as a 24-bit BMP, the
// depth as an 8-bit grey BMP and as a 16-bit grey PNG.
bool WriteJobInputs() {
  auto write = [](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(g_strDir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return !bytes.empty() && static_cast<bool>(out);
  };
  const CDepthMap& depth = SharedPoster();
  CPicture grey;
  grey.Allocate(depth.m_nWidth, depth.m_nHeight);
  for (std::uint32_t level = 0; level < 256; ++level) grey.m_palette.push_back(level * 0x010101u);
  for (std::size_t i = 0; i < depth.m_depth.size(); ++i)
    std::fill_n(grey.m_rgb.begin() + std::ptrdiff_t(3 * i), 3, static_cast<std::uint8_t>(depth.m_depth[i] >> 8));
  std::vector<std::uint8_t> texture, greyBmp, depthPng;
  std::string reason;
  return EncodeBmpPicture(SharedTexture(), texture) && EncodeBmpPicture(grey, greyBmp) &&
         EncodeDepthPng(depth, -1, depthPng, reason) && write("texture.bmp", texture) &&
         write("depth.bmp", greyBmp) && write("depth.png", depthPng);
}

std::string g_strCli = OLMARIS_CLI;

// One whole job, `cores` "" for all of them or a CPU list for taskset;
// `format` names the depth file read and the output written.
void Job(benchmark::State& state, const std::string& cores, const std::string& format) {
  const std::string command = (cores.empty() ? "" : "taskset -c " + cores + " ") + "'" + g_strCli + "' --fine '" +
                              g_strDir + "/texture.bmp' '" + g_strDir + "/depth." + format + "' '" + g_strDir +
                              "/job." + format + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

// The same floor with the output written as a job writes it: to a file
// beside it, synced to the disk, then renamed into place.
void SyncedFloor(benchmark::State& state) {
  std::vector<std::string> inputs;
  for (const std::size_t bytes : {54 + 1024 + std::size_t(kTexture) * kTexture * 3, 54 + 1024 + std::size_t(kWidth) * kHeight}) {
    inputs.push_back(g_strDir + "/synced-input" + std::to_string(inputs.size()) + ".bmp");
    const std::vector<char> content(bytes, 1);
    std::ofstream(inputs.back(), std::ios::binary).write(content.data(), std::streamsize(content.size()));
  }
  const std::vector<std::uint8_t> output(54 + std::size_t(kWidth) * kHeight * 3, 3);
  std::string error;
  for (auto _ : state) {
    for (const std::string& name : inputs) {
      std::ifstream in(name, std::ios::binary);
      std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      benchmark::DoNotOptimize(bytes.data());
    }
    if (!AfxReplaceFile(g_strDir + "/synced-output.bmp", output.data(), output.size(), error))
      state.SkipWithError(error.c_str());
  }
}

class CSummaryReporter : public CMedianReporter {
 public:
  void PrintSummary() const {
    std::printf("\nCores (the affinity mask's, as the renderers count them): %d. Medians on the %d x %d poster, "
                "%d-pixel texture:\n",
                ThreadCount(0), kWidth, kHeight, kTexture);
    const double floor = Median("floor/read+write"), synced = Median("floor/read+synced write");
    for (const auto& [name, ms] : Medians()) {
      std::string against;
      if (floor > 0 && name.rfind("floor/", 0) != 0) against = " = " + std::to_string(ms / floor).substr(0, 4) + " x the floor";
      if (synced > 0 && name.rfind("job/", 0) == 0)
        against += ", " + std::to_string(ms / synced).substr(0, 4) + " x the synced floor";
      std::printf("  %-24s %9.1f ms%s\n", name.c_str(), ms, against.c_str());
    }
    for (const char* format : {"bmp", "png"}) {
      const double one = Median(std::string("job/") + format + "/1 core");
      const double two = Median(std::string("job/") + format + "/2 cores");
      if (one > 0 && two > 0)
        std::printf("  job/%s on 2 cores = %.2f x its time on 1\n", format, two / one);
    }
  }
};

// One render in this process: peak memory against inputs and output.
int Peak(std::int32_t oversample) {
  const CPicture& texture = SharedTexture();
  const CDepthMap& depth = SharedPoster();
  CPicture output;
  std::string error;
  if (!RenderFine(texture, depth, {.m_nOversample = oversample}, output, error)) return 1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) {
      const double peak = std::atof(line.c_str() + 6) / 1024;
      const double data = double(texture.m_rgb.size() + depth.m_depth.size() * 2 + output.m_rgb.size()) / (1 << 20);
      std::printf("oversampling %d: peak %.1f MiB; texture, depth map and output %.1f MiB; the rest %.1f MiB\n",
                  oversample, peak, data, peak - data);
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return Peak(std::atoi(argv[2]));
  if (argc >= 3 && std::strcmp(argv[1], "--cli") == 0) {
    g_strCli = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  g_strDir = (std::filesystem::temp_directory_path() / ("olmaris-fine-bench-" + std::to_string(std::rand()))).string();
  std::filesystem::create_directories(g_strDir);
  for (std::int32_t n : {1, 4, 8})
    benchmark::RegisterBenchmark(("fine/oversample " + std::to_string(n)).c_str(), Fine, n)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("dots/oversample 4", Dots)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("reveal", Reveal)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("floor/read+write", Floor)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("floor/read+synced write", SyncedFloor)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
  if (!WriteJobInputs()) {
    std::fprintf(stderr, "cannot write the job's inputs in %s\n", g_strDir.c_str());
    return 1;
  }
  for (const char* format : {"bmp", "png"})
    for (const auto& [cores, label] : {std::pair{"", "all cores"}, {"0", "1 core"}, {"0,1", "2 cores"}})
      benchmark::RegisterBenchmark((std::string("job/") + format + "/" + label).c_str(), Job, cores, format)
          ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
  benchmark::Initialize(&argc, argv);
  CSummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_strDir);
  // Peak memory, each in a fresh process.
  std::fflush(stdout);
  for (const char* n : {"1", "4", "8"}) {
    const std::string command = std::string("'") + argv[0] + "' --peak " + n;
    if (std::system(command.c_str()) != 0) return 1;
  }
  return 0;
}
