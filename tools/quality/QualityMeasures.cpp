// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quality/QualityMeasures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "app/GenerateCommand.h"
#include "image/BmpWriter.h"
#include "image/PictureConvert.h"
#include "stereo/Geometry.h"
#include "stereo/Reveal.h"
#include "stereo/StereoImage.h"

CPicture ColumnTexture(std::int32_t width, std::int32_t height) {
  CPicture texture;
  texture.Allocate(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = texture.Row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x & 255);
      row[3 * x + 1] = static_cast<std::uint8_t>(x >> 8);
      row[3 * x + 2] = 0;
    }
  }
  return texture;
}

std::int32_t ColumnOf(const std::uint8_t* rgb) { return rgb[0] + 256 * rgb[1]; }

CColumnSteps MeasureColumnSteps(const CPicture& picture, std::int32_t textureWidth) {
  std::int64_t pairs = 0, nonConsecutive = 0, seams = 0;
  for (std::int32_t y = 0; y < picture.m_nHeight; ++y) {
    const std::uint8_t* row = picture.Row(y);
    for (std::int32_t x = 0; x + 1 < picture.m_nWidth; ++x) {
      std::int32_t step = (ColumnOf(row + 3 * x + 3) - ColumnOf(row + 3 * x)) % textureWidth;
      if (step < 0) step += textureWidth;
      ++pairs;
      if (step != 1) ++nonConsecutive;
      if (step > 2) ++seams;
    }
  }
  std::int64_t verticalPairs = 0, tears = 0;
  for (std::int32_t y = 0; y + 1 < picture.m_nHeight; ++y) {
    const std::uint8_t* row = picture.Row(y);
    const std::uint8_t* below = picture.Row(y + 1);
    for (std::int32_t x = 0; x < picture.m_nWidth; ++x) {
      std::int32_t apart = (ColumnOf(below + 3 * x) - ColumnOf(row + 3 * x)) % textureWidth;
      if (apart < 0) apart += textureWidth;
      ++verticalPairs;
      if (apart > 2 && apart < textureWidth - 2) ++tears;
    }
  }
  CColumnSteps steps;
  if (pairs > 0) {
    steps.m_dNonConsecutive = static_cast<double>(nonConsecutive) / static_cast<double>(pairs);
    steps.m_dSeams = static_cast<double>(seams) / static_cast<double>(pairs);
  }
  if (verticalPairs > 0) steps.m_dTears = static_cast<double>(tears) / static_cast<double>(verticalPairs);
  return steps;
}

CPicture AngleTexture(std::int32_t width, std::int32_t height) {
  CPicture texture;
  texture.Allocate(width, height);
  const double turn = 2 * std::acos(-1.0) / width;
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = texture.Row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(std::lround(128 + 127 * std::cos(turn * x)));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::lround(128 + 127 * std::sin(turn * x)));
      row[3 * x + 2] = 0;
    }
  }
  return texture;
}

double AngleColumnOf(const std::uint8_t* rgb, std::int32_t textureWidth) {
  const double angle = std::atan2(rgb[1] - 128.0, rgb[0] - 128.0);
  const double column = angle * textureWidth / (2 * std::acos(-1.0));
  return column < 0 ? column + textureWidth : column;
}

namespace {

// What a pixel of DistortionMap shows: its defects, one bit each.
enum : std::uint8_t { kMarkCut = 1, kMarkStretched = 2, kMarkSqueezed = 4, kMarkTear = 8 };

// MeasureDistortion's counts, and when `marks` is given (one a pixel, row
// by row, all 0) the defects of each pixel marked in it.
CDistortion Distortion(const CPicture& picture, std::int32_t textureWidth, std::uint8_t* marks) {
  const double W = textureWidth;
  const std::size_t width = std::size_t(std::max(0, picture.m_nWidth));
  // The difference b - a of two columns the short way round, -W/2 ... W/2.
  auto apart = [W](double a, double b) { return std::remainder(b - a, W); };
  auto mark = [&](std::int32_t y, std::size_t x, std::size_t count, std::uint8_t what) {
    if (marks == nullptr) return;
    for (std::size_t k = 0; k < count; ++k) marks[std::size_t(y) * width + x + k] |= what;
  };
  std::int64_t pairs = 0, cuts = 0, stretched = 0, squeezed = 0;
  std::vector<double> columns(width);
  std::vector<double> steps;
  for (std::int32_t y = 0; y < picture.m_nHeight; ++y) {
    const std::uint8_t* row = picture.Row(y);
    for (std::size_t x = 0; x < width; ++x) columns[x] = AngleColumnOf(row + 3 * x, textureWidth);
    steps.clear();
    for (std::size_t x = 0; x + 1 < columns.size(); ++x) {
      const double step = apart(columns[x], columns[x + 1]);
      const bool cut = std::abs(step - 1) > 3;
      cuts += cut;
      if (cut) mark(y, x, 2, kMarkCut);
      steps.push_back(cut ? 1.0 : step);
    }
    pairs += static_cast<std::int64_t>(steps.size());
    for (std::size_t x = 0; x + 4 <= steps.size(); ++x) {
      const double advance = steps[x] + steps[x + 1] + steps[x + 2] + steps[x + 3];
      stretched += advance < 4 * 0.5;
      squeezed += advance > 4 * 2.0;
      if (advance < 4 * 0.5) mark(y, x, 5, kMarkStretched);
      if (advance > 4 * 2.0) mark(y, x, 5, kMarkSqueezed);
    }
  }
  std::int64_t verticalPairs = 0, tears = 0;
  for (std::int32_t y = 0; y + 1 < picture.m_nHeight; ++y) {
    const std::uint8_t* row = picture.Row(y);
    const std::uint8_t* below = picture.Row(y + 1);
    for (std::size_t x = 0; x < width; ++x, ++verticalPairs) {
      const bool tear =
          std::abs(apart(AngleColumnOf(row + 3 * x, textureWidth), AngleColumnOf(below + 3 * x, textureWidth))) > 2;
      tears += tear;
      if (tear) {
        mark(y, x, 1, kMarkTear);
        mark(y + 1, x, 1, kMarkTear);
      }
    }
  }
  CDistortion d;
  if (pairs > 0) {
    d.m_dCuts = static_cast<double>(cuts) / static_cast<double>(pairs);
    d.m_dStretched = static_cast<double>(stretched) / static_cast<double>(pairs);
    d.m_dSqueezed = static_cast<double>(squeezed) / static_cast<double>(pairs);
  }
  if (verticalPairs > 0) d.m_dTears = static_cast<double>(tears) / static_cast<double>(verticalPairs);
  return d;
}

}  // namespace

CDistortion MeasureDistortion(const CPicture& picture, std::int32_t textureWidth) {
  return Distortion(picture, textureWidth, nullptr);
}

CPicture DistortionMap(const CPicture& picture, std::int32_t textureWidth) {
  const std::size_t width = std::size_t(std::max(0, picture.m_nWidth));
  std::vector<std::uint8_t> marks(width * std::size_t(std::max(0, picture.m_nHeight)), 0);
  Distortion(picture, textureWidth, marks.data());
  CPicture map;
  map.Allocate(picture.m_nWidth, picture.m_nHeight);
  for (std::int32_t y = 0; y < picture.m_nHeight; ++y) {
    const std::uint8_t* from = picture.Row(y);
    std::uint8_t* to = map.Row(y);
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t m = marks[std::size_t(y) * width + x];
      for (int k = 0; k < 3; ++k) to[3 * x + k] = static_cast<std::uint8_t>(from[3 * x + k] / 3);
      if (m == kMarkTear) to[3 * x] = to[3 * x + 1] = 255;
      if (m & kMarkCut) to[3 * x] = 255;
      if (m & kMarkStretched) to[3 * x + 1] = 255;
      if (m & kMarkSqueezed) to[3 * x + 2] = 255;
    }
  }
  return map;
}

CPixelMask FineProjection(const CDepthMap& depth) {
  CPixelMask mask(depth.m_depth.size());
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = depth.m_depth[i] > 0;
  return mask;
}

CPixelMask ClassicProjection(const CStereoImage& object, std::int32_t width, std::int32_t height,
                             std::int32_t viewDist) {
  CPixelMask mask(std::size_t(width) * std::size_t(height), 0);
  const CRowGeometry g = CRowGeometry::For(width, height, viewDist, kFarDepth, kEyeSep);
  for (std::int32_t r = 0; r < height; ++r) {
    const std::int32_t y = g.FarRow(r);
    for (std::int32_t s = g.sMin; s < g.sMax; ++s) {
      const std::int32_t d = object.DepthAt(s, y);
      if (d <= 0) continue;
      const std::int32_t h = g.K - d;
      auto byH = [h](std::int32_t n) { return n / h; };
      const std::int32_t mid = (LeftEyeColumn(s, g.e, g.D, byH) + RightEyeColumn(s, g.e, g.D, byH)) / 2;
      const std::int32_t x = mid - g.xMin;
      if (x >= 0 && x < width) mask[std::size_t(r) * std::size_t(width) + std::size_t(x)] = 1;
    }
  }
  return mask;
}

CPixelMask Dilate(const CPixelMask& mask, std::int32_t width, std::int32_t height, std::int32_t radius) {
  CPixelMask out(mask.size(), 0);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      if (!mask[std::size_t(y) * std::size_t(width) + std::size_t(x)]) continue;
      for (std::int32_t yy = std::max(0, y - radius); yy <= std::min(height - 1, y + radius); ++yy)
        for (std::int32_t xx = std::max(0, x - radius); xx <= std::min(width - 1, x + radius); ++xx)
          out[std::size_t(yy) * std::size_t(width) + std::size_t(xx)] = 1;
    }
  return out;
}

bool RevealRaised(const CPicture& stereogram, CPixelMask& raised, std::int32_t& repeat, std::string& error) {
  double found = 0;
  if (!FindRepeat(stereogram, {}, found, error)) return false;
  repeat = static_cast<std::int32_t>(std::lround(found));
  std::vector<float> separations;
  if (!RevealSeparations(stereogram, found, {}, separations, error)) return false;
  raised.assign(separations.size(), 0);
  for (std::size_t i = 0; i < separations.size(); ++i) raised[i] = separations[i] <= found - 2;
  return true;
}

CShapeScores ScoreShape(const CPixelMask& raised, const CPixelMask& projection, std::int32_t width,
                        std::int32_t height) {
  const CPixelMask near = Dilate(projection, width, height, 2);
  std::int64_t echoes = 0, both = 0, either = 0;
  for (std::size_t i = 0; i < raised.size(); ++i) {
    if (raised[i] && !near[i]) ++echoes;
    if (raised[i] && projection[i]) ++both;
    if (raised[i] || projection[i]) ++either;
  }
  CShapeScores scores;
  scores.m_dEchoes = static_cast<double>(echoes) / static_cast<double>(raised.size());
  scores.m_dOverlap = either > 0 ? static_cast<double>(both) / static_cast<double>(either) : 1;
  return scores;
}

bool RenderClassic(const CStereoImage& mask, const CStereoImage& object, CPicture& output,
                   std::int32_t& viewDist) {
  // Generate reads the object through g_pObject; lend it a copy.
  auto copy = std::make_unique<CStereoImage>();
  if (!copy->CreateCanvas(object, object.m_nWidth, object.m_nHeight) || !copy->Paste(object, 0, 0)) return false;
  g_pObject = std::move(copy);
  CStereoImage result;
  result.Generate(mask, *g_pObject, kDefaultViewDist, kFarDepth, kEyeSep, kDepthScale);
  viewDist = result.m_nViewDist;
  g_pObject.reset();
  return PictureFromDib(result, output);
}

bool ClassicImageOf(const CPicture& picture, const std::string& folder, CStereoImage& image) {
  CBmpLayout layout;
  layout.m_nWidth = picture.m_nWidth;
  layout.m_nHeight = picture.m_nHeight;
  const auto bytes = EncodeBmp(layout, [&](std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = picture.Row(y) + 3 * x;
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  });
  const std::string name = folder + "/quality-picture";
  {
    std::ofstream out(name + ".bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return image.Load(name);
}

std::int32_t ClassicSeparationCount(const CStereoImage& mask, const CStereoImage& object) {
  auto copy = std::make_unique<CStereoImage>();
  if (!copy->CreateCanvas(object, object.m_nWidth, object.m_nHeight) || !copy->Paste(object, 0, 0)) return 0;
  g_pObject = std::move(copy);
  CStereoImage result;
  result.Generate(mask, *g_pObject, kDefaultViewDist, kFarDepth, kEyeSep, kDepthScale);
  g_pObject.reset();
  std::set<std::int32_t> seen;
  for (std::size_t j = 0; j < result.m_pLeftMap.size(); ++j) {
    const std::int32_t l = result.m_pLeftMap[j], r = result.m_pRightMap[j];
    if (l >= result.m_xMin && r < result.m_xMax) seen.insert(r - l);
  }
  return static_cast<std::int32_t>(seen.size());
}

CDepthMap RampDepth(std::int32_t width, std::int32_t height) {
  CDepthMap depth;
  depth.Allocate(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      depth.Row(y)[x] = static_cast<std::uint16_t>((x * 255 / std::max(1, width - 1)) * 257);
  return depth;
}
