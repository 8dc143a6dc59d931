// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-sample-models OUTDIR: writes the sample 3-D models, the same bytes
// on every machine: a torus knot as binary STL (standing on Z, its loops
// facing the front) and a chess pawn as glTF 2 with its buffer beside it.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/modelgen/ModelGen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: olmaris-sample-models OUTDIR\n");
    return 2;
  }
  const std::string out = argv[1];
  std::error_code error;
  std::filesystem::create_directories(out, error);
  // The knot lies in the X-Y plane; an STL model's front looks along +Y, so it is stood up on Z.
  CMeshData knot = MakeTorusKnot(2, 3, 720, 32);
  for (std::size_t i = 0; i + 2 < knot.m_positions.size(); i += 3) {
    const float y = knot.m_positions[i + 1];
    knot.m_positions[i + 1] = -knot.m_positions[i + 2];
    knot.m_positions[i + 2] = y;
  }
  std::vector<std::uint8_t> buffer;
  const std::string pawn = EncodeGltf(MakePawn(96), "Pawn.bin", buffer);
  if (!WriteModelFile(out + "/TorusKnot.stl", EncodeBinaryStl(knot)) || !WriteModelFile(out + "/Pawn.gltf", pawn) ||
      !WriteModelFile(out + "/Pawn.bin", buffer)) {
    std::fprintf(stderr, "olmaris-sample-models: cannot write into %s\n", out.c_str());
    return 1;
  }
  return 0;
}
