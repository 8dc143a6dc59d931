// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files read with libspng: every bit depth and colour type, interlaced
// or not. Wrapped here once; the library's error text goes into the refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "image/ByteReader.h"
#include "image/Picture.h"
#include "image/PictureError.h"

// The colours as stored, alpha ignored; 16-bit samples cut to 8 bits. A
// palette picture keeps its table in m_palette. Rows are read one at a
// time into a picture that grows with them; chunks that cannot change a
// pixel (text, profiles, metadata) are passed over without being read into
// memory, and nothing past the end chunk is read.
bool ReadPng(CByteReader& reader, std::int64_t maxPixels, CPicture& picture, CPictureError& error);

// Brightness as depth, alpha (and tRNS transparency) composited on black;
// 16-bit files keep all 16 bits (m_nSourceBits = 16).
bool ReadPngDepth(CByteReader& reader, std::int64_t maxPixels, CDepthMap& depth, CPictureError& error);

// A depth PNG read in two steps, so that a job can take its rows as they
// arrive: the header, checked as ReadPngDepth checks it, then the rows.
class CPngDepthReader {
 public:
  explicit CPngDepthReader(CByteReader& reader);
  ~CPngDepthReader();
  CPngDepthReader(const CPngDepthReader&) = delete;
  CPngDepthReader& operator=(const CPngDepthReader&) = delete;

  bool Open(std::int64_t maxPixels, CPictureError& error);
  std::int32_t Width() const;
  std::int32_t Height() const;
  bool Interlaced() const;
  // After Open, one of the two once: the whole map as ReadPngDepth reads
  // it, or the rows of a file that is not interlaced handed to `sink`
  // top-down as they are decoded. Either fails as ReadPngDepth does.
  bool ReadMap(CDepthMap& depth, CPictureError& error);
  bool ReadRows(CDepthRowSink& sink, CPictureError& error);

 private:
  struct CFile;
  std::unique_ptr<CFile> m_pFile;
};

// The same on a file in memory; `reason` is the refusal's text.
bool DecodePng(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CPicture& picture,
               std::string& reason);
bool DecodePngDepth(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CDepthMap& depth,
                    std::string& reason);
