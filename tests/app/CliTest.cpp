// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli end to end: the real executable on fixtures the test writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>

#include "app/StudioJob.h"
#include "image/AnimationWriter.h"
#include "image/DibImage.h"
#include "image/PictureConvert.h"
#include "image/PictureDecode.h"
#include "image/PictureEncode.h"
#include "image/Resize.h"
#include "stereo/FineRenderer.h"
#include "stereo/Guides.h"
#include "stereo/Reveal.h"
#include "stereo/StereoImage.h"
#include "support/BmpBuilder.h"
#include "support/PictureFiles.h"
#include "support/TestSupport.h"

namespace {

struct CliResult {
  int status;
  std::string out, err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(m_dir / "MaskPanda.bmp",
               MakeBmp({.width = 70, .height = 10, .bitCount = 32,
                        .pixel = [](std::int32_t x, std::int32_t y) { return std::uint32_t(x ^ y) * 40503u; }}));
    WriteBytes(m_dir / "ObjHeart.bmp",
               MakeBmp({.width = 90, .height = 30, .bitCount = 24,
                        .pixel = [](std::int32_t x, std::int32_t) { return x > 30 ? 0xFFFFFFu : 0u; }}));
    // A viewer that must never be started: it leaves a mark when it is.
    std::filesystem::create_directory(m_dir / "bin");
    std::ofstream viewer(m_dir / "bin/pbrush.exe");
    viewer << "#!/bin/sh\ntouch \"" << m_dir / "viewer-started" << "\"\n";
    viewer.close();
    std::filesystem::permissions(m_dir / "bin/pbrush.exe", std::filesystem::perms::owner_all);
  }

  // Runs the program in the scratch folder with the given arguments (already
  // quoted); `prefix` goes before it on the shell's line.
  CliResult Run(const std::string& args, const std::string& prefix = "") {
    const std::string command = "cd '" + m_dir.Path() + "' && PATH='" + (m_dir / "bin") + "':\"$PATH\" " + prefix +
                                " '" OLMARIS_CLI "' " + args + " >out.txt 2>err.txt";
    return {ShellStatus(command), ReadFileText(m_dir / "out.txt"), ReadFileText(m_dir / "err.txt")};
  }

  CScratchDir m_dir;
};

TEST_F(CliTest, WritesTheDefaultOutputInTheCurrentDirectory) {
  const CliResult result = Run("MaskPanda.bmp ObjHeart.bmp");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<std::uint8_t> output = ReadBytes(m_dir / "~TempOut.bmp");
  ASSERT_GT(output.size(), 54u);
  EXPECT_EQ(output[0], 'B');
  EXPECT_EQ(output[14 + 14], 32);  // the mask's bit count
  EXPECT_FALSE(std::filesystem::exists(m_dir / "viewer-started"));
}

TEST_F(CliTest, WritesOutputExactlyAsNamedWithTheSameBytes) {
  ASSERT_EQ(Run("MaskPanda.bmp ObjHeart.bmp").status, 0);
  const CliResult result = Run("MaskPanda.bmp ObjHeart.bmp 'my result'");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadBytes(m_dir / "my result"), ReadBytes(m_dir / "~TempOut.bmp"));
}

TEST_F(CliTest, MessagesGoToStandardErrorOneLineEach) {
  WriteBytes(m_dir / "Broken.bmp", {'X', 'Y', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  struct Case {
    const char* why;
    std::string args, err;
  } cases[] = {
      {"wrong extension", "MaskDot.gif ObjHeart.bmp", "olmaris-cli: MaskDot.gif is not a suitable BMP file.\n"},
      {"missing object", "MaskPanda.bmp ObjMan.bmp", "olmaris-cli: ObjMan is not a suitable BMP file.\n"},
      {"reader message first", "Broken.bmp ObjHeart.bmp",
       "olmaris-cli: " + (m_dir / "Broken.BMP.bmp") + "\nolmaris-cli: Broken is not a suitable BMP file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir / "~TempOut.bmp"));
}

TEST_F(CliTest, UsageErrorsAndInformation) {
  struct Case {
    std::string args;
    int status;
    bool helpOnStdout;
  } cases[] = {
      {"", 2, false}, {"MaskPanda.bmp", 2, false}, {"a.bmp b.bmp c d", 2, false},
      {"--frobnicate a.bmp b.bmp", 2, false}, {"--help", 0, true},
      {"MaskPanda.bmp ObjHeart.bmp ''", 2, false},  // an empty OUTPUT is no ~TempOut.bmp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out.find("Usage: olmaris-cli") != std::string::npos, c.helpOnStdout);
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir / "~TempOut.bmp"));
  EXPECT_EQ(Run("MaskPanda.bmp ObjHeart.bmp ''").err, "olmaris-cli: empty OUTPUT\nTry 'olmaris-cli --help'.\n");
  EXPECT_EQ(Run("--version").out, "olmaris-cli 1.0\n");
  // After "--" a name may start with a dash.
  std::filesystem::copy_file(m_dir / "MaskPanda.bmp", m_dir / "-mask.bmp");
  EXPECT_EQ(Run("-- -mask.bmp ObjHeart.bmp").status, 0);
}

TEST_F(CliTest, UnwritableOutputIsAFileError) {
  std::filesystem::create_directory(m_dir / "taken");
  const CliResult result = Run("MaskPanda.bmp ObjHeart.bmp taken");
  EXPECT_EQ(result.status, 1);
  // One line, naming the file as it was given.
  EXPECT_EQ(result.err.rfind("olmaris-cli: ", 0), 0u);
  EXPECT_NE(result.err.find(" taken"), std::string::npos);
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
}

TEST_F(CliTest, ClassicBytesWithAndWithoutTheEndOfOptions) {
  ASSERT_EQ(Run("MaskPanda.bmp ObjHeart.bmp").status, 0);
  const std::vector<std::uint8_t> classic = ReadBytes(m_dir / "~TempOut.bmp");
  struct Case {
    const char* why;
    std::string args, output;
  } cases[] = {
      {"after --", "-- MaskPanda.bmp ObjHeart.bmp a.bmp", "a.bmp"},
      {"-- between the operands", "MaskPanda.bmp -- ObjHeart.bmp b.png", "b.png"},  // classic: BMP whatever the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(m_dir / c.output);
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(m_dir / c.output), classic);
  }
}

TEST_F(CliTest, StudioJobWritesWhatTheLibraryMakes) {
  const CliResult result = Run("--depth 20 MaskPanda.bmp --invert ObjHeart.bmp studio.bmp");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::string error;
  ASSERT_TRUE(RunStudioJob({.m_fine = {.m_dDepthPercent = 20, .m_bInvert = true}}, m_dir / "MaskPanda.bmp",
                           m_dir / "ObjHeart.bmp", m_dir / "library.bmp", error))
      << error;
  EXPECT_EQ(ReadBytes(m_dir / "studio.bmp"), ReadBytes(m_dir / "library.bmp"));

  // Without OUTPUT, the classic name in the current directory.
  ASSERT_EQ(Run("--depth=20 --invert MaskPanda.bmp ObjHeart.bmp").status, 0);
  EXPECT_EQ(ReadBytes(m_dir / "~TempOut.bmp"), ReadBytes(m_dir / "library.bmp"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "viewer-started"));
}

TEST_F(CliTest, StudioRefusalsAreOneLineAndWriteNothing) {
  WriteBytes(m_dir / "notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  struct Case {
    const char* why;
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"an output format that is not written", "--invert MaskPanda.bmp ObjHeart.bmp out.jpg", 2,
       "olmaris-cli: OUTPUT 'out.jpg' must end in .bmp or .png (the formats a studio job writes)\n"
       "Try 'olmaris-cli --help'.\n"},
      {"a bad value", "--depth 70 MaskPanda.bmp ObjHeart.bmp out.bmp", 2,
       "olmaris-cli: --depth takes a percentage from 1 to 60, not '70'\nTry 'olmaris-cli --help'.\n"},
      {"a name that is not a picture keeps the classic refusal", "MaskPanda.bmp notes.txt out.bmp", 1,
       "olmaris-cli: notes.txt is not a suitable BMP file.\n"},
      {"an OUTPUT in a missing folder", "--fine MaskPanda.bmp ObjHeart.bmp nodir/out.png", 1,
       "olmaris-cli: nodir/out.png: the folder nodir does not exist\n"},
      {"a link into a missing folder", "--fine MaskPanda.bmp ObjHeart.bmp dangling.png", 1,
       "olmaris-cli: dangling.png: a link into a missing folder (gone/out.png)\n"},
      {"a width too large names the option", "--fine --width 200000 MaskPanda.bmp ObjHeart.bmp out.png", 1,
       "olmaris-cli: ObjHeart.bmp: too large at --width 200000 (200000x66667 pixels, more than --max-pixels "
       "allows: 100000000)\n"},
  };
  std::filesystem::create_symlink("gone/out.png", m_dir / "dangling.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
  }
  // A job that stops: one line naming the file.
  const CliResult result = Run("--invert MaskPanda.bmp notes.txt out.bmp");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("olmaris-cli: notes.txt: ", 0), 0u) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out.bmp"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out.jpg"));
}

// Files no reader should take, or not whole: each stops the job with one
// line naming the file, writes nothing, and ends neither in a crash nor in
// an allocation of the size the file claims.
TEST_F(CliTest, HostileInputsStopTheJobWithOneLine) {
  CPicture picture;
  picture.Allocate(6, 4);
  const Bytes png = MakePng(RgbPngLayout(picture));
  Bytes hugePng = png;
  SetPngSize(hugePng, 100000, 100000);
  Bytes hugeJpeg = MakeJpeg(picture, 90);
  for (std::size_t i = 2; i + 9 < hugeJpeg.size(); ++i)
    if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {  // the frame header: height, width
      PutLe16(hugeJpeg, i + 5, 0xDCFF);
      PutLe16(hugeJpeg, i + 7, 0xDCFF);
      break;
    }
  Bytes negativeWidth = MakeBmp({.width = 6, .height = 4, .bitCount = 24});
  PutLe32(negativeWidth, InfoField(4), static_cast<std::uint32_t>(-6));
  WriteBytes(m_dir / "empty.png", Bytes{});
  WriteBytes(m_dir / "huge.png", hugePng);
  WriteBytes(m_dir / "huge.jpg", hugeJpeg);
  WriteBytes(m_dir / "cut.png", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)));
  WriteBytes(m_dir / "negative.bmp", negativeWidth);
  WriteBytes(m_dir / "texture.png", png);
  std::filesystem::create_directory(m_dir / "folder.png");
  ASSERT_EQ(std::system(("mkfifo '" + (m_dir / "pipe.png") + "'").c_str()), 0);
  struct Case {
    const char* why;
    std::string args, named;
  } cases[] = {
      {"an empty file", "--fine MaskPanda.bmp empty.png out.png", "empty.png"},
      {"a PNG claiming 100000 x 100000", "--fine MaskPanda.bmp huge.png out.png", "huge.png"},
      {"a JPEG claiming 65500 x 65500", "--fine MaskPanda.bmp huge.jpg out.png", "huge.jpg"},
      {"a PNG cut in half", "--fine MaskPanda.bmp cut.png out.png", "cut.png"},
      {"a BMP of negative width, as the texture", "--fine negative.bmp ObjHeart.bmp out.png", "negative.bmp"},
      {"a folder", "--fine MaskPanda.bmp folder.png out.png", "folder.png"},
      {"a pipe nobody writes to, never waited on", "--fine MaskPanda.bmp pipe.png out.png", "pipe.png"},
      {"an endless device", "--fine MaskPanda.bmp /dev/zero out.png", "/dev/zero"},
      {"the stereogram to reveal", "--reveal huge.png out.png", "huge.png"},
      {"the output is the mask", "--fine texture.png ObjHeart.bmp texture.png", "texture.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("olmaris-cli: " + c.named + ": ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out.png"));
  }
  EXPECT_EQ(ReadBytes(m_dir / "texture.png"), png);
}

TEST_F(CliTest, BatchFramesNeverWriteOverTheirInputs) {
  WriteBytes(m_dir / "texture.png", MakePng(RgbPngLayout([] {
               CPicture picture;
               picture.Allocate(30, 4);
               return picture;
             }())));
  const Bytes object = ReadBytes(m_dir / "ObjHeart.bmp"), mask = ReadBytes(m_dir / "texture.png");
  // The object's frame in its own folder at its own format: that frame fails.
  CliResult result = Run("--fine --quiet --format bmp --out-dir . texture.png ObjHeart.bmp");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "olmaris-cli: ./ObjHeart.bmp: the output is also an input; nothing was written\n"
            "olmaris-cli: 1 of 1 frames failed\n");
  // An object named as the mask would write its frame over the mask: nothing starts.
  std::filesystem::create_directory(m_dir / "in");
  WriteBytes(m_dir / "in/texture.bmp", object);
  result = Run("--fine --quiet --format png --out-dir . texture.png in/texture.bmp");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "olmaris-cli: ./texture.png: the output is also an input; nothing was written\n");
  EXPECT_EQ(ReadBytes(m_dir / "ObjHeart.bmp"), object);
  EXPECT_EQ(ReadBytes(m_dir / "texture.png"), mask);
}

TEST_F(CliTest, BatchFramesAreTheSingleJobsBytes) {
  WriteBytes(m_dir / "ObjRing.bmp",
             MakeBmp({.width = 100, .height = 24, .bitCount = 8,
                      .pixel = [](std::int32_t x, std::int32_t y) {
                        return std::uint32_t((x - 50) * (y - 12)) & 255u;
                      }}));
  struct Case {
    const char* why;
    std::string options, format;
  } cases[] = {
      {"classic, in the mask's own BMP format", "MaskPanda.bmp", ""},
      {"classic as PNG, the classic pixels", "MaskPanda.bmp", "png"},
      {"studio, with the classic renderer", "--depth 40 --cross-eyed MaskPanda.bmp", "bmp"},
      {"the studio renderer, PNG by default", "--fine --oversample 2 MaskPanda.bmp", ""},
      {"random dots", "--dots --seed 5", "png"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string dir = "batch" + std::to_string(n++);
    const CliResult batch = Run(c.options + " ObjHeart.bmp ObjRing.bmp --out-dir " + dir +
                                (c.format.empty() ? "" : " --format " + c.format));
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.err, "");
    const bool classicBmp = c.format.empty() && c.options == "MaskPanda.bmp";
    const std::string extension = classicBmp || c.format == "bmp" ? ".bmp" : ".png";
    // A classic PNG frame is what a studio job with the classic renderer writes.
    const std::string options = c.format == "png" && c.options == "MaskPanda.bmp" ? "--depth 25 " + c.options
                                                                                 : c.options;
    for (const char* object : {"ObjHeart", "ObjRing"}) {
      // The classic job's output carries no studio mark: a studio job would not replace it.
      std::filesystem::remove(m_dir / ("single" + extension));
      ASSERT_EQ(Run(options + " " + object + ".bmp single" + extension).status, 0);
      EXPECT_EQ(ReadBytes(m_dir / (dir + "/" + object + extension)), ReadBytes(m_dir / ("single" + extension)))
          << object;
    }
  }
}

TEST_F(CliTest, BatchGoesOnPastAFailingFrameAndCountsIt) {
  std::filesystem::create_directory(m_dir / "go");
  const CliResult result = Run("MaskPanda.bmp ObjNone.bmp ObjHeart.bmp --out-dir go");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "olmaris-cli: ObjNone is not a suitable BMP file.\nolmaris-cli: 1 of 2 frames failed\n");
  EXPECT_TRUE(std::filesystem::exists(m_dir / "go/ObjHeart.bmp"));

  // Stopping: the frame that fails comes first, and of the many after it
  // only those already under way are made.
  std::string many;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Obj" + std::to_string(10 + i) + ".bmp";
    std::filesystem::copy_file(m_dir / "ObjHeart.bmp", m_dir / name);
    many += " " + name;
  }
  const CliResult stopped =
      Run("MaskPanda.bmp Obj0.bmp" + many + " --out-dir stop --stop-on-error", TwoProcessorsPrefix());
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err.rfind("olmaris-cli: Obj0 is not a suitable BMP file.\nolmaris-cli: stopped after ", 0), 0u)
      << stopped.err;
  EXPECT_LE(std::distance(std::filesystem::directory_iterator(m_dir / "stop"), {}), 3);

  // A mask that fails stops the run before any frame.
  const CliResult noMask = Run("MaskNone.bmp ObjHeart.bmp --out-dir none");
  EXPECT_EQ(noMask.status, 1);
  EXPECT_EQ(noMask.err, "olmaris-cli: MaskNone is not a suitable BMP file.\n");
  EXPECT_FALSE(std::filesystem::exists(m_dir / "none"));
}

TEST_F(CliTest, BatchRangesAndNames) {
  std::filesystem::create_directory(m_dir / "sub");
  std::filesystem::copy_file(m_dir / "ObjHeart.bmp", m_dir / "sub/ObjHeart.bmp");
  std::filesystem::create_directory(m_dir / "out");
  // Two objects of one name would overwrite each other: refused before any work.
  const CliResult clash = Run("MaskPanda.bmp ObjHeart.bmp sub/ObjHeart.bmp --out-dir out");
  EXPECT_EQ(clash.status, 1);
  EXPECT_EQ(clash.err, "olmaris-cli: out/ObjHeart.bmp: two frames would be written to it (ObjHeart.bmp and sub/ObjHeart.bmp)\n");
  EXPECT_TRUE(std::filesystem::is_empty(m_dir / "out"));

  // Counted from 0 in natural order (frame2 before frame10), both ends
  // included; a range past the end takes what there is. Folders give their pictures.
  std::filesystem::create_directory(m_dir / "film");
  for (const char* name : {"frame10.bmp", "frame2.bmp", "frame1.bmp", "notes.txt", ".hidden.bmp"})
    std::filesystem::copy_file(m_dir / "ObjHeart.bmp", m_dir / (std::string("film/") + name));
  EXPECT_EQ(Run("MaskPanda.bmp film --frames 1:7 --out-dir out").status, 0);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out/frame1.bmp"));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "out/frame2.bmp"));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "out/frame10.bmp"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out/notes.bmp"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out/.hidden.bmp")) << "hidden files are no frames";

  // A folder of PNG pictures makes a studio batch without options: PNG frames.
  std::filesystem::create_directory(m_dir / "pngs");
  ASSERT_EQ(Run("--depth 25 MaskPanda.bmp ObjHeart.bmp pngs/a.png").status, 0);
  const CliResult studio = Run("MaskPanda.bmp pngs --out-dir pngout");
  EXPECT_EQ(studio.status, 0) << studio.err;
  EXPECT_TRUE(std::filesystem::exists(m_dir / "pngout/a.png"));

  // A slice past the end, as splitting a film shorter than planned gives: no
  // frames, nothing written, and no failure. A LAST past 64 bits takes what there is.
  const CliResult none = Run("MaskPanda.bmp ObjHeart.bmp --frames 1:2 --out-dir none --animate none.gif");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err, "olmaris-cli: no frames in 1:2 (the objects are numbered 0 to 0)\n");
  EXPECT_FALSE(std::filesystem::exists(m_dir / "none"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "none.gif"));
  const CliResult all = Run("MaskPanda.bmp film --frames 0:99999999999999999999 --out-dir all");
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.err, "");
  EXPECT_TRUE(std::filesystem::exists(m_dir / "all/frame1.bmp"));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "all/frame10.bmp"));
}

TEST_F(CliTest, AnimationHoldsTheFramesTheLibraryMakes) {
  WriteBytes(m_dir / "ObjDot.bmp",
             MakeBmp({.width = 90, .height = 30, .bitCount = 24,
                      .pixel = [](std::int32_t x, std::int32_t y) {
                        return (x - 45) * (x - 45) + (y - 15) * (y - 15) < 100 ? 0xFFFFFFu : 0u;
                      }}));
  for (const char* name : {"a.gif", "a.webp"}) {
    SCOPED_TRACE(name);
    const CliResult result =
        Run(std::string("--invert MaskPanda.bmp ObjHeart.bmp ObjDot.bmp --fps 5 --animate ") + name);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");

    AnimationFormat format;
    ASSERT_TRUE(AnimationFormatFromName(name, format));
    auto writer = CAnimationWriter::Create(format, 5);
    const CStudioSettings settings{.m_fine = {.m_bInvert = true}};
    CPicture texture;
    std::string error;
    ASSERT_TRUE(ReadStudioTexture(m_dir / "MaskPanda.bmp", settings, texture, error)) << error;
    for (const char* object : {"ObjDot.bmp", "ObjHeart.bmp"}) {  // in natural order
      CPicture frame;
      ASSERT_TRUE(RunStudioFrame(settings, texture, m_dir / object, "", EStudioFormat::kBmp, &frame, error)) << error;
      ASSERT_TRUE(writer->AddFrame(frame));
    }
    ASSERT_TRUE(writer->Finish());
    EXPECT_EQ(ReadBytes(m_dir / name), writer->TakeBytes());
  }
}

TEST_F(CliTest, FramesOfAnotherSizeStopTheAnimationNotTheFrames) {
  WriteBytes(m_dir / "ObjSmall.bmp", MakeBmp({.width = 40, .height = 20, .bitCount = 24}));
  const CliResult result = Run("MaskPanda.bmp ObjHeart.bmp ObjSmall.bmp --out-dir frames --animate a.gif");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("olmaris-cli: a.gif: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(" at ObjSmall.bmp; the other frames go on without it\n"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  EXPECT_TRUE(std::filesystem::exists(m_dir / "frames/ObjHeart.bmp"));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "frames/ObjSmall.bmp"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "a.gif"));

  // A failed frame leaves the animation unwritten too.
  const CliResult missing = Run("MaskPanda.bmp ObjHeart.bmp ObjNone.bmp --animate b.gif");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "olmaris-cli: ObjNone is not a suitable BMP file.\n"
                         "olmaris-cli: b.gif: not written, as a frame failed\n"
                         "olmaris-cli: 1 of 2 frames failed\n");
  EXPECT_FALSE(std::filesystem::exists(m_dir / "b.gif"));
}

TEST_F(CliTest, OutputFolderIsMadeOrRefused) {
  EXPECT_EQ(Run("MaskPanda.bmp ObjHeart.bmp --out-dir new/deeper").status, 0);
  EXPECT_TRUE(std::filesystem::exists(m_dir / "new/deeper/ObjHeart.bmp"));
  const CliResult result = Run("MaskPanda.bmp ObjHeart.bmp --out-dir ObjHeart.bmp/x");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "olmaris-cli: ObjHeart.bmp/x: cannot make this folder (ObjHeart.bmp is a file)\n");
}

TEST_F(CliTest, RangesRunByGnuParallelMakeTheBytesOfOneRun) {
  if (!HaveCommand("parallel")) GTEST_SKIP() << "GNU parallel is not installed";
  std::string objects;
  for (int f = 0; f < 100; ++f) {
    // Appended a piece at a time: GCC 12 at -O3 warns falsely of overlapping
    // copies in "f" + std::to_string(f).
    std::string name = "f";
    name += std::to_string(f);
    name += ".bmp";
    WriteBytes(m_dir / name, MakeBmp({.width = 64, .height = 8, .bitCount = 24,
                                      .pixel = [f](std::int32_t x, std::int32_t) {
                                        return std::abs(x - 32) < f % 20 ? 0xFFFFFFu : 0u;
                                      }}));
    objects += " " + name;
  }
  ASSERT_EQ(Run("--invert MaskPanda.bmp" + objects + " --format bmp --out-dir one").status, 0);
  const std::string command = "cd '" + m_dir.Path() + "' && parallel --will-cite '" OLMARIS_CLI
                              "' --invert MaskPanda.bmp" + objects +
                              " --format bmp --out-dir split --frames {} ::: 0:24 25:49 50:74 75:99";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir / "one")) {
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(ReadBytes(m_dir / ("split/" + entry.path().filename().string())), ReadBytes(entry.path()));
    ++count;
  }
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir / "split"), {}), 100);
}

// The library calls a studio job wraps, made here one by one.
CPicture DecodedTexture(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  CPicture picture;
  std::string reason;
  EXPECT_TRUE(DecodeTexture(bytes.data(), bytes.size(), kDefaultMaxPixels, picture, reason)) << reason;
  return picture;
}

CDepthMap DecodedDepth(const std::string& path, std::int32_t width = 0, std::int32_t height = 0) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  CDepthMap depth;
  std::string reason;
  EXPECT_TRUE(DecodeDepth(bytes.data(), bytes.size(), kDefaultMaxPixels, depth, reason)) << reason;
  if (width == 0) return depth;
  CDepthMap resized;
  EXPECT_TRUE(ResizeDepth(depth, width, height, resized));
  return resized;
}

// A studio output's bytes, its mark included.
std::vector<std::uint8_t> Png(const CPicture& picture, int level = -1) {
  std::vector<std::uint8_t> bytes;
  std::string reason;
  EXPECT_TRUE(EncodeStudioPicture(picture, EStudioFormat::kPng, level, bytes, reason)) << reason;
  return bytes;
}

std::vector<std::uint8_t> Bmp(const CPicture& picture) {
  std::vector<std::uint8_t> bytes;
  std::string reason;
  EXPECT_TRUE(EncodeStudioPicture(picture, EStudioFormat::kBmp, -1, bytes, reason)) << reason;
  return bytes;
}

CPicture Fine(const CPicture& texture, const CDepthMap& depth, const CFineOptions& options = {}) {
  CPicture picture;
  std::string error;
  EXPECT_TRUE(RenderFine(texture, depth, options, picture, error)) << error;
  return picture;
}

CPicture Dots(const CDepthMap& depth, const CDotsOptions& dots) {
  CPicture picture;
  std::string error;
  EXPECT_TRUE(RenderDots(depth, CFineOptions{}, dots, picture, error)) << error;
  return picture;
}

// The classic job's stereogram of two bitmaps, as a picture.
CPicture Classic(const std::string& mask, const std::string& object) {
  CDibImage maskImage, objectImage, output;
  EXPECT_TRUE(maskImage.Load(mask.substr(0, mask.size() - 4)));
  EXPECT_TRUE(objectImage.Load(object.substr(0, object.size() - 4)));
  EXPECT_TRUE(RenderClassicStereogram(maskImage, objectImage, output, 0));
  CPicture picture;
  EXPECT_TRUE(PictureFromDib(output, picture));
  return picture;
}

CPicture Guides(const CPicture& picture, std::int32_t separation) {
  CPicture guided;
  std::string error;
  EXPECT_TRUE(AddGuides(picture, separation, guided, error)) << error;
  return guided;
}

TEST_F(CliTest, StudioOutputsAreTheLibraryCallsBytes) {
  const std::string mask = m_dir / "MaskPanda.bmp", object = m_dir / "ObjHeart.bmp";
  // The object as a PNG file under a name that says nothing of its format.
  WriteBytes(m_dir / "heart.depth", Png(DecodedTexture(object)));
  struct Case {
    const char* why;
    std::string args;
    std::function<std::vector<std::uint8_t>()> expected;
  } cases[] = {
      {"the studio renderer, as PNG", "--fine MaskPanda.bmp ObjHeart.bmp o.png",
       [&] { return Png(Fine(DecodedTexture(mask), DecodedDepth(object))); }},
      {"its options, as BMP", "--oversample 2 --depth 40 --cross-eyed --separation 45 MaskPanda.bmp ObjHeart.bmp o.BMP",
       [&] {
         return Bmp(Fine(DecodedTexture(mask), DecodedDepth(object),
                         {.m_nOversample = 2, .m_dDepthPercent = 40, .m_bCrossEyed = true, .m_nSeparation = 45}));
       }},
      {"random dots", "--dots --seed 9 --dots-colours 3 ObjHeart.bmp o.png",
       // Dots repeat at half the picture's width when that is less than their 96.
       [&] { return Png(Dots(DecodedDepth(object), {.m_nSeed = 9, .m_nColours = 3, .m_nSeparation = 45})); }},
      {"the classic renderer with guides one mask apart", "--guides MaskPanda.bmp ObjHeart.bmp o.png",
       [&] { return Png(Guides(Classic(mask, object), 70)); }},
      {"random dots with guides one separation apart", "--dots --guides --separation 40 ObjHeart.bmp o.png",
       [&] { return Png(Guides(Dots(DecodedDepth(object), {.m_nSeparation = 40}), 40)); }},
      {"a size of its own", "--fine --size 75x20 MaskPanda.bmp ObjHeart.bmp o.png",
       [&] { return Png(Fine(DecodedTexture(mask), DecodedDepth(object, 75, 20))); }},
      {"a width, the height in proportion", "--dots --width 180 ObjHeart.bmp o.png",
       [&] { return Png(Dots(DecodedDepth(object, 180, 60), {.m_nSeparation = 90})); }},
      {"the smallest PNG", "--fine --png-level 9 MaskPanda.bmp ObjHeart.bmp o.png",
       [&] { return Png(Fine(DecodedTexture(mask), DecodedDepth(object)), 9); }},
      {"a picture not named .bmp makes a studio job without options", "MaskPanda.bmp heart.depth o.png",
       [&] { return Png(Classic(mask, object)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(m_dir / "o.png");
    std::filesystem::remove(m_dir / "o.BMP");
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string output = std::filesystem::exists(m_dir / "o.png") ? m_dir / "o.png" : m_dir / "o.BMP";
    EXPECT_EQ(ReadBytes(output), c.expected());
  }
}

TEST_F(CliTest, RevealWritesTheDepthItFinds) {
  WriteBytes(m_dir / "Wide.bmp", MakeBmp({.width = 240, .height = 60, .bitCount = 24,
                                          .pixel = [](std::int32_t x, std::int32_t y) {
                                            return std::abs(x - 120) < 50 && std::abs(y - 30) < 20 ? 0xFFFFFFu : 0u;
                                          }}));
  ASSERT_EQ(Run("--dots --separation 40 Wide.bmp dots.png").status, 0);
  const CliResult result = Run("--reveal dots.png depth.png");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  CDepthMap depth;
  std::string error;
  ASSERT_TRUE(RevealDepth(DecodedTexture(m_dir / "dots.png"), depth, error)) << error;
  const CDepthMap written = DecodedDepth(m_dir / "depth.png");
  ASSERT_EQ(written.m_nWidth, depth.m_nWidth);
  ASSERT_EQ(written.m_nHeight, depth.m_nHeight);
  // A PNG keeps the depth found, all 16 bits; a BMP the nearest grey levels.
  EXPECT_EQ(written.m_nSourceBits, 16);
  for (std::size_t i = 0; i < depth.m_depth.size(); ++i) ASSERT_EQ(written.m_depth[i], depth.m_depth[i]) << i;
  EXPECT_EQ(Run("--reveal dots.png depth.png").status, 0) << "its own earlier output is replaced";
  ASSERT_EQ(Run("--reveal dots.png depth.bmp").status, 0);
  const CDepthMap grey = DecodedDepth(m_dir / "depth.bmp");
  ASSERT_EQ(grey.m_depth.size(), depth.m_depth.size());
  for (std::size_t i = 0; i < depth.m_depth.size(); ++i)
    ASSERT_EQ(grey.m_depth[i], GreyOfDepth(depth.m_depth[i]) * 257) << i;
  EXPECT_EQ(ReadBytes(m_dir / "depth.bmp")[28], 8) << "8 bits a pixel";

  // Made for crossed eyes and read so, the raised rectangle still comes out white.
  ASSERT_EQ(Run("--dots --cross-eyed --separation 40 Wide.bmp crossed.png").status, 0);
  ASSERT_EQ(Run("--reveal --cross-eyed crossed.png crossed-depth.png").status, 0);
  const CDepthMap crossed = DecodedDepth(m_dir / "crossed-depth.png");
  EXPECT_GT(crossed.Row(30)[120], 60000);
  EXPECT_EQ(crossed.Row(5)[120], 0);

  // A picture without a repeat is refused, and nothing is written.
  const CliResult flat = Run("--reveal MaskPanda.bmp none.png");
  EXPECT_EQ(flat.status, 1);
  EXPECT_EQ(flat.err.rfind("olmaris-cli: MaskPanda.bmp: ", 0), 0u) << flat.err;
  EXPECT_FALSE(std::filesystem::exists(m_dir / "none.png"));
}

TEST_F(CliTest, FullDiskLeavesOnlyWholeFrames) {
  // A file-size limit makes writes past it fail as on a full disk.
  WriteBytes(m_dir / "ObjBig.bmp", MakeBmp({.width = 400, .height = 300, .bitCount = 24}));
  const std::string command = "cd '" + m_dir.Path() + "' && ulimit -f 200 && '" OLMARIS_CLI
                              "' MaskPanda.bmp ObjBig.bmp ObjHeart.bmp --out-dir full 2>err.txt";
  EXPECT_EQ(ShellStatus(command), 1);
  // The run stops at the full disk; the small frame, when it was started
  // with the big one (as it is when two threads make frames), is whole.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "full/ObjBig.bmp"));
  const bool made = std::filesystem::exists(m_dir / "full/ObjHeart.bmp");
  EXPECT_EQ(ReadFileText(m_dir / "err.txt"),
            std::string("olmaris-cli: full: disk full after ") + (made ? "1" : "0") + " of 2 frames\n");
  ASSERT_EQ(Run("MaskPanda.bmp ObjHeart.bmp single.bmp").status, 0);
  if (made) {
    EXPECT_EQ(ReadBytes(m_dir / "full/ObjHeart.bmp"), ReadBytes(m_dir / "single.bmp"));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir / "full"), {}), made ? 1 : 0);
}

// A studio job replaces only what it can tell is its own output: a file
// with its mark, a frame in --out-dir, ~TempOut.bmp; anything else that
// exists only with --overwrite. The classic job replaces as it always did.
TEST_F(CliTest, StudioJobsReplaceOnlyTheirOwnOutputs) {
  const Bytes heart = ReadBytes(m_dir / "ObjHeart.bmp");
  WriteBytes(m_dir / "notes.png", {'h', 'i'});
  // A PNG another program wrote, with a Software chunk of its own.
  CPicture small;
  small.Allocate(6, 4);
  Bytes foreign;
  std::string reason;
  ASSERT_TRUE(EncodePng(small, -1, foreign, reason, "Another Program"));
  WriteBytes(m_dir / "foreign.png", foreign);
  const std::string picture = "is an existing picture; add --overwrite to replace it\n";
  struct Refusal {
    const char* why;
    std::string args, output, err;
  } refusals[] = {
      {"the mask where --dots wants the object", "--dots MaskPanda.bmp ObjHeart.bmp", "ObjHeart.bmp",
       "olmaris-cli: --dots takes OBJECT [OUTPUT]: ObjHeart.bmp " + picture},
      {"a picture as a studio job's output", "--fine MaskPanda.bmp heart.depth ObjHeart.bmp", "ObjHeart.bmp",
       "olmaris-cli: a studio job takes MASK OBJECT [OUTPUT]: ObjHeart.bmp " + picture},
      {"a PNG another program wrote", "--fine MaskPanda.bmp ObjHeart.bmp foreign.png", "foreign.png",
       "olmaris-cli: a studio job takes MASK OBJECT [OUTPUT]: foreign.png " + picture},
      {"a file that is no picture", "--dots ObjHeart.bmp notes.png", "notes.png",
       "olmaris-cli: --dots takes OBJECT [OUTPUT]: notes.png is an existing file; add --overwrite to replace it\n"},
      {"the depth revealed over a picture", "--reveal MaskPanda.bmp ObjHeart.bmp", "ObjHeart.bmp",
       "olmaris-cli: --reveal takes STEREOGRAM [OUTPUT]: ObjHeart.bmp " + picture},
  };
  WriteBytes(m_dir / "heart.depth", heart);
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.why);
    const Bytes before = ReadBytes(m_dir / r.output);
    const CliResult result = Run(r.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(ReadBytes(m_dir / r.output), before);
  }

  // Its own outputs, PNG and BMP, are replaced when the job runs again.
  for (const char* output : {"own.png", "own.BMP"}) {
    SCOPED_TRACE(output);
    ASSERT_EQ(Run(std::string("--dots --seed 1 ObjHeart.bmp ") + output).status, 0);
    const CliResult again = Run(std::string("--dots --seed 2 ObjHeart.bmp ") + output);
    EXPECT_EQ(again.status, 0) << again.err;
  }
  // The mark: a Software chunk, or the BMP header's reserved fields; the classic job's bitmap has none.
  const Bytes png = ReadBytes(m_dir / "own.png");
  const std::string pngText(png.begin(), png.end());
  EXPECT_NE(pngText.find(std::string("tEXtSoftware\0Olmaris", 20)), std::string::npos);
  const Bytes bmp = ReadBytes(m_dir / "own.BMP");
  ASSERT_GT(bmp.size(), 10u);
  EXPECT_EQ(std::string(bmp.begin() + 6, bmp.begin() + 10), "OlmS");
  ASSERT_EQ(Run("MaskPanda.bmp ObjHeart.bmp classic.bmp").status, 0);
  const Bytes classic = ReadBytes(m_dir / "classic.bmp");
  ASSERT_GT(classic.size(), 10u);
  EXPECT_EQ(Bytes(classic.begin() + 6, classic.begin() + 10), Bytes(4, 0));

  // The default output is its own by name, whichever job wrote it.
  ASSERT_EQ(Run("MaskPanda.bmp ObjHeart.bmp").status, 0);
  EXPECT_EQ(Run("--dots ObjHeart.bmp").status, 0);
  // --overwrite replaces anything; the classic job needs no telling.
  const CliResult overwrite = Run("--overwrite --dots ObjHeart.bmp notes.png");
  EXPECT_EQ(overwrite.status, 0) << overwrite.err;
  EXPECT_NE(ReadBytes(m_dir / "notes.png"), Bytes({'h', 'i'}));
  ASSERT_EQ(Run("MaskPanda.bmp ObjHeart.bmp heart.depth").status, 0);
  EXPECT_NE(ReadBytes(m_dir / "heart.depth"), heart);
  // --overwrite alone keeps a classic job classic, its bytes included.
  ASSERT_EQ(Run("--overwrite MaskPanda.bmp ObjHeart.bmp classic2.bmp").status, 0);
  EXPECT_EQ(ReadBytes(m_dir / "classic2.bmp"), classic);
}

// A repeat the picture cannot hold twice, or a texture the studio renderer
// cannot take as its repeat, stops the job with one line naming the cause.
TEST_F(CliTest, RepeatsThatCannotMakeAStereogramAreRefused) {
  WriteBytes(m_dir / "Wide.bmp", MakeBmp({.width = 640, .height = 8, .bitCount = 24}));
  WriteBytes(m_dir / "Narrow.bmp", MakeBmp({.width = 60, .height = 8, .bitCount = 24}));
  WriteBytes(m_dir / "Tex9000.bmp", MakeBmp({.width = 9000, .height = 1, .bitCount = 24}));
  WriteBytes(m_dir / "Tex2.bmp", MakeBmp({.width = 2, .height = 2, .bitCount = 24}));
  const auto tooWide = [](const char* separation) {
    return std::string("olmaris-cli: --separation ") + separation +
           ": too wide for the 640-pixel picture of Wide.bmp (a stereogram needs at least two repeats across, at "
           "most 320 pixels each)\n";
  };
  struct Case {
    const char* why;
    std::string args, err;
  } cases[] = {
      {"a pixel short of the picture", "--separation 639 MaskPanda.bmp Wide.bmp o.png", tooWide("639")},
      {"past the picture", "--separation 700 MaskPanda.bmp Wide.bmp o.png", tooWide("700")},
      {"the most the renderer takes", "--separation 8192 MaskPanda.bmp Wide.bmp o.png", tooWide("8192")},
      {"dots alike", "--dots --separation 321 Wide.bmp o.png", tooWide("321")},
      {"a texture wider than the renderer takes, no --separation", "--fine Tex9000.bmp Wide.bmp o.png",
       "olmaris-cli: Tex9000.bmp: texture too wide for the studio renderer (9000 pixels; it takes 4 to 8192, or "
       "--separation resamples the texture)\n"},
      {"a texture narrower than it takes", "--fine Tex2.bmp Wide.bmp o.png",
       "olmaris-cli: Tex2.bmp: texture too narrow for the studio renderer (2 pixels; it takes 4 to 8192, or "
       "--separation resamples the texture)\n"},
      {"a texture wider than the picture", "--fine MaskPanda.bmp Narrow.bmp o.png",
       "olmaris-cli: Narrow.bmp: picture narrower than the texture (60 pixels, the texture 70; --separation "
       "resamples the texture)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "o.png"));
  }
  // Two repeats fit; --separation resamples any texture; dots fit a narrow picture by themselves.
  for (const char* args : {"--separation 320 MaskPanda.bmp Wide.bmp a.png",
                           "--separation 100 Tex9000.bmp Wide.bmp b.png", "--dots Narrow.bmp c.png"}) {
    SCOPED_TRACE(args);
    const CliResult result = Run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
