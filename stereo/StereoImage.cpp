// SPDX-License-Identifier: GPL-3.0-or-later
// Single-image stereogram synthesis on the geometry of stereo/Geometry.h.
#include "stereo/StereoImage.h"

#include <cstring>

#include "stereo/DepthSample.h"
#include "stereo/RowPass.h"

std::unique_ptr<CStereoImage> g_pMask;
std::unique_ptr<CStereoImage> g_pObject;
std::unique_ptr<CStereoImage> g_pOutput;
std::int32_t g_nRowThreads = 0;

std::int32_t SampleObjectDepth(std::int32_t s, std::int32_t y) {
  return g_pObject ? g_pObject->DepthAt(s, y) : 0;
}

namespace {

// The ranges and arrays of the row pass.
void BeginRowPass(CStereoImage& image) {
  const CRowGeometry g = CRowGeometry::For(image.m_nWidth, image.m_nHeight, image.m_nViewDist,
                                           image.m_nFarDepth, image.m_nEyeSep);
  image.m_xMin = g.xMin;
  image.m_xMax = g.xMax;
  image.m_sMin = g.sMin;
  image.m_sMax = g.sMax;
  image.m_pLeftMap.assign(static_cast<std::size_t>(g.Span()), 0);
  image.m_pRightMap.assign(static_cast<std::size_t>(g.Span()), 0);
  image.m_pLeftLink.assign(static_cast<std::size_t>(g.W), NO_LINK);
  image.m_pRightLink.assign(static_cast<std::size_t>(g.W), NO_LINK);
}

// The fast row pass over `image`, whose ranges and arrays BeginRowPass has
// set up, with `object`'s depth; the maps and links are left as the plain
// pass leaves them for the last row.
void RunObjectRows(CStereoImage& image, const CDibImage* mask, const CStereoImage* object) {
  CRowPassInput input;
  input.geometry = CRowGeometry::For(image.m_nWidth, image.m_nHeight, image.m_nViewDist,
                                     image.m_nFarDepth, image.m_nEyeSep);
  input.output = &image;
  input.mask = mask;
  input.object = object;
  input.depthScale = object ? object->m_nDepthScale : 0;
  input.threads = g_nRowThreads;
  input.leftMap = image.m_pLeftMap.data();
  input.rightMap = image.m_pRightMap.data();
  RunFastRowPass(input);
  if (image.m_nHeight > 0) image.BuildLinks();  // only to leave the plain pass's links
}

// Whether the classic job takes this picture: loaded, uncompressed, of 8
// bits per pixel or more.
bool Usable(const CDibImage& image) {
  return image.m_pDib && image.m_nDibSize >= kInfoHeaderSize && image.m_nWidth > 0 &&
         image.m_nHeight > 0 && image.m_nBitCount >= 8 && GetU32(image.m_pDib.get() + kBiCompression) == 0;
}

}  // namespace

bool RenderClassicStereogram(const CDibImage& mask, const CDibImage& object, CDibImage& output,
                             std::int32_t threads, std::int32_t depthScale,
                             const std::atomic<bool>* stop) {
  if (!Usable(mask) || !Usable(object)) return false;
  const std::int32_t viewDist = ViewingDistance(mask.m_nWidth, kDefaultViewDist, kFarDepth, kEyeSep);
  if (!OutputFits(mask, object.m_nWidth, object.m_nHeight, viewDist, kFarDepth, kEyeSep, depthScale))
    return false;
  // The row pass tiles and then writes every byte of every row.
  if (!output.CreateCanvas(mask, object.m_nWidth, object.m_nHeight, false)) return false;
  CRowPassInput input;
  input.geometry = CRowGeometry::For(output.m_nWidth, output.m_nHeight, viewDist, kFarDepth, kEyeSep);
  input.output = &output;
  input.mask = &mask;
  input.object = &object;
  input.depthScale = depthScale;
  input.threads = threads;
  input.stop = stop;
  return RunFastRowPass(input);
}

void CStereoImage::Generate(const CStereoImage& mask, CStereoImage& object,
                            std::int32_t defaultViewDist, std::int32_t farDepth,
                            std::int32_t eyeSep, std::int32_t depthScale) {
  m_nEyeSep = eyeSep;
  m_nFarDepth = farDepth;
  m_nViewDist = ViewingDistance(mask.m_nWidth, defaultViewDist, farDepth, eyeSep);
  object.m_nDepthScale = depthScale;

  // The row pass with the object's depth, which also tiles each row from the
  // mask just before linking it, while the row is in cache: the same bytes
  // as pasting the tiles first. It writes every byte of every row, so the
  // canvas need not be cleared first.
  CreateCanvas(mask, object.m_nWidth, object.m_nHeight, false);
  BeginRowPass(*this);
  RunObjectRows(*this, &mask, &object);
}

void CStereoImage::ComputeRows(DepthFunc depth) {
  BeginRowPass(*this);
  // The object's own depth has a fast pass; any other callback gets the
  // plain one, on this thread, one call per far-plane position.
  if (depth == SampleObjectDepth) {
    RunObjectRows(*this, nullptr, g_pObject.get());
    return;
  }

  const CRowGeometry g = CRowGeometry::For(m_nWidth, m_nHeight, m_nViewDist, m_nFarDepth, m_nEyeSep);
  for (std::int32_t r = 0; r < g.H; ++r) {
    const std::int32_t y = g.FarRow(r);
    for (std::int32_t j = 0; j < g.Span(); ++j) {
      const std::int32_t s = g.sMin + j;
      const std::int32_t h = g.K - depth(s, y);
      auto byH = [h](std::int32_t n) { return n / h; };
      m_pLeftMap[j] = LeftEyeColumn(s, g.e, g.D, byH);
      m_pRightMap[j] = RightEyeColumn(s, g.e, g.D, byH);
    }
    BuildLinks();
    ApplyLinks(r);
  }
}

void CStereoImage::BuildLinks() {
  std::fill(m_pLeftLink.begin(), m_pLeftLink.end(), NO_LINK);
  std::fill(m_pRightLink.begin(), m_pRightLink.end(), NO_LINK);
  const std::int32_t n = m_sMax - m_sMin;
  // Increasing s, so that the largest s landing on a column wins.
  for (std::int32_t j = 0; j < n; ++j) {
    if (const std::int32_t x = m_pLeftMap[j]; m_xMin <= x && x < m_xMax)
      m_pLeftLink[x - m_xMin] = m_sMin + j;
    if (const std::int32_t x = m_pRightMap[j]; m_xMin <= x && x < m_xMax)
      m_pRightLink[x - m_xMin] = m_sMin + j;
  }
}

void CStereoImage::ApplyLinks(std::int32_t row) {
  const std::int32_t W = m_nWidth;
  if (W == 0) return;
  std::uint8_t* pixels = StorageRow(m_nHeight - 1 - row);
  const std::int32_t p = m_nBitCount / 8;
  auto copy = [&](std::int32_t to, std::int32_t from) {
    // A narrow picture's leftmost column can name a partner one past the row.
    if (from < 0 || from >= W) return;
    std::memmove(pixels + std::int64_t{to} * p, pixels + std::int64_t{from} * p,
                 static_cast<std::size_t>(p));
  };

  // From the centre outward, reading the row as it is being rewritten, so
  // each colour propagates along its chain of links.
  for (std::int32_t i = W / 2; i < W; ++i) {
    const std::int32_t s = m_pRightLink[i];
    if (s != NO_LINK && s >= 0) copy(i, m_pLeftMap[s - m_sMin] - m_xMin);
  }
  for (std::int32_t i = W / 2; i >= 0; --i) {
    const std::int32_t s = m_pLeftLink[i];
    if (s != NO_LINK && s <= 0) copy(i, m_pRightMap[s - m_sMin] - m_xMin);
  }
}

std::int32_t CStereoImage::DepthAt(std::int32_t s, std::int32_t y) const {
  const std::uint32_t c = PixelAt(ObjectColumn(s, m_nWidth), ObjectStorageRow(y, m_nHeight));
  const auto sum = static_cast<std::int32_t>((c & 255) + ((c >> 8) & 255) + ((c >> 16) & 255));
  return DepthOfColourSum(sum, m_nDepthScale);
}

std::uint32_t CStereoImage::PixelAt(std::int32_t x, std::int32_t r) const {
  return SampleColour(*this, x, r);
}

std::uint32_t CStereoImage::GetCompression() const { return GetU32(m_pDib.get() + kBiCompression); }
