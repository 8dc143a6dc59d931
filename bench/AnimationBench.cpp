// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the animation writers: frames a second of GIF (one exact
// palette, and a quantised one) and lossless WebP over a moving-ball film of
// stereogram-like frames, at two sizes. Prints the median of the repetitions.
//
// With --peak-memory: the peak memory and frames a second of olmaris-cli
// making a --fine animation (WebP and GIF) of a ball crossing FRAMES depth
// maps and ten times as many, which should be the same, as the writers keep
// only the frame before and what is not yet written.
//
//   olmaris-animation-bench [benchmark options]
//   olmaris-animation-bench --peak-memory [FRAMES [WIDTH HEIGHT]]   (200 of 1920 x 1080 by default)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "image/AnimationWriter.h"
#include "image/PictureEncode.h"
#include "image/Random.h"

namespace {

constexpr std::int32_t kFrames = 24;
constexpr std::int32_t kPeriod = 128;  // the texture repeats across, as in a stereogram

// A film: a random texture of `colours` colours repeated every kPeriod
// pixels, and a ball whose rows are shifted as a stereogram's would be,
// moving down a little each frame.
std::vector<CPicture> MakeFilm(std::int32_t width, std::int32_t height, std::uint32_t colours) {
  CRandom random(7);
  std::vector<std::uint32_t> palette(colours);
  for (std::uint32_t& colour : palette) colour = static_cast<std::uint32_t>(random.Next() & 0xffffff);
  CPicture base;
  base.Allocate(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint8_t* p = base.Row(y) + 3 * x;
      if (x >= kPeriod) {
        const std::uint8_t* q = p - 3 * kPeriod;
        p[0] = q[0], p[1] = q[1], p[2] = q[2];
        continue;
      }
      const std::uint32_t colour = palette[std::size_t(random.Below(std::int32_t(colours)))];
      p[0] = std::uint8_t(colour >> 16), p[1] = std::uint8_t(colour >> 8), p[2] = std::uint8_t(colour);
    }
  std::vector<CPicture> film;
  const std::int32_t radius = height / 5;
  for (std::int32_t k = 0; k < kFrames; ++k) {
    CPicture frame = base;
    const std::int32_t cx = width / 2, cy = height / 3 + k * height / (3 * kFrames);
    for (std::int32_t y = cy - radius; y < cy + radius; ++y)
      for (std::int32_t x = cx + radius; x >= cx - radius; --x) {
        const std::int32_t dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy > radius * radius) continue;
        std::uint8_t* p = frame.Row(y) + 3 * x;
        const std::uint8_t* q = p - 3 * 9;  // nearer: the pattern repeats sooner
        p[0] = q[0], p[1] = q[1], p[2] = q[2];
      }
    film.push_back(std::move(frame));
  }
  return film;
}

void Animate(benchmark::State& state, AnimationFormat format, std::int32_t width, std::int32_t height,
             std::uint32_t colours) {
  const std::vector<CPicture> film = MakeFilm(width, height, colours);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto writer = CAnimationWriter::Create(format);
    for (const CPicture& frame : film) writer->AddFrame(frame);
    if (!writer->Finish()) state.SkipWithError(writer->Status().m_strText.c_str());
    bytes = writer->TakeBytes().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["KB/frame"] = double(bytes) / 1024.0 / kFrames;
}

// Writes `frames` depth maps of a dome crossing the picture, as PNG, and a texture tile.
bool WriteDepthFilm(const std::filesystem::path& dir, std::int32_t frames, std::int32_t width, std::int32_t height) {
  std::filesystem::create_directories(dir / "depth");
  CPicture tile = MakeFilm(kPeriod, kPeriod, 4000)[0];
  std::vector<std::uint8_t> bytes;
  std::string reason;
  auto write = [&](const std::filesystem::path& path, const CPicture& picture) {
    if (!EncodePng(picture, -1, bytes, reason)) return false;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return true;
  };
  if (!write(dir / "mask.png", tile)) return false;
  CPicture depth;
  depth.Allocate(width, height);
  const std::int32_t radius = height / 4;
  for (std::int32_t f = 0; f < frames; ++f) {
    const std::int32_t cx = radius + std::int32_t(std::int64_t{f} * (width - 2 * radius) / std::max(frames - 1, 1));
    const std::int32_t cy = height / 2;
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < width; ++x) {
        const std::int64_t d2 = std::int64_t{x - cx} * (x - cx) + std::int64_t{y - cy} * (y - cy);
        const std::uint8_t v = d2 >= std::int64_t{radius} * radius ? 0 : std::uint8_t(255 - 255 * d2 / (std::int64_t{radius} * radius));
        std::uint8_t* p = depth.Row(y) + 3 * x;
        p[0] = p[1] = p[2] = v;
      }
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.png", f);
    if (!write(dir / "depth" / name, depth)) return false;
  }
  return true;
}

int PeakMemory(std::int32_t frames, std::int32_t width, std::int32_t height) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("olmaris-animation-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const std::int32_t counts[] = {frames, 10 * frames};
  if (!WriteDepthFilm(dir / "short", counts[0], width, height) || !WriteDepthFilm(dir / "long", counts[1], width, height)) {
    std::fprintf(stderr, "olmaris-animation-bench: cannot write the depth maps\n");
    return 1;
  }
  std::printf("olmaris-cli --fine --animate, %d x %d, a dome crossing the picture\n", width, height);
  for (const char* extension : {"webp", "gif"}) {
    double peaks[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const std::string film = (dir / (i == 0 ? "short" : "long")).string();
      double seconds = 0;
      if (!RunMeasured(OLMARIS_CLI, {"olmaris-cli", "--quiet", "--fine", film + "/mask.png",
                                      film + "/depth", "--animate", (dir / (std::string("a.") + extension)).string()},
                       peaks[i], seconds)) {
        std::printf("%-5s %6d frames: olmaris-cli failed\n", extension, counts[i]);
        continue;
      }
      std::printf("%-5s %6d frames  peak %7.0f MB  %6.1f frames/s  %8.0f KB a frame\n", extension, counts[i], peaks[i],
                  counts[i] / seconds,
                  double(std::filesystem::file_size(dir / (std::string("a.") + extension))) / 1024.0 / counts[i]);
      std::fflush(stdout);
    }
    if (peaks[0] > 0 && peaks[1] > 0)
      std::printf("%-5s peak for %d frames / peak for %d: %.2f\n", extension, counts[1], counts[0], peaks[1] / peaks[0]);
  }
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--peak-memory") {
    const std::int32_t frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const std::int32_t width = argc > 4 ? std::atoi(argv[3]) : 1920, height = argc > 4 ? std::atoi(argv[4]) : 1080;
    return PeakMemory(frames, width, height);
  }
  struct {
    std::int32_t width, height;
  } const sizes[] = {{640, 480}, {1920, 1080}};
  for (auto size : sizes) {
    const std::string label = std::to_string(size.width) + "x" + std::to_string(size.height);
    auto add = [&](const std::string& name, AnimationFormat format, std::uint32_t colours) {
      benchmark::RegisterBenchmark((name + "/" + label).c_str(), Animate, format, size.width, size.height, colours)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
    };
    add("gif/200-colours", AnimationFormat::gif, 200);
    add("gif/4000-colours", AnimationFormat::gif, 4000);
    add("webp/lossless", AnimationFormat::webp, 4000);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
