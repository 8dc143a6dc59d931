// SPDX-License-Identifier: GPL-3.0-or-later
// Studio jobs against the library calls they wrap: the classic renderer's
// pixels, the depth options, classic frames, sizes, formats and writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/StudioJob.h"
#include "framework/AfxStringTable.h"
#include "image/PictureConvert.h"
#include "res/resource.h"
#include "support/ImageTest.h"
#include "support/PictureFiles.h"

namespace {

BmpPicture Mask(std::uint16_t bits) {
  return {.width = 61, .height = 13, .bitCount = bits, .pixel = [bits](std::int32_t x, std::int32_t y) {
            const std::uint32_t v = std::uint32_t(x * 37 + y * 11) * 2654435761u;
            return bits == 8 ? v >> 24 : bits == 16 ? v >> 17 : v;
          }};
}

// Colours whose channels differ, so that depth is more than a grey level;
// `invert` turns each channel over, the classic way of making black nearest.
BmpPicture Object(bool invert = false) {
  return {.width = 150, .height = 40, .bitCount = 24, .pixel = [invert](std::int32_t x, std::int32_t y) {
            const std::int32_t dx = x - 75, dy = y - 20;
            const std::uint32_t r = dx * dx + 4 * dy * dy < 1600 ? std::uint32_t(255 - dx * dx / 8) : 0u;
            const std::uint32_t c = r << 16 | (r * 3 / 4) << 8 | (r / 3 + 7 * (x & 1));
            return invert ? c ^ 0xFFFFFFu : c;
          }};
}

class StudioJobTest : public CImageTest {
 protected:
  // The classic row pass on the files, as the Generate command runs it, at any depth scale.
  CPicture Classic(const std::string& mask, const std::string& object, std::int32_t depthScale) {
    auto maskImage = std::make_unique<CStereoImage>();
    EXPECT_TRUE(maskImage->Load(mask));
    g_pObject = std::make_unique<CStereoImage>();
    EXPECT_TRUE(g_pObject->Load(object));
    CStereoImage output;
    output.Generate(*maskImage, *g_pObject, kDefaultViewDist, kFarDepth, kEyeSep, depthScale);
    CPicture picture;
    EXPECT_TRUE(PictureFromDib(output, picture));
    return picture;
  }

  CPicture Studio(const CStudioSettings& settings, const std::string& mask, const std::string& object) {
    CPicture texture, output;
    CDepthMap depth;
    std::string error;
    EXPECT_TRUE(ReadStudioTexture(m_dir / mask, settings, texture, error)) << error;
    EXPECT_TRUE(ReadStudioDepth(m_dir / object, settings, depth, error)) << error;
    EXPECT_TRUE(RenderStudio(settings, texture, depth, output, error)) << error;
    return output;
  }
};

TEST_F(StudioJobTest, ClassicRendererGivesTheClassicPixelsForEveryMaskFormat) {
  Put("obj.bmp", Object());
  for (std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{16}, std::uint16_t{24}, std::uint16_t{32}}) {
    SCOPED_TRACE(bits);
    Put("mask.bmp", Mask(bits));
    const CPicture classic = Classic("mask", "obj", kDepthScale);
    const CPicture studio = Studio({}, "mask.bmp", "obj.bmp");
    EXPECT_EQ(studio.m_nWidth, 150);
    EXPECT_EQ(studio.m_nHeight, 40);
    EXPECT_EQ(studio.m_rgb, classic.m_rgb);
  }
}

TEST_F(StudioJobTest, DepthOptionsOfTheClassicRenderer) {
  Put("mask.bmp", Mask(24));
  Put("obj.bmp", Object());
  Put("inverted.bmp", Object(true));
  struct Case {
    const char* why;
    CStudioSettings settings;
    const char* classicObject;
    std::int32_t depthScale;
  } cases[] = {
      {"the classic depth by default", {}, "obj", 30},
      {"25 percent is the classic depth", {.m_fine = {.m_dDepthPercent = 25}}, "obj", 30},
      {"12.5 percent of Z = 120", {.m_fine = {.m_dDepthPercent = 12.5}}, "obj", 15},
      {"the deepest", {.m_fine = {.m_dDepthPercent = 60}}, "obj", 72},
      {"the shallowest", {.m_fine = {.m_dDepthPercent = 1}}, "obj", 1},
      {"black nearest", {.m_fine = {.m_bInvert = true}}, "inverted", 30},
      {"crossed eyes see the depth turned over", {.m_fine = {.m_bCrossEyed = true}}, "inverted", 30},
      {"the two turns cancel", {.m_fine = {.m_bInvert = true, .m_bCrossEyed = true}}, "obj", 30},
      {"inverted at another depth", {.m_fine = {.m_dDepthPercent = 40, .m_bInvert = true}}, "inverted", 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Studio(c.settings, "mask.bmp", "obj.bmp").m_rgb, Classic("mask", c.classicObject, c.depthScale).m_rgb);
  }
}

// How far apart, on average, a pixel of the middle row and the next pixel to
// its right of the same colour lie: the separation the eyes fuse there.
double MeanRepeat(const CPicture& picture) {
  const std::uint8_t* row = picture.Row(picture.m_nHeight / 2);
  const auto same = [row](std::int32_t a, std::int32_t b) {
    return std::equal(row + 3 * a, row + 3 * a + 3, row + 3 * b);
  };
  double sum = 0;
  std::int32_t count = 0;
  for (std::int32_t x = picture.m_nWidth / 4; x < picture.m_nWidth / 2; ++x) {
    std::int32_t next = x + 1;
    while (next < picture.m_nWidth && !same(x, next)) ++next;
    if (next == picture.m_nWidth) continue;
    sum += next - x;
    ++count;
  }
  return count > 0 ? sum / count : 0;
}

TEST_F(StudioJobTest, TheDeeperTheSettingTheNearerWhiteComesInTheClassicRenderer) {
  Put("mask.bmp", Mask(24));
  Put("white.bmp",
      {.width = 150, .height = 40, .bitCount = 24, .pixel = [](std::int32_t, std::int32_t) { return 0xFFFFFFu; }});
  Put("black.bmp",
      {.width = 150, .height = 40, .bitCount = 24, .pixel = [](std::int32_t, std::int32_t) { return 0u; }});
  // The background repeats at about the mask's width; a nearer surface repeats sooner.
  double farther = MeanRepeat(Studio({}, "mask.bmp", "black.bmp"));
  EXPECT_NEAR(farther, 61, 2);
  for (const double percent : {1.0, 12.5, 25.0, 40.0, 60.0}) {
    SCOPED_TRACE(percent);
    const double repeat = MeanRepeat(Studio({.m_fine = {.m_dDepthPercent = percent}}, "mask.bmp", "white.bmp"));
    EXPECT_LT(repeat, farther);
    farther = repeat;
  }
}

TEST_F(StudioJobTest, ClassicFramesLoadOnManyThreadsEachWithItsOwnMessages) {
  Put("obj.bmp", Object());
  WriteBytes(m_dir / "junk.bmp", {'B', 'M', 0, 0});
  std::vector<std::uint8_t> cut = ReadBytes(m_dir / "obj.bmp");
  cut.resize(cut.size() / 2);
  WriteBytes(m_dir / "cut.bmp", cut);
  auto mask = Load("mask", Mask(24));
  // The frames look up names in the folder they are given, not in the process's.
  const std::string baseDir = m_dir.Path() + "/";
  g_strBaseDir = "/nonexistent/";
  const std::vector<std::string> objects = {"obj.bmp", "junk.bmp", "gone.bmp", "cut.bmp", "obj.png"};
  const auto frame = [&](const std::string& object, std::string& error) {
    CPicture picture;
    return RunClassicFrame(*mask, baseDir, {}, object, "", EStudioFormat::kBmp, &picture, error);
  };
  std::vector<std::string> alone(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(frame(objects[i], alone[i]), i == 0) << alone[i];
  EXPECT_EQ(alone[1], m_dir / "junk.BMP.bmp" + "\njunk" + AfxLoadString(IDS_NOT_SUITABLE));
  EXPECT_EQ(alone[2], "gone" + AfxLoadString(IDS_NOT_SUITABLE));

  // All at once, many times over: each frame reports exactly its own lines.
  constexpr std::size_t kRounds = 8;
  std::vector<std::string> together(objects.size() * kRounds);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < together.size(); ++i)
    threads.emplace_back([&, i] { frame(objects[i % objects.size()], together[i]); });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < together.size(); ++i) EXPECT_EQ(together[i], alone[i % objects.size()]) << i;
  EXPECT_TRUE(m_host.boxes.empty()) << "the process's host shows nothing";
}

TEST_F(StudioJobTest, OutputSize) {
  struct Case {
    const char* why;
    CStudioSettings settings;
    std::int32_t width, height;  // of the object
    bool ok;
    std::int32_t outWidth, outHeight;
  } cases[] = {
      {"the object's own", {}, 300, 200, true, 300, 200},
      {"both given", {.m_nWidth = 1920, .m_nHeight = 1080}, 30, 20, true, 1920, 1080},
      {"height in proportion", {.m_nWidth = 90}, 30, 20, true, 90, 60},
      {"height rounded to the nearest row", {.m_nWidth = 10}, 30, 20, true, 10, 7},
      {"at least one row", {.m_nWidth = 1}, 1000, 2, true, 1, 1},
      {"over the pixel guard", {.m_nWidth = 1000, .m_nMaxPixels = 999'999}, 10, 10, false, 0, 0},
      {"a height past 32 bits", {.m_nWidth = 2'000'000'000}, 1, 2, false, 0, 0},
      {"an object over the guard", {.m_nMaxPixels = 5}, 3, 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::int32_t w = 0, h = 0;
    std::string error;
    EXPECT_EQ(StudioOutputSize(c.settings, c.width, c.height, w, h, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(w, c.outWidth);
      EXPECT_EQ(h, c.outHeight);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST_F(StudioJobTest, FormatFromTheOutputName) {
  struct Case {
    const char* name;
    bool ok;
    EStudioFormat format;
  } cases[] = {
      {"out.bmp", true, EStudioFormat::kBmp},
      {"OUT.BMP", true, EStudioFormat::kBmp},
      {"a.b/x.PnG", true, EStudioFormat::kPng},
      {".png", true, EStudioFormat::kPng},
      {"out.jpg", false, {}},
      {"out.bmp ", false, {}},
      {"png", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EStudioFormat format = EStudioFormat::kPng;
    EXPECT_EQ(StudioFormatFromName(c.name, format), c.ok);
    if (c.ok) {
      EXPECT_EQ(format, c.format);
    }
  }
  EStudioFormat format;
  EXPECT_TRUE(StudioFormatFromName(kStudioDefaultOutput, format));
}

TEST_F(StudioJobTest, WholeJobWritesWhatTheCallsMake) {
  Put("mask.bmp", Mask(32));
  Put("obj.bmp", Object());
  const CStudioSettings settings{.m_fine = {.m_dDepthPercent = 30, .m_bInvert = true}};
  std::string error;
  ASSERT_TRUE(RunStudioJob(settings, m_dir / "mask.bmp", m_dir / "obj.bmp", m_dir / "out.bmp", error)) << error;
  std::vector<std::uint8_t> expected;
  ASSERT_TRUE(EncodeStudioPicture(Studio(settings, "mask.bmp", "obj.bmp"), EStudioFormat::kBmp, -1, expected, error));
  EXPECT_EQ(ReadBytes(m_dir / "out.bmp"), expected);

  // The BMP file holds the picture's pixels.
  auto back = std::make_unique<CStereoImage>();
  ASSERT_TRUE(back->Load(m_dir / "out"));
  CPicture picture;
  ASSERT_TRUE(PictureFromDib(*back, picture));
  EXPECT_EQ(picture.m_rgb, Studio(settings, "mask.bmp", "obj.bmp").m_rgb);
}

// The studio renderer's PNG is written while its rows are rendered: the
// file holds the bytes the encoder makes of the finished picture, on any
// number of threads, several bands of rows tall.
TEST_F(StudioJobTest, PngWrittenWhileRenderingHoldsTheEncodersBytes) {
  Put("mask24.bmp", Mask(24));
  Put("mask8.bmp", Mask(8));
  Put("tall.bmp", {.width = 160, .height = 1400, .bitCount = 24, .pixel = [](std::int32_t x, std::int32_t y) {
                     const std::int32_t dx = x - 80, dy = (y % 200) - 100;
                     return dx * dx + dy * dy < 3600 ? 0xC0C0C0u : (y / 7 % 2) * 0x303030u;
                   }});
  // Flat, so that the picture is the tiled mask, all of its colours in its table.
  Put("flat.bmp", {.width = 160, .height = 1400, .bitCount = 24, .pixel = [](std::int32_t, std::int32_t) { return 0u; }});
  CStudioSettings fine{.m_bFine = true};
  CStudioSettings whole = fine;  // one pixel a sub-pixel: the mask's colour table may hold
  whole.m_fine.m_nOversample = 1;
  CStudioSettings filtered = fine;
  filtered.m_nPngLevel = 6;
  CStudioSettings guides = fine;
  guides.m_bGuides = true;
  struct Case {
    const char* why;
    CStudioSettings settings;
    const char *mask, *object;
  } cases[] = {
      {"oversampled rows", fine, "mask24.bmp", "tall.bmp"},
      {"filtered rows", filtered, "mask24.bmp", "tall.bmp"},
      {"a colour table that holds", whole, "mask8.bmp", "flat.bmp"},
      {"a colour table that does not hold", fine, "mask8.bmp", "flat.bmp"},
      {"guides, drawn over the finished picture", guides, "mask24.bmp", "tall.bmp"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> expected;
    std::string error;
    ASSERT_TRUE(EncodeStudioPicture(Studio(c.settings, c.mask, c.object), EStudioFormat::kPng,
                                    c.settings.m_nPngLevel, expected, error, 1))
        << error;
    for (const std::int32_t threads : {1, 2, 3, 7}) {
      SCOPED_TRACE(std::string(c.why) + ", threads " + std::to_string(threads));
      CStudioSettings settings = c.settings;
      settings.m_fine.m_nThreads = threads;
      ASSERT_TRUE(RunStudioJob(settings, m_dir / c.mask, m_dir / c.object, m_dir / "out.png", error)) << error;
      EXPECT_EQ(ReadBytes(m_dir / "out.png"), expected);
    }
  }
}

// Depth PNGs of 160 x 700 (rows of 160 values come 204 to a block as they
// arrive): 16-bit grey decoded straight into the rows, 8-bit grey widened,
// RGBA turned into brightness, and an interlaced one, which is read whole
// before it is rendered.
std::vector<std::pair<const char*, PngLayout>> DepthPngs() {
  PngLayout grey16{.width = 160, .height = 700, .bitDepth = 16, .colourType = 0};
  for (std::int32_t y = 0; y < grey16.height; ++y)
    for (std::int32_t x = 0; x < grey16.width; ++x) {
      const std::int32_t dx = x - 80, dy = y % 200 - 100;
      grey16.samples.push_back(static_cast<std::uint16_t>(dx * dx + dy * dy < 3600 ? 40000 + 97 * x : y / 7 % 2 * 9000));
    }
  PngLayout grey8 = grey16;
  grey8.bitDepth = 8;
  for (std::uint16_t& v : grey8.samples) v = static_cast<std::uint16_t>(v >> 8);
  PngLayout rgba = grey8;
  rgba.colourType = 6;
  rgba.samples.clear();
  for (const std::uint16_t v : grey8.samples)
    rgba.samples.insert(rgba.samples.end(), {v, static_cast<std::uint16_t>(255 - v), 90, 200});
  PngLayout interlaced = grey16;
  interlaced.interlaced = true;
  return {{"16-bit grey", grey16}, {"8-bit grey", grey8}, {"RGBA", rgba}, {"interlaced", interlaced}};
}

// A depth PNG's rows are rendered as they are decoded and the output
// written as it is rendered: the bytes of the job on the whole map, on any
// number of threads.
TEST_F(StudioJobTest, DepthPngRenderedWhileReadHoldsTheWholeMapsBytes) {
  Put("mask.bmp", Mask(24));
  const CStudioSettings fine{.m_bFine = true};
  for (const auto& [why, layout] : DepthPngs()) {
    WriteBytes(m_dir / "depth.png", MakePng(layout));
    std::vector<std::uint8_t> expected;
    std::string error;
    ASSERT_TRUE(EncodeStudioPicture(Studio(fine, "mask.bmp", "depth.png"), EStudioFormat::kPng, fine.m_nPngLevel,
                                    expected, error, 1))
        << error;
    for (const std::int32_t threads : {1, 2, 3, 7}) {
      SCOPED_TRACE(std::string(why) + ", threads " + std::to_string(threads));
      CStudioSettings settings = fine;
      settings.m_fine.m_nThreads = threads;
      ASSERT_TRUE(RunStudioJob(settings, m_dir / "mask.bmp", m_dir / "depth.png", m_dir / "out.png", error)) << error;
      EXPECT_EQ(ReadBytes(m_dir / "out.png"), expected);
    }
  }
}

// A depth PNG that fails part of the way, or past its rows, while its rows
// are rendered fails as a whole read of it does: the reader's line, the old
// output whole and nothing left beside it.
TEST_F(StudioJobTest, DepthPngRenderedWhileReadFailsAsAWholeReadDoes) {
  Put("mask.bmp", Mask(24));
  const Bytes png = MakePng(DepthPngs().front().second);
  const std::size_t end = png.size() - 12;  // where the end chunk starts
  Bytes changed = png;
  changed[png.size() / 2] ^= 0x5A;
  struct Case {
    const char* why;
    Bytes file;
  } cases[] = {
      {"cut halfway through its rows", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
      {"a byte changed halfway", changed},
      {"every row there, the end chunk missing", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(end))},
  };
  const Bytes old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    WriteBytes(m_dir / "bad.png", c.file);
    CDepthMap depth;
    std::string expected;
    ASSERT_FALSE(ReadStudioDepth(m_dir / "bad.png", {}, depth, expected));
    for (const std::int32_t threads : {1, 7}) {
      SCOPED_TRACE(std::string(c.why) + ", threads " + std::to_string(threads));
      WriteBytes(m_dir / "old.png", old);
      CStudioSettings settings{.m_bFine = true};
      settings.m_fine.m_nThreads = threads;
      std::string error;
      EXPECT_FALSE(RunStudioJob(settings, m_dir / "mask.bmp", m_dir / "bad.png", m_dir / "old.png", error));
      EXPECT_EQ(error, expected);
      EXPECT_EQ(ReadBytes(m_dir / "old.png"), old);
      std::size_t files = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) ++files;
      EXPECT_EQ(files, 3u);  // the mask, the depth and the output already there
    }
  }
}

// A render or a write that fails while the other goes on leaves the old
// output whole and no other file beside it.
TEST_F(StudioJobTest, PngWrittenWhileRenderingFailsWhole) {
  Put("mask.bmp", Mask(24));
  Put("obj.bmp", Object());
  WriteBytes(m_dir / "old.png", {'o', 'l', 'd'});
  const std::atomic<bool> stopped{true};
  CStudioSettings cancelled{.m_bFine = true};
  cancelled.m_fine.m_pStop = &stopped;
  std::string error;
  EXPECT_FALSE(RunStudioJob(cancelled, m_dir / "mask.bmp", m_dir / "obj.bmp", m_dir / "old.png", error));
  EXPECT_EQ(error, m_dir / "obj.bmp: cancelled");
  EXPECT_EQ(ReadBytes(m_dir / "old.png"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(RunStudioJob({.m_bFine = true}, m_dir / "mask.bmp", m_dir / "obj.bmp", m_dir / "no/out.png", error));
  EXPECT_EQ(error.rfind(m_dir / "no/out.png: ", 0), 0u) << error;
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) ++files;
  EXPECT_EQ(files, 3u);  // the mask, the object and the output that was already there
}

TEST_F(StudioJobTest, FailuresNameTheFileAndWriteNothing) {
  Put("mask.bmp", Mask(24));
  Put("obj.bmp", Object());
  WriteBytes(m_dir / "junk.bmp", {'B', 'M', 0, 0});
  struct Case {
    const char* why;
    std::string mask, object, output, errorStart;
  } cases[] = {
      {"missing mask", m_dir / "none.bmp", m_dir / "obj.bmp", m_dir / "out.bmp", m_dir / "none.bmp: "},
      {"missing object", m_dir / "mask.bmp", m_dir / "none.png", m_dir / "out.bmp", m_dir / "none.png: "},
      {"not a picture", m_dir / "junk.bmp", m_dir / "obj.bmp", m_dir / "out.bmp", m_dir / "junk.bmp: "},
      {"output in a missing folder", m_dir / "mask.bmp", m_dir / "obj.bmp", m_dir / "no/out.bmp",
       m_dir / "no/out.bmp: "},
      {"output of another format", m_dir / "mask.bmp", m_dir / "obj.bmp", m_dir / "out.jpg", m_dir / "out.jpg: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string error;
    EXPECT_FALSE(RunStudioJob({}, c.mask, c.object, c.output, error));
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(c.output));
  }
  EXPECT_TRUE(m_host.boxes.empty());  // no box: the caller shows the line
}

TEST_F(StudioJobTest, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  Put("mask.bmp", Mask(24));
  Put("obj.bmp", Object());
  std::filesystem::create_symlink(m_dir / "mask.bmp", m_dir / "link.bmp");
  const std::vector<std::uint8_t> mask = ReadBytes(m_dir / "mask.bmp"), object = ReadBytes(m_dir / "obj.bmp");
  CStudioSettings dots;
  dots.m_bDots = true;
  struct Case {
    const char* why;
    CStudioSettings settings;
    std::string mask, object, output;
  } cases[] = {
      {"the mask", {}, m_dir / "mask.bmp", m_dir / "obj.bmp", m_dir / "mask.bmp"},
      {"the object", {}, m_dir / "mask.bmp", m_dir / "obj.bmp", m_dir / "obj.bmp"},
      {"the mask by another name", {}, m_dir / "mask.bmp", m_dir / "obj.bmp", m_dir / "./mask.bmp"},
      {"the mask through a link", {}, m_dir / "mask.bmp", m_dir / "obj.bmp", m_dir / "link.bmp"},
      {"the object of dots", dots, "", m_dir / "obj.bmp", m_dir / "obj.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string error;
    EXPECT_FALSE(RunStudioJob(c.settings, c.mask, c.object, c.output, error));
    EXPECT_EQ(error, c.output + ": the output is also an input; nothing was written");
  }
  std::string error;
  EXPECT_FALSE(RunRevealJob({}, m_dir / "mask.bmp", m_dir / "mask.bmp", error));
  EXPECT_EQ(ReadBytes(m_dir / "mask.bmp"), mask);
  EXPECT_EQ(ReadBytes(m_dir / "obj.bmp"), object);
}

}  // namespace
