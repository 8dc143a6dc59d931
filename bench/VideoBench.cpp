// SPDX-License-Identifier: GPL-3.0-or-later
// A depth film to a stereogram film, against the floor: the video
// libraries' own decode and encode of the same frames (H.264 both ways, the
// encoder's defaults, every core), with nothing rendered. Prints frames a
// second of the floor, of our reader and writer with a copy for a renderer,
// and of the classic and studio renderers and random dots in the pipeline
// as the video job sets it up (frames and their rows sharing the cores),
// each with the cores it kept busy and those the machine's other processes
// kept busy meanwhile (on a shared machine not ours to take), and each also
// against the libraries' transcode of its own output film (the coding cost
// of those very frames).
//
// Then the peak memory of olmaris-cli making a film of FRAMES frames and of
// four times as many: the same, as frames are only a few in flight.
//
//   olmaris-video-bench [FRAMES [WIDTH HEIGHT]]   (96 frames of 1920 x 1080 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "app/StudioJob.h"
#include "framework/AfxSystem.h"
#include "image/Random.h"
#include "support/VideoMaker.h"
#include "video/VideoCodec.h"
#include "video/VideoPipeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The processor seconds this process has taken so far, all its threads.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A sphere moving across a ramp: depth with edges and smooth parts.
std::uint8_t Scene(std::int32_t frame, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  const std::int32_t cx = width / 4 + frame * width / 200, cy = height / 2, r = height / 3;
  const std::int64_t dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
  if (d2 < std::int64_t{r} * r) return static_cast<std::uint8_t>(120 + 135 * (1.0 - double(d2) / (double(r) * r)));
  return static_cast<std::uint8_t>(x * 100 / width);
}

// Writes a depth film of `frames` frames with its sound.
bool MakeDepthFilm(const std::string& path, std::int32_t frames, std::int32_t width, std::int32_t height) {
  std::string error;
  const std::vector<std::uint8_t> bytes = MakeVideo(
      {.m_strMuxer = "mp4", .m_strEncoder = "libx264", .m_nWidth = width, .m_nHeight = height, .m_nFrames = frames,
       .m_strSoundEncoder = "aac",
       .m_grey = [&](std::int32_t f, std::int32_t x, std::int32_t y) { return Scene(f, x, y, width, height); }},
      error);
  if (bytes.empty()) std::fprintf(stderr, "olmaris-video-bench: %s\n", error.c_str());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              std::streamsize(bytes.size()));
  return !bytes.empty();
}

// The floor: demux, decode, encode and mux with the libraries alone.
bool Transcode(const std::string& input, const std::string& output, std::int64_t& frames) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, input.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(in, nullptr) < 0)
    return false;
  const int index = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVStream* source = in->streams[index];
  const AVCodec* decoderCodec = avcodec_find_decoder(source->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(decoderCodec);
  avcodec_parameters_to_context(decoder, source->codecpar);
  decoder->thread_count = 0;
  avcodec_open2(decoder, decoderCodec, nullptr);
  AVFormatContext* out = nullptr;
  avformat_alloc_output_context2(&out, nullptr, "mp4", output.c_str());
  const AVCodec* encoderCodec = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* encoder = avcodec_alloc_context3(encoderCodec);
  encoder->width = decoder->width;
  encoder->height = decoder->height;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->time_base = source->time_base;
  encoder->framerate = source->avg_frame_rate;
  encoder->thread_count = 0;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  avcodec_open2(encoder, encoderCodec, nullptr);
  AVStream* target = avformat_new_stream(out, nullptr);
  avcodec_parameters_from_context(target->codecpar, encoder);
  target->time_base = encoder->time_base;
  avio_open(&out->pb, output.c_str(), AVIO_FLAG_WRITE);
  if (avformat_write_header(out, nullptr) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto encode = [&](AVFrame* f) {
    avcodec_send_frame(encoder, f);
    while (avcodec_receive_packet(encoder, packet) == 0) {
      av_packet_rescale_ts(packet, encoder->time_base, target->time_base);
      packet->stream_index = 0;
      av_interleaved_write_frame(out, packet);
    }
  };
  auto drainDecoder = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      frame->pts = frame->best_effort_timestamp;
      frame->pict_type = AV_PICTURE_TYPE_NONE;
      encode(frame);
      av_frame_unref(frame);
      ++frames;
    }
  };
  while (av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    drainDecoder();
  }
  avcodec_send_packet(decoder, nullptr);
  drainDecoder();
  encode(nullptr);
  av_write_trailer(out);
  avio_closep(&out->pb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&encoder);
  avcodec_free_context(&decoder);
  avformat_free_context(out);
  avformat_close_input(&in);
  return true;
}

// The cores the machine's other processes kept busy over `seconds` since
// `machineBefore` (MachineBusySeconds) while this one took `ours` processor seconds.
double OthersBusy(double machineBefore, double ours, double seconds) {
  return std::max(0.0, MachineBusySeconds() - machineBefore - ours) / seconds;
}

// Our reader, pipeline and writer with `render`; the frames a second, the
// processor time over the wall time in `busy`, and the others' in `others`.
double Pipeline(const std::string& input, const std::string& output, const VideoFrameRender& render,
                std::int32_t renderers, std::int64_t& frames, double& busy, double& others) {
  CVideoReader reader;
  CVideoWriter writer;
  std::string error;
  CVideoCodecChoice codec;
  std::vector<std::string> notes;
  if (!reader.Open(input, error) || !ChooseVideoCodec(VideoContainer::mp4, {}, codec, error)) return 0;
  const CVideoInfo& info = reader.Info();
  if (!writer.Open(output, VideoContainer::mp4, codec, {}, {info.m_nWidth, info.m_nHeight, info.m_timeBase,
                   info.m_frameRate}, &reader, notes, error))
    return 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds(), machine = MachineBusySeconds();
  const CVideoPipelineResult result =
      RunVideoPipeline(reader, writer, render, {.m_nFramesInFlight = 2 * renderers, .m_nRenderThreads = renderers});
  const double seconds = Seconds(start);
  busy = (CpuSeconds() - cpu) / seconds;
  others = OthersBusy(machine, CpuSeconds() - cpu, seconds);
  frames = result.m_nFrames;
  if (!result.m_strError.empty()) std::fprintf(stderr, "olmaris-video-bench: %s\n", result.m_strError.c_str());
  return double(result.m_nFrames) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int32_t frames = argc > 1 ? std::atoi(argv[1]) : 96;
  const std::int32_t width = argc > 3 ? std::atoi(argv[2]) : 1920, height = argc > 3 ? std::atoi(argv[3]) : 1080;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "olmaris-video-bench";
  std::filesystem::create_directories(dir);
  const std::string depthFilm = (dir / "depth.mp4").string();
  if (!MakeDepthFilm(depthFilm, frames, width, height)) return 1;
  const std::int32_t cores = AfxProcessorCount();
  std::printf("%d frames of %d x %d, H.264 in and out, %d cores\n", frames, width, height, cores);

  std::int64_t done = 0;
  auto start = std::chrono::steady_clock::now();
  double cpu = CpuSeconds();
  const double machine = MachineBusySeconds();
  Transcode(depthFilm, (dir / "floor.mp4").string(), done);
  const double floorSeconds = Seconds(start);
  const double floor = double(done) / floorSeconds;
  std::printf("%-34s %7.1f frames/s  %38s %5.1f cores busy, others %4.1f\n", "floor (the libraries' transcode)",
              floor, "", (CpuSeconds() - cpu) / floorSeconds, OthersBusy(machine, CpuSeconds() - cpu, floorSeconds));

  CPicture texture;
  texture.Allocate(128, 128);
  CRandom random(3);
  for (std::uint8_t& byte : texture.m_rgb) byte = static_cast<std::uint8_t>(random.Next());
  struct Case {
    const char* m_szName;
    bool m_bCopy, m_bFine, m_bDots;
    std::int32_t m_nRenderers;
  };
  // As the video job runs them: a few frames at once, their rows on what the others leave.
  const CVideoThreading threading = VideoThreadingFor(width, height, cores);
  const std::int32_t renderers = threading.m_nRenderers;
  for (const Case& c : {Case{"copy (our conversions only)", true, false, false, renderers},
                        Case{"classic", false, false, false, renderers}, Case{"--fine", false, true, false, renderers},
                        Case{"--dots", false, false, true, renderers}}) {
    CStudioSettings settings;
    settings.m_bFine = c.m_bFine;
    settings.m_bDots = c.m_bDots;
    settings.m_fine.m_nThreads = threading.m_nRowThreads;
    const VideoFrameRender render = [&](CDepthMap& depth, std::int64_t, CPicture& picture, std::string& error) {
      if (!c.m_bCopy) return RenderStudio(settings, texture, depth, picture, error);
      if (!picture.Allocate(depth.m_nWidth, depth.m_nHeight)) return false;
      for (std::size_t i = 0; i < depth.m_depth.size(); ++i)
        picture.m_rgb[3 * i] = picture.m_rgb[3 * i + 1] = picture.m_rgb[3 * i + 2] = GreyOfDepth(depth.m_depth[i]);
      return true;
    };
    double busy = 0, others = 0;
    const double rate = Pipeline(depthFilm, (dir / "out.mp4").string(), render, c.m_nRenderers, done, busy, others);
    std::printf("%-34s %7.1f frames/s  %5.2f x the floor's time  (%lld frames)  %5.1f cores busy, others %4.1f\n",
                c.m_szName, rate, rate > 0 ? floor / rate : 0.0, static_cast<long long>(done), busy, others);
    if (c.m_bCopy) continue;
    // A stereogram costs the encoder more than the smooth depth film does:
    // the libraries' transcode of this case's own output is the floor of
    // coding exactly these frames.
    std::int64_t again = 0;
    start = std::chrono::steady_clock::now();
    Transcode((dir / "out.mp4").string(), (dir / "again.mp4").string(), again);
    const double own = double(again) / Seconds(start);
    std::printf("%-34s %7.1f frames/s  %5.2f x the time of transcoding its own output\n", "", own,
                rate > 0 ? own / rate : 0.0);
  }

  const std::string longFilm = (dir / "long.mp4").string();
  if (!MakeDepthFilm(longFilm, frames * 4, width, height)) return 1;
  for (const auto& [film, count] : {std::pair{depthFilm, frames}, std::pair{longFilm, frames * 4}}) {
    double megabytes = 0, seconds = 0;
    RunMeasured(OLMARIS_CLI, {"olmaris-cli", "--quiet", "--overwrite", "--fine", "--dots", film, (dir / "m.mp4").string()},
                megabytes, seconds);
    std::printf("peak memory, --fine --dots, %5d frames  %7.0f MB\n", count, megabytes);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
