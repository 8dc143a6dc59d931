// SPDX-License-Identifier: GPL-3.0-or-later
// Looping animations made a frame at a time: GIF and lossless WebP, in
// memory or written to their file as the frames come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/Picture.h"

class CFile;

enum class AnimationFormat { gif, webp };

constexpr std::int32_t kDefaultAnimationFps = 12;

// Keeps every frame's start in thousandths of a second within 31 bits at 1 fps.
constexpr std::int32_t kMaxAnimationFrames = 1'000'000;

// GIF counts delays in hundredths of a second, and viewers show a delay
// under two of them as ten; WebP counts thousandths.
constexpr std::int32_t MaxAnimationFps(AnimationFormat format) { return format == AnimationFormat::gif ? 50 : 100; }

// The largest frame side each format can store (16-bit fields; 14 bits in WebP).
constexpr std::int32_t MaxAnimationSide(AnimationFormat format) {
  return format == AnimationFormat::gif ? 65535 : 16383;
}

// The units a format counts time in, a second.
constexpr std::int64_t AnimationUnitsPerSecond(AnimationFormat format) {
  return format == AnimationFormat::gif ? 100 : 1000;
}

// When frame `index` starts, in units of 1 / unitsPerSecond: index × units /
// fps rounded to the nearest unit. Delays that cannot be exact then alternate
// (8, 9, 8 hundredths at 12 fps) and the average rate stays exact.
constexpr std::int64_t AnimationFrameStart(std::int64_t index, std::int32_t fps, std::int64_t unitsPerSecond) {
  return (2 * index * unitsPerSecond + fps) / (2 * fps);
}

// The format a file name asks for by its extension (".gif", ".webp", in any
// ASCII case); false for any other name.
bool AnimationFormatFromName(std::string_view fileName, AnimationFormat& format);

enum class AnimationError {
  none,
  badRate,        // frames a second outside 1 to the format's most
  badFrame,       // pixels that do not fill the frame's size
  frameTooLarge,  // a side longer than the format can store
  frameSize,      // a frame of another size than the first
  tooManyFrames,  // more than kMaxAnimationFrames
  noFrames,       // finished before any frame came
  finished,       // a frame after Finish
  encoder,        // the codec library failed, or memory ran out
  file,           // the file could not be written: m_strText is the short reason
  abandoned,      // the caller gave the animation up
};

struct CAnimationStatus {
  AnimationError m_error = AnimationError::none;
  std::string m_strText;  // one clause, for "PROGRAM: FILE: TEXT"
  bool Ok() const { return m_error == AnimationError::none; }
};

// Frames are added in order; all must have the first frame's size. A frame
// that is refused, or any failure, abandons the animation: later frames are
// refused too and Finish yields no bytes. Every animation loops forever.
//
// GIF: while all frames so far hold at most 256 colours together, they share
// one global palette and keep their colours exactly. From the first frame
// that brings the count over 256, a palette libimagequant makes from that
// frame serves it and every later frame, each colour taking its nearest
// entry without dithering, so that what holds still keeps its look. Each
// frame stores only the rectangle that differs from the frame before.
// WebP: lossless; each frame is encoded alone as it comes and stores only
// the rectangle that differs from the frame before; a frame equal to the one
// before adds its time to that frame.
// Memory holds the frame before and one encoded frame, not the film, when
// the animation goes to a file (WriteToFile).
class CAnimationWriter {
 public:
  // A writer for `format` at `fps` frames a second. A rate the format cannot
  // keep gives a writer whose Status() says so and that refuses every frame.
  static std::unique_ptr<CAnimationWriter> Create(AnimationFormat format,
                                                  std::int32_t fps = kDefaultAnimationFps);

  CAnimationWriter(const CAnimationWriter&) = delete;
  CAnimationWriter& operator=(const CAnimationWriter&) = delete;
  virtual ~CAnimationWriter();

  // Before the first frame: the animation goes to `path` as the frames come,
  // through a temporary file beside it that a successful Finish renames over
  // it; on any failure, or without Finish, `path` keeps its old bytes and the
  // temporary file goes. Without it the animation stays in memory for TakeBytes.
  void WriteToFile(std::string path);
  // Gives the animation up: nothing more is written, the temporary file goes.
  void Abandon();

  bool AddFrame(const CPicture& frame);
  // Ends the animation; false on any failure so far or now.
  bool Finish();
  // The whole file after a successful Finish in memory (once; empty otherwise).
  std::vector<std::uint8_t> TakeBytes();

  const CAnimationStatus& Status() const { return m_status; }
  std::int32_t FrameCount() const { return m_nFrames; }
  AnimationFormat Format() const { return m_format; }
  std::int32_t Fps() const { return m_nFps; }

 protected:
  CAnimationWriter(AnimationFormat format, std::int32_t fps);

  // Called with frames already checked; `index` counts from 0. May raise std::bad_alloc.
  virtual bool Encode(const CPicture& frame, std::int32_t index) = 0;
  // Called once after the last frame, with at least one; leaves the file in m_bytes.
  virtual bool Complete(std::int32_t frameCount) = 0;

  // Appends bytes to the file; false (the failure recorded) when they cannot go.
  bool Put(const void* bytes, std::size_t count);
  // Writes over bytes put before, from `offset` of the file on.
  bool PutAt(std::uint64_t offset, const void* bytes, std::size_t count);
  // The bytes put so far.
  std::uint64_t PutSize() const { return m_nFlushed + m_bytes.size(); }

  // Records the first failure (the codec's reason in `text`); returns false.
  bool Fail(AnimationError error, std::string text);
  bool Failed() const { return !m_status.Ok(); }
  std::int32_t Width() const { return m_nWidth; }
  std::int32_t Height() const { return m_nHeight; }
  // When frame `index` starts, in the format's units.
  std::int64_t FrameStart(std::int64_t index) const {
    return AnimationFrameStart(index, m_nFps, AnimationUnitsPerSecond(m_format));
  }

  // The file as far as it is made and not yet in the file, when there is one.
  std::vector<std::uint8_t> m_bytes;

 private:
  bool Flush();
  bool FileFailed(const std::string& reason);

  AnimationFormat m_format;
  std::int32_t m_nFps;
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::int32_t m_nFrames = 0;
  bool m_bFinished = false;
  CAnimationStatus m_status;
  std::string m_strPath;          // the file's name, empty in memory
  std::unique_ptr<CFile> m_pFile;  // open from the first frame to Finish
  std::uint64_t m_nFlushed = 0;   // bytes already in the file
};
