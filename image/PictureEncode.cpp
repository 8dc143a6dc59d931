// SPDX-License-Identifier: GPL-3.0-or-later
// Writing studio pictures: PNG through libspng, BMP through the BMP writer.
#include "image/PictureEncode.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "image/BmpWriter.h"
#include "image/DibImage.h"

namespace {

bool Sound(const CPicture& picture) {
  return picture.m_nWidth > 0 && picture.m_nHeight > 0 &&
         picture.m_nWidth <= std::numeric_limits<std::int32_t>::max() / picture.m_nHeight &&
         picture.m_rgb.size() == std::size_t(picture.m_nWidth) * std::size_t(picture.m_nHeight) * 3;
}

std::uint32_t ColourAt(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

bool Fail(int error, std::string& reason) {
  reason = std::string("cannot write PNG (") + spng_strerror(error) + ")";
  return false;
}

// One PNG from rows already in the file's layout: `palette` for indexed
// pictures, `software` (when not empty) as a tEXt chunk, `level` -1 for the
// fast default.
bool Encode(const spng_ihdr& header, const spng_plte* palette, int level, const std::string& software,
            const void* pixels, std::size_t length, std::vector<std::uint8_t>& file, std::string& reason) {
  std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) {
    reason = "out of memory";
    return false;
  }
  spng_ctx* c = ctx.get();
  spng_ihdr ihdr = header;
  if (int e = spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1)) return Fail(e, reason);
  if (int e = spng_set_ihdr(c, &ihdr)) return Fail(e, reason);
  if (palette) {
    spng_plte plte = *palette;
    if (int e = spng_set_plte(c, &plte)) return Fail(e, reason);
  }
  // libspng takes the text as writable, and may keep it until the image is encoded.
  std::string softwareText = software;
  if (!softwareText.empty()) {
    spng_text text{};
    std::strcpy(text.keyword, "Software");
    text.type = SPNG_TEXT;
    text.length = softwareText.size();
    text.text = softwareText.data();
    if (int e = spng_set_text(c, &text, 1)) return Fail(e, reason);
  }
  // The fast default: the quickest deflate level, rows unfiltered. A
  // stereogram repeats along its rows at the separation, which deflate's
  // matches find as they are; filtering costs more time than it saves
  // there. A chosen level filters adaptively, as most writers do, and
  // palette indices are never filtered.
  const bool fast = level < 0;
  spng_set_option(c, SPNG_IMG_COMPRESSION_LEVEL, fast ? kFastPngLevel : level);
  spng_set_option(c, SPNG_FILTER_CHOICE, fast || palette ? SPNG_FILTER_CHOICE_NONE : SPNG_FILTER_CHOICE_ALL);
  if (int e = spng_encode_image(c, pixels, length, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) return Fail(e, reason);
  std::size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(c, &size, &error);
  if (buffer == nullptr) return Fail(error, reason);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  file.assign(bytes, bytes + size);
  std::free(buffer);
  return true;
}

}  // namespace

bool PaletteIndices(const CPicture& picture, std::vector<std::uint8_t>& indices) {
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
  const std::uint8_t* rgb = picture.m_rgb.data();
  std::uint32_t last = kEmpty;
  std::uint8_t lastIndex = 0;
  for (std::uint8_t& index : indices) {
    const std::uint32_t colour = ColourAt(rgb);
    rgb += 3;
    if (colour != last) {
      const std::uint32_t s = slot(colour);
      if (keys[s] != colour) {
        indices.clear();
        return false;
      }
      last = colour;
      lastIndex = values[s];
    }
    index = lastIndex;
  }
  return true;
}

bool EncodePng(const CPicture& picture, int level, std::vector<std::uint8_t>& file, std::string& reason,
               const std::string& software) {
  file.clear();
  if (!Sound(picture)) {
    reason = "empty picture";
    return false;
  }
  if (level < -1 || level > 9) {
    reason = "PNG level must be 0 to 9";
    return false;
  }
  std::vector<std::uint8_t> indices;
  const bool indexed = PaletteIndices(picture, indices);

  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(picture.m_nWidth);
  ihdr.height = static_cast<std::uint32_t>(picture.m_nHeight);
  ihdr.bit_depth = 8;
  ihdr.color_type = indexed ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR;
  spng_plte plte{};
  if (indexed) {
    plte.n_entries = static_cast<std::uint32_t>(picture.m_palette.size());
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      plte.entries[i].red = static_cast<std::uint8_t>(picture.m_palette[i] >> 16);
      plte.entries[i].green = static_cast<std::uint8_t>(picture.m_palette[i] >> 8);
      plte.entries[i].blue = static_cast<std::uint8_t>(picture.m_palette[i]);
    }
  }
  const void* pixels = indexed ? static_cast<const void*>(indices.data()) : picture.m_rgb.data();
  const std::size_t length = indexed ? indices.size() : picture.m_rgb.size();
  return Encode(ihdr, indexed ? &plte : nullptr, level, software, pixels, length, file, reason);
}

bool EncodeDepthPng(const CDepthMap& depth, int level, std::vector<std::uint8_t>& file, std::string& reason) {
  file.clear();
  if (depth.m_nWidth <= 0 || depth.m_nHeight <= 0 ||
      depth.m_depth.size() != std::size_t(depth.m_nWidth) * std::size_t(depth.m_nHeight)) {
    reason = "empty picture";
    return false;
  }
  if (level < -1 || level > 9) {
    reason = "PNG level must be 0 to 9";
    return false;
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(depth.m_nWidth);
  ihdr.height = static_cast<std::uint32_t>(depth.m_nHeight);
  ihdr.bit_depth = 16;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  // The library takes 16-bit samples in the machine's byte order and stores them as PNG does.
  return Encode(ihdr, nullptr, level, {}, depth.m_depth.data(), depth.m_depth.size() * 2, file, reason);
}

bool EncodeBmpPicture(const CPicture& picture, std::vector<std::uint8_t>& file) {
  file.clear();
  if (!Sound(picture)) return false;
  std::vector<std::uint8_t> indices;
  const bool indexed = PaletteIndices(picture, indices);
  const std::int32_t bits = indexed ? 8 : 24;
  const std::int64_t stride = DibStride(picture.m_nWidth, bits);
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
  // The header and table from the writer; the rows are filled here, a whole
  // row at a time, rather than one call a pixel.
  file = EncodeBmp(layout, nullptr);
  const std::size_t width = std::size_t(picture.m_nWidth);
  for (std::int32_t y = 0; y < picture.m_nHeight; ++y) {
    std::uint8_t* to = file.data() + head + std::size_t(picture.m_nHeight - 1 - y) * std::size_t(stride);
    if (indexed) {
      std::memcpy(to, indices.data() + std::size_t(y) * width, width);
      continue;
    }
    const std::uint8_t* from = picture.Row(y);
    for (std::size_t x = 0; x < width; ++x, to += 3, from += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
  return true;
}
