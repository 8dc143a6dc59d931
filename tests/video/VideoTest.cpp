// SPDX-License-Identifier: GPL-3.0-or-later
// The video reader, writer and pipeline on depth videos the video libraries
// make themselves: frames, rates, sound, subtitles and time stamps kept (the
// sound and subtitles re-encoded where a container needs it), and hostile files.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/TestSupport.h"
#include "support/VideoMaker.h"
#include "video/VideoCodec.h"
#include "video/VideoPipeline.h"
#include "video/VideoReader.h"
#include "video/VideoWriter.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Make(const CVideoRecipe& recipe) {
  std::string error;
  Bytes bytes = MakeVideo(recipe, error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A sound or subtitle stream as read back: its codec, packets, the time
// they span and (for text subtitles) their bytes.
struct CStreamBack {
  std::string m_strCodec;
  std::string m_strLanguage;
  bool m_bSound = false;
  std::int64_t m_nPackets = 0;
  double m_dFirst = 1e9, m_dEnd = 0;  // seconds
  std::string m_strBytes;
  double Seconds() const { return m_dEnd - m_dFirst; }
};

// Every frame's depth and the streams beside it, read to the end.
struct CReadBack {
  std::vector<CDepthMap> m_frames;
  std::vector<std::int64_t> m_pts;
  std::vector<CStreamBack> m_carried;
  std::int64_t m_nSoundPackets = 0;
  bool m_bEndedEarly = false;
  std::string m_strError;
};

void Count(const CVideoReader& reader, const AVPacket& packet, CReadBack& back) {
  for (std::size_t i = 0; i < reader.CarriedCount(); ++i) {
    const AVStream* stream = reader.CarriedStream(i);
    if (stream->index != packet.stream_index) continue;
    CStreamBack& to = back.m_carried[i];
    if (!to.m_bSound && packet.size <= 2) continue;  // an empty cue MP4 fills a gap with
    ++to.m_nPackets;
    back.m_nSoundPackets += to.m_bSound ? 1 : 0;
    const double tb = av_q2d(stream->time_base);
    to.m_dFirst = std::min(to.m_dFirst, double(packet.pts) * tb);
    to.m_dEnd = std::max(to.m_dEnd, double(packet.pts + packet.duration) * tb);
    if (!to.m_bSound) to.m_strBytes.append(reinterpret_cast<const char*>(packet.data), std::size_t(packet.size));
  }
}

CReadBack ReadAll(CVideoReader& reader) {
  CReadBack back;
  for (std::size_t i = 0; i < reader.CarriedCount(); ++i) {
    const AVStream* stream = reader.CarriedStream(i);
    const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0);
    back.m_carried.push_back({.m_strCodec = avcodec_get_name(stream->codecpar->codec_id),
                              .m_strLanguage = language != nullptr ? language->value : "",
                              .m_bSound = stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO});
  }
  for (;;) {
    CDepthMap depth;
    std::int64_t pts = 0;
    const CVideoReader::Result got = reader.ReadDepth(depth, pts, back.m_strError);
    while (CPacketPtr packet = reader.TakeCarriedPacket()) Count(reader, *packet, back);
    if (got != CVideoReader::Result::frame) break;
    back.m_frames.push_back(std::move(depth));
    back.m_pts.push_back(pts);
  }
  back.m_bEndedEarly = reader.EndedEarly();
  return back;
}

// The mean difference, in 8-bit grey levels, between a depth and frame `frame` of MovingSquare.
double MeanDifference(const CDepthMap& depth, std::int32_t frame) {
  double sum = 0;
  for (std::int32_t y = 0; y < depth.m_nHeight; ++y)
    for (std::int32_t x = 0; x < depth.m_nWidth; ++x)
      sum += std::abs(int(GreyOfDepth(depth.Row(y)[x])) - int(MovingSquare(frame, x, y)));
  return sum / double(depth.m_nWidth * depth.m_nHeight);
}

// Grey pictures of the depth, as a stand-in renderer.
bool GreyRender(CDepthMap& depth, std::int64_t, CPicture& picture, std::string&) {
  if (!picture.Allocate(depth.m_nWidth, depth.m_nHeight)) return false;
  for (std::size_t i = 0; i < depth.m_depth.size(); ++i)
    picture.m_rgb[3 * i] = picture.m_rgb[3 * i + 1] = picture.m_rgb[3 * i + 2] = GreyOfDepth(depth.m_depth[i]);
  return true;
}

// Converts `input` into `output` (its container by its name) through the pipeline.
CVideoPipelineResult Convert(const std::string& input, const std::string& output, const CVideoOptions& options,
                             std::vector<std::string>& notes, const CVideoPipelineSettings& settings = {}) {
  CVideoReader reader;
  CVideoWriter writer;
  std::string error;
  CVideoPipelineResult failed;
  VideoContainer container{};
  CVideoCodecChoice codec;
  if (!reader.Open(input, error) || !VideoContainerFromName(output, container) ||
      !ChooseVideoCodec(container, options, codec, error)) {
    failed.m_strError = "open: " + error;
    return failed;
  }
  const CVideoInfo& info = reader.Info();
  if (!writer.Open(output, container, codec, options,
                   {info.m_nWidth, info.m_nHeight, info.m_timeBase, info.m_frameRate}, &reader, notes, error)) {
    failed.m_strError = "writer: " + error;
    return failed;
  }
  return RunVideoPipeline(reader, writer, GreyRender, settings);
}

// The README's join, done with the libraries as their command-line tool does
// it: the segments in `list` through the concat demuxer, the video streams
// copied, the sound copied once from `soundFrom`.
bool JoinSegments(const std::string& list, const std::string& soundFrom, const std::string& output) {
  AVFormatContext* parts = nullptr;
  AVFormatContext* source = nullptr;
  AVFormatContext* out = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "safe", "0", 0);
  bool ok = avformat_open_input(&parts, list.c_str(), av_find_input_format("concat"), &options) == 0 &&
            avformat_find_stream_info(parts, nullptr) >= 0 &&
            avformat_open_input(&source, soundFrom.c_str(), nullptr, nullptr) == 0 &&
            avformat_find_stream_info(source, nullptr) >= 0 &&
            avformat_alloc_output_context2(&out, nullptr, nullptr, output.c_str()) >= 0;
  av_dict_free(&options);
  const int soundIndex = ok ? av_find_best_stream(source, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
  AVStream* video = ok ? avformat_new_stream(out, nullptr) : nullptr;
  AVStream* sound = ok ? avformat_new_stream(out, nullptr) : nullptr;
  ok = ok && soundIndex >= 0 && avcodec_parameters_copy(video->codecpar, parts->streams[0]->codecpar) >= 0 &&
       avcodec_parameters_copy(sound->codecpar, source->streams[soundIndex]->codecpar) >= 0 &&
       avio_open(&out->pb, output.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  // Both inputs to the end; the muxer interleaves them.
  for (AVFormatContext* in : {parts, source}) {
    while (ok && av_read_frame(in, packet) >= 0) {
      const bool isVideo = in == parts && packet->stream_index == 0;
      const bool isSound = in == source && packet->stream_index == soundIndex;
      if (isVideo || isSound) {
        AVStream* to = isVideo ? video : sound;
        av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base, to->time_base);
        packet->stream_index = to->index;
        packet->pos = -1;
        ok = av_interleaved_write_frame(out, packet) >= 0;
      }
      av_packet_unref(packet);
    }
  }
  ok = ok && av_write_trailer(out) >= 0;
  av_packet_free(&packet);
  if (out != nullptr) avio_closep(&out->pb);
  avformat_free_context(out);
  avformat_close_input(&source);
  avformat_close_input(&parts);
  return ok;
}

class VideoTest : public testing::Test {
 protected:
  void SetUp() override { m_strDir = m_dir.Path() + "/"; }
  std::string Path(const std::string& name) const { return m_strDir + name; }
  bool Leftovers() const {
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
      if (entry.path().filename().string()[0] == '.') return true;
    return false;
  }

  CScratchDir m_dir;
  std::string m_strDir;
};

struct CContainerCase {
  const char* m_szMuxer;
  const char* m_szVideo;
  const char* m_szSound;
  const char* m_szOutput;  // the name of the stereogram video made from it
  const char* m_szSoundOut;
  bool m_bCopied;          // the sound's packets as they were; else re-encoded, and said
};

// Each container in and out: 48 frames at 24 fps, the sound's packets all
// copied where the output container takes its codec and re-encoded for as
// long where it does not, the frames' content.
TEST_F(VideoTest, FramesRateAndSoundSurviveEachContainer) {
  const CContainerCase cases[] = {
      {"mp4", "libx264", "aac", "out.mp4", "aac", true},             // the common case
      {"matroska", "ffv1", "aac", "out.mkv", "aac", true},           // lossless in, H.264 in Matroska out
      {"webm", "libvpx-vp9", "libopus", "out.webm", "opus", true},   // VP9 and Opus both ways
      {"mov", "libx264", "aac", "out.mov", "aac", true},             // QuickTime
      {"matroska", "ffv1", "aac", "aac-into.webm", "opus", false},   // WebM cannot hold AAC; 44.1 to 48 kHz
      {"matroska", "ffv1", "pcm_s16le", "pcm-into.mp4", "aac", false},  // nor MP4 plain samples
  };
  for (const CContainerCase& c : cases) {
    SCOPED_TRACE(std::string(c.m_szMuxer) + " to " + c.m_szOutput);
    WriteBytes(Path("in"), Make({.m_strMuxer = c.m_szMuxer, .m_strEncoder = c.m_szVideo,
                                 .m_strSoundEncoder = c.m_szSound, .m_nSoundRate = c.m_bCopied ? 48000 : 44100}));
    CVideoReader in;
    std::string error;
    ASSERT_TRUE(in.Open(Path("in"), error)) << error;
    EXPECT_NEAR(double(in.Info().m_nFrameCount), 48, 1);  // some files leave the last frame's duration out
    EXPECT_EQ(in.Info().m_frameRate.m_nNum, 24 * in.Info().m_frameRate.m_nDen);
    const CReadBack source = ReadAll(in);
    ASSERT_EQ(source.m_frames.size(), 48u) << source.m_strError;
    EXPECT_FALSE(source.m_bEndedEarly);
    EXPECT_LT(MeanDifference(source.m_frames[24], 24), 2.0);

    std::vector<std::string> notes;
    const CVideoPipelineResult made = Convert(Path("in"), Path(c.m_szOutput), {}, notes);
    ASSERT_EQ(made.m_strError, "");
    EXPECT_EQ(made.m_nFrames, 48);
    ASSERT_EQ(notes.size(), c.m_bCopied ? 0u : 1u);
    if (!c.m_bCopied) {
      EXPECT_EQ(notes[0], std::string("the sound (") + c.m_szSound + ") cannot go into " +
                              (c.m_szSoundOut == std::string("opus") ? "WebM" : "MP4") +
                              " as it is: re-encoded as " + c.m_szSoundOut);
    }
    CVideoReader out;
    ASSERT_TRUE(out.Open(Path(c.m_szOutput), error)) << error;
    EXPECT_EQ(out.Info().m_frameRate.m_nNum, 24 * out.Info().m_frameRate.m_nDen);
    const CReadBack back = ReadAll(out);
    ASSERT_EQ(back.m_frames.size(), 48u) << back.m_strError;
    EXPECT_FALSE(back.m_bEndedEarly);
    ASSERT_EQ(back.m_carried.size(), 1u);
    EXPECT_EQ(back.m_carried[0].m_strCodec, c.m_szSoundOut);
    if (c.m_bCopied) {
      EXPECT_EQ(back.m_nSoundPackets, source.m_nSoundPackets);
    }
    EXPECT_NEAR(back.m_carried[0].Seconds(), source.m_carried[0].Seconds(), 0.03);
    EXPECT_NEAR(back.m_carried[0].m_dFirst, source.m_carried[0].m_dFirst, 0.03);
    double rms = 0, hertz = 0;
    ASSERT_TRUE(MeasureSound(Path(c.m_szOutput), rms, hertz));
    EXPECT_NEAR(rms, 0.3 / std::sqrt(2.0), 0.02);  // the tone, at its level and pitch
    EXPECT_NEAR(hertz, 440, 5);
    EXPECT_LT(MeanDifference(back.m_frames[24], 24), 3.0);
    EXPECT_FALSE(Leftovers());
  }
}

// Subtitles are copied where the container takes their codec; text is
// re-encoded in the container's text format, with its cues' times and its
// language; pictures a container cannot hold are left out, with a line.
TEST_F(VideoTest, SubtitlesAreCopiedReencodedOrLeftOutWithALine) {
  struct Case {
    const char* m_szOutput;
    std::vector<std::string> m_codecs;  // the subtitle streams made
    std::size_t m_nNotes;
    const char* m_szLanguage;
  };
  const Case cases[] = {
      {"out.mkv", {"subrip", "dvd_subtitle"}, 0, "deu"},  // Matroska holds both
      {"out.mp4", {"mov_text", "dvd_subtitle"}, 1, "deu"},
      // QuickTime takes no DVD pictures, and knows German by its other name.
      {"out.mov", {"mov_text"}, 2, "ger"},
      {"out.webm", {"webvtt"}, 2, "deu"},
  };
  WriteBytes(Path("in.mkv"), Make({.m_nFrames = 48, .m_strSoundEncoder = "", .m_bSubtitles = true}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_szOutput);
    std::vector<std::string> notes;
    ASSERT_EQ(Convert(Path("in.mkv"), Path(c.m_szOutput), {}, notes).m_strError, "");
    ASSERT_EQ(notes.size(), c.m_nNotes);
    if (c.m_nNotes == 2) {
      EXPECT_EQ(notes[1].find("the subtitles (dvd_subtitle) cannot go into "), 0u) << notes[1];
      EXPECT_NE(notes[1].find(": the video is made without them"), std::string::npos) << notes[1];
    }
    CVideoReader out;
    std::string error;
    ASSERT_TRUE(out.Open(Path(c.m_szOutput), error)) << error;
    const CReadBack back = ReadAll(out);
    ASSERT_EQ(back.m_carried.size(), c.m_codecs.size());
    for (std::size_t i = 0; i < c.m_codecs.size(); ++i) {
      EXPECT_EQ(back.m_carried[i].m_strCodec, c.m_codecs[i]);
      EXPECT_EQ(back.m_carried[i].m_nPackets, 2);
      EXPECT_NEAR(back.m_carried[i].m_dFirst, 0.2, 0.002);
    }
    const CStreamBack& text = back.m_carried[0];
    EXPECT_NEAR(text.m_dEnd, 1.5, 0.002);
    EXPECT_NE(text.m_strBytes.find(kSubtitleCues[0].m_szText), std::string::npos);
    EXPECT_NE(text.m_strBytes.find(kSubtitleCues[1].m_szText), std::string::npos);
    EXPECT_EQ(text.m_strLanguage, c.m_szLanguage);
  }
}

// Time stamps go through as they are, a variable frame rate included.
TEST_F(VideoTest, TimeStampsOfAVariableRateAreKept) {
  const std::vector<std::int64_t> ms = {0, 40, 120, 160, 400, 440, 480, 1000, 1040, 1080};
  WriteBytes(Path("vfr.mkv"), Make({.m_nFrames = 10, .m_framePtsMs = ms, .m_strSoundEncoder = ""}));
  std::vector<std::string> notes;
  ASSERT_EQ(Convert(Path("vfr.mkv"), Path("out.mp4"), {}, notes).m_strError, "");
  CVideoReader out;
  std::string error;
  ASSERT_TRUE(out.Open(Path("out.mp4"), error)) << error;
  const CReadBack back = ReadAll(out);
  ASSERT_EQ(back.m_pts.size(), ms.size());
  const CVideoRational tb = out.Info().m_timeBase;
  for (std::size_t i = 0; i < ms.size(); ++i)
    EXPECT_NEAR(double(back.m_pts[i] - back.m_pts[0]) * tb.m_nNum / tb.m_nDen * 1000.0, double(ms[i]), 1.0) << i;
}

// The file's title and the sound's language go with it; a rotation does not.
TEST_F(VideoTest, TitleAndLanguageAreCarriedRotationIsNot) {
  WriteBytes(Path("in.mov"), Make({.m_strMuxer = "mov", .m_nFrames = 4, .m_strTitle = "Waves",
                                   .m_strSoundLanguage = "fra", .m_nRotation = 90}));
  std::vector<std::string> notes;
  ASSERT_EQ(Convert(Path("in.mov"), Path("out.mkv"), {}, notes).m_strError, "");
  CVideoReader out;
  std::string error;
  ASSERT_TRUE(out.Open(Path("out.mkv"), error)) << error;
  const AVDictionaryEntry* title = av_dict_get(out.FileMetadata(), "title", nullptr, 0);
  ASSERT_EQ(out.CarriedCount(), 1u);
  const AVDictionaryEntry* language = av_dict_get(out.CarriedStream(0)->metadata, "language", nullptr, 0);
  ASSERT_TRUE(title != nullptr && language != nullptr);
  EXPECT_STREQ(title->value, "Waves");
  EXPECT_STREQ(language->value, "fra");
  EXPECT_EQ(out.Info().m_nRotation, 0);
  EXPECT_EQ(out.Info().m_nWidth, 48);  // the frames were turned upright before writing
}

// Lossless grey frames arrive exactly; a rotation is applied to them.
TEST_F(VideoTest, ReaderGivesExactDepthAndAppliesTheRotation) {
  for (std::int32_t rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    const Bytes file = Make({.m_strMuxer = "mov", .m_nFrames = 3, .m_strSoundEncoder = "", .m_nRotation = rotation});
    CVideoReader reader;
    std::string error;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), error)) << error;
    const bool turned = rotation % 180 != 0;
    EXPECT_EQ(reader.Info().m_nWidth, turned ? 48 : 64);
    EXPECT_EQ(reader.Info().m_nRotation, rotation);
    const CReadBack back = ReadAll(reader);
    ASSERT_EQ(back.m_frames.size(), 3u);
    const CDepthMap& d = back.m_frames[2];
    for (std::int32_t y = 0; y < 48; ++y)
      for (std::int32_t x = 0; x < 64; ++x) {
        // Where stored pixel (x, y) shows after a clockwise turn.
        const std::int32_t tx = rotation == 90 ? 47 - y : rotation == 180 ? 63 - x : rotation == 270 ? y : x;
        const std::int32_t ty = rotation == 90 ? x : rotation == 180 ? 47 - y : rotation == 270 ? 63 - x : y;
        ASSERT_EQ(d.Row(ty)[tx], MovingSquare(2, x, y) * 257) << x << "," << y;
      }
  }
}

// A seek lands on the very frame asked for, in an intra-only and an inter-coded stream.
TEST_F(VideoTest, SeekLandsOnTheFrameAskedFor) {
  for (const char* encoder : {"ffv1", "libx264"}) {
    SCOPED_TRACE(encoder);
    // Each frame one grey level, five apart: the frame's number is plain in it.
    const Bytes file = Make({.m_strMuxer = "mov", .m_strEncoder = encoder, .m_strSoundEncoder = "",
                             .m_grey = [](std::int32_t frame, std::int32_t, std::int32_t) {
                               return static_cast<std::uint8_t>(frame * 5);
                             }});
    for (std::int64_t first : {1, 13, 30, 47}) {
      CVideoReader reader;
      std::string error;
      ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), error)) << error;
      ASSERT_TRUE(reader.SeekToFrame(first, error)) << error;
      const CReadBack back = ReadAll(reader);
      ASSERT_EQ(back.m_frames.size(), std::size_t(48 - first)) << first;
      EXPECT_NEAR(GreyOfDepth(back.m_frames[0].Row(20)[30]), double(first * 5), 2) << first;
      // Back to the start after reading to the end: every frame again.
      ASSERT_TRUE(reader.SeekToFrame(0, error)) << error;
      const CReadBack again = ReadAll(reader);
      ASSERT_EQ(again.m_frames.size(), 48u) << first;
      EXPECT_NEAR(GreyOfDepth(again.m_frames[0].Row(20)[30]), 0.0, 2) << first;
    }
  }
}

// A file cut short gives the frames it holds and says it ended early.
TEST_F(VideoTest, TruncatedFileGivesItsFramesAndSaysSo) {
  const Bytes whole = Make({});
  const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 6 / 10));
  WriteBytes(Path("cut.mkv"), cut);
  std::vector<std::string> notes;
  const CVideoPipelineResult made = Convert(Path("cut.mkv"), Path("out.mp4"), {}, notes);
  EXPECT_EQ(made.m_strError, "");
  EXPECT_TRUE(made.m_bEndedEarly);
  EXPECT_GT(made.m_nFrames, 10);
  EXPECT_LT(made.m_nFrames, 48);
  CVideoReader out;
  std::string error;
  ASSERT_TRUE(out.Open(Path("out.mp4"), error)) << error;  // whole and playable
  EXPECT_EQ(std::int64_t(ReadAll(out).m_frames.size()), made.m_nFrames);
}

struct CHostileCase {
  const char* m_szWhy;
  CVideoRecipe m_recipe;
  Bytes (*m_pSpoil)(Bytes file);  // a change to the film's bytes; null for none
  bool m_bRefusedAtOpen;
  const char* m_szReason;
};

// Every 64 x 48 JPEG frame's own header made to say 20000 x 20000.
Bytes FramesClaimHugeSize(Bytes file) {
  const std::uint8_t frameHeader[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x30, 0x00, 0x40};
  const std::uint8_t huge[] = {0x4E, 0x20, 0x4E, 0x20};
  const auto next = [&](Bytes::iterator from) {
    return std::search(from, file.end(), std::begin(frameHeader), std::end(frameHeader));
  };
  for (auto at = next(file.begin()); at != file.end(); at = next(at + 1)) std::copy(std::begin(huge), std::end(huge), at + 5);
  return file;
}

// Each hostile file is one line, and nothing is made from it.
TEST_F(VideoTest, HostileFilesAreRefusedWithOneLine) {
  const CHostileCase cases[] = {
      {"sound alone", {.m_bVideo = false}, nullptr, true, "no video stream"},
      {"a header claiming 100000 x 100000 over small frames",
       {.m_strEncoder = "mjpeg", .m_nClaimWidth = 100000, .m_nClaimHeight = 100000}, nullptr, true,
       "a video of 100000 x 100000, larger than 16384 x 16384"},
      {"a frame wider than the studio takes", {.m_strEncoder = "mjpeg", .m_nWidth = 17000, .m_nHeight = 8, .m_nFrames = 1},
       nullptr, true, "a video of 17000 x 8, larger than 16384 x 16384"},
      // Not one frame decodes: said so, rather than a film of no frames.
      {"frames claiming 20000 x 20000 in a 64 x 48 film", {.m_strEncoder = "mjpeg", .m_nFrames = 4},
       FramesClaimHugeSize, false, "its first frame cannot be decoded"},
      {"the size changes after frame 5", {.m_strEncoder = "mjpeg", .m_nFrames = 10, .m_nWiderFrom = 5}, nullptr, false,
       "frame size changes at frame 6"},
  };
  for (const CHostileCase& c : cases) {
    SCOPED_TRACE(c.m_szWhy);
    const Bytes film = Make(c.m_recipe);
    WriteBytes(Path("in.mkv"), c.m_pSpoil != nullptr ? c.m_pSpoil(film) : film);
    std::vector<std::string> notes;
    const CVideoPipelineResult made = Convert(Path("in.mkv"), Path("out.mp4"), {}, notes);
    EXPECT_NE(made.m_strError.find(c.m_szReason), std::string::npos) << made.m_strError;
    EXPECT_EQ(made.m_strError.rfind("open: ", 0) == 0, c.m_bRefusedAtOpen) << made.m_strError;
    EXPECT_FALSE(std::filesystem::exists(Path("out.mp4")));
    EXPECT_FALSE(Leftovers());
  }
  // Bytes no demuxer reads, from nothing to a broken header.
  const Bytes mkv = Make({.m_nFrames = 2});
  for (const Bytes& junk : {Bytes{}, Bytes(1000, 0x55), Bytes(mkv.begin(), mkv.begin() + 40)}) {
    CVideoReader reader;
    std::string error;
    EXPECT_FALSE(reader.OpenMemory(junk.data(), junk.size(), error));
    EXPECT_FALSE(error.empty());
  }
}

// An odd size is padded to an even one by repeating the last column and row, and said.
TEST_F(VideoTest, OddSizeIsPaddedByRepeatingTheEdge) {
  WriteBytes(Path("odd.mkv"), Make({.m_nWidth = 63, .m_nHeight = 47, .m_nFrames = 4, .m_strSoundEncoder = ""}));
  std::vector<std::string> notes;
  ASSERT_EQ(Convert(Path("odd.mkv"), Path("out.mp4"), {}, notes).m_strError, "");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("last column and row repeated"), std::string::npos) << notes[0];
  CVideoReader out;
  std::string error;
  ASSERT_TRUE(out.Open(Path("out.mp4"), error)) << error;
  EXPECT_EQ(out.Info().m_nWidth, 64);
  EXPECT_EQ(out.Info().m_nHeight, 48);
  const CDepthMap frame = ReadAll(out).m_frames.at(1);
  double edge = 0;
  for (std::int32_t y = 0; y < 47; ++y) edge += std::abs(int(frame.Row(y)[63]) - int(frame.Row(y)[62])) / 257.0;
  EXPECT_LT(edge / 47, 3.0);  // the repeated column looks like its neighbour, not like black
  EXPECT_GT(GreyOfDepth(frame.Row(20)[63]), 60);
}

// Slices made apart and joined without re-encoding hold every frame once,
// in order, and the source's sound.
TEST_F(VideoTest, SlicesJoinIntoTheWholeFilm) {
  WriteBytes(Path("in.mkv"), Make({}));
  std::vector<std::string> notes;
  const CVideoOptions lossless{.m_strCodec = "ffv1", .m_bNoSound = true};
  for (const auto& [name, first, last] : {std::tuple{"a.mkv", 0, 16}, {"b.mkv", 17, 30}, {"c.mkv", 31, 60}})
    ASSERT_EQ(Convert(Path("in.mkv"), Path(name), lossless, notes, {.m_nFirst = first, .m_nLast = last}).m_strError,
              "");
  std::ofstream(Path("list.txt")) << "file 'a.mkv'\nfile 'b.mkv'\nfile 'c.mkv'\n";
  ASSERT_TRUE(JoinSegments(Path("list.txt"), Path("in.mkv"), Path("joined.mkv")));
  CVideoReader source, joined;
  std::string error;
  ASSERT_TRUE(source.Open(Path("in.mkv"), error) && joined.Open(Path("joined.mkv"), error)) << error;
  const CReadBack back = ReadAll(joined);
  ASSERT_EQ(back.m_frames.size(), 48u);
  for (std::int32_t i = 0; i < 48; ++i) EXPECT_EQ(MeanDifference(back.m_frames[std::size_t(i)], i), 0.0) << i;
  for (std::size_t i = 1; i < back.m_pts.size(); ++i) EXPECT_GT(back.m_pts[i], back.m_pts[i - 1]) << i;
  EXPECT_EQ(back.m_nSoundPackets, ReadAll(source).m_nSoundPackets);
}

// Codec, --crf and --preset are checked before work, each refusal one line.
TEST(VideoCodecTest, OptionsAreCheckedAgainstTheCodec) {
  struct Case {
    const char* m_szWhy;
    VideoContainer m_container;
    CVideoOptions m_options;
    const char* m_szChosenOrError;
  };
  const Case cases[] = {
      {"MP4's default", VideoContainer::mp4, {}, "libx264"},
      {"WebM's default", VideoContainer::webm, {}, "libvpx-vp9"},
      {"H.264 at its best quality", VideoContainer::mkv, {.m_strCodec = "h264", .m_nCrf = 0, .m_strPreset = "slow"}, "libx264"},
      {"a numbered AV1 preset", VideoContainer::mkv, {.m_strCodec = "av1", .m_strPreset = "8"}, "libsvtav1"},
      {"a codec nobody has", VideoContainer::mp4, {.m_strCodec = "theora"}, "not a codec; there are h264"},
      {"--crf past H.264's range", VideoContainer::mp4, {.m_strCodec = "h264", .m_nCrf = 52}, "outside h264's 0 to 51"},
      {"--crf past VP9's range", VideoContainer::webm, {.m_nCrf = 64}, "outside vp9's 0 to 63"},
      {"a lossless codec given --crf", VideoContainer::mkv, {.m_strCodec = "ffv1", .m_nCrf = 10}, "takes no --crf"},
      {"an x264 preset for VP9", VideoContainer::webm, {.m_strPreset = "veryfast"}, "not one of vp9's: realtime"},
      {"an AV1 preset past 13", VideoContainer::mkv, {.m_strCodec = "av1", .m_strPreset = "14"}, "0 to 13"},
      {"H.264 in WebM", VideoContainer::webm, {.m_strCodec = "h264"}, "WebM cannot hold h264"},
      {"FFV1 in MP4", VideoContainer::mp4, {.m_strCodec = "ffv1"}, "MP4 cannot hold ffv1"},
  };
  for (const Case& c : cases) {
    CVideoCodecChoice choice;
    std::string error;
    const bool chosen = ChooseVideoCodec(c.m_container, c.m_options, choice, error);
    EXPECT_NE((chosen ? choice.m_strEncoder : error).find(c.m_szChosenOrError), std::string::npos)
        << c.m_szWhy << ": " << (chosen ? choice.m_strEncoder : error);
  }
  VideoContainer container{};
  EXPECT_TRUE(VideoContainerFromName("film.MKV", container) && container == VideoContainer::mkv);
  EXPECT_FALSE(VideoContainerFromName("film.avi", container));
}

// Frames go through several renderers in order; a stop anywhere leaves the target as it was.
TEST_F(VideoTest, PipelineKeepsOrderAndLeavesNothingWhenStopped) {
  WriteBytes(Path("in.mkv"), Make({}));
  std::vector<std::string> notes;
  const CVideoPipelineResult made =
      Convert(Path("in.mkv"), Path("out.mkv"), {.m_strCodec = "ffv1"}, notes,
              {.m_nFramesInFlight = 3, .m_nRenderThreads = 4});
  ASSERT_EQ(made.m_strError, "");
  CVideoReader out;
  std::string error;
  ASSERT_TRUE(out.Open(Path("out.mkv"), error));
  const CReadBack back = ReadAll(out);
  ASSERT_EQ(back.m_frames.size(), 48u);
  for (std::int32_t i = 0; i < 48; ++i) EXPECT_EQ(MeanDifference(back.m_frames[std::size_t(i)], i), 0.0) << i;

  // A slice: frames 10 to 19.
  ASSERT_EQ(Convert(Path("in.mkv"), Path("slice.mkv"), {.m_strCodec = "ffv1"}, notes,
                    {.m_nFirst = 10, .m_nLast = 19}).m_nFrames, 10);
  CVideoReader slice;
  ASSERT_TRUE(slice.Open(Path("slice.mkv"), error));
  const CReadBack sliced = ReadAll(slice);
  ASSERT_EQ(sliced.m_frames.size(), 10u);
  EXPECT_EQ(MeanDifference(sliced.m_frames[0], 10), 0.0);

  // A cancel at the fifth frame, and a renderer that fails: the old file stays.
  WriteBytes(Path("keep.mp4"), Bytes{'o', 'l', 'd'});
  std::atomic<bool> cancel{false};
  const CVideoPipelineResult cancelled =
      Convert(Path("in.mkv"), Path("keep.mp4"), {}, notes,
              {.m_progress = [&](std::int64_t done) { cancel = done >= 5; }, .m_pCancel = &cancel});
  EXPECT_TRUE(cancelled.m_bCancelled);
  EXPECT_EQ(ReadFileText(Path("keep.mp4")), "old");
  {
  CVideoReader reader;
  CVideoWriter writer;
  VideoContainer container{};
  CVideoCodecChoice codec;
  ASSERT_TRUE(reader.Open(Path("in.mkv"), error) && VideoContainerFromName("keep.mp4", container) &&
              ChooseVideoCodec(container, {}, codec, error));
  ASSERT_TRUE(writer.Open(Path("keep.mp4"), container, codec, {}, {64, 48, reader.Info().m_timeBase, {24, 1}},
                          &reader, notes, error));
  const CVideoPipelineResult failed = RunVideoPipeline(
      reader, writer,
      [](CDepthMap& depth, std::int64_t index, CPicture& picture, std::string& why) {
        why = "frame " + std::to_string(index) + " fails";
        return index < 20 && GreyRender(depth, index, picture, why);
      },
      {.m_nRenderThreads = 2});
  EXPECT_EQ(failed.m_strError, "frame 20 fails");
  }
  EXPECT_EQ(ReadFileText(Path("keep.mp4")), "old");
  EXPECT_FALSE(Leftovers());
}

}  // namespace
