// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli with text or a 3-D model as the depth: the real program makes
// the library's depth, checks its options before any work, and refuses
// hostile models in one line, writing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "depth/FontSet.h"
#include "depth/ModelDepth.h"
#include "depth/ModelReader.h"
#include "depth/TextDepth.h"
#include "image/PictureDecode.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"
#include "tools/modelgen/ModelGen.h"

namespace {

// Runs the olmaris-cli executable through a shell and checks exit status, error text and the files
// left behind. Each test gets a fixture with its own scratch folder, seeded with a mask picture
// and a sphere model. Run executes one command line there and returns a CRun, then Saved decodes a
// depth file the run wrote. LibraryText and LibraryModel build the expected depth by calling the
// library in this process, so the program and the library are compared value for value. Exit
// status 2 is expected for bad options, 1 for files that are refused or frames that fail.
struct CRun {
  int m_nStatus;
  std::string m_strErr;
};

class DepthSourceCliTest : public ::testing::Test {
 protected:
  // The mask's pixels are computed from x and y alone, so two runs over Mask.bmp start from
  // identical bytes and their outputs can be compared exactly.
  void SetUp() override {
    WriteBytes(m_dir / "Mask.bmp",
               MakeBmp({.width = 64, .height = 64, .bitCount = 24,
                        .pixel = [](std::int32_t x, std::int32_t y) { return std::uint32_t(x * 7 ^ y * 13) * 40503u; }}));
    WriteModelFile(m_dir / "sphere.stl", EncodeBinaryStl(MakeSphere(1, 24, 48)));
  }

  // The arguments go to the shell unescaped, so callers quote for themselves and may use
  // substitutions such as $(printf ...). Standard output goes to out.txt and is not returned; a
  // second call overwrites both capture files.
  CRun Run(const std::string& args) {
    // The shell changes folder before it starts the program, so a relative OLMARIS_CLI path would
    // be looked up from the scratch folder.
    const std::string command =
        "cd '" + m_dir.Path() + "' && '" OLMARIS_CLI "' " + args + " >out.txt 2>err.txt";
    // Braced initialisers are evaluated left to right, so the command has finished before err.txt
    // is read. Building the result through an ordinary function call would not guarantee that
    // order.
    return {ShellStatus(command), ReadFileText(m_dir / "err.txt")};
  }

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed
  // decode the caller still gets a map and its own comparison goes on.
  CDepthMap Saved(const std::string& name) {
    const std::vector<std::uint8_t> bytes = ReadBytes(m_dir / name);
    CDepthMap depth;
    std::string reason;
    EXPECT_TRUE(DecodeDepth(bytes.data(), bytes.size(), 1 << 30, depth, reason)) << name << ": " << reason;
    // A depth saved at fewer bits would have lost precision, so the width is checked apart from
    // the values.
    EXPECT_EQ(depth.m_nSourceBits, 16);
    return depth;
  }

  CScratchDir m_dir;
};

// Request fields other than text and size keep their defaults, so the result matches only runs
// that give no --font or --bevel.
CDepthMap LibraryText(const std::string& text, std::int32_t width, std::int32_t height) {
  CFontSet fonts;
  std::string note, error;
  EXPECT_TRUE(fonts.Open("", note, error)) << error;
  CTextDepthRequest request;
  request.m_strText = text;
  request.m_nWidth = width;
  request.m_nHeight = height;
  CDepthMap depth;
  EXPECT_TRUE(RenderTextDepth(fonts, request, depth, error)) << error;
  return depth;
}

// Takes a full path, since this process does not share the working folder that Run sets for its
// shell.
CDepthMap LibraryModel(const std::string& path, const CModelView& view) {
  CTriangleMesh mesh;
  std::string error;
  CDepthMap depth;
  EXPECT_TRUE(ReadModel(path, kDefaultMaxTriangles, mesh, error)) << error;
  EXPECT_TRUE(RenderModelDepth(mesh, view, depth, error)) << error;
  return depth;
}

TEST_F(DepthSourceCliTest, TextAndModelsMakeTheLibrarysDepth) {
  // The doubled backslash leaves a backslash and an n in the argument, and the single quotes keep
  // the shell from touching them. LibraryText gets the same two characters, so both sides start
  // from the same text.
  CRun run = Run("--fine Mask.bmp --text 'Hi\\nthere' text.png --save-depth text-depth.png");
  ASSERT_EQ(run.m_nStatus, 0) << run.m_strErr;
  EXPECT_EQ(run.m_strErr, "");
  // With no size option the expected picture is 1280 by 720.
  EXPECT_EQ(Saved("text-depth.png").m_depth, LibraryText("Hi\\nthere", 1280, 720).m_depth);
  // The stereogram is the one its saved depth makes as a picture.
  ASSERT_EQ(Run("--fine Mask.bmp text-depth.png again.png").m_nStatus, 0);
  // Byte equality here shows that saving the depth to PNG and reading it back loses nothing the
  // stereogram depends on.
  EXPECT_EQ(ReadBytes(m_dir / "text.png"), ReadBytes(m_dir / "again.png"));

  run = Run("--dots --width 640 --text W w.png --save-depth w-depth.png");
  ASSERT_EQ(run.m_nStatus, 0) << run.m_strErr;
  // Only the width was given: 640 * 9 / 16 = 360.
  EXPECT_EQ(Saved("w-depth.png").m_depth, LibraryText("W", 640, 360).m_depth) << "--width W gives W x W*9/16";

  run = Run("--dots --model sphere.stl --size 320x200 --view 30,-10 --up x m.png --save-depth m-depth.png");
  ASSERT_EQ(run.m_nStatus, 0) << run.m_strErr;
  // Mirrors the command line: --view 30,-10 is yaw then pitch, and --up x is the plus X axis.
  // Fields not set here must match the program's defaults too.
  CModelView view;
  view.m_nWidth = 320;
  view.m_nHeight = 200;
  view.m_dYaw = 30;
  view.m_dPitch = -10;
  view.m_up = EModelUp::kPlusX;
  EXPECT_EQ(Saved("m-depth.png").m_depth, LibraryModel(m_dir / "sphere.stl", view).m_depth);

  // A picture job saves the depth it resampled.
  WriteBytes(m_dir / "object.bmp", MakeBmp({.width = 40, .height = 20, .bitCount = 24,
                                            .pixel = [](std::int32_t x, std::int32_t) { return x * 6 * 0x010101u; }}));
  // The source is 40 by 20, so a saved width of 200 can only come from the resampled depth, not
  // from a copy of the input.
  run = Run("Mask.bmp object.bmp --size 200x100 o.png --save-depth o-depth.png");
  ASSERT_EQ(run.m_nStatus, 0) << run.m_strErr;
  EXPECT_EQ(Saved("o-depth.png").m_nWidth, 200);
}

TEST_F(DepthSourceCliTest, ASampleModelOfEachFormatDraws) {
  for (const char* model : {"TorusKnot.stl", "Pawn.gltf"}) {
    SCOPED_TRACE(model);
    const CRun run = Run(std::string("--dots --model '" OLMARIS_SAMPLE_MODELS "/") + model + "' sample.png");
    EXPECT_EQ(run.m_nStatus, 0) << run.m_strErr;
    EXPECT_TRUE(std::filesystem::exists(m_dir / "sample.png"));
  }
}

TEST_F(DepthSourceCliTest, OptionsAreCheckedBeforeAnyWork) {
  // Two rows build their text in the shell. printf '\303' emits the single byte 0xC3, which opens
  // a two-byte UTF-8 sequence that never ends. printf 'a%.0s' prints one letter per argument and
  // nothing of the argument itself, so seq 10001 gives 10001 letters, one over the limit.
  const struct {
    std::string args;
    // Holds the start of the message after the program's name; the check is a prefix match, so the
    // real line may run on.
    std::string line;
  } cases[] = {
      {"Mask.bmp --font Serif o.png", "--font needs --text"},
      {"Mask.bmp --bevel 3 o.png", "--bevel needs --text"},
      {"Mask.bmp --up z o.png", "--up needs --model"},
      {"Mask.bmp --max-triangles 9 o.png", "--max-triangles needs --model"},
      {"Mask.bmp --model sphere.stl --up w o.png", "--up takes x, y, z, -x, -y or -z, not 'w'"},
      {"Mask.bmp --model sphere.stl --view 400,0 o.png",
       "--view takes YAW,PITCH in degrees, each from -360 to 360, such as 30,-15, not '400,0'"},
      {"Mask.bmp --model sphere.stl --view 10 o.png",
       "--view takes YAW,PITCH in degrees, each from -360 to 360, such as 30,-15, not '10'"},
      {"Mask.bmp --model sphere.stl --max-triangles 0 o.png",
       "--max-triangles takes a whole number from 1 to 1000000000, not '0'"},
      {"Mask.bmp --text a --bevel -2 o.png", "--bevel takes a width in pixels from 0 to 4096, not '-2'"},
      {"Mask.bmp --text a --model sphere.stl o.png", "--text and --model both give the depth: give one"},
      // Batches and turntables.
      {"Mask.bmp --text a --turn 8 --out-dir frames", "--turn needs --model"},
      {"Mask.bmp Mask.bmp --turn 8 --out-dir frames", "--turn needs --model"},
      {"Mask.bmp --model sphere.stl --turn 8 o.png", "--turn needs --out-dir or --animate"},
      {"Mask.bmp --model sphere.stl --turn 1 --out-dir frames",
       "--turn takes a whole number from 2 to 3600, not '1'"},
      {"Mask.bmp --model sphere.stl --turn 3601 --animate a.gif",
       "--turn takes a whole number from 2 to 3600, not '3601'"},
      {"Mask.bmp Mask.bmp --model sphere.stl --turn 8 --out-dir frames", "--turn takes one MASK"},
      {"--dots Mask.bmp --model sphere.stl --turn 8 --out-dir frames", "--dots --turn takes no operand"},
      {"--model sphere.stl --turn 8 --out-dir frames", "missing MASK"},
      {"--model sphere.stl --out-dir frames", "missing MASK"},
      {"--dots --text a --out-dir frames", "--dots with --text makes one picture: it takes no --out-dir or --animate"},
      {"--dots --model sphere.stl --animate a.gif",
       "--dots with --model makes one picture unless --turn: it takes no --out-dir or --animate alone"},
      {"Mask.bmp Mask.bmp --save-depth d --animate a.gif", "--save-depth takes no --animate"},
      {"Mask.bmp Mask.bmp --save-depth d --out-dir frames --animate a.gif", "--save-depth takes no --animate"},
      {"Mask.bmp Mask.bmp --save-depth ./frames/ --out-dir frames",
       "--save-depth ./frames/ is the --out-dir folder: each depth would be written over its frame"},
      {"Mask.bmp --text a o.png --save-depth d.bmp", "--save-depth takes a name ending in .png, not 'd.bmp'"},
      {"--text a", "missing MASK"},
      {"Mask.bmp --text a o.png extra.png", "too many arguments"},
      {"Mask.bmp --text '' o.png", "--text: the text is empty"},
      {"Mask.bmp --text \"$(printf '\\303')\" o.png", "--text: the text is not UTF-8"},
      {"Mask.bmp --text $(printf 'a%.0s' $(seq 10001)) o.png", "--text: the text is longer than 10000 characters"},
      {"Mask.bmp --text '  \\n ' o.png", "--text: the text draws nothing"},
      {"Mask.bmp --text I --bevel 4000 o.png", "--bevel: a bevel of 4000 px is more than half the letter height"},
      {"--reveal Mask.bmp --text a", "--reveal takes no --text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Only o.png is cleared between rows. A frames folder, a.gif or d left by one row would make
    // the later rows fail as well, so look at the first failure.
    std::filesystem::remove(m_dir / "o.png");
    const CRun run = Run(c.args);
    EXPECT_EQ(run.m_nStatus, 2);
    // rfind with position 0 can match only at the start, which makes this a starts-with test.
    EXPECT_EQ(run.m_strErr.rfind("olmaris-cli: " + c.line, 0), 0u) << run.m_strErr;
    EXPECT_NE(run.m_strErr.find("\nTry 'olmaris-cli --help'.\n"), std::string::npos) << run.m_strErr;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "o.png"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "frames"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "a.gif"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "d"));
  }
}

// The rows from `first` up to before `end` of a decoded picture file.
std::vector<std::uint8_t> Rows(const std::vector<std::uint8_t>& file, std::int32_t first, std::int32_t end) {
  CPicture picture;
  std::string error;
  EXPECT_TRUE(DecodeTexture(file.data(), file.size(), 1 << 30, picture, error)) << error;
  return {picture.Row(first), picture.Row(end)};
}

TEST_F(DepthSourceCliTest, ATurntableTurnsTheModelAtOneSizeOverAStillTexture) {
  WriteModelFile(m_dir / "knot.stl", EncodeBinaryStl(MakeTorusKnot(2, 3, 120, 10)));
  // With --out-dir, --save-depth names a folder, and each depth file there has the same name as
  // its frame.
  CRun run = Run("--fine Mask.bmp --model knot.stl --view 10,0 --turn 8 --size 320x180 --out-dir turn "
                 "--save-depth depths --quiet");
  ASSERT_EQ(run.m_nStatus, 0) << run.m_strErr;
  EXPECT_EQ(run.m_strErr, "");
  std::vector<std::vector<std::uint8_t>> frames;
  std::int32_t top = 0, bottom = 0;
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    // The name is the model's stem and a four-digit step. The fixed three zeros are enough because
    // k stays below 10.
    const std::string name = "knot-000" + std::to_string(k) + ".png";
    const CDepthMap depth = Saved("depths/" + name);
    // Frame k is the model turned 45 degrees a frame beyond --view, fitted by its bounding sphere.
    CModelView view;
    view.m_nWidth = 320;
    view.m_nHeight = 180;
    // Eight steps share 360 degrees, 45 each, so the yaw runs from 10 at k = 0 to 325 at k = 7.
    view.m_dYaw = 10 + 45.0 * k;
    // A bounding sphere measures the same from any yaw, so the scale does not change between
    // frames. Fitting each view's own outline could make the model swell and shrink as it turns.
    view.m_bFitSphere = true;
    EXPECT_EQ(depth.m_depth, LibraryModel(m_dir / "knot.stl", view).m_depth);
    // The silhouette's rows: a turn about the vertical axis keeps its height and place.
    std::int32_t first = 0, last = depth.m_nHeight - 1;
    while (first < last && std::all_of(depth.Row(first), depth.Row(first + 1), [](auto d) { return d == 0; })) ++first;
    while (last > first && std::all_of(depth.Row(last), depth.Row(last + 1), [](auto d) { return d == 0; })) --last;
    // Frame 0 sets the reference rows. The comma operator keeps both assignments under the if.
    if (k == 0) top = first, bottom = last;
    // One row of slack allows for rounding at the edge. The texture comparison below therefore
    // ends before row top - 1, which a later frame's model may reach.
    EXPECT_NEAR(first, top, 1);
    EXPECT_NEAR(last, bottom, 1);
    frames.push_back(ReadBytes(m_dir / ("turn/" + name)));
    // The texture holds still: the rows above the model are the first frame's.
    EXPECT_EQ(Rows(frames.back(), 0, top - 1), Rows(frames.front(), 0, top - 1));
  }
  // With top at 1 the compared row range would be empty and the still-texture check would prove
  // nothing; 2 or more gives it at least one row.
  ASSERT_GT(top, 1);
  // Compares the 28 pairs of the 8 frames, which shows that the stereograms themselves change with
  // the turn, not just the depth files checked above.
  for (std::size_t a = 0; a < frames.size(); ++a)
    for (std::size_t b = a + 1; b < frames.size(); ++b) EXPECT_NE(frames[a], frames[b]) << a << " and " << b;

  // A slice is those frames of the whole turn, byte for byte.
  run = Run("--fine Mask.bmp --model knot.stl --view 10,0 --turn 8 --size 320x180 --frames 6:9 --out-dir part");
  ASSERT_EQ(run.m_nStatus, 0) << run.m_strErr;
  // Frames in a slice keep their number from the whole turn. The range 6:9 reaches past the last
  // step, 7, and the run still succeeds.
  EXPECT_EQ(ReadBytes(m_dir / "part/knot-0006.png"), frames[6]);
  EXPECT_EQ(ReadBytes(m_dir / "part/knot-0007.png"), frames[7]);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "part/knot-0005.png"));

  // A model no step of the turn shows is refused before any folder is made.
  WriteModelFile(m_dir / "floor.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nv 1 0 1\nf 1 2 3\nf 2 4 3\n");
  // The four corners lie at y = 0, so turning the square about the vertical axis keeps it edge-on
  // at each step.
  run = Run("--dots --model floor.obj --turn 4 --out-dir floor");
  EXPECT_EQ(run.m_nStatus, 1);
  EXPECT_EQ(run.m_strErr, "olmaris-cli: floor.obj: not a model Olmaris can read (nothing of it can be seen from any side)\n");
  EXPECT_FALSE(std::filesystem::exists(m_dir / "floor"));
}

TEST_F(DepthSourceCliTest, ABatchDrawsItsDepthOnceOverEachMaskAndSavesEveryFramesDepth) {
  WriteBytes(m_dir / "Stripes.bmp", MakeBmp({.width = 48, .height = 30, .bitCount = 24,
                                             .pixel = [](std::int32_t x, std::int32_t) { return (x % 5) * 0x330000u; }}));
  CRun run = Run("--fine Mask.bmp Stripes.bmp --text Hi --size 320x180 --out-dir masks --save-depth depths --quiet");
  ASSERT_EQ(run.m_nStatus, 0) << run.m_strErr;
  for (const char* mask : {"Mask", "Stripes"}) {
    SCOPED_TRACE(mask);
    // Each frame is the single job's picture with that mask.
    ASSERT_EQ(Run(std::string("--fine ") + mask + ".bmp --text Hi --size 320x180 single.png --overwrite").m_nStatus, 0);
    EXPECT_EQ(ReadBytes(m_dir / ("masks/" + std::string(mask) + ".png")), ReadBytes(m_dir / "single.png"));
    // Both masks must yield the same depth, since it comes from the text and the size alone.
    EXPECT_EQ(Saved("depths/" + std::string(mask) + ".png").m_depth, LibraryText("Hi", 320, 180).m_depth);
  }

  // Depth pictures' batches save the depth each frame was made of, resampled.
  WriteBytes(m_dir / "object.bmp", MakeBmp({.width = 40, .height = 20, .bitCount = 24,
                                            .pixel = [](std::int32_t x, std::int32_t) { return x * 6 * 0x010101u; }}));
  // Frames and depths may share a folder here because --format bmp gives them different
  // extensions: object.bmp beside object.png. With matching names a depth would replace its frame.
  run = Run("Mask.bmp object.bmp --size 200x100 --out-dir objects --format bmp --save-depth objects --quiet");
  ASSERT_EQ(run.m_nStatus, 0) << run.m_strErr;
  EXPECT_TRUE(std::filesystem::exists(m_dir / "objects/object.bmp"));
  EXPECT_EQ(Saved("objects/object.png").m_nWidth, 200) << "beside BMP frames in their own folder";

  // A mask that cannot be read fails its own frame alone.
  WriteBytes(m_dir / "Broken.png", {'n', 'o'});
  run = Run("--fine Mask.bmp Broken.png --text Hi --size 320x180 --out-dir broken --quiet");
  // One failed frame makes the whole batch exit with 1, although the good frame is still written.
  EXPECT_EQ(run.m_nStatus, 1);
  EXPECT_NE(run.m_strErr.find("olmaris-cli: Broken.png: "), std::string::npos) << run.m_strErr;
  EXPECT_NE(run.m_strErr.find("1 of 2 frames failed"), std::string::npos) << run.m_strErr;
  EXPECT_TRUE(std::filesystem::exists(m_dir / "broken/Mask.png"));
}

TEST_F(DepthSourceCliTest, HostileModelsAreRefusedInOneLine) {
  std::vector<std::uint8_t> claiming = EncodeBinaryStl(MakeBox(1, 1, 1));
  // The triangle count follows the 80-byte header, low byte first: 00 28 6B EE reads as
  // 0xEE6B2800. The file still holds only 12 triangles, so the expected message shows that the
  // limit is tested before the file's length.
  claiming[80] = 0x00, claiming[81] = 0x28, claiming[82] = 0x6B, claiming[83] = 0xEE;  // 4 000 000 000
  std::vector<std::uint8_t> nan = EncodeBinaryStl(MakeBox(1, 1, 1));
  // 84 bytes of header and count, then 12 bytes of normal, lead to the first corner. Bytes 2 and 3
  // are the high end of its little-endian float, giving 0x7FC0 on top.
  nan[84 + 12 + 2] = 0xC0, nan[84 + 12 + 3] = 0x7F;  // the first corner's x: a quiet NaN
  std::vector<std::uint8_t> cut = EncodeBinaryStl(MakeBox(1, 1, 1));
  // A whole box takes 84 + 12 * 50 = 684 bytes, so cutting 20 leaves the 664 named in the expected
  // message.
  cut.resize(cut.size() - 20);
  std::vector<std::uint8_t> buffer;
  const std::string gltf = EncodeGltf(MakeBox(1, 1, 1), "BUFFER", buffer);
  // Copies the glTF text and swaps its six-letter placeholder for the given URI. If the
  // placeholder were absent, replace would throw on the npos position.
  const auto at = [&](const std::string& uri) {
    std::string text = gltf;
    return text.replace(text.find("BUFFER"), 6, uri);
  };
  std::filesystem::create_directory(m_dir / "models");
  // The buffer lies one level above the models folder, so ../box.bin does exist and the refusal is
  // about where it is, not about a missing file.
  WriteModelFile(m_dir / "box.bin", buffer);
  const struct {
    std::string file;
    // Binary models are built from iterator pairs, which keep their zero bytes; a C string would
    // end at the first one.
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"claims.stl", std::string(claiming.begin(), claiming.end()),
       "it claims 4000000000 triangles, more than the 20000000 allowed"},
      {"cut.stl", std::string(cut.begin(), cut.end()), "a binary STL file of 664 bytes cannot hold the 12 triangles it claims"},
      {"outside.gltf", at("../box.bin"), "it names a file outside its folder: ../box.bin"},
      {"url.gltf", at("https://example.com/box.bin"), "it names a URL, which is not fetched: https://example.com/box.bin"},
      {"nan.stl", std::string(nan.begin(), nan.end()), "a coordinate is not a finite number"},
      {"lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n", "it holds no triangles"},
      {"edge-on.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n", "nothing of it can be seen from the front"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteModelFile(m_dir / ("models/" + c.file), c.bytes);
    const CRun run = Run("Mask.bmp --model models/" + c.file + " o.png --save-depth d.png");
    EXPECT_EQ(run.m_nStatus, 1);
    // The whole error text is compared, so an extra line, even the --help hint that option errors
    // carry, would fail.
    EXPECT_EQ(run.m_strErr, "olmaris-cli: models/" + c.file + ": not a model Olmaris can read (" + c.reason + ")\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "o.png"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "d.png"));
  }
  // The sphere has 2 * 24 * 48 = 2304 triangles and draws under the default limit in another test,
  // so only the option causes this refusal.
  CRun run = Run("Mask.bmp --model sphere.stl --max-triangles 100 o.png");
  EXPECT_EQ(run.m_nStatus, 1);
  EXPECT_EQ(run.m_strErr,
            "olmaris-cli: sphere.stl: not a model Olmaris can read (it claims 2304 triangles, more than the 100 "
            "allowed)\n");
  run = Run("Mask.bmp --model missing.stl o.png");
  EXPECT_EQ(run.m_nStatus, 1);
  EXPECT_EQ(run.m_strErr, "olmaris-cli: missing.stl: no such file\n");
}

TEST_F(DepthSourceCliTest, AMissingFontIsANoteAndTheDepthIsNeverWrittenOverAFile) {
  // A missing face does not fail the run. The part after the colon is a style, and it carries over
  // to the substitute, hence Bold in the note.
  CRun run = Run("--dots --text Hi --font 'No Such Face:bold' o.png");
  EXPECT_EQ(run.m_nStatus, 0);
  EXPECT_EQ(run.m_strErr, "olmaris-cli: no font \"No Such Face\" installed; using DejaVu Sans Bold\n");

  // Not over an input, nor over the stereogram, nor over a file that is no output of the program's.
  WriteBytes(m_dir / "notes.png", {'m', 'i', 'n', 'e'});
  ASSERT_EQ(Run("--dots --text Hi first.png --save-depth object.png").m_nStatus, 0);
  // The depth a run saved carries the program's mark, so running it again replaces it.
  ASSERT_EQ(Run("--dots --text Hi first.png --save-depth object.png").m_nStatus, 0);
  // object.png carries the program's mark and could be replaced, so this refusal comes from its
  // being the depth input of the same run.
  run = Run("Mask.bmp object.png o2.png --save-depth object.png");
  EXPECT_EQ(run.m_nStatus, 1);
  EXPECT_NE(run.m_strErr.find("object.png"), std::string::npos) << run.m_strErr;
  // The two names differ in spelling but mean one file, so paths have to be compared by what they
  // point to. This counts as an option error, with status 2.
  run = Run("Mask.bmp --text a o3.png --save-depth ./o3.png");
  EXPECT_EQ(run.m_nStatus, 2);
  EXPECT_EQ(run.m_strErr.rfind("olmaris-cli: --save-depth ./o3.png names OUTPUT itself\n", 0), 0u) << run.m_strErr;
  run = Run("Mask.bmp --text a o4.png --save-depth notes.png");
  EXPECT_EQ(run.m_nStatus, 1);
  EXPECT_NE(run.m_strErr.find("notes.png"), std::string::npos) << run.m_strErr;
  EXPECT_EQ(ReadBytes(m_dir / "notes.png"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
  // The stereogram must be absent too: a refused depth target leaves no half-finished pair of
  // outputs.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "o4.png"));
  // The same unmarked file is accepted as a target once --overwrite is given.
  EXPECT_EQ(Run("Mask.bmp --text a o5.png --save-depth notes.png --overwrite").m_nStatus, 0);
}

}  // namespace
