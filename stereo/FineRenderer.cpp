// SPDX-License-Identifier: GPL-3.0-or-later
#include "stereo/FineRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "stereo/Dots.h"
#include "stereo/Geometry.h"
#include "stereo/TextureLayout.h"
#include "framework/AfxThreads.h"

namespace {

using Index = std::int32_t;

// Sub-pixels a row may have (2^24: 2,097,152 pixels at 8 sub-pixels).
constexpr std::int32_t kMaxRowSubPixels = std::int32_t{1} << 24;

// What a row needs besides its buffers: the sub-pixel separations and where
// the colours come from.
struct CRowJob {
  const CDepthMap* m_pDepth = nullptr;
  CFineGeometry m_geometry;
  std::int32_t m_nOversample = 1;
  std::int32_t m_nSeparation = 0;  // S, pixels
  bool m_bInvert = false;
  bool m_bCentreSample = false;
  const std::atomic<bool>* m_pStop = nullptr;
  CRowsRendered* m_pRowsRendered = nullptr;
  CRowsArriving* m_pArriving = nullptr;  // where the rows come from and go, when set
  // A texture S wide, or none for dots.
  const CPicture* m_pTexture = nullptr;
  std::int64_t m_nTextureRows = 0;  // its vertical period (it may hold fewer rows, as many as the output)
  std::uint64_t m_nSeed = 0;
  std::vector<std::uint32_t> m_palette;  // dots
  // For each texture sub-column, 0 ... N S - 1, its pixel's column, and
  // after them that of sub-column 0 again, the one after the last.
  std::vector<std::int32_t> m_columnPixel;
  // The separation at each interpolated depth q, 0 ... 65535 2N, once a row
  // has needed it, else 0 (no separation is 0). Every thread's rows fill it;
  // each entry only ever takes its one value.
  std::unique_ptr<std::atomic<std::int32_t>[]> m_separationOfDepth;
  bool m_bTableForFarDepths = true;  // TableForFarDepths
};

// One thread's row buffers, each N times the row, and the texture's row.
struct CRowBuffers {
  std::vector<std::int32_t> m_sep;      // separation of the point centred on each sub-pixel
  std::vector<std::uint8_t> m_visible;  // seen by both eyes
  std::vector<Index> m_same;            // next sub-pixel of the same colour, or itself
  std::vector<Index> m_prev;            // the one before, or -1
  std::vector<std::int32_t> m_excess;   // at a link's right image: its LinkExcess
  std::vector<std::int64_t> m_source;   // texture position, or dots colour index
  std::vector<std::int32_t> m_demand;   // the texture layout's scratch
  std::vector<std::uint8_t> m_copies;   // the same
  std::vector<std::uint8_t> m_age;      // the same
  std::vector<std::uint64_t> m_texturePixels;  // the texture row's S pixels, as the sampling reads them
  bool m_bMixed = false;                // a colour was mixed from two of the texture's

  CRowBuffers(std::size_t subPixels, std::size_t texturePixels) : m_texturePixels(texturePixels) {
    ForEachSubPixelBuffer([subPixels](auto& buffer) { buffer.resize(subPixels); });
  }

  // Bytes a thread's buffers take at most for rows of `subPixels` sub-pixels.
  static std::int64_t Bytes(std::int64_t subPixels, std::int64_t texturePixels) {
    std::int64_t perSubPixel = 0;
    CRowBuffers none(0, 0);
    none.ForEachSubPixelBuffer([&perSubPixel](const auto& buffer) { perSubPixel += sizeof buffer[0]; });
    return subPixels * perSubPixel + texturePixels * std::int64_t{sizeof(std::uint64_t)};
  }

 private:
  // The buffers of one entry a sub-pixel, for sizing and counting them alike.
  template <class TVisit>
  void ForEachSubPixelBuffer(TVisit visit) {
    visit(m_sep);
    visit(m_visible);
    visit(m_same);
    visit(m_prev);
    visit(m_excess);
    visit(m_source);
    visit(m_demand);
    visit(m_copies);
    visit(m_age);
  }
};

// Joins sub-pixels `left` < `right` into one colour chain without undoing
// any earlier link: each chain stays sorted, and a new link is threaded into
// it where it belongs (the merge of Thimbleby, Inglis and Witten).
void Link(std::vector<Index>& same, Index left, Index right) {
  for (Index l = same[left]; l != left && l != right; l = same[left]) {
    if (l < right) {
      left = l;
    } else {
      same[left] = right;
      left = right;
      right = l;
    }
  }
  same[left] = right;
}

// Links join whole sub-pixels, at the separation rounded to one; the rest,
// under half a sub-pixel, shifts the texture position the link carries, so
// that the texture sampled between sub-columns repeats at the separation
// itself (kSeparationBits, FineRowSeparations).
std::int32_t LinkLength(std::int32_t separation) {
  return (separation + (std::int32_t{1} << (kSeparationBits - 1))) >> kSeparationBits;
}

// What a link of `separation` spans beyond it, in 1 / 2^kSeparationBits
// sub-pixel: its rounding to a whole sub-pixel, under half of one.
std::int32_t LinkExcess(std::int32_t separation) {
  return (LinkLength(separation) << kSeparationBits) - separation;
}

// The left image of the point centred on sub-pixel m; its right image lies
// `sep` right of it. An odd separation centres the point half a sub-pixel
// right of m, on every row alike, so that rows of the same depth link the
// same chains and their texture does not tear from one row to the next.
// Every separation is positive (CFineGeometry::SeparationAt is at least 0.4 S),
// so halving it is a shift.
Index LeftImage(std::int32_t sep, Index m) { return m - (sep >> 1); }

// x rounded to the nearest whole number, halves away from zero: what
// std::lround gives for every finite |x| < 2^62, without the library call.
// The truncation is exact there, and so is x - t (t lies within a factor
// of two of x, or is 0).
std::int64_t RoundHalfAway(double x) {
  const std::int64_t t = static_cast<std::int64_t>(x);
  const double rest = x - static_cast<double>(t);
  return t + (rest >= 0.5) - (rest <= -0.5);
}

// The separation, in 1 / 2^kSeparationBits sub-pixel, at the depth q / (65535 2N).
std::int32_t SeparationOfDepth(const CFineGeometry& geometry, std::int32_t N, std::int64_t q, double depthSteps) {
  const double sep = geometry.SeparationAt(static_cast<double>(q) / depthSteps) * N;
  // A scaling by a power of two, exact as std::ldexp would make it.
  constexpr double kScale = static_cast<double>(std::int32_t{1} << kSeparationBits);
  return static_cast<std::int32_t>(RoundHalfAway(sep * kScale));
}

// Neighbouring depths at most this far apart (one 8-bit level is 257)
// read their separations from the table in any picture (TableForFarDepths).
constexpr std::int32_t kNearDepths = 256;

// The separation of every sub-pixel's point: the depth interpolated
// linearly at the sub-pixel's centre, (m + 1/2) / N - 1/2 in depth-map
// pixels, in steps of 1 / (2N); `d` is the row of the depth map.
void InterpolateSeparations(const CRowJob& job, const std::uint16_t* d, CRowBuffers& rows) {
  const CDepthMap& depth = *job.m_pDepth;
  const std::int32_t W = depth.m_nWidth;
  const std::int32_t N = job.m_nOversample;
  std::int32_t* out = rows.m_sep.data();
  const std::int32_t twoN = 2 * N;
  const double depthSteps = 65535.0 * static_cast<double>(twoN);
  const CFineGeometry geometry = job.m_geometry;  // a copy: the stores below cannot touch it
  std::atomic<std::int32_t>* known = job.m_separationOfDepth.get();
  const bool tableForFar = job.m_bTableForFarDepths;
  auto separationAt = [&](std::int64_t q) {
    std::int32_t sep = known[q].load(std::memory_order_relaxed);
    if (sep == 0) {
      sep = SeparationOfDepth(geometry, N, q, depthSteps);
      known[q].store(sep, std::memory_order_relaxed);
    }
    return sep;
  };
  // `count` sub-pixels between depths a and b, the first `weight` / 2N of
  // the way to b, each next one 2 / 2N further: q = a (2N - w) + b w.
  auto interpolate = [&](std::int32_t a, std::int32_t b, std::int32_t weight, std::int32_t count, std::int32_t* to) {
    std::int64_t q = std::int64_t{a} * twoN + std::int64_t{b - a} * weight;
    const std::int64_t step = 2 * std::int64_t{b - a};
    if (!tableForFar && std::abs(b - a) > kNearDepths) {
      for (std::int32_t k = 0; k < count; ++k, q += step) to[k] = SeparationOfDepth(geometry, N, q, depthSteps);
      return;
    }
    for (std::int32_t k = 0; k < count; ++k, q += step) to[k] = separationAt(q);
  };
  // Sub-pixel k of pixel i lies (2k + 1 - N) / 2N from i's centre: between
  // i - 1 and i for the left half of the sub-pixels (k < N / 2), between i
  // and i + 1 for the right half. Inverting the depth, 65535 - each value,
  // inverts every q between them alike: 65535 2N - q.
  const std::int32_t half = N / 2;
  const std::int32_t flip = job.m_bInvert ? 65535 : 0;  // 65535 ^ v is 65535 - v for 16 bits
  for (std::int32_t i = 0; i < W; ++i, out += N) {
    const std::int32_t before = flip ^ d[i == 0 ? 0 : i - 1], here = flip ^ d[i], after = flip ^ d[i + 1 == W ? i : i + 1];
    if (before == here && here == after) {
      // Runs of one depth value, most of a picture, are filled at once: the
      // pixels up to the last whose right neighbour still has that value
      // (or the row's last pixel).
      std::int32_t last = i;
      while (last + 1 < W && (last + 2 == W || d[last + 2] == d[i])) ++last;
      const std::int32_t pixels = last - i + 1;
      std::fill(out, out + std::int64_t{pixels} * N, separationAt(std::int64_t{here} * twoN));
      out += std::int64_t{pixels - 1} * N;
      i = last;
      continue;
    }
    interpolate(before, here, N + 1, half, out);
    interpolate(here, after, 2 * half + 1 - N, N - half, out + half);
  }
}

// Whether both eyes see each sub-pixel's point: hidden-surface removal
// (Thimbleby, Inglis and Witten). Looking along one eye's line of sight, a
// nearer point in front of a farther one lies on the same side as that
// eye's image of it and has its own image of that eye on or beyond the
// farther one's. So, with the eyes converged behind the picture, a point is
// hidden from the left eye when a point left of it has its left image at or
// right of this one's, and from the right eye when a point right of it has
// its right image at or left of this one's; with crossed eyes each eye sees
// the other image. Running bounds carry the farthest image so far. Among
// the visible points, left and right images then both increase strictly:
// no sub-pixel is the same image of two points.
void RemoveHiddenPoints(const CRowJob& job, CRowBuffers& rows) {
  const Index L = job.m_pDepth->m_nWidth * job.m_nOversample;
  const bool crossed = job.m_geometry.m_bCrossEyed;
  const std::int32_t* separations = rows.m_sep.data();
  std::uint8_t* visible = rows.m_visible.data();
  std::int32_t bound = std::numeric_limits<std::int32_t>::min();
  for (Index m = 0; m < L; ++m) {
    const std::int32_t sep = LinkLength(separations[m]);
    const Index left = LeftImage(sep, m);
    const Index image = crossed ? left + sep : left;
    visible[m] = image > bound;
    bound = std::max(bound, image);
  }
  bound = std::numeric_limits<std::int32_t>::max();
  for (Index m = L - 1; m >= 0; --m) {
    const std::int32_t sep = LinkLength(separations[m]);
    const Index left = LeftImage(sep, m);
    const Index image = crossed ? left : left + sep;
    visible[m] = static_cast<std::uint8_t>(visible[m] & (image < bound));  // no branch: noise would mispredict it
    bound = std::min(bound, image);
  }
}

// The separation of every sub-pixel's point of depth row `d`, and whether both eyes see it.
void SeparateRow(const CRowJob& job, const std::uint16_t* d, CRowBuffers& rows) {
  InterpolateSeparations(job, d, rows);
  RemoveHiddenPoints(job, rows);
}

// The chains of a row: every sub-pixel that both eyes see links its two
// images, and each link's right image keeps what it spans beyond its
// separation (LinkExcess; none for dots, whose colours are whole).
void LinkChains(const CRowJob& job, CRowBuffers& rows) {
  const Index L = job.m_pDepth->m_nWidth * job.m_nOversample;
  const bool dots = job.m_pTexture == nullptr;
  for (Index m = 0; m < L; ++m) rows.m_same[m] = m;
  for (Index m = 0; m < L; ++m) {
    if (!rows.m_visible[m]) continue;
    const std::int32_t sep = LinkLength(rows.m_sep[m]);
    const Index left = LeftImage(sep, m);
    const Index right = left + sep;
    if (left < 0 || right >= L) continue;
    Link(rows.m_same, left, right);
    rows.m_excess[right] = dots ? 0 : LinkExcess(rows.m_sep[m]);
  }
  std::fill(rows.m_prev.begin(), rows.m_prev.end(), -1);
  for (Index x = 0; x < L; ++x)
    if (rows.m_same[x] != x) rows.m_prev[rows.m_same[x]] = x;
}

// Each chain of linked sub-pixels has one colour, that of its member
// nearest the picture's centre column c: its first at or right of c, or
// else its last left of c. Colours spread outward from the centre, as the
// classic pass has them, so that the rims of a shape that faces away from
// the centre have the free sub-pixels where the texture may stretch.
Index CentreOf(const CRowJob& job) { return (job.m_pDepth->m_nWidth / 2) * job.m_nOversample; }

// Dots: a chain's own member takes a colour of its own, chosen by its position.
void ColourDots(const CRowJob& job, std::int32_t y, CRowBuffers& rows) {
  const std::int32_t N = job.m_nOversample;
  const Index L = job.m_pDepth->m_nWidth * N, c = CentreOf(job);
  const std::int32_t colours = static_cast<std::int32_t>(job.m_palette.size());
  const Index* same = rows.m_same.data();
  const Index* prev = rows.m_prev.data();
  std::int64_t* source = rows.m_source.data();
  for (Index x = c; x < L; ++x)
    source[x] = prev[x] >= c ? source[prev[x]] : DotColourIndex(job.m_nSeed, x / N, y, colours);
  for (Index x = c - 1; x >= 0; --x)
    source[x] = same[x] != x ? source[same[x]] : DotColourIndex(job.m_nSeed, x / N, y, colours);
}

// The texture laid over the chains from the centre outward (stereo/TextureLayout.h).
void LayTexture(const CRowJob& job, CRowBuffers& rows) {
  CRowChains chains;
  chains.m_pSame = rows.m_same.data();
  chains.m_pPrev = rows.m_prev.data();
  chains.m_pExcess = rows.m_excess.data();
  chains.m_nLength = job.m_pDepth->m_nWidth * job.m_nOversample;
  chains.m_nCentre = CentreOf(job);
  chains.m_nPeriod = job.m_nOversample * job.m_nSeparation;
  chains.m_nOversample = job.m_nOversample;
  LayRowTexture(chains, rows.m_demand.data(), rows.m_copies.data(), rows.m_age.data(), rows.m_source.data());
}

// A colour's three channels in 16-bit lanes of one word (bits 0, 16 and
// 32), so that one multiplication weighs all three and sums of up to 256
// channel values stay within their lanes.
using PackedColour = std::uint64_t;
constexpr PackedColour kLaneLowBytes = 0x00FF'00FF'00FFull;
constexpr PackedColour kLaneHalves = 0x0080'0080'0080ull;  // 128 in each lane
PackedColour PackColour(const std::uint8_t* rgb) {
  return PackedColour{rgb[0]} | PackedColour{rgb[1]} << 16 | PackedColour{rgb[2]} << 32;
}
std::uint32_t Lane(PackedColour sum, int c) { return static_cast<std::uint32_t>(sum >> (16 * c)) & 0xFFFF; }

// One row of the texture as the sampling reads it.
struct CTextureRow {
  const PackedColour* m_pPixels = nullptr;       // the row's S pixels, packed
  const std::int32_t* m_pColumnPixel = nullptr;  // CRowJob::m_columnPixel
  std::uint32_t m_nPhaseMask = 0;                // 255, or 0 to take each sub-column whole (centre sampling)
};

// The texture's colour at position u of its row. Between sub-columns it is
// interpolated linearly, so that links shifted by part of a sub-column show
// the shift; `mixed` is set when that mixes two colours. Each lane takes
// (p (256 - t) + q t + 128) / 256, rounded down: at most 65408 before the
// shift, and p itself when t is 0 or both sub-columns lie in one pixel.
PackedColour TextureColour(const CTextureRow& texture, std::int64_t u, bool& mixed) {
  const Index column = static_cast<Index>(u >> kPhaseBits);
  const std::int32_t here = texture.m_pColumnPixel[column], next = texture.m_pColumnPixel[column + 1];
  const std::uint32_t toNext = static_cast<std::uint32_t>(u >> (kPhaseBits - 8)) & texture.m_nPhaseMask;
  mixed |= toNext != 0 && here != next;
  const PackedColour weighed = texture.m_pPixels[here] * (256 - toNext) + texture.m_pPixels[next] * toNext;
  return ((weighed + kLaneHalves) >> 8) & kLaneLowBytes;
}

// Each pixel one of the palette's colours, chosen from its sub-pixels
// (ChooseDotColour), never a blend, so that the dots keep their count of colours.
void SampleDots(const CRowJob& job, CRowBuffers& rows, std::uint8_t* out) {
  const std::int32_t W = job.m_pDepth->m_nWidth;
  const std::int32_t N = job.m_nOversample;
  const std::int64_t* source = rows.m_source.data();
  for (Index pixel = 0; pixel < W; ++pixel, out += 3) {
    const std::int64_t index =
        job.m_bCentreSample ? source[pixel * N + N / 2] : ChooseDotColour(source + pixel * N, N);
    const std::uint32_t rgb = job.m_palette[static_cast<std::size_t>(index)];
    out[0] = static_cast<std::uint8_t>(rgb >> 16);
    out[1] = static_cast<std::uint8_t>(rgb >> 8);
    out[2] = static_cast<std::uint8_t>(rgb);
  }
}

// The sub-pixels of the pixel at `first` (N of them) that show one side of
// the texture: all of them, or where the texture jumps between two of them
// (more than 2 columns), the longest run between jumps, the first of equals.
// A pixel that averaged both sides would show a colour from neither, and
// the one cut two.
void OneSide(const std::int64_t* first, std::int32_t N, std::int64_t wrap, std::int32_t& begin, std::int32_t& end) {
  const std::int64_t jump = std::int64_t{2 * N} << kPhaseBits;
  begin = 0;
  end = N;
  std::int32_t start = 0;
  for (std::int32_t k = 1; k <= N; ++k) {
    if (k < N) {
      const std::int64_t apart = std::llabs(first[k] - first[k - 1]);  // both within the period
      if (apart <= jump || wrap - apart <= jump) continue;
    }
    if (start == 0 && k == N) return;
    if (k - start > end - begin || start == 0) {
      begin = start;
      end = k;
    }
    start = k;
  }
}

// sum / count rounded, for a sum of at most kMaxOversample channel values
// and a count of 1 ... kMaxOversample: a multiplication by the rounded-up
// reciprocal in 16 bits, the same quotient as the division on that range
// (checked below for every case).
constexpr std::uint32_t kReciprocalBits = 16;
constexpr std::uint32_t kMostCount = static_cast<std::uint32_t>(kMaxOversample);
struct CReciprocals {
  std::uint32_t m_values[kMostCount + 1] = {};
  constexpr CReciprocals() {
    for (std::uint32_t count = 1; count <= kMostCount; ++count)
      m_values[count] = ((std::uint32_t{1} << kReciprocalBits) + count - 1) / count;
  }
};
constexpr CReciprocals g_reciprocals;
constexpr std::uint8_t RoundedQuotient(std::uint32_t sum, std::uint32_t count) {
  return static_cast<std::uint8_t>(((sum + count / 2) * g_reciprocals.m_values[count]) >> kReciprocalBits);
}
constexpr bool RoundedQuotientsExact() {
  for (std::uint32_t count = 1; count <= kMostCount; ++count)
    for (std::uint32_t sum = 0; sum <= 255 * count; ++sum)
      if (RoundedQuotient(sum, count) != (sum + count / 2) / count) return false;
  return true;
}
static_assert(RoundedQuotientsExact());

// Each output pixel the average of its sub-pixels' colours (a box filter
// over the supersampled row) on one side of any cut within it (OneSide), or
// for measuring the sub-pixel nearest its centre (point sampling).
void SampleRow(const CRowJob& job, std::int32_t y, CRowBuffers& rows, std::uint8_t* out) {
  const std::int32_t W = job.m_pDepth->m_nWidth;
  const std::int32_t N = job.m_nOversample;
  const std::uint8_t* textureRow = job.m_pTexture->Row(static_cast<std::int32_t>(y % job.m_nTextureRows));
  PackedColour* packed = rows.m_texturePixels.data();
  for (std::int32_t x = 0; x < job.m_nSeparation; ++x) packed[x] = PackColour(textureRow + 3 * x);
  CTextureRow texture;
  texture.m_pPixels = packed;
  texture.m_pColumnPixel = job.m_columnPixel.data();
  texture.m_nPhaseMask = job.m_bCentreSample ? 0 : 255;
  const std::int64_t wrap = std::int64_t{N * job.m_nSeparation} << kPhaseBits;
  const std::int64_t* source = rows.m_source.data();
  bool mixed = false;
  for (Index pixel = 0; pixel < W; ++pixel, out += 3) {
    const std::int64_t* first = source + std::int64_t{pixel} * N;
    std::int32_t begin = N / 2, end = N / 2 + 1;
    if (!job.m_bCentreSample) OneSide(first, N, wrap, begin, end);
    PackedColour sum = 0;
    for (std::int32_t k = begin; k < end; ++k) sum += TextureColour(texture, first[k], mixed);
    const std::uint32_t count = static_cast<std::uint32_t>(end - begin);
    for (int c = 0; c < 3; ++c) out[c] = RoundedQuotient(Lane(sum, c), count);
  }
  if (mixed) rows.m_bMixed = true;
}

// Output row y of depth row `d`: separations, chains, colours along the chains, pixels.
void RenderRow(const CRowJob& job, std::int32_t y, const std::uint16_t* d, CRowBuffers& rows, std::uint8_t* out) {
  SeparateRow(job, d, rows);
  LinkChains(job, rows);
  if (job.m_pTexture == nullptr) {
    ColourDots(job, y, rows);
    SampleDots(job, rows, out);
    return;
  }
  LayTexture(job, rows);
  SampleRow(job, y, rows, out);
}

// Depth row y and output row y: the map's and the picture's, or once they
// arrive, where the job's arriving rows say (false: never).
bool RowsOf(const CRowJob& job, std::int32_t y, CPicture* output, const std::uint16_t*& depth, std::uint8_t*& pixels) {
  if (job.m_pArriving != nullptr) return job.m_pArriving->WaitForRow(y, depth, pixels);
  depth = job.m_pDepth->Row(y);
  pixels = output->Row(y);
  return true;
}

// Renders every row, spread over threads that take rows as they finish,
// into `output` (none for arriving rows). `mixed`: some colour was mixed
// from two of the texture's.
bool RenderRows(const CRowJob& job, std::int32_t threads, CPicture* output, bool& mixed, std::string& error) {
  const std::int32_t W = job.m_pDepth->m_nWidth;
  const std::int64_t subPixels = std::int64_t{W} * job.m_nOversample;
  CRowWork work;
  work.m_nRows = job.m_pDepth->m_nHeight;
  work.m_nThreads = threads;
  work.m_nWorkPerRow = subPixels;
  const std::int64_t texturePixels = job.m_pTexture != nullptr ? job.m_nSeparation : 0;
  work.m_nBufferBytes = CRowBuffers::Bytes(subPixels, texturePixels);
  work.m_nRowsPerRun = 1;  // rows differ much in cost
  work.m_pStop = job.m_pStop;
  std::atomic<bool> anyMixed{false}, missing{false};
  // Arriving rows: a thread's buffers once it has a row that arrived, so
  // that the rows a file only claims cost nothing.
  const std::size_t buffers = job.m_pArriving != nullptr ? 0 : static_cast<std::size_t>(subPixels);
  const ERowsEnd end = RunRows(
      work, [&] { return CRowBuffers(buffers, buffers != 0 ? static_cast<std::size_t>(texturePixels) : 0); },
      [&](std::int32_t y, CRowBuffers& rows) {
        const std::uint16_t* depth = nullptr;
        std::uint8_t* pixels = nullptr;
        if (!RowsOf(job, y, output, depth, pixels)) {
          missing.store(true, std::memory_order_relaxed);
          return;
        }
        if (rows.m_sep.empty())
          rows = CRowBuffers(static_cast<std::size_t>(subPixels), static_cast<std::size_t>(texturePixels));
        RenderRow(job, y, depth, rows, pixels);
        if (rows.m_bMixed) anyMixed.store(true, std::memory_order_relaxed);
        if (job.m_pRowsRendered != nullptr) job.m_pRowsRendered->RowRendered(y, pixels);
      });
  if (job.m_pRowsRendered != nullptr) job.m_pRowsRendered->RenderEnded(end == ERowsEnd::kDone && !missing);
  if (end == ERowsEnd::kDone && missing) {
    error = "the depth map ended early";
    return false;
  }
  if (end == ERowsEnd::kOutOfMemory) {
    error = "not enough memory for the row buffers";
    return false;
  }
  if (end == ERowsEnd::kStopped) {
    error = "cancelled";
    return false;
  }
  mixed = anyMixed;
  return true;
}

// `texture` resampled to `width` columns and its height in proportion (at
// least 1), each new pixel the area-weighted mean of the pixels it covers (a
// box filter); integer arithmetic, rounded. Only the first `maxRows` rows
// are made (the output's height: no more are ever used). Returns the full
// height, the texture's vertical period.
std::int64_t ResampleTexture(const CPicture& texture, std::int32_t width, std::int32_t maxRows, CPicture& out) {
  const std::int64_t sw = texture.m_nWidth, sh = texture.m_nHeight;
  const std::int64_t period = std::max<std::int64_t>(1, (sh * width + sw / 2) / sw);
  const std::int64_t height = std::min<std::int64_t>(period, maxRows);
  if (!out.Allocate(width, static_cast<std::int32_t>(height))) throw std::bad_alloc();
  // Destination pixel j covers source [j * sw, (j + 1) * sw) in units of
  // 1 / width of a source pixel; source pixel i covers [i * width, (i + 1) * width).
  auto overlap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
  };
  for (std::int64_t j = 0; j < height; ++j) {
    const std::int64_t y0 = j * sh, y1 = (j + 1) * sh;  // in 1 / period of a source row
    for (std::int64_t i = 0; i < width; ++i) {
      const std::int64_t x0 = i * sw, x1 = (i + 1) * sw;
      std::int64_t sum[3] = {0, 0, 0};
      for (std::int64_t sy = y0 / period; sy < sh && sy * period < y1; ++sy) {
        const std::int64_t wy = overlap(y0, y1, sy * period, (sy + 1) * period);
        const std::uint8_t* row = texture.Row(static_cast<std::int32_t>(sy));
        for (std::int64_t sx = x0 / width; sx < sw && sx * width < x1; ++sx) {
          const std::int64_t w = wy * overlap(x0, x1, sx * width, (sx + 1) * width);
          for (int c = 0; c < 3; ++c) sum[c] += w * row[3 * sx + c];
        }
      }
      const std::int64_t total = sw * sh;
      std::uint8_t* p = out.Row(static_cast<std::int32_t>(j)) + 3 * i;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((sum[c] + total / 2) / total);
    }
  }
  return period;
}

// The options, and the depth map's size; its values too unless they are to arrive.
bool CheckOptions(const CDepthMap& depth, const CFineOptions& options, std::int32_t separation,
                  std::string& error, bool arriving = false) {
  if (options.m_nOversample < kMinOversample || options.m_nOversample > kMaxOversample) {
    error = "oversampling must be 1 to 8";
  } else if (!(options.m_dDepthPercent >= kMinDepthPercent && options.m_dDepthPercent <= kMaxDepthPercent)) {
    error = "depth must be 1 to 60 percent";
  } else if (separation < kMinSeparation || separation > kMaxSeparation) {
    error = "separation must be 4 to 8192 pixels";
  } else if (options.m_nThreads < 0) {
    error = "thread count must not be negative";
  } else if (depth.m_nWidth <= 0 || depth.m_nHeight <= 0 ||
             (!arriving && depth.m_depth.size() != std::size_t(depth.m_nWidth) * std::size_t(depth.m_nHeight))) {
    error = "the depth map is empty";
  } else if (depth.m_nWidth > kMaxRowSubPixels / options.m_nOversample) {
    error = "the depth map is too wide";
  } else {
    return true;
  }
  return false;
}

// Whether neighbouring pixels of far apart depths read their separations
// from the table. Their q lie a cache line apart or more, so in a small
// picture, whose rows reuse few of the table's 65535 2N entries, a lookup
// mostly misses and costs more than working the separation out; a large
// one reads each entry many times over.
bool TableForFarDepths(const CDepthMap& depth) {
  constexpr std::int64_t kReadsAnEntry = 16;
  return std::int64_t{depth.m_nWidth} * depth.m_nHeight >= kReadsAnEntry * 65535 * 2;
}

// Throws std::bad_alloc when its tables do not fit.
void Prepare(CRowJob& job, const CDepthMap& depth, const CFineOptions& options) {
  job.m_pDepth = &depth;
  job.m_nOversample = options.m_nOversample;
  job.m_bInvert = options.m_bInvert;
  job.m_bCentreSample = options.m_bCentreSample;
  job.m_pStop = options.m_pStop;
  job.m_pRowsRendered = options.m_pRowsRendered;
  job.m_geometry = CFineGeometry::For(job.m_nSeparation, options.m_dDepthPercent, options.m_bCrossEyed);
  const std::size_t subColumns = static_cast<std::size_t>(job.m_nSeparation) * static_cast<std::size_t>(job.m_nOversample);
  job.m_columnPixel.resize(subColumns + 1);
  for (std::size_t u = 0; u < subColumns; ++u)
    job.m_columnPixel[u] = static_cast<std::int32_t>(u / static_cast<std::size_t>(job.m_nOversample));
  job.m_columnPixel[subColumns] = 0;
  job.m_separationOfDepth = std::make_unique<std::atomic<std::int32_t>[]>(
      std::size_t{65535} * 2 * static_cast<std::size_t>(job.m_nOversample) + 1);
  job.m_bTableForFarDepths = TableForFarDepths(depth);
}

// The whole render: the job prepared, the output made and every row
// rendered into it; `output` is untouched unless it succeeds. Arriving rows
// (the job's) go where they say, and `output` stays untouched.
bool RenderPicture(CRowJob& job, const CDepthMap& depth, const CFineOptions& options, CPicture& output,
                   bool& mixed, std::string& error) {
  try {
    Prepare(job, depth, options);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the separations";
    return false;
  }
  if (job.m_pArriving != nullptr) return RenderRows(job, options.m_nThreads, nullptr, mixed, error);
  CPicture result;
  bool allocated = false;
  try {
    allocated = result.Allocate(depth.m_nWidth, depth.m_nHeight);
  } catch (const std::bad_alloc&) {
  }
  if (!allocated) {
    error = "the output picture is too large";
    return false;
  }
  if (!RenderRows(job, options.m_nThreads, &result, mixed, error)) return false;
  output = std::move(result);
  return true;
}

}  // namespace

CFineGeometry CFineGeometry::For(std::int32_t separation, double depthPercent, bool crossEyed) {
  const double E = kEyeSep, Z = kFarDepth, S = separation;
  // D from the separation when the eyes are wider apart, else the default.
  const double D = E > S ? (E - S) * Z / S : static_cast<double>(kDefaultViewDist);
  CFineGeometry g;
  g.m_dSeparation = S;
  g.m_dRatio = Z / (Z + D);
  g.m_dMaxHeight = depthPercent / 100;
  g.m_bCrossEyed = crossEyed;
  return g;
}

double CFineGeometry::SeparationAt(double height) const {
  const double f = height * m_dMaxHeight;
  const double nearer = m_bCrossEyed ? 1 + f : 1 - f;
  return m_dSeparation * nearer / (1 - m_dRatio * f);
}

namespace {

// RenderFine, its rows from `arriving` when set.
bool RenderTexture(const CPicture& texture, const CDepthMap& depth, const CFineOptions& options,
                   CRowsArriving* arriving, CPicture& output, std::string& error) {
  if (texture.m_nWidth <= 0 || texture.m_nHeight <= 0 ||
      texture.m_rgb.size() != std::size_t(texture.m_nWidth) * std::size_t(texture.m_nHeight) * 3) {
    error = "the texture is empty";
    return false;
  }
  const std::int32_t separation = options.m_nSeparation != 0 ? options.m_nSeparation : texture.m_nWidth;
  if (!CheckOptions(depth, options, separation, error, arriving != nullptr)) return false;

  CRowJob job;
  job.m_nSeparation = separation;
  job.m_pArriving = arriving;
  CPicture resampled;
  job.m_pTexture = &texture;
  job.m_nTextureRows = texture.m_nHeight;
  if (separation != texture.m_nWidth) {
    try {
      job.m_nTextureRows = ResampleTexture(texture, separation, depth.m_nHeight, resampled);
    } catch (const std::bad_alloc&) {
      error = "not enough memory to resample the texture";
      return false;
    }
    job.m_pTexture = &resampled;
  }
  bool mixed = false;
  if (!RenderPicture(job, depth, options, output, mixed, error)) return false;
  // Oversampling, resampling and positions between columns mix colours;
  // otherwise every pixel is one of the texture's, so its colour table
  // still holds.
  if (arriving == nullptr && options.m_nOversample == 1 && job.m_pTexture == &texture && !mixed)
    output.m_palette = texture.m_palette;
  return true;
}

}  // namespace

bool RenderFine(const CPicture& texture, const CDepthMap& depth, const CFineOptions& options,
                CPicture& output, std::string& error) {
  return RenderTexture(texture, depth, options, nullptr, output, error);
}

bool RenderFineArriving(const CPicture& texture, std::int32_t width, std::int32_t height,
                        const CFineOptions& options, CRowsArriving& rows, std::string& error) {
  CDepthMap shape;  // the size only: the values arrive through `rows`
  shape.m_nWidth = width;
  shape.m_nHeight = height;
  CFineOptions told = options;
  told.m_pRowsRendered = &rows;
  CPicture none;
  return RenderTexture(texture, shape, told, &rows, none, error);
}

bool RenderDots(const CDepthMap& depth, const CFineOptions& options, const CDotsOptions& dots,
                CPicture& output, std::string& error) {
  if (dots.m_nColours < kMinDotsColours || dots.m_nColours > kMaxDotsColours) {
    error = "dot colours must be 2 to 256";
    return false;
  }
  if (!CheckOptions(depth, options, dots.m_nSeparation, error)) return false;
  CRowJob job;
  job.m_nSeparation = dots.m_nSeparation;
  job.m_nSeed = dots.m_nSeed;
  job.m_palette = DotsPalette(dots.m_nColours);
  bool mixed = false;
  if (!RenderPicture(job, depth, options, output, mixed, error)) return false;
  // Every pixel is one of the palette's colours.
  output.m_palette = job.m_palette;
  return true;
}

bool FineRowSeparations(const CDepthMap& depth, const CFineOptions& options, std::int32_t separation,
                        std::int32_t row, std::vector<std::int32_t>& separations, std::string& error) {
  separations.clear();
  if (!CheckOptions(depth, options, separation, error)) return false;
  if (row < 0 || row >= depth.m_nHeight) {
    error = "no such row";
    return false;
  }
  CRowJob job;
  job.m_nSeparation = separation;
  try {
    Prepare(job, depth, options);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the separations";
    return false;
  }
  const Index L = depth.m_nWidth * options.m_nOversample;
  CRowBuffers rows(static_cast<std::size_t>(L), 0);
  SeparateRow(job, depth.Row(row), rows);
  for (Index m = 0; m < L; ++m) {
    const std::int32_t sep = LinkLength(rows.m_sep[m]);
    const Index left = LeftImage(sep, m);
    if (rows.m_visible[m] && left >= 0 && left + sep < L) separations.push_back(rows.m_sep[m]);
  }
  return true;
}
