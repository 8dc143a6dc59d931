// SPDX-License-Identifier: GPL-3.0-or-later
// The measures of the quality report, shared with the tests: where the
// texture went (with a texture whose colours encode their column), what a
// reveal finds raised, and where the object projects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/Picture.h"

class CStereoImage;

// A texture `width` x `height` whose pixel's red byte is its column modulo
// 256 and green byte the column / 256.
CPicture ColumnTexture(std::int32_t width, std::int32_t height);
std::int32_t ColumnOf(const std::uint8_t* rgb);

// Over all horizontally neighbouring pixel pairs: the share whose texture
// columns (modulo the texture width) do not step by exactly 1, and the share
// that step by anything but 0, 1 or 2. Over all vertically neighbouring
// pairs: the share whose columns lie more than 2 apart either way, where the
// texture of one row is torn from the next.
struct CColumnSteps {
  double m_dNonConsecutive = 0;
  double m_dSeams = 0;
  double m_dTears = 0;
};
CColumnSteps MeasureColumnSteps(const CPicture& picture, std::int32_t textureWidth);

// A texture `width` x `height` whose colour codes its column as an angle
// around the texture's width: red and green are 128 + 127 times its cosine
// and sine. A blend of neighbouring columns, as the renderer's oversampling
// and positions between columns make, still points at the columns' mean, so
// that the column each output pixel shows can be read back from it.
CPicture AngleTexture(std::int32_t width, std::int32_t height);
// The texture column, 0 ... width, that a pixel of AngleTexture's colours shows.
double AngleColumnOf(const std::uint8_t* rgb, std::int32_t textureWidth);

// How the texture is distorted, read through AngleTexture. Over all
// horizontally neighbouring pixel pairs, with each pair's column step taken
// the short way round the texture: cuts, steps more than 3 away from 1; and
// over the windows of 4 steps starting at each pair, with cuts counted as
// 1, the texture stretched (under 0.5 columns a pixel: drawn at twice its
// width or more) or squeezed (over 2 columns a pixel). Over all vertically
// neighbouring pairs: tears, columns more than 2 apart.
struct CDistortion {
  double m_dCuts = 0;
  double m_dStretched = 0;
  double m_dSqueezed = 0;
  double m_dTears = 0;
  double Total() const { return m_dCuts + m_dStretched + m_dSqueezed; }
};
CDistortion MeasureDistortion(const CPicture& picture, std::int32_t textureWidth);

// Where MeasureDistortion finds its defects, for looking at: `picture`
// darkened, with both pixels of every cut red, the 5 pixels of every
// stretched window green and of every squeezed window blue, and both pixels
// of every tear yellow where nothing else is marked.
CPicture DistortionMap(const CPicture& picture, std::int32_t textureWidth);

// One flag a pixel, row by row.
using CPixelMask = std::vector<std::uint8_t>;

// Where the studio renderer shows the object: wherever its depth is above 0.
CPixelMask FineProjection(const CDepthMap& depth);
// Where the classic row pass shows `object` (a classic object image after
// Generate set its depth scale) on an output W x H made at viewDist: the
// midpoints of the two images of every raised far-plane point.
CPixelMask ClassicProjection(const CStereoImage& object, std::int32_t width, std::int32_t height,
                             std::int32_t viewDist);
CPixelMask Dilate(const CPixelMask& mask, std::int32_t width, std::int32_t height, std::int32_t radius);

// What a reveal finds raised: separations at least 2 pixels below the
// repeat it found. False when it finds no repeat.
bool RevealRaised(const CPicture& stereogram, CPixelMask& raised, std::int32_t& repeat, std::string& error);

struct CShapeScores {
  double m_dEchoes = 0;  // raised outside the projection dilated by 2, share of the picture
  double m_dOverlap = 0;  // intersection over union of raised and projection
};
CShapeScores ScoreShape(const CPixelMask& raised, const CPixelMask& projection, std::int32_t width,
                        std::int32_t height);

// The classic job in memory: `mask` tiled and linked over `object` with the
// command's geometry. Both are classic bitmaps; the result is converted.
bool RenderClassic(const CStereoImage& mask, const CStereoImage& object, CPicture& output,
                   std::int32_t& viewDist);
// A 24-bit classic bitmap of a picture, made through a BMP file in `folder`.
bool ClassicImageOf(const CPicture& picture, const std::string& folder, CStereoImage& image);

// Distinct separations of the classic row pass on the last row of `object`
// (make it one row high: taller objects are sampled shrunk), in pixels, of
// the links that land inside the picture.
std::int32_t ClassicSeparationCount(const CStereoImage& mask, const CStereoImage& object);

// A horizontal ramp, black at the left to white at the right, 8-bit levels.
CDepthMap RampDepth(std::int32_t width, std::int32_t height);
