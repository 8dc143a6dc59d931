// SPDX-License-Identifier: GPL-3.0-or-later
// A video file made frame by frame from the studio's pictures.
#include "video/VideoWriter.h"

#include <algorithm>
#include <cstring>

#include "framework/AfxThreads.h"
#include "video/CarriedStream.h"
#include "video/VideoIo.h"
#include "video/VideoPipeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// Encodes RGB pictures with an FFmpeg encoder and muxes them into one file, together with sound
// and subtitle packets carried over from a reader. Open sets up muxer, encoder, carried streams
// and file, and ends with the header. Each picture then passes through ConvertPicture, WriteFrame,
// Drain and Mux, while WriteCarried sends the other packets to the same Mux. Finish flushes the
// encoder, then the carried streams, writes the trailer and commits the file. The state here spans
// those calls; ConvertPicture only reads it and keeps its scaler per thread.
struct CVideoWriter::CState {
  CVideoIo io;
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  // Owned by the format context and freed with it, so the destructor does not mention it.
  AVStream* video = nullptr;
  std::vector<std::unique_ptr<CCarriedStream>> carried;
  AVPacket* packet = nullptr;
  std::int32_t width = 0, height = 0;  // the pictures given
  // AV_NOPTS_VALUE stands for no frame sent yet; afterwards the stamp of the latest one, which the
  // next must exceed.
  std::int64_t lastPts = AV_NOPTS_VALUE;
  bool headerWritten = false;

  ~CState() {
    carried.clear();
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    avformat_free_context(format);  // before io, whose context it writes to
  }
};

namespace {

// Lowers a leading ASCII capital so that the text reads on after a colon: "Invalid argument"
// becomes "invalid argument".
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string line = text;
  if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z') line[0] = static_cast<char>(line[0] - 'A' + 'a');
  return line;
}

// The x26x encoders' own parameters: the frames the rate control looks ahead
// and, for H.264 at its default preset, sub-pixel refinement 6 rather than
// 7 and one reference choice a macroblock rather than one a partition: on
// a stereogram's fine texture the first saves a fifth of the encoder's
// time for 0.02 to 0.06 dB of PSNR at the same constant quality (the file
// from 1 % larger to 4 % smaller), the second a tenth more for 0.02 dB and
// a file 2 to 4 % larger.
std::string X26xParameters(const CVideoCodecChoice& codec, const CVideoOptions& options, std::int32_t lookahead) {
  std::string parameters = "rc-lookahead=" + std::to_string(lookahead);
  // A lookahead of 20 with libx264 and no preset gives "rc-lookahead=20:subme=6:mixed-refs=0".
  // With a preset named, the last two are left out, since they would override what that preset
  // chooses.
  if (codec.m_strEncoder == "libx264" && options.m_strPreset.empty()) parameters += ":subme=6:mixed-refs=0";
  return parameters;
}

// The encoder's own options for --crf and --preset, and its threading.
void EncoderOptions(const CVideoCodecChoice& codec, const CVideoOptions& options, std::int32_t lookahead,
                    AVCodecContext* encoder, AVDictionary** dict) {
  const std::string& name = codec.m_strEncoder;
  // A negative value means none was asked for, and the encoder keeps its own default, except for
  // libvpx-vp9 below.
  if (options.m_nCrf >= 0) av_dict_set_int(dict, "crf", options.m_nCrf, 0);
  if (name == "libvpx-vp9") {
    encoder->bit_rate = 0;  // constant quality
    if (options.m_nCrf < 0) av_dict_set_int(dict, "crf", 32, 0);
    // This encoder has no "preset" option, so the user's preset is passed as its deadline.
    av_dict_set(dict, "deadline", options.m_strPreset.empty() ? "good" : options.m_strPreset.c_str(), 0);
    av_dict_set(dict, "cpu-used", "4", 0);
    av_dict_set(dict, "row-mt", "1", 0);
  } else if (!options.m_strPreset.empty() && name != "ffv1") {
    av_dict_set(dict, "preset", options.m_strPreset.c_str(), 0);
  }
  if (name == "ffv1") av_dict_set(dict, "slices", "4", 0);  // its threads work on slices
  if (name == "libx264") av_dict_set(dict, "x264-params", X26xParameters(codec, options, lookahead).c_str(), 0);
  if (name == "libx265") av_dict_set(dict, "x265-params", X26xParameters(codec, options, lookahead).c_str(), 0);
}

}  // namespace

CVideoWriter::CVideoWriter() : m_state(std::make_unique<CState>()) {}
CVideoWriter::~CVideoWriter() = default;

// Looks at the streams that were really added, not at the source, so it is false before Open and
// when sound was turned off.
bool CVideoWriter::HasSound() const {
  const auto& carried = m_state->carried;
  return std::any_of(carried.begin(), carried.end(), [](const auto& stream) { return stream->IsSound(); });
}

bool CVideoWriter::Open(const std::string& path, VideoContainer container, const CVideoCodecChoice& codec,
                        const CVideoOptions& options, const CVideoFormat& format, const CVideoReader* carryFrom,
                        std::vector<std::string>& notes, std::string& error) {
  QuietVideoLibraries();
  CState& s = *m_state;
  if (!PictureSizeFits(format.m_nWidth, format.m_nHeight, 3) || format.m_nWidth > kMaxVideoSide ||
      format.m_nHeight > kMaxVideoSide || format.m_timeBase.m_nNum <= 0 || format.m_timeBase.m_nDen <= 0) {
    error = "a video cannot have that size or time base";
    return false;
  }
  // The muxer is picked by the container's name and no file name is given, so the extension of the
  // path has no say.
  if (avformat_alloc_output_context2(&s.format, nullptr, VideoMuxerName(container), nullptr) < 0) {
    error = "out of memory";
    return false;
  }
  // The encoder's stream is the first one added, which makes the video stream 0 of the file, ahead
  // of the carried ones.
  if (!OpenEncoder(codec, options, format, error)) return false;
  // Only 4:2:0 codecs pad. 641 x 480 is reported as "column", 640 x 481 as "row" and 641 x 481 as
  // "column and row".
  if (codec.m_bChroma420 && (format.m_nWidth % 2 != 0 || format.m_nHeight % 2 != 0))
    notes.push_back(codec.m_strCodec + " needs an even size: the " + std::to_string(format.m_nWidth) + " x " +
                    std::to_string(format.m_nHeight) + " frames get their last " +
                    (format.m_nWidth % 2 != 0 ? "column" : "row") +
                    (format.m_nWidth % 2 != 0 && format.m_nHeight % 2 != 0 ? " and row" : "") + " repeated");
  if (carryFrom != nullptr) {
    // The sound first, as players expect it before the subtitles.
    if ((!options.m_bNoSound && !AddCarried(*carryFrom, container, true, notes, error)) ||
        !AddCarried(*carryFrom, container, false, notes, error))
      return false;
    // Tags have to be in place before the header is written below.
    CarryVideoTags(carryFrom->FileMetadata(), container, &s.format->metadata);
    CarryVideoTags(carryFrom->VideoMetadata(), container, &s.video->metadata);
  }
  // Opened only once the encoder and all streams are set up, so a failure above returns before the
  // path is touched here.
  if (!s.io.OpenReplace(path, error)) return false;
  s.format->pb = s.io.Context();
  // The muxer may change the streams' time bases in this call, which is why Drain rescales each
  // packet afterwards. When it fails, the file's own error is preferred to the library's code.
  const int header = avformat_write_header(s.format, nullptr);
  if (header < 0) {
    error = s.io.FileError().empty() ? "the file cannot be started: " + AvError(header) : s.io.FileError();
    return false;
  }
  // Finish tests this, because a trailer may only follow a successful header.
  s.headerWritten = true;
  return true;
}

bool CVideoWriter::OpenEncoder(const CVideoCodecChoice& codec, const CVideoOptions& options,
                               const CVideoFormat& format, std::string& error) {
  CState& s = *m_state;
  const AVCodec* encoder = avcodec_find_encoder_by_name(codec.m_strEncoder.c_str());
  s.encoder = encoder == nullptr ? nullptr : avcodec_alloc_context3(encoder);
  s.packet = av_packet_alloc();
  s.video = avformat_new_stream(s.format, nullptr);
  if (s.encoder == nullptr || s.packet == nullptr || s.video == nullptr) {
    error = encoder == nullptr ? "no " + codec.m_strCodec + " encoder" : "out of memory";
    return false;
  }
  s.width = format.m_nWidth;
  s.height = format.m_nHeight;
  AVCodecContext* e = s.encoder;
  // Rounds up to even, as 4:2:0 keeps one chroma sample for two columns and two rows: 641 gives
  // 642, 640 stays 640. s.width and s.height keep the size of the pictures given, and
  // ConvertPicture fills the difference.
  e->width = codec.m_bChroma420 ? (s.width + 1) / 2 * 2 : s.width;
  e->height = codec.m_bChroma420 ? (s.height + 1) / 2 * 2 : s.height;
  e->pix_fmt = codec.m_bChroma420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR0;
  e->sample_aspect_ratio = {1, 1};
  e->time_base = {format.m_timeBase.m_nNum, format.m_timeBase.m_nDen};
  // An unknown rate (0/1) leaves the encoder's at zero; WriteFrame and Drain check for that before
  // inverting it.
  if (format.m_frameRate.m_nNum > 0) e->framerate = {format.m_frameRate.m_nNum, format.m_frameRate.m_nDen};
  const CVideoThreading threading = VideoThreadingFor(format.m_nWidth, format.m_nHeight, ThreadCount(0));
  e->thread_count = threading.m_nEncoderThreads;  // each holds frames of its own
  if (codec.m_bChroma420) {
    // The conversion's own matrix and range, said in the file so players undo it alike.
    e->color_range = AVCOL_RANGE_MPEG;
    e->colorspace = AVCOL_SPC_SMPTE170M;
    e->color_primaries = AVCOL_PRI_SMPTE170M;
    e->color_trc = AVCOL_TRC_SMPTE170M;
  }
  // Such containers keep the codec's headers in their own header, not in the packets. The flag
  // must be set before avcodec_open2, which produces those headers.
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* dict = nullptr;
  EncoderOptions(codec, options, threading.m_nLookahead, e, &dict);
  const int opened = avcodec_open2(e, encoder, &dict);
  // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
  // whatever the outcome.
  av_dict_free(&dict);
  if (opened < 0 || avcodec_parameters_from_context(s.video->codecpar, e) < 0) {
    error = "the " + codec.m_strCodec + " encoder cannot start: " + AvError(opened);
    return false;
  }
  s.video->time_base = e->time_base;
  s.video->avg_frame_rate = e->framerate;
  return true;
}

bool CVideoWriter::AddCarried(const CVideoReader& carryFrom, VideoContainer container, bool sound,
                              std::vector<std::string>& notes, std::string& error) {
  for (std::size_t i = 0; i < carryFrom.CarriedCount(); ++i) {
    const AVStream& from = *carryFrom.CarriedStream(i);
    // One call takes the audio streams, the other everything else; Open makes both in turn to get
    // its order.
    if ((from.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) != sound) continue;
    std::string failure;
    std::unique_ptr<CCarriedStream> stream = CCarriedStream::Add(from, m_state->format, container, notes, failure);
    if (stream != nullptr) {
      // A null stream with an empty reason is passed over and the loop goes on; a null stream with
      // a reason fails the whole opening.
      m_state->carried.push_back(std::move(stream));
    } else if (!failure.empty()) {
      error = failure;
      return false;
    }
  }
  return true;
}

bool CVideoWriter::ConvertPicture(const CPicture& picture, CVideoFrame& frame, std::string& error) const {
  const CState& s = *m_state;
  if (picture.m_nWidth != s.width || picture.m_nHeight != s.height) {
    error = "a frame of another size";
    return false;
  }
  const std::int32_t width = s.encoder->width, height = s.encoder->height;
  CPicture padded;
  const CPicture* source = &picture;
  if (width != s.width || height != s.height) {
    if (!padded.Allocate(width, height)) {
      error = "out of memory";
      return false;
    }
    for (std::int32_t y = 0; y < height; ++y) {
      // Rounding up adds at most one row and one column. For a height of 481 padded to 482, y =
      // 481 reads row 480 again, and the line below likewise repeats the last pixel.
      const std::uint8_t* from = picture.Row(std::min(y, s.height - 1));
      std::uint8_t* to = padded.Row(y);
      std::memcpy(to, from, std::size_t(s.width) * 3);
      if (width > s.width) std::memcpy(to + std::size_t(s.width) * 3, from + std::size_t(s.width - 1) * 3, 3);
    }
    source = &padded;
  }
  // One conversion context a thread, kept between frames.
  struct CThreadScaler {
    SwsContext* m_pScaler = nullptr;
    ~CThreadScaler() { sws_freeContext(m_pScaler); }
  };
  thread_local CThreadScaler scaler;
  // Returns the same context while sizes and formats stay the same, and otherwise frees it and
  // makes a new one, so a thread can serve writers of different sizes. Input and output sizes are
  // equal: only the pixel format changes.
  scaler.m_pScaler = sws_getCachedContext(scaler.m_pScaler, width, height, AV_PIX_FMT_RGB24, width, height,
                                          s.encoder->pix_fmt, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                          nullptr, nullptr, nullptr);
  frame.m_pFrame.reset(av_frame_alloc());
  if (scaler.m_pScaler == nullptr || frame.m_pFrame == nullptr) {
    error = scaler.m_pScaler == nullptr ? "the frames cannot be converted for the encoder" : "out of memory";
    return false;
  }
  AVFrame* f = frame.m_pFrame.get();
  f->format = s.encoder->pix_fmt;
  f->width = width;
  f->height = height;
  // Needs format, width and height set first. It may pad the rows, hence f->linesize in the
  // conversion below.
  if (av_frame_get_buffer(f, 0) < 0) {
    error = "out of memory";
    return false;
  }
  const std::uint8_t* planes[4] = {source->m_rgb.data(), nullptr, nullptr, nullptr};
  // Rows are packed without gaps, three bytes a pixel, at the encoder's width, which is also the
  // padded copy's.
  const int strides[4] = {width * 3, 0, 0, 0};
  sws_scale(scaler.m_pScaler, planes, strides, 0, height, f->data, f->linesize);
  return true;
}

bool CVideoWriter::WriteFrame(const CPicture& picture, std::int64_t pts, std::string& error) {
  CVideoFrame frame;
  return ConvertPicture(picture, frame, error) && WriteFrame(std::move(frame), pts, error);
}

bool CVideoWriter::WriteFrame(CVideoFrame frame, std::int64_t pts, std::string& error) {
  CState& s = *m_state;
  // Stamps must strictly increase, so a missing or repeated one is replaced by the last plus one
  // frame's duration. At 25 frames a second in a 1/1000 time base the step is 40: after 400,
  // another 400 becomes 440. In a coarse time base the step could round to 0, so it is held to at
  // least 1. A first frame without a stamp gets 0.
  if (pts == AV_NOPTS_VALUE || (s.lastPts != AV_NOPTS_VALUE && pts <= s.lastPts)) {
    const std::int64_t step = s.encoder->framerate.num > 0
                                  ? std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(s.encoder->framerate),
                                                                           s.encoder->time_base))
                                  : 1;
    pts = s.lastPts == AV_NOPTS_VALUE ? 0 : s.lastPts + step;
  }
  s.lastPts = pts;
  frame.m_pFrame->pts = pts;
  const int sent = avcodec_send_frame(s.encoder, frame.m_pFrame.get());
  if (sent < 0) {
    error = "the encoder refuses a frame: " + AvError(sent);
    return false;
  }
  // Emptying the encoder after each frame keeps avcodec_send_frame from refusing the next one
  // because output is waiting.
  return Drain(error);
}

bool CVideoWriter::Drain(std::string& error) {
  CState& s = *m_state;
  for (;;) {
    const int got = avcodec_receive_packet(s.encoder, s.packet);
    // EAGAIN means the encoder wants more frames before it yields another packet; EOF comes once
    // it has been flushed by Finish. Both are a normal end here.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) {
      error = "the encoder fails: " + AvError(got);
      return false;
    }
    if (s.packet->duration == 0 && s.encoder->framerate.num > 0)
      s.packet->duration = av_rescale_q(1, av_inv_q(s.encoder->framerate), s.encoder->time_base);
    // From the encoder's unit to the one the muxer settled on: with 1/25 and 1/12800, stamp 3
    // becomes 1536.
    av_packet_rescale_ts(s.packet, s.encoder->time_base, s.video->time_base);
    s.packet->stream_index = s.video->index;
    if (!Mux(s.packet, error)) return false;
  }
}

bool CVideoWriter::Mux(AVPacket* packet, std::string& error) {
  CState& s = *m_state;
  // The muxer holds packets back to order them across streams. It takes over the packet's data and
  // leaves the packet blank, so Drain can reuse its single packet without unreferencing it.
  const int written = av_interleaved_write_frame(s.format, packet);
  if (written < 0) {
    error = s.io.FileError().empty() ? "cannot be written: " + AvError(written) : s.io.FileError();
    return false;
  }
  return true;
}

bool CVideoWriter::MuxAll(std::vector<CPacketPtr>& packets, std::string& error) {
  for (CPacketPtr& packet : packets)
    if (!Mux(packet.get(), error)) return false;
  packets.clear();
  return true;
}

bool CVideoWriter::WriteCarried(CPacketPtr packet, std::string& error) {
  CState& s = *m_state;
  if (packet == nullptr) return true;
  for (const auto& stream : s.carried) {
    // Matched by the stream's index in the source file, not in the output. One source packet may
    // yield none, one or several to mux.
    if (stream->SourceIndex() != packet->stream_index) continue;
    std::vector<CPacketPtr> out;
    return stream->Write(*packet, out, error) && MuxAll(out, error);
  }
  // A packet of a stream that was not added, such as sound when it was turned off, is dropped and
  // counts as success.
  return true;
}

bool CVideoWriter::Finish(std::string& error) {
  CState& s = *m_state;
  if (!s.headerWritten) {
    error = "the video was not started";
    return false;
  }
  // A null frame tells the encoder that no more will come, and Drain then collects the frames it
  // still held for lookahead. Drain sets its own error; a refused flush does not, hence the
  // fallback text.
  if (avcodec_send_frame(s.encoder, nullptr) < 0 || !Drain(error)) {
    if (error.empty()) error = "the encoder cannot finish";
    return false;
  }
  // Carried streams may still hold packets, which must be muxed before the trailer.
  for (const auto& stream : s.carried) {
    std::vector<CPacketPtr> out;
    if (!stream->Finish(out, error) || !MuxAll(out, error)) return false;
  }
  const int ended = av_write_trailer(s.format);
  if (ended < 0) {
    error = s.io.FileError().empty() ? "cannot be finished: " + AvError(ended) : s.io.FileError();
    return false;
  }
  // Reached only after the trailer is written; every earlier failure returns without committing.
  return s.io.Commit(error);
}
