// SPDX-License-Identifier: GPL-3.0-or-later
// Views from a picture and its depth: rows warped forward in painter's order, holes filled from behind.
#include "stereo/ViewSynthesis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/AfxThreads.h"

namespace {

// One pixel's three bytes; a call of memmove for so few costs more than the copy.
inline void CopyPixel(const std::uint8_t* from, std::uint8_t* to) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

// A view pixel no surface reached yet.
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();
// Neighbours further apart than this in a view, in 1/256 pixel, belong to
// two surfaces: a farther one shows between them.
constexpr std::int64_t kSurfaceGap = 2 * 256;

// Fills what no surface reached of a tear's view pixels with the farther
// neighbour's surface continued: the picture's pixels beyond it mirrored at
// its edge, as long as none is nearer than it (what hid behind the nearer
// neighbour may be another object, or the nearer one itself), then the last
// one taken repeated.
void FillTear(const std::uint8_t* source, const std::int32_t* shift, const CViewTear& tear, std::int32_t width,
              std::int32_t* drawn, std::uint8_t* view) {
  const std::int32_t edgeShift = shift[tear.m_nBackground];
  std::int64_t taken = tear.m_nBackground;
  bool mirroring = true;
  for (std::int64_t j = std::max<std::int64_t>(tear.m_nFirst, 0); j < std::min<std::int64_t>(tear.m_nEnd, width); ++j) {
    const std::int64_t mirror = tear.m_nBackground - (j - tear.m_nFirst);
    if (mirroring && mirror >= 0 && shift[mirror] <= edgeShift)
      taken = mirror;
    else
      mirroring = false;
    if (drawn[j] != kNone) continue;
    CopyPixel(source + taken * 3, view + j * 3);
    drawn[j] = edgeShift;
  }
}

// Fills each run of view pixels still empty, those the row's ends leave
// (the picture has nothing beyond its edge) and any a tear did not cover.
// The run takes the pixels beside it in the view mirrored at its edge, from
// the left (where farther surfaces lie, the nearer having moved right)
// unless it starts the row, as long as none is nearer than that edge, and
// then repeats the last one taken; a row no surface reached keeps the
// picture's own row.
void FillHoles(const std::uint8_t* source, std::int32_t width, std::int32_t* drawn, std::uint8_t* view) {
  for (std::int32_t j = 0; j < width;) {
    if (drawn[j] != kNone) {
      ++j;
      continue;
    }
    const std::int32_t left = j;
    while (j < width && drawn[j] == kNone) ++j;
    const std::int32_t right = j;
    if (left == 0 && right == width) {
      std::copy_n(source, std::size_t(width) * 3, view);
      return;
    }
    // From the left edge forward, or from the right edge backward.
    const bool fromLeft = left > 0;
    const std::int32_t edge = fromLeft ? left - 1 : right;
    const std::int32_t step = fromLeft ? 1 : -1;
    const std::int32_t edgeShift = drawn[edge];
    std::int32_t taken = edge;
    bool mirroring = true;
    for (std::int32_t k = fromLeft ? left : right - 1; k >= left && k < right; k += step) {
      const std::int32_t mirror = 2 * edge - k;
      if (mirroring && mirror >= 0 && mirror < width && drawn[mirror] != kNone && drawn[mirror] <= edgeShift)
        taken = mirror;
      else
        mirroring = false;
      CopyPixel(view + std::size_t(taken) * 3, view + std::size_t(k) * 3);
      drawn[k] = edgeShift;
    }
  }
}

// Draws `colour` at `shift` into the view pixels whose centres lie in [from, to), in 1/256 pixel.
void DrawFlat(std::int64_t from, std::int64_t to, const std::uint8_t* colour, std::int32_t shift,
              std::int32_t width, std::int32_t* drawn, std::uint8_t* view) {
  const std::int64_t first = std::max<std::int64_t>(0, (from + 255) >> 8);
  const std::int64_t end = std::min<std::int64_t>(width, (to + 255) >> 8);
  for (std::int64_t j = first; j < end; ++j) {
    CopyPixel(colour, view + j * 3);
    drawn[j] = shift;
  }
}

// Warps one row whose nearer points move right (shifts grow with
// nearness). Each source pixel reaches half a pixel to either side of where
// it lands. Between neighbours a and b = a + 1 landing on one surface at
// different moves the colours are interpolated; otherwise each shows its
// own half, and where b folds behind a, or the two tear apart, nothing joins
// them. Neighbours are taken from right to left: where two points meet in
// the view the left one is nearer (it moved further), so it comes later and
// wins.
void WarpRow(const std::uint8_t* source, const std::int32_t* shift, std::int32_t width, std::int32_t* drawn,
             std::vector<CViewTear>& tears, std::uint8_t* view) {
  std::fill_n(drawn, width, kNone);
  tears.clear();
  const std::int64_t last = width - 1;
  DrawFlat(last * 256 + shift[last], last * 256 + shift[last] + 128, source + last * 3, shift[last], width, drawn,
           view);
  for (std::int64_t a = last - 1; a >= 0; --a) {
    const std::int64_t b = a + 1;
    const std::int32_t shiftA = shift[a], shiftB = shift[b];
    const std::int64_t posA = a * 256 + shiftA, posB = b * 256 + shiftB;
    const std::uint8_t* colourA = source + a * 3;
    const std::uint8_t* colourB = source + b * 3;
    // Most of a picture: one move, one view pixel between them, which takes the colour it lies nearer to.
    if (shiftA == shiftB) {
      const std::int64_t j = (posA + 255) >> 8;
      if (j >= 0 && j < width) {
        CopyPixel(j * 256 - posA < 128 ? colourA : colourB, view + j * 3);
        drawn[j] = shiftA;
      }
      continue;
    }
    if (posB <= posA || posB - posA >= kSurfaceGap) {
      DrawFlat(posB - 128, posB, colourB, shiftB, width, drawn, view);
      DrawFlat(posA, posA + 128, colourA, shiftA, width, drawn, view);
      // Torn, b moved further: it is the nearer, a's surface lies behind the gap.
      if (posB - posA >= kSurfaceGap) tears.push_back({(posA + 128 + 255) >> 8, (posB - 128 + 255) >> 8, a});
      continue;
    }
    const std::int64_t first = std::max<std::int64_t>(0, (posA + 255) >> 8);
    const std::int64_t end = std::min<std::int64_t>(width, (posB + 255) >> 8);
    for (std::int64_t j = first; j < end; ++j) {
      const auto weight = static_cast<std::int32_t>(((j * 256 - posA) << 8) / (posB - posA));
      std::uint8_t* out = view + j * 3;
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>((colourA[c] * (256 - weight) + colourB[c] * weight + 128) >> 8);
      drawn[j] = std::max(shiftA, shiftB);
    }
  }
  DrawFlat(shift[0] - 128, shift[0], source, shift[0], width, drawn, view);
  for (const CViewTear& tear : tears) FillTear(source, shift, tear, width, drawn, view);
  FillHoles(source, width, drawn, view);
}

bool InRange(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

double ViewPosition(std::int32_t index, std::int32_t count) {
  return count < 2 ? 0 : -1 + 2.0 * index / (count - 1);
}

bool CViewSynthesizer::Prepare(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options,
                               const std::vector<double>& positions, std::string& error) {
  if (!InRange(options.m_dParallaxPercent, kMinParallaxPercent, kMaxParallaxPercent)) {
    error = "the parallax must be 0.1 to 10 % of the width";
    return false;
  }
  if (!InRange(options.m_dScreenPercent, kMinScreenPercent, kMaxScreenPercent)) {
    error = "the screen plane must lie 0 to 100 % into the depth";
    return false;
  }
  const std::int32_t width = picture.m_nWidth, height = picture.m_nHeight;
  if (!PictureSizeFits(width, height, 3) || picture.m_rgb.size() != std::size_t(width) * std::size_t(height) * 3) {
    error = "the picture is empty";
    return false;
  }
  if (depth.m_nWidth != width || depth.m_nHeight != height ||
      depth.m_depth.size() != std::size_t(width) * std::size_t(height)) {
    error = "the depth map is not the picture's size";
    return false;
  }
  if (width > kMaxViewWidth) {
    error = "the picture is too wide for views (at most " + std::to_string(kMaxViewWidth) + " pixels)";
    return false;
  }
  if (positions.empty() || !std::all_of(positions.begin(), positions.end(),
                                        [](double t) { return InRange(t, kLeftEye, kRightEye); })) {
    error = "a view must lie between the eyes";
    return false;
  }

  // The disparity of depth z (0 ... 1, nearest 1) is P (z - s), P the
  // parallax in pixels and s the screen plane; a view at t moves by -t/2 of it.
  const double parallax = options.m_dParallaxPercent / 100 * width;
  const double screen = options.m_dScreenPercent / 100;
  std::vector<CView> views(positions.size());
  for (std::size_t v = 0; v < positions.size(); ++v) {
    const double move = -positions[v] / 2 * parallax;
    views[v].m_bMirrored = move < 0;
    views[v].m_shiftOfDepth.resize(65536);
    for (std::int32_t d = 0; d < 65536; ++d) {
      const double z = (options.m_bInvert ? 65535 - d : d) / 65535.0;
      views[v].m_shiftOfDepth[std::size_t(d)] =
          static_cast<std::int32_t>(std::lround(std::fabs(move) * (z - screen) * 256));
    }
  }
  m_pPicture = &picture;
  m_pDepth = &depth;
  m_options = options;
  m_views = std::move(views);
  return true;
}

void CViewSynthesizer::RenderRow(std::size_t view, std::int32_t y, CViewRowBuffers& buffers, std::uint8_t* out) const {
  const CView& v = m_views[view];
  const std::size_t width = std::size_t(Width());
  const std::uint8_t* colours = m_pPicture->Row(y);
  const std::uint16_t* depth = m_pDepth->Row(y);
  buffers.m_shift.resize(width);
  buffers.m_drawn.resize(width);
  if (!v.m_bMirrored) {
    for (std::size_t i = 0; i < width; ++i) buffers.m_shift[i] = v.m_shiftOfDepth[depth[i]];
    WarpRow(colours, buffers.m_shift.data(), Width(), buffers.m_drawn.data(), buffers.m_tears, out);
    return;
  }
  // Nearer points move left: the row is warped turned round, and turned back.
  buffers.m_mirrored.resize(width * 3);
  buffers.m_view.resize(width * 3);
  for (std::size_t i = 0; i < width; ++i) {
    const std::size_t from = width - 1 - i;
    buffers.m_shift[i] = v.m_shiftOfDepth[depth[from]];
    CopyPixel(colours + from * 3, buffers.m_mirrored.data() + i * 3);
  }
  WarpRow(buffers.m_mirrored.data(), buffers.m_shift.data(), Width(), buffers.m_drawn.data(), buffers.m_tears,
          buffers.m_view.data());
  for (std::size_t i = 0; i < width; ++i) CopyPixel(buffers.m_view.data() + (width - 1 - i) * 3, out + i * 3);
}

bool ForEachViewRow(const CViewOptions& options, std::int32_t height, std::int64_t work, std::int64_t bufferBytes,
                    const std::function<void(std::int32_t y, CViewRowBuffers& buffers)>& rows, std::string& error) {
  const CRowWork rowWork{.m_nRows = height,
                         .m_nThreads = options.m_nThreads,
                         .m_nWorkPerRow = work,
                         .m_nBufferBytes = bufferBytes,
                         .m_pStop = options.m_pStop};
  switch (RunRows(rowWork, [] { return CViewRowBuffers{}; }, rows)) {
    case ERowsEnd::kDone:
      return true;
    case ERowsEnd::kStopped:
      error = "cancelled";
      return false;
    case ERowsEnd::kOutOfMemory:
      break;
  }
  error = "out of memory";
  return false;
}

bool CViewSynthesizer::Render(std::size_t view, CPicture& output, std::string& error) const {
  CPicture result;
  if (!result.Allocate(Width(), Height())) {
    error = "the view is too large to hold";
    return false;
  }
  if (!ForEachViewRow(m_options, Height(), Width(), std::int64_t{Width()} * kViewRowBytesPerPixel,
                      [&](std::int32_t y, CViewRowBuffers& buffers) { RenderRow(view, y, buffers, result.Row(y)); },
                      error))
    return false;
  output = std::move(result);
  return true;
}

bool RenderView(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options, double position,
                CPicture& view, std::string& error) {
  CViewSynthesizer views;
  return views.Prepare(picture, depth, options, {position}, error) && views.Render(0, view, error);
}
