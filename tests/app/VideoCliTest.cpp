// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli's video jobs end to end, the real program on depth videos the
// video libraries make: frames, rate and sound kept, a middle frame's
// stereogram revealing its own depth, rows the object never touches holding
// still, a slice, texture videos beside a depth video, a still depth or
// text or a model drawn once, cut films, hostile films and refusals before
// any work.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/PictureDecode.h"
#include "stereo/Reveal.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"
#include "support/VideoMaker.h"
#include "tools/modelgen/ModelGen.h"
#include "video/VideoReader.h"

namespace fs = std::filesystem;

namespace {

struct CliResult {
  int status;
  std::string err;
};

constexpr std::int32_t kWidth = 320, kHeight = 120;

// A raised square that moves four pixels right each frame over a flat background.
std::uint8_t MovingBlock(std::int32_t frame, std::int32_t x, std::int32_t y) {
  const std::int32_t left = 40 + frame * 4;
  return x >= left && x < left + 48 && y >= 36 && y < 84 ? 255 : 0;
}

struct CFilm {
  std::vector<CPicture> m_frames;
  std::int64_t m_nSoundPackets = 0;
  CVideoInfo m_info;
  bool m_bOpened = false;
};

CFilm ReadFilm(const std::string& path) {
  CFilm film;
  CVideoReader reader;
  std::string error;
  film.m_bOpened = reader.Open(path, error);
  if (!film.m_bOpened) return film;
  film.m_info = reader.Info();
  for (;;) {
    CPicture picture;
    std::int64_t pts = 0;
    const CVideoReader::Result got = reader.ReadPicture(picture, pts, error);
    while (reader.TakeCarriedPacket()) ++film.m_nSoundPackets;
    if (got != CVideoReader::Result::frame) break;
    film.m_frames.push_back(std::move(picture));
  }
  return film;
}

class VideoCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Make("depth.mkv", {.m_nWidth = kWidth, .m_nHeight = kHeight, .m_grey = MovingBlock});
    WriteBytes(m_dir / "Mask.bmp", NoiseMaskBmp(48, 16));
  }

  void Make(const std::string& name, CVideoRecipe recipe) {
    std::string error;
    const std::vector<std::uint8_t> bytes = MakeVideo(recipe, error);
    ASSERT_FALSE(bytes.empty()) << error;
    WriteBytes(m_dir / name, bytes);
  }

  CliResult Run(const std::string& args) {
    const std::string command = "cd '" + m_dir.Path() + "' && '" OLMARIS_CLI "' " + args + " >out.txt 2>err.txt";
    const int status = ShellStatus(command);
    return {status, ReadFileText(m_dir / "err.txt")};
  }

  std::string Path(const std::string& name) const { return m_dir / name; }

  // Any file left beside the outputs that nobody asked for (a temporary).
  bool Leftovers() const {
    for (const auto& entry : fs::directory_iterator(m_dir.Path()))
      if (entry.path().filename().string()[0] == '.') return true;
    return false;
  }

  CScratchDir m_dir;
};

// 48 frames at 24 fps in, 48 at 24 out with every sound packet; in a
// lossless film a middle frame reveals its own frame's depth, and rows the
// square never reaches are the same in every frame.
TEST_F(VideoCliTest, DepthVideoBecomesAStereogramVideoWithItsSound) {
  const CliResult h264 = Run("--quiet --dots depth.mkv out.mp4");
  ASSERT_EQ(h264.status, 0) << h264.err;
  EXPECT_EQ(h264.err, "");
  const CFilm source = ReadFilm(Path("depth.mkv"));
  const CFilm mp4 = ReadFilm(Path("out.mp4"));
  ASSERT_TRUE(mp4.m_bOpened);
  EXPECT_EQ(mp4.m_frames.size(), 48u);
  EXPECT_EQ(mp4.m_info.m_frameRate.m_nNum, 24 * mp4.m_info.m_frameRate.m_nDen);
  EXPECT_GT(source.m_nSoundPackets, 0);
  EXPECT_EQ(mp4.m_nSoundPackets, source.m_nSoundPackets);

  ASSERT_EQ(Run("--quiet --dots --codec ffv1 depth.mkv lossless.mkv").status, 0);
  const CFilm film = ReadFilm(Path("lossless.mkv"));
  ASSERT_EQ(film.m_frames.size(), 48u);
  CDepthMap revealed;
  std::string error;
  ASSERT_TRUE(RevealDepth(film.m_frames[24], revealed, error)) << error;
  // Frame 24's square spans x 136-183; frame 0's spanned 40-87.
  auto at = [&](std::int32_t x) { return revealed.Row(60)[x]; };
  EXPECT_GT(at(160), at(64) + 20000) << "the middle frame shows its own square, not the first frame's";
  EXPECT_GT(at(160), at(280) + 20000);
  for (std::int32_t y = 0; y < 30; ++y)
    ASSERT_EQ(std::memcmp(film.m_frames[5].Row(y), film.m_frames[40].Row(y), kWidth * 3), 0) << "row " << y;
  EXPECT_FALSE(Leftovers());
}

// A texture, other containers, a slice of frames.
TEST_F(VideoCliTest, ContainersAndSlices) {
  struct Case {
    const char* m_szArgs;
    const char* m_szOutput;
    std::size_t m_nFrames;
    bool m_bSound;
    const char* m_szNote;  // a line that does not stop the job; "" for none
  };
  const Case cases[] = {
      {"--quiet Mask.bmp depth.mkv out.mov", "out.mov", 48, true, ""},
      {"--quiet --fine Mask.bmp depth.mkv out.webm", "out.webm", 48, true, "re-encoded as opus"},
      {"--quiet --no-audio --dots depth.mkv quiet.mp4", "quiet.mp4", 48, false, ""},
      {"--quiet --dots --frames 10:19 depth.mkv slice.mp4", "slice.mp4", 10, true, ""},
      {"--quiet --dots --frames 40:99999999999999999999 depth.mkv tail.mp4", "tail.mp4", 8, true, ""},  // to the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_szArgs);
    const CliResult result = Run(c.m_szArgs);
    ASSERT_EQ(result.status, 0) << result.err;
    if (*c.m_szNote == '\0')
      EXPECT_EQ(result.err, "");
    else
      EXPECT_NE(result.err.find(c.m_szNote), std::string::npos) << result.err;
    const CFilm film = ReadFilm(Path(c.m_szOutput));
    EXPECT_EQ(film.m_frames.size(), c.m_nFrames);
    EXPECT_EQ(film.m_nSoundPackets > 0, c.m_bSound);
  }
}

// A texture video whose top rows are one grey that tells the frame, over a
// pattern; a stereogram's top row, where the depth is flat, is that grey.
std::uint8_t TextureGrey(std::int32_t frame, std::int32_t x, std::int32_t y) {
  return static_cast<std::uint8_t>(y < 4 ? 5 + 6 * frame : (x * 13 + y * 7) % 100);
}
constexpr std::int32_t kTextureWidth = 40, kTextureFrames = 30;

// Whether rows 0 to 29 (above the square) of two frames are the same.
bool SameTopRows(const CPicture& a, const CPicture& b) {
  for (std::int32_t y = 0; y < 30; ++y)
    if (std::memcmp(a.Row(y), b.Row(y), std::size_t(a.m_nWidth) * 3) != 0) return false;
  return true;
}

// Whether a frame's top row is texture frame `frame`'s.
bool ShowsTexture(const CPicture& picture, std::int32_t frame) {
  for (std::int32_t x = 0; x < picture.m_nWidth; ++x)
    if (picture.Row(0)[3 * x] != TextureGrey(frame, x, 0)) return false;
  return true;
}

TEST_F(VideoCliTest, TextureVideoAnimatesBesideADepthVideoOrAStillDepth) {
  Make("texture.mkv", {.m_nWidth = kTextureWidth, .m_nHeight = 24, .m_nFrames = kTextureFrames, .m_nFps = 30,
                       .m_grey = TextureGrey});
  const CliResult both = Run("--quiet --codec ffv1 texture.mkv depth.mkv both.mkv");
  ASSERT_EQ(both.status, 0) << both.err;
  const CFilm film = ReadFilm(Path("both.mkv"));
  const CFilm depth = ReadFilm(Path("depth.mkv"));
  ASSERT_EQ(film.m_frames.size(), 48u);  // the depth's frames, rate and sound
  EXPECT_EQ(film.m_info.m_frameRate.m_nNum, 24 * film.m_info.m_frameRate.m_nDen);
  EXPECT_EQ(film.m_nSoundPackets, depth.m_nSoundPackets);
  for (std::int32_t k : {0, 1, 17, 29, 30, 47}) EXPECT_TRUE(ShowsTexture(film.m_frames[std::size_t(k)], std::min(k, 29))) << k;
  EXPECT_FALSE(SameTopRows(film.m_frames[10], film.m_frames[11]));
  EXPECT_TRUE(SameTopRows(film.m_frames[29], film.m_frames[47]));

  // Slices: one that seeks the texture too, one past its end.
  for (const auto& [first, last] : {std::pair{10, 12}, {35, 40}}) {
    SCOPED_TRACE(first);
    const std::string args = "--quiet --codec ffv1 --frames " + std::to_string(first) + ":" + std::to_string(last) +
                             " texture.mkv depth.mkv slice.mkv --overwrite";
    ASSERT_EQ(Run(args).status, 0);
    const CFilm slice = ReadFilm(Path("slice.mkv"));
    ASSERT_EQ(slice.m_frames.size(), std::size_t(last - first + 1));
    for (std::int32_t k = first; k <= last; ++k)
      EXPECT_TRUE(SameTopRows(slice.m_frames[std::size_t(k - first)], film.m_frames[std::size_t(k)])) << k;
  }

  // A still depth follows the texture video: its frames, rate and sound.
  WriteBytes(m_dir / "still.bmp", MakeBmp({.width = kWidth, .height = kHeight, .bitCount = 24,
                                           .pixel = [](std::int32_t x, std::int32_t y) {
                                             return MovingBlock(5, x, y) * 0x010101u;
                                           }}));
  const CliResult still = Run("--quiet --codec ffv1 texture.mkv still.bmp still.mkv");
  ASSERT_EQ(still.status, 0) << still.err;
  const CFilm stillFilm = ReadFilm(Path("still.mkv"));
  const CFilm texture = ReadFilm(Path("texture.mkv"));
  ASSERT_EQ(stillFilm.m_frames.size(), std::size_t(kTextureFrames));
  EXPECT_EQ(stillFilm.m_info.m_nWidth, kWidth);
  EXPECT_EQ(stillFilm.m_info.m_frameRate.m_nNum, 30 * stillFilm.m_info.m_frameRate.m_nDen);
  EXPECT_GT(texture.m_nSoundPackets, 0);
  EXPECT_EQ(stillFilm.m_nSoundPackets, texture.m_nSoundPackets);
  for (std::int32_t k : {0, 12, 29}) EXPECT_TRUE(ShowsTexture(stillFilm.m_frames[std::size_t(k)], k)) << k;
  EXPECT_FALSE(Leftovers());
}

// Text or a model drawn once under a texture video, as a still depth is:
// the texture video's frames, rate and sound; the middle frame shows its own
// texture frame and reveals the drawn depth, saved with --save-depth.
TEST_F(VideoCliTest, TextOrModelDrawnOnceUnderATextureVideo) {
  // Noise below the frame's grey rows, for the reveal to match.
  const auto noise = [](std::int32_t frame, std::int32_t x, std::int32_t y) {
    return y < 4 ? TextureGrey(frame, x, y) : static_cast<std::uint8_t>((std::uint32_t(x * 7 ^ y * 13) * 40503u) >> 8);
  };
  Make("texture.mkv", {.m_nWidth = kTextureWidth, .m_nHeight = 24, .m_nFrames = kTextureFrames, .m_nFps = 30,
                       .m_grey = noise});
  ASSERT_TRUE(WriteModelFile(m_dir / "sphere.stl", EncodeBinaryStl(MakeSphere(1, 24, 48))));
  const CFilm texture = ReadFilm(Path("texture.mkv"));
  for (const char* source : {"--text 'OX'", "--model sphere.stl"}) {
    SCOPED_TRACE(source);
    const CliResult run = Run(std::string("--quiet --fine --codec ffv1 --size 320x120 --overwrite texture.mkv ") +
                              source + " drawn.mkv --save-depth drawn.png");
    ASSERT_EQ(run.status, 0) << run.err;
    const CFilm film = ReadFilm(Path("drawn.mkv"));
    ASSERT_EQ(film.m_frames.size(), std::size_t(kTextureFrames));
    EXPECT_EQ(film.m_info.m_nWidth, kWidth);
    EXPECT_EQ(film.m_info.m_frameRate.m_nNum, 30 * film.m_info.m_frameRate.m_nDen);
    EXPECT_EQ(film.m_nSoundPackets, texture.m_nSoundPackets);
    for (std::int32_t k : {0, 15, 29}) EXPECT_TRUE(ShowsTexture(film.m_frames[std::size_t(k)], k)) << k;

    const std::vector<std::uint8_t> bytes = ReadBytes(m_dir / "drawn.png");
    CDepthMap drawn, revealed;
    std::string error;
    ASSERT_TRUE(DecodeDepth(bytes.data(), bytes.size(), 1 << 30, drawn, error)) << error;
    ASSERT_EQ(drawn.m_nWidth, kWidth);
    ASSERT_TRUE(RevealDepth(film.m_frames[15], revealed, error)) << error;
    // The revealed depth is higher, on average, where the drawn one is raised.
    double raised = 0, flat = 0;
    std::int64_t nRaised = 0, nFlat = 0;
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = kTextureWidth; x < kWidth - kTextureWidth; ++x) {
        const bool up = drawn.Row(y)[x] > 30000;
        (up ? raised : flat) += revealed.Row(y)[x];
        ++(up ? nRaised : nFlat);
      }
    ASSERT_GT(nRaised, 500);
    ASSERT_GT(nFlat, 500);
    EXPECT_GT(raised / double(nRaised), flat / double(nFlat) + 10000);
  }
  // Without --size the depth is drawn at a single job's 1280 x 720.
  ASSERT_EQ(Run("--quiet --frames 0:0 texture.mkv --text O wide.mp4").status, 0);
  const CFilm wide = ReadFilm(Path("wide.mp4"));
  EXPECT_EQ(wide.m_info.m_nWidth, 1280);
  EXPECT_EQ(wide.m_info.m_nHeight, 720);
  EXPECT_FALSE(Leftovers());
}

// A cut film gives a whole video of what it holds and says so; bad input
// and bad options are one line, and leave nothing.
TEST_F(VideoCliTest, CutFilmsAndRefusals) {
  const std::vector<std::uint8_t> whole = ReadBytes(m_dir / "depth.mkv");
  WriteBytes(m_dir / "cut.mkv", std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
  const CliResult cut = Run("--quiet --dots cut.mkv cut.mp4");
  EXPECT_EQ(cut.status, 1);
  const std::string prefix = "olmaris-cli: cut.mkv: the video ends early after ";
  ASSERT_EQ(cut.err.rfind(prefix, 0), 0u) << cut.err;
  const CFilm film = ReadFilm(Path("cut.mp4"));
  ASSERT_TRUE(film.m_bOpened);
  EXPECT_EQ(std::to_string(film.m_frames.size()) + " frames\n", cut.err.substr(prefix.size()));
  // A cut texture video: every frame made, its last whole frame holding, and the cut said.
  Make("texture.mkv", {.m_nWidth = kTextureWidth, .m_nHeight = 24, .m_nFrames = kTextureFrames, .m_grey = TextureGrey});
  const std::vector<std::uint8_t> texture = ReadBytes(m_dir / "texture.mkv");
  WriteBytes(m_dir / "cuttex.mkv", std::vector<std::uint8_t>(texture.begin(), texture.begin() + std::ptrdiff_t(texture.size() / 2)));
  const CliResult cutTexture = Run("--quiet cuttex.mkv depth.mkv cuttex.mp4");
  EXPECT_EQ(cutTexture.status, 1);
  EXPECT_EQ(cutTexture.err.rfind("olmaris-cli: cuttex.mkv: the video ends early after ", 0), 0u) << cutTexture.err;
  EXPECT_EQ(ReadFilm(Path("cuttex.mp4")).m_frames.size(), 48u);

  Make("sound.mkv", {.m_bVideo = false});
  Make("huge.mkv", {.m_strEncoder = "mjpeg", .m_nClaimWidth = 100000, .m_nClaimHeight = 100000});
  Make("wider.mkv", {.m_strEncoder = "mjpeg", .m_nFrames = 10, .m_nWiderFrom = 5});
  WriteBytes(m_dir / "junk.mkv", std::vector<std::uint8_t>(1000, 0x55));
  // A codec no decoder knows: an AVI whose four-letter codes name none.
  std::string error;
  std::vector<std::uint8_t> avi = MakeVideo({.m_strMuxer = "avi", .m_strEncoder = "mjpeg", .m_nFrames = 4}, error);
  for (std::size_t i = 0; i + 4 <= avi.size() && i < 4096; ++i)
    if (std::memcmp(&avi[i], "MJPG", 4) == 0) std::memcpy(&avi[i], "QQQQ", 4);
  WriteBytes(m_dir / "unknown.avi", avi);
  struct Case {
    const char* m_szArgs;
    int m_nStatus;
    const char* m_szLine;
  };
  const Case cases[] = {
      {"--dots sound.mkv o.mp4", 1, "olmaris-cli: sound.mkv: no video stream\n"},
      {"--dots junk.mkv o.mp4", 1, "olmaris-cli: junk.mkv: not a video the libraries read\n"},
      {"--quiet junk.mkv Mask.bmp o.mp4", 1, "olmaris-cli: junk.mkv: not a video the libraries read\n"},  // as texture
      {"--dots huge.mkv o.mp4", 1, "olmaris-cli: huge.mkv: a video of 100000 x 100000, larger than 16384 x 16384\n"},
      {"--dots unknown.avi o.mp4", 1, "olmaris-cli: unknown.avi: no decoder for its video codec (QQQQ)\n"},
      // Refused rather than rescaled: a stereogram's repeat is fixed by its width.
      {"--dots wider.mkv o.mp4", 1, "olmaris-cli: wider.mkv: its frame size changes at frame 6 (64 x 48, then 80 x 48)\n"},
      {"--dots --crf 52 depth.mkv o.mp4", 2, "olmaris-cli: --crf 52 is outside h264's 0 to 51\n"},
      {"--dots --codec theora depth.mkv o.mp4", 2, "olmaris-cli: --codec theora is not a codec; there are h264"},
      {"--dots --codec h264 depth.mkv o.webm", 2, "olmaris-cli: WebM cannot hold h264\n"},
      {"--dots --preset fastest depth.mkv o.mp4", 2, "olmaris-cli: --preset fastest is not one of h264's"},
      {"--dots --frames 48:50 depth.mkv o.mp4", 1, "olmaris-cli: depth.mkv: no frames in 48:50\n"},
      {"--dots --crf 20 depth.mkv o.png", 2, "olmaris-cli: --crf needs a video OUTPUT"},
      // Text or a model under a texture video: one still depth, no turn, no dots.
      {"--model sphere.stl --turn 8 texture.mkv o.mp4", 2, "olmaris-cli: --turn makes frames of its own"},
      {"--dots --text O o.mp4", 2, "olmaris-cli: --dots with --text or --model makes no video"},
      {"--text O Mask.bmp o.mp4", 1, "olmaris-cli: Mask.bmp: a picture: with --text or --model a video job"},
      {"--text O texture.mkv o.mp4 --save-depth o.mp4", 2, "olmaris-cli: --save-depth takes a name ending in .png"},
      {"--text '  \\n ' texture.mkv o.mp4", 2, "olmaris-cli: --text: the text draws nothing\n"},  // drawn, then refused
      {"--model junk.mkv texture.mkv o.mp4", 1, "olmaris-cli: junk.mkv: not a model Olmaris can read"},
      {"--dots depth.mkv o.mp4 --save-depth d.png", 2, "olmaris-cli: --save-depth with a video OUTPUT needs"},
      {"--dots depth.mkv depth.mkv", 1, "olmaris-cli: "},  // over its own input
      {"--dots depth.mkv Mask.mp4", 1, "olmaris-cli: "},   // over a file that is no studio output
  };
  WriteBytes(m_dir / "Mask.mp4", {'o', 'l', 'd'});
  ASSERT_TRUE(WriteModelFile(m_dir / "sphere.stl", EncodeBinaryStl(MakeSphere(1, 24, 48))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_szArgs);
    const CliResult result = Run(c.m_szArgs);
    EXPECT_EQ(result.status, c.m_nStatus) << result.err;
    EXPECT_EQ(result.err.rfind(c.m_szLine, 0), 0u) << result.err;
    EXPECT_FALSE(fs::exists(m_dir / "o.mp4") || fs::exists(m_dir / "o.webm") || fs::exists(m_dir / "o.png"));
  }
  EXPECT_EQ(ReadFileText(m_dir / "Mask.mp4"), "old");  // no studio output: kept without --overwrite
  EXPECT_FALSE(Leftovers());
}

}  // namespace
