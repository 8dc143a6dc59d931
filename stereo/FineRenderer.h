// SPDX-License-Identifier: GPL-3.0-or-later
// The studio renderer: stereograms whose background repeats at exactly the
// texture's width, with hidden-surface removal, symmetric links that never
// overwrite each other, horizontal oversampling and the depth map's full
// precision.
//
// Each picture row is linked at N times its width (N the oversampling). The
// depth map is sampled at every sub-pixel, interpolated between its pixels,
// and gives the separation of the surface point whose two images lie
// centred on that sub-pixel, kept to 1 / 256 sub-pixel. A point that one
// eye cannot see links nothing. Links join whole sub-pixels; what the
// separation falls short of or beyond its link shifts the texture position
// the link carries, and the texture is sampled between its sub-columns, so
// that the picture repeats at the separation itself rather than at whole
// sub-pixels.
// Links are merged into chains of sub-pixels that must share a colour, so
// that no link ever undoes another. Each chain takes its colour at its
// member nearest the centre column, and colours spread outward from there
// as in the classic pass. The texture is laid over those members chain by
// chain from the centre outward, each run of them evenly between the
// texture beside it, or at the texture's width and cut once where it cannot
// join within half to twice that width (stereo/TextureLayout.h), so that
// the texture is neither streaked nor cut at every pixel. Each output pixel
// is the average of its N sub-pixels, of those on one side where the
// texture is cut within it (or, for measuring, the one nearest its centre).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "image/Picture.h"

// Told of each row as the renderer finishes it, so that a job can write the
// rows while the rest are rendered.
class CRowsRendered {
 public:
  // Row y's pixels, final; called from the render's threads, once a row.
  virtual void RowRendered(std::int32_t y, const std::uint8_t* pixels) = 0;
  // The render's rows are over (`done`: all of them made); called before
  // their memory can go.
  virtual void RenderEnded(bool done) = 0;

 protected:
  ~CRowsRendered() = default;
};

// Where a render takes a depth map that arrives row by row and puts its
// pixels; told of the rows as CRowsRendered says.
class CRowsArriving : public CRowsRendered {
 public:
  // Depth row y (the map's width of values) and the memory of output row y
  // (3 bytes a pixel), once the depth row is there: waits for it. False
  // when it never comes. Called from the render's threads, once a row.
  virtual bool WaitForRow(std::int32_t y, const std::uint16_t*& depth, std::uint8_t*& pixels) = 0;

 protected:
  ~CRowsArriving() = default;
};

struct CFineOptions {
  std::int32_t m_nOversample = 4;   // sub-pixels a pixel, 1 ... 8
  double m_dDepthPercent = 25;      // white's height over the background, % of the far-plane distance, 1 ... 60
  bool m_bInvert = false;           // black nearest
  bool m_bCrossEyed = false;        // for viewing with crossed eyes
  std::int32_t m_nSeparation = 0;   // background separation; 0: the texture's width
  std::int32_t m_nThreads = 0;      // 0: one per core
  // Each output pixel takes the colour of the sub-pixel nearest its centre
  // instead of the average of all N: for measuring where the texture went.
  bool m_bCentreSample = false;
  // When set, every worker asks it before each row; once it holds true the
  // render stops and fails with "cancelled", leaving the output untouched.
  const std::atomic<bool>* m_pStop = nullptr;
  // When set, told of the rows as they are rendered.
  CRowsRendered* m_pRowsRendered = nullptr;

  bool operator==(const CFineOptions&) const = default;
};

struct CDotsOptions {
  std::uint64_t m_nSeed = 1;
  std::int32_t m_nColours = 8;      // 2 ... 256
  std::int32_t m_nSeparation = 96;  // background separation

  bool operator==(const CDotsOptions&) const = default;
};

// Limits of the options, for callers that check them first.
constexpr std::int32_t kMinOversample = 1;
constexpr std::int32_t kMaxOversample = 8;
constexpr double kMinDepthPercent = 1;
constexpr double kMaxDepthPercent = 60;
constexpr std::int32_t kMinSeparation = 4;
constexpr std::int32_t kMaxSeparation = 8192;
constexpr std::int32_t kMinDotsColours = 2;
constexpr std::int32_t kMaxDotsColours = 256;

// The viewing model of the studio renderer: the classic geometry (eyes E
// apart, background Z behind the picture, D from the background separation
// S so that E * Z / (Z + D) = S), without truncations. With f the height of
// a point as a fraction of Z, its separation is S (1 - f) / (1 - r f), where
// r = Z / (Z + D) = S / E; crossed eyes fuse S (1 + f) / (1 - r f) instead.
// A background at least E wide keeps the classic default D and widens the
// eyes to S (Z + D) / Z, so that it still repeats at S.
struct CFineGeometry {
  double m_dSeparation = 0;  // S, pixels
  double m_dRatio = 0;       // r
  double m_dMaxHeight = 0;   // f of the nearest depth
  bool m_bCrossEyed = false;

  static CFineGeometry For(std::int32_t separation, double depthPercent, bool crossEyed);
  // Separation in pixels of a point at `height` (0 ... 1 of the nearest depth).
  double SeparationAt(double height) const;
};

// Renders `depth` (65535 nearest) with `texture` tiled from the top-left
// corner; the output has the depth map's size. A depth map that is 0
// everywhere (65535 with m_bInvert) gives exactly the tiled texture
// (resampled to the separation when one is set). False with a one-line
// reason, and `output` untouched, for out-of-range options, empty inputs, a
// row of more than 2^24 sub-pixels, an output too large to hold or a stop
// ("cancelled").
bool RenderFine(const CPicture& texture, const CDepthMap& depth, const CFineOptions& options,
                CPicture& output, std::string& error);

// RenderFine on a width × height depth map whose rows arrive through
// `rows`, the pixels going where it says (so no colour table is kept): the
// same pixels. False as RenderFine, and with "the depth map ended early"
// once a row never came (RenderEnded then says so too).
bool RenderFineArriving(const CPicture& texture, std::int32_t width, std::int32_t height,
                        const CFineOptions& options, CRowsArriving& rows, std::string& error);

// The same without a texture: each chain gets a colour of DotsPalette,
// chosen by DotColourIndex from the seed and the position of the output
// pixel its member nearest the centre lies in. Each output pixel takes one
// of its sub-pixels' colours (ChooseDotColour), so that the picture holds
// the palette's colours only; its m_palette is the palette. The separation is dots' (the
// options' m_nSeparation is not used).
bool RenderDots(const CDepthMap& depth, const CFineOptions& options, const CDotsOptions& dots,
                CPicture& output, std::string& error);

// Separations are kept in 1 / 2^kSeparationBits sub-pixel.
constexpr unsigned kSeparationBits = 8;

// For measuring: the separations, in 1 / (2^kSeparationBits N) pixel, of the
// points of one row that both eyes see and whose two images lie in the
// picture.
bool FineRowSeparations(const CDepthMap& depth, const CFineOptions& options, std::int32_t separation,
                        std::int32_t row, std::vector<std::int32_t>& separations, std::string& error);
