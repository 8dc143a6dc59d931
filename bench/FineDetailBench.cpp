// SPDX-License-Identifier: GPL-3.0-or-later
// The studio renderer on detailed depth maps against a smooth one of the
// same size and options: wall time on all cores and CPU time of the whole
// process, each map's ratio to the smooth dome, and noise rows of growing
// width to show how a row's cost grows with its width (the exponent).
//
//   olmaris-fine-detail-bench [MAP ...]   (default: all; MAP a name below, or
//                                          poster/NAME, strip/NAME, exponent)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "image/Random.h"
#include "stereo/FineRenderer.h"
#include "framework/AfxThreads.h"

namespace {

constexpr std::int32_t kWidth = 4000, kHeight = 3000, kTexture = 128;
constexpr std::uint16_t kTop = 65535;

CPicture Texture(std::int32_t width) {
  CPicture texture;
  texture.Allocate(width, width);
  CRandom random(3);
  for (std::uint8_t& b : texture.m_rgb) b = static_cast<std::uint8_t>(random.Below(256));
  return texture;
}

using CHeight = std::function<std::uint16_t(std::int32_t x, std::int32_t y)>;

CDepthMap Map(std::int32_t width, std::int32_t height, const CHeight& at) {
  CDepthMap depth;
  depth.Allocate(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) depth.Row(y)[x] = at(x, y);
  return depth;
}

// A dome whose height and slope both fall smoothly to 0 at its rim.
CDepthMap Dome(std::int32_t width, std::int32_t height) {
  return Map(width, height, [width, height](std::int32_t x, std::int32_t y) {
    const double dx = (x - width / 2.0) / (0.45 * width), dy = (y - height / 2.0) / (0.45 * height);
    const double r = std::min(1.0, dx * dx + dy * dy);
    return static_cast<std::uint16_t>(kTop * (1 - r) * (1 - r));
  });
}

// Every pixel a random height (a fixed seed).
CDepthMap Noise(std::int32_t width, std::int32_t height) {
  CDepthMap depth;
  depth.Allocate(width, height);
  CRandom random(7);
  for (std::uint16_t& d : depth.m_depth) d = static_cast<std::uint16_t>(random.Below(kTop + 1));
  return depth;
}

// Raised letters about 20 points high all over: cells of 14 x 24 pixels,
// each a random set of the seven strokes of a segment display, 2 pixels thick.
CDepthMap Letters(std::int32_t width, std::int32_t height) {
  constexpr std::int32_t kCellW = 14, kCellH = 24, kStroke = 2;
  const std::int32_t cols = width / kCellW + 1, rows = height / kCellH + 1;
  std::vector<std::uint8_t> segments(std::size_t(cols) * std::size_t(rows));
  CRandom random(11);
  for (std::uint8_t& s : segments) s = static_cast<std::uint8_t>(random.Below(128));
  return Map(width, height, [&segments, cols](std::int32_t x, std::int32_t y) {
    const std::uint8_t s = segments[std::size_t(y / kCellH) * std::size_t(cols) + std::size_t(x / kCellW)];
    const std::int32_t u = x % kCellW - 2, v = y % kCellH - 2;  // within the letter's 10 x 20 box
    if (u < 0 || u >= 10 || v < 0 || v >= 20) return std::uint16_t{0};
    const bool left = u < kStroke, right = u >= 10 - kStroke;
    const bool top = v < kStroke, middle = v >= 9 && v < 9 + kStroke, bottom = v >= 20 - kStroke;
    const bool upper = v < 10, lower = v >= 10;
    const bool on = ((s & 1) && top) || ((s & 2) && middle) || ((s & 4) && bottom) || ((s & 8) && left && upper) ||
                    ((s & 16) && left && lower) || ((s & 32) && right && upper) || ((s & 64) && right && lower);
    return on ? kTop : std::uint16_t{0};
  });
}

// One-pixel columns at full height every 5 pixels.
CDepthMap Spikes(std::int32_t width, std::int32_t height) {
  return Map(width, height, [](std::int32_t x, std::int32_t) { return x % 5 == 0 ? kTop : std::uint16_t{0}; });
}

// Steps 40 pixels wide rising by a sixteenth, 16 to a flight, flight after flight.
CDepthMap Stairs(std::int32_t width, std::int32_t height) {
  return Map(width, height,
             [](std::int32_t x, std::int32_t) { return static_cast<std::uint16_t>((x / 40) % 16 * 4369); });
}

struct CTimes {
  double m_dWall = 0, m_dCpu = 0;  // seconds
};

// The least of `repeats` renders (CPU time of the whole process).
CTimes Time(const CPicture& texture, const CDepthMap& depth, const CFineOptions& options, int repeats) {
  CTimes best{1e300, 1e300};
  for (int r = 0; r < repeats; ++r) {
    CPicture output;
    std::string error;
    const std::clock_t cpu0 = std::clock();
    const auto wall0 = std::chrono::steady_clock::now();
    if (!RenderFine(texture, depth, options, output, error)) std::printf("  failed: %s\n", error.c_str());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    best.m_dWall = std::min(best.m_dWall, wall);
    best.m_dCpu = std::min(best.m_dCpu, cpu);
  }
  return best;
}

struct CCase {
  const char* m_pName;
  std::function<CDepthMap(std::int32_t, std::int32_t)> m_make;
};

bool Wanted(const std::vector<std::string>& names, const std::string& name) {
  if (names.empty()) return true;
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

void Compare(const char* title, std::int32_t width, std::int32_t height, const CFineOptions& options,
             std::int32_t textureWidth, const std::vector<CCase>& cases, const std::vector<std::string>& names) {
  std::printf("\n%s: %d x %d, %d-pixel texture, oversampling %d, separation %d\n", title, width, height,
              textureWidth, options.m_nOversample, options.m_nSeparation != 0 ? options.m_nSeparation : textureWidth);
  const CPicture texture = Texture(textureWidth);
  const CTimes dome = Time(texture, Dome(width, height), options, 3);
  std::printf("  %-8s wall %8.3f s  CPU %8.3f s\n", "dome", dome.m_dWall, dome.m_dCpu);
  for (const CCase& c : cases) {
    if (!Wanted(names, c.m_pName) && !Wanted(names, (std::string(title) + "/" + c.m_pName).c_str())) continue;
    const CTimes t = Time(texture, c.m_make(width, height), options, 2);
    std::printf("  %-8s wall %8.3f s  CPU %8.3f s  = %6.2f x / %6.2f x the dome\n", c.m_pName, t.m_dWall, t.m_dCpu,
                t.m_dWall / dome.m_dWall, t.m_dCpu / dome.m_dCpu);
    std::fflush(stdout);
  }
}

// CPU time a noise row takes at growing widths, one thread, and the
// exponent between neighbouring widths (1: linear).
void Exponent() {
  constexpr std::int32_t kRows = 40;
  std::printf("\nnoise rows, one thread, %d rows, %d-pixel texture, oversampling 4:\n", kRows, kTexture);
  const CPicture texture = Texture(kTexture);
  double last = 0;
  std::int32_t lastWidth = 0;
  for (const std::int32_t width : {1000, 4000, 16000}) {
    const CTimes t = Time(texture, Noise(width, kRows), {.m_nThreads = 1}, 2);
    const double perRow = t.m_dCpu / kRows;
    std::printf("  %6d px: %8.2f ms a row", width, perRow * 1e3);
    if (last > 0) std::printf("  exponent %.2f", std::log(perRow / last) / std::log(double(width) / lastWidth));
    std::printf("\n");
    std::fflush(stdout);
    last = perRow;
    lastWidth = width;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> names(argv + 1, argv + argc);
  std::printf("Cores (the affinity mask's): %d; least of repeated renders\n", ThreadCount(0));
  const std::vector<CCase> poster = {{"noise", Noise}, {"letters", Letters}, {"spikes", Spikes}, {"stairs", Stairs}};
  Compare("poster", kWidth, kHeight, {}, kTexture, poster, names);
  Compare("strip", kWidth, 120, {.m_nOversample = 8, .m_nSeparation = 32}, kTexture, poster, names);
  if (Wanted(names, "exponent")) Exponent();
  return 0;
}
