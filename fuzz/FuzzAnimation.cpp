// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the animation writers on frames of fuzzed sizes and colours.
// Rules: a frame is taken exactly when the writer is sound and it has the
// first frame's size (and the first fits the format); a refusal names its
// reason and ends the animation; a finished animation reads back with the
// codec library's decoder at the frames' size and count, and a lossless
// WebP's last frame has the last frame's pixels.
//
// Input: format (bit 0: WebP) and frames a second, frame count; then per
// frame its width, height and number of colours; then the colour bytes,
// repeated to fill the frames.
#include <gif_lib.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzOutcome.h"
#include "image/AnimationWriter.h"

namespace {

[[noreturn]] void Broken(const char* rule) { BreakFuzzRule("animation", rule); }

struct CMemory {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at;
};

int ReadMemory(GifFileType* gif, GifByteType* to, int count) {
  auto* memory = static_cast<CMemory*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), memory->bytes->size() - memory->at);
  std::memcpy(to, memory->bytes->data() + memory->at, n);
  memory->at += n;
  return static_cast<int>(n);
}

// The frame count and the screen's size a GIF gives its decoder.
bool ReadGif(const std::vector<std::uint8_t>& bytes, int& frames, int& width, int& height) {
  CMemory memory{&bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&memory, ReadMemory, &error);
  if (gif == nullptr) return false;
  const bool read = DGifSlurp(gif) == GIF_OK;
  frames = gif->ImageCount;
  width = gif->SWidth;
  height = gif->SHeight;
  DGifCloseFile(gif, &error);
  return read;
}

// The frame count, the canvas's size and the last frame's RGB a WebP gives its decoder.
bool ReadWebp(const std::vector<std::uint8_t>& bytes, int& frames, int& width, int& height,
              std::vector<std::uint8_t>& last) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_RGBA;
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return false;
  WebPAnimInfo info;
  bool read = WebPAnimDecoderGetInfo(decoder, &info) != 0;
  frames = 0;
  while (read && WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* rgba = nullptr;
    int timestamp = 0;
    read = WebPAnimDecoderGetNext(decoder, &rgba, &timestamp) != 0;
    if (!read) break;
    ++frames;
    const std::size_t pixels = std::size_t(info.canvas_width) * info.canvas_height;
    last.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&last[3 * i], rgba + 4 * i, 3);
  }
  width = static_cast<int>(info.canvas_width);
  height = static_cast<int>(info.canvas_height);
  WebPAnimDecoderDelete(decoder);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const AnimationFormat format = data[0] & 1 ? AnimationFormat::webp : AnimationFormat::gif;
  // 0 to 101 frames a second: the rates just outside each format's range too.
  const std::int32_t fps = (data[0] >> 1) % 102;
  const std::size_t frames = data[1] % 6 + 1;
  std::size_t at = 2;
  auto byte = [&] { return at < size ? data[at++] : std::uint8_t{0}; };
  struct Shape {
    std::int32_t width, height;
    std::uint32_t colours;
  };
  std::vector<Shape> shapes;
  for (std::size_t i = 0; i < frames; ++i) {
    // Mostly the first frame's size; a wide or tall one now and then, past
    // a WebP side.
    const std::uint8_t w = byte(), h = byte(), c = byte();
    Shape s{w % 48 + 1, h % 24 + 1, c + 1u};
    if (w == 255) s.width = 16384;
    if (h == 255) s.height = 16384 / s.width + 1;
    if (i > 0 && (w & 0xC0) == 0 && (h & 0xC0) == 0) s = {shapes[0].width, shapes[0].height, s.colours};
    shapes.push_back(s);
  }
  const std::uint8_t* colours = data + std::min(at, size);
  const std::size_t colourBytes = size - std::min(at, size);

  std::unique_ptr<CAnimationWriter> writer = CAnimationWriter::Create(format, fps);
  const bool rateOk = fps >= 1 && fps <= MaxAnimationFps(format);
  if (writer->Status().Ok() != rateOk) Broken("a writer refuses exactly the rates the format cannot keep");
  bool sound = rateOk;
  std::size_t k = 0;
  CPicture lastFrame;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    CPicture frame;
    frame.Allocate(s.width, s.height);
    // Colours from a palette of s.colours entries made of the input's bytes.
    for (std::size_t p = 0; p < frame.m_rgb.size() / 3; ++p) {
      const std::size_t entry = colourBytes > 0 ? colours[(p + k) % colourBytes] % s.colours : 0;
      for (int c = 0; c < 3; ++c)
        frame.m_rgb[3 * p + c] = static_cast<std::uint8_t>(
            entry * (37 + 64 * c) + (colourBytes > 0 ? colours[(entry * 3 + c) % colourBytes] : 0));
    }
    k += 7;
    const bool fits = i == 0 ? s.width <= MaxAnimationSide(format) && s.height <= MaxAnimationSide(format)
                             : s.width == shapes[0].width && s.height == shapes[0].height;
    const bool taken = writer->AddFrame(frame);
    if (taken != (sound && fits)) Broken("a frame is taken exactly when the writer is sound and the frame fits");
    if (!taken && writer->Status().m_strText.empty()) Broken("a refusal names its reason");
    sound = taken;
    if (taken) lastFrame = std::move(frame);
  }
  const bool finished = writer->Finish();
  if (finished != sound) Broken("an animation finishes exactly when every frame was taken");
  const std::vector<std::uint8_t> bytes = writer->TakeBytes();
  if (!finished) {
    if (!bytes.empty()) Broken("a failed animation gives no bytes");
    NoteFuzzOutcome("refused: " + writer->Status().m_strText);
    return 0;
  }
  int readFrames = 0, width = 0, height = 0;
  std::vector<std::uint8_t> last;
  const bool read = format == AnimationFormat::gif ? ReadGif(bytes, readFrames, width, height)
                                                   : ReadWebp(bytes, readFrames, width, height, last);
  if (!read) Broken("a finished animation reads back");
  if (width != shapes[0].width || height != shapes[0].height) Broken("the animation has the frames' size");
  if (format == AnimationFormat::gif ? readFrames != static_cast<int>(frames)
                                     : readFrames < 1 || readFrames > static_cast<int>(frames))
    Broken("the animation holds its frames");
  if (format == AnimationFormat::webp && last != lastFrame.m_rgb) Broken("a WebP's last frame keeps its pixels");
  NoteFuzzOutcome(std::string(format == AnimationFormat::gif ? "gif " : "webp ") + std::to_string(frames) +
                  " frames of " + std::to_string(width) + " x " + std::to_string(height));
  return 0;
}
