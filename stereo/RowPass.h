// The row pass for the object's own depth, spread over threads.
#pragma once

#include <bit>
#include <cstdint>

class CStereoImage;

// Runs the row pass of `image`, whose geometry fields and arrays ComputeRows
// has set up, with the depth SampleObjectDepth would give for `object` (null:
// depth 0 everywhere). With a mask, each row is first tiled from it. The
// bytes, and the maps and links left for the last row, are those of the
// plain pass.
void RunObjectRows(CStereoImage& image, const CStereoImage* mask, const CStereoImage* object);

// Truncating division by h > 0 of any |n| < 2^a as (|n| * m) >> (a + b),
// where 2^(b-1) < h <= 2^b and m = ceil(2^(a+b) / h). m exceeds 2^(a+b) / h
// by less than 1, so the product overshoots |n| / h by less than
// |n| / 2^(a+b) < 1 / h: too little to reach the next integer. And
// m <= 2^(a+1), so the product stays below 2^(2a+1), within 64 bits for a <= 31.
struct CReciprocal {
  std::uint64_t m_nFactor;
  unsigned m_nShift;

  static CReciprocal For(std::int32_t h, unsigned a) {
    const unsigned shift = a + static_cast<unsigned>(std::bit_width(static_cast<std::uint32_t>(h - 1)));
    return {((std::uint64_t{1} << shift) - 1) / static_cast<std::uint64_t>(h) + 1, shift};
  }
  std::int32_t operator()(std::int32_t n) const {
    const std::uint64_t magnitude =
        n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    const auto q = static_cast<std::int32_t>(magnitude * m_nFactor >> m_nShift);
    return n < 0 ? -q : q;
  }
};

// Whether `divide` truncates t * D / h for every t0 <= t <= t1 (each t * D
// within 32 bits).
bool IsExact(const CReciprocal& divide, std::int32_t h, std::int64_t t0, std::int64_t t1,
             std::int32_t D);
