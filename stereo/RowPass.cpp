// SPDX-License-Identifier: GPL-3.0-or-later
// The row loop, the last piece of the fast row pass: each row is tiled
// (when a mask is given), linked from the depth classes of the object row
// behind it, and copied along its links. Rows do not depend on each other,
// so they are spread over threads, each with its own link arrays: the
// result does not depend on the count.
#include "stereo/RowPass.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "image/DibImage.h"
#include "stereo/RowPassDepth.h"
#include "stereo/RowPassDivisors.h"
#include "stereo/RowPassLinks.h"
#include "framework/AfxThreads.h"

namespace {

// The mask repeated across row y (counted from the top), as the tiles of
// Paste leave it. The whole stored row is written, its padding zeroed, so
// that the row does not depend on the canvas having been cleared.
void TileRow(CDibImage& image, const CDibImage& mask, std::int32_t y) {
  const std::int64_t p = image.m_nBitCount / 8;
  const std::int64_t rowBytes = image.m_nWidth * p;
  const auto stride = static_cast<std::size_t>(image.Stride());
  std::uint8_t* to = image.StorageRow(image.m_nHeight - 1 - y);
  if (rowBytes <= 0 || mask.m_nWidth <= 0 || mask.m_nHeight <= 0) {
    std::memset(to, 0, stride);  // nothing to paste: the row stays blank
    return;
  }
  const std::uint8_t* from = mask.StorageRow(mask.m_nHeight - 1 - y % mask.m_nHeight);
  std::int64_t filled = std::min(std::int64_t{mask.m_nWidth} * p, rowBytes);
  std::memcpy(to, from, std::size_t(filled));
  // Doubling keeps the filled part a whole number of tiles.
  while (filled < rowBytes) {
    const std::int64_t part = std::min(filled, rowBytes - filled);
    std::memcpy(to + filled, to, std::size_t(part));
    filled += part;
  }
  std::memset(to + rowBytes, 0, stride - std::size_t(rowBytes));
}

// Copies from the centre outward, reading the row as it is rewritten, so
// that colours propagate along chains of links: the right pass first, from
// W / 2 rightward, then the left pass from W / 2 leftward.
// P is the pixel size when known at compile time, else 0 and `size` gives it.
template <std::size_t P>
void ApplyRow(std::uint8_t* row, std::int32_t W, const std::int32_t* right, const std::int32_t* left,
              std::size_t size = P) {
  const std::size_t p = P != 0 ? P : size;
  auto copy = [&](std::int32_t to, std::int32_t from) {
    if constexpr (P != 0) {
      // Through a temporary, so that the copy of a known size is inlined.
      std::uint8_t pixel[P];
      std::memcpy(pixel, row + std::size_t(from) * P, P);
      std::memcpy(row + std::size_t(to) * P, pixel, P);
    } else {
      std::memmove(row + std::size_t(to) * p, row + std::size_t(from) * p, p);
    }
  };
  for (std::int32_t i = W / 2; i < W; ++i)
    if (right[i] != kNoCopy) copy(i, right[i]);
  for (std::int32_t i = W / 2; i >= 0; --i)
    if (left[i] != kNoCopy) copy(i, left[i]);
}

class CRowPass {
 public:
  explicit CRowPass(const CRowPassInput& input)
      : m_in(input),
        m_g(input.geometry),
        m_classes(m_g, input.object, input.depthScale),
        m_divisors(m_g, m_classes.Depths(), m_classes.SpanLo(), m_classes.SpanHi()),
        m_flat(m_g, m_divisors, m_classes.SpanLo(), m_classes.SpanHi()) {}

  bool Run();
  void StoreLastRowMaps();

 private:
  // What one thread links its rows in.
  struct CScratch {
    CScratch(const CRowGeometry& g, const CDepthClasses& depth)
        : right(Width(g), kNoCopy), left(Width(g), kNoCopy), classes(Span(depth), 0) {}
    static std::size_t Width(const CRowGeometry& g) { return std::size_t(std::max(g.W, 0)); }
    static std::size_t Span(const CDepthClasses& c) { return std::size_t(c.SpanHi() - c.SpanLo()); }
    static std::int64_t Bytes(const CRowGeometry& g, const CDepthClasses& c) {
      return std::int64_t(Width(g) * (sizeof right[0] + sizeof left[0]) + Span(c) * sizeof classes[0]);
    }

    std::vector<std::int32_t> right, left;
    std::vector<std::uint16_t> classes;  // depth class of each position over the object
  };

  void LinkRow(std::int32_t r, CScratch& scratch);

  const CRowPassInput& m_in;
  const CRowGeometry& m_g;
  CDepthClasses m_classes;
  CDivisors m_divisors;
  CFlatLinks m_flat;
};

void CRowPass::LinkRow(std::int32_t r, CScratch& scratch) {
  if (m_in.mask) TileRow(*m_in.output, *m_in.mask, r);
  const std::int32_t p = m_in.output->m_nBitCount / 8;
  if (m_g.W <= 0 || p <= 0) return;

  const std::int32_t* right = m_flat.FlatRight();
  const std::int32_t* left = m_flat.FlatLeft();
  if (const std::int32_t objectRow = m_classes.ObjectRow(r); objectRow >= 0) {
    m_flat.Begin(scratch.right.data(), scratch.left.data());
    m_classes.Read(objectRow, scratch.classes.data());
    const std::uint16_t* classes = scratch.classes.data();
    const std::int32_t lo = m_classes.SpanLo();
    m_divisors.With([&](const auto* divide) {
      LinkSpan(m_g, divide, lo, m_classes.SpanHi(), [classes, lo](std::int32_t s) { return classes[s - lo]; },
               scratch.right.data(), scratch.left.data());
    });
    m_flat.Finish(scratch.right.data(), scratch.left.data());
    right = scratch.right.data();
    left = scratch.left.data();
  }

  std::uint8_t* row = m_in.output->StorageRow(m_g.H - 1 - r);
  switch (p) {
    case 1: ApplyRow<1>(row, m_g.W, right, left); break;
    case 2: ApplyRow<2>(row, m_g.W, right, left); break;
    case 3: ApplyRow<3>(row, m_g.W, right, left); break;
    case 4: ApplyRow<4>(row, m_g.W, right, left); break;
    default: ApplyRow<0>(row, m_g.W, right, left, std::size_t(p)); break;
  }
}

bool CRowPass::Run() {
  CRowWork work;
  work.m_nRows = std::max(m_g.H, 0);
  work.m_nThreads = std::max(m_in.threads, 0);
  work.m_nWorkPerRow = std::max(m_g.W, 1);  // output pixels
  work.m_nBufferBytes = CScratch::Bytes(m_g, m_classes);
  work.m_pStop = m_in.stop;
  const ERowsEnd end = RunRows(
      work, [&] { return CScratch(m_g, m_classes); }, [&](std::int32_t r, CScratch& own) { LinkRow(r, own); });
  if (end == ERowsEnd::kOutOfMemory) throw std::bad_alloc();
  return end == ERowsEnd::kDone;
}

void CRowPass::StoreLastRowMaps() {
  const std::int32_t lo = m_classes.SpanLo(), hi = m_classes.SpanHi();
  std::vector<std::uint16_t> classes(std::size_t(hi - lo), 0);
  if (const std::int32_t objectRow = m_classes.ObjectRow(m_g.H - 1); objectRow >= 0)
    m_classes.Read(objectRow, classes.data());
  auto classAt = [&](std::int32_t s) -> std::uint16_t {
    return s >= lo && s < hi ? classes[std::size_t(s - lo)] : 0;
  };
  m_divisors.With([&](const auto* divide) { FillMaps(m_g, divide, classAt, m_in.leftMap, m_in.rightMap); });
}

}  // namespace

bool RunFastRowPass(const CRowPassInput& input) {
  CRowPass pass(input);
  if (!pass.Run()) return false;
  // Only to leave the plain pass's state: the maps of the last row.
  if (input.geometry.H > 0 && input.leftMap && input.rightMap) pass.StoreLastRowMaps();
  return true;
}
