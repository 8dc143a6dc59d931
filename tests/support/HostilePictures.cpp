// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile picture files built in memory.
#include "support/HostilePictures.h"

#include <zlib.h>

#include <algorithm>

// A chunk as a PNG file holds it: length, type, data, checksum.
Bytes Chunk(const char* type, const Bytes& data) {
  Bytes chunk = {static_cast<std::uint8_t>(data.size() >> 24), static_cast<std::uint8_t>(data.size() >> 16),
                 static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
  // A byte at a time: GCC 12 warns falsely of an overflow for a range here.
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(type[i]));
  chunk.insert(chunk.end(), data.begin(), data.end());
  const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4)));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
  return chunk;
}

// `bytes` zeros deflated: a small block that inflates to `bytes`.
Bytes DeflatedZeros(std::size_t bytes) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<std::uint8_t> zeros(1 << 20, 0), out(1 << 16);
  Bytes result;
  for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
    const std::size_t n = std::min(bytes, zeros.size());
    bytes -= n;
    flush = bytes == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      result.insert(result.end(), out.data(), z.next_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return result;
}

// Deflate's stored blocks of zeros, left unfinished: image data that gives
// `bytes` raw bytes and then ends.
Bytes StoredZeros(std::size_t bytes) {
  Bytes out = {0x78, 0x01};
  while (bytes > 0) {
    const std::size_t n = std::min<std::size_t>(bytes, 65535);
    bytes -= n;
    out.insert(out.end(), {0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                           static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
    out.resize(out.size() + n, 0);
  }
  return out;
}

namespace {

Bytes Ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colourType, bool interlaced) {
  Bytes data;
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(v >> shift));
  data.insert(data.end(), {depth, colourType, 0, 0, static_cast<std::uint8_t>(interlaced)});
  return Chunk("IHDR", data);
}

}  // namespace

Bytes ShortPng(std::uint32_t side, std::uint8_t depth, std::uint8_t colourType, bool interlaced, std::size_t raw) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Bytes& chunk : {Ihdr(side, side, depth, colourType, interlaced),
                             colourType == 3 ? Chunk("PLTE", {0, 0, 0, 255, 255, 255}) : Bytes{},
                             Chunk("IDAT", StoredZeros(raw)), Chunk("IEND", {})})
    file.insert(file.end(), chunk.begin(), chunk.end());
  return file;
}

// A CMYK JPEG header claiming 9900 x 9900, cut after its scan header.
Bytes JpegHeaderAlone(JpegKind kind) {
  CPicture small;
  small.Allocate(16, 16);
  Bytes jpeg = MakeJpeg(small, 80, false, kind);
  for (std::size_t i = 2; i + 4 < jpeg.size();) {
    const std::size_t length = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    if (jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) {
      for (std::size_t at : {i + 5, i + 7}) jpeg[at] = 0x26, jpeg[at + 1] = 0xAC;  // 9900
    }
    if (jpeg[i + 1] == 0xDA) return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + length));
    i += 2 + length;
  }
  return jpeg;
}


// An APP1 EXIF block (little- or big-endian) giving `orientation`, put
// after the start of image.
Bytes WithExifOrientation(const Bytes& jpeg, int orientation, bool bigEndian) {
  Bytes tiff = bigEndian ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}
                         : Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  tiff[bigEndian ? 19 : 18] = static_cast<std::uint8_t>(orientation);
  Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  app1[3] = static_cast<std::uint8_t>(app1.size() - 2);
  Bytes file(jpeg.begin(), jpeg.begin() + 2);
  file.insert(file.end(), app1.begin(), app1.end());
  file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
  return file;
}
