// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF Orientation field: "Exif\0\0", a TIFF header (byte order, 42,
// the offset of the first directory), then that directory's 12-byte
// entries; Orientation is tag 0x0112, one SHORT held in the entry itself.
#include "image/ExifOrientation.h"

#include <cstring>

namespace {

constexpr std::size_t kExifPrefix = 6;  // "Exif\0\0"
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

struct CTiff {
  const std::uint8_t* data;
  std::size_t size;
  bool bigEndian;
  std::uint32_t U16(std::size_t at) const {
    return bigEndian ? std::uint32_t{data[at]} << 8 | data[at + 1] : std::uint32_t{data[at + 1]} << 8 | data[at];
  }
  std::uint32_t U32(std::size_t at) const {
    return bigEndian ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
  }
};

}  // namespace

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
  if (size < kExifPrefix + 8 || std::memcmp(data, "Exif\0\0", kExifPrefix) != 0) return 1;
  CTiff tiff{data + kExifPrefix, size - kExifPrefix, false};
  if (std::memcmp(tiff.data, "MM", 2) == 0) {
    tiff.bigEndian = true;
  } else if (std::memcmp(tiff.data, "II", 2) != 0) {
    return 1;
  }
  if (tiff.U16(2) != 42) return 1;
  const std::uint32_t directory = tiff.U32(4);
  if (directory < 8 || directory > tiff.size - 2) return 1;
  const std::uint32_t entries = tiff.U16(directory);
  // Compared by division: no count can make the end pass the block.
  if (entries > (tiff.size - directory - 2) / 12) return 1;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + 12 * std::size_t{i};
    if (tiff.U16(entry) != kOrientationTag) continue;
    if (tiff.U16(entry + 2) != kShortType || tiff.U32(entry + 4) != 1) return 1;
    const std::uint32_t value = tiff.U16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}
