// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the model reader and the z-buffer on bytes from the fuzzer.
// Rules: a refusal gives a reason on one line and leaves no mesh; a mesh
// read has whole triangles, every index names a vertex, every coordinate is
// finite, and there are no more triangles than allowed; drawn, its depth
// has the frame's size; a second read of the same bytes gives the same mesh.
//
// Input: one byte choosing the format by name (STL, OBJ, PLY, glTF, GLB,
// 3MF, OFF, or none: by the bytes), one byte of yaw; then the file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "depth/ModelDepth.h"
#include "depth/ModelReader.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzOutcome.h"

namespace {

// Enough triangles for every seed, few enough for the fuzzer's memory.
constexpr std::int64_t kFuzzMaxTriangles = 1 << 18;

[[noreturn]] void Broken(const char* rule) { BreakFuzzRule("model", rule); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const char* const kNames[] = {"model.stl", "model.obj", "model.ply", "model.gltf",
                                       "model.glb", "model.3mf", "model.off", "model"};
  const std::string name = kNames[data[0] % 8];
  const std::vector<std::uint8_t> bytes(data + 2, data + size);
  CTriangleMesh mesh;
  std::string reason;
  if (!ReadModelBytes(bytes, name, "", kFuzzMaxTriangles, mesh, reason)) {
    if (reason.empty() || reason.find('\n') != std::string::npos) Broken("a refusal gives one line");
    if (!mesh.m_positions.empty() || !mesh.m_triangles.empty()) Broken("a refusal leaves no mesh");
    NoteFuzzOutcome("refused: " + reason);
    return 0;
  }
  if (mesh.m_triangles.size() % 3 || mesh.m_positions.size() % 3) Broken("whole triangles and vertices");
  if (std::int64_t(mesh.TriangleCount()) > kFuzzMaxTriangles || mesh.TriangleCount() == 0)
    Broken("some triangles, no more than allowed");
  for (const std::uint32_t index : mesh.m_triangles)
    if (index >= mesh.m_positions.size() / 3) Broken("every index names a vertex");
  for (const float c : mesh.m_positions)
    if (!std::isfinite(c)) Broken("every coordinate is finite");
  CTriangleMesh again;
  if (!ReadModelBytes(bytes, name, "", kFuzzMaxTriangles, again, reason) || again.m_positions != mesh.m_positions ||
      again.m_triangles != mesh.m_triangles)
    Broken("the same bytes give the same mesh");

  CModelView view;
  view.m_nWidth = 64;
  view.m_nHeight = 48;
  view.m_dYaw = data[1] * (360.0 / 256);
  view.m_nThreads = 2;
  CDepthMap depth;
  if (!RenderModelDepth(mesh, view, depth, reason)) {
    if (!depth.m_depth.empty()) Broken("a model not drawn leaves no depth");
    NoteFuzzOutcome("read " + std::to_string(mesh.TriangleCount()) + " triangles, not drawn: " + reason);
    return 0;
  }
  if (depth.m_nWidth != 64 || depth.m_nHeight != 48 || depth.m_depth.size() != 64 * 48)
    Broken("the depth has the frame's size");
  NoteFuzzOutcome("drawn " + std::to_string(mesh.TriangleCount()) + " triangles");
  return 0;
}
