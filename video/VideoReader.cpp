// SPDX-License-Identifier: GPL-3.0-or-later
// A video file's first video stream, frame by frame.
#include "video/VideoReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "video/VideoIo.h"
#include "video/VideoPipeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

// The library nulls the pointer it is given, here just the parameter's copy; the owning smart
// pointer clears its own.
void CPacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void CFrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }

struct CVideoReader::CState {
  // Declared outside the libraries' objects' own cleanup: the destructor's body closes `format`,
  // which reads through this stream, before the members are destroyed.
  CVideoIo io;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // -1 until OpenStreams finds a picture stream; the methods that index `streams` with it need a
  // successful open.
  int videoIndex = -1;
  std::vector<int> carried;       // the sound and subtitle streams' indices
  // Two ends, reached in order: the file has no more packets, then the decoder has given out the
  // frames it still held.
  bool demuxEnded = false;
  bool decoderEnded = false;
  // Set when reading or decoding stopped on a fault, not at a clean end; ReadFrame turns it into
  // m_bEndedEarly.
  bool readFault = false;
  std::int64_t nextIndex = 0;     // the index of the next frame returned
  std::int64_t skipBefore = 0;    // after a seek: frames with earlier time stamps are dropped
  // On from a seek until the first frame that is kept, so that later frames are not compared with
  // skipBefore.
  bool skipping = false;
  bool countExact = false;  // the frame count is the header's, not an estimate
  std::int32_t frameWidth = 0, frameHeight = 0;  // the decoded size (before rotation)
  std::deque<CPacketPtr> carriedPackets;

  ~CState() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
};

namespace {

// Clockwise degrees, a multiple of 90, that turn the stored frame upright.
std::int32_t StreamRotation(const AVStream* stream) {
  // The matrix is nine 32-bit values; a shorter block is taken as no rotation.
  std::size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
  // The library gives counterclockwise degrees, hence the sign.
  const double degrees = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  if (std::isnan(degrees)) return 0;
  const long quarter = std::lround(degrees / 90.0);
  // Rounds to the nearest quarter turn and brings it into 0 to 270: -90 degrees is quarter -1,
  // then (-1 + 4) % 4 = 3, so 270. The inner sum is needed because % keeps the sign in C++.
  return static_cast<std::int32_t>(((quarter % 4) + 4) % 4 * 90);
}

// A stream's duration in seconds: from its own header, or the DURATION tag
// Matroska muxers give each stream; 0 when unknown.
double StreamSeconds(const AVStream* stream) {
  // The duration counts in units of the stream's time base: 128000 at 1/12800 is 10 seconds.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
  unsigned hours = 0, minutes = 0;
  double seconds = 0;
  // A tag of 00:01:30.5 gives 90.5 seconds. All three parts must parse, and the bound on the hours
  // turns away absurd values.
  if (tag != nullptr && std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) == 3 && hours < 100000)
    return hours * 3600.0 + minutes * 60.0 + seconds;
  return 0;
}

// The frames a stream holds, from its header (exact) or its duration (give
// or take the last frame's, which some files leave out); 0 when unknown.
std::int64_t StreamFrameCount(const AVStream* stream, AVRational rate, double seconds, bool& exact) {
  exact = stream->nb_frames > 0;
  if (exact) return stream->nb_frames;
  // The limit on the seconds, besides refusing nonsense, keeps the rounded product small enough
  // for the result at ordinary rates.
  if (rate.num <= 0 || rate.den <= 0 || seconds <= 0 || seconds > 1e7) return 0;
  // 10 seconds at 30000/1001 are 299.7 frames, rounded to 300.
  return std::llround(seconds * av_q2d(rate));
}

// The stream's frame rate: the base rate its time stamps follow when that is
// the average too (a constant rate, which the average only approaches when
// the last frame's duration is unknown), else the average.
AVRational StreamFrameRate(const AVStream* stream) {
  const AVRational average = stream->avg_frame_rate, base = stream->r_frame_rate;
  const bool averageKnown = average.num > 0 && average.den > 0, baseKnown = base.num > 0 && base.den > 0;
  // Within 5 percent the two count as the same rate: base 25 with average 24.9 gives 25. Base 25
  // with average 12.5 differs by a factor of two, so the average is used.
  if (baseKnown && (!averageKnown || std::fabs(av_q2d(base) / av_q2d(average) - 1) < 0.05)) return base;
  return averageKnown ? average : AVRational{0, 1};
}

// Turns `from` (width × height, `channels` values a pixel) clockwise by
// `degrees` into `to`.
template <typename T>
void Rotate(const T* from, std::int32_t width, std::int32_t height, int channels, std::int32_t degrees, T* to) {
  // The sizes are widened first so that the offsets below are not computed in 32 bits.
  const std::size_t w = std::size_t(width), h = std::size_t(height), c = std::size_t(channels);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      // (tx, ty) is where the pixel lands and tw the width of the turned picture. Turning a 3 x 2
      // picture by 90 puts its top left pixel at (1, 0) in a picture 2 wide. Both buffers have
      // rows without padding and must not overlap.
      std::size_t tx = x, ty = y, tw = w;
      if (degrees == 90) tx = h - 1 - y, ty = x, tw = h;
      else if (degrees == 180) tx = w - 1 - x, ty = h - 1 - y;
      else if (degrees == 270) tx = y, ty = w - 1 - x, tw = h;
      std::memcpy(to + (ty * tw + tx) * c, from + (y * w + x) * c, c * sizeof(T));
    }
  }
}

}  // namespace

CVideoReader::CVideoReader() : m_state(std::make_unique<CState>()) {}
CVideoReader::~CVideoReader() = default;

bool CVideoReader::Open(const std::string& path, std::string& error) {
  return m_state->io.OpenRead(path, error) && OpenStreams(error);
}

bool CVideoReader::OpenMemory(const std::uint8_t* data, std::size_t size, std::string& error) {
  return m_state->io.OpenMemory(data, size, error) && OpenStreams(error);
}

// Runs once the byte stream is open: opens the container, checks the sizes, picks the streams,
// opens the decoder and fills m_info. What a failure leaves behind is freed by CState's
// destructor.
bool CVideoReader::OpenStreams(std::string& error) {
  QuietVideoLibraries();
  CState& s = *m_state;
  s.format = avformat_alloc_context();
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (s.format == nullptr || s.frame == nullptr || s.packet == nullptr) {
    error = "out of memory";
    return false;
  }
  s.format->pb = s.io.Context();
  // Tells the library that the stream belongs to the caller, so that closing the format leaves it
  // to CVideoIo.
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&s.format, nullptr, nullptr, nullptr) < 0) {
    // A failed read also ends up here, and its own reason says more than the general message.
    error = s.io.FileError().empty() ? "not a video the libraries read" : s.io.FileError();
    return false;  // the context is freed by the failed open
  }
  // The header's sizes are refused before any frame is decoded to learn more,
  // and the frames decoded to learn it are held to the same limit.
  for (unsigned i = 0; i < s.format->nb_streams; ++i)
    if (IsPictureStream(s.format->streams[i]) && !SizeAllowed(s.format->streams[i]->codecpar, error)) return false;
  // One dictionary a stream, as avformat_find_stream_info expects. It may replace entries with the
  // options it did not use, so they are freed after the call whether it succeeded or not.
  std::vector<AVDictionary*> limits(s.format->nb_streams, nullptr);
  for (AVDictionary*& limit : limits) av_dict_set_int(&limit, "max_pixels", DecoderMaxPixels(), 0);
  const int found = avformat_find_stream_info(s.format, limits.data());
  for (AVDictionary*& limit : limits) av_dict_free(&limit);
  if (found < 0) {
    error = "its streams cannot be read";
    return false;
  }
  for (unsigned i = 0; i < s.format->nb_streams; ++i) {
    const AVStream* stream = s.format->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    // The first picture stream wins; later ones are neither decoded nor carried.
    if (s.videoIndex < 0 && IsPictureStream(stream)) s.videoIndex = static_cast<int>(i);
    if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE) s.carried.push_back(static_cast<int>(i));
    if (type == AVMEDIA_TYPE_AUDIO) m_info.m_bHasSound = true;
  }
  if (s.videoIndex < 0) {
    error = "no video stream";
    return false;
  }
  const AVCodecParameters* par = s.format->streams[s.videoIndex]->codecpar;
  if (par->width <= 0 || par->height <= 0) {
    error = "its video has no frame size";
    return false;
  }
  // Checked again because a size the header left out may have been learned from the frames since.
  if (!SizeAllowed(par, error) || !OpenDecoder(error)) return false;
  FillInfo();
  // Only the streams used are demuxed.
  for (unsigned i = 0; i < s.format->nb_streams; ++i)
    if (int(i) != s.videoIndex && !IsCarried(int(i))) s.format->streams[i]->discard = AVDISCARD_ALL;
  return true;
}

bool CVideoReader::IsPictureStream(const AVStream* stream) {
  // Cover art is stored as a video stream too, and must not be taken for the film.
  return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

std::int64_t CVideoReader::DecoderMaxPixels() const {
  // The product is made in 64 bits. The decoder can only be given an area; the limit on each side
  // is kept by SizeAllowed.
  return std::min(m_nMaxPixels, std::int64_t{kMaxVideoSide} * kMaxVideoSide);
}

bool CVideoReader::SizeAllowed(const AVCodecParameters* par, std::string& error) const {
  // A size of zero or less means not known yet and passes: OpenStreams calls this before the
  // stream information is complete, and refuses a missing size afterwards.
  if (par->width <= kMaxVideoSide && par->height <= kMaxVideoSide &&
      (par->width <= 0 || par->height <= 0 || PictureSizeFits(par->width, par->height, 3, m_nMaxPixels)))
    return true;
  // Names the limit that is the tighter one: the pixel count when it is below the full square,
  // else the longest side.
  error = "a video of " + std::to_string(par->width) + " x " + std::to_string(par->height) + ", larger than " +
          (m_nMaxPixels < std::int64_t{kMaxVideoSide} * kMaxVideoSide
               ? std::to_string(m_nMaxPixels) + " pixels"
               : std::to_string(kMaxVideoSide) + " x " + std::to_string(kMaxVideoSide));
  return false;
}

bool CVideoReader::OpenDecoder(std::string& error) {
  CState& s = *m_state;
  const AVStream* stream = s.format->streams[s.videoIndex];
  const AVCodecParameters* par = stream->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) {
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    av_fourcc_make_string(tag, par->codec_tag);
    // A codec the libraries do not know has no name to show, so the file's own four-character tag
    // is given instead.
    error = std::string("no decoder for its video codec (") +
            (par->codec_id == AV_CODEC_ID_NONE ? tag : avcodec_get_name(par->codec_id)) + ")";
    return false;
  }
  s.decoder = avcodec_alloc_context3(codec);
  if (s.decoder == nullptr || avcodec_parameters_to_context(s.decoder, par) < 0) {
    error = "out of memory";
    return false;
  }
  s.decoder->thread_count = kVideoDecoderThreads;
  // Set before the decoder opens, so that a stream whose frames turn out larger than its header
  // said is held to the limit as well.
  s.decoder->max_pixels = DecoderMaxPixels();
  s.decoder->pkt_timebase = stream->time_base;
  if (avcodec_open2(s.decoder, codec, nullptr) < 0) {
    error = std::string("its video codec (") + avcodec_get_name(par->codec_id) + ") cannot be decoded";
    return false;
  }
  return true;
}

void CVideoReader::FillInfo() {
  CState& s = *m_state;
  const AVStream* stream = s.format->streams[s.videoIndex];
  const AVCodecParameters* par = stream->codecpar;
  m_info.m_nRotation = StreamRotation(stream);
  // A quarter turn swaps the sides: 1920 x 1080 stored with rotation 90 is reported as 1080 x
  // 1920. ReadFrame swaps them back to compare decoded frames.
  const bool turned = m_info.m_nRotation == 90 || m_info.m_nRotation == 270;
  m_info.m_nWidth = turned ? par->height : par->width;
  m_info.m_nHeight = turned ? par->width : par->height;
  const AVRational rate = StreamFrameRate(stream);
  // An unknown rate leaves m_frameRate as it was, and SeekToFrame then refuses frames after the
  // first when its numerator is not positive.
  if (rate.num > 0) m_info.m_frameRate = {rate.num, rate.den};
  m_info.m_timeBase = {stream->time_base.num, stream->time_base.den};
  m_info.m_dDurationSeconds = StreamSeconds(stream);
  // Counted before the fallback below, so the estimate rests on the video stream's own duration;
  // the whole file's may be that of a longer sound track.
  m_info.m_nFrameCount = StreamFrameCount(stream, rate, m_info.m_dDurationSeconds, s.countExact);
  if (m_info.m_dDurationSeconds <= 0 && s.format->duration > 0)
    m_info.m_dDurationSeconds = static_cast<double>(s.format->duration) / AV_TIME_BASE;
}

bool CVideoReader::IsCarried(int streamIndex) const {
  const std::vector<int>& carried = m_state->carried;
  return std::find(carried.begin(), carried.end(), streamIndex) != carried.end();
}

std::size_t CVideoReader::CarriedCount() const { return m_state->carried.size(); }

const AVStream* CVideoReader::CarriedStream(std::size_t i) const {
  // `i` counts the carried streams, not the file's: with carried indices 1 and 3, `i` = 1 gives
  // stream 3. Past the end, at() throws.
  return m_state->format->streams[m_state->carried.at(i)];
}

void CVideoReader::LeaveCarriedStreams() {
  // Discarding stops the demuxer giving their packets, and the cleared list makes IsCarried false
  // for any that still come. Packets already queued are dropped too.
  for (int index : m_state->carried) m_state->format->streams[index]->discard = AVDISCARD_ALL;
  m_state->carried.clear();
  m_state->carriedPackets.clear();
  m_info.m_bHasSound = false;
}

const AVDictionary* CVideoReader::FileMetadata() const { return m_state->format->metadata; }
const AVDictionary* CVideoReader::VideoMetadata() const { return m_state->format->streams[m_state->videoIndex]->metadata; }

CPacketPtr CVideoReader::TakeCarriedPacket() {
  // Null means none is waiting now, not that none will come: the queue fills as ReadPacket passes
  // sound on the way to the next frame. The pipeline empties it after each frame and once more at
  // the end.
  if (m_state->carriedPackets.empty()) return nullptr;
  CPacketPtr packet = std::move(m_state->carriedPackets.front());
  m_state->carriedPackets.pop_front();
  return packet;
}

// Moves one packet on: to the decoder, to the carried queue, or away. True means carry on, even at
// the end of the file, which NextFrame learns from the decoder; false is only for a lack of
// memory.
bool CVideoReader::ReadPacket(std::string& error) {
  CState& s = *m_state;
  const int got = av_read_frame(s.format, s.packet);
  if (got < 0) {
    // The end of the file, or bytes past which nothing can be read: the
    // frames before it are kept, and the decoder gives out what it holds.
    s.readFault = got != AVERROR_EOF;
    s.demuxEnded = true;
    // A null packet tells the decoder that no more will come, so it gives out the frames it held
    // back for reordering or for its threads.
    avcodec_send_packet(s.decoder, nullptr);
    return true;
  }
  if (IsCarried(s.packet->stream_index)) {
    CPacketPtr copy(av_packet_alloc());
    if (copy == nullptr) {
      av_packet_unref(s.packet);
      error = "out of memory";
      return false;
    }
    // Moves the data without copying it and leaves s.packet blank for the next read.
    av_packet_move_ref(copy.get(), s.packet);
    s.carriedPackets.push_back(std::move(copy));
    return true;
  }
  if (s.packet->stream_index == s.videoIndex) {
    const int sent = avcodec_send_packet(s.decoder, s.packet);
    av_packet_unref(s.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      // A packet the decoder refuses ends the stream as a cut file does.
      s.readFault = true;
      s.demuxEnded = true;
      avcodec_send_packet(s.decoder, nullptr);
    }
    return true;
  }
  av_packet_unref(s.packet);
  return true;
}

// Asks the decoder first and reads a packet only when it wants one, since one packet may yield no
// frame or several. The frame is left in s.frame. Once decoderEnded is set, further calls return
// the end without touching the decoder.
CVideoReader::Result CVideoReader::NextFrame(std::string& error) {
  CState& s = *m_state;
  for (;;) {
    if (s.decoderEnded) return Result::end;
    const int got = avcodec_receive_frame(s.decoder, s.frame);
    if (got == 0) {
      if (s.skipping) {
        const std::int64_t pts = s.frame->best_effort_timestamp;
        // A seek lands on a key frame at or before the target, so the frames between are decoded,
        // as later ones depend on them, and dropped here. A frame without a time stamp cannot be
        // compared and ends the skipping.
        if (pts != AV_NOPTS_VALUE && pts < s.skipBefore) {
          av_frame_unref(s.frame);
          continue;
        }
        s.skipping = false;
      }
      return Result::frame;
    }
    if (got == AVERROR_EOF) {
      s.decoderEnded = true;
      continue;
    }
    if (got != AVERROR(EAGAIN)) {
      // A frame that cannot be decoded ends the stream there.
      s.readFault = true;
      s.decoderEnded = true;
      continue;
    }
    // A decoder that still asks for data after the last packet would keep this loop turning for
    // ever.
    if (s.demuxEnded) {
      s.decoderEnded = true;
      continue;
    }
    if (!ReadPacket(error)) return Result::error;
  }
}

bool CVideoReader::SeekToFrame(std::int64_t index, std::string& error) {
  CState& s = *m_state;
  const AVStream* stream = s.format->streams[s.videoIndex];
  index = std::max<std::int64_t>(index, 0);
  if (index == 0 && s.nextIndex == 0) return true;  // at the start already
  if (index > 0 && m_info.m_frameRate.m_nNum <= 0) {
    error = "its frame rate is unknown, so frames cannot be counted";
    return false;
  }
  // Time stamps need not begin at zero, so the frame's time is counted from the stream's start.
  const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  if (index == 0) {
    s.skipBefore = std::numeric_limits<std::int64_t>::min();  // back to the start: nothing dropped
  } else {
    const AVRational frameTime = {m_info.m_frameRate.m_nDen, m_info.m_frameRate.m_nNum};
    const std::int64_t offset = av_rescale_q(index, frameTime, stream->time_base);
    // Half a frame early, so that a time stamp rounded down still counts.
    const std::int64_t half = av_rescale_q(1, frameTime, stream->time_base) / 2;
    // At 25 frames a second and a time base of 1/12800 a frame lasts 512 units: frame 100 from
    // start 0 is at 51200, and frames before 50944 are dropped. Frame 99, at 50688, goes; frame
    // 100 stays.
    s.skipBefore = start + offset - half;
  }
  if (av_seek_frame(s.format, s.videoIndex, index == 0 ? start : s.skipBefore, AVSEEK_FLAG_BACKWARD) < 0) {
    // No index to seek by: decode from the start and drop the frames before.
    if (av_seek_frame(s.format, s.videoIndex, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0 &&
        m_nFramesRead > 0) {
      error = "it cannot be searched for frame " + std::to_string(index);
      return false;
    }
  }
  // The decoder still holds frames of the old position, and may have been told the stream was
  // over; flushing clears both. The queued sound belongs to the old position as well.
  avcodec_flush_buffers(s.decoder);
  s.carriedPackets.clear();
  s.demuxEnded = s.decoderEnded = s.readFault = false;
  s.skipping = true;
  s.nextIndex = index;
  // Counts the frames returned since this seek, unlike nextIndex, which counts from the film's
  // start.
  m_nFramesRead = 0;
  return true;
}

// Hands the next decoded frame over still in the decoder's format. The costly conversion is left
// to FrameToPicture or FrameToDepth, which the pipeline's render threads can run while this goes
// on decoding.
CVideoReader::Result CVideoReader::ReadFrame(CVideoFrame& frame, std::string& error) {
  CState& s = *m_state;
  const Result result = NextFrame(error);
  if (result != Result::frame) {
    // An exact count of 100 with 99 frames returned is early. An estimated one is allowed to be
    // one too high, so 99 is not early then, but 98 is.
    if (result == Result::end)
      m_bEndedEarly = s.readFault || (m_info.m_nFrameCount > 0 &&
                                      s.nextIndex + (s.countExact ? 0 : 1) < m_info.m_nFrameCount);
    // A film that fails before its first frame has nothing to keep.
    if (result == Result::end && s.readFault && s.nextIndex == 0) {
      error = "its first frame cannot be decoded";
      return Result::error;
    }
    return result;
  }
  AVFrame* f = s.frame;
  const bool turned = m_info.m_nRotation == 90 || m_info.m_nRotation == 270;
  // Back to the stored size, as the decoder's frames are not yet turned upright.
  const std::int32_t width = turned ? m_info.m_nHeight : m_info.m_nWidth;
  const std::int32_t height = turned ? m_info.m_nWidth : m_info.m_nHeight;
  if (f->width != width || f->height != height) {
    error = "its frame size changes at frame " + std::to_string(s.nextIndex + 1) + " (" + std::to_string(width) +
            " x " + std::to_string(height) + ", then " + std::to_string(f->width) + " x " +
            std::to_string(f->height) + ")";
    av_frame_unref(f);
    return Result::error;
  }
  frame.m_pFrame.reset(av_frame_alloc());
  if (frame.m_pFrame == nullptr) {
    av_frame_unref(f);
    error = "out of memory";
    return Result::error;
  }
  // The best-effort stamp is the decoder's guess from packet and frame times; when it has none,
  // the frame's own is passed on and may itself be unset.
  frame.m_nPts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  frame.m_nRotation = m_info.m_nRotation;
  // The caller's frame now owns the picture, so it outlives the next read, and s.frame is empty
  // for the decoder to fill again.
  av_frame_move_ref(frame.m_pFrame.get(), f);
  ++s.nextIndex;
  ++m_nFramesRead;
  return Result::frame;
}

bool CVideoReader::FrameToPicture(const CVideoFrame& frame, CPicture& picture, std::string& error) {
  // One conversion context a thread, kept between frames.
  struct CThreadScaler {
    SwsContext* m_pScaler = nullptr;
    ~CThreadScaler() { sws_freeContext(m_pScaler); }
  };
  thread_local CThreadScaler scaler;
  const AVFrame* f = frame.m_pFrame.get();
  const std::int32_t width = f->width, height = f->height;
  // Returns the old context when size and format match, else frees it and makes another, so the
  // result must replace the stored pointer. The size stays the same; only the pixel format
  // changes.
  scaler.m_pScaler = sws_getCachedContext(scaler.m_pScaler, width, height, static_cast<AVPixelFormat>(f->format),
                                          width, height, AV_PIX_FMT_RGB24,
                                          SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  CPicture upright;
  // An upright frame is converted straight into the caller's picture; a turned one goes through a
  // second buffer, as Rotate cannot work in place.
  CPicture& target = frame.m_nRotation == 0 ? picture : upright;
  if (scaler.m_pScaler == nullptr || !target.Allocate(width, height)) {
    error = scaler.m_pScaler == nullptr ? "its pixel format cannot be converted" : "out of memory";
    return false;
  }
  std::uint8_t* planes[4] = {target.m_rgb.data(), nullptr, nullptr, nullptr};
  // Rows of three bytes a pixel without padding, the layout Rotate and FrameToDepth step through.
  int strides[4] = {width * 3, 0, 0, 0};
  sws_scale(scaler.m_pScaler, f->data, f->linesize, 0, height, planes, strides);
  if (frame.m_nRotation == 0) return true;
  const bool turned = frame.m_nRotation == 90 || frame.m_nRotation == 270;
  if (!picture.Allocate(turned ? height : width, turned ? width : height)) {
    error = "out of memory";
    return false;
  }
  Rotate(upright.m_rgb.data(), width, height, 3, frame.m_nRotation, picture.m_rgb.data());
  return true;
}

// Goes through an upright RGB picture, so the depth map has the size after rotation.
bool CVideoReader::FrameToDepth(const CVideoFrame& frame, CDepthMap& depth, std::string& error) {
  CPicture picture;
  if (!FrameToPicture(frame, picture, error)) return false;
  if (!depth.Allocate(picture.m_nWidth, picture.m_nHeight)) {
    error = "out of memory";
    return false;
  }
  depth.m_nSourceBits = 8;
  const std::uint8_t* rgb = picture.m_rgb.data();
  // `rgb` moves three bytes for each depth value, in step with the picture's packed rows.
  for (std::size_t i = 0; i < depth.m_depth.size(); ++i, rgb += 3) depth.m_depth[i] = DepthOfRgb8(rgb[0], rgb[1], rgb[2]);
  return true;
}

CVideoReader::Result CVideoReader::ReadPicture(CPicture& picture, std::int64_t& pts, std::string& error) {
  CVideoFrame frame;
  const Result result = ReadFrame(frame, error);
  if (result != Result::frame) return result;
  // Set before the conversion, so a frame that fails to convert still leaves its time stamp; at
  // the end or on a read error `pts` is untouched.
  pts = frame.m_nPts;
  return FrameToPicture(frame, picture, error) ? Result::frame : Result::error;
}

CVideoReader::Result CVideoReader::ReadDepth(CDepthMap& depth, std::int64_t& pts, std::string& error) {
  CVideoFrame frame;
  const Result result = ReadFrame(frame, error);
  if (result != Result::frame) return result;
  pts = frame.m_nPts;
  // The frame has been read by now, so after a failed conversion the next call goes on with the
  // frame after it.
  return FrameToDepth(frame, depth, error) ? Result::frame : Result::error;
}
