// SPDX-License-Identifier: GPL-3.0-or-later
// 3-D models read into plain triangles in one space through the Open Asset
// Import Library, opening nothing outside the model's own folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most triangles a model may hold unless a job sets another limit.
constexpr std::int64_t kDefaultMaxTriangles = 20'000'000;

struct CTriangleMesh {
  std::vector<float> m_positions;           // x, y, z of each vertex, every transform applied
  std::vector<std::uint32_t> m_triangles;   // three vertex indices each
  bool m_bZUp = false;                      // the format stands its models on +Z (STL, 3MF), not +Y

  std::size_t TriangleCount() const { return m_triangles.size() / 3; }
};

// Reads the model `path` names. False with one line naming the file: why
// it cannot be read ("FILE: no such file"), or why it is not a model
// ("FILE: not a model Olmaris can read (REASON)"; the import library's own
// text where it has one) — not a format Olmaris reads, a file outside its
// folder or a URL named, more than `maxTriangles` triangles, a coordinate
// that is not a finite number, no triangles.
bool ReadModel(const std::string& path, std::int64_t maxTriangles, CTriangleMesh& mesh, std::string& error);

// The words around a reason a model is not read: "FILE: not a model Olmaris can read (REASON)".
std::string NotAModel(const std::string& path, const std::string& reason);

// A file's bytes as a model, `name` giving its format as a file name
// would; `folder` is where the files it names lie ("" for nowhere: it may
// name none). False with the REASON alone.
bool ReadModelBytes(const std::vector<std::uint8_t>& bytes, const std::string& name, const std::string& folder,
                    std::int64_t maxTriangles, CTriangleMesh& mesh, std::string& reason);
