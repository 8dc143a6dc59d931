// SPDX-License-Identifier: GPL-3.0-or-later
// Model formats by name and signature; header counts checked by division.
#include "depth/ModelFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/AfxString.h"

namespace {

// The largest 3MF archive unpacked: room for the XML of every triangle allowed.
constexpr std::uint64_t kArchiveBaseBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kArchiveBytesPerTriangle = 128;
// The vertices and indices a glTF model's meshes may copy in all, for each
// triangle allowed: a triangle's three indices and room for the vertices'
// positions, normals and texture coordinates.
constexpr std::uint64_t kGltfElementsPerTriangle = 6;
// The deepest JSON and node tree the reader takes: it walks both recursively.
constexpr std::int32_t kMaxJsonNesting = 64;
constexpr std::int32_t kMaxNodeNesting = 256;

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

// The bytes of a PLY scalar type, 0 for a name that is none.
std::uint64_t PlyScalarSize(std::string_view type) {
  for (const auto& [name, bytes] : {std::pair{"char", 1}, {"int8", 1}, {"uchar", 1}, {"uint8", 1}, {"short", 2},
                                    {"int16", 2}, {"ushort", 2}, {"uint16", 2}, {"int", 4}, {"int32", 4},
                                    {"uint", 4}, {"uint32", 4}, {"float", 4}, {"float32", 4}, {"double", 8},
                                    {"float64", 8}})
    if (type == name) return std::uint64_t(bytes);
  return 0;
}

// Takes `count` elements of at least `least` bytes from `room`; false if they do not fit.
bool Fits(std::uint64_t count, std::uint64_t least, std::uint64_t& room) {
  if (least == 0) least = 1;
  if (count > room / least) return false;
  room -= count * least;
  return true;
}

struct CPlyElement {
  std::string_view m_name;
  std::uint64_t m_nCount = 0;
  std::uint64_t m_nLeast = 0;    // bytes an instance takes at least
  std::vector<bool> m_lists;     // each property: a list (a count, then that many values) or one value
};

// A PLY header, word by word: only its own keywords (the reader spins for
// ever on some others), elements with counts, `end_header` on a line of its own.
bool ParsePlyHeader(std::string_view text, bool& ascii, std::vector<CPlyElement>& elements, std::size_t& bodyStart,
                    std::string& reason) {
  reason = "its header is not a PLY header";
  const std::size_t end = text.find("\nend_header");
  if (end == std::string_view::npos) {
    reason = "its header has no end";
    return false;
  }
  std::string_view rest = text.substr(end + 11);
  const std::size_t lineEnd = rest.find('\n');
  if (lineEnd == std::string_view::npos || rest.substr(0, lineEnd).find_first_not_of(" \t\r") != std::string_view::npos)
    return false;
  bodyStart = end + 11 + lineEnd + 1;
  for (std::size_t i = 0; i < bodyStart; ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20 && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
      return false;
  std::string_view header = text.substr(0, end + 1);
  bool first = true;
  while (!header.empty()) {
    std::string_view line = header.substr(0, header.find('\n'));
    header.remove_prefix(std::min(header.size(), line.size() + 1));
    const std::string_view keyword = Word(line);
    if (!(first ? keyword == "ply"
                : keyword == "format" || keyword == "comment" || keyword == "obj_info" || keyword == "element" ||
                      keyword == "property"))
      return false;
    first = false;
    if (keyword == "format") {
      const std::string_view format = Word(line);
      if (format != "ascii" && format != "binary_little_endian" && format != "binary_big_endian") return false;
      ascii = format == "ascii";
    } else if (keyword == "element") {
      CPlyElement element;
      element.m_name = Word(line);
      if (!Count(Word(line), element.m_nCount)) {
        reason = "its header's element count is not a number it can hold";
        return false;
      }
      elements.push_back(element);
    } else if (keyword == "property" && !elements.empty()) {
      std::string_view type = Word(line);
      const bool list = type == "list";
      if (list) {
        type = Word(line);  // the count's type; the items may be none
        if (PlyScalarSize(Word(line)) == 0) return false;
      }
      if (PlyScalarSize(type) == 0 || Word(line).empty()) return false;
      elements.back().m_nLeast += ascii ? 2 : PlyScalarSize(type);
      elements.back().m_lists.push_back(list);
    }
  }
  return true;
}

// Whether a word of text is a number: digits with a sign, a point and an
// exponent, or a word for not a number or infinity.
bool IsDecimalNumber(std::string_view word) {
  std::size_t i = word.empty() || (word[0] != '-' && word[0] != '+') ? 0 : 1;
  // Not a number and infinity read as such, for the reader's finite check to refuse.
  for (const std::string_view special : {"nan", "inf", "infinity"})
    if (word.size() - i == special.size() && AfxEndsWithNoCase(word, special)) return true;
  std::size_t digits = 0;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
  if (i < word.size() && word[i] == '.') ++i;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < word.size() && (word[i] == '-' || word[i] == '+')) ++i;
    const std::size_t exponent = i;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
    if (i == exponent) return false;
  }
  return i == word.size();
}

// Text data walked as the header lays it out: each value a number, each
// list a count and that many numbers. The reader leaks, spins or allocates
// without bound on data that does not fit its header.
bool PlyTextFits(std::string_view body, const std::vector<CPlyElement>& elements) {
  const auto next = [&]() {
    while (!body.empty() && (body.front() == ' ' || body.front() == '\t' || body.front() == '\r' || body.front() == '\n'))
      body.remove_prefix(1);
    return Word(body);
  };
  for (const CPlyElement& element : elements)
    for (std::uint64_t n = 0; n < element.m_nCount; ++n)
      for (const bool list : element.m_lists) {
        const std::string_view word = next();
        if (!list) {
          if (!IsDecimalNumber(word)) return false;
          continue;
        }
        std::uint64_t items = 0;
        if (!Count(word, items) || items > body.size()) return false;
        for (std::uint64_t k = 0; k < items; ++k)
          if (!IsDecimalNumber(next())) return false;
      }
  return true;
}

// A PLY file: its header, its element counts against the file's size (each
// instance at least its properties' bytes, or a digit and a separator each
// in text), and text data that fits the header.
bool CheckPly(const std::uint8_t* data, std::size_t size, std::int64_t maxTriangles, std::string& reason) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool ascii = false;
  std::vector<CPlyElement> elements;
  std::size_t bodyStart = 0;
  if (!ParsePlyHeader(text, ascii, elements, bodyStart, reason)) return false;
  std::uint64_t room = size - bodyStart;
  for (const CPlyElement& element : elements) {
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
  if (ascii && !PlyTextFits(text.substr(bodyStart), elements)) {
    reason = "its data does not fit its header";
    return false;
  }
  return true;
}

// Whether a word of an OBJ face is a vertex reference: "7", "-2", "7/3", "7//5", "7/3/5".
bool IsObjCorner(std::string_view word) {
  std::size_t parts = 0;
  while (true) {
    std::size_t i = !word.empty() && word[0] == '-' ? 1 : 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
    const bool empty = i == 0;
    if (parts == 0 && (empty || (i == 1 && word[0] == '-'))) return false;
    ++parts;
    if (i == word.size()) return parts <= 3;
    if (word[i] != '/') return false;
    word.remove_prefix(i + 1);
  }
}

// An OBJ file is text of the lines Olmaris needs: vertices of numbers,
// faces, lines and points of vertex references, groups, objects, smoothing
// and materials, comments. Anything else is refused: the reader leaks what
// it holds on some malformed lines.
bool CheckObj(const std::uint8_t* data, std::size_t size, std::string& reason) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t c = data[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      reason = "it is not text";
      return false;
    }
  }
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    const std::string_view keyword = Word(line);
    bool fits = true;
    if (keyword.empty() || keyword[0] == '#') continue;
    if (keyword == "v" || keyword == "vn" || keyword == "vt" || keyword == "vp") {
      std::size_t values = 0;
      for (std::string_view word; !(word = Word(line)).empty(); ++values) fits = fits && IsDecimalNumber(word);
      fits = fits && values >= (keyword == "v" || keyword == "vn" ? 3u : 1u);
    } else if (keyword == "f" || keyword == "l" || keyword == "p") {
      for (std::string_view word; !(word = Word(line)).empty();) fits = fits && IsObjCorner(word);
    } else {
      fits = keyword == "g" || keyword == "o" || keyword == "s" || keyword == "usemtl" || keyword == "mtllib";
    }
    if (!fits || (!line.empty() && line.back() == '\\')) {
      reason = "line " + std::to_string(number) + " is not an OBJ line Olmaris reads";
      return false;
    }
  }
  return true;
}

// An OFF header: the signature (if any), then the vertex, face and edge
// counts (comments skipped); a vertex takes at least 6 bytes ("0 0 0\n"), a face 8.
bool CheckOff(const std::uint8_t* data, std::size_t size, std::int64_t maxTriangles, std::string& reason) {
  std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 4096));
  // The signature is optional to the reader: without it the counts come first.
  std::string_view rest = text;
  if (Word(rest).find("OFF") != std::string_view::npos) text = rest;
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

// How deep the JSON's arrays and objects nest, strings skipped.
std::int32_t JsonNesting(std::string_view json) {
  std::int32_t depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

using CJson = nlohmann::json;

// The member `name` of a JSON object, or null.
const CJson* Member(const CJson& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// An index into an array of `count` entries, or false.
bool Index(const CJson* value, std::size_t count, std::size_t& index) {
  if (!value || !value->is_number_unsigned() || value->get<std::uint64_t>() >= count) return false;
  index = static_cast<std::size_t>(value->get<std::uint64_t>());
  return true;
}

// The count of the accessor `index` names, or 0 when there is none.
std::uint64_t AccessorCount(const CJson& accessors, const CJson* index) {
  std::size_t i = 0;
  if (!Index(index, accessors.size(), i)) return 0;
  const CJson* count = Member(accessors[i], "count");
  return count && count->is_number_unsigned() ? count->get<std::uint64_t>() : 0;
}

// The vertices and indices every primitive copies: each attribute's accessor, its indices, its morph targets'.
std::uint64_t GltfElements(const CJson& document) {
  const CJson* meshes = Member(document, "meshes");
  const CJson* accessors = Member(document, "accessors");
  if (!meshes || !meshes->is_array() || !accessors || !accessors->is_array()) return 0;
  std::uint64_t total = 0;
  const auto addAttributes = [&](const CJson* attributes) {
    if (!attributes || !attributes->is_object()) return;
    for (const CJson& accessor : *attributes) total += AccessorCount(*accessors, &accessor);
  };
  for (const CJson& mesh : *meshes) {
    const CJson* primitives = Member(mesh, "primitives");
    if (!primitives || !primitives->is_array()) continue;
    for (const CJson& primitive : *primitives) {
      addAttributes(Member(primitive, "attributes"));
      total += AccessorCount(*accessors, Member(primitive, "indices"));
      const CJson* targets = Member(primitive, "targets");
      if (targets && targets->is_array())
        for (const CJson& target : *targets) addAttributes(&target);
    }
  }
  return total;
}

// How deep the node tree nests (false for a loop), walked without recursion.
bool NodeNesting(const CJson& document, std::int32_t& deepest) {
  deepest = 0;
  const CJson* nodes = Member(document, "nodes");
  if (!nodes || !nodes->is_array()) return true;
  const std::size_t count = nodes->size();
  const auto children = [&](std::size_t n) -> const CJson* {
    const CJson* list = Member((*nodes)[n], "children");
    return list && list->is_array() ? list : nullptr;
  };
  // 0: not seen, -1: being walked, else its height.
  std::vector<std::int32_t> height(count, 0);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next child
  for (std::size_t root = 0; root < count; ++root) {
    if (height[root] != 0) continue;
    stack.assign(1, {root, 0});
    height[root] = -1;
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      const CJson* list = children(node);
      std::size_t child = 0;
      if (list && next < list->size()) {
        if (!Index(&(*list)[next++], count, child)) continue;
        if (height[child] == -1) return false;
        if (height[child] == 0) {
          height[child] = -1;
          stack.emplace_back(child, 0);
        }
        continue;
      }
      std::int32_t tallest = 0;
      if (list)
        for (const CJson& c : *list)
          if (Index(&c, count, child)) tallest = std::max(tallest, height[child]);
      height[node] = tallest + 1;
      deepest = std::max(deepest, height[node]);
      stack.pop_back();
      if (deepest > kMaxNodeNesting) return true;
    }
  }
  return true;
}

// A glTF document (the JSON chunk of a binary one): its nesting and its
// node tree within what the reader walks, its meshes' vertices and indices
// within what the triangles allowed need.
bool CheckGltf(const std::uint8_t* data, std::size_t size, bool binary, std::int64_t maxTriangles,
               std::string& reason) {
  std::string_view json(reinterpret_cast<const char*>(data), size);
  if (binary) {
    if (size < 20 || Little32(data) != 0x46546C67 || Little32(data + 16) != 0x4E4F534A ||
        Little32(data + 12) > size - 20) {
      reason = "not a binary glTF file";
      return false;
    }
    json = json.substr(20, Little32(data + 12));
  }
  if (JsonNesting(json) > kMaxJsonNesting) {
    reason = "its JSON nests deeper than " + std::to_string(kMaxJsonNesting) + " levels";
    return false;
  }
  const CJson document = CJson::parse(json.begin(), json.end(), nullptr, false);
  if (!document.is_object()) {
    reason = "its JSON is not valid";
    return false;
  }
  std::int32_t nesting = 0;
  if (!NodeNesting(document, nesting)) {
    reason = "its nodes form a loop";
    return false;
  }
  if (nesting > kMaxNodeNesting) {
    reason = "its nodes nest deeper than " + std::to_string(kMaxNodeNesting) + " levels";
    return false;
  }
  const std::uint64_t elements = GltfElements(document);
  if (elements / kGltfElementsPerTriangle > std::uint64_t(maxTriangles)) {
    reason = "its meshes claim " + std::to_string(elements) + " vertices and indices, more than the " +
             std::to_string(maxTriangles) + " triangles allowed need";
    return false;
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
    case EModelFormat::kObj: return CheckObj(data, size, reason);
    case EModelFormat::kPly: return CheckPly(data, size, maxTriangles, reason);
    case EModelFormat::kOff: return CheckOff(data, size, maxTriangles, reason);
    case EModelFormat::k3mf: return CheckArchive(data, size, maxTriangles, reason);
    case EModelFormat::kGltf: return CheckGltf(data, size, false, maxTriangles, reason);
    case EModelFormat::kGlb: return CheckGltf(data, size, true, maxTriangles, reason);
    default: return true;
  }
}
