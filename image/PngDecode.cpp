// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files read with libspng from a stream. A file is read to its end
// chunk, so that a file cut short anywhere, or damaged after its pixels, is
// refused too; nothing after the end chunk is read.
#include "image/PngDecode.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "image/PixelStore.h"

namespace {

// Ancillary chunks kept in memory at most, whatever the file says.
constexpr std::size_t kChunkCacheLimit = std::size_t{64} << 20;

// Deflate packs at most 258 bytes into 2 bits: image data shorter than its
// rows / 1032 cannot hold them, so such a file is refused before the rows'
// buffers are allocated.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

// Where the seven interlacing passes start and how far apart their pixels lie.
constexpr std::size_t kPassX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::size_t kPassY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr std::size_t kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr std::size_t kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

std::size_t PassSize(std::size_t size, std::size_t start, std::size_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

std::size_t Channels(std::uint8_t colourType) {
  switch (colourType) {
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 1;
  }
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The stream libspng reads: the signature, then the critical chunks and
// tRNS (the one ancillary chunk that changes a pixel here) as the file
// holds them, up to the end chunk. Every other chunk (text, compressed or
// not, colour profiles, EXIF, ...) is passed over unread: a compressed one
// is never inflated, and in a regular file its bytes are not even read.
class CPngChunkFilter {
 public:
  explicit CPngChunkFilter(CByteReader& reader) : m_reader(reader) {}

  static int Read(spng_ctx*, void* user, void* to, std::size_t length) {
    return static_cast<CPngChunkFilter*>(user)->Deliver(static_cast<std::uint8_t*>(to), length);
  }

 private:
  int Deliver(std::uint8_t* to, std::size_t length) {
    while (length > 0) {
      if (m_nHeaderLeft > 0) {
        const std::size_t n = std::min(length, m_nHeaderLeft);
        std::memcpy(to, m_header + (m_nHeaderSize - m_nHeaderLeft), n);
        m_nHeaderLeft -= n;
        to += n;
        length -= n;
      } else if (m_nBodyLeft > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_nBodyLeft));
        if (!m_reader.Read(to, n)) return End();
        m_nBodyLeft -= n;
        to += n;
        length -= n;
      } else if (m_bEnded || !NextChunk()) {
        return End();
      }
    }
    return 0;
  }

  // The next chunk that is kept, its header ready to hand out.
  bool NextChunk() {
    if (!m_bSignature) {
      m_bSignature = true;
      m_nHeaderSize = m_nHeaderLeft = 8;
      return m_reader.Read(m_header, 8);
    }
    for (;;) {
      if (!m_reader.Read(m_header, 8)) return false;
      const std::uint64_t body = std::uint64_t{BigEndian32(m_header)} + 4;  // data and checksum
      const bool critical = (m_header[4] & 0x20) == 0;
      if (critical || std::memcmp(m_header + 4, "tRNS", 4) == 0) {
        m_nHeaderSize = m_nHeaderLeft = 8;
        m_nBodyLeft = body;
        m_bEnded = std::memcmp(m_header + 4, "IEND", 4) == 0;
        return true;
      }
      if (!m_reader.Skip(body)) return false;
    }
  }

  int End() { return m_reader.Error().empty() ? SPNG_IO_EOF : SPNG_IO_ERROR; }

  CByteReader& m_reader;
  std::uint8_t m_header[8] = {};
  std::size_t m_nHeaderSize = 0, m_nHeaderLeft = 0;
  std::uint64_t m_nBodyLeft = 0;
  bool m_bSignature = false;
  bool m_bEnded = false;  // the end chunk is being handed out
};

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

bool Fail(int code, CByteReader& reader, CPictureError& error) {
  switch (code) {
    case SPNG_IO_ERROR: return error.Set(EPictureError::kRead, reader.Error());
    case SPNG_IO_EOF:
    case SPNG_EOF: return error.Set(EPictureError::kBad, "truncated PNG data");
    case SPNG_ESIGNATURE: return error.Set(EPictureError::kBad, "not a PNG file");
    default: return error.Set(EPictureError::kBad, std::string("bad PNG data (") + spng_strerror(code) + ")");
  }
}

// A decoder on the stream with its header read and the picture's size
// checked against maxPixels, and against the bytes there are, before
// anything is decoded.
struct CPngFile {
  explicit CPngFile(CByteReader& r) : reader(r), filter(r) {}
  CByteReader& reader;
  CPngChunkFilter filter;
  Ctx ctx;
  spng_ihdr ihdr{};
};

bool Open(CPngFile& png, std::int64_t maxPixels, CPictureError& error) {
  png.ctx.reset(spng_ctx_new(0));
  if (!png.ctx) return error.Set(EPictureError::kBad, "out of memory");
  spng_ctx* ctx = png.ctx.get();
  // The guard is checked here, so that a refusal can give the header's size.
  spng_set_image_limits(ctx, 0x7FFFFFFF, 0x7FFFFFFF);
  spng_set_chunk_limits(ctx, 0x7FFFFFFF, kChunkCacheLimit);
  if (int e = spng_set_png_stream(ctx, CPngChunkFilter::Read, &png.filter)) return Fail(e, png.reader, error);
  if (int e = spng_get_ihdr(ctx, &png.ihdr)) return Fail(e, png.reader, error);
  const spng_ihdr& ihdr = png.ihdr;
  if (!PictureSizeFits(ihdr.width, ihdr.height, 3, maxPixels)) return error.OverLimit(ihdr.width, ihdr.height);
  // Width and height are below 2^31 here, so this stays far below 2^64.
  const std::uint64_t rowBytes = (std::uint64_t{ihdr.width} * Channels(ihdr.color_type) * ihdr.bit_depth + 7) / 8;
  const std::int64_t left = png.reader.Remaining();
  if ((left >= 0 && static_cast<std::uint64_t>(left) < (rowBytes + 1) * ihdr.height / kDeflateMaxRatio) ||
      !png.reader.Holds((rowBytes + 1) / kDeflateMaxRatio))
    return error.Set(EPictureError::kBad, "truncated PNG data");
  return true;
}

// Decodes every row in `format` and hands it to `convert(row, x0, dx, count,
// to)`, which turns `count` pixels of the row, from pixel x0 on and dx
// apart, into values at `to`; with `inPlace` the format is the picture's
// own and whole rows are decoded straight into it. Row y's values go to
// rowTo(y), `channels` a pixel; rowDone(y) follows each row of a file that
// is not interlaced once its values are there. An interlaced file's passes
// are kept apart until the last one, decoded into the picture itself.
template <typename T, typename Convert, typename RowTo, typename RowDone>
bool DecodeRows(CPngFile& png, int format, int flags, std::size_t channels, bool inPlace, Convert convert,
                RowTo rowTo, RowDone rowDone, CPictureError& error) {
  spng_ctx* ctx = png.ctx.get();
  const std::size_t width = png.ihdr.width, height = png.ihdr.height;
  std::size_t rowLength = 0;
  if (int e = spng_decoded_image_size(ctx, format, &rowLength)) return Fail(e, png.reader, error);
  rowLength /= height;
  if (int e = spng_decode_image(ctx, nullptr, 0, format, flags | SPNG_DECODE_PROGRESSIVE))
    return Fail(e, png.reader, error);
  // Held as 16-bit values, which the 16-bit formats are read as.
  std::vector<std::uint16_t> samples((rowLength + 1) / 2);
  auto* row = reinterpret_cast<std::uint8_t*>(samples.data());

  const bool interlaced = png.ihdr.interlace_method != 0;
  std::vector<T> passes[7];
  std::vector<CPixelStore<T>> passStores;
  if (interlaced)
    for (int p = 0; p < 7; ++p)
      passStores.emplace_back(passes[p], channels, PassSize(width, kPassX[p], kPassDx[p]) * PassSize(height, kPassY[p], kPassDy[p]));
  bool assembled = !interlaced;
  // The passes so far into the picture, each freed once there.
  auto assemble = [&](int passCount) {
    for (int p = 0; p < passCount; ++p) {
      const std::size_t pw = PassSize(width, kPassX[p], kPassDx[p]);
      const T* from = passes[p].data();
      for (std::size_t r = 0; r < passStores[p].Pixels() / std::max<std::size_t>(pw, 1); ++r) {
        T* to = rowTo(kPassY[p] + r * kPassDy[p]) + kPassX[p] * channels;
        for (std::size_t k = 0; k < pw; ++k, from += channels, to += kPassDx[p] * channels)
          std::copy_n(from, channels, to);
      }
      std::vector<T>().swap(passes[p]);
    }
    assembled = true;
  };

  int status = 0;
  do {
    spng_row_info info{};
    if (int e = spng_get_row_info(ctx, &info); e == SPNG_EOI) {
      break;  // the last passes of a small interlaced picture are empty
    } else if (e != 0) {
      return Fail(e, png.reader, error);
    }
    const auto pass = static_cast<std::size_t>(info.pass);
    const bool whole = !interlaced || pass == 6;
    if (whole && !assembled) assemble(6);
    // Rows already in the picture's own form are decoded in place.
    T* to = whole ? rowTo(info.row_num) : nullptr;
    const bool direct = whole && inPlace;
    status = spng_decode_row(ctx, direct ? static_cast<void*>(to) : row, rowLength);
    if (status != 0 && status != SPNG_EOI) return Fail(status, png.reader, error);
    if (whole) {
      if (!direct) convert(row, 0, 1, width, to);
      if (!interlaced) rowDone(info.row_num);
    } else {
      const std::size_t pw = PassSize(width, kPassX[pass], kPassDx[pass]);
      convert(row, kPassX[pass], kPassDx[pass], pw, passStores[pass].At(std::size_t{info.scanline_idx} * pw, pw));
    }
  } while (status == 0);
  if (int e = spng_decode_chunks(ctx)) return Fail(e, png.reader, error);
  if (!assembled) assemble(7);
  return true;
}

// DecodeRows into `values`, the picture's, which grows with the rows.
template <typename T, typename Convert>
bool DecodePicture(CPngFile& png, int format, int flags, std::size_t channels, bool inPlace, std::vector<T>& values,
                   Convert convert, CPictureError& error) {
  const std::size_t width = png.ihdr.width;
  CPixelStore<T> store(values, channels, width * png.ihdr.height);
  const auto rowTo = [&](std::size_t y) { return store.At(y * width, width); };
  if (!DecodeRows<T>(png, format, flags, channels, inPlace, convert, rowTo, [](std::size_t) {}, error)) return false;
  store.Reserve();
  return true;
}

std::uint32_t OnBlack8(std::uint32_t colour, std::uint32_t alpha) { return (colour * alpha + 127) / 255; }
std::uint32_t OnBlack16(std::uint32_t colour, std::uint32_t alpha) {
  return static_cast<std::uint32_t>((std::uint64_t{colour} * alpha + 32767) / 65535);
}

}  // namespace

bool ReadPng(CByteReader& reader, std::int64_t maxPixels, CPicture& picture, CPictureError& error) {
  picture = CPicture();
  CPngFile png(reader);
  if (!Open(png, maxPixels, error)) return false;
  auto copy = [](const std::uint8_t* row, std::size_t x0, std::size_t dx, std::size_t count, std::uint8_t* to) {
    for (const std::uint8_t* from = row + 3 * x0; count > 0; --count, from += 3 * dx, to += 3) std::copy_n(from, 3, to);
  };
  if (!DecodePicture(png, SPNG_FMT_RGB8, 0, 3, true, picture.m_rgb, copy, error)) {
    picture = CPicture();
    return false;
  }
  picture.m_nWidth = static_cast<std::int32_t>(png.ihdr.width);
  picture.m_nHeight = static_cast<std::int32_t>(png.ihdr.height);
  if (png.ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte{};
    if (spng_get_plte(png.ctx.get(), &plte) == 0)
      for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i)
        picture.m_palette.push_back(std::uint32_t{plte.entries[i].red} << 16 |
                                    std::uint32_t{plte.entries[i].green} << 8 | plte.entries[i].blue);
  }
  return true;
}

namespace {

// Every row's depth into rowTo(y), as DecodeRows hands rows out. Grey
// samples of 8 or 16 bits with no transparency to apply are read as the
// file holds them (libspng gives 16-bit ones in the machine's byte order),
// 16-bit rows straight into the map; other grey files decode as grey and
// alpha, the rest as RGBA, at 8 or 16 bits.
template <typename RowTo, typename RowDone>
bool DecodeDepthRows(CPngFile& png, RowTo rowTo, RowDone rowDone, CPictureError& error) {
  const bool wide = png.ihdr.bit_depth == 16;
  const bool grey = png.ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
  spng_trns trns{};
  if (grey && png.ihdr.bit_depth >= 8 && spng_get_trns(png.ctx.get(), &trns) == SPNG_ECHUNKAVAIL) {
    auto plain = [wide](const std::uint8_t* row, std::size_t x0, std::size_t dx, std::size_t count, std::uint16_t* to) {
      if (wide) {
        const auto* s = reinterpret_cast<const std::uint16_t*>(row) + x0;
        for (; count > 0; --count, s += dx) *to++ = *s;
      } else {
        for (const std::uint8_t* s = row + x0; count > 0; --count, s += dx) *to++ = static_cast<std::uint16_t>(*s * 257);
      }
    };
    return DecodeRows<std::uint16_t>(png, SPNG_FMT_PNG, 0, 1, wide, plain, rowTo, rowDone, error);
  }
  const int format = grey ? (wide ? SPNG_FMT_GA16 : SPNG_FMT_GA8) : (wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8);
  const std::size_t channels = grey ? 2 : 4;
  auto convert = [&](const std::uint8_t* row, std::size_t x0, std::size_t dx, std::size_t count, std::uint16_t* to) {
    if (wide) {
      const auto* s = reinterpret_cast<const std::uint16_t*>(row) + x0 * channels;
      for (; count > 0; --count, s += dx * channels) {
        const std::uint32_t a = s[channels - 1];
        *to++ = grey ? static_cast<std::uint16_t>(OnBlack16(s[0], a))
                     : DepthOfRgb16(OnBlack16(s[0], a), OnBlack16(s[1], a), OnBlack16(s[2], a));
      }
    } else {
      for (const std::uint8_t* s = row + x0 * channels; count > 0; --count, s += dx * channels) {
        const std::uint32_t a = s[channels - 1];
        *to++ = grey ? static_cast<std::uint16_t>(OnBlack8(s[0], a) * 257)
                     : DepthOfRgb8(OnBlack8(s[0], a), OnBlack8(s[1], a), OnBlack8(s[2], a));
      }
    }
  };
  return DecodeRows<std::uint16_t>(png, format, SPNG_DECODE_TRNS, 1, false, convert, rowTo, rowDone, error);
}

}  // namespace

struct CPngDepthReader::CFile : CPngFile {
  using CPngFile::CPngFile;
};

CPngDepthReader::CPngDepthReader(CByteReader& reader) : m_pFile(std::make_unique<CFile>(reader)) {}
CPngDepthReader::~CPngDepthReader() = default;

bool CPngDepthReader::Open(std::int64_t maxPixels, CPictureError& error) { return ::Open(*m_pFile, maxPixels, error); }
std::int32_t CPngDepthReader::Width() const { return static_cast<std::int32_t>(m_pFile->ihdr.width); }
std::int32_t CPngDepthReader::Height() const { return static_cast<std::int32_t>(m_pFile->ihdr.height); }
bool CPngDepthReader::Interlaced() const { return m_pFile->ihdr.interlace_method != 0; }

bool CPngDepthReader::ReadMap(CDepthMap& depth, CPictureError& error) {
  depth = CDepthMap();
  const std::size_t width = m_pFile->ihdr.width;
  CPixelStore<std::uint16_t> store(depth.m_depth, 1, width * m_pFile->ihdr.height);
  const auto rowTo = [&](std::size_t y) { return store.At(y * width, width); };
  if (!DecodeDepthRows(*m_pFile, rowTo, [](std::size_t) {}, error)) {
    depth = CDepthMap();
    return false;
  }
  store.Reserve();
  depth.m_nWidth = Width();
  depth.m_nHeight = Height();
  depth.m_nSourceBits = m_pFile->ihdr.bit_depth == 16 ? 16 : 8;
  return true;
}

bool CPngDepthReader::ReadRows(CDepthRowSink& sink, CPictureError& error) {
  if (Interlaced()) return error.Set(EPictureError::kBad, "interlaced rows do not arrive in order");
  const auto rowTo = [&](std::size_t y) { return sink.RowTo(static_cast<std::int32_t>(y)); };
  const auto rowDone = [&](std::size_t y) { sink.RowDone(static_cast<std::int32_t>(y)); };
  return DecodeDepthRows(*m_pFile, rowTo, rowDone, error);
}

bool ReadPngDepth(CByteReader& reader, std::int64_t maxPixels, CDepthMap& depth, CPictureError& error) {
  depth = CDepthMap();
  CPngDepthReader png(reader);
  return png.Open(maxPixels, error) && png.ReadMap(depth, error);
}

bool DecodePng(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CPicture& picture,
               std::string& reason) {
  CMemorySource source(data, size);
  CByteReader reader(source);
  CPictureError error;
  if (ReadPng(reader, maxPixels, picture, error)) return true;
  reason = error.m_strText;
  return false;
}

bool DecodePngDepth(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CDepthMap& depth,
                    std::string& reason) {
  CMemorySource source(data, size);
  CByteReader reader(source);
  CPictureError error;
  if (ReadPngDepth(reader, maxPixels, depth, error)) return true;
  reason = error.m_strText;
  return false;
}
