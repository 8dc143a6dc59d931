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

// Reads the model `path` names. False with a short reason (the import
// library's own text where it has one) for a file that is not a model
// Olmaris reads, names a file outside its folder or a URL, holds more than
// `maxTriangles` triangles, or a coordinate that is not a finite number.
bool ReadModel(const std::string& path, std::int64_t maxTriangles, CTriangleMesh& mesh, std::string& reason);

// The same on a file's bytes, `name` giving its format as a file name
// would; `folder` is where the files it names lie ("" for nowhere: it may
// name none).
bool ReadModelBytes(const std::vector<std::uint8_t>& bytes, const std::string& name, const std::string& folder,
                    std::int64_t maxTriangles, CTriangleMesh& mesh, std::string& reason);
