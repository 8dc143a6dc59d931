// SPDX-License-Identifier: GPL-3.0-or-later
// The studio outputs' mark and the check before a studio job replaces a file.
#include "app/OutputGuard.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/StudioJob.h"
#include "framework/AfxDirectory.h"
#include "framework/AfxFile.h"

namespace {

// Enough of a file for a BMP header, or a PNG's header, a full palette and the mark after it.
constexpr std::uint32_t kHeadBytes = 2048;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool PngHasMark(const std::uint8_t* head, std::size_t size) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < sizeof kSignature || std::memcmp(head, kSignature, sizeof kSignature) != 0) return false;
  const std::string_view wanted("Software\0Olmaris", 8 + 1 + sizeof kStudioSoftware - 1);
  for (std::size_t at = sizeof kSignature; size - at >= 8;) {
    const std::size_t length = BigEndian32(head + at);
    const std::string_view type(reinterpret_cast<const char*>(head + at + 4), 4);
    if (type == "IDAT" || type == "IEND") return false;
    if (type == "tEXt" && length == wanted.size() && size - at - 8 >= length &&
        std::string_view(reinterpret_cast<const char*>(head + at + 8), length) == wanted)
      return true;
    // Past the chunk's data and its CRC; a length past the head ends the search.
    if (length > size - at - 8) return false;
    at += 8 + length;
    if (size - at < 4) return false;
    at += 4;
  }
  return false;
}

}  // namespace

void MarkStudioBmp(std::vector<std::uint8_t>& file) {
  if (file.size() >= kBmpReservedOffset + sizeof kStudioBmpMark)
    std::copy(std::begin(kStudioBmpMark), std::end(kStudioBmpMark), file.begin() + kBmpReservedOffset);
}

bool HasStudioMark(const std::uint8_t* head, std::size_t size) {
  if (size >= kBmpReservedOffset + sizeof kStudioBmpMark && head[0] == 'B' && head[1] == 'M')
    return std::memcmp(head + kBmpReservedOffset, kStudioBmpMark, sizeof kStudioBmpMark) == 0;
  return PngHasMark(head, size);
}

bool IsOwnOrNoOutput(const std::string& path) {
  if (AfxGetPathKind(path) != PathKind::file) return true;
  const std::size_t slash = path.rfind('/');
  if (path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, kStudioDefaultOutput) == 0)
    return true;
  CFile file;
  if (!file.Open(path, CFile::modeRead)) return false;
  std::uint8_t head[kHeadBytes];
  std::uint32_t got = 0;
  try {
    got = file.Read(head, kHeadBytes);
  } catch (const CFileException&) {
    return false;
  }
  return HasStudioMark(head, got);
}

bool CheckOutputReplaceable(const std::string& output, bool overwrite, const std::string& usage,
                            std::string& error) {
  if (overwrite || IsOwnOrNoOutput(output)) return true;
  error = usage + ": " + output + " is an existing " + (IsReadablePicture(output) ? "picture" : "file") +
          "; add --overwrite to replace it";
  return false;
}
