// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the pictures of studio jobs: PNG, JPEG and BMP, from a file, a
// pipe or memory. The format comes from the first bytes, never the name;
// each reader then reads what its format needs, in pieces, and stops at the
// format's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "image/ByteReader.h"
#include "image/Picture.h"
#include "image/PictureError.h"

// The default of the --max-pixels guard. Dimensions are checked against the
// guard from the header, before any large allocation.
constexpr std::int64_t kDefaultMaxPixels = 100'000'000;

enum class PictureFormat { kUnknown, kPng, kJpeg, kBmp };

// The format the first bytes announce: the PNG signature, a JPEG start of
// image followed by a marker, or "BM".
PictureFormat SniffPicture(const std::uint8_t* data, std::size_t size);
bool LooksLikePicture(const std::uint8_t* data, std::size_t size);

// The colours as stored (alpha ignored); a palette picture keeps its colour
// table in m_palette; a JPEG turned as its EXIF Orientation says. On
// failure the picture is empty and `error` says why.
bool ReadTexture(CByteReader& reader, std::int64_t maxPixels, CPicture& picture, CPictureError& error);
// Brightness as depth (DepthOfRgb8, DepthOfRgb16), alpha composited on
// black; a 16-bit PNG keeps all 16 bits and sets m_nSourceBits = 16.
// threads: at most as many threads where a format's rows allow them (0:
// one per processor).
bool ReadDepth(CByteReader& reader, std::int64_t maxPixels, CDepthMap& depth, CPictureError& error,
               std::int32_t threads = 0);

// The same from the file `path` (a regular file or a pipe); a file that
// cannot be opened is a kRead refusal with the system's reason.
bool ReadTextureFile(const std::string& path, std::int64_t maxPixels, CPicture& picture, CPictureError& error);
bool ReadDepthFile(const std::string& path, std::int64_t maxPixels, CDepthMap& depth, CPictureError& error,
                   std::int32_t threads = 0);

class CPngDepthReader;

// A depth file read in two steps, so that a job can start on a PNG's rows
// as they arrive. Open reads a PNG's header, checked as ReadDepthFile checks
// it, and any other format whole; then ReadMap gives the map ReadDepthFile
// gives, or, where RowByRow holds (a PNG that is not interlaced), ReadRows
// hands the rows to `sink` as they are decoded. Either once, failing as
// ReadDepthFile does.
class CDepthFileReader {
 public:
  CDepthFileReader();
  ~CDepthFileReader();
  CDepthFileReader(const CDepthFileReader&) = delete;
  CDepthFileReader& operator=(const CDepthFileReader&) = delete;

  bool Open(const std::string& path, std::int64_t maxPixels, CPictureError& error, std::int32_t threads = 0);
  std::int32_t Width() const;
  std::int32_t Height() const;
  bool RowByRow() const;
  bool ReadMap(CDepthMap& depth, CPictureError& error);
  bool ReadRows(CDepthRowSink& sink, CPictureError& error);

 private:
  CFileSource m_source;
  std::unique_ptr<CByteReader> m_pReader;
  std::unique_ptr<CPngDepthReader> m_pPng;  // a PNG's rows still to read
  CDepthMap m_map;                          // any other format's, read whole
};

// The same on a file in memory; `reason` is a short text ("truncated PNG
// data", "picture too large").
bool DecodeTexture(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CPicture& picture,
                   std::string& reason);
bool DecodeDepth(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CDepthMap& depth,
                 std::string& reason);
