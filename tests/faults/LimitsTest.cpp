// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes a small file can ask for: refused before anything is allocated, while
// the largest real pictures still work; and hostile pictures read by the
// studio's readers under a memory limit, from files, sparse giants and pipes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/GenerateCommand.h"
#include "image/PictureDecode.h"
#include "image/PictureEncode.h"
#include "stereo/StereoImage.h"
#include "support/BmpBuilder.h"
#include "support/HostilePictures.h"
#include "support/ImageTest.h"
#include "support/TestSupport.h"

// Address-sanitized builds reserve huge shadow mappings, which address-space
// limits cannot allow.
#if defined(__SANITIZE_ADDRESS__)
#define OLMARIS_LIMITS_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OLMARIS_LIMITS_SHADOW_MEMORY 1
#endif
#endif

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

TEST(DibBlockSize, RefusesWithoutOverflowing) {
  struct Case {
    const char* why;
    std::int64_t head, width, height, bits, limit, size;
  } cases[] = {
      {"rows rounded up to 4 bytes", 40, 3, 2, 24, 100, 40 + 12 * 2},
      {"exactly at the limit", 40, 4, 2, 8, 48, 48},
      {"one byte over", 40, 4, 2, 8, 47, -1},
      {"the header alone over", 100, 1, 1, 8, 99, -1},
      {"stride times height passes 64 bits", 40, kInt32Max, kInt32Max, 65535, kInt32Max, -1},
      {"no bits: no pixel bytes however many rows", 40, 5, kInt32Max, 0, 40, 40},
      {"the largest 32-bit block", 54, 1, kInt32Max / 4 - 13, 32, kInt32Max, 54 + (kInt32Max / 4 - 13) * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DibBlockSize(c.head, c.width, c.height, c.bits, c.limit), c.size);
  }
}

class LimitsTest : public CImageTest {};

// The far-plane span is (W/2 + 97) * K / D twice over: at D = 1 it is 121
// times the output width, so a short file can ask for a long span.
TEST_F(LimitsTest, FarPlaneSpanIsLimitedToFourTimesAPoster) {
  auto mask192 = Load("m192", {.width = 192, .height = 1, .bitCount = 8});  // D = 1
  auto mask195 = Load("m195", {.width = 195, .height = 1, .bitCount = 8});  // D = 600
  const std::int32_t nearest = ViewingDistance(192, kDefaultViewDist, kFarDepth, kEyeSep);
  ASSERT_EQ(nearest, 1);
  struct Case {
    const char* why;
    const CStereoImage& mask;
    std::int32_t viewDist, width, height;
    bool fits;
  } cases[] = {
      {"a poster, 8000 x 6000, at the nearest viewing distance", *mask192, nearest, 8000, 6000, true},
      {"the widest output at D = 1: 4,194,150 positions", *mask192, nearest, 34471, 1, true},
      {"one column pair more: 4,194,392", *mask192, nearest, 34472, 1, false},
      {"17 million pixels in one row, 17 MB, would need 16 GB of maps", *mask192, nearest, 17000000, 1, false},
      {"the widest output at D = 600: exactly 2^22 positions", *mask195, kDefaultViewDist, 3495223, 1, true},
      {"one column pair more", *mask195, kDefaultViewDist, 3495224, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(OutputFits(c.mask, c.width, c.height, c.viewDist, kFarDepth, kEyeSep, kDepthScale), c.fits);
  }
}

// The canvas's block holds the mask's colour profile too; an output whose
// pixels alone would fit in 32 bits may not fit with it.
TEST_F(LimitsTest, BlockLimitCountsTheProfileTheCanvasCarries) {
  constexpr std::int32_t kWidth = 1000000, kProfile = 4 << 20;  // 32-bit rows of 4 MB
  auto plain = Load("plain", {.width = 200, .height = 1, .bitCount = 32});
  std::vector<std::uint8_t> bytes = MakeBmp({.width = 200, .height = 1, .bitCount = 32, .headerSize = 124});
  const std::uint32_t profileAt = static_cast<std::uint32_t>(bytes.size() - 14);
  bytes.resize(bytes.size() + kProfile);
  PutLe32(bytes, InfoField(kBV4CSType), kProfileEmbedded);
  PutLe32(bytes, InfoField(kBV5ProfileData), profileAt);
  PutLe32(bytes, InfoField(kBV5ProfileSize), kProfile);
  WriteBytes(m_dir / "profiled.bmp", bytes);
  CStereoImage profiled;
  ASSERT_TRUE(profiled.Load("profiled"));

  const std::int32_t rows = static_cast<std::int32_t>((kInt32Max - 124) / (4 * std::int64_t{kWidth}));
  const std::int32_t viewDist = ViewingDistance(200, kDefaultViewDist, kFarDepth, kEyeSep);
  EXPECT_TRUE(OutputFits(*plain, kWidth, rows, viewDist, kFarDepth, kEyeSep, kDepthScale));
  EXPECT_EQ(CanvasBlockSize(profiled, kWidth, rows, kInt32Max), -1);
  EXPECT_FALSE(OutputFits(profiled, kWidth, rows, viewDist, kFarDepth, kEyeSep, kDepthScale));
  EXPECT_EQ(CanvasBlockSize(profiled, kWidth, 10, kInt32Max), 124 + 10 * 4 * std::int64_t{kWidth} + kProfile);
}

TEST_F(LimitsTest, CommandRefusesAnObjectPastTheSpanAndMakesOneAtIt) {
  Put("Near.bmp", {.width = 192, .height = 1, .bitCount = 8});
  Put("Widest.bmp", {.width = 34471, .height = 1, .bitCount = 8,
                     .pixel = [](std::int32_t x, std::int32_t) { return x % 2000 < 900 ? 255u : 0u; }});
  Put("Wider.bmp", {.width = 34472, .height = 1, .bitCount = 8});
  EXPECT_TRUE(RunGenerateCommand({"Near.bmp", "Widest.bmp", {}}, m_host));
  EXPECT_EQ(g_pOutput->m_nWidth, 34471);
  EXPECT_EQ(std::filesystem::file_size(m_dir / "~TempOut.bmp"), std::uintmax_t(14 + g_pOutput->m_nDibSize));
  EXPECT_TRUE(m_host.boxes.empty());

  EXPECT_FALSE(RunGenerateCommand({"Near.bmp", "Wider.bmp", {}}, m_host));
  EXPECT_EQ(m_host.Texts(), std::vector<std::string>{"Wider is not a suitable BMP file."});
}

#if defined(OLMARIS_LIMITS_SHADOW_MEMORY)
constexpr bool kAddressSpaceLimits = false;
#else
constexpr bool kAddressSpaceLimits = true;
#endif

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

rlim_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

CPicture Gradient(std::int32_t width, std::int32_t height) {
  CPicture picture;
  picture.Allocate(width, height);
  for (std::size_t i = 0; i < picture.m_rgb.size(); ++i) picture.m_rgb[i] = static_cast<std::uint8_t>(i * 7 / 3);
  return picture;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A 640 x 480 PNG with `extra` chunks after its header.
Bytes PngWith(const Bytes& extra) {
  const Bytes png = MakePng(RgbPngLayout(Gradient(640, 480)));
  constexpr std::size_t kAfterHeader = 8 + 25;
  return Joined({Bytes(png.begin(), png.begin() + kAfterHeader), extra, Bytes(png.begin() + kAfterHeader, png.end())});
}

struct HostileCase {
  const char* why;
  Bytes file;
  std::uint64_t sparseSize;  // the file made this long with a hole, when not 0
  bool depth;                // read as an object's depth, else as a texture
  bool pipe;                 // read through a pipe another process writes
  std::uint64_t budget;      // address space the read may add
  EPictureError code;        // kNone: read
};

// Reads the file in a child under an address-space limit of what it holds
// plus the budget: "read W x H", "refused CODE: TEXT" or "out of memory".
std::string ReadUnderLimit(const std::string& path, const HostileCase& c) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string source = path;
    if (c.pipe) {
      int data[2];
      if (::pipe(data) != 0) ::_exit(2);
      if (::fork() == 0) {
        ::close(data[0]);
        const Bytes bytes = ReadBytes(path);
        for (std::size_t done = 0; done < bytes.size();) {
          const ssize_t n = ::write(data[1], bytes.data() + done, bytes.size() - done);
          if (n <= 0) ::_exit(1);
          done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
      }
      ::close(data[1]);
      source = "/dev/fd/" + std::to_string(data[0]);
    }
    const rlim_t limit = AddressSpaceInUse() + c.budget;
    const rlimit lowered{limit, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &lowered) != 0) ::_exit(3);
    std::string outcome;
    try {
      CPicture picture;
      CDepthMap depth;
      CPictureError error;
      const bool read = c.depth ? ReadDepthFile(source, kDefaultMaxPixels, depth, error)
                                : ReadTextureFile(source, kDefaultMaxPixels, picture, error);
      const std::int32_t width = c.depth ? depth.m_nWidth : picture.m_nWidth;
      const std::int32_t height = c.depth ? depth.m_nHeight : picture.m_nHeight;
      outcome = read ? "read " + std::to_string(width) + " x " + std::to_string(height)
                     : "refused " + std::to_string(static_cast<int>(error.m_eCode)) + ": " + error.m_strText;
    } catch (const std::bad_alloc&) {
      outcome = "out of memory";
    }
    (void)!::write(report[1], outcome.data(), outcome.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string outcome;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return outcome.empty() ? "child ended with status " + std::to_string(status) : outcome;
}

// Bombs in text and profile chunks, giants that are mostly a hole, and
// headers claiming hundreds of megabytes over a few kilobytes of data:
// each read costs a few megabytes, where whole-file reading and
// whole-picture allocation took from 194 MB to 8 GB.
TEST(HostileInputTest, EachIsReadOrRefusedWithinAFewMegabytes) {
  if (!kAddressSpaceLimits) GTEST_SKIP() << "an address-space limit cannot work under AddressSanitizer";
  CScratchDir dir;
  const Bytes bomb = DeflatedZeros(std::size_t{1000} << 20);  // about 1 MB
  const Bytes ztxt = Chunk("zTXt", Joined({{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0}, bomb}));
  const Bytes itxt = Chunk("iTXt", Joined({{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 1, 0, 0, 0}, bomb}));
  const Bytes iccp = Chunk("iCCP", Joined({{'i', 'c', 'c', 0, 0}, bomb}));
  const Bytes photo = MakeJpeg(Gradient(640, 480), 90);
  Bytes rle8 = MakeBmpVariant(PalettePicture(4, 4, 4, {0, 255}, 5), {8, 1});
  rle8.resize(14 + 40 + 16);
  for (int i = 0; i < 500; ++i) rle8.insert(rle8.end(), {255, 1});  // runs, no row's end
  PutLe32(rle8, InfoField(4), 10000);
  PutLe32(rle8, InfoField(8), 10000);
  Bytes rle4 = MakeBmpVariant(PalettePicture(4, 4, 4, {0, 255}, 6), {4, 2});
  rle4.resize(14 + 40 + 64);
  rle4.insert(rle4.end(), {0, 1});  // the end mark first: every pixel colour 0
  PutLe32(rle4, InfoField(4), 816);
  PutLe32(rle4, InfoField(8), 65328);
  constexpr std::uint64_t kFew = 32 * kMiB;
  const HostileCase cases[] = {
      {"a 1 MB zTXt inflating to 1000 MB", PngWith(ztxt), 0, true, false, kFew, EPictureError::kNone},
      {"four of them, read as a texture", PngWith(Joined({ztxt, ztxt, ztxt, ztxt})), 0, false, false, kFew,
       EPictureError::kNone},
      {"a compressed iTXt", PngWith(itxt), 0, false, false, kFew, EPictureError::kNone},
      {"an iCCP profile", PngWith(iccp), 0, true, false, kFew, EPictureError::kNone},
      {"3 GiB of zeros named .png", {}, 3 * kGiB, true, false, kFew, EPictureError::kUnknown},
      {"a PNG followed by 3 GiB", PngWith({}), 3 * kGiB, true, false, kFew, EPictureError::kNone},
      {"a JPEG cut in half, then 2.7 GB of zeros", Bytes(photo.begin(), photo.begin() + photo.size() / 2),
       2700 * kMiB, true, false, kFew, EPictureError::kBad},
      {"a 353-byte CMYK JPEG header claiming 9900 x 9900", JpegHeaderAlone(JpegKind::kCmyk), 0, true, false, kFew,
       EPictureError::kBad},
      {"a progressive JPEG header, its coefficients unallocated", JpegHeaderAlone(JpegKind::kProgressive), 0, false,
       false, kFew, EPictureError::kBad},
      {"a 775 KB interlaced 16-bit RGBA PNG claiming 10000 x 10000", ShortPng(10000, 16, 6, true, 776000), 0, true,
       false, kFew, EPictureError::kBad},
      {"the same as a texture", ShortPng(10000, 16, 6, true, 776000), 0, false, false, kFew, EPictureError::kBad},
      {"a 12 KB 1-bit palette PNG claiming 10000 x 10000", ShortPng(10000, 1, 3, false, 12200), 0, false, false, kFew,
       EPictureError::kBad},
      {"a 1 KB RLE8 bitmap claiming 10000 x 10000", rle8, 0, true, false, kFew, EPictureError::kBad},
      {"the same through a pipe", rle8, 0, true, true, kFew, EPictureError::kBad},
      {"a 120-byte RLE4 bitmap ending at once: 816 x 65328 of colour 0, the depth map alone (107 MB)", rle4, 0,
       true, false, 107 * kMiB + kFew, EPictureError::kNone},
      {"a PNG through a pipe", PngWith(ztxt), 0, true, true, kFew, EPictureError::kNone},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = dir / "hostile.png";
    WriteBytes(path, c.file);
    if (c.sparseSize > 0) std::filesystem::resize_file(path, c.sparseSize);
    const std::string outcome = ReadUnderLimit(path, c);
    if (c.code == EPictureError::kNone)
      EXPECT_EQ(outcome.rfind("read ", 0), 0u) << outcome;
    else
      EXPECT_EQ(outcome.rfind("refused " + std::to_string(static_cast<int>(c.code)) + ":", 0), 0u) << outcome;
    std::filesystem::remove(path);
  }
}

// The command line's words for what the readers found, and a process
// substitution read as a file is.
TEST(HostileInputTest, CommandLineNamesTheLimitAndReadsPipes) {
  CScratchDir dir;
  WriteBytes(dir / "object.png", MakePng(RgbPngLayout(Gradient(40, 30))));
  WriteBytes(dir / "empty.png", Bytes{});
  std::filesystem::create_directory(dir / "folder.png");
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0666), 0);
  auto run = [&](const std::string& arguments, std::string& err) {
    const std::string command = "cd '" + dir.Path() + "' && " + OLMARIS_CLI + " " + arguments + " 2>err.txt";
    const int status = std::system(("bash -c \"" + command + "\"").c_str());
    err = ReadFileText(dir / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const struct {
    const char* arguments;
    int status;
    const char* err;
  } cases[] = {
      {"--dots empty.png out.png", 1, "olmaris-cli: empty.png: empty\n"},
      {"--dots fifo.png out.png", 1, "olmaris-cli: fifo.png: empty\n"},  // no writer: at its end at once
      {"--dots folder.png out.png", 1, "olmaris-cli: folder.png: is a folder\n"},
      {"--dots /dev/zero out.png", 1, "olmaris-cli: /dev/zero: not a regular file or a pipe\n"},
      {"--dots missing.png out.png", 1, "olmaris-cli: missing.png: no such file\n"},
      {"--max-pixels 1000 --dots object.png out.png", 1,
       "olmaris-cli: object.png: 40 × 30 pixels is over --max-pixels (1000)\n"},
      {"--reveal --max-pixels 1199 object.png out.png", 1,
       "olmaris-cli: object.png: 40 × 30 pixels is over --max-pixels (1199)\n"},
      {"--dots object.png out.png", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string err;
    EXPECT_EQ(run(c.arguments, err), c.status);
    EXPECT_EQ(err, c.err);
  }
  const Bytes fromFile = ReadBytes(dir / "out.png");
  std::string err;
  EXPECT_EQ(run("--dots <(cat object.png) piped.png", err), 0) << err;
  EXPECT_EQ(ReadBytes(dir / "piped.png"), fromFile);
}

// The exit status of `command`, run by the shell, and its peak resident memory.
int RunMeasured(const std::string& command, std::int64_t& peakKiB) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return -1;
  peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Depth PNGs whose headers claim 200 MB maps of 16 bits (300 MB
// stereograms) over 2 MB of rows: 10000 x 10000, and 4000000 x 25 ending
// within its first row. A --fine job renders the rows as they arrive, yet
// fails on the short data as a whole read does, its peak memory a few
// megabytes: nothing is sized from the header's height (the picture, the
// rows' store), nor from its width before a row of it is there (each
// render thread's buffers, 400 MB of them, and each band writer's).
TEST(HostileInputTest, FineJobOnAShortDepthPngAllocatesWhatItHolds) {
  if (!kAddressSpaceLimits) GTEST_SKIP() << "AddressSanitizer's shadow memory swamps the figure";
  CScratchDir dir;
  WriteBytes(dir / "tall.png", ShortPng(10000, 16, 0, false, 2'000'000));
  Bytes wide = ShortPng(10000, 16, 0, false, 2'000'000);
  SetPngSize(wide, 4'000'000, 25);
  WriteBytes(dir / "wide.png", wide);
  CPicture texture;
  texture.Allocate(64, 64);
  Bytes bytes;
  std::string reason;
  ASSERT_TRUE(EncodePng(texture, 0, bytes, reason)) << reason;
  WriteBytes(dir / "texture.png", bytes);
  for (const char* name : {"tall.png", "wide.png"}) {
    SCOPED_TRACE(name);
    std::int64_t peakKiB = 0;
    // Two processors: two threads of each kind.
    EXPECT_EQ(RunMeasured("cd '" + dir.Path() + "' && exec taskset -c 0,1 " + OLMARIS_CLI + " --fine texture.png " +
                              name + " out.png 2>err.txt",
                          peakKiB),
              1);
    EXPECT_EQ(ReadFileText(dir / "err.txt"), "olmaris-cli: " + std::string(name) +
                                                 ": not a picture Olmaris can read (bad PNG data (IDAT stream too short))\n");
    EXPECT_LT(peakKiB, 40 * 1024);
  }
}

}  // namespace
