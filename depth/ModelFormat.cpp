// SPDX-License-Identifier: GPL-3.0-or-later
// Model formats by name and signature; header counts checked by division.
#include "depth/ModelFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/AfxString.h"

namespace {

// The largest 3MF archive unpacked: room for the XML of every triangle allowed.
constexpr std::uint64_t kArchiveBaseBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kArchiveBytesPerTriangle = 128;

std::uint32_t Little32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Little16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool StartsWith(const std::uint8_t* data, std::size_t size, std::string_view start) {
  return size >= start.size() && std::memcmp(data, start.data(), start.size()) == 0;
}

// Whether text after any leading white space starts with "solid", as an ASCII STL does.
bool StartsSolid(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  return StartsWith(data + i, size - i, "solid");
}

// A binary STL: 80 bytes of header, a count, 50 bytes a triangle.
bool CheckStl(const std::uint8_t* data, std::size_t size, std::int64_t maxTriangles, std::string& reason) {
  if (size < 84) return true;  // too short for binary; the reader says what it is
  const std::uint32_t count = Little32(data + 80);
  // The reader takes it as binary when its 32-bit size sum (which wraps) matches, or it is not text.
  const bool binary = std::uint32_t(count * 50u + 84u) == size || !StartsSolid(data, size);
  if (!binary) return true;
  if (count > maxTriangles) {
    reason = "it claims " + std::to_string(count) + " triangles, more than the " + std::to_string(maxTriangles) +
             " allowed";
    return false;
  }
  if (count > (size - 84) / 50) {
    reason = "a binary STL file of " + std::to_string(size) + " bytes cannot hold the " + std::to_string(count) +
             " triangles it claims";
    return false;
  }
  return true;
}

// The next white-space separated word of a header, up to `end`.
std::string_view Word(std::string_view& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
  std::size_t j = i;
  while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' && text[j] != '\n') ++j;
  const std::string_view word = text.substr(i, j - i);
  text.remove_prefix(j);
  return word;
}

// A decimal count; false for anything else or more than 2^63 - 1.
bool Count(std::string_view word, std::uint64_t& value) {
  if (word.empty() || word.size() > 18) return false;
  value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return true;
}

// The digits a word starts with, as the reader takes a count (none: 0); past
// 18 digits, more than anything allowed.
std::uint64_t LeadingCount(std::string_view word) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') {
    if (digits == 18) return std::numeric_limits<std::uint64_t>::max() / 2;
    value = value * 10 + std::uint64_t(word[digits++] - '0');
  }
  return value;
}

std::uint64_t PlyScalarSize(std::string_view type) {
  for (const auto& [name, bytes] : {std::pair{"char", 1}, {"int8", 1}, {"uchar", 1}, {"uint8", 1}, {"short", 2},
                                    {"int16", 2}, {"ushort", 2}, {"uint16", 2}, {"int", 4}, {"int32", 4},
                                    {"uint", 4}, {"uint32", 4}, {"float", 4}, {"float32", 4}, {"double", 8},
                                    {"float64", 8}})
    if (type == name) return std::uint64_t(bytes);
  return 1;
}

// Takes `count` elements of at least `least` bytes from `room`; false if they do not fit.
bool Fits(std::uint64_t count, std::uint64_t least, std::uint64_t& room) {
  if (least == 0) least = 1;
  if (count > room / least) return false;
  room -= count * least;
  return true;
}

// A PLY header's elements, each at least its properties' bytes (binary) or
// a digit and a separator a property (text).
bool CheckPly(const std::uint8_t* data, std::size_t size, std::int64_t maxTriangles, std::string& reason) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t headerEnd = text.find("end_header");
  if (headerEnd == std::string_view::npos) return true;  // the reader refuses it
  const std::size_t bodyStart = text.find('\n', headerEnd);
  std::uint64_t room = bodyStart == std::string_view::npos ? 0 : size - bodyStart - 1;
  bool ascii = false;
  std::string_view header = text.substr(0, headerEnd);
  struct CElement {
    std::string_view m_name;
    std::uint64_t m_nCount = 0, m_nLeast = 0;
  };
  std::vector<CElement> elements;
  while (!header.empty()) {
    std::string_view line = header.substr(0, header.find('\n'));
    header.remove_prefix(std::min(header.size(), line.size() + 1));
    const std::string_view keyword = Word(line);
    if (keyword == "format") {
      ascii = Word(line) == "ascii";
    } else if (keyword == "element") {
      CElement element;
      element.m_name = Word(line);
      if (!Count(Word(line), element.m_nCount)) {
        reason = "its header's element count is not a number it can hold";
        return false;
      }
      elements.push_back(element);
    } else if (keyword == "property" && !elements.empty()) {
      std::string_view type = Word(line);
      if (type == "list") type = Word(line);  // the count's type; the items may be none
      elements.back().m_nLeast += ascii ? 2 : PlyScalarSize(type);
    }
  }
  for (const CElement& element : elements) {
    if (element.m_name == "face" && element.m_nCount > std::uint64_t(maxTriangles)) {
      reason = "it claims " + std::to_string(element.m_nCount) + " faces, more than the " +
               std::to_string(maxTriangles) + " triangles allowed";
      return false;
    }
    if (!Fits(element.m_nCount, element.m_nLeast, room)) {
      reason = "the file is too short for the " + std::to_string(element.m_nCount) + " " +
               std::string(element.m_name) + " elements its header claims";
      return false;
    }
  }
  return true;
}

// An OFF header: the signature, then the vertex, face and edge counts
// (comments skipped); a vertex takes at least 6 bytes ("0 0 0\n"), a face 8.
bool CheckOff(const std::uint8_t* data, std::size_t size, std::int64_t maxTriangles, std::string& reason) {
  std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 4096));
  Word(text);
  std::uint64_t counts[2] = {};
  for (std::uint64_t& count : counts) {
    std::string_view word;
    for (;;) {
      while (!text.empty() && (text.front() == '\n' || text.front() == ' ' || text.front() == '\t' ||
                               text.front() == '\r'))
        text.remove_prefix(1);
      if (!text.empty() && text.front() == '#') {
        text.remove_prefix(std::min(text.size(), text.find('\n')));
        continue;
      }
      word = Word(text);
      break;
    }
    count = LeadingCount(word);
  }
  if (counts[1] > std::uint64_t(maxTriangles)) {
    reason = "it claims " + std::to_string(counts[1]) + " faces, more than the " + std::to_string(maxTriangles) +
             " triangles allowed";
    return false;
  }
  std::uint64_t room = size;
  if (!Fits(counts[0], 6, room) || !Fits(counts[1], 8, room)) {
    reason = "the file is too short for the " + std::to_string(counts[0]) + " vertices and " +
             std::to_string(counts[1]) + " faces its header claims";
    return false;
  }
  return true;
}

// A 3MF archive: the unpacked sizes its central directory lists, which the
// reader allocates, summed.
bool CheckArchive(const std::uint8_t* data, std::size_t size, std::int64_t maxTriangles, std::string& reason) {
  // Anything but an archive with its directory is refused here: the
  // reader leaks what it allocated for one it cannot open.
  reason = "not a 3MF archive";
  if (size < 22 || !StartsWith(data, size, "PK\x03\x04")) return false;
  std::size_t end = size - 22;
  const std::size_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
  while (Little32(data + end) != 0x06054b50) {
    if (end == lowest) return false;
    --end;
  }
  reason.clear();
  const std::uint16_t entries = Little16(data + end + 10);
  std::uint64_t offset = Little32(data + end + 16);
  const std::uint64_t limit = kArchiveBaseBytes + std::uint64_t(maxTriangles) * kArchiveBytesPerTriangle;
  std::uint64_t unpacked = 0;
  for (std::uint16_t i = 0; i < entries; ++i) {
    if (offset > size || size - offset < 46 || Little32(data + offset) != 0x02014b50) return true;
    unpacked += Little32(data + offset + 24);
    if (unpacked > limit) {
      reason = "its archive unpacks to more than " + std::to_string(limit >> 20) + " MiB";
      return false;
    }
    offset += 46u + Little16(data + offset + 28) + Little16(data + offset + 30) + Little16(data + offset + 32);
  }
  return true;
}

}  // namespace

EModelFormat ModelFormatOfName(const std::string& name) {
  for (const auto& [ending, format] :
       {std::pair{".stl", EModelFormat::kStl}, {".obj", EModelFormat::kObj}, {".ply", EModelFormat::kPly},
        {".gltf", EModelFormat::kGltf}, {".glb", EModelFormat::kGlb}, {".3mf", EModelFormat::k3mf},
        {".off", EModelFormat::kOff}})
    if (AfxEndsWithNoCase(name, ending)) return format;
  return EModelFormat::kUnknown;
}

EModelFormat ModelFormatOfBytes(const std::uint8_t* data, std::size_t size) {
  if (StartsWith(data, size, "glTF")) return EModelFormat::kGlb;
  if (StartsWith(data, size, "ply\n") || StartsWith(data, size, "ply\r\n")) return EModelFormat::kPly;
  if (StartsWith(data, size, "PK\x03\x04")) return EModelFormat::k3mf;
  const std::string_view head(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 16));
  if (head.find("OFF") != std::string_view::npos && head.find("OFF") < 5) return EModelFormat::kOff;
  if (StartsSolid(data, size)) return EModelFormat::kStl;
  if (size >= 84 && (size - 84) % 50 == 0 && (size - 84) / 50 == Little32(data + 80)) return EModelFormat::kStl;
  std::size_t i = 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  if (i < size && data[i] == '{') return EModelFormat::kGltf;
  return EModelFormat::kUnknown;
}

const char* ModelFormatExtension(EModelFormat format) {
  switch (format) {
    case EModelFormat::kStl: return "stl";
    case EModelFormat::kObj: return "obj";
    case EModelFormat::kPly: return "ply";
    case EModelFormat::kGltf: return "gltf";
    case EModelFormat::kGlb: return "glb";
    case EModelFormat::k3mf: return "3mf";
    case EModelFormat::kOff: return "off";
    case EModelFormat::kUnknown: break;
  }
  return "";
}

bool ModelFormatIsZUp(EModelFormat format) { return format == EModelFormat::kStl || format == EModelFormat::k3mf; }

bool CheckModelCounts(EModelFormat format, const std::uint8_t* data, std::size_t size, std::int64_t maxTriangles,
                      std::string& reason) {
  switch (format) {
    case EModelFormat::kStl: return CheckStl(data, size, maxTriangles, reason);
    case EModelFormat::kPly: return CheckPly(data, size, maxTriangles, reason);
    case EModelFormat::kOff: return CheckOff(data, size, maxTriangles, reason);
    case EModelFormat::k3mf: return CheckArchive(data, size, maxTriangles, reason);
    default: return true;
  }
}
