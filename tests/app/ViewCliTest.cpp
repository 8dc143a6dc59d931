// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli's pairs, anaglyphs and wiggles end to end: the real program's
// files against the library's, every option value refused before work, and
// hostile inputs stopping the job with one line and nothing written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/StudioJob.h"
#include "image/AnimationWriter.h"
#include "image/PictureDecode.h"
#include "image/Random.h"
#include "image/Resize.h"
#include "stereo/Anaglyph.h"
#include "stereo/StereoPair.h"
#include "support/BmpBuilder.h"
#include "support/PictureFiles.h"
#include "support/TestSupport.h"

namespace {

// What one run of the program leaves behind: the value ShellStatus gives for the command, and the
// text sent to standard error. Standard output is not captured.
struct CliResult {
  int status;
  std::string err;
};

// The expected side of a comparison starts from the same file the program reads, decoded by the
// library under the default pixel limit. A failure is recorded with its reason and the test goes
// on, because an ASSERT cannot be used in a function that returns a value.
CPicture DecodedPicture(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  CPicture picture;
  std::string reason;
  EXPECT_TRUE(DecodeTexture(bytes.data(), bytes.size(), kDefaultMaxPixels, picture, reason)) << reason;
  return picture;
}

// The depth as the job reads it, at the picture's size.
CDepthMap DecodedDepth(const std::string& path, const CPicture& picture) {
  const Bytes bytes = ReadBytes(path);
  // ResizeDepth runs even when the sizes already agree, as with the 90 x 30 depth.bmp, so one path
  // serves both that map and the 45 x 15 ramp.
  CDepthMap depth, resized;
  std::string reason;
  EXPECT_TRUE(DecodeDepth(bytes.data(), bytes.size(), kDefaultMaxPixels, depth, reason)) << reason;
  EXPECT_TRUE(ResizeDepth(depth, picture.m_nWidth, picture.m_nHeight, resized));
  return resized;
}

// The files a studio job writes, with the mark of its outputs.
Bytes Png(const CPicture& picture, int level = -1) {
  // The level goes to the encoder as given. Commands without --png-level are compared at the
  // default of -1, and a command that sets a level has to be matched by the same number here, or
  // the bytes may differ.
  Bytes bytes;
  std::string reason;
  EXPECT_TRUE(EncodeStudioPicture(picture, EStudioFormat::kPng, level, bytes, reason)) << reason;
  return bytes;
}

Bytes Bmp(const CPicture& picture) {
  Bytes bytes;
  std::string reason;
  EXPECT_TRUE(EncodeStudioPicture(picture, EStudioFormat::kBmp, -1, bytes, reason)) << reason;
  return bytes;
}

// GoogleTest builds a new fixture for each test, so SetUp writes the three input files anew and
// what one test damages or leaves behind cannot reach the next.
class ViewCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 90 x 30 picture of noise, and its depth: a box at full height and
    // one at half over a black background.
    CPicture picture;
    picture.Allocate(90, 30);
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    CRandom random(4);
    for (std::uint8_t& byte : picture.m_rgb) byte = static_cast<std::uint8_t>(random.Below(256));
    WriteBytes(m_dir / "image.png", MakePng(RgbPngLayout(picture)));
    WriteBytes(m_dir / "depth.bmp", MakeBmp({.width = 90, .height = 30, .bitCount = 24,
                                             .pixel = [](std::int32_t x, std::int32_t y) {
                                               // Rows 5 to 24 hold the boxes: columns 15 to 39 are
                                               // white and columns 55 to 74 are 0x80 of 0xFF. So
                                               // (20, 10) is full height, (60, 10) half and (45,
                                               // 10) background. The returns all need the u suffix,
                                               // since a lambda's deduced return type must be the
                                               // same in each.
                                               if (y < 5 || y >= 25) return 0u;
                                               return x >= 15 && x < 40 ? 0xFFFFFFu : x >= 55 && x < 75 ? 0x808080u
                                                                                                        : 0u;
                                             }}));
    // Half the size at 16 bits, a ramp: resampled to the picture, at full precision.
    PngLayout ramp{.width = 45, .height = 15, .bitDepth = 16, .colourType = 0};
    // Samples are appended row by row, left to right. The step of 1489 takes the last column to 44
    // * 1489 = 65516, just inside 16 bits; a step of 1490 would give 65560 and wrap round to 24.
    for (std::int32_t y = 0; y < 15; ++y)
      for (std::int32_t x = 0; x < 45; ++x) ramp.samples.push_back(static_cast<std::uint16_t>(x * 1489));
    WriteBytes(m_dir / "ramp16.png", MakePng(ramp));
  }

  // Runs the program inside the scratch folder, so that args can use bare file names and error
  // messages repeat them without a path. The args are not quoted as a whole: the shell splits
  // them, which is how '' in a case becomes an empty argument.
  CliResult Run(const std::string& args) {
    const std::string command = "cd '" + m_dir.Path() + "' && '" OLMARIS_CLI "' " + args + " 2>err.txt";
    // The order matters: a braced list is evaluated from left to right, so the command has
    // finished writing err.txt before the file is read.
    return {ShellStatus(command), ReadFileText(m_dir / "err.txt")};
  }

  std::string Path(const std::string& name) const { return m_dir / name; }

  CScratchDir m_dir;
};

// Calls the library directly with the options a case's command line stands for. An error is
// recorded with the library's own text, and whatever picture there is goes on to the comparison.
CPicture Pair(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options, EPairLayout layout,
              bool crossEyed) {
  CPicture pair;
  std::string error;
  EXPECT_TRUE(RenderPair(picture, depth, options, layout, crossEyed, pair, error)) << error;
  return pair;
}

CPicture Anaglyph(const CPicture& picture, const CDepthMap& depth, const CViewOptions& options,
                  EAnaglyphColours colours) {
  CPicture anaglyph;
  std::string error;
  EXPECT_TRUE(RenderAnaglyph(picture, depth, options, colours, anaglyph, error)) << error;
  return anaglyph;
}

// Builds the animation as the program is expected to: one frame for each entry of WiggleViewOrder,
// in that order, each drawn at the position ViewPosition gives for it. The view options are the
// defaults, so it can only match commands that leave parallax, screen and inversion alone.
Bytes Wiggle(const CPicture& picture, const CDepthMap& depth, AnimationFormat format, std::int32_t fps,
             std::int32_t views) {
  const auto writer = CAnimationWriter::Create(format, fps);
  for (const std::int32_t v : WiggleViewOrder(views)) {
    CPicture frame;
    std::string error;
    EXPECT_TRUE(RenderView(picture, depth, {}, ViewPosition(v, views), frame, error)) << error;
    EXPECT_TRUE(writer->AddFrame(frame));
  }
  // The writer must be finished before its bytes are taken, as the end of the animation is not
  // there until then.
  EXPECT_TRUE(writer->Finish());
  return writer->TakeBytes();
}

TEST_F(ViewCliTest, OutputsAreTheLibrarysBytes) {
  // The inputs are decoded once and the lambdas below hold them by reference, so these three must
  // outlive the loop that calls the lambdas.
  const CPicture picture = DecodedPicture(Path("image.png"));
  const CDepthMap depth = DecodedDepth(Path("depth.bmp"), picture);
  const CDepthMap ramp = DecodedDepth(Path("ramp16.png"), picture);
  struct Case {
    const char* why;
    std::string args, output;
    // A function rather than ready bytes: the expected file is made inside the loop, where
    // SCOPED_TRACE adds the case's description to failures in the helpers too.
    std::function<Bytes()> expected;
  } cases[] = {
      {"a pair side by side for parallel eyes", "--pair image.png depth.bmp o.png", "o.png",
       [&] { return Png(Pair(picture, depth, {}, EPairLayout::kFull, false)); }},
      {"half width for crossed eyes, as BMP", "--pair --pair-layout half --cross-eyed image.png depth.bmp o.BMP",
       "o.BMP", [&] { return Bmp(Pair(picture, depth, {}, EPairLayout::kHalf, true)); }},
      {"over-under, deeper, the screen inside the depth, inverted",
       "image.png --pair-layout=over-under --parallax 6.5 --screen 40 --invert --pair depth.bmp o.png", "o.png",
       [&] {
         // Members left out of a designated initialiser keep their defaults, so the options name
         // just what the command line changes. The args also mix options and operands and use the
         // --name=value form, to show that neither changes the result.
         const CViewOptions options{.m_dParallaxPercent = 6.5, .m_dScreenPercent = 40, .m_bInvert = true};
         return Png(Pair(picture, depth, options, EPairLayout::kOverUnder, false));
       }},
      {"a smaller depth at 16 bits, resampled", "--pair image.png ramp16.png o.png", "o.png",
       [&] { return Png(Pair(picture, ramp, {}, EPairLayout::kFull, false)); }},
      {"an anaglyph by least squares", "--anaglyph image.png depth.bmp o.png", "o.png",
       [&] { return Png(Anaglyph(picture, depth, {}, EAnaglyphColours::kDubois)); }},
      {"grey, spelt the American way", "--anaglyph --anaglyph-colors grey image.png depth.bmp o.png", "o.png",
       [&] { return Png(Anaglyph(picture, depth, {}, EAnaglyphColours::kGrey)); }},
      {"plain, the smallest PNG, the least parallax",
       "--anaglyph --anaglyph-colours plain --png-level 9 --parallax 0.1 image.png depth.bmp o.png", "o.png",
       [&] { return Png(Anaglyph(picture, depth, {.m_dParallaxPercent = 0.1}, EAnaglyphColours::kPlain), 9); }},
      {"a wiggle of two views at 8 frames a second", "--wiggle image.png depth.bmp w.gif", "w.gif",
       [&] { return Wiggle(picture, depth, AnimationFormat::gif, kDefaultWiggleFps, 2); }},
      {"four views in WebP at a rate of its own", "--wiggle --wiggle-views 4 --fps 12 image.png depth.bmp w.webp",
       "w.webp", [&] { return Wiggle(picture, depth, AnimationFormat::webp, 12, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Most cases share the name o.png. Without the removal, a run that wrote nothing would leave
    // the previous case's file to be compared. Removing a file that is not there is no error.
    std::filesystem::remove(Path(c.output));
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 0);
    // A job that succeeds says nothing on standard error, so even a stray warning fails the case.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(Path(c.output)), c.expected());
  }
}

TEST_F(ViewCliTest, OptionValuesAreRefusedBeforeAnyWork) {
  // The leading space lets the operands be appended straight to the last option.
  const std::string files = " image.png depth.bmp o.png";
  struct Case {
    const char* why;
    // Just the middle of the message: the program's name before it and the hint about --help after
    // it are added in the comparison below.
    std::string args, err;
  } cases[] = {
      {"the stereogram's depth", "--pair --depth 30" + files,
       "--pair takes no --depth (--parallax sets how deep the views are)"},
      {"a stereogram's option", "--anaglyph --dots" + files, "--anaglyph takes no --dots"},
      {"crossed eyes mean nothing through glasses", "--anaglyph --cross-eyed" + files,
       "--anaglyph takes no --cross-eyed"},
      {"nor many pictures", "--pair --out-dir d" + files, "--pair takes no --out-dir"},
      {"two outputs at once", "--pair --wiggle" + files, "--pair and --wiggle both choose what is made: give one"},
      {"a layout without a pair", "--pair-layout half" + files, "--pair-layout needs --pair"},
      {"a layout of another output", "--anaglyph --pair-layout half" + files, "--anaglyph takes no --pair-layout"},
      {"an unknown layout", "--pair --pair-layout sideways" + files,
       "--pair-layout takes full, half or over-under, not 'sideways'"},
      {"unknown colours", "--anaglyph --anaglyph-colours red-blue" + files,
       "--anaglyph-colours takes plain, dubois or grey, not 'red-blue'"},
      {"one view is no wiggle", "--wiggle --wiggle-views 1 image.png depth.bmp w.gif",
       "--wiggle-views takes a whole number from 2 to 16, not '1'"},
      {"too many views", "--wiggle --wiggle-views 17 image.png depth.bmp w.gif",
       "--wiggle-views takes a whole number from 2 to 16, not '17'"},
      {"too little parallax", "--pair --parallax 0.05" + files, "--parallax takes a percentage from 0.1 to 10, not '0.05'"},
      {"too much parallax", "--pair --parallax 11" + files, "--parallax takes a percentage from 0.1 to 10, not '11'"},
      {"parallax not a number", "--pair --parallax three" + files,
       "--parallax takes a percentage from 0.1 to 10, not 'three'"},
      {"parallax without views", "--parallax 2 MaskPanda.bmp ObjHeart.bmp", "--parallax needs --pair, --anaglyph or --wiggle"},
      {"a screen past white", "--pair --screen 101" + files, "--screen takes a percentage from 0 to 100, not '101'"},
      {"a rate a GIF cannot keep", "--wiggle --fps 60 image.png depth.bmp w.gif",
       "--fps for w.gif takes a whole number from 1 to 50, not '60'"},
      {"a rate for a still picture", "--pair --fps 5" + files, "--pair takes no --fps"},
      {"no OUTPUT", "--pair image.png depth.bmp", "missing IMAGE, DEPTH or OUTPUT"},
      {"too many operands", "--anaglyph image.png depth.bmp o.png p.png", "too many arguments"},
      {"an empty OUTPUT", "--pair image.png depth.bmp ''", "empty OUTPUT"},
      {"a pair is no animation", "--pair image.png depth.bmp o.gif",
       "OUTPUT 'o.gif' must end in .bmp or .png (the formats a studio job writes)"},
      {"a wiggle is one", "--wiggle image.png depth.bmp w.png",
       "OUTPUT 'w.png' must end in .gif or .webp (the formats of an animation)"},
      {"the reveal reads a stereogram", "--reveal --pair" + files, "--reveal takes no --pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The operands need not exist for an option to be refused. MaskPanda.bmp and ObjHeart.bmp are
    // not written by SetUp, yet the complaint has to be about --parallax and not about a file that
    // cannot be opened.
    const CliResult result = Run(c.args);
    // A mistake on the command line ends with status 2, whereas a job that fails on its files ends
    // with 1, as the next test expects.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "olmaris-cli: " + c.err + "\nTry 'olmaris-cli --help'.\n");
  }
  // One look after the loop is enough, as no case removes anything: a file made by an earlier case
  // would still be here. A new case that names another output needs its name in this list.
  for (const char* name : {"o.png", "o.gif", "w.gif", "w.png", "p.png", "d"})
    EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
}

// Files no reader should take, or not whole, and outputs that would destroy
// an input: each stops the job with one line naming the file, and a file
// already at OUTPUT keeps its bytes, even one it was told to replace.
TEST_F(ViewCliTest, HostileInputsStopTheJobWithOneLine) {
  CPicture small;
  small.Allocate(6, 4);
  const Bytes png = MakePng(RgbPngLayout(small));
  // Whole image data for 6 x 4 pixels under a header that claims 100000 x 100000, which is ten
  // billion pixels. It has to be refused for the claim.
  Bytes hugePng = png;
  SetPngSize(hugePng, 100000, 100000);
  WriteBytes(Path("empty.png"), Bytes{});
  WriteBytes(Path("huge.png"), hugePng);
  WriteBytes(Path("cut.png"), Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)));
  WriteBytes(Path("notes.txt"), {'h', 'i', '\n'});
  // The .gif name is needed because a wiggle's OUTPUT must end in .gif or .webp. It lets one file
  // be both a readable depth and an acceptable output name.
  WriteBytes(Path("depth.gif"), ReadBytes(Path("depth.bmp")));  // a bitmap, whatever its name
  std::filesystem::create_directory(Path("folder.png"));
  const Bytes mine = {'m', 'i', 'n', 'e'};
  struct Case {
    const char* why;
    // The file the error line must name first. It is an input in most cases, and the output itself
    // where the two are the same file.
    std::string args, output, named;
  } cases[] = {
      {"an empty depth", "--pair --overwrite image.png empty.png out.png", "out.png", "empty.png"},
      {"a depth claiming 100000 x 100000", "--anaglyph --overwrite image.png huge.png out.png", "out.png", "huge.png"},
      {"a picture cut in half", "--pair --overwrite cut.png depth.bmp out.png", "out.png", "cut.png"},
      {"a text for a picture", "--wiggle notes.txt depth.bmp out.gif", "out.gif", "notes.txt"},
      {"a folder", "--pair --overwrite folder.png depth.bmp out.png", "out.png", "folder.png"},
      {"an endless device", "--anaglyph --overwrite image.png /dev/zero out.png", "out.png", "/dev/zero"},
      {"more pixels than allowed", "--pair --overwrite --max-pixels 100 image.png depth.bmp out.png", "out.png", "image.png"},
      {"the output is the picture", "--pair --overwrite image.png depth.bmp image.png", "image.png", "image.png"},
      {"the output is the depth", "--wiggle image.png depth.gif depth.gif", "depth.gif", "depth.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Where the output is also an input, the file must keep its real contents. Writing the marker
    // bytes over it would make the job fail for an unreadable input instead of for the clash of
    // names.
    const bool isInput = c.output == "image.png" || c.output == "depth.gif";
    const Bytes before = isInput ? ReadBytes(Path(c.output)) : mine;
    // Put back for each case, so that one which damaged the file cannot upset those after it. The
    // wiggle cases give no --overwrite, since a wiggle refuses that option with status 2.
    if (!isInput) WriteBytes(Path(c.output), mine);
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 1);
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // beginning of the line. The reason after the file's name is left free.
    EXPECT_EQ(result.err.rfind("olmaris-cli: " + c.named + ": ", 0), 0u) << result.err;
    // The first newline has to be the last character, which means exactly one line. Empty output
    // would also pass here, as both sides become npos, but the check above has already failed it.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(ReadBytes(Path(c.output)), before);
  }
}

// A pair or an anaglyph replaces only a file a studio job wrote, unless told
// to; an animation carries no mark, and is replaced as --animate replaces one.
TEST_F(ViewCliTest, OnlyOwnOutputsAreReplacedWithoutOverwrite) {
  // The test's own PNG builder made these bytes, so they lack the mark of a studio job and count
  // as somebody's picture.
  WriteBytes(Path("photo.png"), ReadBytes(Path("image.png")));
  const CliResult refused = Run("--pair image.png depth.bmp photo.png");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "olmaris-cli: --pair takes IMAGE DEPTH OUTPUT: photo.png is an existing picture; add --overwrite to "
            "replace it\n");
  EXPECT_EQ(ReadBytes(Path("photo.png")), ReadBytes(Path("image.png")));
  // An ASSERT, because the run after it relies on photo.png now being a studio job's output. Had
  // this failed, the later refusal would say nothing about the rule.
  ASSERT_EQ(Run("--anaglyph --overwrite image.png depth.bmp photo.png").status, 0);
  EXPECT_NE(ReadBytes(Path("photo.png")), ReadBytes(Path("image.png")));
  // Its own output again, and a wiggle over a wiggle.
  EXPECT_EQ(Run("--pair image.png depth.bmp photo.png").status, 0);
  // The first wiggle must exist before the second can replace it. The second asks for three views
  // and still needs no option to do so.
  ASSERT_EQ(Run("--wiggle image.png depth.bmp w.gif").status, 0);
  EXPECT_EQ(Run("--wiggle --wiggle-views 3 image.png depth.bmp w.gif").status, 0);
  EXPECT_EQ(Run("--wiggle --overwrite image.png depth.bmp w.gif").err,
            "olmaris-cli: --wiggle takes no --overwrite\nTry 'olmaris-cli --help'.\n");
}

}  // namespace
