// SPDX-License-Identifier: GPL-3.0-or-later
// BMP files and the in-memory picture: a 14-byte file header followed by the
// DIB block (info header, colour table, bottom-up pixel rows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The base directory, ending in '/': names without a '/' load from here.
extern std::string g_strBaseDir;

class CHost;

constexpr std::uint16_t kBmpSignature = 0x4D42;  // "BM" in file order
constexpr std::int32_t kFileHeaderSize = 14;
constexpr std::int32_t kInfoHeaderSize = 40;

// Offsets of the info-header fields in the DIB block (read at these offsets
// whatever biSize says).
enum DibField : std::int32_t {
  kBiSize = 0,
  kBiWidth = 4,
  kBiHeight = 8,
  kBiPlanes = 12,
  kBiBitCount = 14,
  kBiCompression = 16,
  kBiSizeImage = 20,
  kBiClrUsed = 32,
};

// Offsets in the file header.
enum FileField : std::int32_t { kBfType = 0, kBfSize = 2, kBfOffBits = 10 };

// The colour space of the longer info headers: V4 (108 bytes) names one, V5
// (124 bytes) can also point at a profile, counted from the block's start.
constexpr std::int32_t kV4HeaderSize = 108;
constexpr std::int32_t kV5HeaderSize = 124;
enum ColourSpaceField : std::int32_t { kBV4CSType = 56, kBV5ProfileData = 112, kBV5ProfileSize = 116 };
// bV5CSType values: four letters read as one little-endian word.
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr std::uint32_t kProfileLinked = 0x4C494E4B;    // 'LINK': the profile bytes are a file name
constexpr std::uint32_t kColourSpaceSRgb = 0x73524742;  // 'sRGB'

// Little-endian fields; `p` points at the field.
std::uint16_t GetU16(const std::uint8_t* p);
std::uint32_t GetU32(const std::uint8_t* p);
void PutU32(std::uint8_t* p, std::uint32_t value);

// Derived quantities of a DIB block of at least kInfoHeaderSize bytes.
std::uint32_t DibNumColors(const std::uint8_t* dib);
std::uint16_t DibPaletteBytes(const std::uint8_t* dib);
std::uint32_t DibBitsOffset(const std::uint8_t* dib);  // biSize + palette bytes
std::uint8_t* DibBits(std::uint8_t* dib);
const std::uint8_t* DibBits(const std::uint8_t* dib);

// Bytes per stored row: the row's bytes rounded up to a multiple of 4.
std::int64_t DibStride(std::int64_t width, std::int64_t bitCount);

// head + stride × height for a width and height of 0 or more, or -1 when
// that exceeds `limit`. Stride and height come from files, so their product
// can pass even 64 bits; it is never formed unchecked.
std::int64_t DibBlockSize(std::int64_t head, std::int64_t width, std::int64_t height,
                          std::int64_t bitCount, std::int64_t limit);

// The block size of a canvas of the given size in the template's format (see
// CreateCanvas), or -1 when a width or height is negative or the size
// exceeds `limit`.
class CDibImage;
std::int64_t CanvasBlockSize(const CDibImage& templ, std::int32_t width, std::int32_t height,
                             std::int64_t limit);

// Reads a whole BMP file: the file header into fileHeader (14 bytes, may be
// null) and the rest of the file as the DIB block. The info header is checked
// before the block is allocated: one shorter than 40 bytes or past the
// block's end, a width or height below 1 and, for an uncompressed bitmap, a
// bit count other than 8, 16, 24 or 32, more than 256 colours at 8 bits or
// pixel rows past the end are refused. Null on failure; a short file header,
// a wrong signature or a short read also show a message box (through `host`
// when given, else the installed one) naming shownName (fileName when
// empty) followed by ".bmp".
std::unique_ptr<std::uint8_t[]> ReadBmpFile(const std::string& fileName, std::int32_t& dibSize,
                                            std::uint8_t* fileHeader, const std::string& shownName = {},
                                            CHost* host = nullptr);

class CDibImage {
 public:
  CDibImage() = default;
  CDibImage(const CDibImage&) = delete;
  CDibImage& operator=(const CDibImage&) = delete;
  virtual ~CDibImage() = default;

  // Fills an empty image from a file, resolved against the base directory
  // unless the name holds a '/': name + typedExtension when a file of exactly
  // that name exists (the extension as the user typed it), otherwise name +
  // ".BMP", found without regard to case. False, with nothing shown beyond
  // the reader's own message (which names name + ".BMP" either way), when the
  // file is missing or cannot be used. Pixel rows that a file stores after a
  // gap (bfOffBits beyond the colour table) are moved to follow the table.
  bool Load(const std::string& name, const std::string& typedExtension = {});
  // The same resolved against `baseDir` (ending in '/'), the reader's
  // message shown by `host`: what a load on any thread passes in.
  bool Load(const std::string& name, const std::string& typedExtension, const std::string& baseDir, CHost& host);

  // Writes path + ".bmp" in place. Raises CFileException when the file
  // cannot be created or written.
  void Save(const std::string& path);

  // Writes the image to exactly this file name, in place.
  void WriteFile(const std::string& fileName) const;

  // Writes the image to a temporary file beside fileName and renames it over
  // fileName once complete (CFile::modeReplace): on any error, raised as
  // CFileException, the file being replaced stays whole and no temporary file remains.
  void ReplaceFile(const std::string& fileName) const;

  // Replaces the contents with a blank picture of the given size in the
  // template's format: its info header and colour table, with the pixel rows
  // following the table directly (bfOffBits says so) and biSizeImage as the
  // template has it. A V4 or V5 template that names a colour profile passes
  // on the profile's bytes after the pixel rows when its block holds them,
  // and says sRGB otherwise. The pixel rows are cleared unless the caller
  // writes every byte of them itself.
  bool CreateCanvas(const CDibImage& templ, std::int32_t width, std::int32_t height,
                    bool clearPixels = true);

  // Copies the whole source into this picture at (x, y), rows counted from
  // the top, clipped to both pictures. Both images must share one format.
  bool Paste(const CDibImage& source, std::int32_t x, std::int32_t y);

  std::int32_t Stride() const;
  // Start of storage row r (row 0 is the bottom of the picture).
  std::uint8_t* StorageRow(std::int32_t r);
  const std::uint8_t* StorageRow(std::int32_t r) const;

  std::string m_strPath;
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::int32_t m_nBitCount = 0;
  std::int32_t m_nDibSize = 0;
  std::uint8_t m_fileHeader[kFileHeaderSize] = {};
  std::unique_ptr<std::uint8_t[]> m_pDib;

 private:
  void WriteTo(const std::string& fileName, unsigned openFlags) const;
};
