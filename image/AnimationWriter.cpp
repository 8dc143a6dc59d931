// SPDX-License-Identifier: GPL-3.0-or-later
// Animations: the checks every writer makes and where the bytes go, GIF
// through giflib (with libimagequant for frames of many colours) and WebP
// frames through libwebp's encoder in a container made here.
#include "image/AnimationWriter.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "framework/AfxFile.h"
#include "framework/AfxString.h"

namespace {

const char* FormatName(AnimationFormat format) { return format == AnimationFormat::gif ? "GIF" : "WebP"; }

std::string SizeText(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::size_t PixelCount(const CPicture& frame) { return std::size_t(frame.m_nWidth) * std::size_t(frame.m_nHeight); }

std::uint32_t ColourAt(const std::uint8_t* rgb) {
  return std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
}

// ---------------------------------------------------------------- GIF

// Colours to palette indices, up to 256 of them, in the order they came.
class CExactPalette {
 public:
  // Indices of every pixel of `frame`; false, with the palette full, when
  // the frame brings the count over 256 (its new colours up to then stay).
  bool Map(const CPicture& frame, std::vector<std::uint8_t>& indices) {
    const std::size_t count = PixelCount(frame);
    indices.resize(count);
    const std::uint8_t* rgb = frame.m_rgb.data();
    std::uint32_t lastColour = ColourAt(rgb);
    int lastIndex = Find(lastColour);
    if (lastIndex < 0) return false;
    for (std::size_t i = 0; i < count; ++i, rgb += 3) {
      const std::uint32_t colour = ColourAt(rgb);
      if (colour != lastColour) {
        lastIndex = Find(colour);
        if (lastIndex < 0) return false;
        lastColour = colour;
      }
      indices[i] = static_cast<std::uint8_t>(lastIndex);
    }
    return true;
  }

  const std::vector<std::uint32_t>& Colours() const { return m_colours; }

 private:
  // The colour's index, added when new; -1 when 256 colours are taken.
  int Find(std::uint32_t colour) {
    const std::uint32_t key = colour | kUsed;
    std::size_t slot = (colour * 2654435761u) >> (32 - kSlotBits);
    for (;; slot = (slot + 1) & (kSlots - 1)) {
      if (m_keys[slot] == key) return m_index[slot];
      if (m_keys[slot] == 0) break;
    }
    if (m_colours.size() == 256) return -1;
    m_keys[slot] = key;
    m_index[slot] = static_cast<std::uint8_t>(m_colours.size());
    m_colours.push_back(colour);
    return m_index[slot];
  }

  static constexpr std::uint32_t kUsed = 1u << 24;
  static constexpr int kSlotBits = 10;  // four slots a colour keeps the probes short
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  std::array<std::uint32_t, kSlots> m_keys{};
  std::array<std::uint8_t, kSlots> m_index{};
  std::vector<std::uint32_t> m_colours;
};

// One palette quantised by libimagequant from a frame, then kept for every
// later frame. Each colour takes its nearest palette entry, the same
// wherever and whenever it comes (no dithering), so that a part of the
// picture that holds still keeps its indices from frame to frame and only
// what moves is stored again.
class CQuantisedPalette {
 public:
  bool Ready() const { return !m_colours.empty(); }

  // Makes the palette from `frame`; false, with `reason`, when the quantiser fails.
  bool Make(const CPicture& frame, std::string& reason) {
    const std::size_t count = PixelCount(frame);
    std::vector<std::uint8_t> rgba(count * 4);
    const std::uint8_t* in = frame.m_rgb.data();
    for (std::size_t i = 0; i < count; ++i, in += 3) {
      std::memcpy(&rgba[4 * i], in, 3);
      rgba[4 * i + 3] = 255;
    }
    liq_attr* attr = liq_attr_create();
    liq_image* image =
        attr == nullptr ? nullptr : liq_image_create_rgba(attr, rgba.data(), frame.m_nWidth, frame.m_nHeight, 0);
    liq_result* result = nullptr;
    liq_error error = image == nullptr ? LIQ_OUT_OF_MEMORY : liq_set_max_colors(attr, 256);
    if (error == LIQ_OK) error = liq_image_quantize(image, attr, &result);
    if (error == LIQ_OK && result != nullptr) {
      const liq_palette* palette = liq_get_palette(result);
      for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        m_colours.push_back(std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b);
      }
    }
    if (result != nullptr) liq_result_destroy(result);
    if (image != nullptr) liq_image_destroy(image);
    if (attr != nullptr) liq_attr_destroy(attr);
    if (m_colours.empty()) {
      reason = "the quantiser cannot find a palette";
      return false;
    }
    m_keys.assign(kFirstSlots, 0);
    m_index.assign(kFirstSlots, 0);
    return true;
  }

  // Indices of every pixel of `frame` into Colours().
  void Map(const CPicture& frame, std::vector<std::uint8_t>& indices) {
    const std::size_t count = PixelCount(frame);
    indices.resize(count);
    const std::uint8_t* rgb = frame.m_rgb.data();
    std::uint32_t lastColour = ColourAt(rgb);
    std::uint8_t lastIndex = Nearest(lastColour);
    for (std::size_t i = 0; i < count; ++i, rgb += 3) {
      const std::uint32_t colour = ColourAt(rgb);
      if (colour != lastColour) {
        lastColour = colour;
        lastIndex = Nearest(colour);
      }
      indices[i] = lastIndex;
    }
  }

  const std::vector<std::uint32_t>& Colours() const { return m_colours; }

 private:
  // The palette entry nearest `colour` (squared distance), remembered.
  std::uint8_t Nearest(std::uint32_t colour) {
    const std::uint32_t key = colour | kUsed;
    const std::size_t mask = m_keys.size() - 1;
    std::size_t slot = Slot(colour, m_nSlotBits);
    for (; m_keys[slot] != 0; slot = (slot + 1) & mask)
      if (m_keys[slot] == key) return m_index[slot];
    std::uint8_t best = 0;
    std::int32_t bestDistance = INT32_MAX;
    for (std::size_t i = 0; i < m_colours.size(); ++i) {
      const std::int32_t dr = std::int32_t(colour >> 16) - std::int32_t(m_colours[i] >> 16);
      const std::int32_t dg = std::int32_t(colour >> 8 & 255) - std::int32_t(m_colours[i] >> 8 & 255);
      const std::int32_t db = std::int32_t(colour & 255) - std::int32_t(m_colours[i] & 255);
      const std::int32_t distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = static_cast<std::uint8_t>(i);
      }
    }
    m_keys[slot] = key;
    m_index[slot] = best;
    if (++m_nKnown * 2 > m_keys.size()) Grow();
    return best;
  }

  // Twice the slots, so that at most half are taken and probes stay short.
  void Grow() {
    ++m_nSlotBits;
    std::vector<std::uint32_t> keys(m_keys.size() * 2, 0);
    std::vector<std::uint8_t> index(keys.size(), 0);
    const std::size_t mask = keys.size() - 1;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
      if (m_keys[i] == 0) continue;
      std::size_t slot = Slot(m_keys[i] & ~kUsed, m_nSlotBits);
      while (keys[slot] != 0) slot = (slot + 1) & mask;
      keys[slot] = m_keys[i];
      index[slot] = m_index[i];
    }
    m_keys.swap(keys);
    m_index.swap(index);
  }

  // The top bits of a multiplicative hash: every bit of the colour counts.
  static std::size_t Slot(std::uint32_t colour, int bits) { return (colour * 2654435761u) >> (32 - bits); }

  static constexpr std::uint32_t kUsed = 1u << 24;
  static constexpr int kFirstSlotBits = 12;
  static constexpr std::size_t kFirstSlots = std::size_t{1} << kFirstSlotBits;
  int m_nSlotBits = kFirstSlotBits;
  std::vector<std::uint32_t> m_colours;
  std::vector<std::uint32_t> m_keys;  // colour | kUsed, 0 for a free slot
  std::vector<std::uint8_t> m_index;
  std::size_t m_nKnown = 0;
};

// The global colour table, 256 entries, follows the 6-byte signature and
// the 7-byte screen descriptor; its colours are filled in at the end, once
// all frames have added theirs.
constexpr std::size_t kGlobalTableOffset = 13;
constexpr std::size_t kGlobalTableBytes = 256 * 3;

class CGifWriter final : public CAnimationWriter {
 public:
  explicit CGifWriter(std::int32_t fps) : CAnimationWriter(AnimationFormat::gif, fps) {}
  ~CGifWriter() override {
    if (m_gif != nullptr) EGifCloseFile(m_gif, nullptr);
  }

 protected:
  bool Encode(const CPicture& frame, std::int32_t index) override {
    if (index == 0 && !Open()) return false;
    // Which palette this frame's indices refer to: the global one, or a local table.
    bool local = m_quantised.Ready();
    if (!local && !m_exact.Map(frame, m_indices)) {
      std::string reason;
      if (!m_quantised.Make(frame, reason)) return Fail(AnimationError::encoder, reason);
      local = true;
    }
    if (local) {
      m_quantised.Map(frame, m_indices);
      m_localColours = m_quantised.Colours();
    }
    // The previous frame stays on screen, so only the rectangle that differs
    // from it is stored, when both index the same colours.
    const bool samePalette = index > 0 && local == m_bPreviousLocal && (!local || m_localColours == m_previousColours);
    std::int32_t left = 0, top = 0, right = Width(), bottom = Height();
    if (samePalette) ChangedRectangle(left, top, right, bottom);

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(FrameStart(index + 1) - FrameStart(index));
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t extensionBytes = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionBytes), extension) == GIF_ERROR)
      return GifFailed();

    ColorMapObject* localMap = nullptr;
    if (local) {
      localMap = MakeMap(m_localColours);
      if (localMap == nullptr) throw std::bad_alloc();
    }
    const int placed = EGifPutImageDesc(m_gif, left, top, right - left, bottom - top, false, localMap);
    if (localMap != nullptr) GifFreeMapObject(localMap);
    if (placed == GIF_ERROR) return GifFailed();
    for (std::int32_t y = top; y < bottom; ++y) {
      GifPixelType* row = m_indices.data() + std::size_t(y) * std::size_t(Width()) + std::size_t(left);
      if (EGifPutLine(m_gif, row, right - left) == GIF_ERROR) return GifFailed();
    }
    std::swap(m_indices, m_previousIndices);
    std::swap(m_localColours, m_previousColours);
    m_bPreviousLocal = local;
    return true;
  }

  bool Complete(std::int32_t) override {
    int error = 0;
    const int closed = EGifCloseFile(m_gif, &error);
    m_gif = nullptr;
    if (closed == GIF_ERROR) return GifFailed(error);
    const std::vector<std::uint32_t>& colours = m_exact.Colours();
    std::array<std::uint8_t, kGlobalTableBytes> table{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
      table[3 * i] = static_cast<std::uint8_t>(colours[i] >> 16);
      table[3 * i + 1] = static_cast<std::uint8_t>(colours[i] >> 8);
      table[3 * i + 2] = static_cast<std::uint8_t>(colours[i]);
    }
    return PutAt(kGlobalTableOffset, table.data(), table.size());
  }

 private:
  static int Output(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* self = static_cast<CGifWriter*>(gif->UserData);
    try {
      return self->Put(bytes, std::size_t(count)) ? count : 0;
    } catch (const std::bad_alloc&) {
      self->m_bOutOfMemory = true;
      return 0;
    }
  }

  static ColorMapObject* MakeMap(const std::vector<std::uint32_t>& colours) {
    std::array<GifColorType, 256> entries{};
    for (std::size_t i = 0; i < colours.size() && i < entries.size(); ++i)
      entries[i] = {static_cast<GifByteType>(colours[i] >> 16), static_cast<GifByteType>(colours[i] >> 8),
                    static_cast<GifByteType>(colours[i])};
    return GifMakeMapObject(256, entries.data());
  }

  // The signature, the screen with a global table to be filled in, and the looping.
  bool Open() {
    int error = 0;
    m_gif = EGifOpen(this, &CGifWriter::Output, &error);
    if (m_gif == nullptr) return GifFailed(error);
    EGifSetGifVersion(m_gif, true);
    ColorMapObject* globalMap = MakeMap({});
    if (globalMap == nullptr) throw std::bad_alloc();
    const int described = EGifPutScreenDesc(m_gif, Width(), Height(), 8, 0, globalMap);
    GifFreeMapObject(globalMap);
    if (described == GIF_ERROR) return GifFailed();
    // Nothing has gone to a file yet: the start is still in m_bytes.
    if (PutSize() != kGlobalTableOffset + kGlobalTableBytes || m_bytes.size() != PutSize() ||
        (m_bytes[10] & 0x87) != 0x87)
      return Fail(AnimationError::encoder, "giflib wrote an unexpected screen descriptor");
    static const GifByteType kLoopName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};
    if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(m_gif, sizeof kLoopName, kLoopName) == GIF_ERROR ||
        EGifPutExtensionBlock(m_gif, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
        EGifPutExtensionTrailer(m_gif) == GIF_ERROR)
      return GifFailed();
    return true;
  }

  // The smallest rectangle holding every index that differs from the
  // previous frame's; one pixel when none does (a frame must hold one).
  void ChangedRectangle(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) const {
    const std::size_t width = std::size_t(Width());
    auto rowDiffers = [&](std::int32_t y) {
      const std::size_t start = std::size_t(y) * width;
      return std::memcmp(m_indices.data() + start, m_previousIndices.data() + start, width) != 0;
    };
    while (top < bottom && !rowDiffers(top)) ++top;
    if (top == bottom) {
      left = top = 0;
      right = bottom = 1;
      return;
    }
    while (!rowDiffers(bottom - 1)) --bottom;
    std::int32_t first = right, last = 0;
    for (std::int32_t y = top; y < bottom; ++y) {
      const std::uint8_t* now = m_indices.data() + std::size_t(y) * width;
      const std::uint8_t* before = m_previousIndices.data() + std::size_t(y) * width;
      std::int32_t x = 0;
      while (x < first && now[x] == before[x]) ++x;
      first = std::min(first, x);
      x = right;
      while (x > last && now[x - 1] == before[x - 1]) --x;
      last = std::max(last, x);
    }
    left = first;
    right = last;
  }

  bool GifFailed(int error = -1) {
    if (Failed()) return false;  // the file's own failure, already recorded
    if (m_bOutOfMemory) return Fail(AnimationError::encoder, "out of memory");
    if (error < 0 && m_gif != nullptr) error = m_gif->Error;
    const char* text = GifErrorString(error);
    return Fail(AnimationError::encoder, std::string("giflib: ") + (text != nullptr ? text : "failed"));
  }

  GifFileType* m_gif = nullptr;
  bool m_bOutOfMemory = false;
  CExactPalette m_exact;
  CQuantisedPalette m_quantised;
  std::vector<std::uint8_t> m_indices, m_previousIndices;
  std::vector<std::uint32_t> m_localColours, m_previousColours;
  bool m_bPreviousLocal = false;
};

// ---------------------------------------------------------------- WebP

// The container of an animated WebP: "RIFF", the size of what follows,
// "WEBP", a VP8X chunk (the canvas, the animation flag), an ANIM chunk (the
// background, the loops) and an ANMF chunk a frame, holding the frame's
// place, duration and its own image chunks. Sizes are little-endian, 24 bits
// in VP8X and ANMF; a chunk of odd size is followed by one zero byte.
constexpr std::size_t kRiffSizeOffset = 4;
constexpr std::uint32_t kVp8xAnimation = 0x02;
constexpr std::uint8_t kAnmfNoBlend = 0x02;          // the frame's pixels replace the canvas's
constexpr std::int64_t kMaxFrameDuration = 0xFFFFFF;  // milliseconds, in 24 bits
constexpr std::uint64_t kMaxRiffSize = 0xFFFFFFFEu;  // the even sizes a 32-bit field holds

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// The rectangle a frame stores, with left and top even as ANMF keeps them halved.
struct CFrameRect {
  std::int32_t m_nLeft = 0, m_nTop = 0, m_nWidth = 0, m_nHeight = 0;
};

// The smallest rectangle, its corner moved to even coordinates, holding every
// pixel of `now` that differs from `before`; false when none does.
bool ChangedRect(const CPicture& now, const CPicture& before, CFrameRect& rect) {
  const std::size_t rowBytes = std::size_t(now.m_nWidth) * 3;
  std::int32_t top = 0, bottom = now.m_nHeight;
  while (top < bottom && std::memcmp(now.Row(top), before.Row(top), rowBytes) == 0) ++top;
  if (top == bottom) return false;
  while (std::memcmp(now.Row(bottom - 1), before.Row(bottom - 1), rowBytes) == 0) --bottom;
  std::int32_t left = now.m_nWidth, right = 0;
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::uint8_t* a = now.Row(y);
    const std::uint8_t* b = before.Row(y);
    std::int32_t x = 0;
    while (x < left && std::memcmp(a + 3 * x, b + 3 * x, 3) == 0) ++x;
    left = std::min(left, x);
    x = now.m_nWidth;
    while (x > right && std::memcmp(a + 3 * (x - 1), b + 3 * (x - 1), 3) == 0) --x;
    right = std::max(right, x);
  }
  rect.m_nLeft = left / 2 * 2;
  rect.m_nTop = top / 2 * 2;
  rect.m_nWidth = right - rect.m_nLeft;
  rect.m_nHeight = bottom - rect.m_nTop;
  return true;
}

// libwebp's lossless effort from 0 (fastest) to 9 (smallest); the pixels
// are the same at every level.
constexpr int kLosslessEffort = 4;

// What encoding one frame's rectangle gave: its image chunks (those of a
// still WebP file after its 12-byte RIFF header), or why there are none.
struct CEncodedRect {
  std::vector<std::uint8_t> m_chunks;
  std::string m_strError;
};

// Encodes a picture (a frame's rectangle) losslessly, alone; runs on any
// thread. Raises std::bad_alloc when memory runs out.
CEncodedRect EncodeRect(const CPicture& rect, const WebPConfig& config) {
  CEncodedRect result;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    result.m_strError = "libwebp: version mismatch";
    return result;
  }
  picture.use_argb = 1;
  picture.width = rect.m_nWidth;
  picture.height = rect.m_nHeight;
  WebPMemoryWriter memory;
  WebPMemoryWriterInit(&memory);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &memory;
  if (!WebPPictureImportRGB(&picture, rect.m_rgb.data(), rect.m_nWidth * 3)) {
    WebPPictureFree(&picture);
    throw std::bad_alloc();
  }
  const bool encoded = WebPEncode(&config, &picture) != 0;
  const WebPEncodingError code = picture.error_code;
  WebPPictureFree(&picture);
  const std::uint8_t* file = memory.mem;
  const std::size_t size = memory.size;
  if (!encoded) {
    WebPMemoryWriterClear(&memory);
    if (code == VP8_ENC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    result.m_strError = "libwebp: the encoder failed (error " + std::to_string(int(code)) + ")";
  } else if (size < 20 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WEBP", 4) != 0 ||
             (std::memcmp(file + 12, "VP8L", 4) != 0 && std::memcmp(file + 12, "VP8 ", 4) != 0)) {
    WebPMemoryWriterClear(&memory);
    result.m_strError = "libwebp wrote an unexpected still picture";
  } else {
    try {
      result.m_chunks.assign(file + 12, file + size);
    } catch (...) {
      WebPMemoryWriterClear(&memory);
      throw;
    }
    WebPMemoryWriterClear(&memory);
  }
  return result;
}

class CWebpWriter final : public CAnimationWriter {
 public:
  explicit CWebpWriter(std::int32_t fps) : CAnimationWriter(AnimationFormat::webp, fps) {}

 protected:
  bool Encode(const CPicture& frame, std::int32_t index) override {
    CFrameRect rect{0, 0, frame.m_nWidth, frame.m_nHeight};
    if (index == 0) {
      if (!WebPConfigInit(&m_config) || !WebPConfigLosslessPreset(&m_config, kLosslessEffort))
        return Fail(AnimationError::encoder, "libwebp: version mismatch");
      m_config.thread_level = 1;  // the encoder's own second thread, where it has one
      if (!PutHeader()) return false;
    } else if (!ChangedRect(frame, m_previous, rect)) {
      // The same picture: the frame before lasts longer, as long as its duration fits.
      if (FrameStart(index + 1) - m_queue.back().m_nStart <= kMaxFrameDuration) return true;
      rect = {0, 0, 1, 1};  // a pixel that does not change starts a new frame
    }
    if (!m_queue.empty()) m_queue.back().m_nEnd = FrameStart(index);
    // The frames before go out as they are done, at most a few encoding at once.
    if (!PutDone(m_queue.size() >= kFramesEncodingAtOnce)) return false;
    CQueuedFrame queued;
    queued.m_rect = rect;
    queued.m_nStart = FrameStart(index);
    const auto pixels = std::make_shared<const CPicture>(Crop(frame, rect));
    try {
      queued.m_encoded =
          std::async(std::launch::async, [pixels, config = m_config] { return EncodeRect(*pixels, config); });
    } catch (const std::system_error&) {
      std::promise<CEncodedRect> done;  // no thread to be had: encoded here
      done.set_value(EncodeRect(*pixels, m_config));
      queued.m_encoded = done.get_future();
    }
    m_queue.push_back(std::move(queued));
    m_previous = frame;
    return true;
  }

  bool Complete(std::int32_t frameCount) override {
    m_queue.back().m_nEnd = FrameStart(frameCount);
    while (!m_queue.empty())
      if (!PutDone(true)) return false;
    std::vector<std::uint8_t> size;
    PutLe(size, PutSize() - 8, 4);
    return PutAt(kRiffSizeOffset, size.data(), size.size());
  }

 private:
  // Frames encoded at once on threads of their own, each holding its
  // rectangle and the encoder's buffers: enough to keep up with the renderers
  // on a few cores, few enough to keep memory low.
  static constexpr std::size_t kFramesEncodingAtOnce = 4;

  // A frame on its way: being encoded, then written once its end is known.
  struct CQueuedFrame {
    std::future<CEncodedRect> m_encoded;
    CFrameRect m_rect;
    std::int64_t m_nStart = 0;
    std::int64_t m_nEnd = -1;  // known once the next frame that differs (or the end) comes
  };

  static CPicture Crop(const CPicture& frame, const CFrameRect& rect) {
    CPicture pixels;
    if (!pixels.Allocate(rect.m_nWidth, rect.m_nHeight)) throw std::bad_alloc();
    for (std::int32_t y = 0; y < rect.m_nHeight; ++y)
      std::memcpy(pixels.Row(y), frame.Row(rect.m_nTop + y) + 3 * std::size_t(rect.m_nLeft),
                  3 * std::size_t(rect.m_nWidth));
    return pixels;
  }

  // Writes the frames at the front whose end is known, waiting for the first
  // of them when `wait`, else only those already encoded.
  bool PutDone(bool wait) {
    while (!m_queue.empty() && m_queue.front().m_nEnd >= 0) {
      CQueuedFrame& front = m_queue.front();
      if (!wait && front.m_encoded.wait_for(std::chrono::seconds(0)) != std::future_status::ready) break;
      const CEncodedRect encoded = front.m_encoded.get();
      if (!encoded.m_strError.empty()) return Fail(AnimationError::encoder, encoded.m_strError);
      if (!PutFrame(front, encoded.m_chunks)) return false;
      m_queue.pop_front();
      wait = false;
    }
    return true;
  }

  // The file up to its first frame; the RIFF size is filled in at the end.
  bool PutHeader() {
    std::vector<std::uint8_t> out;
    PutTag(out, "RIFF");
    PutLe(out, 0, 4);
    PutTag(out, "WEBP");
    PutTag(out, "VP8X");
    PutLe(out, 10, 4);
    PutLe(out, kVp8xAnimation, 4);
    PutLe(out, std::uint64_t(Width() - 1), 3);
    PutLe(out, std::uint64_t(Height() - 1), 3);
    PutTag(out, "ANIM");
    PutLe(out, 6, 4);
    PutLe(out, 0xFFFFFFFFu, 4);  // background: opaque white (every frame 0 covers it)
    PutLe(out, 0, 2);            // loops: forever
    return Put(out.data(), out.size());
  }

  // A frame's ANMF chunk around its image chunks.
  bool PutFrame(const CQueuedFrame& frame, const std::vector<std::uint8_t>& chunks) {
    const std::uint64_t chunk = 8 + 16 + chunks.size();
    if (chunk > kMaxRiffSize - PutSize()) return Fail(AnimationError::encoder, "a WebP file holds at most 4 GiB");
    std::vector<std::uint8_t> out;
    PutTag(out, "ANMF");
    PutLe(out, 16 + chunks.size(), 4);
    PutLe(out, std::uint64_t(frame.m_rect.m_nLeft / 2), 3);
    PutLe(out, std::uint64_t(frame.m_rect.m_nTop / 2), 3);
    PutLe(out, std::uint64_t(frame.m_rect.m_nWidth - 1), 3);
    PutLe(out, std::uint64_t(frame.m_rect.m_nHeight - 1), 3);
    PutLe(out, std::uint64_t(frame.m_nEnd - frame.m_nStart), 3);
    out.push_back(kAnmfNoBlend);
    return Put(out.data(), out.size()) && Put(chunks.data(), chunks.size());
  }

  WebPConfig m_config{};
  CPicture m_previous;               // what the canvas shows after the last frame
  std::deque<CQueuedFrame> m_queue;  // in order; only the last one's end may be unknown
};

}  // namespace

bool AnimationFormatFromName(std::string_view fileName, AnimationFormat& format) {
  if (AfxEndsWithNoCase(fileName, ".gif")) {
    format = AnimationFormat::gif;
    return true;
  }
  if (AfxEndsWithNoCase(fileName, ".webp")) {
    format = AnimationFormat::webp;
    return true;
  }
  return false;
}

std::unique_ptr<CAnimationWriter> CAnimationWriter::Create(AnimationFormat format, std::int32_t fps) {
  if (format == AnimationFormat::gif) return std::unique_ptr<CAnimationWriter>(new CGifWriter(fps));
  return std::unique_ptr<CAnimationWriter>(new CWebpWriter(fps));
}

CAnimationWriter::CAnimationWriter(AnimationFormat format, std::int32_t fps) : m_format(format), m_nFps(fps) {
  const std::int32_t maxFps = MaxAnimationFps(format);
  if (fps < 1 || fps > maxFps)
    Fail(AnimationError::badRate,
         std::string(FormatName(format)) + " animations take 1 to " + std::to_string(maxFps) + " frames a second");
}

CAnimationWriter::~CAnimationWriter() = default;

void CAnimationWriter::WriteToFile(std::string path) {
  if (m_nFrames == 0 && !m_bFinished) m_strPath = std::move(path);
}

void CAnimationWriter::Abandon() {
  if (!m_bFinished) Fail(AnimationError::abandoned, "the animation was given up");
}

bool CAnimationWriter::Fail(AnimationError error, std::string text) {
  if (Failed()) return false;  // the first failure is the one to report
  m_status.m_error = error;
  m_status.m_strText = std::move(text);
  std::vector<std::uint8_t>().swap(m_bytes);
  m_pFile.reset();  // an unfinished replacement is removed
  return false;
}

bool CAnimationWriter::FileFailed(const std::string& reason) { return Fail(AnimationError::file, reason); }

namespace {

// What the file keeps in memory before writing it out: large writes, few calls.
constexpr std::size_t kFileBufferBytes = std::size_t{1} << 20;

std::string FileReason(const CFileException& e) {
  return e.m_cause == CFileException::diskFull ? kAfxDiskFullReason : AfxShortReason(e.m_nOsError);
}

}  // namespace

bool CAnimationWriter::Put(const void* bytes, std::size_t count) {
  if (Failed()) return false;
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  m_bytes.insert(m_bytes.end(), first, first + count);
  return m_pFile == nullptr || m_bytes.size() < kFileBufferBytes || Flush();
}

bool CAnimationWriter::PutAt(std::uint64_t offset, const void* bytes, std::size_t count) {
  if (Failed()) return false;
  if (offset > PutSize() || count > PutSize() - offset) return Fail(AnimationError::encoder, "a write past the end");
  if (offset < m_nFlushed && !Flush()) return false;
  if (offset >= m_nFlushed) {
    std::memcpy(m_bytes.data() + (offset - m_nFlushed), bytes, count);
    return true;
  }
  try {
    m_pFile->Seek(offset);
    m_pFile->Write(bytes, static_cast<std::uint32_t>(count));
    m_pFile->Seek(m_nFlushed);
  } catch (const CFileException& e) {
    return FileFailed(FileReason(e));
  }
  return true;
}

bool CAnimationWriter::Flush() {
  if (m_pFile == nullptr || m_bytes.empty()) return !Failed();
  try {
    // CFile writes at most 4 GiB - 1 bytes at a time; the buffer holds far fewer.
    m_pFile->Write(m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size()));
  } catch (const CFileException& e) {
    return FileFailed(FileReason(e));
  }
  m_nFlushed += m_bytes.size();
  m_bytes.clear();
  return true;
}

bool CAnimationWriter::AddFrame(const CPicture& frame) {
  if (Failed()) return false;
  if (m_bFinished) return Fail(AnimationError::finished, "a frame came after the animation was finished");
  const std::int32_t width = frame.m_nWidth, height = frame.m_nHeight;
  if (!PictureSizeFits(width, height, 3) || frame.m_rgb.size() != std::size_t(width) * std::size_t(height) * 3)
    return Fail(AnimationError::badFrame, "a frame's pixels do not fill its size");
  if (m_nFrames == 0) {
    const std::int32_t maxSide = MaxAnimationSide(m_format);
    if (width > maxSide || height > maxSide)
      return Fail(AnimationError::frameTooLarge, "the frames are " + SizeText(width, height) + ", and a " +
                                                     FormatName(m_format) + " frame can be at most " +
                                                     std::to_string(maxSide) + " pixels a side");
    m_nWidth = width;
    m_nHeight = height;
  } else if (width != m_nWidth || height != m_nHeight) {
    return Fail(AnimationError::frameSize, "a frame is " + SizeText(width, height) + ", unlike the first frame's " +
                                               SizeText(m_nWidth, m_nHeight) + "; the animation is not written");
  }
  if (m_nFrames == kMaxAnimationFrames)
    return Fail(AnimationError::tooManyFrames,
                "an animation can have at most " + std::to_string(kMaxAnimationFrames) + " frames");
  if (m_nFrames == 0 && !m_strPath.empty()) {
    m_pFile = std::make_unique<CFile>();
    CFileException error;
    if (!m_pFile->Open(m_strPath, CFile::modeWrite | CFile::modeReplace, &error))
      return FileFailed(error.m_nOsError != 0 ? AfxShortReason(error.m_nOsError) : "cannot be written");
  }
  bool encoded = false;
  try {
    encoded = Encode(frame, m_nFrames);
  } catch (const std::bad_alloc&) {
    return Fail(AnimationError::encoder, "out of memory");
  }
  if (!encoded) return Fail(AnimationError::encoder, "the frame could not be encoded");
  if (Failed()) return false;  // a failure the encoder's own result hides, as a full disk under giflib
  ++m_nFrames;
  return true;
}

bool CAnimationWriter::Finish() {
  if (m_bFinished) return m_status.Ok();
  m_bFinished = true;
  if (Failed()) return false;
  if (m_nFrames == 0) return Fail(AnimationError::noFrames, "no frames to animate; nothing was written");
  bool completed = false;
  try {
    completed = Complete(m_nFrames);
  } catch (const std::bad_alloc&) {
    return Fail(AnimationError::encoder, "out of memory");
  }
  if (!completed) return Fail(AnimationError::encoder, "the animation could not be encoded");
  if (m_pFile == nullptr) return !Failed();
  if (!Flush()) return false;
  try {
    m_pFile->Close();
  } catch (const CFileException& e) {
    return FileFailed(FileReason(e));
  }
  m_pFile.reset();
  return true;
}

std::vector<std::uint8_t> CAnimationWriter::TakeBytes() {
  std::vector<std::uint8_t> bytes;
  if (m_bFinished && !Failed() && m_strPath.empty()) bytes.swap(m_bytes);
  return bytes;
}
