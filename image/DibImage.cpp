// BMP files and the in-memory picture.
#include "image/DibImage.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "framework/AfxFile.h"
#include "framework/AfxHost.h"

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

std::unique_ptr<std::uint8_t[]> ReadBmpFile(const std::string& fileName, std::int32_t& dibSize,
                                            std::uint8_t* fileHeader) {
  std::uint8_t localHeader[kFileHeaderSize];
  if (fileHeader == nullptr) fileHeader = localHeader;

  CFile file;
  if (!file.Open(fileName, CFile::modeRead)) return nullptr;
  if (file.Read(fileHeader, kFileHeaderSize) < kFileHeaderSize ||
      GetU16(fileHeader + kBfType) != kBmpSignature) {
    AfxMessageBox(fileName + ".bmp");
    return nullptr;
  }

  const std::uint64_t length = file.GetLength();
  if (length < kFileHeaderSize) {  // shrank since the header was read
    AfxMessageBox(fileName + ".bmp");
    return nullptr;
  }
  // Block sizes are 32-bit; a longer file is refused before anything is allocated.
  if (length - kFileHeaderSize > std::uint64_t{std::numeric_limits<std::int32_t>::max()})
    return nullptr;

  dibSize = static_cast<std::int32_t>(length - kFileHeaderSize);
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(dibSize));
  if (file.Read(block.get(), static_cast<std::uint32_t>(dibSize)) !=
      static_cast<std::uint32_t>(dibSize)) {
    AfxMessageBox(fileName + ".bmp");
    return nullptr;
  }
  return block;
}

namespace {

// Whether a block read from a file can be used safely: a full info header,
// a positive (bottom-up) size and, when uncompressed, all pixel rows present.
bool IsUsableBlock(const std::uint8_t* dib, std::int32_t size) {
  if (size < kInfoHeaderSize) return false;
  const std::uint32_t headerSize = GetU32(dib + kBiSize);
  if (headerSize < std::uint32_t{kInfoHeaderSize} || headerSize > std::uint32_t(size)) return false;
  const auto width = static_cast<std::int32_t>(GetU32(dib + kBiWidth));
  const auto height = static_cast<std::int32_t>(GetU32(dib + kBiHeight));
  if (width <= 0 || height <= 0) return false;
  // A compressed file's data is shorter than its rows; callers refuse it by
  // its compression before touching pixels.
  if (GetU32(dib + kBiCompression) != 0) return true;
  return DibBlockSize(DibBitsOffset(dib), width, height, GetU16(dib + kBiBitCount), size) >= 0;
}

}  // namespace

bool CDibImage::Load(const std::string& name) {
  if (m_pDib) return false;  // an image is loaded once
  if (!name.empty()) m_strPath = name;

  std::string fileName = name.find('/') == std::string::npos ? g_strBaseDir + m_strPath : name;
  fileName += ".BMP";

  {
    CFile probe;
    if (!probe.Open(fileName, CFile::modeRead)) return false;
    probe.Close();
  }

  auto block = ReadBmpFile(fileName, m_nDibSize, m_fileHeader);
  if (!block || !IsUsableBlock(block.get(), m_nDibSize)) return false;

  m_pDib = std::move(block);
  m_nWidth = static_cast<std::int32_t>(GetU32(m_pDib.get() + kBiWidth));
  m_nHeight = static_cast<std::int32_t>(GetU32(m_pDib.get() + kBiHeight));
  m_nBitCount = GetU16(m_pDib.get() + kBiBitCount);
  return true;
}

void CDibImage::Save(const std::string& path) {
  if (!path.empty()) m_strPath = path;
  WriteFile(m_strPath + ".bmp");
}

void CDibImage::WriteFile(const std::string& fileName) const {
  CFile file;
  CFileException error;
  if (!file.Open(fileName, CFile::modeWrite | CFile::modeCreate, &error)) throw error;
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
  const std::int64_t head = std::int64_t{DibPaletteBytes(source)} + GetU32(source + kBiSize);
  const std::int64_t size = width < 0 || height < 0 ? -1
                            : DibBlockSize(head, width, height, m_nBitCount,
                                           std::numeric_limits<std::int32_t>::max());
  if (size < 0) throw CMemoryException();

  m_nDibSize = static_cast<std::int32_t>(size);
  // Clearing a large block is most of the time a fresh canvas costs; a caller
  // that writes every pixel row, padding included, can skip it.
  if (clearPixels) {
    m_pDib = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
  } else {
    m_pDib = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
    std::memset(m_pDib.get(), 0, static_cast<std::size_t>(head));
  }
  std::memcpy(m_fileHeader, templ.m_fileHeader, kFileHeaderSize);
  PutU32(m_fileHeader + kBfSize, static_cast<std::uint32_t>(m_nDibSize + kFileHeaderSize));

  // Info header and colour table; a template never holds fewer bytes once loaded.
  std::memcpy(m_pDib.get(), source,
              static_cast<std::size_t>(std::min<std::int64_t>(head, templ.m_nDibSize)));
  PutU32(m_pDib.get() + kBiWidth, static_cast<std::uint32_t>(width));
  PutU32(m_pDib.get() + kBiHeight, static_cast<std::uint32_t>(height));

  if (GetU32(m_pDib.get() + kBiCompression) != 0) {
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
