// SPDX-License-Identifier: GPL-3.0-or-later
// Meshes by formula, and their files in the formats' plainest forms.
#include "tools/modelgen/ModelGen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

void AddVertex(CMeshData& mesh, double x, double y, double z) {
  mesh.m_positions.insert(mesh.m_positions.end(), {float(x), float(y), float(z)});
}
void AddTriangle(CMeshData& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  mesh.m_triangles.insert(mesh.m_triangles.end(), {a, b, c});
}

// A surface of rows × columns vertices, quads split in two, wrapping around the columns.
void AddGrid(CMeshData& mesh, std::uint32_t first, std::int32_t rows, std::int32_t columns) {
  for (std::int32_t r = 0; r + 1 < rows; ++r)
    for (std::int32_t c = 0; c < columns; ++c) {
      const auto at = [&](std::int32_t rr, std::int32_t cc) {
        return first + std::uint32_t(rr * columns + (cc % columns));
      };
      AddTriangle(mesh, at(r, c), at(r + 1, c), at(r + 1, c + 1));
      AddTriangle(mesh, at(r, c), at(r + 1, c + 1), at(r, c + 1));
    }
}

// A solid of revolution about +Y from a profile of (radius, height) points, closed at both ends.
CMeshData Lathe(const std::vector<std::pair<double, double>>& profile, std::int32_t segments) {
  CMeshData mesh;
  for (const auto& [radius, height] : profile)
    for (std::int32_t s = 0; s < segments; ++s) {
      const double angle = 2 * kPi * s / segments;
      AddVertex(mesh, radius * std::sin(angle), height, radius * std::cos(angle));
    }
  AddGrid(mesh, 0, static_cast<std::int32_t>(profile.size()), segments);
  return mesh;
}

void PutFloat(std::vector<std::uint8_t>& out, float value) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  out.insert(out.end(), bytes, bytes + 4);
}
void PutLittle32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string Vertices(const CMeshData& mesh, const char* prefix) {
  std::string text;
  for (std::size_t i = 0; i + 2 < mesh.m_positions.size(); i += 3)
    text += prefix + Number(mesh.m_positions[i]) + " " + Number(mesh.m_positions[i + 1]) + " " +
            Number(mesh.m_positions[i + 2]) + "\n";
  return text;
}

std::string Faces(const CMeshData& mesh, const char* prefix, std::uint32_t base) {
  std::string text;
  for (std::size_t i = 0; i + 2 < mesh.m_triangles.size(); i += 3)
    text += prefix + std::to_string(mesh.m_triangles[i] + base) + " " + std::to_string(mesh.m_triangles[i + 1] + base) +
            " " + std::to_string(mesh.m_triangles[i + 2] + base) + "\n";
  return text;
}

// The glTF document of one mesh whose buffer holds the positions, then the indices.
std::string GltfJson(const CMeshData& mesh, const std::string& bufferUri, std::size_t bufferBytes) {
  float low[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, high[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  for (std::size_t i = 0; i < mesh.m_positions.size(); ++i) {
    low[i % 3] = std::min(low[i % 3], mesh.m_positions[i]);
    high[i % 3] = std::max(high[i % 3], mesh.m_positions[i]);
  }
  const std::size_t positionBytes = mesh.m_positions.size() * 4, indexBytes = mesh.m_triangles.size() * 4;
  const std::string uri = bufferUri.empty() ? "" : "\"uri\":\"" + bufferUri + "\",";
  return "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Olmaris\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
         "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
         "\"buffers\":[{" + uri + "\"byteLength\":" + std::to_string(bufferBytes) + "}],"
         "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" + std::to_string(positionBytes) +
         ",\"target\":34962},{\"buffer\":0,\"byteOffset\":" + std::to_string(positionBytes) +
         ",\"byteLength\":" + std::to_string(indexBytes) + ",\"target\":34963}],"
         "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" +
         std::to_string(mesh.m_positions.size() / 3) + ",\"type\":\"VEC3\",\"min\":[" + Number(low[0]) + "," +
         Number(low[1]) + "," + Number(low[2]) + "],\"max\":[" + Number(high[0]) + "," + Number(high[1]) + "," +
         Number(high[2]) + "]},{\"bufferView\":1,\"componentType\":5125,\"count\":" +
         std::to_string(mesh.m_triangles.size()) + ",\"type\":\"SCALAR\"}]}";
}

std::vector<std::uint8_t> GltfBuffer(const CMeshData& mesh) {
  std::vector<std::uint8_t> buffer;
  for (const float v : mesh.m_positions) PutFloat(buffer, v);
  for (const std::uint32_t i : mesh.m_triangles) PutLittle32(buffer, i);
  return buffer;
}

}  // namespace

CMeshData MakeSphere(double radius, std::int32_t rings, std::int32_t segments) {
  std::vector<std::pair<double, double>> profile;
  for (std::int32_t r = 0; r <= rings; ++r) {
    const double angle = kPi * r / rings;
    profile.emplace_back(radius * std::sin(angle), radius * std::cos(angle));
  }
  return Lathe(profile, segments);
}

CMeshData MakeBox(double sizeX, double sizeY, double sizeZ) {
  CMeshData mesh;
  for (int i = 0; i < 8; ++i)
    AddVertex(mesh, (i & 1 ? 0.5 : -0.5) * sizeX, (i & 2 ? 0.5 : -0.5) * sizeY, (i & 4 ? 0.5 : -0.5) * sizeZ);
  // Two triangles a face.
  const std::uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    AddTriangle(mesh, f[0], f[1], f[2]);
    AddTriangle(mesh, f[0], f[2], f[3]);
  }
  return mesh;
}

CMeshData MakeTorusKnot(std::int32_t p, std::int32_t q, std::int32_t steps, std::int32_t sides) {
  CMeshData mesh;
  const auto curve = [&](double t) {
    const double r = 2 + std::cos(q * t);
    return std::array<double, 3>{r * std::cos(p * t), r * std::sin(p * t), -std::sin(q * t)};
  };
  for (std::int32_t i = 0; i <= steps; ++i) {
    const double t = 2 * kPi * i / steps;
    const auto c = curve(t), next = curve(t + 1e-3);
    double tangent[3] = {next[0] - c[0], next[1] - c[1], next[2] - c[2]};
    const double tl = std::hypot(tangent[0], tangent[1], tangent[2]);
    for (double& v : tangent) v /= tl;
    // A normal toward the knot's centre line, made perpendicular to the tangent.
    double normal[3] = {c[0], c[1], c[2]};
    const double along = normal[0] * tangent[0] + normal[1] * tangent[1] + normal[2] * tangent[2];
    for (int k = 0; k < 3; ++k) normal[k] -= along * tangent[k];
    const double nl = std::hypot(normal[0], normal[1], normal[2]);
    for (double& v : normal) v /= nl;
    const double binormal[3] = {tangent[1] * normal[2] - tangent[2] * normal[1],
                                tangent[2] * normal[0] - tangent[0] * normal[2],
                                tangent[0] * normal[1] - tangent[1] * normal[0]};
    for (std::int32_t s = 0; s < sides; ++s) {
      const double a = 2 * kPi * s / sides, ca = 0.4 * std::cos(a), sa = 0.4 * std::sin(a);
      AddVertex(mesh, c[0] + ca * normal[0] + sa * binormal[0], c[1] + ca * normal[1] + sa * binormal[1],
                c[2] + ca * normal[2] + sa * binormal[2]);
    }
  }
  AddGrid(mesh, 0, steps + 1, sides);
  return mesh;
}

CMeshData MakePawn(std::int32_t segments) {
  // The outline from the middle of the base up to the top of the head.
  std::vector<std::pair<double, double>> profile = {{0, 0}, {1.0, 0}, {1.0, 0.15}, {0.85, 0.3}, {0.9, 0.4},
                                                    {0.6, 0.55}, {0.45, 0.8}, {0.35, 1.4}, {0.6, 1.55},
                                                    {0.6, 1.65}, {0.3, 1.75}};
  for (std::int32_t i = 1; i <= 12; ++i) {
    const double angle = -kPi / 2 + kPi * i / 12;  // the head, a ball of radius 0.45
    profile.emplace_back(0.45 * std::cos(angle), 2.2 + 0.45 * std::sin(angle));
  }
  profile.back().first = 0;
  return Lathe(profile, segments);
}

std::vector<std::uint8_t> EncodeBinaryStl(const CMeshData& mesh) {
  std::vector<std::uint8_t> out(80, 0);
  const char header[] = "Olmaris model";
  std::memcpy(out.data(), header, sizeof header - 1);
  PutLittle32(out, static_cast<std::uint32_t>(mesh.m_triangles.size() / 3));
  for (std::size_t t = 0; t + 2 < mesh.m_triangles.size(); t += 3) {
    const float* v[3];
    for (int k = 0; k < 3; ++k) v[k] = &mesh.m_positions[3 * std::size_t(mesh.m_triangles[t + std::size_t(k)])];
    const float e1[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
    const float e2[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& c : n) c = length > 0 ? c / length : 0;
    for (const float c : n) PutFloat(out, c);
    for (const float* p : v)
      for (int k = 0; k < 3; ++k) PutFloat(out, p[k]);
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

std::string EncodeObj(const CMeshData& mesh) { return "# Olmaris model\n" + Vertices(mesh, "v ") + Faces(mesh, "f ", 1); }

std::string EncodeAsciiPly(const CMeshData& mesh) {
  return "ply\nformat ascii 1.0\ncomment Olmaris model\nelement vertex " + std::to_string(mesh.m_positions.size() / 3) +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
         std::to_string(mesh.m_triangles.size() / 3) + "\nproperty list uchar int vertex_indices\nend_header\n" +
         Vertices(mesh, "") + Faces(mesh, "3 ", 0);
}

std::string EncodeOff(const CMeshData& mesh) {
  return "OFF\n" + std::to_string(mesh.m_positions.size() / 3) + " " + std::to_string(mesh.m_triangles.size() / 3) +
         " 0\n" + Vertices(mesh, "") + Faces(mesh, "3 ", 0);
}

std::string EncodeGltf(const CMeshData& mesh, const std::string& bufferUri, std::vector<std::uint8_t>& buffer) {
  buffer = GltfBuffer(mesh);
  return GltfJson(mesh, bufferUri, buffer.size());
}

std::vector<std::uint8_t> EncodeGlb(const CMeshData& mesh) {
  const std::vector<std::uint8_t> buffer = GltfBuffer(mesh);
  std::string json = GltfJson(mesh, "", buffer.size());
  while (json.size() % 4) json += ' ';
  std::vector<std::uint8_t> out;
  const std::uint32_t total = static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + buffer.size());
  PutLittle32(out, 0x46546C67);  // "glTF"
  PutLittle32(out, 2);
  PutLittle32(out, total);
  PutLittle32(out, static_cast<std::uint32_t>(json.size()));
  PutLittle32(out, 0x4E4F534A);  // "JSON"
  out.insert(out.end(), json.begin(), json.end());
  PutLittle32(out, static_cast<std::uint32_t>(buffer.size()));
  PutLittle32(out, 0x004E4942);  // "BIN"
  out.insert(out.end(), buffer.begin(), buffer.end());
  return out;
}

bool WriteModelFile(const std::string& path, const std::string& bytes) {
  return WriteModelFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

bool WriteModelFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}
