// SPDX-License-Identifier: GPL-3.0-or-later
// The kinds of 3-D model Olmaris reads, told from a file's name or its first
// bytes, and the counts their headers claim checked against the file's size
// before the model import library allocates for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class EModelFormat { kUnknown, kStl, kObj, kPly, kGltf, kGlb, k3mf, kOff };

// The format an extension names ("stl", any case), or kUnknown.
EModelFormat ModelFormatOfName(const std::string& name);

// The format the first bytes show (OBJ has no signature and is known only by name).
EModelFormat ModelFormatOfBytes(const std::uint8_t* data, std::size_t size);

// The extension the import library knows the format by ("stl", "gltf", ...).
const char* ModelFormatExtension(EModelFormat format);

// Whether the format's models stand on Z (a 3-D print's), not on Y.
bool ModelFormatIsZUp(EModelFormat format);

// What the header promises, against what the file can hold: a binary STL's
// triangle count, a PLY's or an OFF's element counts, a 3MF archive's
// unpacked size, the vertices a glTF model's meshes copy and how deep its
// JSON and node tree nest (the import library walks them recursively). False with a short reason when the file cannot hold what
// it claims or claims more than `maxTriangles` allows.
bool CheckModelCounts(EModelFormat format, const std::uint8_t* data, std::size_t size, std::int64_t maxTriangles,
                      std::string& reason);
