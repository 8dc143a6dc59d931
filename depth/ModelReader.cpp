// SPDX-License-Identifier: GPL-3.0-or-later
// The model import library behind a file system of one folder, its scene
// flattened here so that instances are counted before they are copied.
#include "depth/ModelReader.h"

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

#include "depth/ModelFormat.h"
#include "framework/AfxDirectory.h"
#include "framework/AfxFile.h"

namespace {

// Files larger than this are refused from their length before they are read.
constexpr std::uint64_t kMaxModelBytes = std::uint64_t{1} << 32;
// The import library's longest reason we pass on.
constexpr std::size_t kMaxReasonLength = 200;

// Whether `name` starts with a URL's scheme ("http:", "file:").
bool IsUrl(const std::string& name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  return std::all_of(name.begin(), name.begin() + std::ptrdiff_t(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Whether `path`, its links followed, lies in `folder` (also resolved).
bool LiesIn(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // weakly_canonical also takes a path whose last parts do not exist, so a missing file still gets
  // an answer here; an error counts as lying outside.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
  if (error) return false;
  // Compared part by part, not as text: with base /a/b, /a/b/c.obj passes but /a/bc/c.obj stops at
  // "b" against "bc". The second test refuses the folder itself.
  const auto [inBase, inReal] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  return inBase == base.end() && inReal != real.end();
}

// The model's file from memory, and the files it names from its own folder
// alone: no URL, no absolute name, no "..", no link that leads out of it.
class CFolderIoSystem : public Assimp::IOSystem {
 public:
  // The bytes are held by reference and must outlive this object.
  CFolderIoSystem(const std::vector<std::uint8_t>& model, std::string modelName, std::string folder)
      : m_model(model), m_strModelName(std::move(modelName)), m_strFolder(std::move(folder)) {}

  // The refusal goes to a local string, so merely asking whether a file exists does not make
  // Import refuse the model; only Open records one.
  bool Exists(const char* file) const override {
    if (m_strModelName == file) return true;
    std::string path, refusal;
    return Resolve(file, path, refusal) && AfxGetPathKind(path) == PathKind::file;
  }
  char getOsSeparator() const override { return '/'; }

  Assimp::IOStream* Open(const char* file, const char* mode) override {
    // Write and append modes get null, so an import cannot create or change files through here.
    if (std::strchr(mode, 'w') || std::strchr(mode, 'a')) return nullptr;
    // `false` leaves the buffer with the caller, whose vector owns it.
    if (m_strModelName == file) return new Assimp::MemoryIOStream(m_model.data(), m_model.size(), false);
    std::string path;
    // The refusal is kept in the member because the library may carry on after a null stream;
    // Import reads it once ReadFile returns.
    if (!Resolve(file, path, m_strRefusal)) return nullptr;
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!AfxReadWholeFile(path, kMaxModelBytes, bytes, reason)) {
      // A failed read counts as a refusal too, so one unreadable companion file makes the whole
      // model fail.
      m_strRefusal = std::string(file) + ": " + reason;
      return nullptr;
    }
    // `bytes` dies on return, so the stream gets its own array, which `true` below tells it to
    // delete; that is why it comes from new[]. The size is at least one, even for an empty file.
    auto* copy = new std::uint8_t[std::max<std::size_t>(bytes.size(), 1)];
    std::copy(bytes.begin(), bytes.end(), copy);
    return new Assimp::MemoryIOStream(copy, bytes.size(), true);
  }
  void Close(Assimp::IOStream* stream) override { delete stream; }

  // Why the last file the model named was not opened; "" if none was refused.
  const std::string& Refusal() const { return m_strRefusal; }

 private:
  bool Resolve(const std::string& name, std::string& path, std::string& refusal) const {
    if (IsUrl(name)) {
      refusal = "it names a URL, which is not fetched: " + name;
      return false;
    }
    if (m_strFolder.empty()) {
      refusal = "it names another file, which is not read here: " + name;
      return false;
    }
    const std::filesystem::path relative(name);
    // Whole parts are compared: "a..b.bin" is allowed, while "tex/../a.png" is refused even though
    // it would end up inside.
    const bool climbs = std::any_of(relative.begin(), relative.end(), [](const auto& part) { return part == ".."; });
    path = m_strFolder + "/" + name;
    // A backslash is an ordinary character in a POSIX name, so "..\x" would pass the test for ".."
    // as a single part. LiesIn comes last because it has to ask the disk.
    if (name.empty() || relative.is_absolute() || climbs || name.find('\\') != std::string::npos ||
        !LiesIn(path, m_strFolder)) {
      refusal = "it names a file outside its folder: " + name;
      return false;
    }
    return true;
  }

  const std::vector<std::uint8_t>& m_model;
  std::string m_strModelName;
  std::string m_strFolder;
  std::string m_strRefusal;
};

// The import library's reason on one line, not too long.
std::string OneLine(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The cut text has the dots added after it, so it can reach 203 bytes.
  if (text.size() > kMaxReasonLength) text = text.substr(0, kMaxReasonLength) + "...";
  return text.empty() ? "the model import library cannot read it" : text;
}

// The mesh pointer is borrowed from the scene and is good only while Import's importer lives.
// Several instances may share one mesh.
struct CInstance {
  const aiMesh* m_pMesh;
  aiMatrix4x4 m_transform;
};

// Points and lines stay as faces of one or two indices after triangulation. Flatten skips the same
// faces, so this count matches what it writes.
std::size_t TriangleFaces(const aiMesh& mesh) {
  std::size_t count = 0;
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) count += mesh.mFaces[f].mNumIndices == 3;
  return count;
}

// Every mesh of every node with its node's whole transform, counted against
// the limits before anything is copied.
bool CollectInstances(const aiScene& scene, std::int64_t maxTriangles, std::vector<CInstance>& instances,
                      std::uint64_t& triangles, std::uint64_t& vertices, std::string& reason) {
  // Faces are counted once per mesh, so a mesh placed by many nodes is not scanned again for each.
  std::vector<std::size_t> faces(scene.mNumMeshes);
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) faces[m] = scene.mMeshes[m] ? TriangleFaces(*scene.mMeshes[m]) : 0;
  // An explicit stack keeps a deep node tree off the call stack. The root must not be null, which
  // Import checks first.
  std::vector<std::pair<const aiNode*, aiMatrix4x4>> stack{{scene.mRootNode, scene.mRootNode->mTransformation}};
  triangles = vertices = 0;
  // Triangles that share nothing need three vertices each: a limit of 1000 triangles allows 3003
  // vertices. This also stops meshes with few faces but a great many vertices.
  const std::uint64_t maxVertices = 3 * std::uint64_t(maxTriangles) + 3;
  while (!stack.empty()) {
    // The entry is copied because pop_back destroys it and emplace_back below may move the stack's
    // storage.
    const auto [node, transform] = stack.back();
    stack.pop_back();
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      const unsigned m = node->mMeshes[i];
      if (m >= scene.mNumMeshes || !scene.mMeshes[m] || faces[m] == 0) continue;
      triangles += faces[m];
      vertices += scene.mMeshes[m]->mNumVertices;
      // The totals run over instances, not meshes: with a limit of 1000, a mesh of 600 triangles
      // passes once and is refused at its second placing.
      if (triangles > std::uint64_t(maxTriangles) || vertices > maxVertices) {
        reason = "it holds more than the " + std::to_string(maxTriangles) + " triangles allowed";
        return false;
      }
      instances.push_back({scene.mMeshes[m], transform});
    }
    // The parent's transform stands on the left, so a vertex is moved by the child's first and the
    // parent's after it.
    for (unsigned c = 0; c < node->mNumChildren; ++c)
      if (node->mChildren[c]) stack.emplace_back(node->mChildren[c], transform * node->mChildren[c]->mTransformation);
  }
  return true;
}

// The instances' triangles, every vertex moved by its transform.
bool Flatten(const std::vector<CInstance>& instances, std::uint64_t triangles, std::uint64_t vertices,
             CTriangleMesh& mesh, std::string& reason) {
  // These totals have already passed CollectInstances' limits, which bounds the memory asked for
  // here.
  mesh.m_positions.reserve(std::size_t(vertices) * 3);
  mesh.m_triangles.reserve(std::size_t(triangles) * 3);
  for (const CInstance& instance : instances) {
    const aiMesh& from = *instance.m_pMesh;
    // Taken before this instance's vertices are added: after a first mesh of 8 vertices the base
    // is 8, and the second mesh's index 2 becomes 10.
    const auto base = static_cast<std::uint32_t>(mesh.m_positions.size() / 3);
    for (unsigned v = 0; v < from.mNumVertices; ++v) {
      const aiVector3D p = instance.m_transform * from.mVertices[v];
      // Tested after the transform, so a bad matrix or an overflow in the product is caught as
      // well as a bad coordinate in the file.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        reason = "a coordinate is not a finite number";
        return false;
      }
      mesh.m_positions.insert(mesh.m_positions.end(), {p.x, p.y, p.z});
    }
    for (unsigned f = 0; f < from.mNumFaces; ++f) {
      const aiFace& face = from.mFaces[f];
      if (face.mNumIndices != 3) continue;
      for (unsigned k = 0; k < 3; ++k) {
        // Checked against the mesh's own count before the base is added; otherwise a bad index
        // could land on another instance's vertex.
        if (face.mIndices[k] >= from.mNumVertices) {
          reason = "a face names a vertex it does not have";
          return false;
        }
        mesh.m_triangles.push_back(base + face.mIndices[k]);
      }
    }
  }
  return true;
}

bool Import(const std::vector<std::uint8_t>& bytes, EModelFormat format, const std::string& folder,
            std::int64_t maxTriangles, CTriangleMesh& mesh, std::string& reason) {
  // A made-up name such as "model.stl" lets the library choose its reader by extension, and
  // CFolderIoSystem answers that exact name with the bytes in memory.
  const std::string name = std::string("model.") + ModelFormatExtension(format);
  Assimp::Importer importer;
  // The plain pointer is kept to read the refusal after the import; it stays valid until the
  // importer is destroyed on return.
  auto* files = new CFolderIoSystem(bytes, name, folder);
  importer.SetIOHandler(files);  // the importer owns it
  const aiScene* scene = importer.ReadFile(
      name, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure);
  // A model that named a file it may not open is refused even when the
  // library found a way round it (it retries a buffer by its bare name).
  if (!files->Refusal().empty()) {
    reason = files->Refusal();
    return false;
  }
  if (!scene || !scene->mRootNode) {
    reason = OneLine(importer.GetErrorString());
    return false;
  }
  std::vector<CInstance> instances;
  std::uint64_t triangles = 0, vertices = 0;
  if (!CollectInstances(*scene, maxTriangles, instances, triangles, vertices, reason)) return false;
  if (triangles == 0) {
    reason = "it holds no triangles";
    return false;
  }
  // Flatten appends, and its vertex base is taken from the size of `mesh`, so it must start empty.
  mesh = {};
  mesh.m_bZUp = ModelFormatIsZUp(format);
  return Flatten(instances, triangles, vertices, mesh, reason);
}

}  // namespace

bool ReadModelBytes(const std::vector<std::uint8_t>& bytes, const std::string& name, const std::string& folder,
                    std::int64_t maxTriangles, CTriangleMesh& mesh, std::string& reason) {
  // The name decides first; the bytes are looked at only when the extension says nothing.
  EModelFormat format = ModelFormatOfName(name);
  if (format == EModelFormat::kUnknown) format = ModelFormatOfBytes(bytes.data(), bytes.size());
  if (format == EModelFormat::kUnknown) {
    reason = "not STL, OBJ, PLY, glTF, 3MF or OFF";
    return false;
  }
  if (bytes.empty()) {
    reason = "the file is empty";
    return false;
  }
  // A refusal up to this point leaves `mesh` as the caller passed it; a failure in the import
  // below empties it.
  if (!CheckModelCounts(format, bytes.data(), bytes.size(), maxTriangles, reason)) return false;
  try {
    // Flatten may fail halfway, so every way out of this block but success reaches the reset of
    // `mesh` below.
    if (Import(bytes, format, folder, maxTriangles, mesh, reason)) return true;
  } catch (const std::bad_alloc&) {
    reason = "it needs more memory than there is";
  } catch (const std::exception& error) {
    reason = OneLine(error.what());
  }
  mesh = {};
  return false;
}

std::string NotAModel(const std::string& path, const std::string& reason) {
  return path + ": not a model Olmaris can read (" + reason + ")";
}

bool ReadModel(const std::string& path, std::int64_t maxTriangles, CTriangleMesh& mesh, std::string& error) {
  std::vector<std::uint8_t> bytes;
  std::string reason;
  if (!AfxReadWholeFile(path, kMaxModelBytes, bytes, reason)) {
    error = path + ": " + reason;
    return false;
  }
  // A bare "part.obj" has an empty parent path, but an empty folder would forbid companion files,
  // so "." is passed instead.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (ReadModelBytes(bytes, path, folder.empty() ? "." : folder.string(), maxTriangles, mesh, reason)) return true;
  error = NotAModel(path, reason);
  return false;
}
