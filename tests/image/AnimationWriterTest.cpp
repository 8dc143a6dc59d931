// SPDX-License-Identifier: GPL-3.0-or-later
// Animations, read back with the codec libraries' own decoders.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <webp/demux.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/AfxSystem.h"
#include "image/AnimationWriter.h"
#include "image/Random.h"
#include "support/TestSupport.h"

namespace {

using PixelFunc = std::function<std::uint32_t(std::int32_t x, std::int32_t y)>;  // 0xRRGGBB

CPicture MakeFrame(std::int32_t width, std::int32_t height, const PixelFunc& pixel) {
  CPicture frame;
  EXPECT_TRUE(frame.Allocate(width, height));
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t c = pixel(x, y);
      std::uint8_t* p = frame.Row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
    }
  return frame;
}

// A textured background of `colours` colours with a square of another colour at (left, top).
CPicture BallFrame(std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t top,
                   std::uint32_t colours) {
  return MakeFrame(width, height, [=](std::int32_t x, std::int32_t y) -> std::uint32_t {
    if (x >= left && x < left + 5 && y >= top && y < top + 5) return 0xff2000;
    const std::uint32_t k = std::uint32_t(x * 7 + y * 13) % colours;
    return std::uint32_t(k / 16 * 16) << 16 | std::uint32_t(k % 16 * 16) << 8 | 0x40u;
  });
}

// Many colours: every pixel of a 32 × 32 frame its own; from row `fromRow`
// on, the rows `shift` further up (so the frame brings no new colour).
CPicture GradientFrame(std::int32_t shift, std::int32_t fromRow = 0) {
  return MakeFrame(32, 32, [=](std::int32_t x, std::int32_t y) -> std::uint32_t {
    if (y >= fromRow) y -= shift;
    return std::uint32_t(x * 8) << 16 | std::uint32_t(y * 8) << 8 | std::uint32_t((x + y) * 4);
  });
}

std::vector<std::uint8_t> Animate(AnimationFormat format, const std::vector<CPicture>& frames,
                                  std::int32_t fps = kDefaultAnimationFps) {
  auto writer = CAnimationWriter::Create(format, fps);
  for (const CPicture& frame : frames) EXPECT_TRUE(writer->AddFrame(frame)) << writer->Status().m_strText;
  EXPECT_TRUE(writer->Finish()) << writer->Status().m_strText;
  EXPECT_EQ(writer->FrameCount(), static_cast<std::int32_t>(frames.size()));
  return writer->TakeBytes();
}

// What a decoder shows: the whole canvas after each frame.
struct CDecoded {
  bool ok = false;
  std::int32_t width = 0, height = 0;
  bool loopsForever = false;
  std::vector<CPicture> frames;
  std::vector<std::int64_t> ends;  // when each frame ends, in the format's units
  // GIF only
  bool globalPalette = false;
  std::vector<bool> localPalette;
  std::vector<std::int32_t> storedPixels;  // pixels each frame stores
};

struct CMemoryInput {
  const std::vector<std::uint8_t>* bytes;
  std::size_t offset;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<CMemoryInput*>(gif->UserData);
  const std::size_t n = std::min(std::size_t(count), input->bytes->size() - input->offset);
  std::memcpy(out, input->bytes->data() + input->offset, n);
  input->offset += n;
  return static_cast<int>(n);
}

CDecoded DecodeGif(const std::vector<std::uint8_t>& bytes) {
  CDecoded result;
  CMemoryInput input{&bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
  if (gif == nullptr) return result;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &error);
    return result;
  }
  result.width = gif->SWidth;
  result.height = gif->SHeight;
  result.globalPalette = gif->SColorMap != nullptr;
  CPicture canvas;
  canvas.Allocate(gif->SWidth, gif->SHeight);
  std::int64_t time = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.Function == CONTINUE_EXT_FUNC_CODE &&
          next.ByteCount == 3 && next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0)
        result.loopsForever = true;
    }
    GraphicsControlBlock control;
    if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) time += control.DelayTime;
    result.ends.push_back(time);
    const GifImageDesc& desc = image.ImageDesc;
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    result.localPalette.push_back(desc.ColorMap != nullptr);
    result.storedPixels.push_back(desc.Width * desc.Height);
    for (int y = 0; y < desc.Height; ++y)
      for (int x = 0; x < desc.Width; ++x) {
        const GifColorType& c = map->Colors[image.RasterBits[y * desc.Width + x]];
        std::uint8_t* p = canvas.Row(desc.Top + y) + 3 * (desc.Left + x);
        p[0] = c.Red;
        p[1] = c.Green;
        p[2] = c.Blue;
      }
    result.frames.push_back(canvas);
  }
  DGifCloseFile(gif, &error);
  result.ok = true;
  return result;
}

CDecoded DecodeWebp(const std::vector<std::uint8_t>& bytes) {
  CDecoded result;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return result;
  options.color_mode = MODE_RGBA;
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return result;
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder, &info)) {
    WebPAnimDecoderDelete(decoder);
    return result;
  }
  result.width = static_cast<std::int32_t>(info.canvas_width);
  result.height = static_cast<std::int32_t>(info.canvas_height);
  result.loopsForever = info.loop_count == 0;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* rgba = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) break;
    CPicture frame;
    frame.Allocate(result.width, result.height);
    for (std::size_t i = 0; i < frame.m_rgb.size() / 3; ++i) std::memcpy(&frame.m_rgb[3 * i], rgba + 4 * i, 3);
    result.frames.push_back(frame);
    result.ends.push_back(timestamp);
  }
  result.ok = result.frames.size() == info.frame_count;
  WebPAnimDecoderDelete(decoder);
  return result;
}

// The mean difference of a channel between two pictures of one size.
double MeanError(const CPicture& a, const CPicture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.m_rgb.size(); ++i) sum += std::abs(int(a.m_rgb[i]) - int(b.m_rgb[i]));
  return sum / double(a.m_rgb.size());
}

bool SameRows(const CPicture& a, const CPicture& b, std::int32_t first, std::int32_t last) {
  return std::memcmp(a.Row(first), b.Row(first), std::size_t(last - first) * std::size_t(a.m_nWidth) * 3) == 0;
}

TEST(AnimationTiming, FramesStartOnTheNearestUnitAndTheRateStaysExact) {
  struct Row {
    const char* why;
    std::int32_t fps;
    std::int64_t units;
    std::vector<std::int64_t> starts;  // of frames 0, 1, 2, ...
  };
  const Row rows[] = {
      {"12 fps in hundredths: delays of 8, 9, 8", 12, 100, {0, 8, 17, 25, 33, 42, 50}},
      {"12 fps in thousandths", 12, 1000, {0, 83, 167, 250}},
      {"an exact rate gives even delays", 25, 100, {0, 4, 8, 12}},
      {"the fastest GIF rate", 50, 100, {0, 2, 4}},
      {"the slowest rate", 1, 1000, {0, 1000, 2000}},
      {"7 fps: thirds of a unit round both ways", 7, 100, {0, 14, 29, 43, 57, 71, 86, 100}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    for (std::size_t i = 0; i < row.starts.size(); ++i)
      EXPECT_EQ(AnimationFrameStart(std::int64_t(i), row.fps, row.units), row.starts[i]) << "frame " << i;
    // One second of frames takes one second, whatever the rounding.
    EXPECT_EQ(AnimationFrameStart(row.fps, row.fps, row.units), row.units);
    EXPECT_EQ(AnimationFrameStart(60 * row.fps, row.fps, row.units), 60 * row.units);
  }
  // The last start the WebP encoder is given fits its int.
  EXPECT_LE(AnimationFrameStart(kMaxAnimationFrames, 1, 1000), std::int64_t{INT32_MAX});
}

TEST(AnimationFormatName, TheExtensionChoosesTheFormat) {
  struct Row {
    const char* name;
    bool known;
    AnimationFormat format;
  };
  const Row rows[] = {
      {"film.gif", true, AnimationFormat::gif},       {"out/FILM.GIF", true, AnimationFormat::gif},
      {"film.webp", true, AnimationFormat::webp},     {"film.WebP", true, AnimationFormat::webp},
      {".gif", true, AnimationFormat::gif},           {"film.png", false, AnimationFormat::gif},
      {"film.gif.bak", false, AnimationFormat::gif},  {"gif", false, AnimationFormat::gif},
      {"film.giff", false, AnimationFormat::gif},     {"", false, AnimationFormat::gif},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AnimationFormat format = AnimationFormat::gif;
    EXPECT_EQ(AnimationFormatFromName(row.name, format), row.known);
    if (row.known) {
      EXPECT_EQ(format, row.format);
    }
  }
}

TEST(GifAnimation, FewColoursShareOnePaletteAndKeepEveryPixel) {
  // 37 × 23 (odd sides), five frames: the ball moves, stays still for one
  // frame, and each frame brings colours of its own (250 in all).
  const std::vector<CPicture> frames = {
      BallFrame(37, 23, 2, 3, 60),  BallFrame(37, 23, 9, 3, 110), BallFrame(37, 23, 9, 3, 110),
      BallFrame(37, 23, 20, 15, 180), BallFrame(37, 23, 30, 17, 249),
  };
  const CDecoded gif = DecodeGif(Animate(AnimationFormat::gif, frames));
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.width, 37);
  EXPECT_EQ(gif.height, 23);
  EXPECT_TRUE(gif.loopsForever);
  EXPECT_TRUE(gif.globalPalette);
  ASSERT_EQ(gif.frames.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_FALSE(gif.localPalette[i]);
    EXPECT_EQ(gif.frames[i].m_rgb, frames[i].m_rgb);
  }
  EXPECT_EQ(gif.ends, (std::vector<std::int64_t>{8, 17, 25, 33, 42}));
  // The first frame is whole; a frame equal to the one before stores one pixel.
  EXPECT_EQ(gif.storedPixels[0], 37 * 23);
  EXPECT_EQ(gif.storedPixels[2], 1);
}

TEST(GifAnimation, TheGlobalPaletteHoldsExactly256Colours) {
  // Colours first..first+count-1, one a pixel of a 16 × 16 frame, the rest repeating.
  auto colours = [](std::uint32_t first, std::uint32_t count) {
    return MakeFrame(16, 16, [=](std::int32_t x, std::int32_t y) {
      return (first + std::uint32_t(y * 16 + x) % count) * 0x010101u;
    });
  };
  const std::vector<CPicture> frames = {colours(0, 200), colours(150, 106), colours(0, 256), colours(1, 256)};
  const CDecoded gif = DecodeGif(Animate(AnimationFormat::gif, frames));
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.frames.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(gif.localPalette[i]) << i;
    EXPECT_EQ(gif.frames[i].m_rgb, frames[i].m_rgb) << i;
  }
  EXPECT_TRUE(gif.localPalette[3]);  // its colour 256 is the 257th
}

TEST(GifAnimation, OnlyTheRowsThatChangeAreStored) {
  // A ball moving down a still background: the rows it never touches stay.
  std::vector<CPicture> frames;
  for (std::int32_t k = 0; k < 4; ++k) frames.push_back(BallFrame(40, 30, 10, 4 + 2 * k, 16));
  const CDecoded gif = DecodeGif(Animate(AnimationFormat::gif, frames));
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.frames.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(gif.frames[i].m_rgb, frames[i].m_rgb) << i;
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(gif.storedPixels[i], 5 * 7) << i;  // 5 wide, 7 rows
}

TEST(GifAnimation, ManyColoursGoThroughOneQuantisedPalette) {
  // The first frame fits a palette; the second brings 1024 colours; the
  // third moves only the rows from 20 down.
  const std::vector<CPicture> frames = {BallFrame(32, 32, 3, 3, 40), GradientFrame(0), GradientFrame(5, 20)};
  const CDecoded gif = DecodeGif(Animate(AnimationFormat::gif, frames, 25));
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.frames.size(), 3u);
  EXPECT_EQ(gif.ends, (std::vector<std::int64_t>{4, 8, 12}));
  EXPECT_FALSE(gif.localPalette[0]);
  EXPECT_EQ(gif.frames[0].m_rgb, frames[0].m_rgb);  // exact until the colours run over
  for (std::size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_TRUE(gif.localPalette[i]);
    EXPECT_LT(MeanError(gif.frames[i], frames[i]), 4.0);
  }
  // One palette for both: the rows that did not change look the same.
  EXPECT_TRUE(SameRows(gif.frames[1], gif.frames[2], 0, 20));
  EXPECT_FALSE(SameRows(gif.frames[1], gif.frames[2], 20, 32));
  EXPECT_LE(gif.storedPixels[2], 32 * 12);
}

TEST(WebpAnimation, LosslessFramesLoopAtTheirRate) {
  // More than 256 colours, odd sides, a still stretch in the middle.
  const std::vector<CPicture> frames = {GradientFrame(0), GradientFrame(3, 10), GradientFrame(9, 10),
                                        BallFrame(32, 32, 4, 20, 200)};
  const CDecoded webp = DecodeWebp(Animate(AnimationFormat::webp, frames));
  ASSERT_TRUE(webp.ok);
  EXPECT_EQ(webp.width, 32);
  EXPECT_EQ(webp.height, 32);
  EXPECT_TRUE(webp.loopsForever);
  ASSERT_EQ(webp.frames.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(webp.frames[i].m_rgb, frames[i].m_rgb) << i;
  EXPECT_EQ(webp.ends, (std::vector<std::int64_t>{83, 167, 250, 333}));
}

TEST(WebpAnimation, OddSizedFramesKeepTheirPixels) {
  const std::vector<CPicture> frames = {BallFrame(37, 23, 1, 1, 250), BallFrame(37, 23, 30, 16, 250)};
  const CDecoded webp = DecodeWebp(Animate(AnimationFormat::webp, frames, 100));
  ASSERT_TRUE(webp.ok);
  ASSERT_EQ(webp.frames.size(), 2u);
  EXPECT_EQ(webp.frames[0].m_rgb, frames[0].m_rgb);
  EXPECT_EQ(webp.frames[1].m_rgb, frames[1].m_rgb);
  EXPECT_EQ(webp.ends, (std::vector<std::int64_t>{10, 20}));
}

TEST(WebpAnimation, AFrameEqualToTheOneBeforeLengthensIt) {
  const std::vector<CPicture> frames = {BallFrame(16, 16, 1, 1, 30), BallFrame(16, 16, 1, 1, 30),
                                        BallFrame(16, 16, 9, 9, 30)};
  const CDecoded webp = DecodeWebp(Animate(AnimationFormat::webp, frames));
  ASSERT_TRUE(webp.ok);
  ASSERT_EQ(webp.frames.size(), 2u);
  EXPECT_EQ(webp.frames[0].m_rgb, frames[0].m_rgb);
  EXPECT_EQ(webp.frames[1].m_rgb, frames[2].m_rgb);
  EXPECT_EQ(webp.ends, (std::vector<std::int64_t>{167, 250}));  // the film's time is kept
}

TEST(AnimationEdges, TinyAndThinFramesKeepTheirPixels) {
  struct Row {
    std::int32_t width, height;
  };
  const Row rows[] = {{1, 1}, {1, 300}, {300, 1}, {2, 2}};
  for (const Row& row : rows) {
    // Three different frames, each of a few colours.
    std::vector<CPicture> frames;
    for (std::uint32_t k = 0; k < 3; ++k)
      frames.push_back(MakeFrame(row.width, row.height, [k](std::int32_t x, std::int32_t y) {
        return (std::uint32_t(x + 2 * y) % 3 + k) * 0x402010u;
      }));
    for (AnimationFormat format : {AnimationFormat::gif, AnimationFormat::webp}) {
      SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) +
                   (format == AnimationFormat::gif ? " GIF" : " WebP"));
      const std::vector<std::uint8_t> bytes = Animate(format, frames);
      const CDecoded decoded = format == AnimationFormat::gif ? DecodeGif(bytes) : DecodeWebp(bytes);
      ASSERT_TRUE(decoded.ok);
      EXPECT_EQ(decoded.width, row.width);
      EXPECT_EQ(decoded.height, row.height);
      ASSERT_EQ(decoded.frames.size(), 3u);
      for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(decoded.frames[i].m_rgb, frames[i].m_rgb) << i;
    }
  }
}

TEST(AnimationRefusals, ABadFrameOrRateAbandonsTheAnimation) {
  CPicture torn = BallFrame(8, 8, 0, 0, 4);
  torn.m_rgb.pop_back();
  struct Row {
    const char* why;
    AnimationFormat format;
    std::int32_t fps;
    std::vector<CPicture> frames;
    AnimationError error;
    const char* text;  // a part of the reason
  };
  const Row rows[] = {
      {"a frame of another size", AnimationFormat::gif, 12,
       {BallFrame(8, 6, 0, 0, 4), BallFrame(8, 6, 1, 0, 4), BallFrame(6, 8, 0, 0, 4), BallFrame(8, 6, 0, 0, 4)},
       AnimationError::frameSize, "a frame is 6x8, unlike the first frame's 8x6"},
      {"a frame of another size, WebP", AnimationFormat::webp, 12, {BallFrame(8, 6, 0, 0, 4), BallFrame(9, 6, 0, 0, 4)},
       AnimationError::frameSize, "9x6"},
      {"no frames at all", AnimationFormat::gif, 12, {}, AnimationError::noFrames, "no frames"},
      {"pixels that do not fill the frame", AnimationFormat::webp, 12, {torn}, AnimationError::badFrame, "pixels"},
      {"an empty frame", AnimationFormat::gif, 12, {CPicture{}}, AnimationError::badFrame, "pixels"},
      {"a frame wider than WebP can store", AnimationFormat::webp, 12,
       {MakeFrame(16384, 1, [](int, int) { return 0u; })},
       AnimationError::frameTooLarge, "at most 16383 pixels"},
      {"no frames a second", AnimationFormat::gif, 0, {BallFrame(4, 4, 0, 0, 2)}, AnimationError::badRate,
       "1 to 50"},
      {"faster than GIF delays go", AnimationFormat::gif, 51, {BallFrame(4, 4, 0, 0, 2)}, AnimationError::badRate,
       "1 to 50"},
      {"faster than WebP delays go", AnimationFormat::webp, 101, {BallFrame(4, 4, 0, 0, 2)},
       AnimationError::badRate, "1 to 100"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    auto writer = CAnimationWriter::Create(row.format, row.fps);
    bool allAdded = true;
    for (const CPicture& frame : row.frames) allAdded = writer->AddFrame(frame) && allAdded;
    EXPECT_FALSE(allAdded && !row.frames.empty());
    EXPECT_FALSE(writer->Finish());
    EXPECT_EQ(writer->Status().m_error, row.error);
    EXPECT_NE(writer->Status().m_strText.find(row.text), std::string::npos) << writer->Status().m_strText;
    EXPECT_TRUE(writer->TakeBytes().empty());
  }
}

TEST(AnimationRefusals, AFrameAfterFinishingIsRefusedAndTheBytesAreTakenOnce) {
  auto writer = CAnimationWriter::Create(AnimationFormat::gif);
  ASSERT_TRUE(writer->AddFrame(BallFrame(4, 4, 0, 0, 2)));
  ASSERT_TRUE(writer->Finish());
  EXPECT_TRUE(writer->Finish());  // finishing twice changes nothing
  EXPECT_FALSE(writer->AddFrame(BallFrame(4, 4, 0, 0, 2)));
  EXPECT_EQ(writer->Status().m_error, AnimationError::finished);
  EXPECT_TRUE(writer->TakeBytes().empty());  // the animation is abandoned

  auto again = CAnimationWriter::Create(AnimationFormat::webp);
  ASSERT_TRUE(again->AddFrame(BallFrame(4, 4, 0, 0, 2)));
  EXPECT_TRUE(again->TakeBytes().empty());  // nothing before Finish
  ASSERT_TRUE(again->Finish());
  EXPECT_FALSE(again->TakeBytes().empty());
  EXPECT_TRUE(again->TakeBytes().empty());
}

}  // namespace

TEST(WebpAnimation, AStillLongerThanAFramesDurationGoesOnInANewFrame) {
  // At 1 fps a frame's 24-bit duration in milliseconds ends after 16777 frames.
  const std::vector<CPicture> frames(17000, BallFrame(2, 2, 0, 0, 3));
  const CDecoded webp = DecodeWebp(Animate(AnimationFormat::webp, frames, 1));
  ASSERT_TRUE(webp.ok);
  ASSERT_EQ(webp.frames.size(), 2u);
  EXPECT_EQ(webp.frames[1].m_rgb, frames[0].m_rgb);
  EXPECT_EQ(webp.ends, (std::vector<std::int64_t>{16777000, 17000000}));
}

namespace {

// Frames of noise, each its own: more than the writer keeps before it writes
// to the file, so that the header is filled in after it went out.
std::vector<CPicture> NoiseFilm(std::int32_t frames, std::uint32_t colours) {
  CRandom random(11);
  std::vector<CPicture> film;
  for (std::int32_t k = 0; k < frames; ++k)
    film.push_back(MakeFrame(256, 256, [&](std::int32_t, std::int32_t) {
      return std::uint32_t(random.Below(std::int32_t(colours))) * 0x010305u;
    }));
  return film;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// In a child with a file-size limit: 0 when the animation failed for a full disk.
int AnimateBeyondLimit(const std::string& path, AnimationFormat format, const std::vector<CPicture>& film) {
  const rlimit limit{200'000, 200'000};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
  AfxInitProcess();
  auto writer = CAnimationWriter::Create(format);
  writer->WriteToFile(path);
  for (const CPicture& frame : film) writer->AddFrame(frame);
  if (writer->Finish()) return 11;
  if (writer->Status().m_error != AnimationError::file) return 12;
  return writer->Status().m_strText == "disk full" ? 0 : 13;
}

}  // namespace

TEST(AnimationFile, WrittenAsTheFramesComeItHoldsTheBytesMadeInMemory) {
  CScratchDir dir;
  struct Row {
    const char* why;
    AnimationFormat format;
    std::uint32_t colours;
  } const rows[] = {
      {"GIF with one palette, its colours filled in at the end", AnimationFormat::gif, 200},
      {"GIF with a quantised palette", AnimationFormat::gif, 4000},
      {"WebP, its RIFF size filled in at the end", AnimationFormat::webp, 4000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const std::vector<CPicture> film = NoiseFilm(24, row.colours);
    const std::string path = dir / "film";
    auto writer = CAnimationWriter::Create(row.format);
    writer->WriteToFile(path);
    for (const CPicture& frame : film) ASSERT_TRUE(writer->AddFrame(frame)) << writer->Status().m_strText;
    EXPECT_FALSE(std::filesystem::exists(path)) << "the file appears only once complete";
    ASSERT_TRUE(writer->Finish()) << writer->Status().m_strText;
    EXPECT_TRUE(writer->TakeBytes().empty());
    const std::vector<std::uint8_t> bytes = FileBytes(path);
    EXPECT_GT(bytes.size(), std::size_t{1} << 20);
    EXPECT_EQ(bytes, Animate(row.format, film));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"film"});
    std::filesystem::remove(path);
  }
}

TEST(AnimationFile, AnAnimationNotFinishedLeavesTheOldFileAndNothingElse) {
  CScratchDir dir;
  const std::string path = dir / "film";
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  std::ofstream(path, std::ios::binary).write("old", 3);
  const std::vector<CPicture> film = NoiseFilm(12, 4000);
  for (AnimationFormat format : {AnimationFormat::gif, AnimationFormat::webp}) {
    SCOPED_TRACE(format == AnimationFormat::gif ? "GIF" : "WebP");
    {
      auto writer = CAnimationWriter::Create(format);
      writer->WriteToFile(path);
      for (const CPicture& frame : film) ASSERT_TRUE(writer->AddFrame(frame));
      writer->Abandon();  // as a batch does when a frame fails
      EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"film"}) << "given up: the temporary file goes at once";
      EXPECT_FALSE(writer->Finish());
      EXPECT_EQ(writer->Status().m_error, AnimationError::abandoned);
    }
    {
      auto writer = CAnimationWriter::Create(format);
      writer->WriteToFile(path);
      ASSERT_TRUE(writer->AddFrame(film[0]));
      EXPECT_FALSE(writer->AddFrame(BallFrame(8, 8, 0, 0, 4)));  // another size
      EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"film"});
      auto unfinished = CAnimationWriter::Create(format);
      unfinished->WriteToFile(path);
      ASSERT_TRUE(unfinished->AddFrame(film[0]));
    }  // destroyed without Finish
    EXPECT_EQ(FileBytes(path), old);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"film"});
  }

  // A disk that fills, in a child with a file-size limit; the child starts
  // afresh, as the quantiser's threads would not survive a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (AnimationFormat format : {AnimationFormat::gif, AnimationFormat::webp}) {
    SCOPED_TRACE(format == AnimationFormat::gif ? "GIF, full disk" : "WebP, full disk");
    EXPECT_EXIT(std::_Exit(AnimateBeyondLimit(path, format, film)), testing::ExitedWithCode(0), "");
    EXPECT_EQ(FileBytes(path), old);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"film"});
  }

  // A folder that is not there: the first frame fails with the reason.
  auto writer = CAnimationWriter::Create(AnimationFormat::gif);
  writer->WriteToFile(dir / "none/film.gif");
  EXPECT_FALSE(writer->AddFrame(film[0]));
  EXPECT_EQ(writer->Status().m_error, AnimationError::file);
  EXPECT_EQ(writer->Status().m_strText, "no such file");
}
