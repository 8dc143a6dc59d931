// SPDX-License-Identifier: GPL-3.0-or-later
// Writing studio pictures: PNG through the banded PNG writer, BMP through
// the BMP writer's header, both with their rows on several threads.
#include "image/PictureEncode.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>

#include "framework/AfxThreads.h"
#include "image/BmpWriter.h"
#include "image/DibImage.h"
#include "image/PngWrite.h"

namespace {

bool Sound(const CPicture& picture) {
  return picture.m_nWidth > 0 && picture.m_nHeight > 0 &&
         picture.m_nWidth <= std::numeric_limits<std::int32_t>::max() / picture.m_nHeight &&
         picture.m_rgb.size() == std::size_t(picture.m_nWidth) * std::size_t(picture.m_nHeight) * 3;
}

std::uint32_t ColourAt(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// Rows spread over `threads` threads (0: one per processor), in runs, for
// work of about one pixel a value.
bool EachRow(std::int32_t rows, std::int32_t width, std::int32_t threads,
             const std::function<void(std::int32_t y)>& doRow) {
  CRowWork work;
  work.m_nRows = rows;
  work.m_nThreads = threads;
  work.m_nWorkPerRow = width;
  return RunRows(work, doRow) == ERowsEnd::kDone;
}

// The PNG packing of a level: the fast default, -1, deflates unfiltered rows
// at the quickest level. A stereogram repeats along its rows at the
// separation, which deflate's matches find as they are; filtering costs
// more time than it saves there. A chosen level filters adaptively, as
// most writers do; palette indices are never filtered.
CPngPacking Packing(int level, bool indexed, std::int32_t threads) {
  const bool fast = level < 0;
  return {.m_nLevel = fast ? kFastPngLevel : level, .m_bFilter = !fast && !indexed, .m_nThreads = threads};
}

// BMP rows are converted and handed on in bands of about this many bytes.
constexpr std::size_t kBmpBandBytes = std::size_t{256} << 10;

ByteSink AppendTo(std::vector<std::uint8_t>& file) {
  return [&file](const std::uint8_t* data, std::size_t size) {
    file.insert(file.end(), data, data + size);
    return true;
  };
}

bool GoodLevel(int level, std::string& reason) {
  if (level >= -1 && level <= 9) return true;
  reason = "PNG level must be 0 to 9";
  return false;
}

}  // namespace

bool PaletteIndices(const CPicture& picture, std::vector<std::uint8_t>& indices, std::int32_t threads) {
  indices.clear();
  const std::vector<std::uint32_t>& palette = picture.m_palette;
  if (palette.empty() || palette.size() > 256 || !Sound(picture)) return false;

  // Open addressing over 1024 slots keyed by colour; entries keep their first index.
  constexpr std::uint32_t kSlots = 1024, kEmpty = 0xFFFFFFFF;
  std::uint32_t keys[kSlots];
  std::uint8_t values[kSlots];
  std::fill(std::begin(keys), std::end(keys), kEmpty);
  auto slot = [&](std::uint32_t colour) {
    std::uint32_t s = (colour * 2654435761u) >> 22;
    while (keys[s] != kEmpty && keys[s] != colour) s = (s + 1) % kSlots;
    return s;
  };
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint32_t colour = palette[i] & 0xFFFFFF;
    const std::uint32_t s = slot(colour);
    if (keys[s] == kEmpty) {
      keys[s] = colour;
      values[s] = static_cast<std::uint8_t>(i);
    }
  }

  indices.resize(picture.m_rgb.size() / 3);
  const std::size_t width = std::size_t(picture.m_nWidth);
  std::atomic<bool> missing{false};
  const bool done = EachRow(picture.m_nHeight, picture.m_nWidth, threads, [&](std::int32_t y) {
    const std::uint8_t* rgb = picture.Row(y);
    std::uint8_t* index = indices.data() + std::size_t(y) * width;
    std::uint32_t last = kEmpty;
    std::uint8_t lastIndex = 0;
    for (std::size_t x = 0; x < width; ++x, rgb += 3) {
      const std::uint32_t colour = ColourAt(rgb);
      if (colour != last) {
        const std::uint32_t s = slot(colour);
        if (keys[s] != colour) {
          missing = true;
          return;
        }
        last = colour;
        lastIndex = values[s];
      }
      index[x] = lastIndex;
    }
  });
  if (!done || missing) {
    indices.clear();
    return false;
  }
  return true;
}

namespace {

// An 8-bit PNG of `width` × `height` pixels, RGB or palette indices, whose
// rows come from `row`.
bool WritePictureRows(std::int32_t width, std::int32_t height, const std::vector<std::uint32_t>* palette, int level,
                      const std::function<void(std::uint32_t y, std::uint8_t* to)>& row, const ByteSink& sink,
                      std::string& reason, const std::string& software, std::int32_t threads) {
  const bool indexed = palette != nullptr;
  CPngImage image;
  image.m_nWidth = static_cast<std::uint32_t>(width);
  image.m_nHeight = static_cast<std::uint32_t>(height);
  image.m_nColourType = indexed ? 3 : 2;
  image.m_nPixelBytes = indexed ? 1 : 3;
  image.m_nRowBytes = std::size_t(width) * image.m_nPixelBytes;
  if (indexed) image.m_palette = *palette;
  image.m_strSoftware = software;
  image.m_row = row;
  return WritePng(image, Packing(level, indexed, threads), sink, reason);
}

}  // namespace

bool WritePngPicture(const CPicture& picture, int level, const ByteSink& sink, std::string& reason,
                     const std::string& software, std::int32_t threads) {
  if (!Sound(picture)) {
    reason = "empty picture";
    return false;
  }
  if (!GoodLevel(level, reason)) return false;
  std::vector<std::uint8_t> indices;
  const bool indexed = PaletteIndices(picture, indices, threads);
  const std::size_t rowBytes = std::size_t(picture.m_nWidth) * (indexed ? 1 : 3);
  const std::uint8_t* pixels = indexed ? indices.data() : picture.m_rgb.data();
  const auto row = [&](std::uint32_t y, std::uint8_t* to) {
    std::memcpy(to, pixels + std::size_t{y} * rowBytes, rowBytes);
  };
  return WritePictureRows(picture.m_nWidth, picture.m_nHeight, indexed ? &picture.m_palette : nullptr, level, row,
                          sink, reason, software, threads);
}

bool WriteRgbPng(std::int32_t width, std::int32_t height, int level,
                 const std::function<void(std::uint32_t y, std::uint8_t* to)>& row, const ByteSink& sink,
                 std::string& reason, const std::string& software, std::int32_t threads) {
  if (width <= 0 || height <= 0 || width > std::numeric_limits<std::int32_t>::max() / height) {
    reason = "empty picture";
    return false;
  }
  if (!GoodLevel(level, reason)) return false;
  return WritePictureRows(width, height, nullptr, level, row, sink, reason, software, threads);
}

bool EncodePng(const CPicture& picture, int level, std::vector<std::uint8_t>& file, std::string& reason,
               const std::string& software, std::int32_t threads) {
  file.clear();
  if (WritePngPicture(picture, level, AppendTo(file), reason, software, threads)) return true;
  file.clear();
  return false;
}

bool EncodeDepthPng(const CDepthMap& depth, int level, std::vector<std::uint8_t>& file, std::string& reason,
                    const std::string& software, std::int32_t threads) {
  file.clear();
  if (depth.m_nWidth <= 0 || depth.m_nHeight <= 0 ||
      depth.m_depth.size() != std::size_t(depth.m_nWidth) * std::size_t(depth.m_nHeight)) {
    reason = "empty picture";
    return false;
  }
  if (!GoodLevel(level, reason)) return false;
  const std::size_t width = std::size_t(depth.m_nWidth);
  CPngImage image;
  image.m_nWidth = static_cast<std::uint32_t>(depth.m_nWidth);
  image.m_nHeight = static_cast<std::uint32_t>(depth.m_nHeight);
  image.m_nBitDepth = 16;
  image.m_nColourType = 0;
  image.m_nPixelBytes = 2;
  image.m_nRowBytes = 2 * width;
  image.m_strSoftware = software;
  // PNG stores 16-bit samples big-endian.
  image.m_row = [&](std::uint32_t y, std::uint8_t* to) {
    const std::uint16_t* from = depth.m_depth.data() + std::size_t{y} * width;
    for (std::size_t x = 0; x < width; ++x, to += 2) {
      to[0] = static_cast<std::uint8_t>(from[x] >> 8);
      to[1] = static_cast<std::uint8_t>(from[x]);
    }
  };
  if (WritePng(image, Packing(level, false, threads), AppendTo(file), reason)) return true;
  file.clear();
  return false;
}

bool WriteBmpPicture(const CPicture& picture, const ByteSink& sink, std::string& reason, std::int32_t threads) {
  reason = "too large for a BMP file";
  if (!Sound(picture)) return false;
  std::vector<std::uint8_t> indices;
  const bool indexed = PaletteIndices(picture, indices, threads);
  const std::int32_t bits = indexed ? 8 : 24;
  const std::size_t stride = std::size_t(DibStride(picture.m_nWidth, bits));
  const std::int64_t head = kFileHeaderSize + kInfoHeaderSize + (indexed ? 4 * std::int64_t(picture.m_palette.size()) : 0);
  if (DibBlockSize(head, picture.m_nWidth, picture.m_nHeight, bits, std::numeric_limits<std::int32_t>::max()) < 0)
    return false;

  CBmpLayout layout;
  layout.m_nWidth = picture.m_nWidth;
  layout.m_nHeight = picture.m_nHeight;
  layout.m_nBitCount = static_cast<std::uint16_t>(bits);
  if (indexed) {
    layout.m_palette = picture.m_palette;
    layout.m_nClrUsed = static_cast<std::uint32_t>(picture.m_palette.size());
  }
  reason = "cannot write";
  const std::vector<std::uint8_t> header = EncodeBmpHead(layout);
  if (!sink(header.data(), header.size())) return false;
  // The rows bottom-up, as the file stores them, in bands of whole rows.
  const std::size_t width = std::size_t(picture.m_nWidth), height = std::size_t(picture.m_nHeight);
  const std::size_t bandRows = std::max<std::size_t>(1, kBmpBandBytes / stride);
  CRowWork work;
  work.m_nRows = static_cast<std::int32_t>(height / bandRows + (height % bandRows != 0));
  work.m_nThreads = threads;
  work.m_nWorkPerRow = static_cast<std::int64_t>(bandRows * width);
  struct CNone {};
  const EBandsEnd end = WriteBandsInOrder(
      work, [] { return CNone{}; },
      [&](std::int32_t band, CNone&, std::vector<std::uint8_t>& bytes) {
        const std::size_t first = std::size_t(band) * bandRows, last = std::min(height, first + bandRows);
        bytes.assign((last - first) * stride, 0);
        for (std::size_t r = first; r < last; ++r) {
          std::uint8_t* to = bytes.data() + (r - first) * stride;
          const std::size_t y = height - 1 - r;
          if (indexed) {
            std::memcpy(to, indices.data() + y * width, width);
            continue;
          }
          const std::uint8_t* from = picture.Row(static_cast<std::int32_t>(y));
          for (std::size_t x = 0; x < width; ++x, to += 3, from += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
          }
        }
        return true;
      },
      sink);
  if (end == EBandsEnd::kOutOfMemory) reason = "out of memory";
  return end == EBandsEnd::kDone;
}

bool EncodeBmpPicture(const CPicture& picture, std::vector<std::uint8_t>& file, std::int32_t threads) {
  file.clear();
  std::string reason;
  // The header, the first piece, gives the file's size.
  const ByteSink append = [&file](const std::uint8_t* data, std::size_t size) {
    if (file.empty() && size >= kFileHeaderSize) file.reserve(GetU32(data + kBfSize));
    file.insert(file.end(), data, data + size);
    return true;
  };
  if (WriteBmpPicture(picture, append, reason, threads)) return true;
  file.clear();
  return false;
}
