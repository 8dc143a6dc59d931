// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli's batches end to end, the real program on small fixtures: a
// folder holding what is no picture, frames that cannot share an animation,
// an output folder that cannot be made, a disk that fills up, the classic
// job's bytes, the order and slices of a film, stopping at the first failure,
// and rows the object does not touch holding still from frame to frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/Picture.h"
#include "image/PictureDecode.h"
#include "support/BmpBuilder.h"
#include "support/PictureFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct CliResult {
  int status;
  std::string err;
};

// "f<i><extension>", the frames' names; put together a piece at a time, as
// g++ -O3 warns falsely (-Wrestrict) at "f" + std::to_string(i) + ...
std::string FrameName(int i, const std::string& extension) {
  std::string name = "f";
  name += std::to_string(i);
  name += extension;
  return name;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool AnyLineHas(const std::string& text, const std::string& part) {
  for (const std::string& line : Lines(text))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A grey depth map of a dome of radius r centred on (cx, cy), white at its top.
std::vector<std::uint8_t> Ball(std::int32_t width, std::int32_t height, std::int32_t cx, std::int32_t cy,
                               std::int32_t r) {
  return MakeBmp({.width = width, .height = height, .bitCount = 24, .pixel = [=](std::int32_t x, std::int32_t y) {
                    const std::int32_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    return d2 >= r * r ? 0u : std::uint32_t(255 - 255 * d2 / (r * r)) * 0x010101u;
                  }});
}

CPicture Decoded(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  CPicture picture;
  std::string reason;
  EXPECT_TRUE(DecodeTexture(bytes.data(), bytes.size(), kDefaultMaxPixels, picture, reason)) << path << ": " << reason;
  return picture;
}

// Whether a file of mode 000 can be read all the same: then the run drops
// the capabilities that let it, so that such a file is unreadable to it too.
std::string UnprivilegedPrefix(const std::string& lockedFile) {
  std::ifstream probe(lockedFile);
  if (!probe.is_open()) return "";
  return "setpriv --bounding-set=-dac_override,-dac_read_search";
}

class BatchCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(m_dir / "Mask.bmp", NoiseMaskBmp(48, 16));
  }

  // Runs the program in the scratch folder with the given arguments (already
  // quoted); `prefix` goes before it on the shell's line.
  CliResult Run(const std::string& args, const std::string& prefix = "") {
    const std::string command =
        "cd '" + m_dir.Path() + "' && " + prefix + " '" OLMARIS_CLI "' " + args + " >out.txt 2>err.txt";
    const int status = ShellStatus(command);
    return {status, ReadFileText(m_dir / "err.txt")};
  }

  CScratchDir m_dir;
};

TEST_F(BatchCliTest, AFolderGivesItsPicturesAndEachFileThatFailsIsNamed) {
  fs::create_directories(m_dir / "in/sub.bmp");
  WriteBytes(m_dir / "in/good1.bmp", Ball(80, 24, 30, 12, 10));
  WriteBytes(m_dir / "in/good2.bmp", Ball(80, 24, 40, 12, 10));
  const std::vector<std::uint8_t> good = ReadBytes(m_dir / "in/good1.bmp");
  struct File {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* why;
  } failing[] = {
      {"fake.png", {'t', 'e', 'x', 't'}, "a picture's name on text"},
      {"empty.bmp", {}, "an empty file"},
      {"short.bmp", std::vector<std::uint8_t>(good.begin(), good.begin() + 200), "a bitmap cut short"},
      {"locked.bmp", good, "a picture no one may read"},
  };
  for (const File& f : failing) WriteBytes(m_dir / (std::string("in/") + f.name), f.bytes);
  fs::permissions(m_dir / "in/locked.bmp", fs::perms::none);
  // A file whose every read fails.
  fs::create_symlink("/proc/self/mem", m_dir / "in/ioerror.bmp");
  // Left out: not named as a picture, or not a file.
  WriteBytes(m_dir / "in/notes.txt", {'h', 'i'});
  const std::string prefix = UnprivilegedPrefix(m_dir / "in/locked.bmp");

  for (const char* options : {"", "--fine "}) {
    SCOPED_TRACE(options);
    const std::string out = *options ? "fine" : "classic";
    const CliResult result = Run(std::string(options) + "Mask.bmp in --out-dir " + out, prefix);
    EXPECT_EQ(result.status, 1);
    const std::string extension = *options ? ".png" : ".bmp";
    EXPECT_EQ(Names(m_dir / out), (std::vector<std::string>{"good1" + extension, "good2" + extension}));
    for (const std::string& name : Names(m_dir / out)) EXPECT_GT(Decoded(m_dir / (out + "/" + name)).m_nWidth, 0);
    for (const File& f : failing) {
      const std::string stem = std::string("in/") + fs::path(f.name).stem().string();
      EXPECT_TRUE(AnyLineHas(result.err, stem)) << f.why << " is not named in:\n" << result.err;
    }
    EXPECT_TRUE(AnyLineHas(result.err, "in/ioerror")) << "a read error is not named in:\n" << result.err;
    EXPECT_FALSE(AnyLineHas(result.err, "notes")) << result.err;
    EXPECT_FALSE(AnyLineHas(result.err, "sub")) << result.err;
    const std::vector<std::string> lines = Lines(result.err);
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("olmaris-cli: ", 0), 0u) << line;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "olmaris-cli: 5 of 7 frames failed");
  }
}

TEST_F(BatchCliTest, FramesOfAnotherSizeAreRefusedForTheAnimationAlone) {
  WriteBytes(m_dir / "f1.bmp", Ball(64, 24, 20, 12, 8));
  WriteBytes(m_dir / "f2.bmp", Ball(56, 24, 20, 12, 8));
  WriteBytes(m_dir / "f3.bmp", Ball(64, 24, 40, 12, 8));
  struct Case {
    const char* why;
    std::string operands, animation;
  } cases[] = {
      {"classic frames as GIF", "Mask.bmp", "a.gif"},
      {"the studio renderer as WebP", "--fine Mask.bmp", "a.webp"},
      {"random dots as GIF", "--dots", "a.gif"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string frames = "frames" + std::to_string(n), alone = "alone" + std::to_string(n++);
    ASSERT_EQ(Run(c.operands + " f1.bmp f2.bmp f3.bmp --out-dir " + alone).status, 0);
    const CliResult result =
        Run(c.operands + " f1.bmp f2.bmp f3.bmp --out-dir " + frames + " --animate " + c.animation);
    EXPECT_EQ(result.status, 1);
    // One line: the animation, the frame and both sizes.
    const std::vector<std::string> lines = Lines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_EQ(lines[0].rfind("olmaris-cli: " + c.animation + ": ", 0), 0u) << lines[0];
    for (const char* part : {"f2.bmp", "56x24", "64x24"}) EXPECT_NE(lines[0].find(part), std::string::npos) << part;
    EXPECT_FALSE(fs::exists(m_dir / c.animation));
    // Every frame still made, with the bytes of a run without the animation.
    const std::vector<std::string> names = Names(m_dir / alone);
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(Names(m_dir / frames), names);
    for (const std::string& name : names)
      EXPECT_EQ(ReadBytes(m_dir / (frames + "/" + name)), ReadBytes(m_dir / (alone + "/" + name))) << name;
  }
}

TEST_F(BatchCliTest, AnOutputFolderThatCannotBeMadeStopsTheRunBeforeAnyFrame) {
  WriteBytes(m_dir / "ObjA.bmp", Ball(64, 24, 20, 12, 8));
  struct Case {
    const char* why;
    std::string dir, detail;
  } cases[] = {
      {"a file in its path", "ObjA.bmp/frames", "ObjA.bmp is a file"},
      {"a file of that name", "ObjA.bmp", "ObjA.bmp is a file"},
      {"a file system that takes no folder", "/proc/olmaris-batch-test", "/proc/olmaris-batch-test: no such file"},
  };
  const std::vector<std::string> before = Names(m_dir.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const char* options : {"Mask.bmp", "--fine Mask.bmp", "--dots"}) {
      SCOPED_TRACE(options);
      const CliResult result = Run(std::string(options) + " ObjA.bmp --out-dir " + c.dir + " --animate film.gif");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "olmaris-cli: " + c.dir + ": cannot make this folder (" + c.detail + ")\n");
      // Neither the animation nor anything else was written.
      std::vector<std::string> after = Names(m_dir.Path());
      after.erase(std::remove_if(after.begin(), after.end(),
                                 [](const std::string& name) { return name == "out.txt" || name == "err.txt"; }),
                  after.end());
      EXPECT_EQ(after, before);
    }
  }
  EXPECT_EQ(ReadBytes(m_dir / "ObjA.bmp"), Ball(64, 24, 20, 12, 8));
}

// A folder operand that gives no frame stops the run before any frame, with
// one line naming it, and nothing is written.
TEST_F(BatchCliTest, AFolderThatGivesNoFrameStopsTheRun) {
  WriteBytes(m_dir / "ObjA.bmp", Ball(64, 24, 20, 12, 8));
  fs::create_directories(m_dir / "empty");
  fs::create_directories(m_dir / "texts");
  WriteBytes(m_dir / "texts/notes.txt", {'h', 'i'});
  fs::create_directories(m_dir / "locked");
  WriteBytes(m_dir / "locked/frame1.bmp", Ball(64, 24, 20, 12, 8));
  fs::permissions(m_dir / "locked", fs::perms::none);
  const std::string prefix = UnprivilegedPrefix(m_dir / "locked/frame1.bmp");
  struct Case {
    const char* why;
    std::string folder, line;
  } cases[] = {
      {"an empty folder", "empty", "olmaris-cli: empty: the folder holds no picture (.bmp, .png, .jpg or .jpeg)\n"},
      {"a folder of other files", "texts",
       "olmaris-cli: texts: the folder holds no picture (.bmp, .png, .jpg or .jpeg)\n"},
      {"a folder no one may read", "locked", "olmaris-cli: locked: the folder cannot be read (permission denied)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const char* options : {"Mask.bmp ObjA.bmp", "--dots ObjA.bmp"}) {
      SCOPED_TRACE(options);
      const CliResult result = Run(std::string(options) + " " + c.folder + " --out-dir out --animate a.gif", prefix);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, c.line);
      EXPECT_FALSE(fs::exists(m_dir / "out"));
      EXPECT_FALSE(fs::exists(m_dir / "a.gif"));
    }
  }
  fs::permissions(m_dir / "locked", fs::perms::owner_all);
}

// Unmounts what the test mounted, before the scratch folder goes.
struct CMount {
  std::string m_path;
  bool m_bMounted = false;
  ~CMount() {
    if (m_bMounted) (void)ShellStatus("umount '" + m_path + "'");
  }
};

TEST_F(BatchCliTest, AFullDiskLeavesWholeFramesAndRemovesThePartialOnes) {
  // Ten frames growing wider, so that their files grow past the 512-byte
  // blocks a file-size limit counts in.
  std::string objects;
  for (int i = 0; i < 10; ++i) {
    const std::string name = FrameName(i, ".bmp");
    WriteBytes(m_dir / name, Ball(48 + 16 * i, 32, 24 + 8 * i, 16, 10));
    objects += " " + name;
  }
  CMount disk{m_dir / "disk"};
  fs::create_directory(disk.m_path);
  // Room for about three of the widest frames, the folder and the temporary files aside.
  disk.m_bMounted =
      ShellStatus("mount -t tmpfs -o size=64k olmaris-test '" + disk.m_path + "' 2>/dev/null") == 0;

  struct Case {
    const char* why;
    std::string options, extension;
    bool sizeLimit;  // else the small disk
  } cases[] = {
      {"classic frames past a file-size limit", "Mask.bmp", ".bmp", true},
      // Stored without compression, so that wider frames make larger files.
      {"PNG frames past a file-size limit", "--fine --png-level 0 Mask.bmp", ".png", true},
      {"classic frames on a disk that fills", "Mask.bmp", ".bmp", false},
      {"BMP frames of the studio renderer on a disk that fills", "--fine --format bmp Mask.bmp", ".bmp", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string ref = "ref" + std::to_string(n),
                      out = (c.sizeLimit ? "" : "disk/") + ("out" + std::to_string(n++));
    if (!c.sizeLimit && !disk.m_bMounted) {
      std::printf("Skipped (cannot mount a tmpfs here): %s\n", c.why);
      continue;
    }
    ASSERT_EQ(Run(c.options + objects + " --out-dir " + ref).status, 0);
    std::vector<std::uintmax_t> sizes;
    for (int i = 0; i < 10; ++i) sizes.push_back(fs::file_size(m_dir / (ref + "/" + FrameName(i, c.extension))));
    std::vector<std::uintmax_t> sorted = sizes;
    std::sort(sorted.begin(), sorted.end());
    // A limit in whole blocks that the smallest three or more frames fit
    // under and the largest few do not.
    std::uintmax_t blocks = 0;
    for (std::size_t j = 3; j < 8 && blocks == 0; ++j)
      if ((sorted[j] - 1) / 512 * 512 >= sorted[j - 1]) blocks = (sorted[j] - 1) / 512;
    ASSERT_GT(blocks, 0u) << "no block boundary between the frames' sizes, " << sorted[2] << " to " << sorted[7];
    const CliResult result = Run(c.options + objects + " --out-dir " + out,
                                 c.sizeLimit ? "ulimit -f " + std::to_string(blocks) + " &&" : "");
    EXPECT_EQ(result.status, 1);

    // Every file there is a whole frame; no temporary file is left.
    std::size_t made = 0;
    for (int i = 0; i < 10; ++i) {
      const std::string name = FrameName(i, c.extension);
      const std::string path = out + "/" + name;
      if (c.sizeLimit) {
        EXPECT_EQ(fs::exists(m_dir / path), sizes[static_cast<std::size_t>(i)] <= blocks * 512) << name;
      }
      if (fs::exists(m_dir / path)) {
        ++made;
        EXPECT_EQ(ReadBytes(m_dir / path), ReadBytes(m_dir / (ref + "/" + name))) << name;
      }
    }
    EXPECT_EQ(Names(m_dir / out).size(), made);
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 10u);
    // The run stops at the full disk with one line, not a line a frame, although --keep-going is the default.
    EXPECT_EQ(result.err, "olmaris-cli: " + out + ": disk full after " + std::to_string(made) + " of 10 frames\n");
    if (!c.sizeLimit) fs::remove_all(m_dir / out);
  }
}

TEST_F(BatchCliTest, ClassicBatchFramesAreTheClassicJobsBytesAndMessages) {
  std::vector<std::uint32_t> palette;
  for (std::uint32_t i = 0; i < 256; ++i) palette.push_back((i * 2654435761u) & 0xFFFFFFu);
  const auto pattern = [](std::int32_t x, std::int32_t y) { return std::uint32_t(x * 5 + y * 3 + (x ^ y)); };
  WriteBytes(
      m_dir / "Mask8.bmp",
      MakeBmp(
          {.width = 32, .height = 12, .bitCount = 8, .palette = palette, .pixel = [&](std::int32_t x, std::int32_t y) {
             return pattern(x, y) & 255;
           }}));
  WriteBytes(m_dir / "Mask16.bmp",
             MakeBmp({.width = 40, .height = 10, .bitCount = 16, .pixel = [&](std::int32_t x, std::int32_t y) {
                        return (pattern(x, y) * 2731u) & 0x7FFFu;
                      }}));
  WriteBytes(m_dir / "Mask32.bmp",
             MakeBmp({.width = 50, .height = 14, .bitCount = 32, .pixel = [&](std::int32_t x, std::int32_t y) {
                        return pattern(x, y) * 40503u;
                      }}));

  WriteBytes(m_dir / "ObjWide.bmp", Ball(150, 40, 75, 20, 18));
  WriteBytes(m_dir / "ObjGrey.bmp",
             MakeBmp({.width = 60, .height = 30, .bitCount = 8, .pixel = [](std::int32_t x, std::int32_t) {
                        return std::uint32_t(x * 4);
                      }}));
  WriteBytes(m_dir / "ObjQuad.bmp",
             MakeBmp({.width = 70, .height = 50, .bitCount = 32, .pixel = [](std::int32_t x, std::int32_t y) {
                        return std::abs(x - 35) + std::abs(y - 25) < 20 ? 0xC0C0C0u : 0u;
                      }}));
  WriteBytes(m_dir / "ObjTall.bmp", Ball(30, 60, 15, 30, 12));
  fs::create_directory(m_dir / "deep");
  WriteBytes(m_dir / "deep/Frame1.bmp", Ball(90, 30, 45, 15, 12));
  // Run-length data the classic reader refuses.
  WriteBytes(m_dir / "ObjRle.bmp", MakeBmp({.width = 20, .height = 20, .bitCount = 8, .compression = 1}));

  struct Object {
    const char* operand;
    const char* output;  // in the batch's folder; empty when it fails
    const char* why;
  } objects[] = {
      {"ObjWide.bmp", "ObjWide.bmp", "wider than every mask"},
      {"ObjGrey.bmp", "ObjGrey.bmp", "an 8-bit object"},
      {"ObjQuad.bmp", "ObjQuad.bmp", "a 32-bit object"},
      {"objtall.BMP", "objtall.bmp", "found in another case of letters, as the dialog finds it"},
      {"deep/Frame1.bmp", "Frame1.bmp", "from a folder"},
      {"ObjRle.bmp", "", "refused, with the classic job's lines"},
  };
  std::string operands;
  for (const Object& o : objects)
    operands += std::string(" ") + (std::string(o.operand) == "deep/Frame1.bmp" ? "deep" : o.operand);
  for (const char* mask : {"Mask8.bmp", "Mask16.bmp", "Mask.bmp", "Mask32.bmp"}) {
    SCOPED_TRACE(mask);
    const std::string dir = std::string("batch-") + mask;
    const CliResult batch = Run(std::string(mask) + operands + " --out-dir " + dir);
    EXPECT_EQ(batch.status, 1);
    std::size_t written = 0;
    for (const Object& o : objects) {
      SCOPED_TRACE(o.why);
      const CliResult single = Run(std::string(mask) + " " + o.operand + " single.bmp");
      if (*o.output == 0) {
        EXPECT_EQ(single.status, 1);
        EXPECT_NE(batch.err.find(single.err), std::string::npos) << batch.err << "lacks\n" << single.err;
        continue;
      }
      ASSERT_EQ(single.status, 0) << single.err;
      EXPECT_EQ(single.err, "");
      EXPECT_EQ(ReadBytes(m_dir / (dir + "/" + o.output)), ReadBytes(m_dir / "single.bmp"));
      ++written;
    }
    EXPECT_EQ(Names(m_dir / dir).size(), written);
    EXPECT_TRUE(batch.err.size() > 0 && AnyLineHas(batch.err, "olmaris-cli: 1 of 6 frames failed")) << batch.err;
  }
}

TEST_F(BatchCliTest, FoldersAreTakenInNaturalOrderAndSlicedByIt) {
  // The order a film's frames take: digits by their value, however long,
  // equal values by their leading zeros, all else byte by byte, and all
  // operands sorted together by path.
  const std::vector<std::string> order = {
      "aa/z1.bmp",        // a file operand, whose path sorts first
      "film/Frame3.bmp",  // capitals before small letters
      "film/frame1.bmp",
      "film/frame2.bmp",
      "film/frame2b.bmp",   // a longer name after its start
      "film/frame007.bmp",  // before frame7: the same value with more zeros
      "film/frame7.bmp",
      "film/frame10.bmp",
      "film/frame123456789012345678901234567890.bmp",  // more digits than any integer holds
  };
  fs::create_directories(m_dir / "aa");
  fs::create_directories(m_dir / "film");
  for (std::size_t i = 0; i < order.size(); ++i)
    WriteBytes(m_dir / order[i], Ball(64, 20, 10 + 5 * static_cast<std::int32_t>(i), 10, 6));
  const auto base = [](const std::string& path) { return fs::path(path).filename().string(); };

  // Each frame alone by its number.
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string dir = "one" + std::to_string(k);
    const CliResult result =
        Run("Mask.bmp film aa/z1.bmp --frames " + std::to_string(k) + ":" + std::to_string(k) + " --out-dir " + dir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Names(m_dir / dir), std::vector<std::string>{base(order[k])}) << k;
  }

  // Slices with the same names and bytes as the whole run; a LAST past the end takes what there is.
  ASSERT_EQ(Run("Mask.bmp film aa/z1.bmp --out-dir all").status, 0);
  for (const char* range : {"0:2", "3:5", "6:1000"}) {
    SCOPED_TRACE(range);
    const std::string dir = std::string("part") + range[0];
    ASSERT_EQ(Run(std::string("Mask.bmp film aa/z1.bmp --frames ") + range + " --out-dir " + dir).status, 0);
    const std::size_t first = static_cast<std::size_t>(range[0] - '0');
    const std::size_t last = std::min<std::size_t>(range[0] == '6' ? 1000 : first + 2, order.size() - 1);
    std::vector<std::string> expected;
    for (std::size_t k = first; k <= last; ++k) expected.push_back(base(order[k]));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(m_dir / dir), expected);
    for (const std::string& name : expected)
      EXPECT_EQ(ReadBytes(m_dir / (dir + "/" + name)), ReadBytes(m_dir / ("all/" + name))) << name;
  }

  // An animation of a slice holds those frames in that order.
  ASSERT_EQ(Run("Mask.bmp film aa/z1.bmp --frames 4:6 --animate slice.gif").status, 0);
  ASSERT_EQ(Run("Mask.bmp " + order[4] + " " + order[5] + " " + order[6] + " --animate named.gif").status, 0);
  EXPECT_EQ(ReadBytes(m_dir / "slice.gif"), ReadBytes(m_dir / "named.gif"));
  ASSERT_EQ(Run("Mask.bmp " + order[6] + " " + order[5] + " " + order[4] + " --animate named.gif").status, 0);
  EXPECT_EQ(ReadBytes(m_dir / "slice.gif"), ReadBytes(m_dir / "named.gif")) << "operands are sorted";
}

TEST_F(BatchCliTest, StopOnErrorKeepsTheFramesBeforeTheFailureWhole) {
  constexpr int kFrames = 30, kMissing = 10;
  std::string objects;
  for (int i = 0; i < kFrames; ++i) {
    const std::string name = FrameName(i, ".bmp");
    if (i != kMissing) WriteBytes(m_dir / name, Ball(64, 20, 10 + i, 10, 6));
    objects += " " + name;
  }
  ASSERT_EQ(Run("Mask.bmp" + objects + " --out-dir ref").status, 1);

  for (const char* options : {"Mask.bmp", "--fine --format bmp Mask.bmp"}) {
    SCOPED_TRACE(options);
    fs::remove_all(m_dir / "stop");
    const CliResult stopped =
        Run(std::string(options) + objects + " --out-dir stop --stop-on-error --animate a.gif", TwoProcessorsPrefix());
    EXPECT_EQ(stopped.status, 1);
    const std::vector<std::string> lines = Lines(stopped.err);
    ASSERT_GE(lines.size(), 2u) << stopped.err;
    EXPECT_NE(lines.front().find("f10"), std::string::npos) << lines.front();
    // Every frame before the failure is made; of those after it only the ones
    // under way, at most the few the in-flight bound lets start.
    for (int i = 0; i < kMissing; ++i) EXPECT_TRUE(fs::exists(m_dir / ("stop/f" + std::to_string(i) + ".bmp"))) << i;
    const std::size_t made = Names(m_dir / "stop").size();
    EXPECT_LE(made, static_cast<std::size_t>(kMissing + 3));
    EXPECT_EQ(lines.back(),
              "olmaris-cli: stopped after " + std::to_string(made + 1) + " of " + std::to_string(kFrames) + " frames");
    EXPECT_FALSE(fs::exists(m_dir / "a.gif"));
    if (std::string(options) == "Mask.bmp") {
      for (const std::string& name : Names(m_dir / "stop"))
        EXPECT_EQ(ReadBytes(m_dir / ("stop/" + name)), ReadBytes(m_dir / ("ref/" + name))) << name;
    }
  }

  // Going on is the default: every other frame is made and the failure counted.
  const CliResult going = Run("Mask.bmp" + objects + " --out-dir go --keep-going");
  EXPECT_EQ(going.status, 1);
  EXPECT_EQ(Names(m_dir / "go").size(), static_cast<std::size_t>(kFrames - 1));
  EXPECT_EQ(Lines(going.err).back(), "olmaris-cli: 1 of 30 frames failed");
}

TEST_F(BatchCliTest, RowsTheObjectDoesNotTouchAreIdenticalFromFrameToFrame) {
  // A ball crossing rows 22 to 42, kept half a dots repeat from the sides,
  // where depth cannot show; the rows above and below stay flat.
  constexpr std::int32_t kWidth = 240, kHeight = 64, kFrames = 8, kTop = 20, kBottom = 45;
  fs::create_directory(m_dir / "film");
  for (int f = 0; f < kFrames; ++f)
    WriteBytes(m_dir / ("film/frame" + std::to_string(f) + ".bmp"), Ball(kWidth, kHeight, 60 + 16 * f, 32, 10));
  struct Case {
    const char* why;
    std::string options;
  } cases[] = {
      {"classic", "Mask.bmp"},
      {"the studio renderer", "--fine Mask.bmp"},
      {"random dots", "--dots --dots-colours 16"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string dir = "out" + std::to_string(n++);
    ASSERT_EQ(Run(c.options + " film --format bmp --out-dir " + dir).status, 0);
    const CPicture first = Decoded(m_dir / (dir + "/frame0.bmp"));
    ASSERT_EQ(first.m_nHeight, kHeight);
    const std::size_t rowBytes = static_cast<std::size_t>(first.m_nWidth) * 3;
    for (int f = 1; f < kFrames; ++f) {
      const CPicture frame = Decoded(m_dir / (dir + "/frame" + std::to_string(f) + ".bmp"));
      ASSERT_EQ(frame.m_nWidth, first.m_nWidth);
      ASSERT_EQ(frame.m_nHeight, kHeight);
      bool ballRowsDiffer = false;
      for (std::int32_t y = 0; y < kHeight; ++y) {
        const bool same = std::equal(frame.Row(y), frame.Row(y) + rowBytes, first.Row(y));
        if (y < kTop || y > kBottom)
          EXPECT_TRUE(same) << "frame " << f << ", row " << y;
        else
          ballRowsDiffer |= !same;
      }
      EXPECT_TRUE(ballRowsDiffer) << "frame " << f << " shows no ball moving";
    }
  }
}

// The README's ways of splitting a film, run as written there on a folder of
// grey PNG frames named as ffmpeg names them: GNU parallel on this machine,
// GNU parallel through --sshlogin (":" is this machine, without ssh) in a
// shared working folder, and a Slurm array's job script run once for each
// task number. Each union holds the names and bytes of one run.
TEST_F(BatchCliTest, TheReadmesWaysOfSplittingAFilmMakeTheBytesOfOneRun) {
  if (ShellStatus("parallel --version 2>/dev/null | grep -q 'GNU parallel'") != 0)
    GTEST_SKIP() << "GNU parallel is not installed";
  CPicture mask;
  mask.Allocate(24, 24);
  for (std::size_t i = 0; i < mask.m_rgb.size(); ++i) mask.m_rgb[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  WriteBytes(m_dir / "Mask.png", MakePng(RgbPngLayout(mask)));
  fs::create_directory(m_dir / "depth");
  for (int f = 1; f <= 100; ++f) {
    PngLayout depth{.width = 48, .height = 8, .bitDepth = 8, .colourType = 0};
    for (std::int32_t y = 0; y < depth.height; ++y)
      for (std::int32_t x = 0; x < depth.width; ++x) depth.samples.push_back(std::abs(x - 24) < f % 17 ? 200 : 0);
    char name[32];
    std::snprintf(name, sizeof name, "depth/frame%04d.png", f);
    WriteBytes(m_dir / name, MakePng(depth));
  }
  std::ofstream(m_dir / "film.sh") << "#!/bin/sh\n#SBATCH --array=0-3\n"
                                      "olmaris-cli --fine Mask.png depth --out-dir out \\\n"
                                      "  --frames $((SLURM_ARRAY_TASK_ID*25)):$((SLURM_ARRAY_TASK_ID*25+24))\n";
  ASSERT_EQ(Run("--fine Mask.png depth --out-dir one").status, 0);
  const std::vector<std::string> names = Names(m_dir / "one");
  ASSERT_EQ(names.size(), 100u);

  struct Case {
    const char* why;
    std::string command, dir;
  } cases[] = {
      {"GNU parallel",
       "parallel olmaris-cli --fine Mask.png depth --frames {} --out-dir out ::: 0:24 25:49 50:74 75:99", "out"},
      {"GNU parallel over --sshlogin",
       "parallel --sshlogin : --workdir . olmaris-cli --fine Mask.png depth --frames {} --out-dir out ::: 0:49 50:99",
       "out"},
      {"a Slurm job array", "for task in 0 1 2 3; do SLURM_ARRAY_TASK_ID=$task sh film.sh || exit 1; done", "out"},
  };
  const std::string bin = fs::path(OLMARIS_CLI).parent_path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(m_dir / c.dir);
    const std::string command =
        "cd '" + m_dir.Path() + "' && PATH='" + bin + "':\"$PATH\" && " + c.command + " >/dev/null 2>err.txt";
    ASSERT_EQ(ShellStatus(command), 0) << ReadFileText(m_dir / "err.txt");
    EXPECT_EQ(Names(m_dir / c.dir), names);
    for (const std::string& name : names)
      EXPECT_EQ(ReadBytes(m_dir / (c.dir + "/" + name)), ReadBytes(m_dir / ("one/" + name))) << name;
  }
}

// The progress line is drawn in place only when standard error is a
// terminal (here one that script(1) opens) and --quiet is not given; the
// other tests show that nothing of it reaches a file.
TEST_F(BatchCliTest, TheProgressLineIsDrawnOnATerminalUnlessQuiet) {
  if (!HaveCommand("script")) GTEST_SKIP() << "script(1) is not installed";
  // A chroot or container without /dev/pts has no pseudo-terminal to give.
  if (ShellStatus("script -qec true /dev/null >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script(1) cannot open a pseudo-terminal here";
  for (const char* name : {"f1.bmp", "f2.bmp"}) WriteBytes(m_dir / name, Ball(64, 20, 20, 10, 6));
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "drawn");
    // Only standard error goes to the terminal; f1x.bmp, second in order, fails.
    const std::string command = "cd '" + m_dir.Path() + "' && script -qec \"'" OLMARIS_CLI "' " +
                                (quiet ? "--quiet " : "") +
                                "Mask.bmp f1.bmp f2.bmp f1x.bmp --out-dir o 2>&1 >/dev/null\" /dev/null >tty.txt";
    EXPECT_EQ(ShellStatus(command), 1);
    std::string tty = ReadFileText(m_dir / "tty.txt");
    // The terminal ends each line with "\r\n".
    for (std::size_t at; (at = tty.find("\r\n")) != std::string::npos;) tty.erase(at, 1);
    const std::string last = "olmaris-cli: 1 of 3 frames failed\n";
    ASSERT_GE(tty.size(), last.size()) << tty;
    EXPECT_EQ(tty.substr(tty.size() - last.size()), last);
    EXPECT_NE(tty.find("olmaris-cli: f1x is not a suitable BMP file.\n"), std::string::npos) << tty;
    // Each message starts a line of its own, or the start of a line cleared of the progress.
    const std::string cleared = "\r\x1b[K";
    for (std::size_t at = tty.find("olmaris-cli: "); at != std::string::npos; at = tty.find("olmaris-cli: ", at + 1))
      EXPECT_TRUE(at == 0 || tty[at - 1] == '\n' ||
                  (at >= cleared.size() && tty.compare(at - cleared.size(), cleared.size(), cleared) == 0))
          << tty;
    if (quiet) {
      EXPECT_EQ(tty.find('\r'), std::string::npos) << tty;
      EXPECT_EQ(tty.find("frames ["), std::string::npos) << tty;
    } else {
      EXPECT_NE(tty.find("\r3/3 frames [####################]"), std::string::npos) << tty;
    }
  }
}

// Random dots keep exactly the colours asked for, at any oversampling, as
// another program counts them; a GIF of them then holds the frames as they are.
TEST_F(BatchCliTest, DotsKeepExactlyTheirColoursAndAGifNeedsNoQuantising) {
  if (!HaveCommand("identify") || !HaveCommand("compare") || !HaveCommand("convert"))
    GTEST_SKIP() << "ImageMagick is not installed";
  WriteBytes(m_dir / "Obj.bmp", Ball(300, 100, 150, 50, 45));
  const auto colours = [&](const std::string& picture) {
    EXPECT_EQ(ShellStatus("cd '" + m_dir.Path() + "' && identify -format %k '" + picture + "' >k.txt"), 0);
    return ReadFileText(m_dir / "k.txt");
  };
  for (const char* oversample : {"1", "4", "8"}) {
    for (const char* count : {"2", "16", "256"}) {
      SCOPED_TRACE(std::string("oversampling ") + oversample + ", colours " + count);
      ASSERT_EQ(Run(std::string("--dots --oversample ") + oversample + " --dots-colours " + count +
                    " --overwrite Obj.bmp o.png")
                    .status,
                0);
      EXPECT_EQ(colours("o.png"), count);
    }
  }
  for (int i = 0; i < 3; ++i) WriteBytes(m_dir / FrameName(i, ".bmp"), Ball(120, 40, 40 + 20 * i, 20, 15));
  ASSERT_EQ(Run("--dots --dots-colours 2 f0.bmp f1.bmp f2.bmp --out-dir film --animate film.gif").status, 0);
  // Each frame as shown, whatever part of it the GIF stores.
  ASSERT_EQ(ShellStatus("cd '" + m_dir.Path() + "' && convert film.gif -coalesce shown-%d.png"), 0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string frame = "film/" + FrameName(i, ".png");
    EXPECT_EQ(colours(frame), "2");
    // Every pixel of the GIF's frame as in the PNG frame.
    EXPECT_EQ(ShellStatus("cd '" + m_dir.Path() + "' && compare -metric AE shown-" + std::to_string(i) + ".png '" +
                          frame + "' null: 2>ae.txt"),
              0)
        << ReadFileText(m_dir / "ae.txt");
  }
}

// In a terminal 40 columns wide, every drawing of the progress line leaves
// the last column free, so that none wraps onto a line of its own.
TEST_F(BatchCliTest, TheProgressLineFitsANarrowTerminal) {
  if (!HaveCommand("script") || !HaveCommand("stty")) GTEST_SKIP() << "script(1) or stty(1) is not installed";
  // A chroot or container without /dev/pts has no pseudo-terminal to give.
  if (ShellStatus("script -qec true /dev/null >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script(1) cannot open a pseudo-terminal here";
  std::string objects;
  for (int i = 0; i < 6; ++i) {
    WriteBytes(m_dir / FrameName(i, ".bmp"), Ball(64, 20, 20 + 4 * i, 10, 6));
    objects += " " + FrameName(i, ".bmp");
  }
  const std::string command = "cd '" + m_dir.Path() + "' && script -qec \"stty cols 40 && '" OLMARIS_CLI
                              "' Mask.bmp" + objects + " missing.bmp --out-dir o 2>&1 >/dev/null\" /dev/null >tty.txt";
  EXPECT_EQ(ShellStatus(command), 1);
  const std::string tty = ReadFileText(m_dir / "tty.txt");
  std::size_t drawn = 0;
  for (std::size_t at = tty.find('\r'); at != std::string::npos; at = tty.find('\r', at + 1)) {
    const std::size_t end = tty.find("\x1b[K", at);
    if (end == std::string::npos || end == at + 1) continue;  // a line's end, or a message's start
    const std::string line = tty.substr(at + 1, end - at - 1);
    EXPECT_LT(line.size(), 40u) << line;
    EXPECT_NE(line.find(" frames "), std::string::npos) << "the longest form that fits: " << line;
    ++drawn;
  }
  EXPECT_GT(drawn, 0u) << tty;
  EXPECT_NE(tty.find("olmaris-cli: 1 of 7 frames failed"), std::string::npos) << tty;
}

}  // namespace
