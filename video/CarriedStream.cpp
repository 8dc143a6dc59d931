// SPDX-License-Identifier: GPL-3.0-or-later
// A sound or subtitle stream of another film carried into a video being written.
#include "video/CarriedStream.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// Room for one subtitle encoded again; a longer one is left out.
constexpr int kSubtitleBytes = 1 << 20;
// The unit of a subtitle's time stamp, as the libraries give it: a microsecond.
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
// The re-encoded sound's rate, a channel's share.
constexpr std::int64_t kSoundBitsPerChannel = 64000;

enum class ECarry { copy, sound, subtitles };

// The codec a container takes for sound, and for text subtitles.
const char* SoundEncoderFor(VideoContainer container) {
  return container == VideoContainer::mp4 || container == VideoContainer::mov ? "aac" : "libopus";
}
const char* SubtitleEncoderFor(VideoContainer container) {
  switch (container) {
    case VideoContainer::mp4:
    case VideoContainer::mov: return "mov_text";
    case VideoContainer::webm: return "webvtt";
    case VideoContainer::mkv: return "subrip";
  }
  return "";
}

bool IsTextSubtitle(AVCodecID id) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

// The encoder's rate nearest the source's own: the same when it has it.
int SoundRateFor(const AVCodec* codec, int sourceRate) {
  if (codec->supported_samplerates == nullptr) return sourceRate > 0 ? sourceRate : 48000;
  int best = codec->supported_samplerates[0];
  for (const int* rate = codec->supported_samplerates; *rate != 0; ++rate) {
    if (*rate == sourceRate) return *rate;
    if (*rate == 48000) best = *rate;
  }
  return best;
}

// Floating point when the encoder takes it, as the decoders give.
AVSampleFormat SampleFormatFor(const AVCodec* codec) {
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
  for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
    if (*format == AV_SAMPLE_FMT_FLT || *format == AV_SAMPLE_FMT_FLTP) return *format;
  return codec->sample_fmts[0];
}

AVCodecContext* OpenDecoder(const AVStream& from) {
  const AVCodec* codec = avcodec_find_decoder(from.codecpar->codec_id);
  AVCodecContext* decoder = codec == nullptr ? nullptr : avcodec_alloc_context3(codec);
  if (decoder == nullptr) return nullptr;
  decoder->pkt_timebase = from.time_base;
  if (avcodec_parameters_to_context(decoder, from.codecpar) < 0 || avcodec_open2(decoder, codec, nullptr) < 0)
    avcodec_free_context(&decoder);
  return decoder;
}

// A stream of `format` for what the opened `encoder` writes, in its time base; null when none can be added.
AVStream* NewEncodedStream(AVFormatContext* format, const AVCodecContext* encoder) {
  AVStream* stream = avformat_new_stream(format, nullptr);
  if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, encoder) < 0) return nullptr;
  stream->time_base = encoder->time_base;
  return stream;
}

CPacketPtr NewPacket(std::string& error) {
  CPacketPtr packet(av_packet_alloc());
  if (packet == nullptr) error = "out of memory";
  return packet;
}

// QuickTime files keep a language as a Macintosh code, which its muxer finds
// by one of the two three-letter names some languages have: the other name
// is given it.
const char* QuickTimeLanguage(const char* language) {
  static constexpr const char* kNames[][2] = {
      {"deu", "ger"}, {"fre", "fra"}, {"nld", "dut"}, {"cze", "ces"}, {"zho", "chi"}, {"ell", "gre"}, {"rum", "ron"},
      {"slo", "slk"}, {"isl", "ice"}, {"cym", "wel"}, {"eus", "baq"}, {"fas", "per"}, {"hye", "arm"}, {"sqi", "alb"},
      {"mkd", "mac"}, {"msa", "may"}, {"mya", "bur"}, {"kat", "geo"}, {"bod", "tib"}};
  for (const auto& names : kNames)
    if (std::strcmp(language, names[0]) == 0) return names[1];
  return language;
}

}  // namespace

void CarryVideoTags(const AVDictionary* from, VideoContainer container, AVDictionary** to) {
  for (const char* key : {"title", "language"}) {
    const AVDictionaryEntry* entry = av_dict_get(from, key, nullptr, 0);
    if (entry == nullptr) continue;
    const bool quickTime = container == VideoContainer::mov && std::strcmp(key, "language") == 0;
    av_dict_set(to, key, quickTime ? QuickTimeLanguage(entry->value) : entry->value, 0);
  }
}

struct CCarriedStream::CState {
  ECarry mode = ECarry::copy;
  int sourceIndex = -1;
  AVRational sourceBase{0, 1};
  AVStream* out = nullptr;
  AVCodecContext* decoder = nullptr;
  AVCodecContext* encoder = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* decoded = av_frame_alloc();
  AVFrame* converted = av_frame_alloc();
  AVFrame* chunk = av_frame_alloc();
  std::int64_t nextPts = AV_NOPTS_VALUE;  // the next sound sample's, in the encoder's unit
  std::vector<std::uint8_t> subtitleBytes;

  ~CState() {
    av_frame_free(&chunk);
    av_frame_free(&converted);
    av_frame_free(&decoded);
    if (fifo != nullptr) av_audio_fifo_free(fifo);
    swr_free(&resampler);
    avcodec_free_context(&encoder);
    avcodec_free_context(&decoder);
  }
};

CCarriedStream::CCarriedStream() : m_state(std::make_unique<CState>()) {}
CCarriedStream::~CCarriedStream() = default;

int CCarriedStream::SourceIndex() const { return m_state->sourceIndex; }
bool CCarriedStream::IsSound() const { return m_state->out->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

std::unique_ptr<CCarriedStream> CCarriedStream::Add(const AVStream& from, AVFormatContext* format,
                                                    VideoContainer container, std::vector<std::string>& notes,
                                                    std::string& error) {
  const AVCodecParameters* par = from.codecpar;
  const bool sound = par->codec_type == AVMEDIA_TYPE_AUDIO;
  const std::string what = std::string(sound ? "the sound (" : "the subtitles (") + avcodec_get_name(par->codec_id) +
                           ") cannot go into " + VideoContainerName(container);
  auto carried = std::make_unique<CCarriedStream>();
  CState& s = *carried->m_state;
  s.sourceIndex = from.index;
  s.sourceBase = from.time_base;
  if (s.decoded == nullptr || s.converted == nullptr || s.chunk == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  if (avformat_query_codec(format->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) == 1) {
    s.out = avformat_new_stream(format, nullptr);
    if (s.out == nullptr || avcodec_parameters_copy(s.out->codecpar, par) < 0) {
      error = "out of memory";
      return nullptr;
    }
    s.out->codecpar->codec_tag = 0;  // the output container's own tag
    s.out->time_base = from.time_base;
  } else {
    const char* encoder = sound ? SoundEncoderFor(container) : SubtitleEncoderFor(container);
    const bool opened = sound ? carried->OpenSound(from, format, encoder)
                              : IsTextSubtitle(par->codec_id) && carried->OpenSubtitles(from, format, encoder);
    if (!opened) {
      notes.push_back(what + ": the video is made without " + (sound ? "it" : "them"));
      return nullptr;
    }
    notes.push_back(what + " as " + (sound ? "it is" : "they are") + ": re-encoded as " +
                    avcodec_get_name(s.encoder->codec_id));
  }
  s.out->disposition = from.disposition;
  CarryVideoTags(from.metadata, container, &s.out->metadata);
  return carried;
}

bool CCarriedStream::OpenSound(const AVStream& from, AVFormatContext* format, const char* encoderName) {
  CState& s = *m_state;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
  s.mode = ECarry::sound;
  s.decoder = OpenDecoder(from);
  if (codec == nullptr || s.decoder == nullptr || s.decoder->ch_layout.nb_channels <= 0) return false;
  // The source's channels, or stereo when the encoder cannot arrange them.
  for (const int channels : {s.decoder->ch_layout.nb_channels, 2}) {
    avcodec_free_context(&s.encoder);
    s.encoder = avcodec_alloc_context3(codec);
    if (s.encoder == nullptr) return false;
    AVCodecContext* e = s.encoder;
    e->sample_rate = SoundRateFor(codec, s.decoder->sample_rate);
    e->sample_fmt = SampleFormatFor(codec);
    av_channel_layout_default(&e->ch_layout, channels);
    e->bit_rate = kSoundBitsPerChannel * channels;
    e->time_base = {1, e->sample_rate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e, codec, nullptr) == 0) break;
    avcodec_free_context(&s.encoder);
  }
  if (s.encoder == nullptr) return false;
  s.resampler = swr_alloc();
  s.fifo = av_audio_fifo_alloc(s.encoder->sample_fmt, s.encoder->ch_layout.nb_channels,
                               std::max(s.encoder->frame_size, 1024));
  s.out = s.resampler == nullptr || s.fifo == nullptr ? nullptr : NewEncodedStream(format, s.encoder);
  return s.out != nullptr;
}

bool CCarriedStream::OpenSubtitles(const AVStream& from, AVFormatContext* format, const char* encoderName) {
  CState& s = *m_state;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
  s.mode = ECarry::subtitles;
  s.decoder = OpenDecoder(from);
  s.encoder = codec == nullptr ? nullptr : avcodec_alloc_context3(codec);
  if (s.decoder == nullptr || s.encoder == nullptr || s.decoder->subtitle_header == nullptr) return false;
  AVCodecContext* e = s.encoder;
  e->time_base = {1, 1000};
  e->width = from.codecpar->width;
  e->height = from.codecpar->height;
  // The styles the decoder reads its text into, which the encoder writes from.
  const int headerSize = s.decoder->subtitle_header_size;
  e->subtitle_header = static_cast<std::uint8_t*>(av_mallocz(std::size_t(headerSize) + 1));
  if (e->subtitle_header == nullptr) return false;
  std::memcpy(e->subtitle_header, s.decoder->subtitle_header, std::size_t(headerSize));
  e->subtitle_header_size = headerSize;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(e, codec, nullptr) < 0) return false;
  s.out = NewEncodedStream(format, e);
  return s.out != nullptr;
}

bool CCarriedStream::Write(AVPacket& packet, std::vector<CPacketPtr>& out, std::string& error) {
  CState& s = *m_state;
  if (s.mode == ECarry::sound) return DecodeSound(&packet, out, error);
  if (s.mode == ECarry::subtitles) return WriteSubtitle(packet, out, error);
  CPacketPtr copy = NewPacket(error);
  if (copy == nullptr) return false;
  av_packet_move_ref(copy.get(), &packet);
  av_packet_rescale_ts(copy.get(), s.sourceBase, s.out->time_base);
  copy->stream_index = s.out->index;
  copy->pos = -1;
  out.push_back(std::move(copy));
  return true;
}

bool CCarriedStream::Finish(std::vector<CPacketPtr>& out, std::string& error) {
  CState& s = *m_state;
  if (s.mode != ECarry::sound) return true;
  if (!DecodeSound(nullptr, out, error)) return false;
  // What the resampler holds back, then the last short frame.
  if (swr_is_initialized(s.resampler) && !Resample(nullptr, error)) return false;
  if (!EncodeSound(true, out, error)) return false;
  if (avcodec_send_frame(s.encoder, nullptr) < 0) {
    error = "the sound's encoder cannot finish";
    return false;
  }
  return DrainSound(out, error);
}

// Decodes a packet (null: the decoder's end) and encodes what it gives.
bool CCarriedStream::DecodeSound(const AVPacket* packet, std::vector<CPacketPtr>& out, std::string& error) {
  CState& s = *m_state;
  if (avcodec_send_packet(s.decoder, packet) < 0 && packet != nullptr) return true;  // a broken packet: skipped
  while (avcodec_receive_frame(s.decoder, s.decoded) == 0) {
    if (s.nextPts == AV_NOPTS_VALUE) {
      const std::int64_t pts = s.decoded->best_effort_timestamp;
      s.nextPts = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, s.sourceBase, s.encoder->time_base);
    }
    // Channels counted but not named (plain samples in Matroska): the usual
    // layout for their number, which the resampler needs.
    if (s.decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      const int channels = s.decoded->ch_layout.nb_channels;
      av_channel_layout_uninit(&s.decoded->ch_layout);
      av_channel_layout_default(&s.decoded->ch_layout, channels);
    }
    const bool converted = Resample(s.decoded, error);
    av_frame_unref(s.decoded);
    if (!converted || !EncodeSound(false, out, error)) return false;
  }
  return true;
}

// Converts a decoded frame (null: what the resampler holds) into the
// encoder's format and rate, onto the end of the queue.
bool CCarriedStream::Resample(const AVFrame* decoded, std::string& error) {
  CState& s = *m_state;
  av_frame_unref(s.converted);
  s.converted->format = s.encoder->sample_fmt;
  s.converted->sample_rate = s.encoder->sample_rate;
  av_channel_layout_copy(&s.converted->ch_layout, &s.encoder->ch_layout);
  int done = swr_convert_frame(s.resampler, s.converted, decoded);
  if (done == AVERROR_INPUT_CHANGED && decoded != nullptr) {
    // The source's layout or rate changes mid-stream: the resampler follows.
    av_frame_unref(s.converted);
    s.converted->format = s.encoder->sample_fmt;
    s.converted->sample_rate = s.encoder->sample_rate;
    av_channel_layout_copy(&s.converted->ch_layout, &s.encoder->ch_layout);
    done = swr_config_frame(s.resampler, s.converted, decoded);
    if (done >= 0) done = swr_init(s.resampler);
    if (done >= 0) done = swr_convert_frame(s.resampler, s.converted, decoded);
  }
  if (done < 0) {
    error = "the sound cannot be converted for its encoder (--no-audio leaves it out)";
    return false;
  }
  if (s.converted->nb_samples > 0 &&
      av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(s.converted->extended_data), s.converted->nb_samples) <
          s.converted->nb_samples) {
    error = "out of memory";
    return false;
  }
  return true;
}

// Encodes the queued sound in the encoder's frames; `last` encodes the rest
// too, in a short frame (or one padded with silence, where the encoder needs
// whole frames).
bool CCarriedStream::EncodeSound(bool last, std::vector<CPacketPtr>& out, std::string& error) {
  CState& s = *m_state;
  AVCodecContext* e = s.encoder;
  const int frameSize = e->frame_size > 0 ? e->frame_size : 1024;
  const bool shortLast = (e->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0 || e->frame_size == 0;
  while (av_audio_fifo_size(s.fifo) >= frameSize || (last && av_audio_fifo_size(s.fifo) > 0)) {
    const int samples = std::min(frameSize, av_audio_fifo_size(s.fifo));
    av_frame_unref(s.chunk);
    s.chunk->format = e->sample_fmt;
    s.chunk->sample_rate = e->sample_rate;
    s.chunk->nb_samples = shortLast ? samples : frameSize;
    av_channel_layout_copy(&s.chunk->ch_layout, &e->ch_layout);
    if (av_frame_get_buffer(s.chunk, 0) < 0) {
      error = "out of memory";
      return false;
    }
    av_samples_set_silence(s.chunk->extended_data, 0, s.chunk->nb_samples, e->ch_layout.nb_channels, e->sample_fmt);
    av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(s.chunk->extended_data), samples);
    s.chunk->pts = s.nextPts;
    s.nextPts += s.chunk->nb_samples;
    if (avcodec_send_frame(e, s.chunk) < 0) {
      error = "the sound's encoder refuses a frame";
      return false;
    }
    if (!DrainSound(out, error)) return false;
  }
  return true;
}

bool CCarriedStream::DrainSound(std::vector<CPacketPtr>& out, std::string& error) {
  CState& s = *m_state;
  for (;;) {
    CPacketPtr packet = NewPacket(error);
    if (packet == nullptr) return false;
    const int got = avcodec_receive_packet(s.encoder, packet.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) {
      error = "the sound's encoder fails";
      return false;
    }
    av_packet_rescale_ts(packet.get(), s.encoder->time_base, s.out->time_base);
    packet->stream_index = s.out->index;
    out.push_back(std::move(packet));
  }
}

// One subtitle decoded into styled text and encoded in the output's format.
bool CCarriedStream::WriteSubtitle(AVPacket& packet, std::vector<CPacketPtr>& out, std::string& error) {
  CState& s = *m_state;
  AVSubtitle subtitle{};
  int got = 0;
  if (avcodec_decode_subtitle2(s.decoder, &subtitle, &got, &packet) < 0 || got == 0)
    return true;  // nothing to show, or a broken packet: skipped
  // As the output formats want it: the subtitle's start in its time stamp.
  std::int64_t pts = subtitle.pts;
  if (pts == AV_NOPTS_VALUE && packet.pts != AV_NOPTS_VALUE) pts = av_rescale_q(packet.pts, s.sourceBase, kMicroseconds);
  if (pts == AV_NOPTS_VALUE) {
    avsubtitle_free(&subtitle);
    return true;
  }
  const std::uint32_t shown = subtitle.end_display_time > subtitle.start_display_time
                                  ? subtitle.end_display_time - subtitle.start_display_time
                                  : 0;
  pts += av_rescale_q(subtitle.start_display_time, {1, 1000}, kMicroseconds);
  subtitle.start_display_time = 0;
  subtitle.end_display_time = shown;
  if (s.subtitleBytes.empty()) s.subtitleBytes.resize(kSubtitleBytes);
  const int size = subtitle.num_rects == 0 || pts < 0
                       ? -1
                       : avcodec_encode_subtitle(s.encoder, s.subtitleBytes.data(), kSubtitleBytes, &subtitle);
  avsubtitle_free(&subtitle);
  if (size <= 0) return true;
  CPacketPtr encoded = NewPacket(error);
  if (encoded == nullptr || av_new_packet(encoded.get(), size) < 0) {
    error = "out of memory";
    return false;
  }
  std::memcpy(encoded->data, s.subtitleBytes.data(), std::size_t(size));
  encoded->pts = encoded->dts = av_rescale_q(pts, kMicroseconds, s.out->time_base);
  encoded->duration = av_rescale_q(shown, {1, 1000}, s.out->time_base);
  encoded->stream_index = s.out->index;
  out.push_back(std::move(encoded));
  return true;
}
