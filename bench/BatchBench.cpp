// SPDX-License-Identifier: GPL-3.0-or-later
// Frames per second of olmaris-cli over a 1920 x 1080 film of a moving ball:
// one process over all frames (--out-dir) against one process per frame,
// for the classic and the studio renderer and for BMP and PNG output, and
// how many of the cores the one process kept busy (its processor time over
// the wall time and the cores of the affinity mask), beside the cores the
// machine's other processes kept busy meanwhile: on a shared machine those
// are not ours to take. Each figure is the median of a few repetitions. Usage:
//   olmaris-batch-bench [--batch-only] [--cli=PATH] [FRAMES [REPETITIONS [PREFIX]]]
// PREFIX goes in front of every command, such as "taskset -c 0,1";
// --batch-only leaves out the process a frame; --cli runs another build's
// olmaris-cli (an older one, to compare in the same run).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "BenchSupport.h"
#include "framework/AfxSystem.h"
#include "image/BmpWriter.h"
#include "image/Random.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int32_t kMaskWidth = 128;

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// A seeded texture tile and `frames` grey depth maps of a dome crossing the picture.
void WriteFixtures(const std::string& dir, std::int32_t frames) {
  CRandom random(7);
  std::vector<std::uint32_t> tile(static_cast<std::size_t>(kMaskWidth) * kMaskWidth);
  for (std::uint32_t& c : tile) c = static_cast<std::uint32_t>(random.Next() >> 40);
  CBmpLayout mask;
  mask.m_nWidth = mask.m_nHeight = kMaskWidth;
  mask.m_nBitCount = 24;
  WriteFile(dir + "/mask.bmp", EncodeBmp(mask, [&](std::int32_t x, std::int32_t y) {
              return tile[static_cast<std::size_t>(y) * kMaskWidth + static_cast<std::size_t>(x)];
            }));

  CBmpLayout object;
  object.m_nWidth = kWidth;
  object.m_nHeight = kHeight;
  object.m_nBitCount = 8;
  for (std::uint32_t v = 0; v < 256; ++v) object.m_palette.push_back(v * 0x010101u);
  std::filesystem::create_directories(dir + "/objects");
  for (std::int32_t f = 0; f < frames; ++f) {
    const std::int32_t cx = 300 + f * (kWidth - 600) / std::max(frames - 1, 1), cy = kHeight / 2, r = 260;
    char name[64];
    std::snprintf(name, sizeof name, "/objects/frame%04d.bmp", f);
    WriteFile(dir + name, EncodeBmp(object, [&](std::int32_t x, std::int32_t y) {
                const std::int64_t d2 = std::int64_t{x - cx} * (x - cx) + std::int64_t{y - cy} * (y - cy);
                return d2 >= std::int64_t{r} * r ? 0u
                                                 : static_cast<std::uint32_t>(255 - 255 * d2 / (std::int64_t{r} * r));
              }));
  }
}

double Seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor seconds the finished child processes have taken so far.
double ChildCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool batchOnly = false;
  std::string program = OLMARIS_CLI;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--batch-only") batchOnly = true;
    else if (arg.rfind("--cli=", 0) == 0) program = arg.substr(6);
    else args.push_back(arg);
  }
  const std::int32_t frames = args.size() > 0 ? std::max(1, std::atoi(args[0].c_str())) : 200;
  const std::int32_t repetitions = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 3;
  const std::string prefix = args.size() > 2 ? args[2] : "";
  const std::int32_t cores = AfxProcessorCount();
  const std::string dir = std::filesystem::temp_directory_path() / "olmaris-batch-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteFixtures(dir, frames);

  std::vector<std::string> objects;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/objects")) objects.push_back(entry.path());
  std::sort(objects.begin(), objects.end());

  struct Config {
    const char* name;
    const char* options;
    const char* format;
  } configs[] = {
      {"classic BMP", "", "bmp"},
      {"classic PNG", "", "png"},
      {"fine BMP", "--fine ", "bmp"},
      {"fine PNG", "--fine ", "png"},
  };
  const std::string cli = prefix + (prefix.empty() ? "" : " ") + "'" + program + "' ";
  std::printf("%d frames of %dx%d, median of %d%s, %d cores in the affinity mask\n", frames, kWidth, kHeight,
              repetitions, prefix.empty() ? "" : (", each command run as: " + prefix).c_str(), cores);
  std::printf("%-12s %14s %12s %14s %14s %8s\n", "job", "batch fps", "cores busy", "others' cores", "single fps",
              "ratio");
  for (const Config& c : configs) {
    std::vector<double> batch, single, busy, others;
    bool ok = true;
    for (std::int32_t rep = 0; rep < repetitions && ok; ++rep) {
      std::filesystem::remove_all(dir + "/out");
      const double cpuBefore = ChildCpuSeconds(), machineBefore = MachineBusySeconds();
      const double b = Seconds(cli + c.options + "--quiet --format " + c.format + " '" + dir + "/mask.bmp' '" + dir +
                               "/objects' --out-dir '" + dir + "/out' 2>/dev/null");
      const double ours = ChildCpuSeconds() - cpuBefore;
      busy.push_back(ours / b / cores);
      others.push_back(std::max(0.0, MachineBusySeconds() - machineBefore - ours) / b);
      double s = batchOnly ? 1 : 0;
      for (const std::string& object : objects) {
        if (batchOnly) break;
        // A classic PNG frame is a studio job with the classic renderer.
        const std::string options =
            std::string(c.options) + (std::string(c.format) == "png" && !*c.options ? "--depth 25 " : "");
        const double one = Seconds(cli + options + "'" + dir + "/mask.bmp' '" + object + "' '" + dir + "/single." +
                                   c.format + "' 2>/dev/null");
        if (one < 0) {
          s = -1;
          break;
        }
        s += one;
      }
      ok = b > 0 && s > 0;
      batch.push_back(b);
      single.push_back(s);
    }
    if (!ok) {
      std::printf("%-12s %14s %12s %14s %14s %8s\n", c.name, "n/a", "", "", "n/a", "");
      std::fflush(stdout);
      continue;
    }
    const double fb = frames / Median(batch), fs = frames / Median(single);
    const std::string percent = std::to_string(int(Median(busy) * 100 + 0.5)) + " %";
    if (batchOnly)
      std::printf("%-12s %14.1f %12s %14.1f\n", c.name, fb, percent.c_str(), Median(others));
    else
      std::printf("%-12s %14.1f %12s %14.1f %14.1f %7.2fx\n", c.name, fb, percent.c_str(), Median(others), fs, fb / fs);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
