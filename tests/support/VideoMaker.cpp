// SPDX-License-Identifier: GPL-3.0-or-later
// Small depth videos made with the video libraries' own encoders and muxers.
#include "support/VideoMaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

// A seekable memory file, as muxers that go back to fill in headers need.
struct CMemoryFile {
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_nPosition = 0;

  static int Write(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<CMemoryFile*>(opaque);
    const std::size_t end = self->m_nPosition + std::size_t(size);
    if (end > self->m_bytes.size()) self->m_bytes.resize(end);
    std::memcpy(self->m_bytes.data() + self->m_nPosition, data, std::size_t(size));
    self->m_nPosition = end;
    return size;
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<CMemoryFile*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return std::int64_t(self->m_bytes.size());
    const std::int64_t base = whence == SEEK_CUR ? std::int64_t(self->m_nPosition)
                              : whence == SEEK_END ? std::int64_t(self->m_bytes.size())
                                                   : 0;
    if (base + offset < 0) return AVERROR(EINVAL);
    self->m_nPosition = std::size_t(base + offset);
    return base + offset;
  }
};

struct CMaker {
  CMemoryFile file;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  std::vector<AVCodecContext*> encoders;  // video (and the wider one), sound
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();

  ~CMaker() {
    for (AVCodecContext*& e : encoders) avcodec_free_context(&e);
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    avformat_free_context(format);
  }

  // Sends one frame (null to drain) and writes what comes out to `stream`.
  bool Encode(AVCodecContext* encoder, AVFrame* input, AVStream* stream) {
    if (avcodec_send_frame(encoder, input) < 0) return false;
    while (avcodec_receive_packet(encoder, packet) == 0) {
      if (packet->duration == 0 && encoder->codec_type == AVMEDIA_TYPE_VIDEO && encoder->time_base.den == encoder->framerate.num)
        packet->duration = 1;
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
    return true;
  }
};

AVCodecContext* OpenVideoEncoder(const CVideoRecipe& recipe, std::int32_t width, const AVFormatContext* format) {
  const AVCodec* codec = avcodec_find_encoder_by_name(recipe.m_strEncoder.c_str());
  if (codec == nullptr) return nullptr;
  AVCodecContext* e = avcodec_alloc_context3(codec);
  e->width = width;
  e->height = recipe.m_nHeight;
  e->time_base = recipe.m_framePtsMs.empty() ? AVRational{1, recipe.m_nFps} : AVRational{1, 1000};
  e->framerate = {recipe.m_nFps, 1};
  e->pix_fmt = recipe.m_strEncoder == "ffv1" ? AV_PIX_FMT_GRAY8
               : recipe.m_strEncoder == "mjpeg" ? AV_PIX_FMT_YUVJ420P
                                             : AV_PIX_FMT_YUV420P;
  e->gop_size = 12;
  if (recipe.m_strEncoder == "libvpx-vp9") e->bit_rate = 0;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (recipe.m_strEncoder == "libx264") av_dict_set(&options, "preset", "ultrafast", 0);
  if (recipe.m_strEncoder == "libvpx-vp9") av_dict_set(&options, "crf", "30", 0), av_dict_set(&options, "cpu-used", "8", 0);
  const int opened = avcodec_open2(e, codec, &options);
  av_dict_free(&options);
  if (opened < 0) avcodec_free_context(&e);
  return e;
}

AVCodecContext* OpenSoundEncoder(const std::string& name, std::int32_t rate, const AVFormatContext* format) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr || codec->sample_fmts == nullptr) return nullptr;
  AVCodecContext* e = avcodec_alloc_context3(codec);
  e->sample_fmt = codec->sample_fmts[0];
  e->sample_rate = rate;
  av_channel_layout_default(&e->ch_layout, 1);
  e->bit_rate = 64000;
  e->time_base = {1, rate};
  if (format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(e, codec, nullptr) < 0) avcodec_free_context(&e);
  return e;
}

bool WriteVideoFrames(CMaker& m, const CVideoRecipe& recipe, AVStream* stream) {
  const auto grey = recipe.m_grey ? recipe.m_grey : MovingSquare;
  for (std::int32_t i = 0; i < recipe.m_nFrames; ++i) {
    const bool wider = recipe.m_nWiderFrom >= 0 && i >= recipe.m_nWiderFrom;
    AVCodecContext* e = m.encoders[wider ? 1 : 0];
    av_frame_unref(m.frame);
    m.frame->format = e->pix_fmt;
    m.frame->width = e->width;
    m.frame->height = e->height;
    if (av_frame_get_buffer(m.frame, 0) < 0) return false;
    const bool limited = e->pix_fmt == AV_PIX_FMT_YUV420P;
    for (std::int32_t y = 0; y < e->height; ++y)
      for (std::int32_t x = 0; x < e->width; ++x) {
        const std::uint32_t v = grey(i, x, y);
        m.frame->data[0][y * m.frame->linesize[0] + x] =
            static_cast<std::uint8_t>(limited ? 16 + (v * 219 + 127) / 255 : v);
      }
    for (int plane = 1; plane < 3 && m.frame->data[plane] != nullptr; ++plane)
      for (std::int32_t y = 0; y < (e->height + 1) / 2; ++y)
        std::memset(m.frame->data[plane] + y * m.frame->linesize[plane], 128, std::size_t(e->width + 1) / 2);
    m.frame->pts = recipe.m_framePtsMs.empty() ? i : recipe.m_framePtsMs[std::size_t(i)];
    if (!m.Encode(e, m.frame, stream)) return false;
  }
  for (std::size_t k = 0; k < m.encoders.size() && k < 2; ++k)
    if (m.encoders[k]->codec_type == AVMEDIA_TYPE_VIDEO && !m.Encode(m.encoders[k], nullptr, stream)) return false;
  return true;
}

// A tone as long as the film.
bool WriteSound(CMaker& m, const CVideoRecipe& recipe, AVCodecContext* e, AVStream* stream) {
  const double seconds = recipe.m_framePtsMs.empty() ? double(recipe.m_nFrames) / recipe.m_nFps
                                                   : double(recipe.m_framePtsMs.back() + 40) / 1000.0;
  const std::int64_t total = std::int64_t(seconds * e->sample_rate);
  const int chunk = e->frame_size > 0 ? e->frame_size : 1024;
  for (std::int64_t at = 0; at < total; at += chunk) {
    av_frame_unref(m.frame);
    m.frame->format = e->sample_fmt;
    m.frame->sample_rate = e->sample_rate;
    m.frame->nb_samples = chunk;
    av_channel_layout_copy(&m.frame->ch_layout, &e->ch_layout);
    if (av_frame_get_buffer(m.frame, 0) < 0) return false;
    for (int k = 0; k < chunk; ++k) {
      const double v = 0.3 * std::sin(2 * M_PI * 440.0 * double(at + k) / e->sample_rate);
      if (e->sample_fmt == AV_SAMPLE_FMT_S16)
        reinterpret_cast<std::int16_t*>(m.frame->data[0])[k] = static_cast<std::int16_t>(v * 32767);
      else
        reinterpret_cast<float*>(m.frame->data[0])[k] = static_cast<float>(v);
    }
    m.frame->pts = at;
    if (!m.Encode(e, m.frame, stream)) return false;
  }
  return m.Encode(e, nullptr, stream);
}

// A DVD subtitle of a small block, shown for the cue's time.
bool EncodePictureCue(AVCodecContext* e, const CSubtitleCue& cue, std::vector<std::uint8_t>& bytes) {
  AVSubtitle sub{};
  sub.pts = cue.m_nFromMs * 1000;
  sub.end_display_time = static_cast<std::uint32_t>(cue.m_nToMs - cue.m_nFromMs);
  sub.num_rects = 1;
  sub.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
  AVSubtitleRect* rect = sub.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
  rect->type = SUBTITLE_BITMAP;
  rect->x = rect->y = 2;
  rect->w = 8;
  rect->h = 4;
  rect->nb_colors = 4;
  rect->linesize[0] = rect->w;
  rect->data[0] = static_cast<std::uint8_t*>(av_malloc(std::size_t(rect->w * rect->h)));
  std::memset(rect->data[0], 1, std::size_t(rect->w * rect->h));
  const std::uint32_t palette[4] = {0x00000000, 0xffffffff, 0xff000000, 0xff808080};
  rect->data[1] = static_cast<std::uint8_t*>(av_malloc(sizeof palette));
  std::memcpy(rect->data[1], palette, sizeof palette);
  bytes.resize(1 << 16);
  const int size = avcodec_encode_subtitle(e, bytes.data(), int(bytes.size()), &sub);
  avsubtitle_free(&sub);
  bytes.resize(size > 0 ? std::size_t(size) : 0);
  return size > 0;
}

// The recipe's subtitle streams: SubRip text, and DVD pictures.
bool AddSubtitles(CMaker& m, const CVideoRecipe& recipe, AVStream*& text, AVStream*& pictures,
                  AVCodecContext*& pictureEncoder) {
  text = avformat_new_stream(m.format, nullptr);
  text->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
  text->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
  text->time_base = {1, 1000};
  av_dict_set(&text->metadata, "language", "deu", 0);
  av_dict_set(&text->metadata, "title", "Deutsch", 0);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  AVCodecContext* e = pictureEncoder = codec == nullptr ? nullptr : avcodec_alloc_context3(codec);
  if (e == nullptr) return false;
  m.encoders.push_back(e);
  e->width = recipe.m_nWidth;
  e->height = recipe.m_nHeight;
  e->time_base = {1, 1000};
  if (avcodec_open2(e, codec, nullptr) < 0) return false;
  pictures = avformat_new_stream(m.format, nullptr);
  avcodec_parameters_from_context(pictures->codecpar, e);
  pictures->time_base = {1, 1000};
  return true;
}

bool WriteSubtitles(CMaker& m, AVStream* text, AVStream* pictures, AVCodecContext* pictureEncoder) {
  std::vector<std::uint8_t> bytes;
  for (const CSubtitleCue& cue : kSubtitleCues) {
    for (AVStream* stream : {text, pictures}) {
      if (stream == text) bytes.assign(cue.m_szText, cue.m_szText + std::strlen(cue.m_szText));
      else if (!EncodePictureCue(pictureEncoder, cue, bytes)) return false;
      if (av_new_packet(m.packet, int(bytes.size())) < 0) return false;
      std::memcpy(m.packet->data, bytes.data(), bytes.size());
      m.packet->pts = m.packet->dts = av_rescale_q(cue.m_nFromMs, {1, 1000}, stream->time_base);
      m.packet->duration = av_rescale_q(cue.m_nToMs - cue.m_nFromMs, {1, 1000}, stream->time_base);
      m.packet->stream_index = stream->index;
      if (av_interleaved_write_frame(m.format, m.packet) < 0) return false;
    }
  }
  return true;
}

}  // namespace

std::uint8_t MovingSquare(std::int32_t frame, std::int32_t x, std::int32_t y) {
  const std::int32_t left = 4 + frame % 24, top = 8;
  if (x >= left && x < left + 20 && y >= top && y < top + 20) return 200;
  return static_cast<std::uint8_t>(20 + x);
}

std::vector<std::uint8_t> MakeVideo(const CVideoRecipe& recipe, std::string& error) {
  av_log_set_level(AV_LOG_QUIET);
  CMaker m;
  if (avformat_alloc_output_context2(&m.format, nullptr, recipe.m_strMuxer.c_str(), nullptr) < 0) {
    error = "no muxer " + recipe.m_strMuxer;
    return {};
  }
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(1 << 16));
  m.io = avio_alloc_context(buffer, 1 << 16, 1, &m.file, nullptr, &CMemoryFile::Write, &CMemoryFile::Seek);
  m.format->pb = m.io;
  AVStream* video = recipe.m_bVideo ? avformat_new_stream(m.format, nullptr) : nullptr;
  if (video != nullptr) {
    m.encoders.push_back(OpenVideoEncoder(recipe, recipe.m_nWidth, m.format));
    if (recipe.m_nWiderFrom >= 0) m.encoders.push_back(OpenVideoEncoder(recipe, recipe.m_nWidth + 16, m.format));
    if (std::find(m.encoders.begin(), m.encoders.end(), nullptr) != m.encoders.end()) {
      error = "no encoder " + recipe.m_strEncoder;
      return {};
    }
    avcodec_parameters_from_context(video->codecpar, m.encoders[0]);
    video->time_base = m.encoders[0]->time_base;
    if (recipe.m_nClaimWidth > 0) {
      video->codecpar->width = recipe.m_nClaimWidth;
      video->codecpar->height = recipe.m_nClaimHeight;
    }
  }
  if (video != nullptr && recipe.m_nRotation != 0) {
    auto* matrix = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
    // The matrix turns clockwise by the angle given; a player undoes it.
    av_display_rotation_set(matrix, recipe.m_nRotation);
  }
  AVStream* sound = nullptr;
  AVCodecContext* soundEncoder = nullptr;
  if (!recipe.m_strSoundEncoder.empty()) {
    soundEncoder = OpenSoundEncoder(recipe.m_strSoundEncoder, recipe.m_nSoundRate, m.format);
    if (soundEncoder == nullptr) {
      error = "no sound encoder " + recipe.m_strSoundEncoder;
      return {};
    }
    m.encoders.push_back(soundEncoder);
    sound = avformat_new_stream(m.format, nullptr);
    avcodec_parameters_from_context(sound->codecpar, soundEncoder);
    sound->time_base = soundEncoder->time_base;
  }
  AVStream *text = nullptr, *pictures = nullptr;
  AVCodecContext* pictureEncoder = nullptr;
  if (recipe.m_bSubtitles && !AddSubtitles(m, recipe, text, pictures, pictureEncoder)) {
    error = "no subtitle encoder";
    return {};
  }
  if (!recipe.m_strTitle.empty()) av_dict_set(&m.format->metadata, "title", recipe.m_strTitle.c_str(), 0);
  if (sound != nullptr && !recipe.m_strSoundLanguage.empty())
    av_dict_set(&sound->metadata, "language", recipe.m_strSoundLanguage.c_str(), 0);
  if (avformat_write_header(m.format, nullptr) < 0) {
    error = "the muxer refuses the streams";
    return {};
  }
  if (video != nullptr && !WriteVideoFrames(m, recipe, video)) {
    error = "the frames cannot be written";
    return {};
  }
  if (sound != nullptr && !WriteSound(m, recipe, soundEncoder, sound)) {
    error = "the sound cannot be written";
    return {};
  }
  if (text != nullptr && !WriteSubtitles(m, text, pictures, pictureEncoder)) {
    error = "the subtitles cannot be written";
    return {};
  }
  if (av_write_trailer(m.format) < 0) {
    error = "the file cannot be finished";
    return {};
  }
  avio_flush(m.io);
  return std::move(m.file.m_bytes);
}

bool MeasureSound(const std::string& path, double& rms, double& hertz) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  const AVCodec* codec = nullptr;
  const int index = avformat_find_stream_info(format, nullptr) < 0
                        ? -1
                        : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  AVCodecContext* decoder = index < 0 ? nullptr : avcodec_alloc_context3(codec);
  bool ok = decoder != nullptr && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
            avcodec_open2(decoder, codec, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  double sum = 0, last = 0;
  std::int64_t samples = 0, crossings = 0, seen = 0;
  // Channel 0 of each decoded frame, as doubles.
  auto take = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const auto fmt = static_cast<AVSampleFormat>(frame->format);
      const int step = av_sample_fmt_is_planar(fmt) ? 1 : frame->ch_layout.nb_channels;
      for (int k = 0; k < frame->nb_samples; ++k, ++seen) {
        const double v = fmt == AV_SAMPLE_FMT_S16 || fmt == AV_SAMPLE_FMT_S16P
                             ? reinterpret_cast<const std::int16_t*>(frame->data[0])[k * step] / 32768.0
                             : reinterpret_cast<const float*>(frame->data[0])[k * step];
        if (seen < frame->sample_rate / 10) continue;
        sum += v * v;
        crossings += (v < 0) != (last < 0) ? 1 : 0;
        last = v;
        ++samples;
      }
      hertz = double(crossings) / 2 / (double(samples) / frame->sample_rate);
    }
  };
  while (ok && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) take();
    av_packet_unref(packet);
  }
  if (ok && avcodec_send_packet(decoder, nullptr) >= 0) take();
  rms = samples > 0 ? std::sqrt(sum / double(samples)) : 0;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return ok && samples > 0;
}
