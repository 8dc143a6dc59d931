// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the depth sources at 3840 x 2160 on all cores: two lines of
// text with the default bevel (the fonts found once, before), and a model
// of a million triangles drawn by the z-buffer (read once, before): a
// sphere, and a torus knot whose tube crosses itself.
#include <benchmark/benchmark.h>

#include <string>

#include "depth/FontSet.h"
#include "depth/ModelDepth.h"
#include "depth/ModelReader.h"
#include "depth/TextDepth.h"
#include "tools/modelgen/ModelGen.h"

namespace {

constexpr std::int32_t kWidth = 3840, kHeight = 2160;

void TextDepth(benchmark::State& state, const char* text) {
  CFontSet fonts;
  std::string note, error;
  if (!fonts.Open("", note, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CTextDepthRequest request;
  request.m_strText = text;
  request.m_nWidth = kWidth;
  request.m_nHeight = kHeight;
  for (auto _ : state) {
    CDepthMap depth;
    if (!RenderTextDepth(fonts, request, depth, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(depth.m_depth.data());
  }
}
BENCHMARK_CAPTURE(TextDepth, two_lines, "Olmaris\\nStereo 3D")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(TextDepth, paragraph,
                  "The quick brown fox\\njumps over the lazy dog\\n0123456789 fi ffl\\n你好世界 مرحبا")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

CTriangleMesh Mesh(const CMeshData& data) {
  CTriangleMesh mesh;
  mesh.m_positions = data.m_positions;
  mesh.m_triangles = data.m_triangles;
  return mesh;
}

void ModelDepth(benchmark::State& state, const CTriangleMesh& mesh) {
  CModelView view;
  view.m_nWidth = kWidth;
  view.m_nHeight = kHeight;
  view.m_dYaw = 20;
  view.m_dPitch = 15;
  std::string reason;
  for (auto _ : state) {
    CDepthMap depth;
    if (!RenderModelDepth(mesh, view, depth, reason)) state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(depth.m_depth.data());
  }
  state.counters["triangles"] = double(mesh.TriangleCount());
}

void Sphere(benchmark::State& state) {
  static const CTriangleMesh mesh = Mesh(MakeSphere(1, 500, 1000));  // 1 000 000 triangles
  ModelDepth(state, mesh);
}
BENCHMARK(Sphere)->Unit(benchmark::kMillisecond)->UseRealTime();

void TorusKnot(benchmark::State& state) {
  static const CTriangleMesh mesh = Mesh(MakeTorusKnot(2, 3, 5000, 100));  // 1 000 000 triangles
  ModelDepth(state, mesh);
}
BENCHMARK(TorusKnot)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
