// SPDX-License-Identifier: GPL-3.0-or-later
// The reveal on all cores, on studio stereograms of a dome 3000 pixels high
// at two widths (4000 and 2000, so that the cost per megapixel shows whether
// it grows with the width), beside the floor of reading the stereogram as a
// 24-bit BMP file and writing the depth as 16-bit samples; medians of
// repetitions. Ends with the peak memory of one reveal in a fresh process
// against the picture and the depth map it makes.
//
//   olmaris-reveal-bench
//   olmaris-reveal-bench --peak WIDTH    (one reveal; prints its peak memory)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "image/Random.h"
#include "stereo/FineRenderer.h"
#include "stereo/Reveal.h"
#include "framework/AfxThreads.h"

namespace {

constexpr std::int32_t kHeight = 3000, kTexture = 128;

CPicture Stereogram(std::int32_t width) {
  CPicture texture;
  texture.Allocate(kTexture, kTexture);
  CRandom random(3);
  for (std::uint8_t& b : texture.m_rgb) b = static_cast<std::uint8_t>(random.Below(256));
  CDepthMap dome;
  dome.Allocate(width, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const double dx = (x - width / 2) / (0.375 * width), dy = (y - kHeight / 2) / 1100.0;
      const double h = 1 - dx * dx - dy * dy;
      dome.Row(y)[x] = static_cast<std::uint16_t>(h > 0 ? std::lround(std::sqrt(h) * 65535) : 0);
    }
  CPicture stereogram;
  std::string error;
  if (!RenderFine(texture, dome, {}, stereogram, error)) std::fprintf(stderr, "%s\n", error.c_str());
  return stereogram;
}

double MedianMs(std::int32_t repetitions, const std::function<void()>& work) {
  std::vector<double> times;
  for (std::int32_t i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
  return times[times.size() / 2];
}

// Reading the stereogram's BMP bytes from a file and writing the depth's.
double FloorMs(const std::string& dir, std::int32_t width) {
  const std::size_t inputBytes = 54 + std::size_t(width) * kHeight * 3, outputBytes = std::size_t(width) * kHeight * 2;
  const std::vector<char> input(inputBytes, 1);
  std::ofstream(dir + "/stereogram.bmp", std::ios::binary).write(input.data(), std::streamsize(inputBytes));
  return MedianMs(5, [&] {
    std::ifstream in(dir + "/stereogram.bmp", std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<char> output(outputBytes, 3);
    std::ofstream(dir + "/depth.png", std::ios::binary | std::ios::trunc)
        .write(output.data(), std::streamsize(outputBytes));
  });
}

int Peak(std::int32_t width) {
  const CPicture stereogram = Stereogram(width);
  CDepthMap depth;
  std::string error;
  if (!RevealDepth(stereogram, depth, error)) return 1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) {
      const double peak = std::atof(line.c_str() + 6) / 1024;
      const double data = double(stereogram.m_rgb.size() + depth.m_depth.size() * 2) / (1 << 20);
      std::printf("%d x %d: peak %.1f MiB; stereogram and depth map %.1f MiB; the rest %.1f MiB\n", width, kHeight,
                  peak, data, peak - data);
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return Peak(std::atoi(argv[2]));
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("olmaris-reveal-bench-" + std::to_string(std::rand()))).string();
  std::filesystem::create_directories(dir);
  std::printf("Cores (the affinity mask's): %d. Medians of the reveal on all cores:\n", ThreadCount(0));
  for (const std::int32_t width : {4000, 2000}) {
    const CPicture stereogram = Stereogram(width);
    CDepthMap depth;
    std::string error;
    const double reveal = MedianMs(3, [&] {
      if (!RevealDepth(stereogram, depth, error)) std::printf("  reveal failed: %s\n", error.c_str());
    });
    const double floor = FloorMs(dir, width);
    const double megapixels = double(width) * kHeight / 1e6;
    std::printf("  %d x %d: reveal %7.1f ms (%.1f ms a megapixel), floor read+write %6.1f ms, %.1f x the floor\n",
                width, kHeight, reveal, reveal / megapixels, floor, reveal / floor);
  }
  std::filesystem::remove_all(dir);
  std::fflush(stdout);
  for (const char* width : {"4000", "2000"}) {
    const std::string command = std::string("'") + argv[0] + "' --peak " + width;
    if (std::system(command.c_str()) != 0) std::printf("  peak for width %s failed\n", width);
  }
  return 0;
}
