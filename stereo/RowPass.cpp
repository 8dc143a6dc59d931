// The row pass for the object's own depth, with the plain pass's bytes.
//
// The plain pass spends one depth sample and two divisions on every
// far-plane position of every row, and the far-plane span is K / D times the
// picture width (121 times at D = 1). Here:
// - Positions beyond the object's columns, and whole rows beyond its rows,
//   see depth 0. Their links are the same in every row and are worked out
//   once; a row costs the object's width, not the far-plane span.
// - Depth takes few values (31 with the command's scale), so each division
//   by h becomes a multiplication by a reciprocal, proven exact for the
//   range of numerators and checked on every numerator the geometry
//   produces; should a check ever fail, plain division is used throughout.
// - Rows do not depend on each other: they are spread over threads, each
//   with its own link arrays, so the result does not depend on the count.
//
// Links here hold the copy each column receives, not the far-plane
// position: the largest position landing on a column still wins, because
// positions are visited in increasing order and the last write stays.
#include "stereo/RowPass.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "stereo/StereoImage.h"

std::int32_t g_nRowThreads = 0;

bool IsExact(const CReciprocal& divide, std::int32_t h, std::int64_t t0, std::int64_t t1,
             std::int32_t D) {
  for (std::int64_t t = t0; t <= t1; ++t) {
    const std::int64_t n = t * D;
    const std::int64_t rest = n - std::int64_t{divide(static_cast<std::int32_t>(n))} * h;
    if (n >= 0 ? rest < 0 || rest >= h : rest > 0 || rest <= -h) return false;
  }
  return true;
}

namespace {

constexpr std::int32_t kNoCopy = -1;
constexpr std::int32_t kUnset = std::numeric_limits<std::int32_t>::min();
// Below this many output pixels per thread, starting a thread costs more than it saves.
constexpr std::int64_t kPixelsPerThread = 1 << 16;
constexpr std::int32_t kSumCount = 3 * 255 + 1;  // sums of three colour bytes

struct CGeometry {
  std::int32_t W, H, D, K, e, xMin, xMax, sMin, sMax;
  std::int32_t leftTop;  // the rightmost column the left pass visits, relative to the centre
};

// Truncating division by h, for when no reciprocal is proven exact.
struct CDivision {
  std::int32_t m_nDivisor;
  std::int32_t operator()(std::int32_t n) const { return n / m_nDivisor; }
};

// Index of a column in the row, or kNoCopy outside it: a narrow picture's
// leftmost column can name a partner one past the row.
std::int32_t Source(const CGeometry& g, std::int32_t x) {
  const std::int32_t i = x - g.xMin;
  return i >= 0 && i < g.W ? i : kNoCopy;
}

// The link writes of positions s0 <= s < s1, in increasing order. Only
// columns that a pass visits are kept: the right pass's from the centre
// rightward, the left pass's from the centre leftward. A right link from
// s < 0 never copies and can only replace another such link, so it is left out.
template <class TDivide, class TClassAt>
void LinkSpan(const CGeometry& g, const TDivide* divide, std::int32_t s0, std::int32_t s1,
              TClassAt classAt, std::int32_t* right, std::int32_t* left) {
  for (std::int32_t s = s0; s < s1; ++s) {
    const TDivide& byH = divide[classAt(s)];
    const std::int32_t L = byH((s + g.e) * g.D) - g.e;
    const std::int32_t R = byH((s - g.e) * g.D) + g.e;
    if (s >= 0 && R >= 0 && R < g.xMax) right[R - g.xMin] = s != NO_LINK ? Source(g, L) : kNoCopy;
    if (L >= g.xMin && L <= g.leftTop) left[L - g.xMin] = s <= 0 ? Source(g, R) : kNoCopy;
  }
}

template <class TDivide, class TClassAt>
void FillMaps(const CGeometry& g, const TDivide* divide, TClassAt classAt, std::int32_t* leftMap,
              std::int32_t* rightMap) {
  for (std::int32_t s = g.sMin; s < g.sMax; ++s) {
    const TDivide& byH = divide[classAt(s)];
    leftMap[s - g.sMin] = byH((s + g.e) * g.D) - g.e;
    rightMap[s - g.sMin] = byH((s - g.e) * g.D) + g.e;
  }
}

// Copies from the centre outward, reading the row as it is rewritten, so
// that colours propagate along chains of links.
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

// The mask repeated across row y (counted from the top), as the tiles of
// Paste leave it. The whole stored row is written, its padding zeroed, so
// that the row does not depend on the canvas having been cleared.
void TileRow(CStereoImage& image, const CStereoImage& mask, std::int32_t y) {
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

// How the object's pixels are read: directly when the whole pixel area
// lies in the block, else through PixelAt.
enum class EPixels { kPalette, k16, k24, k32, kAny };

class CRowPass {
 public:
  CRowPass(CStereoImage& image, const CStereoImage* object);
  void Run(const CStereoImage* mask);
  void StoreLastRowMaps();

 private:
  struct CScratch {
    std::vector<std::int32_t> right, left;
    std::vector<std::uint16_t> classes;  // depth class of each position of the object span
  };

  void SetUpDepth();
  void SetUpDivisions();
  void SetUpFlatLinks();
  // The object row behind row r, or -1 when the row sees depth 0 throughout.
  std::int32_t ObjectRow(std::int32_t r) const;
  void ReadClasses(std::int32_t objectRow, std::uint16_t* classes) const;
  void LinkRow(std::int32_t r, const CStereoImage* mask, CScratch& scratch);
  int ThreadCount() const;

  // Calls f with the divisions, reciprocal or plain, indexed by depth class.
  template <class F>
  void WithDivisions(F f) const {
    if (m_bReciprocals) f(m_reciprocals.data());
    else f(m_divisions.data());
  }

  CStereoImage& m_image;
  const CStereoImage* m_pObject;
  CGeometry m_g;
  // The far-plane positions over the object's columns: [m_sObjLo, m_sObjHi).
  std::int32_t m_sObjLo, m_sObjHi;
  EPixels m_ePixels = EPixels::kAny;
  std::vector<std::int32_t> m_depths{0};  // depth of each class; class 0 is depth 0
  std::uint16_t m_sumClass[kSumCount] = {};
  std::uint16_t m_paletteClass[256] = {};
  bool m_bReciprocals = false;
  std::vector<CReciprocal> m_reciprocals;
  std::vector<CDivision> m_divisions;
  // Links at depth 0, for the right and the left pass: as the positions
  // before the object's span leave them, as a whole row leaves them, and
  // the (index, copy) pairs that the positions after the span write.
  std::vector<std::int32_t> m_beforeRight, m_beforeLeft, m_flatRight, m_flatLeft;
  std::vector<std::pair<std::int32_t, std::int32_t>> m_afterRight, m_afterLeft;
};

CRowPass::CRowPass(CStereoImage& image, const CStereoImage* object)
    : m_image(image), m_pObject(object && object->m_pDib ? object : nullptr) {
  const std::int32_t D = image.m_nViewDist;
  m_g = {image.m_nWidth, image.m_nHeight, D, image.m_nFarDepth + D, image.m_nEyeSep / 2,
         image.m_xMin, image.m_xMax, image.m_sMin, image.m_sMax, std::min(0, image.m_xMax - 1)};
  const std::int32_t w = m_pObject ? m_pObject->m_nWidth : 0;
  m_sObjLo = std::clamp(-(w / 2), m_g.sMin, std::max(m_g.sMin, m_g.sMax));
  m_sObjHi = std::clamp(w - w / 2, m_sObjLo, std::max(m_sObjLo, m_g.sMax));
  if (m_pObject && m_pObject->m_nHeight <= 0) m_sObjHi = m_sObjLo;
  SetUpDepth();
  SetUpDivisions();
  SetUpFlatLinks();
}

void CRowPass::SetUpDepth() {
  if (!m_pObject || m_sObjLo == m_sObjHi) return;
  const CStereoImage& object = *m_pObject;
  // The depth of a colour depends only on the sum of its three bytes.
  auto classOf = [&](std::int32_t depth) {
    auto found = std::find(m_depths.begin(), m_depths.end(), depth);
    if (found == m_depths.end()) found = m_depths.insert(found, depth);
    return static_cast<std::uint16_t>(found - m_depths.begin());
  };
  for (std::int32_t sum = 0; sum < kSumCount; ++sum)
    m_sumClass[sum] = classOf(sum * object.m_nDepthScale / 255 / 3);

  const std::uint8_t* dib = object.m_pDib.get();
  if (object.m_nDibSize < kInfoHeaderSize) return;
  const std::int64_t pixelEnd =
      std::int64_t{DibBitsOffset(dib)} + std::int64_t{object.Stride()} * object.m_nHeight;
  if (pixelEnd > object.m_nDibSize) return;
  switch (object.m_nBitCount) {
    case 8: m_ePixels = EPixels::kPalette; break;
    case 16: m_ePixels = EPixels::k16; break;
    case 24: m_ePixels = EPixels::k24; break;
    case 32: m_ePixels = EPixels::k32; break;
    default: return;
  }
  if (m_ePixels == EPixels::kPalette) {
    for (std::uint32_t index = 0; index < 256; ++index) {
      // An index past the colour table, or an entry past the block, is black.
      const std::int64_t entry = std::int64_t{GetU32(dib + kBiSize)} + 4 * std::int64_t{index};
      std::int32_t sum = 0;
      if (index < DibNumColors(dib) && entry + 3 <= object.m_nDibSize)
        sum = dib[entry] + dib[entry + 1] + dib[entry + 2];
      m_paletteClass[index] = m_sumClass[sum];
    }
  }
}

void CRowPass::SetUpDivisions() {
  const CGeometry& g = m_g;
  const std::int32_t Z = m_image.m_nFarDepth;
  for (std::int32_t depth : m_depths) m_divisions.push_back({Z + g.D - depth});

  // The numerators are t * D with t = s - e or s + e: over the whole span
  // for depth 0, over the object's span for the other depths.
  const std::int64_t tLo = std::int64_t{g.sMin} - g.e, tHi = std::int64_t{g.sMax} - 1 + g.e;
  const std::int64_t bound = std::max(std::abs(tLo), std::abs(tHi)) * std::abs(std::int64_t{g.D});
  if (g.sMin >= g.sMax || bound >= std::int64_t{1} << 31) return;
  const auto a = static_cast<unsigned>(std::bit_width(static_cast<std::uint64_t>(bound)));
  for (std::size_t c = 0; c < m_divisions.size(); ++c) {
    const std::int32_t h = m_divisions[c].m_nDivisor;
    if (h <= 0) return;
    m_reciprocals.push_back(CReciprocal::For(h, a));
    const bool exact = c == 0 ? IsExact(m_reciprocals[c], h, tLo, tHi, g.D)
                              : IsExact(m_reciprocals[c], h, std::int64_t{m_sObjLo} - g.e,
                                        std::int64_t{m_sObjHi} - 1 + g.e, g.D);
    if (!exact) return;
  }
  m_bReciprocals = true;
}

void CRowPass::SetUpFlatLinks() {
  const CGeometry& g = m_g;
  const auto W = static_cast<std::size_t>(std::max(g.W, 0));
  auto flat = [](std::int32_t) { return 0; };
  m_beforeRight.assign(W, kNoCopy);
  m_beforeLeft.assign(W, kNoCopy);
  WithDivisions([&](const auto* divide) {
    LinkSpan(g, divide, g.sMin, m_sObjLo, flat, m_beforeRight.data(), m_beforeLeft.data());
  });

  std::vector<std::int32_t> right(W, kUnset), left(W, kUnset);
  WithDivisions([&](const auto* divide) {
    LinkSpan(g, divide, m_sObjHi, g.sMax, flat, right.data(), left.data());
  });
  for (std::size_t i = 0; i < W; ++i) {
    if (right[i] != kUnset) m_afterRight.push_back({std::int32_t(i), right[i]});
    if (left[i] != kUnset) m_afterLeft.push_back({std::int32_t(i), left[i]});
  }

  m_flatRight = m_beforeRight;
  m_flatLeft = m_beforeLeft;
  WithDivisions([&](const auto* divide) {
    LinkSpan(g, divide, m_sObjLo, m_sObjHi, flat, m_flatRight.data(), m_flatLeft.data());
  });
  for (auto [i, copy] : m_afterRight) m_flatRight[i] = copy;
  for (auto [i, copy] : m_afterLeft) m_flatLeft[i] = copy;
}

std::int32_t CRowPass::ObjectRow(std::int32_t r) const {
  if (!m_pObject || m_sObjLo == m_sObjHi) return -1;
  const std::int32_t y = (r - m_g.H / 2) * m_g.K / m_g.D;  // far-plane row behind picture row r
  const std::int32_t h = m_pObject->m_nHeight;
  const std::int32_t row = h - h / 2 - y - 1;
  return row >= 0 && row < h ? row : -1;
}

void CRowPass::ReadClasses(std::int32_t objectRow, std::uint16_t* classes) const {
  const CStereoImage& object = *m_pObject;
  const std::int32_t x0 = object.m_nWidth / 2 + m_sObjLo;
  const std::int32_t count = m_sObjHi - m_sObjLo;
  if (m_ePixels == EPixels::kAny) {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t c = object.PixelAt(x0 + i, objectRow);
      classes[i] = m_sumClass[(c & 255) + (c >> 8 & 255) + (c >> 16 & 255)];
    }
    return;
  }
  const std::uint8_t* q = object.StorageRow(objectRow);
  switch (m_ePixels) {
    case EPixels::kPalette:
      for (std::int32_t i = 0; i < count; ++i) classes[i] = m_paletteClass[q[x0 + i]];
      break;
    case EPixels::k16:
      for (std::int32_t i = 0; i < count; ++i) {
        // 5-5-5 with each channel widened to 8 bits.
        const std::uint32_t v = GetU16(q + 2 * std::size_t(x0 + i));
        auto widen = [](std::uint32_t c) { return c << 3 | c >> 2; };
        classes[i] = m_sumClass[widen(v >> 10 & 31) + widen(v >> 5 & 31) + widen(v & 31)];
      }
      break;
    case EPixels::k24:
    case EPixels::k32: {
      const std::size_t p = m_ePixels == EPixels::k24 ? 3 : 4;
      for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t* pixel = q + p * std::size_t(x0 + i);
        classes[i] = m_sumClass[pixel[0] + pixel[1] + pixel[2]];
      }
      break;
    }
    case EPixels::kAny: break;
  }
}

void CRowPass::LinkRow(std::int32_t r, const CStereoImage* mask, CScratch& scratch) {
  const CGeometry& g = m_g;
  if (mask) TileRow(m_image, *mask, r);
  const std::int32_t p = m_image.m_nBitCount / 8;
  if (g.W <= 0 || p <= 0) return;

  const std::int32_t* right = m_flatRight.data();
  const std::int32_t* left = m_flatLeft.data();
  if (const std::int32_t objectRow = ObjectRow(r); objectRow >= 0) {
    const std::size_t half = std::size_t(g.W / 2);
    std::copy(m_beforeRight.begin() + std::ptrdiff_t(half), m_beforeRight.end(),
              scratch.right.begin() + std::ptrdiff_t(half));
    std::copy_n(m_beforeLeft.begin(), half + 1, scratch.left.begin());
    ReadClasses(objectRow, scratch.classes.data());
    const std::uint16_t* classes = scratch.classes.data();
    const std::int32_t lo = m_sObjLo;
    WithDivisions([&](const auto* divide) {
      LinkSpan(g, divide, m_sObjLo, m_sObjHi, [classes, lo](std::int32_t s) { return classes[s - lo]; },
               scratch.right.data(), scratch.left.data());
    });
    for (auto [i, copy] : m_afterRight) scratch.right[std::size_t(i)] = copy;
    for (auto [i, copy] : m_afterLeft) scratch.left[std::size_t(i)] = copy;
    right = scratch.right.data();
    left = scratch.left.data();
  }

  std::uint8_t* row = m_image.StorageRow(g.H - 1 - r);
  switch (p) {
    case 1: ApplyRow<1>(row, g.W, right, left); break;
    case 2: ApplyRow<2>(row, g.W, right, left); break;
    case 3: ApplyRow<3>(row, g.W, right, left); break;
    case 4: ApplyRow<4>(row, g.W, right, left); break;
    default: ApplyRow<0>(row, g.W, right, left, std::size_t(p)); break;
  }
}

int CRowPass::ThreadCount() const {
  std::int64_t threads = g_nRowThreads;
  if (threads <= 0) {
    const std::int64_t pixels = std::int64_t{std::max(m_g.W, 1)} * std::max(m_g.H, 0);
    threads = std::min<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()),
                                     pixels / kPixelsPerThread);
  }
  return static_cast<int>(std::clamp<std::int64_t>(threads, 1, std::max(m_g.H, 1)));
}

void CRowPass::Run(const CStereoImage* mask) {
  const int threads = ThreadCount();
  std::vector<CScratch> scratch(static_cast<std::size_t>(threads));
  for (CScratch& s : scratch) {
    s.right.assign(std::size_t(std::max(m_g.W, 0)), kNoCopy);
    s.left.assign(std::size_t(std::max(m_g.W, 0)), kNoCopy);
    s.classes.assign(std::size_t(m_sObjHi - m_sObjLo), 0);
  }

  // Rows are handed out in small runs, so that threads finishing early take more.
  const std::int64_t run = std::max<std::int64_t>(1, m_g.H / (16 * threads));
  std::atomic<std::int64_t> next{0};
  auto work = [&](CScratch& own) {
    for (std::int64_t r0; (r0 = next.fetch_add(run)) < m_g.H;)
      for (std::int64_t r = r0; r < std::min<std::int64_t>(r0 + run, m_g.H); ++r)
        LinkRow(static_cast<std::int32_t>(r), mask, own);
  };

  std::vector<std::thread> pool;
  pool.reserve(scratch.size());
  for (std::size_t i = 1; i < scratch.size(); ++i) {
    // A thread that cannot be started (no thread or no memory for it)
    // leaves its rows to the others; the running ones must not be abandoned.
    try {
      pool.emplace_back(work, std::ref(scratch[i]));
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  work(scratch[0]);
  for (std::thread& t : pool) t.join();
}

void CRowPass::StoreLastRowMaps() {
  const std::int32_t objectRow = ObjectRow(m_g.H - 1);
  std::vector<std::uint16_t> classes(std::size_t(m_sObjHi - m_sObjLo), 0);
  if (objectRow >= 0) ReadClasses(objectRow, classes.data());
  auto classAt = [&](std::int32_t s) -> std::uint16_t {
    return s >= m_sObjLo && s < m_sObjHi ? classes[std::size_t(s - m_sObjLo)] : 0;
  };
  WithDivisions([&](const auto* divide) {
    FillMaps(m_g, divide, classAt, m_image.m_pLeftMap.data(), m_image.m_pRightMap.data());
  });
}

}  // namespace

void RunObjectRows(CStereoImage& image, const CStereoImage* mask, const CStereoImage* object) {
  CRowPass pass(image, object);
  pass.Run(mask);
  if (image.m_nHeight <= 0) return;
  pass.StoreLastRowMaps();
  image.BuildLinks();
}
