// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the pictures of studio jobs: the format from the first bytes, then
// the reader of that format.
#include "image/PictureDecode.h"

#include <cstring>
#include <utility>

#include "image/BmpDecode.h"
#include "image/JpegDecode.h"
#include "image/PngDecode.h"

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The format from the first bytes; nothing else of the file is read first.
PictureFormat Sniff(CByteReader& reader, CPictureError& error) {
  const std::size_t head = reader.Fill(sizeof kPngSignature);
  const PictureFormat format = SniffPicture(reader.Data(), head);
  if (format != PictureFormat::kUnknown) return format;
  if (!reader.Error().empty()) {
    error.Set(EPictureError::kRead, reader.Error());
  } else if (head == 0) {
    error.Set(EPictureError::kEmpty, "empty file");
  } else {
    error.Set(EPictureError::kUnknown, "not a PNG, JPEG or BMP file");
  }
  return format;
}

bool BmpResult(BmpError bmp, std::string reason, CByteReader& reader, CPictureError& error) {
  switch (bmp) {
    case BmpError::kNone: return true;
    case BmpError::kTooLarge: return error.Set(EPictureError::kOverLimit, std::move(reason));
    default:
      if (!reader.Error().empty()) return error.Set(EPictureError::kRead, reader.Error());
      return error.Set(EPictureError::kBad, std::move(reason));
  }
}

// The header's size for a BMP over the guard, read again from the first bytes kept.
void BmpSize(const std::uint8_t* head, std::size_t size, CPictureError& error) {
  CBmpInfo info;
  std::string ignored;
  if (ReadBmpInfo(head, size, info, ignored) == BmpError::kNone) {
    error.m_nWidth = info.m_nWidth;
    error.m_nHeight = info.m_nHeight;
  }
}

template <typename Picture, typename Read>
bool FromFile(const std::string& path, std::int64_t maxPixels, Picture& picture, CPictureError& error, Read read) {
  picture = Picture();
  CFileSource source;
  std::string reason;
  if (!source.Open(path, reason)) return error.Set(EPictureError::kRead, reason);
  CByteReader reader(source);
  return read(reader, maxPixels, picture, error);
}

}  // namespace

PictureFormat SniffPicture(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0)
    return PictureFormat::kPng;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return PictureFormat::kJpeg;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return PictureFormat::kBmp;
  return PictureFormat::kUnknown;
}

bool LooksLikePicture(const std::uint8_t* data, std::size_t size) {
  return SniffPicture(data, size) != PictureFormat::kUnknown;
}

bool ReadTexture(CByteReader& reader, std::int64_t maxPixels, CPicture& picture, CPictureError& error) {
  picture = CPicture();
  error = CPictureError();
  switch (Sniff(reader, error)) {
    case PictureFormat::kPng: return ReadPng(reader, maxPixels, picture, error);
    case PictureFormat::kJpeg: return ReadJpeg(reader, maxPixels, picture, error);
    case PictureFormat::kBmp: {
      std::uint8_t head[kBmpHeadBytes];
      const std::size_t kept = reader.Fill(sizeof head);
      std::memcpy(head, reader.Data(), kept);
      std::string reason;
      const BmpError bmp = ReadBmp(reader, maxPixels, false, picture, reason);
      if (bmp == BmpError::kTooLarge) BmpSize(head, kept, error);
      return BmpResult(bmp, reason, reader, error);
    }
    case PictureFormat::kUnknown: break;
  }
  return false;
}

bool ReadDepth(CByteReader& reader, std::int64_t maxPixels, CDepthMap& depth, CPictureError& error,
               std::int32_t threads) {
  depth = CDepthMap();
  error = CPictureError();
  switch (Sniff(reader, error)) {
    case PictureFormat::kPng: return ReadPngDepth(reader, maxPixels, depth, error);
    case PictureFormat::kJpeg: return ReadJpegDepth(reader, maxPixels, depth, error);
    case PictureFormat::kBmp: {
      std::uint8_t head[kBmpHeadBytes];
      const std::size_t kept = reader.Fill(sizeof head);
      std::memcpy(head, reader.Data(), kept);
      std::string reason;
      const BmpError bmp = ReadBmpDepth(reader, maxPixels, depth, reason, threads);
      if (bmp == BmpError::kTooLarge) BmpSize(head, kept, error);
      return BmpResult(bmp, reason, reader, error);
    }
    case PictureFormat::kUnknown: break;
  }
  return false;
}

bool ReadTextureFile(const std::string& path, std::int64_t maxPixels, CPicture& picture, CPictureError& error) {
  return FromFile(path, maxPixels, picture, error, ReadTexture);
}

bool ReadDepthFile(const std::string& path, std::int64_t maxPixels, CDepthMap& depth, CPictureError& error,
                   std::int32_t threads) {
  depth = CDepthMap();
  CDepthFileReader file;
  return file.Open(path, maxPixels, error, threads) && file.ReadMap(depth, error);
}

CDepthFileReader::CDepthFileReader() = default;
CDepthFileReader::~CDepthFileReader() = default;

bool CDepthFileReader::Open(const std::string& path, std::int64_t maxPixels, CPictureError& error,
                            std::int32_t threads) {
  error = CPictureError();
  std::string reason;
  if (!m_source.Open(path, reason)) return error.Set(EPictureError::kRead, reason);
  m_pReader = std::make_unique<CByteReader>(m_source);
  const std::size_t head = m_pReader->Fill(sizeof kPngSignature);
  if (SniffPicture(m_pReader->Data(), head) != PictureFormat::kPng)
    return ReadDepth(*m_pReader, maxPixels, m_map, error, threads);
  m_pPng = std::make_unique<CPngDepthReader>(*m_pReader);
  return m_pPng->Open(maxPixels, error);
}

std::int32_t CDepthFileReader::Width() const { return m_pPng ? m_pPng->Width() : m_map.m_nWidth; }
std::int32_t CDepthFileReader::Height() const { return m_pPng ? m_pPng->Height() : m_map.m_nHeight; }
bool CDepthFileReader::RowByRow() const { return m_pPng && !m_pPng->Interlaced(); }

bool CDepthFileReader::ReadMap(CDepthMap& depth, CPictureError& error) {
  if (!m_pPng) {
    depth = std::move(m_map);
    return true;
  }
  const bool read = m_pPng->ReadMap(depth, error);
  m_pPng.reset();
  return read;
}

bool CDepthFileReader::ReadRows(CDepthRowSink& sink, CPictureError& error) {
  if (!RowByRow()) return error.Set(EPictureError::kBad, "rows that do not arrive in order");
  const bool read = m_pPng->ReadRows(sink, error);
  m_pPng.reset();
  return read;
}

bool DecodeTexture(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CPicture& picture,
                   std::string& reason) {
  CMemorySource source(data, size);
  CByteReader reader(source);
  CPictureError error;
  if (ReadTexture(reader, maxPixels, picture, error)) return true;
  reason = error.m_strText;
  return false;
}

bool DecodeDepth(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CDepthMap& depth,
                 std::string& reason) {
  CMemorySource source(data, size);
  CByteReader reader(source);
  CPictureError error;
  if (ReadDepth(reader, maxPixels, depth, error, 0)) return true;
  reason = error.m_strText;
  return false;
}
