// SPDX-License-Identifier: GPL-3.0-or-later
// BMP files and the in-memory picture.
#include "image/DibImage.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "framework/AfxFile.h"
#include "framework/AfxHost.h"
#include "framework/AfxSystem.h"

std::string g_strBaseDir;

std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void PutU32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t DibNumColors(const std::uint8_t* dib) {
  if (std::uint32_t used = GetU32(dib + kBiClrUsed); used != 0) return used;
  switch (GetU16(dib + kBiBitCount)) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

std::uint16_t DibPaletteBytes(const std::uint8_t* dib) {
  // Kept to 16 bits: a huge biClrUsed wraps rather than pointing far away.
  return static_cast<std::uint16_t>(DibNumColors(dib) * 4);
}

std::uint32_t DibBitsOffset(const std::uint8_t* dib) {
  return GetU32(dib + kBiSize) + DibPaletteBytes(dib);
}

std::uint8_t* DibBits(std::uint8_t* dib) { return dib + DibBitsOffset(dib); }
const std::uint8_t* DibBits(const std::uint8_t* dib) { return dib + DibBitsOffset(dib); }

std::int64_t DibStride(std::int64_t width, std::int64_t bitCount) {
  return (width * bitCount / 8 + 3) / 4 * 4;
}

std::int64_t DibBlockSize(std::int64_t head, std::int64_t width, std::int64_t height,
                          std::int64_t bitCount, std::int64_t limit) {
  const std::int64_t stride = DibStride(width, bitCount);
  if (head > limit) return -1;
  if (stride != 0 && height > (limit - head) / stride) return -1;
  return head + stride * height;
}

namespace {

// Whether the info header (its first kInfoHeaderSize bytes) describes a
// bitmap a block of blockSize bytes can hold and the pixel operations can
// use. A compressed bitmap's data is shorter than its rows; callers refuse
// it by its compression before touching pixels, so its sizes alone count.
bool IsUsableInfoHeader(const std::uint8_t* info, std::int64_t blockSize) {
  const std::uint32_t headerSize = GetU32(info + kBiSize);
  if (headerSize < std::uint32_t{kInfoHeaderSize} || headerSize > blockSize) return false;
  const auto width = static_cast<std::int32_t>(GetU32(info + kBiWidth));
  const auto height = static_cast<std::int32_t>(GetU32(info + kBiHeight));
  if (width <= 0 || height <= 0) return false;
  if (GetU32(info + kBiCompression) != 0) return true;
  // Whole bytes per pixel, and a table an 8-bit index can reach: beyond 256
  // entries its byte count would also wrap past 16 bits.
  const std::uint16_t bits = GetU16(info + kBiBitCount);
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (bits == 8 && DibNumColors(info) > 256) return false;
  return DibBlockSize(DibBitsOffset(info), width, height, bits, blockSize) >= 0;
}

bool NamesProfile(const std::uint8_t* dib) {
  if (GetU32(dib + kBiSize) < std::uint32_t{kV4HeaderSize}) return false;
  const std::uint32_t space = GetU32(dib + kBV4CSType);
  return space == kProfileEmbedded || space == kProfileLinked;
}

struct CProfileBytes {
  std::int64_t offset = 0;
  std::int64_t size = 0;  // 0: nothing to carry
};

// The profile a V5 header names, when all its bytes lie inside the block.
CProfileBytes HeldProfile(const std::uint8_t* dib, std::int64_t dibSize) {
  if (GetU32(dib + kBiSize) < std::uint32_t{kV5HeaderSize} || !NamesProfile(dib)) return {};
  const std::int64_t offset = GetU32(dib + kBV5ProfileData), size = GetU32(dib + kBV5ProfileSize);
  if (size == 0 || size > dibSize || offset > dibSize - size) return {};
  return {offset, size};
}

}  // namespace

std::int64_t CanvasBlockSize(const CDibImage& templ, std::int32_t width, std::int32_t height,
                             std::int64_t limit) {
  const std::uint8_t* source = templ.m_pDib.get();
  if (width < 0 || height < 0) return -1;
  // Info header and colour table, pixel rows, then the profile carried.
  const std::int64_t fixed = std::int64_t{DibBitsOffset(source)} + HeldProfile(source, templ.m_nDibSize).size;
  return DibBlockSize(fixed, width, height, templ.m_nBitCount, limit);
}

std::unique_ptr<std::uint8_t[]> ReadBmpFile(const std::string& fileName, std::int32_t& dibSize,
                                            std::uint8_t* fileHeader, const std::string& shownName,
                                            CHost* host) {
  std::uint8_t localHeader[kFileHeaderSize];
  if (fileHeader == nullptr) fileHeader = localHeader;
  auto refuse = [&]() -> std::unique_ptr<std::uint8_t[]> {
    const std::string text = (shownName.empty() ? fileName : shownName) + ".bmp";
    if (host != nullptr)
      host->MessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    else
      AfxMessageBox(text);
    return nullptr;
  };

  CFile file;
  if (!file.Open(fileName, CFile::modeRead)) return nullptr;
  // Both headers in one read, so that the info header is checked before
  // anything is allocated for the block.
  std::uint8_t headers[kFileHeaderSize + kInfoHeaderSize] = {};
  const std::uint32_t arrived = file.Read(headers, sizeof headers);
  std::memcpy(fileHeader, headers, kFileHeaderSize);
  if (arrived < kFileHeaderSize || GetU16(fileHeader + kBfType) != kBmpSignature) return refuse();

  const std::uint64_t length = file.GetLength();
  if (length < kFileHeaderSize) return refuse();  // shrank since the header was read
  // Block sizes are 32-bit; a longer file is refused before anything is allocated.
  if (length - kFileHeaderSize > std::uint64_t{std::numeric_limits<std::int32_t>::max()})
    return nullptr;
  dibSize = static_cast<std::int32_t>(length - kFileHeaderSize);
  const std::uint8_t* info = headers + kFileHeaderSize;
  if (arrived < sizeof headers || !IsUsableInfoHeader(info, dibSize)) return nullptr;

  auto block = AfxAllocateBlock(static_cast<std::size_t>(dibSize), false);
  std::memcpy(block.get(), info, kInfoHeaderSize);
  const auto rest = static_cast<std::uint32_t>(dibSize - kInfoHeaderSize);
  if (file.Read(block.get() + kInfoHeaderSize, rest) != rest) return refuse();
  return block;
}

bool CDibImage::Load(const std::string& name, const std::string& typedExtension) {
  return Load(name, typedExtension, g_strBaseDir, AfxGetHost());
}

bool CDibImage::Load(const std::string& name, const std::string& typedExtension, const std::string& baseDir,
                     CHost& host) {
  if (m_pDib) return false;  // an image is loaded once
  if (!name.empty()) m_strPath = name;

  const std::string base = name.find('/') == std::string::npos ? baseDir + m_strPath : name;
  const std::string fileName = base + ".BMP";
  // The file the user named wins over a case variant that ".BMP" would find.
  const std::string typed = base + typedExtension;
  const std::string& opened = !typedExtension.empty() && RegularFileExists(typed) ? typed : fileName;

  {
    CFile probe;
    if (!probe.Open(opened, CFile::modeRead)) return false;
    probe.Close();
  }

  auto block = ReadBmpFile(opened, m_nDibSize, m_fileHeader, fileName, &host);
  if (!block) return false;
  m_nWidth = static_cast<std::int32_t>(GetU32(block.get() + kBiWidth));
  m_nHeight = static_cast<std::int32_t>(GetU32(block.get() + kBiHeight));
  m_nBitCount = GetU16(block.get() + kBiBitCount);

  // Rows stored after a gap, where bfOffBits says and only when they fit
  // there, are moved to follow the colour table, where the pixel operations
  // look; any other bfOffBits leaves the rows after the table.
  const std::int64_t bitsAt = std::int64_t{GetU32(m_fileHeader + kBfOffBits)} - kFileHeaderSize;
  if (GetU32(block.get() + kBiCompression) == 0 && bitsAt > DibBitsOffset(block.get()) &&
      DibBlockSize(bitsAt, m_nWidth, m_nHeight, m_nBitCount, m_nDibSize) >= 0) {
    CDibImage stored;
    stored.m_nBitCount = m_nBitCount;
    stored.m_nDibSize = m_nDibSize;
    std::memcpy(stored.m_fileHeader, m_fileHeader, kFileHeaderSize);
    stored.m_pDib = std::move(block);
    // Every row is copied, so nothing needs clearing.
    CreateCanvas(stored, m_nWidth, m_nHeight, false);
    std::memcpy(DibBits(m_pDib.get()), stored.m_pDib.get() + bitsAt,
                static_cast<std::size_t>(std::int64_t{Stride()} * m_nHeight));
    return true;
  }
  m_pDib = std::move(block);
  return true;
}

void CDibImage::Save(const std::string& path) {
  if (!path.empty()) m_strPath = path;
  WriteFile(m_strPath + ".bmp");
}

void CDibImage::WriteFile(const std::string& fileName) const {
  WriteTo(fileName, CFile::modeWrite | CFile::modeCreate);
}

void CDibImage::ReplaceFile(const std::string& fileName) const {
  WriteTo(fileName, CFile::modeWrite | CFile::modeReplace);
}

void CDibImage::WriteTo(const std::string& fileName, unsigned openFlags) const {
  CFile file;
  CFileException error;
  if (!file.Open(fileName, openFlags, &error)) throw error;
  file.Write(m_fileHeader, kFileHeaderSize);
  file.Write(m_pDib.get(), static_cast<std::uint32_t>(m_nDibSize));
  file.Close();
}

bool CDibImage::CreateCanvas(const CDibImage& templ, std::int32_t width, std::int32_t height,
                             bool clearPixels) {
  m_pDib.reset();
  m_nWidth = width;
  m_nHeight = height;
  m_nBitCount = templ.m_nBitCount;

  const std::uint8_t* source = templ.m_pDib.get();
  const std::int64_t head = DibBitsOffset(source);  // info header and colour table
  const CProfileBytes profile = HeldProfile(source, templ.m_nDibSize);
  const std::int64_t size = CanvasBlockSize(templ, width, height, std::numeric_limits<std::int32_t>::max());
  if (size < 0) throw CMemoryException();

  m_nDibSize = static_cast<std::int32_t>(size);
  // Clearing a large block is most of the time a fresh canvas costs; a caller
  // that writes every pixel row, padding included, can skip it.
  m_pDib = AfxAllocateBlock(static_cast<std::size_t>(size), clearPixels);
  if (!clearPixels) std::memset(m_pDib.get(), 0, static_cast<std::size_t>(head));
  std::memcpy(m_fileHeader, templ.m_fileHeader, kFileHeaderSize);
  PutU32(m_fileHeader + kBfSize, static_cast<std::uint32_t>(m_nDibSize + kFileHeaderSize));
  PutU32(m_fileHeader + kBfOffBits, static_cast<std::uint32_t>(head + kFileHeaderSize));

  // Info header and colour table; a template never holds fewer bytes once loaded.
  std::uint8_t* block = m_pDib.get();
  std::memcpy(block, source, static_cast<std::size_t>(std::min<std::int64_t>(head, templ.m_nDibSize)));
  PutU32(block + kBiWidth, static_cast<std::uint32_t>(width));
  PutU32(block + kBiHeight, static_cast<std::uint32_t>(height));
  if (profile.size != 0) {
    const std::int64_t profileAt = size - profile.size;
    std::memcpy(block + profileAt, source + profile.offset, static_cast<std::size_t>(profile.size));
    PutU32(block + kBV5ProfileData, static_cast<std::uint32_t>(profileAt));
  } else if (NamesProfile(block)) {
    // The profile is not in the file: say what a reader assumes without one.
    PutU32(block + kBV4CSType, kColourSpaceSRgb);
    if (GetU32(block + kBiSize) >= std::uint32_t{kV5HeaderSize}) {
      PutU32(block + kBV5ProfileData, 0);
      PutU32(block + kBV5ProfileSize, 0);
    }
  }

  if (GetU32(block + kBiCompression) != 0) {
    AfxMessageBox("Use uncopressed format only");
    return false;
  }
  return true;
}

bool CDibImage::Paste(const CDibImage& source, std::int32_t x, std::int32_t y) {
  const std::int64_t W = m_nWidth, H = m_nHeight;
  const std::int64_t w = source.m_nWidth, h = source.m_nHeight;
  if (x >= W || y >= H) return true;

  std::int64_t sx = 0, sy = 0, dx = x, dy = y, cw = w, ch = h;
  if (x < 0) {
    sx = -std::int64_t{x};
    if (sx >= w) return true;
    dx = 0;
    cw = w + x;
  }
  if (dx + cw > W) cw = W - dx;
  if (y < 0) {
    sy = -std::int64_t{y};
    if (sy >= h) return true;
    dy = 0;
    ch = h + y;
  }
  if (dy + ch > H) ch = H - dy;

  // The destination's pixel size serves both images: callers paste one format.
  const std::int64_t p = m_nBitCount / 8;
  for (std::int64_t i = 0; i < ch; ++i) {
    const std::uint8_t* from = source.StorageRow(static_cast<std::int32_t>(h - 1 - sy - i)) + p * sx;
    std::uint8_t* to = StorageRow(static_cast<std::int32_t>(H - 1 - dy - i)) + p * dx;
    std::memcpy(to, from, static_cast<std::size_t>(cw * p));
  }
  return true;
}

std::int32_t CDibImage::Stride() const {
  return static_cast<std::int32_t>(DibStride(m_nWidth, m_nBitCount));
}

std::uint8_t* CDibImage::StorageRow(std::int32_t r) {
  return DibBits(m_pDib.get()) + std::int64_t{r} * Stride();
}

const std::uint8_t* CDibImage::StorageRow(std::int32_t r) const {
  return DibBits(m_pDib.get()) + std::int64_t{r} * Stride();
}
