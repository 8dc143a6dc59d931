// SPDX-License-Identifier: GPL-3.0-or-later
// A PNG file written on several threads with zlib. Each band of rows is a
// raw deflate stream of its own, ended by a sync flush (the last by the
// stream's end), so that the bands' bytes joined in order are one deflate
// stream; its checksum comes from the bands' checksums combined, in an IDAT
// chunk of its own after theirs.
#include "image/PngWrite.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "framework/AfxThreads.h"
#include "image/OrderedBands.h"

namespace {

constexpr std::size_t kBandBytes = std::size_t{256} << 10;
// IDAT data per chunk, well under the format's 2^31 - 1, so that the
// stream's checksum still fits after it.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
// zlib takes its lengths in pieces of at most this.
constexpr std::size_t kFeedBytes = std::size_t{1} << 30;
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutU32(std::uint8_t* to, std::uint32_t v) {
  to[0] = static_cast<std::uint8_t>(v >> 24);
  to[1] = static_cast<std::uint8_t>(v >> 16);
  to[2] = static_cast<std::uint8_t>(v >> 8);
  to[3] = static_cast<std::uint8_t>(v);
}

void AppendU32(std::vector<std::uint8_t>& file, std::uint32_t v) {
  std::uint8_t bytes[4];
  PutU32(bytes, v);
  file.insert(file.end(), bytes, bytes + 4);
}

std::uint32_t ChunkCrc(const char* type, const std::uint8_t* data, std::size_t size) {
  const uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(type), 4);
  // zlib takes a null buffer as a request for the starting value.
  return size == 0 ? static_cast<std::uint32_t>(crc) : static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

void AppendChunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& data) {
  AppendU32(file, static_cast<std::uint32_t>(data.size()));
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), data.begin(), data.end());
  AppendU32(file, ChunkCrc(type, data.data(), data.size()));
}

// The zlib stream's two header bytes, with the level hint zlib itself gives.
void ZlibHeader(int level, std::uint8_t header[2]) {
  const std::uint32_t hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const std::uint32_t cmf = 0x78, flg = hint << 6;
  header[0] = static_cast<std::uint8_t>(cmf);
  header[1] = static_cast<std::uint8_t>(flg + 31 - (cmf * 256 + flg) % 31);
}

std::uint8_t Paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = int{a} + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Row `row` filtered with `type` against `above` into `to`, n bytes, bpp a pixel.
void Filter(int type, const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp,
            std::uint8_t* to) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
    std::uint8_t predicted = 0;
    switch (type) {
      case 1: predicted = a; break;
      case 2: predicted = b; break;
      case 3: predicted = static_cast<std::uint8_t>((a + b) / 2); break;
      case 4: predicted = Paeth(a, b, c); break;
      default: break;
    }
    to[i] = static_cast<std::uint8_t>(row[i] - predicted);
  }
}

// What one thread keeps between bands: its deflate stream and its rows.
class CBandWriter {
 public:
  CBandWriter(const CPngImage& image, const CPngPacking& packing) : m_image(image), m_packing(packing) {
    const std::size_t n = image.m_nRowBytes;
    m_row.resize(n);
    m_out.resize(n + 1);
    if (packing.m_bFilter) {
      m_above.resize(n);
      m_trial.resize(n);
    }
    if (deflateInit2(&m_stream, packing.m_nLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
  }
  ~CBandWriter() { deflateEnd(&m_stream); }
  CBandWriter(const CBandWriter&) = delete;
  CBandWriter& operator=(const CBandWriter&) = delete;
  CBandWriter(CBandWriter&& other) = delete;

  // Rows [first, last) deflated into `data` after the `prefixSize` bytes at
  // `prefix`; the filtered rows' checksum in `adler`.
  bool Write(std::uint32_t first, std::uint32_t last, bool final, const std::uint8_t* prefix, std::size_t prefixSize,
             std::vector<std::uint8_t>& data, std::uint32_t& adler) {
    if (deflateReset(&m_stream) != Z_OK) return false;
    data.assign(prefix, prefix + prefixSize);
    m_nUsed = prefixSize;
    uLong sum = adler32_z(0, nullptr, 0);
    const std::size_t n = m_image.m_nRowBytes;
    if (m_packing.m_bFilter) {
      if (first > 0) m_image.m_row(first - 1, m_above.data());
      else std::fill(m_above.begin(), m_above.end(), std::uint8_t{0});
    }
    for (std::uint32_t y = first; y < last; ++y) {
      m_image.m_row(y, m_row.data());
      FilterRow();
      sum = adler32_z(sum, m_out.data(), n + 1);
      if (!Deflate(m_out.data(), n + 1, Z_NO_FLUSH, data)) return false;
      if (m_packing.m_bFilter) m_above.swap(m_row);
    }
    if (!Deflate(nullptr, 0, final ? Z_FINISH : Z_SYNC_FLUSH, data)) return false;
    data.resize(m_nUsed);
    adler = static_cast<std::uint32_t>(sum);
    return true;
  }

 private:
  // m_out: the filter's type, then the row filtered with it.
  void FilterRow() {
    const std::size_t n = m_image.m_nRowBytes;
    if (!m_packing.m_bFilter) {
      m_out[0] = 0;
      std::memcpy(m_out.data() + 1, m_row.data(), n);
      return;
    }
    // The filter whose bytes, read as signed, add up to the least; the first on a tie.
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (int type = 0; type < 5; ++type) {
      Filter(type, m_row.data(), m_above.data(), n, m_image.m_nPixelBytes, m_trial.data());
      std::uint64_t sum = 0;
      for (const std::uint8_t b : m_trial) sum += b < 128 ? b : 256 - b;
      if (sum < best) {
        best = sum;
        m_out[0] = static_cast<std::uint8_t>(type);
        std::copy(m_trial.begin(), m_trial.end(), m_out.begin() + 1);
      }
    }
  }

  bool Deflate(const std::uint8_t* in, std::size_t size, int flush, std::vector<std::uint8_t>& data) {
    int result = Z_OK;
    do {
      if (m_stream.avail_in == 0 && size > 0) {
        const std::size_t piece = std::min(size, kFeedBytes);
        m_stream.next_in = const_cast<Bytef*>(in);
        m_stream.avail_in = static_cast<uInt>(piece);
        in += piece;
        size -= piece;
      }
      if (m_nUsed == data.size()) data.resize(std::max<std::size_t>(2 * data.size(), std::size_t{1} << 16));
      const std::size_t room = std::min(data.size() - m_nUsed, kFeedBytes);
      m_stream.next_out = data.data() + m_nUsed;
      m_stream.avail_out = static_cast<uInt>(room);
      const int pieceFlush = size > 0 ? Z_NO_FLUSH : flush;
      result = deflate(&m_stream, pieceFlush);
      m_nUsed += room - m_stream.avail_out;
      if (result == Z_STREAM_ERROR) return false;
      if (size > 0 || m_stream.avail_in > 0) continue;
      if (flush == Z_FINISH ? result == Z_STREAM_END : flush == Z_NO_FLUSH || m_stream.avail_out != 0) return true;
    } while (true);
  }

  const CPngImage& m_image;
  const CPngPacking& m_packing;
  z_stream m_stream{};
  std::vector<std::uint8_t> m_row, m_above, m_trial, m_out;
  std::size_t m_nUsed = 0;
};

// A band's deflate bytes as IDAT chunks of at most kMaxChunk bytes each.
void BandChunks(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& chunks) {
  chunks.reserve(data.size() + 12 * (data.size() / kMaxChunk + 1));
  for (std::size_t at = 0; at < data.size(); at += kMaxChunk) {
    const std::size_t piece = std::min(kMaxChunk, data.size() - at);
    AppendU32(chunks, static_cast<std::uint32_t>(piece));
    chunks.insert(chunks.end(), {'I', 'D', 'A', 'T'});
    chunks.insert(chunks.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + piece));
    AppendU32(chunks, ChunkCrc("IDAT", data.data() + at, piece));
  }
}

std::vector<std::uint8_t> HeaderChunk(const CPngImage& image) {
  std::vector<std::uint8_t> ihdr(13);
  PutU32(ihdr.data(), image.m_nWidth);
  PutU32(ihdr.data() + 4, image.m_nHeight);
  ihdr[8] = image.m_nBitDepth;
  ihdr[9] = image.m_nColourType;
  return ihdr;  // deflate, adaptive filters, no interlacing: all zero
}

// The signature and the chunks before the pixels.
std::vector<std::uint8_t> FileHead(const CPngImage& image) {
  std::vector<std::uint8_t> file(std::begin(kSignature), std::end(kSignature));
  AppendChunk(file, "IHDR", HeaderChunk(image));
  if (!image.m_palette.empty()) {
    std::vector<std::uint8_t> plte;
    for (const std::uint32_t c : image.m_palette)
      plte.insert(plte.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                               static_cast<std::uint8_t>(c)});
    AppendChunk(file, "PLTE", plte);
  }
  if (!image.m_strSoftware.empty()) {
    std::vector<std::uint8_t> text(std::begin("Software"), std::end("Software"));  // with its terminating zero
    text.insert(text.end(), image.m_strSoftware.begin(), image.m_strSoftware.end());
    AppendChunk(file, "tEXt", text);
  }
  return file;
}

// The zlib stream's checksum, from the bands' checksums of their filtered
// rows, in an IDAT chunk of its own; then the end chunk.
std::vector<std::uint8_t> FileTail(const std::vector<std::uint32_t>& adlers, const std::vector<std::size_t>& inputs) {
  uLong adler = adler32_z(0, nullptr, 0);
  for (std::size_t b = 0; b < adlers.size(); ++b)
    adler = adler32_combine(adler, adlers[b], static_cast<z_off_t>(inputs[b]));
  std::vector<std::uint8_t> checksum(4), tail;
  PutU32(checksum.data(), static_cast<std::uint32_t>(adler));
  AppendChunk(tail, "IDAT", checksum);
  AppendChunk(tail, "IEND", {});
  return tail;
}

}  // namespace

std::uint32_t PngBandRows(std::size_t rowBytes) {
  return static_cast<std::uint32_t>(std::max<std::size_t>(1, kBandBytes / (rowBytes + 1)));
}

bool WritePng(const CPngImage& image, const CPngPacking& packing, const ByteSink& sink, std::string& reason) {
  if (image.m_nWidth == 0 || image.m_nHeight == 0 || image.m_nRowBytes == 0 || !image.m_row ||
      image.m_nHeight > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    reason = "empty picture";
    return false;
  }
  const std::uint32_t bandRows = PngBandRows(image.m_nRowBytes);
  const std::uint32_t count = image.m_nHeight / bandRows + (image.m_nHeight % bandRows != 0);
  std::uint8_t header[2];
  ZlibHeader(packing.m_nLevel, header);
  try {
    std::vector<std::uint32_t> adlers(count);
    std::vector<std::size_t> inputs(count);
    const std::vector<std::uint8_t> head = FileHead(image);
    if (!sink(head.data(), head.size())) {
      reason = "cannot write";
      return false;
    }
    CRowWork work;
    work.m_nRows = static_cast<std::int32_t>(count);
    work.m_nThreads = packing.m_nThreads;
    work.m_nWorkPerRow = static_cast<std::int64_t>(std::min<std::size_t>(bandRows * (image.m_nRowBytes + 1), 1 << 30));
    std::vector<std::uint8_t> noData;
    const EBandsEnd end = WriteBandsInOrder(
        work, [&] { return std::make_unique<CBandWriter>(image, packing); },
        [&](std::int32_t band, std::unique_ptr<CBandWriter>& writer, std::vector<std::uint8_t>& bytes) {
          const std::size_t b = static_cast<std::size_t>(band);
          const std::uint32_t first = static_cast<std::uint32_t>(band) * bandRows;
          const std::uint32_t last = std::min(image.m_nHeight, first + bandRows);
          inputs[b] = std::size_t{last - first} * (image.m_nRowBytes + 1);
          std::vector<std::uint8_t> data;
          if (!writer->Write(first, last, last == image.m_nHeight, header, b == 0 ? 2 : 0, data, adlers[b]))
            return false;
          BandChunks(data, bytes);
          return true;
        },
        sink);
    if (end != EBandsEnd::kDone) {
      reason = end == EBandsEnd::kOutOfMemory ? "out of memory"
               : end == EBandsEnd::kSinkFailed ? "cannot write"
                                               : "the deflate library failed";
      return false;
    }
    const std::vector<std::uint8_t> tail = FileTail(adlers, inputs);
    if (!sink(tail.data(), tail.size())) {
      reason = "cannot write";
      return false;
    }
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
    return false;
  }
  return true;
}
