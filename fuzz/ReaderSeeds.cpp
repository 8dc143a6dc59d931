// SPDX-License-Identifier: GPL-3.0-or-later
// Seed corpora of the picture-reader fuzz targets.
#include "fuzz/ReaderSeeds.h"

#include "image/PictureEncode.h"
#include "support/BmpBuilder.h"
#include "support/HostilePictures.h"
#include "support/PictureFiles.h"

namespace {

std::vector<std::uint8_t> AllLevels() {
  std::vector<std::uint8_t> levels(256);
  for (int i = 0; i < 256; ++i) levels[std::size_t(i)] = static_cast<std::uint8_t>(i);
  return levels;
}

// A picture of the given colour count at 9 x 5 (odd, so rows end mid-byte).
CPicture Small(std::size_t colours, std::uint64_t seed) { return PalettePicture(9, 5, colours, AllLevels(), seed); }

}  // namespace

std::vector<NamedFile> BmpReaderSeeds() {
  std::vector<NamedFile> seeds;
  auto add = [&](std::string name, Bytes file) { seeds.emplace_back(std::move(name), std::move(file)); };
  const CPicture full = Small(40, 1);
  struct Variant {
    const char* name;
    std::size_t colours;
    BmpVariant v;
  } variants[] = {
      {"1bit", 2, {1}}, {"2bit", 4, {2}}, {"4bit", 16, {4}}, {"8bit", 40, {8}}, {"rle4", 16, {4, 2}},
      {"rle8", 40, {8, 1}}, {"16bit", 0, {16}}, {"24bit", 0, {24}}, {"32bit", 0, {32}},
      {"16bit-565", 0, {16, 3, 40, false, {0xF800, 0x7E0, 0x1F}}},
      {"32bit-alpha", 0, {32, 6, 40, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}},
      {"32bit-v5-alpha", 0, {32, 3, 124, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}},
      {"32bit-v2-101010", 0, {32, 3, 52, false, {0x3FF00000, 0xFFC00, 0x3FF}}},
      {"16bit-v4-4444", 0, {16, 3, 108, false, {0xF00, 0xF0, 0xF, 0xF000}}},
      {"24bit-topdown", 0, {24, 0, 40, true}}, {"8bit-topdown", 40, {8, 0, 40, true}},
      {"core-8bit", 40, {8, 0, 12}}, {"core-1bit", 2, {1, 0, 12}}, {"core-24bit", 0, {24, 0, 12}},
      {"os2-short-24bit", 0, {24, 0, 16}}, {"os2-4bit", 16, {4, 0, 64}}, {"v4-8bit", 40, {8, 0, 108}},
  };
  for (const Variant& v : variants) {
    const CPicture picture = v.colours > 0 ? Small(v.colours, v.colours) : full;
    std::vector<std::uint8_t> alpha(45);
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<std::uint8_t>(i * 37);
    const Bytes file = MakeBmpVariant(picture, v.v, alpha);
    add(std::string("valid-") + v.name, file);
    add(std::string("cut-") + v.name, CutBytes(file, file.size() * 2 / 3));
  }
  // Run-length data that runs past its rows, moves off the picture, or stops.
  const Bytes rle = MakeBmpVariant(Small(4, 4), {8, 1});
  const std::size_t pixels = 14 + 40 + 16;
  auto rleWith = [&](Bytes data) {
    Bytes file = CutBytes(rle, pixels);
    file.insert(file.end(), data.begin(), data.end());
    return file;
  };
  add("rle-run-past-row", rleWith({255, 1, 255, 2, 0, 0, 3, 3, 0, 1}));
  add("rle-literal-past-row", rleWith({0, 200, 1, 2, 3}));
  add("rle-move-far", rleWith({0, 2, 255, 255, 1, 1, 0, 1}));
  add("rle-rows-past-top", rleWith({1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1}));
  add("rle-no-end", rleWith({2, 1, 0, 0}));
  add("rle-odd-literal", rleWith({0, 3, 1, 2, 3, 0, 0, 1}));
  // Header fields out of range.
  const Bytes base = MakeBmpVariant(full, {24});
  add("bad-huge", WithLe32(WithLe32(base, InfoField(4), 60000), InfoField(8), 60000));
  add("bad-wide", WithLe32(base, InfoField(4), 0x7FFFFFFF));
  add("bad-height-min", WithLe32(base, InfoField(8), 0x80000000u));
  add("bad-offbits-past-end", WithLe32(base, 10, 0xFFFFFFF0u));
  add("bad-clrused-huge", WithLe32(MakeBmpVariant(Small(40, 2), {8}), InfoField(32), 0x40000000u));
  add("bad-header-size", WithLe32(base, InfoField(0), 41));
  add("bad-mask-gap", WithLe32(MakeBmpVariant(full, {16, 3, 40, false, {0xF800, 0x7E0, 0x1F}}), 14 + 40, 0xF0F0));
  add("bad-signature-only", {'B', 'M'});
  return seeds;
}

std::vector<NamedFile> PngReaderSeeds() {
  std::vector<NamedFile> seeds;
  auto add = [&](std::string name, Bytes file) { seeds.emplace_back(std::move(name), std::move(file)); };
  // Every colour type at every bit depth it allows, plain and interlaced.
  const struct {
    std::uint8_t type;
    std::vector<std::uint8_t> depths;
    std::size_t channels;
  } types[] = {{0, {1, 2, 4, 8, 16}, 1}, {2, {8, 16}, 3}, {3, {1, 2, 4, 8}, 1}, {4, {8, 16}, 2}, {6, {8, 16}, 4}};
  for (const auto& t : types)
    for (std::uint8_t depth : t.depths)
      for (bool interlaced : {false, true}) {
        PngLayout layout{9, 5, depth, t.type, interlaced, {}, {}, {}, -1};
        const std::uint32_t top = (1u << depth) - 1;
        for (std::size_t i = 0; i < 45 * t.channels; ++i)
          layout.samples.push_back(static_cast<std::uint16_t>((i * 2654435761u >> 7) % (top + 1)));
        if (t.type == 3) {
          for (std::uint32_t i = 0; i <= top; ++i) layout.palette.push_back(i * 0x030507 & 0xFFFFFF);
          layout.paletteAlpha = {0, 128};
        }
        if (t.type == 0 || t.type == 2) layout.transparent = 1;
        const std::string name = "type" + std::to_string(t.type) + "-" + std::to_string(depth) + "bit" +
                                 (interlaced ? "-interlaced" : "");
        const Bytes file = MakePng(layout);
        add("valid-" + name, file);
        if (depth == 8 || depth == 16) {
          add("cut-" + name, CutBytes(file, file.size() / 2));
          Bytes flipped = file;
          flipped[flipped.size() / 2] ^= 0x55;
          add("corrupt-" + name, flipped);
        }
      }
  Bytes huge = MakePng(RgbPngLayout(Small(40, 3)));
  SetPngSize(huge, 60000, 60000);
  add("bad-huge", huge);
  Bytes zero = MakePng(RgbPngLayout(Small(40, 3)));
  SetPngSize(zero, 0, 5);
  add("bad-zero-width", zero);
  add("bad-signature-only", CutBytes(MakePng(RgbPngLayout(Small(40, 3))), 8));
  add("bad-no-end", CutBytes(MakePng(RgbPngLayout(Small(40, 3))), MakePng(RgbPngLayout(Small(40, 3))).size() - 12));
  // Chunks passed over unread: text inflating a thousandfold, a profile,
  // one the library would refuse; and pixels that end early.
  const Bytes plain = MakePng(RgbPngLayout(Small(40, 3)));
  const Bytes zeros = DeflatedZeros(1 << 20);
  Bytes text = {'C', 0, 0};
  text.insert(text.end(), zeros.begin(), zeros.end());
  Bytes chunks = Chunk("zTXt", text);
  for (const Bytes& chunk : {Chunk("iCCP", text), Chunk("tEXt", {'a', 0, 'b'}), Chunk("eXIf", {1})})
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
  Bytes withChunks(plain.begin(), plain.begin() + 33);
  withChunks.insert(withChunks.end(), chunks.begin(), chunks.end());
  withChunks.insert(withChunks.end(), plain.begin() + 33, plain.end());
  add("valid-skipped-chunks", withChunks);
  add("bad-short-interlaced", ShortPng(2000, 16, 6, true, 20000));
  add("bad-short-palette", ShortPng(2000, 1, 3, false, 600));
  return seeds;
}

std::vector<NamedFile> JpegReaderSeeds() {
  std::vector<NamedFile> seeds;
  auto add = [&](std::string name, Bytes file) { seeds.emplace_back(std::move(name), std::move(file)); };
  const CPicture picture = PalettePicture(33, 17, 200, AllLevels(), 5);
  for (int quality : {20, 90})
    for (bool grey : {false, true}) {
      const std::string name = std::string(grey ? "grey" : "colour") + "-q" + std::to_string(quality);
      const Bytes file = MakeJpeg(picture, quality, grey);
      add("valid-" + name, file);
      add("cut-" + name, CutBytes(file, file.size() / 2));
      Bytes flipped = file;
      flipped[flipped.size() / 2] ^= 0x55;
      add("corrupt-" + name, flipped);
    }
  add("valid-progressive", MakeJpeg(picture, 80, false, JpegKind::kProgressive));
  add("valid-cmyk", MakeJpeg(picture, 80, false, JpegKind::kCmyk));
  Bytes huge = MakeJpeg(picture, 50);
  for (std::size_t i = 2; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0xFF, huge[i + 6] = 0xFF, huge[i + 7] = 0xFF, huge[i + 8] = 0xFF;
      break;
    }
  add("bad-huge", huge);
  add("bad-start-only", {0xFF, 0xD8, 0xFF});
  for (int orientation : {3, 6, 8})
    add("valid-exif-" + std::to_string(orientation), WithExifOrientation(MakeJpeg(picture, 60), orientation, orientation == 8));
  add("bad-cmyk-header-alone", JpegHeaderAlone(JpegKind::kCmyk));
  add("bad-progressive-header-alone", JpegHeaderAlone(JpegKind::kProgressive));
  return seeds;
}
