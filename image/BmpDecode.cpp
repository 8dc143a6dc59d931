// SPDX-License-Identifier: GPL-3.0-or-later
// The studio's BMP reader. Every field is read one little-endian value at a
// time from a buffer whose length is known; sizes are compared before they
// are subtracted and multiplied in 64 bits only after a division check.
#include "image/BmpDecode.h"

#include <algorithm>
#include <new>

#include "framework/AfxThreads.h"

#include "image/DibImage.h"
#include "image/PixelStore.h"

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;   // OS/2 1.x: 16-bit sizes, 3-byte table entries
constexpr std::uint32_t kOs2ShortSize = 16;     // OS/2 2.x, the fields past bit count left out
constexpr std::uint32_t kOs2HeaderSize = 64;    // OS/2 2.x, whole
constexpr std::uint32_t kV2HeaderSize = 52;     // red, green and blue masks in the header
constexpr std::uint32_t kV3HeaderSize = 56;     // ... and alpha
constexpr std::uint32_t kBmpJpeg = 4;  // also OS/2's run-length 24
constexpr std::uint32_t kBmpPng = 5;

BmpError Fail(BmpError error, std::string& reason, const char* text) {
  reason = text;
  return error;
}

bool Contiguous(std::uint32_t mask) {
  if (mask == 0) return true;
  while ((mask & 1) == 0) mask >>= 1;
  return (mask & (mask + 1)) == 0;
}

// One bit-field channel: where it sits, how wide it is, and its values
// widened to 8 bits (fields of up to 8 bits) or cut to their top 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  std::int32_t shift = 0;
  std::int32_t bits = 0;
  std::uint8_t table[256] = {};

  explicit Channel(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    while ((m & 1) == 0) {
      m >>= 1;
      ++shift;
    }
    while (m != 0) {
      m >>= 1;
      ++bits;
    }
    if (bits <= 8)
      for (std::uint32_t v = 0; v < (1u << bits); ++v) table[v] = WidenChannel(v, bits);
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    return bits <= 8 ? table[v] : static_cast<std::uint8_t>(v >> (bits - 8));
  }
};

std::uint8_t OnBlack(std::uint32_t colour, std::uint32_t alpha) {
  return static_cast<std::uint8_t>((colour * alpha + 127) / 255);
}

void PutRgb(std::uint8_t* to, std::uint32_t rgb) {
  to[0] = static_cast<std::uint8_t>(rgb >> 16);
  to[1] = static_cast<std::uint8_t>(rgb >> 8);
  to[2] = static_cast<std::uint8_t>(rgb);
}

// Bytes a stored row of `width` pixels takes, padded to 4 bytes, and unpadded.
std::int64_t RowStride(std::int64_t width, std::int64_t bits) { return (width * bits + 31) / 32 * 4; }
std::int64_t RowBytes(std::int64_t width, std::int64_t bits) { return (width * bits + 7) / 8; }

// Compression and bit count together; OS/2 2.x gives 3 and 4 other meanings.
BmpError CheckCompression(const CBmpInfo& info, bool os2, std::string& reason) {
  const std::int32_t bits = info.m_nBitCount;
  const std::uint32_t compression = info.m_nCompression;
  if (os2 && compression >= kBmpBitFields)
    return Fail(BmpError::kUnsupported, reason, "unsupported OS/2 BMP compression");
  if (compression == kBmpJpeg || compression == kBmpPng)
    return Fail(BmpError::kUnsupported, reason, "BMP with an embedded JPEG or PNG");
  switch (compression) {
    case kBmpRgb:
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail(BmpError::kUnsupported, reason, "unsupported BMP bit count");
      break;
    case kBmpRle8:
    case kBmpRle4:
      if (bits != (compression == kBmpRle8 ? 8 : 4))
        return Fail(BmpError::kMalformed, reason, "run-length BMP with a wrong bit count");
      if (info.m_bTopDown) return Fail(BmpError::kUnsupported, reason, "top-down run-length BMP");
      break;
    case kBmpBitFields:
    case kBmpAlphaBitFields:
      if (bits != 16 && bits != 32) return Fail(BmpError::kUnsupported, reason, "unsupported BMP bit count");
      break;
    default:
      return Fail(BmpError::kUnsupported, reason, "unsupported BMP compression");
  }
  return BmpError::kNone;
}

// The bit-field masks: after a 40-byte header, or inside the longer ones;
// 16 and 32 bits without them take the usual ones. Moves `tableStart` past
// masks that follow a 40-byte header, and sets bit fields of either kind
// to kBmpBitFields.
BmpError ReadMasks(const std::uint8_t* h, std::size_t size, CBmpInfo& info, std::size_t& tableStart,
                   std::string& reason) {
  const std::uint32_t headerSize = info.m_nHeaderSize;
  const std::int32_t bits = info.m_nBitCount;
  const std::uint32_t compression = info.m_nCompression;
  if (compression == kBmpBitFields || compression == kBmpAlphaBitFields) {
    // A 40-byte header is followed by three masks, or four with alpha; the
    // longer headers hold them, alpha from 56 bytes on.
    std::size_t count = headerSize >= kV3HeaderSize ? 4 : 3;
    if (headerSize == kInfoHeaderSize) count = compression == kBmpAlphaBitFields ? 4 : 3;
    const std::uint8_t* at = h + kInfoHeaderSize;
    if (headerSize == kInfoHeaderSize) {
      if (size - tableStart < 4 * count) return Fail(BmpError::kTruncated, reason, "truncated BMP header");
      tableStart += 4 * count;
    }
    for (std::size_t i = 0; i < count; ++i) info.m_masks[i] = GetU32(at + 4 * i);
    info.m_nCompression = kBmpBitFields;
  } else if (bits == 16) {
    info.m_masks[0] = 0x7C00;
    info.m_masks[1] = 0x03E0;
    info.m_masks[2] = 0x001F;
  } else if (bits == 32) {
    info.m_masks[0] = 0xFF0000;
    info.m_masks[1] = 0x00FF00;
    info.m_masks[2] = 0x0000FF;
  }
  for (std::uint32_t mask : info.m_masks) {
    if (!Contiguous(mask) || (bits == 16 && mask > 0xFFFF))
      return Fail(BmpError::kMalformed, reason, "bad BMP bit-field masks");
  }
  return BmpError::kNone;
}

// The colour table: clrUsed entries (at most 2^bits are used), 3 bytes
// each after a core header. The pixels start at bfOffBits when it points
// past the headers, else right after the table.
BmpError ReadColourTable(const std::uint8_t* data, std::size_t size, std::size_t tableStart, std::uint32_t clrUsed,
                         bool core, CBmpInfo& info, std::string& reason) {
  const std::int32_t bits = info.m_nBitCount;
  const std::size_t entrySize = core ? 3 : 4;
  std::uint64_t declared = clrUsed;
  if (bits <= 8 && (declared == 0 || declared > (1u << bits))) declared = 1u << bits;
  const std::uint64_t offBits = GetU32(data + kBfOffBits);
  std::size_t tableEnd = size;
  if (offBits >= tableStart) {
    info.m_nPixelOffset = static_cast<std::size_t>(offBits);
    tableEnd = std::min(size, info.m_nPixelOffset);
  } else {
    const std::uint64_t computed = tableStart + declared * entrySize;
    if (computed > size) return Fail(BmpError::kTruncated, reason, "truncated BMP colour table");
    info.m_nPixelOffset = static_cast<std::size_t>(computed);
  }
  if (bits <= 8) {
    const std::size_t entries = std::min<std::size_t>(declared, (tableEnd - tableStart) / entrySize);
    if (entries == 0) return Fail(BmpError::kTruncated, reason, "truncated BMP colour table");
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = data + tableStart + entrySize * i;
      info.m_palette.push_back(std::uint32_t{e[2]} << 16 | std::uint32_t{e[1]} << 8 | e[0]);
    }
  }
  return BmpError::kNone;
}

}  // namespace

BmpError ReadBmpInfo(const std::uint8_t* data, std::size_t size, CBmpInfo& info, std::string& reason) {
  info = CBmpInfo();
  size = std::min(size, kBmpHeadBytes);
  if (size < 2 || GetU16(data) != kBmpSignature) return Fail(BmpError::kNotBmp, reason, "not a BMP file");
  if (size < kFileHeaderSize + 4) return Fail(BmpError::kTruncated, reason, "truncated BMP header");
  const std::uint8_t* h = data + kFileHeaderSize;
  const std::uint32_t headerSize = GetU32(h);
  const bool core = headerSize == kCoreHeaderSize;
  const bool os2 = headerSize == kOs2ShortSize || headerSize == kOs2HeaderSize;
  const bool windows = headerSize == kInfoHeaderSize || headerSize == kV2HeaderSize || headerSize == kV3HeaderSize ||
                       headerSize == std::uint32_t(kV4HeaderSize) || headerSize == std::uint32_t(kV5HeaderSize);
  if (!core && !os2 && !windows)
    return Fail(BmpError::kUnsupported, reason, "unsupported BMP header size");
  if (size - kFileHeaderSize < headerSize) return Fail(BmpError::kTruncated, reason, "truncated BMP header");
  info.m_nHeaderSize = headerSize;

  std::int64_t width, height;
  std::uint32_t planes, clrUsed = 0;
  if (core) {
    width = GetU16(h + 4);
    height = GetU16(h + 6);
    planes = GetU16(h + 8);
    info.m_nBitCount = GetU16(h + 10);
  } else {
    width = static_cast<std::int32_t>(GetU32(h + kBiWidth));
    height = static_cast<std::int32_t>(GetU32(h + kBiHeight));
    planes = GetU16(h + kBiPlanes);
    info.m_nBitCount = GetU16(h + kBiBitCount);
    if (headerSize >= kBiCompression + 4) info.m_nCompression = GetU32(h + kBiCompression);
    if (headerSize >= kBiClrUsed + 4) clrUsed = GetU32(h + kBiClrUsed);
  }
  if (width <= 0 || height == 0 || height == INT32_MIN) return Fail(BmpError::kMalformed, reason, "bad BMP size");
  if (planes != 1) return Fail(BmpError::kMalformed, reason, "bad BMP plane count");
  if (height < 0) {
    info.m_bTopDown = true;
    height = -height;
  }
  info.m_nWidth = static_cast<std::int32_t>(width);
  info.m_nHeight = static_cast<std::int32_t>(height);

  BmpError error = CheckCompression(info, os2, reason);
  if (error != BmpError::kNone) return error;
  std::size_t tableStart = kFileHeaderSize + std::size_t{headerSize};
  error = ReadMasks(h, size, info, tableStart, reason);
  if (error != BmpError::kNone) return error;
  return ReadColourTable(data, size, tableStart, clrUsed, core, info, reason);
}

namespace {

// Pixels converted at a time from a stored row: a multiple of 8, so that
// every piece starts on a byte at every bit count.
constexpr std::int64_t kPiecePixels = 4096;

// Where the colours go: the picture's RGB, or depth from them. Pixels are
// put in the order the file stores them, rows as they come.
template <typename T>
class CBmpTarget {
 public:
  CBmpTarget(std::vector<T>& values, const CBmpInfo& info, std::uint32_t fillRgb)
      : m_values(values), m_nWidth(static_cast<std::size_t>(info.m_nWidth)), m_nHeight(static_cast<std::size_t>(info.m_nHeight)),
        m_store(values, kChannels, m_nWidth * m_nHeight, Pixel(fillRgb)) {}

  void Put(std::size_t first, const std::uint32_t* rgb, std::size_t count) {
    T* to = m_store.At(first, count);
    for (std::size_t i = 0; i < count; ++i, to += kChannels) {
      if constexpr (kChannels == 3) {
        PutRgb(to, rgb[i]);
      } else {
        *to = DepthOfRgb8(rgb[i] >> 16 & 255, rgb[i] >> 8 & 255, rgb[i] & 255);
      }
    }
  }
  void PutOne(std::size_t at, std::uint32_t rgb) { Put(at, &rgb, 1); }
  void Reserve() { m_store.Reserve(); }
  // Every pixel there, top row first.
  void Finish(bool bottomUp) {
    m_store.Reserve();
    if (bottomUp) FlipRows(m_values, m_nWidth * kChannels, m_nHeight);
  }

 private:
  static constexpr std::size_t kChannels = sizeof(T) == 1 ? 3 : 1;
  static std::vector<T> Pixel(std::uint32_t rgb) {
    if constexpr (kChannels == 3) {
      return {static_cast<T>(rgb >> 16), static_cast<T>(rgb >> 8 & 255), static_cast<T>(rgb & 255)};
    } else {
      return {DepthOfRgb8(rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255)};
    }
  }

  std::vector<T>& m_values;
  std::size_t m_nWidth, m_nHeight;
  CPixelStore<T> m_store;
};

// Run-length data: pairs (count, value) give runs; (0, 0) ends a row, (0, 1)
// the picture, (0, 2, dx, dy) moves, (0, n) starts n literal pixels padded
// to an even byte count. Runs past the row's end are cut; rows past the top
// end the picture. Pixels never written keep table entry 0.
template <typename T>
BmpError DecodeRle(CByteReader& reader, const CBmpInfo& info, const std::uint32_t* table, CBmpTarget<T>& target,
                   std::string& reason) {
  const bool four = info.m_nCompression == kBmpRle4;
  const std::int64_t width = info.m_nWidth;
  const std::int64_t height = info.m_nHeight;
  std::int64_t x = 0;
  std::int64_t row = 0;  // storage row, 0 the bottom
  auto put = [&](std::uint32_t index) {
    if (x < width && row < height) target.PutOne(static_cast<std::size_t>(row * width + x), table[index]);
    ++x;
  };

  bool ended = false;
  std::uint8_t pair[2], literal[256];
  while (row < height && reader.Read(pair, 2)) {
    const std::uint32_t count = pair[0];
    const std::uint32_t value = pair[1];
    if (count > 0) {
      if (x >= width) continue;  // the whole run lies past the row's end
      for (std::uint32_t i = 0; i < count && x < width; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
      continue;
    }
    if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      ended = true;
      break;
    } else if (value == 2) {
      if (!reader.Read(pair, 2)) return Fail(BmpError::kTruncated, reason, "truncated BMP data");
      x += pair[0];
      row += pair[1];
    } else {
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      const std::size_t padded = bytes + (bytes & 1);
      if (!reader.Read(literal, padded)) return Fail(BmpError::kTruncated, reason, "truncated BMP data");
      for (std::uint32_t i = 0; i < value && x < width; ++i) {
        const std::uint32_t byte = literal[four ? i / 2 : i];
        put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
      }
    }
  }
  // Without the end mark, data that stops before the last row is cut short.
  if (!ended && row < height - 1) return Fail(BmpError::kTruncated, reason, "truncated BMP data");
  return BmpError::kNone;
}

// Stored pixels of uncompressed rows turned into 0xRRGGBB colours.
class CRowColours {
 public:
  CRowColours(const CBmpInfo& info, const std::uint32_t* table, bool alphaOnBlack)
      : m_nBits(info.m_nBitCount), m_table(table), m_red(info.m_masks[0]), m_green(info.m_masks[1]),
        m_blue(info.m_masks[2]), m_alpha(info.m_masks[3]), m_bAlpha(alphaOnBlack && info.m_masks[3] != 0),
        m_bPlain(m_nBits == 24 || (m_nBits == 32 && info.m_nCompression == kBmpRgb)) {}

  // `n` pixels from `from`, which holds a piece that starts on a byte.
  void Convert(const std::uint8_t* from, std::int64_t n, std::uint32_t* rgb) const {
    const std::int32_t bits = m_nBits;
    for (std::int64_t x = 0; x < n; ++x) {
      std::uint32_t& to = rgb[x];
      if (bits <= 8) {
        const std::int64_t bit = x * bits;
        to = m_table[from[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1)];
      } else if (m_bPlain) {
        const std::uint8_t* p = from + x * (bits / 8);
        to = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      } else {
        const std::uint32_t v = bits == 16 ? GetU16(from + 2 * x) : GetU32(from + 4 * x);
        std::uint32_t r = m_red(v), g = m_green(v), b = m_blue(v);
        if (m_bAlpha) {
          const std::uint32_t a = m_alpha(v);
          r = OnBlack(r, a), g = OnBlack(g, a), b = OnBlack(b, a);
        }
        to = r << 16 | g << 8 | b;
      }
    }
  }

 private:
  std::int32_t m_nBits;
  const std::uint32_t* m_table;
  Channel m_red, m_green, m_blue, m_alpha;
  bool m_bAlpha, m_bPlain;
};

// Uncompressed rows, each read in pieces.
template <typename T>
BmpError DecodeRows(CByteReader& reader, const CBmpInfo& info, const CRowColours& colours, CBmpTarget<T>& target,
                    std::string& reason) {
  const std::int64_t width = info.m_nWidth;
  const std::int64_t height = info.m_nHeight;
  const std::int32_t bits = info.m_nBitCount;
  const std::int64_t stride = RowStride(width, bits);
  const std::int64_t rowBytes = RowBytes(width, bits);
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(RowBytes(std::min(width, kPiecePixels), bits)));
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(std::min(width, kPiecePixels)));

  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x0 = 0; x0 < width; x0 += kPiecePixels) {
      const std::int64_t n = std::min(kPiecePixels, width - x0);
      if (!reader.Read(stored.data(), static_cast<std::size_t>(RowBytes(x0 + n, bits) - x0 * bits / 8)))
        return Fail(BmpError::kTruncated, reason, "truncated BMP pixel data");
      colours.Convert(stored.data(), n, rgb.data());
      target.Put(static_cast<std::size_t>(y * width + x0), rgb.data(), static_cast<std::size_t>(n));
    }
    // The last row's padding may be left out.
    if (y + 1 < height && !reader.Skip(static_cast<std::uint64_t>(stride - rowBytes)))
      return Fail(BmpError::kTruncated, reason, "truncated BMP pixel data");
  }
  return BmpError::kNone;
}

// Stored bytes read at a time when every row is known to be there.
constexpr std::int64_t kBlockBytes = std::int64_t{8} << 20;

// Uncompressed rows of a file known to hold them all: read in blocks of
// whole rows, each block's rows converted on several threads straight to
// their place in the picture, top row first.
template <typename T>
BmpError DecodeWholeRows(CByteReader& reader, const CBmpInfo& info, const CRowColours& colours,
                         CBmpTarget<T>& target, std::int32_t threads, std::string& reason) {
  const std::int64_t width = info.m_nWidth;
  const std::int64_t height = info.m_nHeight;
  const std::int32_t bits = info.m_nBitCount;
  const std::int64_t stride = RowStride(width, bits);
  const std::int64_t blockRows = std::max<std::int64_t>(1, kBlockBytes / stride);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(blockRows, height) * stride));
  for (std::int64_t first = 0; first < height; first += blockRows) {
    const std::int64_t rows = std::min(blockRows, height - first);
    // The last row's padding may be left out.
    const std::int64_t bytes = (rows - 1) * stride + (first + rows == height ? RowBytes(width, bits) : stride);
    if (!reader.Read(block.data(), static_cast<std::size_t>(bytes)))
      return Fail(BmpError::kTruncated, reason, "truncated BMP pixel data");
    CRowWork work;
    work.m_nRows = static_cast<std::int32_t>(rows);
    work.m_nThreads = threads;
    work.m_nWorkPerRow = width;
    const auto makeBuffer = [&] { return std::vector<std::uint32_t>(static_cast<std::size_t>(std::min(width, kPiecePixels))); };
    const ERowsEnd end = RunRows(work, makeBuffer, [&](std::int32_t r, std::vector<std::uint32_t>& rgb) {
      const std::int64_t stored = first + r;
      const std::int64_t y = info.m_bTopDown ? stored : height - 1 - stored;
      const std::uint8_t* row = block.data() + r * stride;
      for (std::int64_t x0 = 0; x0 < width; x0 += kPiecePixels) {
        const std::int64_t n = std::min(kPiecePixels, width - x0);
        colours.Convert(row + x0 * bits / 8, n, rgb.data());
        target.Put(static_cast<std::size_t>(y * width + x0), rgb.data(), static_cast<std::size_t>(n));
      }
    });
    if (end == ERowsEnd::kOutOfMemory) throw std::bad_alloc();
  }
  return BmpError::kNone;
}

template <typename T>
BmpError ReadInto(CByteReader& reader, std::int64_t maxPixels, bool alphaOnBlack, std::vector<T>& values,
                  CBmpInfo& info, std::string& reason, std::int32_t threads) {
  const std::size_t head = reader.Fill(kBmpHeadBytes);
  if (BmpError error = ReadBmpInfo(reader.Data(), head, info, reason); error != BmpError::kNone)
    return error;
  const std::int64_t width = info.m_nWidth;
  const std::int64_t height = info.m_nHeight;
  const std::int32_t bits = info.m_nBitCount;
  if (!PictureSizeFits(width, height, 3, maxPixels)) return Fail(BmpError::kTooLarge, reason, "picture too large");

  const bool rle = info.m_nCompression == kBmpRle8 || info.m_nCompression == kBmpRle4;
  const std::int64_t fileSize = reader.Remaining();
  const bool whole = !rle && fileSize >= 0;
  if (whole) {
    // Every row whole; the last row's padding may be left out.
    const std::int64_t available = fileSize - static_cast<std::int64_t>(info.m_nPixelOffset);
    const std::int64_t stride = RowStride(width, bits);
    const std::int64_t last = RowBytes(width, bits);
    if (last > available || (height - 1) > (available - last) / stride)
      return Fail(BmpError::kTruncated, reason, "truncated BMP pixel data");
  }
  if (!reader.Skip(info.m_nPixelOffset)) return Fail(BmpError::kTruncated, reason, "truncated BMP pixel data");

  std::uint32_t table[256] = {};  // indices past the colour table are black
  std::copy(info.m_palette.begin(), info.m_palette.end(), table);
  CBmpTarget<T> target(values, info, rle ? table[0] : 0);
  const CRowColours colours(info, table, alphaOnBlack);
  if (whole) {
    // A regular file long enough for every row needs no growing picture.
    target.Reserve();
    const BmpError error = DecodeWholeRows(reader, info, colours, target, threads, reason);
    if (error == BmpError::kNone) target.Finish(false);
    return error;
  }
  const BmpError error = rle ? DecodeRle(reader, info, table, target, reason)
                             : DecodeRows(reader, info, colours, target, reason);
  if (error != BmpError::kNone) return error;
  target.Finish(!info.m_bTopDown);
  return BmpError::kNone;
}

}  // namespace

BmpError ReadBmp(CByteReader& reader, std::int64_t maxPixels, bool alphaOnBlack, CPicture& picture,
                 std::string& reason) {
  picture = CPicture();
  CBmpInfo info;
  const BmpError error = ReadInto(reader, maxPixels, alphaOnBlack, picture.m_rgb, info, reason, 0);
  if (error != BmpError::kNone) {
    picture = CPicture();
    return error;
  }
  picture.m_nWidth = info.m_nWidth;
  picture.m_nHeight = info.m_nHeight;
  if (info.m_nBitCount <= 8) picture.m_palette = info.m_palette;
  return BmpError::kNone;
}

BmpError ReadBmpDepth(CByteReader& reader, std::int64_t maxPixels, CDepthMap& depth, std::string& reason,
                      std::int32_t threads) {
  depth = CDepthMap();
  CBmpInfo info;
  const BmpError error = ReadInto(reader, maxPixels, true, depth.m_depth, info, reason, threads);
  if (error != BmpError::kNone) {
    depth = CDepthMap();
    return error;
  }
  depth.m_nWidth = info.m_nWidth;
  depth.m_nHeight = info.m_nHeight;
  depth.m_nSourceBits = 8;
  return BmpError::kNone;
}

BmpError DecodeBmp(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, bool alphaOnBlack,
                   CPicture& picture, std::string& reason) {
  CMemorySource source(data, size);
  CByteReader reader(source);
  return ReadBmp(reader, maxPixels, alphaOnBlack, picture, reason);
}
