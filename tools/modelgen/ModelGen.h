// SPDX-License-Identifier: GPL-3.0-or-later
// Triangle meshes made in code (spheres, boxes, a torus knot, a chess pawn)
// and written as the model files Olmaris reads: the samples, and the
// fixtures of the tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CMeshData {
  std::vector<float> m_positions;          // x, y, z of each vertex
  std::vector<std::uint32_t> m_triangles;  // three indices each
};

// A sphere about the origin: `rings` bands from pole to pole (along ±Y), `segments` around.
CMeshData MakeSphere(double radius, std::int32_t rings, std::int32_t segments);
// A box about the origin with these side lengths.
CMeshData MakeBox(double sizeX, double sizeY, double sizeZ);
// A (p, q) torus knot swept by a round tube, about the origin in the X-Y plane.
CMeshData MakeTorusKnot(std::int32_t p, std::int32_t q, std::int32_t steps, std::int32_t sides);
// A chess pawn turned about +Y, standing on y = 0.
CMeshData MakePawn(std::int32_t segments);

std::vector<std::uint8_t> EncodeBinaryStl(const CMeshData& mesh);
std::string EncodeObj(const CMeshData& mesh);
std::string EncodeAsciiPly(const CMeshData& mesh);
std::string EncodeOff(const CMeshData& mesh);
// A glTF 2 file naming its buffer `bufferUri`, and the buffer's bytes.
std::string EncodeGltf(const CMeshData& mesh, const std::string& bufferUri, std::vector<std::uint8_t>& buffer);
// A binary glTF 2 file, its buffer inside.
std::vector<std::uint8_t> EncodeGlb(const CMeshData& mesh);

// Writes bytes to a file; false if it cannot be written whole.
bool WriteModelFile(const std::string& path, const std::string& bytes);
bool WriteModelFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
