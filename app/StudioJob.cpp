// SPDX-License-Identifier: GPL-3.0-or-later
// Studio jobs: read, render, add guides, write.
#include "app/StudioJob.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "app/ArrivingRows.h"
#include "app/GenerateCommand.h"
#include "app/OutputGuard.h"
#include "app/RenderedRows.h"
#include "app/StudioMessages.h"
#include "framework/AfxDirectory.h"
#include "framework/AfxFile.h"
#include "framework/AfxHost.h"
#include "framework/AfxString.h"
#include "framework/AfxThreads.h"
#include "image/BmpWriter.h"
#include "image/DibImage.h"
#include "image/PictureConvert.h"
#include "image/PictureDecode.h"
#include "image/PictureEncode.h"
#include "image/Resize.h"
#include "res/resource.h"
#include "stereo/FineRenderer.h"
#include "stereo/Guides.h"
#include "stereo/Reveal.h"
#include "stereo/StereoImage.h"

namespace {

// The first bytes, enough for any reader's signature.
constexpr std::uint32_t kSniffBytes = 16;

// The default depth is the classic job's: 30 of the far-plane distance 120.
static_assert(CFineOptions{}.m_dDepthPercent * kFarDepth == 100.0 * kDepthScale);

std::int64_t MaxPixels(const CStudioSettings& settings) {
  return settings.m_nMaxPixels > 0 ? settings.m_nMaxPixels : kDefaultMaxPixels;
}

// One line for a reader's refusal: the file's own faults as unreadable, a
// picture over the guard as the option's limit.
std::string ReadError(const std::string& path, const CStudioSettings& settings, const CPictureError& error) {
  switch (error.m_eCode) {
    case EPictureError::kRead: return path + ": " + error.m_strText;
    case EPictureError::kEmpty: return path + ": empty";
    case EPictureError::kOverLimit: {
      std::string size = "the picture";
      if (error.m_nWidth > 0 && error.m_nHeight > 0)
        size = std::to_string(error.m_nWidth) + " × " + std::to_string(error.m_nHeight) + " pixels";
      return path + ": " + size + " is over --max-pixels (" + std::to_string(MaxPixels(settings)) + ")";
    }
    default: return path + ": not a picture Olmaris can read (" + error.m_strText + ")";
  }
}

// A classic in-memory bitmap of a picture, 24 bits a pixel: the headers
// from the one BMP writer, the rows filled here, bottom-up in blue, green, red.
void DibFromPicture(const CPicture& picture, CDibImage& dib) {
  CBmpLayout layout;
  layout.m_nWidth = picture.m_nWidth;
  layout.m_nHeight = picture.m_nHeight;
  layout.m_nBitCount = 24;
  const std::vector<std::uint8_t> file = EncodeBmp(layout, {});
  std::copy(file.begin(), file.begin() + kFileHeaderSize, dib.m_fileHeader);
  dib.m_nDibSize = static_cast<std::int32_t>(file.size() - kFileHeaderSize);
  dib.m_pDib = std::make_unique<std::uint8_t[]>(file.size() - kFileHeaderSize);
  std::copy(file.begin() + kFileHeaderSize, file.end(), dib.m_pDib.get());
  dib.m_nWidth = picture.m_nWidth;
  dib.m_nHeight = picture.m_nHeight;
  dib.m_nBitCount = 24;
  for (std::int32_t y = 0; y < picture.m_nHeight; ++y) {
    const std::uint8_t* from = picture.Row(y);
    std::uint8_t* to = dib.StorageRow(picture.m_nHeight - 1 - y);
    for (std::int32_t x = 0; x < picture.m_nWidth; ++x, from += 3, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
}

// The classic depth comes from the sum of a pixel's three channels: the sum
// nearest each depth, split into three channels that add up to it.
void ClassicObjectFromDepth(const CDepthMap& depth, bool invert, CDibImage& dib) {
  CPicture grey;
  grey.Allocate(depth.m_nWidth, depth.m_nHeight);
  const std::uint16_t* d = depth.m_depth.data();
  for (std::uint8_t *p = grey.m_rgb.data(), *end = p + grey.m_rgb.size(); p != end; p += 3, ++d) {
    std::uint32_t sum = ColourSumOfDepth(*d);
    if (invert) sum = 765 - sum;
    p[0] = static_cast<std::uint8_t>(sum / 3);
    p[1] = static_cast<std::uint8_t>((sum + 1) / 3);
    p[2] = static_cast<std::uint8_t>((sum + 2) / 3);
  }
  DibFromPicture(grey, dib);
}

// The classic row pass's depth scale for a percentage of the far-plane distance, rounded.
std::int32_t ClassicDepthScale(double depthPercent) {
  return static_cast<std::int32_t>(std::lround(depthPercent * kFarDepth / 100));
}

// The classic row pass at any depth scale, on bitmaps of the job's own.
bool RenderClassic(const CStudioSettings& settings, const CPicture& texture, const CDepthMap& depth, CPicture& output,
                   std::string& error) {
  const CFineOptions& options = settings.m_fine;
  const std::int32_t depthScale = ClassicDepthScale(options.m_dDepthPercent);
  // Crossed eyes see the depth inside out, so for them the depth is turned over.
  const bool invert = options.m_bInvert != options.m_bCrossEyed;

  CDibImage mask, object, result;
  DibFromPicture(texture, mask);
  ClassicObjectFromDepth(depth, invert, object);
  if (!RenderClassicStereogram(mask, object, result, options.m_nThreads, depthScale, options.m_pStop)) {
    const bool stopped = options.m_pStop != nullptr && options.m_pStop->load();
    error = stopped ? "cancelled" : "too large for the classic renderer";
    return false;
  }

  if (!PictureFromDib(result, output)) {
    error = "out of memory";
    return false;
  }
  // Every output pixel is one of the texture's: its colour table still holds them all.
  output.m_palette = texture.m_palette;
  return true;
}

// Collects the boxes the classic reader shows while an object loads, so
// that a frame made on any thread reports them with its result.
class CCollectingHost : public CHost {
 public:
  void MessageBox(const std::string& text, unsigned) override {
    if (!m_strText.empty()) m_strText += '\n';
    m_strText += text;
  }
  void WinExec(const std::string&, int) override {}
  std::string m_strText;
};

}  // namespace

bool StudioFormatFromName(const std::string& name, EStudioFormat& format) {
  if (AfxEndsWithNoCase(name, ".bmp")) {
    format = EStudioFormat::kBmp;
    return true;
  }
  if (AfxEndsWithNoCase(name, ".png")) {
    format = EStudioFormat::kPng;
    return true;
  }
  return false;
}

bool IsReadablePicture(const std::string& path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead)) return false;
  std::uint8_t head[kSniffBytes] = {};
  std::uint32_t got = 0;
  try {
    got = file.Read(head, kSniffBytes);
  } catch (const CFileException&) {
    return false;
  }
  return LooksLikePicture(head, got);
}

bool ReadStudioTexture(const std::string& path, const CStudioSettings& settings, CPicture& texture,
                       std::string& error) {
  CPictureError refusal;
  if (ReadTextureFile(path, MaxPixels(settings), texture, refusal)) return true;
  error = ReadError(path, settings, refusal);
  return false;
}

bool ReadStudioDepth(const std::string& path, const CStudioSettings& settings, CDepthMap& depth, std::string& error) {
  CPictureError refusal;
  if (ReadDepthFile(path, MaxPixels(settings), depth, refusal, settings.m_fine.m_nThreads)) return true;
  error = ReadError(path, settings, refusal);
  return false;
}

bool StudioOutputSize(const CStudioSettings& settings, std::int32_t width, std::int32_t height, std::int32_t& outWidth,
                      std::int32_t& outHeight, std::string& error) {
  outWidth = width;
  outHeight = height;
  if (settings.m_nWidth > 0 && settings.m_nHeight > 0) {
    outWidth = settings.m_nWidth;
    outHeight = settings.m_nHeight;
  } else if (settings.m_nWidth > 0 && width > 0) {
    outWidth = settings.m_nWidth;
    // Rounded to the nearest row, at least one.
    const std::int64_t h = (std::int64_t{height} * settings.m_nWidth * 2 + width) / (std::int64_t{width} * 2);
    if (h > std::numeric_limits<std::int32_t>::max()) {
      error = "too tall at --width " + std::to_string(settings.m_nWidth);
      return false;
    }
    outHeight = static_cast<std::int32_t>(std::max<std::int64_t>(h, 1));
    if (!PictureSizeFits(outWidth, outHeight, 3, MaxPixels(settings))) {
      error = "too large at --width " + std::to_string(settings.m_nWidth) + " (" + std::to_string(outWidth) + "x" +
              std::to_string(outHeight) + " pixels, more than --max-pixels allows: " +
              std::to_string(MaxPixels(settings)) + ")";
      return false;
    }
  }
  if (!PictureSizeFits(outWidth, outHeight, 3, MaxPixels(settings))) {
    error = "a " + std::to_string(outWidth) + "x" + std::to_string(outHeight) +
            " output has more pixels than the limit of " + std::to_string(MaxPixels(settings));
    return false;
  }
  return true;
}

std::int32_t StudioSeparation(const CStudioSettings& settings, const CPicture& texture, std::int32_t width) {
  if (settings.m_fine.m_nSeparation > 0) return settings.m_fine.m_nSeparation;
  if (!settings.m_bDots) return texture.m_nWidth;
  return std::max(kMinSeparation, std::min(settings.m_dots.m_nSeparation, width / 2));
}

bool CheckTextureWidth(const CStudioSettings& settings, const CPicture& texture, const std::string& path,
                       std::string& error) {
  if (!settings.m_bFine || settings.m_bDots || settings.m_fine.m_nSeparation > 0) return true;
  const std::int32_t width = texture.m_nWidth;
  if (width >= kMinSeparation && width <= kMaxSeparation) return true;
  error = path + ": texture too " + (width > kMaxSeparation ? "wide" : "narrow") + " for the studio renderer (" +
          std::to_string(width) + " pixels; it takes " + std::to_string(kMinSeparation) + " to " +
          std::to_string(kMaxSeparation) + ", or --separation resamples the texture)";
  return false;
}

bool CheckRepeatsAcross(const CStudioSettings& settings, const CPicture& texture, std::int32_t width,
                        const std::string& object, std::string& error) {
  if (!settings.m_bFine && !settings.m_bDots) return true;
  const std::int32_t separation = StudioSeparation(settings, texture, width);
  // A texture's own width is refused only past the whole picture, where
  // not even one repeat shows: textures a little over half the picture
  // still give a narrow stereogram people use.
  const bool ownWidth = settings.m_fine.m_nSeparation <= 0 && !settings.m_bDots;
  if (separation <= (ownWidth ? width : width / 2)) return true;
  const std::string most = std::to_string(width / 2);
  const std::string detail = "a stereogram needs at least two repeats across, at most " + most + " pixels each";
  if (settings.m_fine.m_nSeparation > 0)
    error = "--separation " + std::to_string(separation) + ": too wide for the " + std::to_string(width) +
            "-pixel picture of " + object + " (" + detail + ")";
  else if (settings.m_bDots)
    error = object + ": too narrow for random dots (" + std::to_string(width) + " pixels; at least " +
            std::to_string(2 * kMinSeparation) + ")";
  else
    error = object + ": picture narrower than the texture (" + std::to_string(width) + " pixels, the texture " +
            std::to_string(separation) + "; --separation resamples the texture)";
  return false;
}

bool RenderStudio(const CStudioSettings& settings, const CPicture& texture, const CDepthMap& depth, CPicture& output,
                  std::string& error) {
  output = CPicture();
  CPicture rendered;
  std::int32_t separation = 0;
  if (settings.m_bDots) {
    CDotsOptions dots = settings.m_dots;
    dots.m_nSeparation = StudioSeparation(settings, texture, depth.m_nWidth);
    if (!RenderDots(depth, settings.m_fine, dots, rendered, error)) return false;
    separation = dots.m_nSeparation;
  } else if (settings.m_bFine) {
    if (!RenderFine(texture, depth, settings.m_fine, rendered, error)) return false;
    separation = StudioSeparation(settings, texture, depth.m_nWidth);
  } else {
    if (!RenderClassic(settings, texture, depth, rendered, error)) return false;
    // The classic background repeats at about the mask's width.
    separation = texture.m_nWidth;
  }

  if (!settings.m_bGuides) {
    output = std::move(rendered);
    return true;
  }
  return AddGuides(rendered, separation, output, error);
}

bool EncodeStudioPicture(const CPicture& picture, EStudioFormat format, std::int32_t pngLevel,
                         std::vector<std::uint8_t>& bytes, std::string& error, std::int32_t threads) {
  bytes.clear();
  if (format == EStudioFormat::kPng) {
    std::string reason;
    if (EncodePng(picture, pngLevel, bytes, reason, kStudioSoftware, threads)) return true;
    error = "cannot make the PNG file (" + reason + ")";
    return false;
  }
  if (EncodeBmpPicture(picture, bytes, threads)) {
    MarkStudioBmp(bytes);
    return true;
  }
  error = "too large for a BMP file";
  return false;
}

bool WriteStudioFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::string reason;
  if (AfxReplaceFile(path, bytes.data(), bytes.size(), reason)) return true;
  error = WriteFailureLine(path, reason);
  return false;
}

namespace {

// The line for a file written as it was made: the writing's reason, or the
// making's when the writing did not fail.
std::string StreamedWriteFailure(const std::string& path, const std::string& encodeError,
                                 const std::string& writeError) {
  return writeError.empty() ? path + ": " + encodeError : WriteFailureLine(path, writeError);
}

}  // namespace

bool WriteStudioPicture(const std::string& path, const CPicture& picture, EStudioFormat format,
                        const CStudioSettings& settings, std::string& error) {
  std::string encodeError, writeError;
  const auto produce = [&](const AfxPieceWriter& write) {
    const std::int32_t threads = settings.m_fine.m_nThreads;
    if (format == EStudioFormat::kPng) {
      std::string reason;
      if (WritePngPicture(picture, settings.m_nPngLevel, write, reason, kStudioSoftware, threads)) return true;
      encodeError = "cannot make the PNG file (" + reason + ")";
      return false;
    }
    // The first piece is the BMP's header, which takes the studio's mark.
    bool first = true;
    const ByteSink marked = [&](const std::uint8_t* data, std::size_t size) {
      if (!std::exchange(first, false)) return write(data, size);
      std::vector<std::uint8_t> head(data, data + size);
      MarkStudioBmp(head);
      return write(head.data(), head.size());
    };
    std::string reason;
    if (WriteBmpPicture(picture, marked, reason, threads)) return true;
    encodeError = "too large for a BMP file";
    return false;
  };
  if (AfxReplaceFileFrom(path, produce, writeError)) return true;
  error = StreamedWriteFailure(path, encodeError, writeError);
  return false;
}

bool FailedForFullDisk(const std::string& error, const std::string& output) {
  return !output.empty() && error == output + ": " + kAfxDiskFullReason;
}

bool WritesOverAnInput(const std::string& output, const std::string& input, std::string& error) {
  if (input.empty() || output.empty() || !AfxIsSameFile(output, input)) return false;
  error = output + ": the output is also an input; nothing was written";
  return true;
}

namespace {

// A depth (named `object` in messages) resampled to the output's size.
bool ResizeToOutput(const CStudioSettings& settings, const std::string& object, CDepthMap& depth,
                    std::string& error) {
  std::int32_t width = 0, height = 0;
  if (!StudioOutputSize(settings, depth.m_nWidth, depth.m_nHeight, width, height, error)) {
    error = object + ": " + error;
    return false;
  }
  if (width != depth.m_nWidth || height != depth.m_nHeight) {
    CDepthMap resized;
    if (!ResizeDepth(depth, width, height, resized)) {
      error = object + ": cannot resample to " + std::to_string(width) + "x" + std::to_string(height);
      return false;
    }
    depth = std::move(resized);
  }
  return true;
}

bool ReadFrameDepth(const CStudioSettings& settings, const std::string& object, CDepthMap& depth, std::string& error) {
  return ReadStudioDepth(object, settings, depth, error) && ResizeToOutput(settings, object, depth, error);
}

// The stereogram of `depth` (named `object` in messages), and its file's
// bytes for `output` unless that is empty.
bool RenderFrame(const CStudioSettings& settings, const CPicture& texture, const CDepthMap& depth,
                 const std::string& object, const std::string& output, EStudioFormat format, CPicture& rendered,
                 std::vector<std::uint8_t>& bytes, std::string& error) {
  if (!CheckRepeatsAcross(settings, texture, depth.m_nWidth, object, error)) return false;
  if (!RenderStudio(settings, texture, depth, rendered, error)) {
    error = object + ": " + error;
    return false;
  }
  if (output.empty()) return true;
  if (!EncodeStudioPicture(rendered, format, settings.m_nPngLevel, bytes, error, settings.m_fine.m_nThreads)) {
    error = output + ": " + error;
    return false;
  }
  return true;
}

// Whether the output can be written while it is rendered: a PNG of the
// studio renderer without guides that takes no colour table (whether one
// holds is known only once every pixel is), so that its rows go out as made.
bool WritesWhileRendering(const CStudioSettings& settings, const CPicture& texture, std::int32_t width,
                          EStudioFormat format) {
  if (format != EStudioFormat::kPng || settings.m_bDots || !settings.m_bFine || settings.m_bGuides) return false;
  return settings.m_fine.m_nOversample != 1 || texture.m_palette.empty() ||
         StudioSeparation(settings, texture, width) != texture.m_nWidth;
}

// A render written as it was made: true when both succeeded, else the
// render's failure first, then the encoder's or the file's.
bool StreamedOutcome(const std::string& object, const std::string& output, bool made, bool written,
                     const std::string& renderError, const std::string& encodeError, const std::string& writeError,
                     std::string& error) {
  if (!made) {
    error = object + ": " + renderError;
    return false;
  }
  if (written) return true;
  error = StreamedWriteFailure(output, encodeError, writeError);
  return false;
}

// The studio PNG of `rows` (their Copy and Failed, as CRenderedRows and
// CArrivingRows give them) put out through `write` as its rows are made;
// false, with `encodeError` set, when the encoder or the render fails or
// `complete` says the input was not whole.
template <class TRows, class TComplete>
bool WriteRowsPng(TRows& rows, std::int32_t width, std::int32_t height, const CStudioSettings& settings,
                  const AfxPieceWriter& write, const TComplete& complete, std::string& encodeError) {
  const ByteSink sink = [&](const std::uint8_t* data, std::size_t size) { return !rows.Failed() && write(data, size); };
  const auto row = [&](std::uint32_t y, std::uint8_t* to) { rows.Copy(y, to); };
  std::string reason;
  if (WriteRgbPng(width, height, settings.m_nPngLevel, row, sink, reason, kStudioSoftware,
                  settings.m_fine.m_nThreads) &&
      !rows.Failed() && complete())
    return true;
  encodeError = "cannot make the PNG file (" + reason + ")";
  return false;
}

// The studio renderer's PNG written to `output` as its rows are rendered,
// its encoding on threads of its own beside the render's: the bytes
// WriteStudioPicture writes of the finished picture. A failure of either
// leaves a file already at `output` whole.
bool RenderWhileWriting(const CStudioSettings& settings, const CPicture& texture, const CDepthMap& depth,
                        const std::string& object, const std::string& output, std::string& error) {
  if (!CheckRepeatsAcross(settings, texture, depth.m_nWidth, object, error)) return false;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(depth.m_nWidth);
  std::optional<CRenderedRows> rows;
  try {
    rows.emplace(depth.m_nHeight, rowBytes);
  } catch (const std::bad_alloc&) {
    error = object + ": out of memory";
    return false;
  }
  CStudioSettings hooked = settings;
  hooked.m_fine.m_pRowsRendered = &*rows;
  CPicture rendered;
  std::string renderError, encodeError, writeError;
  bool made = false, written = false;
  const auto produce = [&](const AfxPieceWriter& write) {
    return WriteRowsPng(*rows, depth.m_nWidth, depth.m_nHeight, settings, write, [] { return true; }, encodeError);
  };
  // Two tasks from a shared counter: when the second thread cannot start,
  // the render runs first and the writing after it.
  std::atomic<std::int32_t> next{0};
  RunOnThreads(2, [&](std::int32_t) {
    for (std::int32_t task = next++; task < 2; task = next++) {
      if (task == 0) {
        try {
          made = RenderStudio(hooked, texture, depth, rendered, renderError);
        } catch (const std::bad_alloc&) {
          renderError = "out of memory";
        }
        rows->RenderEnded(made);
      } else {
        try {
          written = AfxReplaceFileFrom(output, produce, writeError);
        } catch (const std::bad_alloc&) {
          encodeError = "out of memory";
        }
      }
    }
  });
  return StreamedOutcome(object, output, made, written, renderError, encodeError, writeError, error);
}

// Whether a depth file opened for `settings` can be rendered, and its
// output written, while its rows arrive: rows that arrive in order, an
// output written while rendered, of the depth's own size, and wide enough
// for the repeats (any other case reads the whole map first, for the
// messages a whole read gives).
bool RendersWhileReading(const CStudioSettings& settings, const CPicture& texture, const CDepthFileReader& file,
                         EStudioFormat format) {
  const std::int32_t width = file.Width(), height = file.Height();
  std::int32_t outWidth = 0, outHeight = 0;
  std::string ignored;
  return file.RowByRow() && WritesWhileRendering(settings, texture, width, format) &&
         StudioOutputSize(settings, width, height, outWidth, outHeight, ignored) && outWidth == width &&
         outHeight == height && CheckRepeatsAcross(settings, texture, width, std::string(), ignored);
}

// The studio renderer's PNG of the depth file `object` written to `output`
// while the file's rows are read, each rendered once it has arrived: the
// bytes RenderWhileWriting writes of the whole map, and its failures, a
// read's first (the line ReadStudioDepth gives). Reading, rendering and
// writing each on threads of their own.
bool RenderWhileReading(const CStudioSettings& settings, const CPicture& texture, CDepthFileReader& file,
                        const std::string& object, const std::string& output, std::string& error) {
  const std::int32_t width = file.Width(), height = file.Height();
  CArrivingRows rows(width, height);
  CPictureError refusal;
  std::string renderError, encodeError, writeError;
  bool read = false, readOutOfMemory = false, made = false, written = false;
  // A file whose fault lies past its rows is refused too.
  const auto produce = [&](const AfxPieceWriter& write) {
    return WriteRowsPng(rows, width, height, settings, write, [&] { return rows.ReadWhole(); }, encodeError);
  };
  // Three tasks from a shared counter, in the order they wait on each
  // other: with fewer threads the first to end takes the next.
  std::atomic<std::int32_t> next{0};
  RunOnThreads(3, [&](std::int32_t) {
    for (std::int32_t task = next++; task < 3; task = next++) {
      try {
        if (task == 0) {
          read = file.ReadRows(rows, refusal);
        } else if (task == 1) {
          made = RenderFineArriving(texture, width, height, settings.m_fine, rows, renderError);
        } else {
          written = rows.FirstRowArrives() && AfxReplaceFileFrom(output, produce, writeError);
        }
      } catch (const std::bad_alloc&) {
        if (task == 0)
          readOutOfMemory = true;
        else
          (task == 1 ? renderError : encodeError) = "out of memory";
      }
      if (task == 0) rows.ReadEnded(read);
      if (task == 1) rows.RenderEnded(made);
    }
  });
  if (!read) {
    error = readOutOfMemory ? object + ": out of memory" : ReadError(object, settings, refusal);
    return false;
  }
  return StreamedOutcome(object, output, made, written, renderError, encodeError, writeError, error);
}

}  // namespace

bool RenderStudioFrame(const CStudioSettings& settings, const CPicture& texture, CDepthMap depth,
                       const std::string& name, CPicture& rendered, std::string& error) {
  std::vector<std::uint8_t> noBytes;
  return ResizeToOutput(settings, name, depth, error) &&
         RenderFrame(settings, texture, depth, name, std::string(), EStudioFormat::kPng, rendered, noBytes, error);
}

bool RunStudioFrame(const CStudioSettings& settings, const CPicture& texture, const std::string& object,
                    const std::string& output, EStudioFormat format, CPicture* picture, std::string& error,
                    const std::string& depthOutput) {
  if (WritesOverAnInput(output, object, error) || WritesOverAnInput(depthOutput, object, error)) return false;
  CDepthMap depth;
  return ReadFrameDepth(settings, object, depth, error) &&
         RunStudioDepthFrame(settings, texture, depth, object, output, format, picture, error, depthOutput);
}

bool RunStudioDepthFrame(const CStudioSettings& settings, const CPicture& texture, const CDepthMap& depth,
                         const std::string& name, const std::string& output, EStudioFormat format,
                         CPicture* picture, std::string& error, const std::string& depthOutput) {
  // The output is made first and written last, so that a failure to make
  // it leaves both files untouched.
  CPicture rendered;
  std::vector<std::uint8_t> bytes, depthBytes;
  if (!RenderFrame(settings, texture, depth, name, output, format, rendered, bytes, error)) return false;
  if (!depthOutput.empty()) {
    if (!EncodeDepthPng(depth, settings.m_nPngLevel, depthBytes, error, kStudioSoftware, settings.m_fine.m_nThreads)) {
      error = depthOutput + ": " + error;
      return false;
    }
    if (!WriteStudioFile(depthOutput, depthBytes, error)) return false;
  }
  if (!output.empty() && !WriteStudioFile(output, bytes, error)) return false;
  if (picture != nullptr) *picture = std::move(rendered);
  return true;
}

bool RunClassicFrame(const CDibImage& mask, const std::string& baseDir, const CStudioSettings& settings,
                     const std::string& objectText, const std::string& output, EStudioFormat format, CPicture* picture,
                     std::string& error) {
  error.clear();
  auto object = std::make_unique<CStereoImage>();
  CCollectingHost host;
  bool loaded = false;
  const bool clean = AfxCallCommand([&] { loaded = LoadClassicImage(object, objectText, baseDir, host); }, host);
  if (!clean || !loaded) {
    error = host.m_strText;
    // Every failing frame is named: a box that names no file (the classic
    // reader's read error) gets a line that does. The classic messages name
    // a ".bmp" file without its extension.
    const std::string named = HasBmpExtension(objectText) ? objectText.substr(0, objectText.size() - 4) : objectText;
    if (error.find(named) == std::string::npos) error += (error.empty() ? "" : "\n") + objectText + ": frame not made";
    return false;
  }
  CDibImage result;
  if (!RenderClassicStereogram(mask, *object, result, settings.m_fine.m_nThreads)) {
    // The Generate command's refusal of an output it cannot make.
    error = object->m_strPath + AfxLoadString(IDS_NOT_SUITABLE);
    return false;
  }
  CPicture rendered;
  if ((format == EStudioFormat::kPng || picture != nullptr) && !PictureFromDib(result, rendered)) {
    error = objectText + ": out of memory";
    return false;
  }
  if (!output.empty()) {
    std::vector<std::uint8_t> bytes;
    if (format == EStudioFormat::kBmp) {
      // The file a single job writes: the file header, then the block.
      bytes.resize(kFileHeaderSize + static_cast<std::size_t>(result.m_nDibSize));
      std::memcpy(bytes.data(), result.m_fileHeader, kFileHeaderSize);
      std::memcpy(bytes.data() + kFileHeaderSize, result.m_pDib.get(), static_cast<std::size_t>(result.m_nDibSize));
    } else if (!EncodeStudioPicture(rendered, format, settings.m_nPngLevel, bytes, error)) {
      error = output + ": " + error;
      return false;
    }
    if (!WriteStudioFile(output, bytes, error)) return false;
  }
  if (picture != nullptr) *picture = std::move(rendered);
  return true;
}

namespace {

// The size of a depth drawn from text or a model: asked for, or the
// source's own default; false when it is over the pixel limit.
bool SourceSize(const CStudioSettings& settings, std::int32_t& width, std::int32_t& height, std::string& error) {
  SourceFrameSize(settings.m_nWidth, settings.m_nHeight, width, height);
  const std::int64_t maxPixels = MaxPixels(settings);
  if (PictureSizeFits(width, height, 4, maxPixels)) return true;
  error = settings.m_source.Name() + ": a picture of " + std::to_string(width) + "x" + std::to_string(height) +
          " has more pixels than --max-pixels allows (" + std::to_string(maxPixels) + ")";
  return false;
}

bool Reported(EDepthSourceResult result, const std::string& note, CStudioJobReport* report) {
  if (report) {
    report->m_strNote = note;
    report->m_bUsage = result == EDepthSourceResult::kUsageError;
  }
  return result == EDepthSourceResult::kDone;
}

// The depth of a job whose source is text or a model.
bool MakeSourceDepth(const CStudioSettings& settings, CDepthMap& depth, std::string& error,
                     CStudioJobReport* report) {
  std::int32_t width = 0, height = 0;
  if (!SourceSize(settings, width, height, error)) return false;
  std::string note;
  const EDepthSourceResult result =
      RenderDepthSource(settings.m_source, width, height, settings.m_fine.m_nThreads, depth, note, error);
  return Reported(result, note, report);
}

}  // namespace

bool PrepareSourceFrames(const CStudioSettings& settings, std::int32_t turnFrames, CDepthSourceFrames& frames,
                         std::string& error, CStudioJobReport* report) {
  std::int32_t width = 0, height = 0;
  if (!SourceSize(settings, width, height, error)) return false;
  std::string note;
  const EDepthSourceResult result =
      frames.Prepare(settings.m_source, width, height, turnFrames, settings.m_fine.m_nThreads, note, error);
  return Reported(result, note, report);
}

bool RunStudioJob(const CStudioSettings& settings, const std::string& mask, const std::string& object,
                  const std::string& output, std::string& error, const std::string& saveDepth,
                  CStudioJobReport* report) {
  EStudioFormat format;
  if (!StudioFormatFromName(output, format)) {
    error = output + ": the output must end in .bmp or .png";
    return false;
  }
  if (!settings.m_bDots && WritesOverAnInput(output, mask, error)) return false;
  if (!saveDepth.empty() && (WritesOverAnInput(saveDepth, mask, error) || WritesOverAnInput(saveDepth, object, error) ||
                             WritesOverAnInput(saveDepth, settings.m_source.m_strModel, error)))
    return false;
  CPicture texture;
  if (!settings.m_bDots &&
      (!ReadStudioTexture(mask, settings, texture, error) || !CheckTextureWidth(settings, texture, mask, error)))
    return false;
  const bool picture = settings.m_source.IsPicture();
  if (picture && WritesOverAnInput(output, object, error)) return false;
  CDepthMap depth;
  if (picture) {
    CDepthFileReader file;
    CPictureError refusal;
    if (!file.Open(object, MaxPixels(settings), refusal, settings.m_fine.m_nThreads)) {
      error = ReadError(object, settings, refusal);
      return false;
    }
    if (saveDepth.empty() && RendersWhileReading(settings, texture, file, format))
      return RenderWhileReading(settings, texture, file, object, output, error);
    if (!file.ReadMap(depth, refusal)) {
      error = ReadError(object, settings, refusal);
      return false;
    }
    if (!ResizeToOutput(settings, object, depth, error)) return false;
  } else if (!MakeSourceDepth(settings, depth, error, report)) {
    return false;
  }
  const std::string name = picture ? object : settings.m_source.Name();
  if (!saveDepth.empty())
    return RunStudioDepthFrame(settings, texture, depth, name, output, format, nullptr, error, saveDepth);
  if (WritesWhileRendering(settings, texture, depth.m_nWidth, format))
    return RenderWhileWriting(settings, texture, depth, name, output, error);
  CPicture rendered;
  std::vector<std::uint8_t> noBytes;
  return RenderFrame(settings, texture, depth, name, std::string(), format, rendered, noBytes, error) &&
         WriteStudioPicture(output, rendered, format, settings, error);
}

bool RunRevealJob(const CStudioSettings& settings, const std::string& stereogram, const std::string& output,
                  std::string& error) {
  EStudioFormat format;
  if (!StudioFormatFromName(output, format)) {
    error = output + ": the output must end in .bmp or .png";
    return false;
  }
  if (WritesOverAnInput(output, stereogram, error)) return false;
  CPicture picture;
  if (!ReadStudioTexture(stereogram, settings, picture, error)) return false;
  CDepthMap depth;
  std::string reason;
  const CRevealOptions reveal{.m_bCrossEyed = settings.m_fine.m_bCrossEyed,
                              .m_nThreads = settings.m_fine.m_nThreads,
                              .m_pStop = settings.m_fine.m_pStop};
  if (!RevealDepth(picture, depth, reason, reveal)) {
    error = stereogram + ": " + reason;
    return false;
  }
  // A PNG keeps the depth's 16 bits; a BMP takes 8-bit grey levels.
  std::vector<std::uint8_t> bytes;
  bool encoded = false;
  if (format == EStudioFormat::kPng) {
    encoded = EncodeDepthPng(depth, settings.m_nPngLevel, bytes, error, kStudioSoftware, settings.m_fine.m_nThreads);
  } else {
    CPicture grey;
    if (!grey.Allocate(depth.m_nWidth, depth.m_nHeight)) {
      error = stereogram + ": out of memory";
      return false;
    }
    for (std::uint32_t level = 0; level < 256; ++level) grey.m_palette.push_back(level * 0x010101u);
    std::uint8_t* p = grey.m_rgb.data();
    for (const std::uint16_t d : depth.m_depth) {
      p = std::fill_n(p, 3, GreyOfDepth(d));
    }
    encoded = EncodeStudioPicture(grey, format, settings.m_nPngLevel, bytes, error, settings.m_fine.m_nThreads);
  }
  if (!encoded) {
    error = output + ": " + error;
    return false;
  }
  return WriteStudioFile(output, bytes, error);
}
