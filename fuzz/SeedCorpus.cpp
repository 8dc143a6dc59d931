// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-fuzz-seeds OUTDIR: writes the seed corpus of the fuzz targets into
// OUTDIR/TARGET: for the bitmap and pair targets, valid bitmaps of every
// accepted format and size class, and files broken in one field each; for
// the studio renderer, the reveal and its separations, options in and out
// of range over small textures, depth maps and pictures; for the picture
// readers (bmp, png, jpeg), those of ReaderSeeds.h; for the studio's jobs,
// small files of each format with each option; for the animation writers
// and the depth resampler, sizes alike and unlike; for views from a picture
// and its depth, options in and out of range over small pictures; for the
// model reader, small models of every format and the hostile ones the tests
// refuse; for the video reader, those of VideoSeeds.h.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/ReaderSeeds.h"
#include "fuzz/VideoSeeds.h"
#include "support/BmpBuilder.h"
#include "support/PictureFiles.h"
#include "tools/modelgen/ModelGen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Seed {
  std::string name;
  Bytes bytes;
};

std::uint32_t Noise(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint32_t>(x * 131 + y * 977 + 7) * 2246822519u;
}

std::uint32_t Ramp(std::int32_t x, std::int32_t) { return static_cast<std::uint32_t>(x * 9) * 0x010101u; }

BmpPicture Picture(std::int32_t width, std::int32_t height, std::uint16_t bits) {
  return {.width = width, .height = height, .bitCount = bits, .pixel = Noise};
}

std::vector<Seed> BitmapSeeds() {
  std::vector<Seed> seeds;
  auto add = [&](const std::string& name, Bytes bytes) { seeds.push_back({name, std::move(bytes)}); };

  // Every accepted bit count at widths around multiples of 4, and 1-pixel pictures.
  for (std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{16}, std::uint16_t{24}, std::uint16_t{32}})
    for (std::int32_t width : {1, 2, 3, 4, 5, 7, 8, 9})
      for (std::int32_t height : {1, 3})
        add("valid-" + std::to_string(bits) + "bit-" + std::to_string(width) + "x" + std::to_string(height),
            MakeBmp(Picture(width, height, bits)));

  // Colour tables: full, short, a single entry, longer than 256, indices past the table.
  add("palette-full", MakeBmp({.width = 17, .height = 5, .bitCount = 8, .pixel = Ramp}));
  add("palette-short", MakeBmp({.width = 17, .height = 5, .bitCount = 8, .clrUsed = 16,
                                .palette = std::vector<std::uint32_t>(16, 0xFFFFFF), .pixel = Ramp}));
  add("palette-one", MakeBmp({.width = 6, .height = 2, .bitCount = 8, .clrUsed = 1,
                              .palette = {0x808080}, .pixel = Ramp}));
  add("palette-long", MakeBmp({.width = 6, .height = 2, .bitCount = 8, .clrUsed = 300,
                               .palette = std::vector<std::uint32_t>(300, 0x123456), .pixel = Ramp}));
  add("palette-in-16bit", MakeBmp({.width = 5, .height = 2, .bitCount = 16, .clrUsed = 4,
                                   .palette = {1, 2, 3, 4}, .pixel = Noise}));

  // Longer info headers (the later versions' sizes).
  for (std::uint32_t header : {52u, 56u, 64u, 108u, 124u})
    add("header-" + std::to_string(header), MakeBmp({.width = 9, .height = 3, .bitCount = 24,
                                                     .headerSize = header, .pixel = Noise}));

  // Mask widths at the viewing-distance boundaries: D = 1, 1, 1 (clamped from 0), 600.
  for (std::int32_t width : {100, 192, 193, 194, 195})
    add("mask-width-" + std::to_string(width), MakeBmp(Picture(width, 2, 8)));

  // Size classes: a picture, a long row, a tall column.
  add("picture-120x60", MakeBmp(Picture(120, 60, 24)));
  add("row-4000", MakeBmp({.width = 4000, .height = 1, .bitCount = 8, .pixel = Ramp}));
  add("column-2000", MakeBmp(Picture(1, 2000, 8)));

  // Broken files, one field each.
  const Bytes base = MakeBmp(Picture(8, 4, 24));
  add("bad-empty", {});
  add("bad-one-byte", {'B'});
  add("bad-short-header", CutBytes(base, 13));
  add("bad-header-only", CutBytes(base, 14));
  add("bad-twenty-bytes", CutBytes(base, 20));
  add("bad-info-cut", CutBytes(base, 14 + 39));
  add("bad-signature", WithLe16(base, 0, 0x4947));
  add("bad-core-header", WithLe32(base, InfoField(0), 12));
  add("bad-header-39", WithLe32(base, InfoField(0), 39));
  add("bad-header-past-block", WithLe32(base, InfoField(0), 1000));
  add("bad-width-0", WithLe32(base, InfoField(4), 0));
  add("bad-width-negative", WithLe32(base, InfoField(4), 0xFFFFFFFF));
  add("bad-height-0", WithLe32(base, InfoField(8), 0));
  add("bad-top-down", WithLe32(base, InfoField(8), static_cast<std::uint32_t>(-4)));
  add("bad-height-min", WithLe32(base, InfoField(8), 0x80000000u));
  add("bad-pixels-short", CutBytes(base, base.size() - 1));
  add("bad-rle8", MakeBmp({.width = 8, .height = 4, .bitCount = 8, .compression = 1}));
  add("bad-rle4", CutBytes(MakeBmp({.width = 8, .height = 4, .bitCount = 4, .compression = 2}), 14 + 40 + 64 + 4));
  add("bad-bitfields16", MakeBmp({.width = 8, .height = 4, .bitCount = 16, .compression = 3}));
  add("bad-bitfields32", MakeBmp({.width = 8, .height = 4, .bitCount = 32, .compression = 3}));
  add("bad-1bit", MakeBmp({.width = 8, .height = 4, .bitCount = 1}));
  add("bad-4bit", MakeBmp({.width = 8, .height = 4, .bitCount = 4}));
  add("odd-0bit", WithLe16(base, InfoField(14), 0));
  add("odd-9bit", WithLe16(base, InfoField(14), 9));
  add("odd-48bit", MakeBmp(Picture(3, 2, 48)));
  add("odd-clrused-huge", WithLe32(MakeBmp(Picture(8, 4, 8)), InfoField(32), 0x40000000u));
  add("odd-wide-row-claim", WithLe32(base, InfoField(4), 0x7FFFFFFF));
  return seeds;
}

// A pair: 16-bit little-endian mask length, mask bytes, object bytes.
Bytes Pair(const Bytes& mask, const Bytes& object) {
  Bytes bytes(2 + mask.size());
  bytes[0] = static_cast<std::uint8_t>(mask.size());
  bytes[1] = static_cast<std::uint8_t>(mask.size() >> 8);
  std::copy(mask.begin(), mask.end(), bytes.begin() + 2);
  bytes.insert(bytes.end(), object.begin(), object.end());
  return bytes;
}

std::vector<Seed> PairSeeds() {
  std::vector<Seed> seeds;
  const std::pair<const char*, Bytes> masks[] = {
      {"m8w192", MakeBmp(Picture(192, 2, 8))},    // D = 1
      {"m24w100", MakeBmp(Picture(100, 3, 24))},  // D = 114
      {"m32w195", MakeBmp(Picture(195, 1, 32))},  // D = 600
      {"m16w1", MakeBmp(Picture(1, 1, 16))},      // D = 23280, the largest
      {"m8w194", MakeBmp(Picture(194, 1, 8))},    // D = 0, clamped to 1
  };
  const std::pair<const char*, Bytes> objects[] = {
      {"o8", MakeBmp({.width = 30, .height = 9, .bitCount = 8, .pixel = Ramp})},
      {"o16", MakeBmp(Picture(21, 5, 16))},
      {"o24", MakeBmp(Picture(64, 4, 24))},
      {"o32", MakeBmp(Picture(7, 7, 32))},
      {"o8row", MakeBmp({.width = 3000, .height = 1, .bitCount = 8, .pixel = Ramp})},
      {"o8short", MakeBmp({.width = 12, .height = 3, .bitCount = 8, .clrUsed = 2,
                           .palette = {0, 0xFFFFFF}, .pixel = Ramp})},
  };
  for (const auto& [maskName, mask] : masks)
    for (const auto& [objectName, object] : objects)
      seeds.push_back({std::string(maskName) + "-" + objectName, Pair(mask, object)});
  seeds.push_back({"bad-mask-rle", Pair(MakeBmp({.width = 8, .height = 2, .bitCount = 8, .compression = 1}),
                                        objects[0].second)});
  seeds.push_back({"bad-object-4bit", Pair(masks[1].second, MakeBmp({.width = 8, .height = 2, .bitCount = 4}))});
  seeds.push_back({"bad-empty", {}});
  return seeds;
}

// The studio renderer's input: a header of sizes and options, then bytes
// for the texture and the depth map (FuzzFine.cpp).
Bytes FineInput(std::vector<std::uint8_t> header, std::size_t bodySize, std::uint32_t seed) {
  for (std::size_t i = 0; i < bodySize; ++i)
    header.push_back(seed == 0 ? 0 : static_cast<std::uint8_t>(Noise(static_cast<std::int32_t>(i), 0) >> (seed % 24)));
  return header;
}

std::vector<Seed> FineSeeds() {
  std::vector<Seed> seeds;
  auto add = [&](const std::string& name, Bytes bytes) { seeds.push_back({name, std::move(bytes)}); };
  // Header: texture w - 1, h - 1, depth w - 1, h - 1, oversampling, percent,
  // flags (1 invert, 2 crossed, 4 centre, 8 separation, 16 dots), [separation
  // low, high], threads, colours - 1.
  add("default", FineInput({39, 7, 99, 5, 4, 25, 0, 2, 7}, 600, 1));
  add("flat", FineInput({39, 7, 99, 5, 4, 25, 0, 2, 7}, 600, 0));
  add("oversample-1", FineInput({20, 3, 80, 3, 1, 25, 0, 1, 7}, 300, 2));
  add("oversample-8", FineInput({20, 3, 80, 3, 8, 25, 0, 3, 7}, 300, 3));
  add("depth-1", FineInput({30, 3, 90, 2, 2, 1, 0, 0, 7}, 300, 4));
  add("depth-60", FineInput({30, 3, 90, 2, 2, 60, 0, 0, 7}, 300, 5));
  add("invert", FineInput({30, 3, 90, 2, 3, 25, 1, 0, 7}, 300, 6));
  add("crossed", FineInput({30, 3, 90, 2, 3, 25, 2, 0, 7}, 300, 7));
  add("centre", FineInput({30, 3, 90, 2, 3, 25, 4, 0, 7}, 300, 8));
  add("separation-57", FineInput({30, 3, 119, 2, 3, 25, 8, 57, 0, 1, 7}, 300, 9));
  add("separation-300", FineInput({30, 3, 119, 2, 3, 25, 8, 44, 1, 1, 7}, 300, 10));
  add("dots", FineInput({0, 0, 119, 4, 4, 25, 16 | 8, 40, 0, 2, 7}, 400, 11));
  add("dots-2-colours", FineInput({0, 0, 119, 4, 1, 25, 16 | 8, 30, 0, 2, 1}, 400, 12));
  add("dots-256-colours", FineInput({0, 0, 119, 4, 1, 25, 16 | 8, 30, 0, 2, 255}, 400, 13));
  add("texture-195", FineInput({79, 1, 119, 1, 2, 25, 8, 195, 0, 0, 7}, 200, 14));
  add("bad-oversample-0", FineInput({20, 3, 80, 3, 0, 25, 0, 1, 7}, 100, 15));
  add("bad-oversample-9", FineInput({20, 3, 80, 3, 9, 25, 0, 1, 7}, 100, 16));
  add("bad-depth-0", FineInput({20, 3, 80, 3, 2, 0, 0, 1, 7}, 100, 17));
  add("bad-depth-61", FineInput({20, 3, 80, 3, 2, 61, 0, 1, 7}, 100, 18));
  add("bad-texture-3", FineInput({2, 3, 80, 3, 2, 25, 0, 1, 7}, 100, 19));
  add("bad-separation-3", FineInput({20, 3, 80, 3, 2, 25, 8, 3, 0, 1, 7}, 100, 20));
  add("bad-dots-1-colour", FineInput({0, 0, 80, 3, 2, 25, 16, 1, 0}, 100, 21));
  add("empty", {});
  return seeds;
}

// The reveal's input: width - 1, height - 1, period, pixel bytes (FuzzReveal.cpp).
std::vector<Seed> RevealSeeds() {
  std::vector<Seed> seeds;
  auto add = [&](const std::string& name, Bytes bytes) { seeds.push_back({name, std::move(bytes)}); };
  add("period-40", FineInput({199, 15, 40}, 40 * 16 * 3, 1));
  add("period-4", FineInput({99, 3, 4}, 4 * 4 * 3, 2));
  add("period-120", FineInput({249, 7, 120}, 120 * 8 * 3, 3));
  add("noise", FineInput({199, 15, 0}, 200 * 16 * 3, 4));
  add("uniform", FineInput({199, 15, 0}, 3, 0));
  add("tiny", FineInput({6, 0, 3}, 9, 5));
  add("too-short", {1, 2});
  return seeds;
}

// The separations' input: width - 1, height - 1, repeat - 8 (255: 4096),
// flags (1 crossed, 2 half a pixel more), threads, period, pixel bytes
// (FuzzSeparations.cpp).
std::vector<Seed> SeparationsSeeds() {
  std::vector<Seed> seeds;
  auto add = [&](const std::string& name, Bytes bytes) { seeds.push_back({name, std::move(bytes)}); };
  add("period-21-repeat-24", FineInput({96, 39, 16, 0, 3, 21}, 21 * 40 * 3, 1));
  add("period-19-crossed-half", FineInput({70, 11, 9, 3, 7, 19}, 19 * 12 * 3, 2));
  add("smallest-period-8", FineInput({40, 5, 0, 0, 2, 8}, 8 * 6 * 3, 3));
  add("largest", FineInput({15, 3, 255, 1, 2, 0}, 16 * 4 * 3, 4));
  add("noise", FineInput({62, 9, 30, 0, 1, 0}, 63 * 10 * 3, 5));
  add("period-20-repeat-28-crossed", FineInput({80, 13, 20, 1, 4, 20}, 20 * 14 * 3, 6));
  add("period-10-and-twice-in-the-band", FineInput({90, 20, 14, 0, 3, 10}, 10 * 21 * 3, 7));
  add("too-short", {1, 2, 3});
  return seeds;
}

// A studio job's input (FuzzStudio.cpp): flags (1 studio renderer, 2 dots,
// 4 invert, 8 crossed, 16 guides, 32 PNG output, 64 reveal, 128 a size),
// oversampling, percent, separation (low, high), width - 1, height, dots
// colours - 1, texture length (low, high); the texture's file, the object's.
Bytes StudioInput(std::vector<std::uint8_t> header, const Bytes& texture, const Bytes& object) {
  header.push_back(static_cast<std::uint8_t>(texture.size()));
  header.push_back(static_cast<std::uint8_t>(texture.size() >> 8));
  header.insert(header.end(), texture.begin(), texture.end());
  header.insert(header.end(), object.begin(), object.end());
  return header;
}

CPicture NoisePicture(std::int32_t width, std::int32_t height, std::uint32_t (*pixel)(std::int32_t, std::int32_t)) {
  CPicture picture;
  picture.Allocate(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) picture.Row(y)[3 * x + c] = static_cast<std::uint8_t>(pixel(x, y) >> (8 * c));
  return picture;
}

std::vector<Seed> StudioSeeds() {
  std::vector<Seed> seeds;
  auto add = [&](const std::string& name, Bytes bytes) { seeds.push_back({name, std::move(bytes)}); };
  const Bytes textureBmp = MakeBmp(Picture(24, 6, 24));
  const Bytes texturePng = MakePng(RgbPngLayout(NoisePicture(20, 5, Noise)));
  const Bytes objectBmp = MakeBmp({.width = 60, .height = 8, .bitCount = 8, .pixel = Ramp});
  const Bytes objectPng = MakePng(RgbPngLayout(NoisePicture(50, 6, Ramp)));
  const Bytes objectJpeg = MakeJpeg(NoisePicture(40, 8, Ramp), 90, true);
  add("classic-bmp", StudioInput({0, 0, 0, 0, 0, 0, 0, 0}, textureBmp, objectBmp));
  add("classic-png-out", StudioInput({32, 0, 0, 0, 0, 0, 0, 0}, texturePng, objectPng));
  add("fine", StudioInput({1, 4, 25, 0, 0, 0, 0, 0}, texturePng, objectJpeg));
  add("fine-options", StudioInput({1 | 4 | 8 | 16 | 32, 2, 40, 30, 0, 0, 0, 0}, textureBmp, objectPng));
  add("fine-size", StudioInput({1 | 128, 3, 25, 0, 0, 99, 13, 0}, texturePng, objectBmp));
  add("width-only", StudioInput({128, 0, 0, 0, 0, 79, 0, 0}, textureBmp, objectJpeg));
  add("dots", StudioInput({2 | 32, 0, 0, 40, 0, 0, 0, 7}, {}, objectPng));
  add("dots-guides", StudioInput({2 | 16, 1, 10, 0, 0, 0, 0, 255}, {}, objectBmp));
  add("reveal", StudioInput({64 | 32, 0, 0, 0, 0, 0, 0, 0}, {},
                            MakePng(RgbPngLayout(NoisePicture(90, 4, [](std::int32_t x, std::int32_t y) {
                              return Noise(x % 30, y);
                            })))));
  add("bad-texture", StudioInput({1, 0, 0, 0, 0, 0, 0, 0}, CutBytes(texturePng, 30), objectBmp));
  add("bad-object", StudioInput({0, 0, 0, 0, 0, 0, 0, 0}, textureBmp, CutBytes(objectJpeg, 50)));
  return seeds;
}

// The animation writers' input (FuzzAnimation.cpp): format and rate
// (bit 0 WebP, the rest frames a second), frames - 1; width - 1, height - 1,
// colours - 1 a frame; colour bytes.
std::vector<Seed> AnimationSeeds() {
  std::vector<Seed> seeds;
  auto add = [&](const std::string& name, Bytes header, std::size_t colourBytes) {
    for (std::size_t i = 0; i < colourBytes; ++i)
      header.push_back(static_cast<std::uint8_t>(Noise(std::int32_t(i), 1) >> 9));
    seeds.push_back({name, std::move(header)});
  };
  add("gif-few-colours", {12 << 1, 2, 30, 10, 7, 0, 0, 7, 0, 0, 7}, 200);
  add("gif-many-colours", {12 << 1, 2, 47, 23, 255, 0, 0, 255, 0, 0, 255}, 3000);
  add("webp", {12 << 1 | 1, 3, 20, 10, 15, 0, 0, 15, 0, 0, 15, 0, 0, 15}, 500);
  add("webp-still", {25 << 1 | 1, 1, 20, 10, 3, 0, 0, 3}, 0);
  add("bad-frame-size", {12 << 1, 1, 30, 10, 7, 65, 10, 7}, 100);
  add("bad-gif-rate", {51 << 1, 0, 10, 10, 7}, 50);
  add("bad-webp-wide", {12 << 1 | 1, 0, 255, 0, 7}, 50);
  return seeds;
}

// The depth resampler's input (FuzzResize.cpp): source width - 1, height - 1,
// output width, height, four bytes each; depth values.
std::vector<Seed> ResizeSeeds() {
  std::vector<Seed> seeds;
  auto add = [&](const std::string& name, std::uint32_t sw, std::uint32_t sh, std::uint32_t w, std::uint32_t h,
                 std::int32_t values = 64) {
    Bytes bytes;
    for (std::uint32_t v : {sw - 1, sh - 1, w, h})
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    for (std::int32_t i = 0; i < values; ++i) bytes.push_back(static_cast<std::uint8_t>(Noise(i, 2) >> 11));
    seeds.push_back({name, std::move(bytes)});
  };
  add("up", 7, 5, 31, 17);
  add("down", 40, 30, 9, 4);
  add("same", 12, 3, 12, 3);
  add("one-pixel", 1, 1, 50, 2);
  add("one-row-wide", 1'000'000, 1, 999'999, 1);
  add("one-column-tall", 1, 100'000, 1, 300'000);
  add("bad-zero", 5, 5, 0, 5);
  add("bad-huge", 5, 5, 0xFFFFFF, 0xFFFFFF);
  add("growing", 30, 20, 47, 9, 0);
  add("growing-wide", 3'000'000, 1, 4'000'000, 1, 0);
  return seeds;
}

// A model seed: the format's byte (the fuzz target's order of names), a yaw byte, the file.
Seed ModelSeed(const std::string& name, std::uint8_t format, const Bytes& file) {
  Bytes bytes{format, 37};
  bytes.insert(bytes.end(), file.begin(), file.end());
  return {name, bytes};
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<Seed> ModelSeeds() {
  const CMeshData sphere = MakeSphere(1, 6, 8), box = MakeBox(1, 2, 3);
  Bytes buffer;
  const std::string gltf = EncodeGltf(box, "", buffer);
  Bytes claiming = EncodeBinaryStl(box);
  claiming[80] = 0x00, claiming[81] = 0x28, claiming[82] = 0x6B, claiming[83] = 0xEE;  // 4 000 000 000
  return {ModelSeed("sphere.stl", 0, EncodeBinaryStl(sphere)), ModelSeed("box.obj", 1, Text(EncodeObj(box))),
          ModelSeed("sphere.ply", 2, Text(EncodeAsciiPly(sphere))), ModelSeed("box-no-buffer.gltf", 3, Text(gltf)),
          ModelSeed("box.glb", 4, EncodeGlb(box)), ModelSeed("sphere.off", 6, Text(EncodeOff(sphere))),
          ModelSeed("sniffed.stl", 7, EncodeBinaryStl(box)), ModelSeed("claims.stl", 0, claiming),
          ModelSeed("index.obj", 1, Text("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99\n")),
          ModelSeed("nan.obj", 1, Text("v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")),
          ModelSeed("faces.off", 6, Text("OFF\n3 4000000000 0\n0 0 0\n1 0 0\n0 1 0\n")),
          ModelSeed("url.gltf", 3, Text(EncodeGltf(box, "http://example.com/b.bin", buffer)))};
}

bool WriteAll(const std::filesystem::path& dir, const std::vector<Seed>& seeds) {
  std::filesystem::create_directories(dir);
  for (const Seed& seed : seeds) {
    try {
      WriteBytes((dir / seed.name).string(), seed.bytes);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "olmaris-fuzz-seeds: %s\n", e.what());
      return false;
    }
  }
  return true;
}

// Views, pairs and anaglyphs: a header of sizes and options, then bytes
// for the picture and the depth map (FuzzViews.cpp).
std::vector<Seed> ViewsSeeds() {
  std::vector<Seed> seeds;
  auto add = [&](const std::string& name, Bytes bytes) { seeds.push_back({name, std::move(bytes)}); };
  // Header: w - 1, h - 1, parallax × 20, screen, flags (1 invert, 2 depth
  // one wider), layout (full, half, over-under), colours (plain, dubois,
  // grey), threads, position + 128 in 1/100.
  add("default", FineInput({99, 5, 60, 0, 0, 0, 1, 2, 28}, 900, 1));
  add("flat", FineInput({99, 5, 60, 0, 0, 0, 1, 2, 28}, 900, 0));
  add("half-odd", FineInput({100, 3, 60, 0, 0, 1, 0, 2, 228}, 600, 2));
  add("over-under-grey", FineInput({63, 4, 60, 0, 0, 2, 2, 3, 178}, 600, 3));
  add("screen-50", FineInput({79, 3, 100, 50, 0, 0, 1, 2, 100}, 500, 4));
  add("screen-100", FineInput({79, 3, 200, 100, 1, 0, 1, 2, 150}, 500, 5));
  add("invert", FineInput({79, 3, 60, 0, 1, 0, 1, 1, 28}, 500, 6));
  add("parallax-10", FineInput({119, 2, 200, 20, 0, 0, 1, 4, 128}, 500, 7));
  add("one-pixel", FineInput({0, 0, 60, 0, 0, 1, 1, 0, 28}, 8, 8));
  add("bad-parallax-0", FineInput({20, 2, 1, 0, 0, 0, 1, 1, 28}, 100, 9));
  add("bad-parallax-11", FineInput({20, 2, 220, 0, 0, 0, 1, 1, 28}, 100, 10));
  add("bad-screen-101", FineInput({20, 2, 60, 101, 0, 0, 1, 1, 28}, 100, 11));
  add("bad-depth-size", FineInput({20, 2, 60, 0, 2, 0, 1, 1, 28}, 100, 12));
  add("bad-position", FineInput({20, 2, 60, 0, 0, 0, 1, 1, 255}, 100, 13));
  add("bad-empty", {});
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: olmaris-fuzz-seeds OUTDIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  auto named = [](const std::vector<NamedFile>& files) {
    std::vector<Seed> seeds;
    for (const auto& [name, bytes] : files) seeds.push_back({name, bytes});
    return seeds;
  };
  return WriteAll(out / "bitmap", BitmapSeeds()) && WriteAll(out / "pair", PairSeeds()) &&
                 WriteAll(out / "fine", FineSeeds()) && WriteAll(out / "reveal", RevealSeeds()) &&
                 WriteAll(out / "separations", SeparationsSeeds()) &&
                 WriteAll(out / "bmp", named(BmpReaderSeeds())) && WriteAll(out / "png", named(PngReaderSeeds())) &&
                 WriteAll(out / "jpeg", named(JpegReaderSeeds())) &&
                 WriteAll(out / "studio", StudioSeeds()) && WriteAll(out / "animation", AnimationSeeds()) &&
                 WriteAll(out / "resize", ResizeSeeds()) && WriteAll(out / "views", ViewsSeeds()) &&
                 WriteAll(out / "model", ModelSeeds()) && WriteAll(out / "video", named(VideoReaderSeeds()))
             ? 0
             : 1;
}
