// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of reading and writing studio pictures at 4000 x 3000, in
// memory: BMP, PNG at the fast default and at chosen levels, JPEG, and
// 16-bit depth from PNG; and a depth map resampled to that size. The codecs
// that use several threads run on all cores and on one. Each runs several times; the summary gives the
// medians and how PNG writing compares with BMP writing.
//
//   olmaris-codec-bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "image/PictureDecode.h"
#include "image/PictureEncode.h"
#include "image/Random.h"
#include "image/Resize.h"
#include "support/PictureFiles.h"

namespace {

constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 3000;

// What a stereogram looks like: a 128-pixel texture tile of soft noise,
// repeated along each row with the small shifts a depth map causes.
CPicture Stereogram() {
  CRandom random(7);
  std::vector<std::uint8_t> tile(128 * 128 * 3);
  for (std::size_t i = 0; i < tile.size(); ++i) {
    const std::uint8_t left = i >= 3 ? tile[i - 3] : 128;
    tile[i] = static_cast<std::uint8_t>((left * 3 + random.Below(256)) / 4);
  }
  CPicture picture;
  picture.Allocate(kWidth, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    std::uint8_t* row = picture.Row(y);
    std::int32_t shift = 0;
    for (std::int32_t x = 0; x < kWidth; ++x) {
      // Inside the central ellipse the texture repeats 8 pixels sooner.
      const std::int64_t dx = x - kWidth / 2, dy = y - kHeight / 2;
      if (x % 128 == 0) shift = dx * dx * 9 + dy * dy * 16 < std::int64_t{1400} * 1400 * 9 ? 8 : 0;
      const std::size_t from = (std::size_t(y % 128) * 128 + std::size_t((x + shift) % 128)) * 3;
      for (int c = 0; c < 3; ++c) row[3 * x + c] = tile[from + std::size_t(c)];
    }
  }
  return picture;
}

// A random-dot stereogram: fresh dots of 8 colours on every row, repeated
// every 96 pixels, 12 pixels sooner inside the ellipse.
CPicture Dots() {
  CRandom random(8);
  CPicture picture;
  picture.Allocate(kWidth, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    std::uint8_t* row = picture.Row(y);
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const std::int64_t dx = x - kWidth / 2, dy = y - kHeight / 2;
      const std::int32_t period = dx * dx * 9 + dy * dy * 16 < std::int64_t{1400} * 1400 * 9 ? 84 : 96;
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = x < period ? static_cast<std::uint8_t>(random.Below(8) * 36) : row[3 * (x - period) + c];
    }
  }
  return picture;
}

const CPicture& DotsPicture() {
  static const CPicture picture = Dots();
  return picture;
}

const CPicture& Picture() {
  static const CPicture picture = Stereogram();
  return picture;
}

// The same picture as a 256-colour palette picture (the stereogram's
// colours cut to 3-3-2 bits).
const CPicture& PalettePicture() {
  static const CPicture picture = [] {
    CPicture p = Picture();
    for (std::uint32_t i = 0; i < 256; ++i)
      p.m_palette.push_back((i >> 5) * 255 / 7 << 16 | (i >> 2 & 7) * 255 / 7 << 8 | (i & 3) * 255 / 3);
    for (std::size_t i = 0; i < p.m_rgb.size(); i += 3) {
      const std::uint32_t index = (p.m_rgb[i] >> 5) << 5 | (p.m_rgb[i + 1] >> 5) << 2 | p.m_rgb[i + 2] >> 6;
      const std::uint32_t c = p.m_palette[index];
      p.m_rgb[i] = static_cast<std::uint8_t>(c >> 16);
      p.m_rgb[i + 1] = static_cast<std::uint8_t>(c >> 8);
      p.m_rgb[i + 2] = static_cast<std::uint8_t>(c);
    }
    return p;
  }();
  return picture;
}

// Each codec that works on several threads runs on all of them (threads 0)
// and on one.
void WriteBmp(benchmark::State& state, const CPicture* picture, std::int32_t threads) {
  Bytes file;
  for (auto _ : state) {
    EncodeBmpPicture(*picture, file, threads);
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["MiB"] = double(file.size()) / (1 << 20);
}

void WritePng(benchmark::State& state, const CPicture* picture, int level, std::int32_t threads) {
  Bytes file;
  std::string reason;
  for (auto _ : state) {
    if (!EncodePng(*picture, level, file, reason, {}, threads)) state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["MiB"] = double(file.size()) / (1 << 20);
}

void BenchReadTexture(benchmark::State& state, const Bytes* file) {
  CPicture picture;
  std::string reason;
  for (auto _ : state) {
    if (!DecodeTexture(file->data(), file->size(), kDefaultMaxPixels, picture, reason))
      state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(picture.m_rgb.data());
  }
  state.counters["MiB"] = double(file->size()) / (1 << 20);
}

void BenchReadDepth(benchmark::State& state, const Bytes* file, std::int32_t threads) {
  CDepthMap depth;
  CPictureError error;
  for (auto _ : state) {
    CMemorySource source(file->data(), file->size());
    CByteReader reader(source);
    if (!ReadDepth(reader, kDefaultMaxPixels, depth, error, threads)) state.SkipWithError(error.m_strText.c_str());
    benchmark::DoNotOptimize(depth.m_depth.data());
  }
  state.counters["MiB"] = double(file->size()) / (1 << 20);
}

// A small depth map made a poster: 1000 x 750 to 4000 x 3000.
void Resize(benchmark::State& state) {
  CDepthMap small;
  small.Allocate(1000, 750);
  for (std::size_t i = 0; i < small.m_depth.size(); ++i) small.m_depth[i] = static_cast<std::uint16_t>(i * 40503);
  CDepthMap poster;
  for (auto _ : state) {
    ResizeDepth(small, kWidth, kHeight, poster);
    benchmark::DoNotOptimize(poster.m_depth.data());
  }
}

// Keeps the median of each benchmark's repetitions for the summary.
class CMedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        m_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintSummary() const {
    std::printf("\nMedians at %d x %d (ms):\n", kWidth, kHeight);
    for (const auto& [name, ms] : m_medians) std::printf("  %-32s %8.1f\n", name.c_str(), ms);
    for (const char* name : {"write/bmp/rgb", "write/png/rgb/default", "write/png/rgb/level6", "read/depth/bmp-rgb"}) {
      const auto all = m_medians.find(name), one = m_medians.find(std::string(name) + "/1 thread");
      if (all != m_medians.end() && one != m_medians.end())
        std::printf("%s on all cores: %.2f x its time on one thread\n", name, all->second / one->second);
    }
    const auto bmp = m_medians.find("write/bmp/rgb");
    const auto png = m_medians.find("write/png/rgb/default");
    const auto dots = m_medians.find("write/png/dots/default");
    if (bmp != m_medians.end() && png != m_medians.end())
      std::printf("PNG (default level) / BMP writing, textured: %.2f x\n", png->second / bmp->second);
    if (bmp != m_medians.end() && dots != m_medians.end())
      std::printf("PNG (default level) / BMP writing, random dots: %.2f x\n", dots->second / bmp->second);
  }

 private:
  std::map<std::string, double> m_medians;
};

}  // namespace

int main(int argc, char** argv) {
  const CPicture& rgb = Picture();
  const CPicture& paletted = PalettePicture();
  static Bytes bmp, png, pngPalette, jpeg, depth16;
  EncodeBmpPicture(rgb, bmp);
  std::string reason;
  EncodePng(rgb, -1, png, reason);
  EncodePng(paletted, -1, pngPalette, reason);
  jpeg = MakeJpeg(rgb, 90);
  PngLayout grey{kWidth, kHeight, 16, 0, false, {}, {}, {}, -1};
  grey.samples.resize(std::size_t(kWidth) * kHeight);
  for (std::size_t i = 0; i < grey.samples.size(); ++i)
    grey.samples[i] = static_cast<std::uint16_t>(i % kWidth * 16 + i / kWidth);
  depth16 = MakePng(grey);

  auto add = [](const char* name, auto function, auto... args) {
    benchmark::RegisterBenchmark(name, function, args...)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
  };
  add("write/bmp/rgb", WriteBmp, &rgb, 0);
  add("write/bmp/rgb/1 thread", WriteBmp, &rgb, 1);
  add("write/bmp/palette", WriteBmp, &paletted, 0);
  add("write/png/rgb/default", WritePng, &rgb, -1, 0);
  add("write/png/rgb/default/1 thread", WritePng, &rgb, -1, 1);
  add("write/png/dots/default", WritePng, &DotsPicture(), -1, 0);
  add("write/png/rgb/level1-adaptive", WritePng, &rgb, 1, 0);
  add("write/png/rgb/level6", WritePng, &rgb, 6, 0);
  add("write/png/rgb/level6/1 thread", WritePng, &rgb, 6, 1);
  add("write/png/palette/default", WritePng, &paletted, -1, 0);
  add("read/bmp/rgb", BenchReadTexture, &bmp);
  add("read/png/rgb", BenchReadTexture, &png);
  add("read/png/palette", BenchReadTexture, &pngPalette);
  add("read/jpeg/q90", BenchReadTexture, &jpeg);
  add("read/depth/png-grey16", BenchReadDepth, &depth16, 0);
  add("read/depth/bmp-rgb", BenchReadDepth, &bmp, 0);
  add("read/depth/bmp-rgb/1 thread", BenchReadDepth, &bmp, 1);
  add("resize/depth/1000x750-to-4000x3000", Resize);

  benchmark::Initialize(&argc, argv);
  CMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
