// SPDX-License-Identifier: GPL-3.0-or-later
// Depth from 3-D models: shapes come out as they should from every format,
// upright as the format means, turned by the view; hostile files are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>

#include "depth/ModelDepth.h"
#include "depth/ModelReader.h"
#include "support/TestSupport.h"
#include "tools/modelgen/ModelGen.h"

namespace {

// Takes a file the whole way from reading to drawing, with the default view unless one is given.
// The reader and the renderer share one reason string, so the path is added to each message to
// tell which file failed.
CDepthMap Render(const std::string& path, const CModelView& view = {}) {
  CTriangleMesh mesh;
  std::string reason;
  CDepthMap depth;
  EXPECT_TRUE(ReadModel(path, kDefaultMaxTriangles, mesh, reason)) << path << ": " << reason;
  EXPECT_TRUE(RenderModelDepth(mesh, view, depth, reason)) << path << ": " << reason;
  return depth;
}

// Pearson's correlation of two pictures of the same size.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  // The means are taken off and the result is divided by both spreads, so scale and offset do not
  // count. That is what lets a dome measured in pixels be compared with 16-bit depths. Neither
  // picture may be constant, or the division is 0 by 0.
  const double n = double(a.size());
  const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n, mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

// The columns of a row that hold depth: first and last.
std::pair<std::int32_t, std::int32_t> Span(const std::uint16_t* row, std::int32_t width) {
  // Both ends are inclusive and gaps between them are ignored: a row 0 0 7 0 9 0 gives 2 and 4. A
  // row without depth gives first = width and last = -1, so callers should pass a row that the
  // model crosses.
  std::int32_t first = 0, last = width - 1;
  while (first < width && row[first] == 0) ++first;
  while (last >= 0 && row[last] == 0) --last;
  return {first, last};
}

// A zip archive of one stored entry whose directory claims `unpacked` bytes.
std::string ZipClaiming(const std::string& name, std::uint32_t unpacked) {
  // The archive is laid out by hand because its sizes must disagree: the entry holds the four
  // bytes <x/>, while both of its headers state the size the caller asks for.
  std::string zip;
  const auto put = [&](std::uint32_t value, int bytes) {
    // Least significant byte first, as zip wants its numbers: put(20, 2) appends 20 and then 0.
    for (int i = 0; i < bytes; ++i) zip += static_cast<char>(value >> (8 * i));
  };
  // The entry's local header. Method 0 means stored, the packed size is the true 4, and the
  // unpacked size is the claim.
  put(0x04034b50, 4), put(20, 2), put(0, 2), put(0, 2), put(0, 4), put(0, 4), put(4, 4), put(unpacked, 4);
  put(std::uint32_t(name.size()), 2), put(0, 2);
  zip += name + "<x/>";
  // Noted before the directory is appended, since the end record has to give both where the
  // directory starts and how long it is.
  const std::size_t directory = zip.size();
  // The directory's record of the same entry. It must repeat the sizes of the local header, and
  // its last field is the offset of that header, 0 because the entry opens the archive.
  put(0x02014b50, 4), put(20, 2), put(20, 2), put(0, 2), put(0, 2), put(0, 4), put(0, 4), put(4, 4);
  put(unpacked, 4), put(std::uint32_t(name.size()), 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 4);
  put(0, 4);
  zip += name;
  const std::size_t directoryEnd = zip.size();
  // The end record: one entry on this disk and one in all, then the directory's length and offset,
  // and no comment. Readers find the directory through it.
  put(0x06054b50, 4), put(0, 2), put(0, 2), put(1, 2), put(1, 2), put(std::uint32_t(directoryEnd - directory), 4);
  put(std::uint32_t(directory), 4), put(0, 2);
  return zip;
}

class ModelDepthTest : public ::testing::Test {
 protected:
  // Both overloads return the full path of what they wrote, so a call can stand where a file name
  // is wanted. This one takes the text formats and the one below the binary ones.
  std::string Write(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(WriteModelFile(m_dir / name, bytes));
    return m_dir / name;
  }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    EXPECT_TRUE(WriteModelFile(m_dir / name, bytes));
    return m_dir / name;
  }
  CScratchDir m_dir;
};

TEST_F(ModelDepthTest, ASphereIsADomeAlikeInEveryFormat) {
  const CMeshData sphere = MakeSphere(1, 48, 96);
  std::vector<std::uint8_t> buffer;
  const std::string gltf = EncodeGltf(sphere, "sphere.bin", buffer);
  // The glTF text only names its buffer, so the buffer has to lie beside it under the same name
  // before the model is read.
  Write("sphere.bin", buffer);
  const std::string files[] = {Write("sphere.stl", EncodeBinaryStl(sphere)), Write("sphere.obj", EncodeObj(sphere)),
                               Write("sphere.ply", EncodeAsciiPly(sphere)), Write("sphere.off", EncodeOff(sphere)),
                               Write("sphere.glb", EncodeGlb(sphere)), Write("sphere.gltf", gltf)};
  // The STL drawing is measured against the ideal dome, and the other formats are then measured
  // against it. The dome therefore needs checking once.
  const CDepthMap reference = Render(files[0]);
  // The hemisphere that fills the frame's height within the margin.
  const double radius = (720 - 2 * FrameMargin(1280, 720)) / 2;
  std::vector<double> ideal, drawn;
  for (std::int32_t y = 0; y < 720; ++y)
    for (std::int32_t x = 0; x < 1280; ++x) {
      // Distances run from the pixel's centre to the frame's centre at (640, 360), so column 639
      // is at -0.5 and column 640 at +0.5. By Pythagoras r2 is the square of the hemisphere's
      // height there.
      const double dx = x + 0.5 - 640, dy = y + 0.5 - 360, r2 = radius * radius - dx * dx - dy * dy;
      // Outside the circle r2 is negative and has no root, so the background is 0, as in a drawn
      // map.
      ideal.push_back(r2 > 0 ? std::sqrt(r2) : 0);
      drawn.push_back(reference.Row(y)[x]);
    }
  EXPECT_GE(Correlation(ideal, drawn), 0.97);
  // The nearest point has to reach the top of the 16-bit range, which the correlation cannot show
  // because it ignores scale.
  EXPECT_EQ(*std::max_element(reference.m_depth.begin(), reference.m_depth.end()), 65535);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const CDepthMap depth = Render(file);
    // An ASSERT, because the loop below indexes both maps with one counter.
    ASSERT_EQ(depth.m_depth.size(), reference.m_depth.size());
    double difference = 0;
    for (std::size_t i = 0; i < depth.m_depth.size(); ++i)
      difference += std::abs(double(depth.m_depth[i]) - reference.m_depth[i]);
    // The mean difference may be one hundredth of the range, about 655 of 65535 levels. That
    // leaves room for coordinates rounded on their way through a format, but not for a sphere that
    // is shifted or turned inside out.
    EXPECT_LE(difference / double(depth.m_depth.size()), 0.01 * 65535);
  }
}

TEST_F(ModelDepthTest, ACubeFaceOnIsFlatAndTurnedHasARidge) {
  const std::string cube = Write("cube.obj", EncodeObj(MakeBox(1, 1, 1)));
  const CDepthMap flat = Render(cube);
  const std::int32_t side = static_cast<std::int32_t>(720 - 2 * FrameMargin(1280, 720));
  std::int32_t full = 0;
  for (const std::uint16_t v : flat.m_depth) full += v == 65535;
  // The tolerance is the square's perimeter, 4 * side, which allows about one pixel of error all
  // the way round its edge.
  EXPECT_NEAR(full, side * side, 4 * side) << "a square at the nearest level, the frame's height";

  CModelView turned;
  turned.m_dYaw = 45;
  const CDepthMap ridge = Render(cube, turned);
  // The middle row of the 720, which crosses the cube at half its height.
  const std::uint16_t* row = ridge.Row(360);
  const auto [first, last] = Span(row, 1280);
  const std::int32_t middle = (first + last) / 2;
  EXPECT_NEAR(middle, 640, 1);
  // The end pointer is exclusive, so this looks at the three columns from middle - 1 to middle +
  // 1. The edge may fall between two pixel centres and miss the exact maximum by a little.
  EXPECT_GE(*std::max_element(row + middle - 1, row + middle + 2), 65000) << "the edge nearest at the middle";
  // The comparison is strict, so a flat step fails as well as a fall. Two columns are left out at
  // the silhouette and at the ridge, where a pixel may be only partly covered or the slope turns.
  for (std::int32_t x = first + 2; x < middle - 2; ++x) EXPECT_LT(row[x], row[x + 1]) << "rising to the ridge at " << x;
  for (std::int32_t x = middle + 2; x < last - 2; ++x) EXPECT_GT(row[x], row[x + 1]) << "falling after it at " << x;
  EXPECT_LT(row[first + 2], 65535 / 20) << "the side edges farthest";
}

TEST_F(ModelDepthTest, ModelsStandAsTheirFormatsMeanThem) {
  // A post three times as tall along Z as it is wide.
  const CMeshData post = MakeBox(1, 1, 3);
  // The last three cases draw the files that the first two write, so those two must stay in the
  // list.
  const struct {
    std::string file;
    EModelUp up;
    // True when the long side should stand upright. The post then fills the frame's height and is
    // a third of that wide; otherwise the middle row is expected to be as wide as the frame's
    // usable height.
    bool tall;
    const char* why;
  } cases[] = {
      {Write("post.stl", EncodeBinaryStl(post)), EModelUp::kFormat, true, "STL stands on Z, seen from -Y"},
      {Write("post.obj", EncodeObj(post)), EModelUp::kFormat, false, "OBJ stands on Y: the post points at the camera"},
      {m_dir / "post.obj", EModelUp::kPlusZ, true, "--up z stands it up"},
      {m_dir / "post.stl", EModelUp::kPlusX, false, "--up x lays it down"},
      {m_dir / "post.stl", EModelUp::kMinusY, false, "--up -y: seen end-on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CModelView view;
    view.m_up = c.up;
    const CDepthMap depth = Render(c.file, view);
    const auto [first, last] = Span(depth.Row(360), 1280);
    // One is added because Span counts both end columns as part of the shape: columns 10 to 12 are
    // three wide.
    const double width = last - first + 1;
    EXPECT_NEAR(width, c.tall ? (720 - 2 * FrameMargin(1280, 720)) / 3 : 720 - 2 * FrameMargin(1280, 720), 3);
  }
}

TEST_F(ModelDepthTest, ATurntableKeepsItsSizeByTheBoundingSphere) {
  const std::string knot = Write("knot.stl", EncodeBinaryStl(MakeTorusKnot(2, 3, 200, 12)));
  CTriangleMesh mesh;
  std::string reason;
  // The mesh is read once and drawn eight times, so differences between the frames can come only
  // from the view.
  ASSERT_TRUE(ReadModel(knot, kDefaultMaxTriangles, mesh, reason)) << reason;
  std::vector<std::vector<std::uint16_t>> frames;
  double scale = 0;
  for (int k = 0; k < 8; ++k) {
    CModelView view;
    // Steps of 45 degrees from 0 to 315, a full turn that does not draw its starting position
    // twice.
    view.m_dYaw = 45.0 * k;
    view.m_bFitSphere = true;
    CDepthMap depth;
    ASSERT_TRUE(RenderModelDepth(mesh, view, depth, reason)) << reason;
    // Rows where it shows are the same in every frame: its height along the axis does not turn.
    std::int32_t top = 0;
    while (std::all_of(depth.Row(top), depth.Row(top) + 1280, [](auto v) { return v == 0; })) ++top;
    // The first frame sets the row that the others are held to, with one row of tolerance for
    // rounding. A knot fitted anew to each silhouette could change its size from frame to frame.
    if (k == 0) scale = top;
    EXPECT_NEAR(top, scale, 1) << k;
    frames.push_back(depth.m_depth);
  }
  // Without this, a renderer that ignored the yaw would pass, as eight equal frames also start at
  // the same row.
  for (int k = 1; k < 8; ++k) EXPECT_NE(frames[std::size_t(k)], frames[std::size_t(k - 1)]) << k;
}

TEST_F(ModelDepthTest, ATurntableShowsAStepEdgeOnAsBackgroundAndRefusesWhatNoStepShows) {
  const auto mesh = [](const std::string& obj) {
    CTriangleMesh read;
    std::string reason;
    EXPECT_TRUE(ReadModelBytes({obj.begin(), obj.end()}, "m.obj", "", kDefaultMaxTriangles, read, reason)) << reason;
    return read;
  };
  // The card is a unit square upright in the XY plane, and the floor is the same square lying in
  // the XZ plane. The sliver's corners, (0,0,0), (1,1,1) and (2,2,2), lie on one line, so no view
  // gives it any area.
  const CTriangleMesh card = mesh("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n");
  const CTriangleMesh floor = mesh("v 0 0 0\nv 1 0 0\nv 0 0 1\nv 1 0 1\nf 1 2 3\nf 2 4 3\n");
  const CTriangleMesh sliver = mesh("v 0 0 0\nv 1 1 1\nv 2 2 2\nf 1 2 3\n");
  CModelView view;
  view.m_bFitSphere = true;
  view.m_dYaw = 90;
  CDepthMap depth;
  std::string reason;
  // At a yaw of 90 the card is seen exactly edge-on. With m_bFitSphere set this is a success with
  // an empty map, so a turntable can go on past such a step; without it a model that shows nothing
  // is refused, as edge-on.obj is in the next test.
  ASSERT_TRUE(RenderModelDepth(card, view, depth, reason)) << reason;
  EXPECT_TRUE(std::all_of(depth.m_depth.begin(), depth.m_depth.end(), [](auto d) { return d == 0; }));
  // The view still has its yaw of 90, where the card has just been drawn empty. The answer is
  // therefore about the whole turn and not about that one step.
  EXPECT_TRUE(ShowsOnATurn(card, view));
  EXPECT_FALSE(ShowsOnATurn(floor, view)) << "a floor seen level from every side";
  EXPECT_FALSE(ShowsOnATurn(sliver, view)) << "a triangle without area";
  view.m_dPitch = 30;
  EXPECT_TRUE(ShowsOnATurn(floor, view)) << "seen from above, the floor shows";
}

TEST_F(ModelDepthTest, RefusesHostileModels) {
  std::vector<std::uint8_t> stl = EncodeBinaryStl(MakeBox(1, 1, 1));
  // A binary STL spends 50 bytes on a triangle, so taking off 30 leaves 20 bytes of the last one,
  // while the count in the header still includes it.
  std::vector<std::uint8_t> truncated(stl.begin(), stl.end() - 30);
  std::vector<std::uint8_t> claiming = stl;
  const std::uint32_t four_billion = 4000000000u;
  // The triangle count follows the 80-byte header as four bytes, lowest first. Only the count
  // changes, so the file is far shorter than it claims.
  for (int i = 0; i < 4; ++i) claiming[std::size_t(80 + i)] = static_cast<std::uint8_t>(four_billion >> (8 * i));
  std::vector<std::uint8_t> buffer;
  const CMeshData box = MakeBox(1, 1, 1);
  const std::string gltf = EncodeGltf(box, "box.bin", buffer);
  // Puts another name in place of the buffer's, all else being equal, so a refusal is due to the
  // name. The 7 is the length of box.bin.
  const auto buffer_at = [&](const std::string& uri) {
    std::string text = gltf;
    text.replace(text.find("box.bin"), 7, uri);
    return text;
  };
  // This copy lies one folder above the models, so ../box.bin does exist and must be refused for
  // where it is, not because it is missing. The link in inner leads to it, and the copy in inner
  // is the one the models may use.
  Write("box.bin", buffer);
  std::filesystem::create_directory(m_dir / "inner");
  std::filesystem::create_symlink(m_dir / "box.bin", m_dir / "inner/link.bin");
  WriteModelFile(m_dir / "inner/box.bin", buffer);
  std::string many_nodes = gltf;
  std::string nodes = "\"nodes\":[{\"children\":[";
  for (int i = 1; i <= 40; ++i) nodes += std::to_string(i) + (i < 40 ? "," : "]}");
  for (int i = 1; i <= 40; ++i) nodes += ",{\"mesh\":0}";
  // The 19 characters replaced stop short of the closing bracket, which then ends the new list.
  // Node 0 has 40 children that each place the box, so 40 * 12 = 480 triangles come from a mesh of
  // 12, over the limit of 100.
  many_nodes.replace(many_nodes.find("\"nodes\":[{\"mesh\":0}"), 19, nodes);

  const std::vector<std::uint8_t> glb = EncodeGlb(box);
  const auto with_nodes = [&](const std::string& nodeList) {
    std::string text = buffer_at("box.bin");
    text.replace(text.find("\"nodes\":[{\"mesh\":0}]"), 20, "\"nodes\":[" + nodeList + "]");
    return text;
  };
  std::string chain;
  // Node i - 1 has node i as its child. The trailing comma lets the case append the last node,
  // number 300, which holds the mesh.
  for (int i = 1; i <= 300; ++i) chain += "{\"children\":[" + std::to_string(i) + "]},";
  std::string primitives = buffer_at("box.bin");
  const std::string primitive = "{\"attributes\":{\"POSITION\":0},\"indices\":1}";
  std::string copies = primitive;
  for (int i = 0; i < 40; ++i) copies += "," + primitive;
  // With the first one that makes 41 primitives over the same 8 vertices and 36 indices: 41 * 44 =
  // 1804, the number the message must give. The file hardly grows, so its size alone would not
  // show the work it asks for.
  primitives.replace(primitives.find(primitive), primitive.size(), copies);
  const std::string deep = "{\"asset\":{\"version\":\"2.0\"},\"extras\":" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  const struct {
    std::string name;
    std::string bytes;
    // The start of what must stand in the brackets of the message. Where it is empty, any reason
    // will do, and just the fixed wording around it is checked.
    std::string reason;
    const char* why;
  } cases[] = {
      {"truncated.stl", std::string(truncated.begin(), truncated.end()), "", "cut inside a triangle"},
      {"claims.stl", std::string(claiming.begin(), claiming.end()), "it claims 4000000000 triangles",
       "a binary STL claiming four billion triangles"},
      {"index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99\n", "OBJ: vertex index out of range", "a face naming a vertex that is not there"},
      {"nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "a coordinate is not a finite number", "a coordinate that is not a number"},
      {"inf.obj", "v 1e999 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "a coordinate is not a finite number", "an infinite coordinate"},
      {"flat.obj", "v 0 0 0\nv 1 1 1\nv 2 2 2\nf 1 2 3\n", "nothing of it can be seen from the front", "a triangle without area"},
      {"lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n", "it holds no triangles", "lines only: nothing in front"},
      {"empty.obj", "# nothing\n", "", "no geometry at all"},
      {"vertices.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\n"
                       "end_header\n", "the file is too short for the 4000000000 vertex elements",
       "a PLY claiming four billion vertices"},
      {"faces.off", "OFF\n3 4000000000 0\n0 0 0\n1 0 0\n0 1 0\n", "it claims 4000000000 faces",
       "an OFF claiming four billion faces"},
      {"outside.gltf", buffer_at("../box.bin"), "it names a file outside its folder: ../box.bin",
       "a buffer in the folder above"},
      {"absolute.gltf", buffer_at("/etc/passwd"), "it names a file outside its folder: /etc/passwd",
       "a buffer by absolute name"},
      {"url.gltf", buffer_at("http://example.com/box.bin"), "it names a URL, which is not fetched",
       "a buffer on the internet"},
      {"file-url.gltf", buffer_at("file:///etc/passwd"), "it names a URL, which is not fetched", "a file URL"},
      {"many.gltf", many_nodes, "it holds more than the 100 triangles allowed", "one mesh placed 40 times"},
      {"edge-on.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nv 1 0 1\nf 1 2 3\nf 2 4 3\n",
       "nothing of it can be seen from the front", "a floor seen edge-on from the front"},
      {"face.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                   "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n",
       "", "a PLY face naming a vertex that is not there"},
      {"bomb.3mf", ZipClaiming("3D/3dmodel.model", 0xF0000000u), "its archive unpacks to more than",
       "a 3MF archive claiming 4 GB unpacked"},
      {"cut.glb", std::string(glb.begin(), glb.begin() + std::ptrdiff_t(glb.size() / 2)), "", "a binary glTF cut in half"},
      {"deep.gltf", deep, "its JSON nests deeper than 64 levels", "brackets nested 100000 deep"},
      {"chain.gltf", with_nodes(chain + "{\"mesh\":0}"), "its nodes nest deeper than 256 levels",
       "a chain of 300 nodes, each the child of the one before"},
      {"loop.gltf", with_nodes("{\"mesh\":0,\"children\":[1]},{\"children\":[0]}"), "its nodes form a loop",
       "two nodes, each the other's child"},
      {"copies.gltf", primitives, "its meshes claim 1804 vertices and indices, more than the 100 triangles",
       "one buffer's triangles drawn by 41 primitives"},
      {"junk.bin", "just some text\n", "not STL, OBJ, PLY, glTF, 3MF or OFF", "no model at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Write("inner/" + c.name, c.bytes);
    CTriangleMesh mesh;
    std::string reason;
    CDepthMap depth;
    const std::string path = m_dir / ("inner/" + c.name);
    // The limit of 100 leaves room for a plain box of 12 triangles, so the cases built on one are
    // refused for their own fault and not for their size.
    const bool read = ReadModel(path, 100, mesh, reason);
    // Some models, such as flat.obj, may be read without complaint and fail only when drawn, so a
    // case passes if either step refuses it.
    const bool drawn = read && RenderModelDepth(mesh, {}, depth, reason);
    EXPECT_FALSE(drawn);
    // The reader's reason already is the full line with the path, whereas the renderer's is the
    // bare cause. Wrapping the latter lets both be checked against the same line.
    if (read) reason = NotAModel(path, reason);
    const std::string line = path + ": not a model Olmaris can read (" + c.reason;
    EXPECT_EQ(reason.substr(0, line.size()), line);
    EXPECT_EQ(reason.back(), ')');
    // The reason may quote names taken from the model, and it still has to stay on one line.
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  }
  // Beside them, the same buffer read from inside the folder works, and a link that leads out does not.
  const std::string inside = Write("inner/inside.gltf", buffer_at("box.bin"));
  CTriangleMesh mesh;
  std::string reason;
  // The counterpart to the refusals: the same text with a buffer in the model's own folder is read
  // under the same limit, so the rule about folders does not reject everything.
  EXPECT_TRUE(ReadModel(inside, 100, mesh, reason)) << reason;
  const std::string link = Write("inner/link.gltf", buffer_at("link.bin"));
  EXPECT_FALSE(ReadModel(link, 100, mesh, reason));
  // The name link.bin looks harmless, so the refusal must come from where the link leads. The
  // message still gives the name as the model wrote it.
  EXPECT_EQ(reason, NotAModel(link, "it names a file outside its folder: link.bin"));
  EXPECT_FALSE(ReadModel(m_dir / "missing.stl", 100, mesh, reason));
  // A file that is not there gets its own wording, without the claim that it is not a model.
  EXPECT_EQ(reason, m_dir / "missing.stl: no such file");
}

}  // namespace
