// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG files read with libjpeg-turbo's libjpeg interface from a stream. The
// library reports errors by a long jump: everything it can jump past lives
// in CJpegState, outside the function that sets the jump.
#include "image/JpegDecode.h"

#include <jpeglib.h>

#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "image/ExifOrientation.h"
#include "image/PixelStore.h"

namespace {

// What one refill of the library's input asks the reader for.
constexpr std::size_t kInputPiece = std::size_t{1} << 16;
// More scans than any encoder writes only cost time (TurboJPEG's limit too).
constexpr int kMostScans = 500;
// A file holds at most this many bytes a pixel and component (a block's
// worst Huffman codes, its refinement scans and stuffed bytes come to less),
// after markers of this many bytes in all; past that the data is not a
// picture of its size, and nothing more is read.
constexpr std::uint64_t kMostBytesPerSample = 32;
constexpr std::uint64_t kMostMarkerBytes = std::uint64_t{64} << 20;

struct CJpegState {
  explicit CJpegState(CByteReader& r) : reader(r) {}
  CByteReader& reader;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_source_mgr source{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  bool created = false;
  std::size_t lent = 0;  // bytes of the reader's buffer handed to the library
  std::uint64_t mostBytes = kMostMarkerBytes;
  std::vector<std::uint8_t> exif;
  std::vector<std::uint8_t> row;
  // Why the jump came: a message of the library, or one of ours.
  EPictureError code = EPictureError::kBad;
  std::string text;
};

CJpegState& State(j_common_ptr cinfo) { return *static_cast<CJpegState*>(cinfo->client_data); }
CJpegState& State(j_decompress_ptr cinfo) { return *static_cast<CJpegState*>(cinfo->client_data); }

// Jumps back with the refusal; no object with a destructor may be alive in
// the frames it leaves.
[[noreturn]] void Jump(CJpegState& state, EPictureError code, const char* text) {
  state.code = code;
  if (text != nullptr) state.text = text;
  std::longjmp(state.jump, 1);
}

// The reader's read error, or the end of the data.
[[noreturn]] void JumpAtEnd(CJpegState& state) {
  state.text = state.reader.Error();
  if (!state.text.empty()) Jump(state, EPictureError::kRead, nullptr);
  Jump(state, EPictureError::kBad, "truncated JPEG data");
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, message);
  CJpegState& state = State(cinfo);
  state.text = "bad JPEG data (";
  state.text += message;
  state.text += ")";
  Jump(state, EPictureError::kBad, nullptr);
}

// A warning (data ending early, extra bytes) ends the read as an error does.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ErrorExit(cinfo);
}

void ProgressMonitor(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMostScans)
    Jump(State(cinfo), EPictureError::kBad, "bad JPEG data (more than 500 scans)");
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The bytes the library used go; what it has not used stays lent.
void Settle(CJpegState& state) {
  state.reader.Consume(state.lent - state.source.bytes_in_buffer);
  state.lent = state.source.bytes_in_buffer;
}

void Lend(CJpegState& state) {
  state.source.next_input_byte = state.reader.Data();
  state.source.bytes_in_buffer = state.lent = state.reader.Buffered();
}

// Called when the library has used every byte lent (its entropy decoder
// calls it without updating bytes_in_buffer first).
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  CJpegState& state = State(cinfo);
  state.reader.Consume(state.lent);
  state.lent = 0;
  if (state.reader.Position() > state.mostBytes)
    Jump(state, EPictureError::kBad, "bad JPEG data (more bytes than a picture of its size holds)");
  bool filled = false, memory = true;
  try {
    filled = state.reader.Fill(std::max(kInputPiece, state.lent + 1)) > state.lent;
  } catch (const std::bad_alloc&) {
    memory = false;
  }
  if (!memory) Jump(state, EPictureError::kBad, "out of memory");
  if (!filled) JumpAtEnd(state);
  Lend(state);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  CJpegState& state = State(cinfo);
  if (count <= 0) return;
  const auto bytes = static_cast<std::uint64_t>(count);
  if (bytes <= state.source.bytes_in_buffer) {
    state.source.next_input_byte += bytes;
    state.source.bytes_in_buffer -= bytes;
    return;
  }
  const std::uint64_t rest = bytes - state.source.bytes_in_buffer;
  state.source.bytes_in_buffer = 0;
  Settle(state);
  if (!state.reader.Skip(rest)) JumpAtEnd(state);
  Lend(state);
}

int NextByte(j_decompress_ptr cinfo) {
  jpeg_source_mgr& source = *cinfo->src;
  if (source.bytes_in_buffer == 0) (*source.fill_input_buffer)(cinfo);
  --source.bytes_in_buffer;
  return *source.next_input_byte++;
}

// APP1: the first one that holds EXIF is kept (at most 64 KB), any other
// passed over.
boolean ReadApp1(j_decompress_ptr cinfo) {
  CJpegState& state = State(cinfo);
  const int high = NextByte(cinfo);
  const long length = (high << 8 | NextByte(cinfo)) - 2;
  if (length <= 0) return TRUE;
  if (!state.exif.empty()) {
    SkipInputData(cinfo, length);
    return TRUE;
  }
  bool memory = true;
  try {
    state.exif.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    memory = false;
  }
  if (!memory) Jump(state, EPictureError::kBad, "out of memory");
  for (std::uint8_t& byte : state.exif) byte = static_cast<std::uint8_t>(NextByte(cinfo));
  return TRUE;
}

// Where each row's colours go: RGB as they are, or depth from them.
template <typename T>
void PutRow(const std::uint8_t* from, std::size_t width, bool cmyk, T* to) {
  for (std::size_t x = 0; x < width; ++x) {
    std::uint32_t rgb[3];
    if (cmyk) {
      // CMYK as the common writers store it, inverted: each colour is its
      // stored value scaled by the stored black.
      const std::uint32_t k = from[3];
      for (int c = 0; c < 3; ++c) rgb[c] = (from[c] * k + 127) / 255;
      from += 4;
    } else {
      rgb[0] = from[0], rgb[1] = from[1], rgb[2] = from[2];
      from += 3;
    }
    if constexpr (sizeof(T) == 1) {
      *to++ = static_cast<T>(rgb[0]), *to++ = static_cast<T>(rgb[1]), *to++ = static_cast<T>(rgb[2]);
    } else {
      *to++ = DepthOfRgb8(rgb[0], rgb[1], rgb[2]);
    }
  }
}

// The blocks the first scan codes: each takes at least one bit of Huffman
// code, so fewer bytes than blocks / 8 cannot hold it.
std::uint64_t FirstScanBlocks(const jpeg_decompress_struct& cinfo) {
  std::uint64_t blocks = 0;
  for (int i = 0; i < cinfo.comps_in_scan; ++i)
    blocks += std::uint64_t{cinfo.cur_comp_info[i]->width_in_blocks} * cinfo.cur_comp_info[i]->height_in_blocks;
  return blocks;
}

// The header, the checks, then every scanline into `store`. False with the
// refusal in `state`; nothing here owns memory the jump could leak.
template <typename T>
bool Decompress(CJpegState& state, std::int64_t maxPixels, std::vector<T>& values, std::size_t channels,
                std::optional<CPixelStore<T>>& store, CPictureError& error) {
  if (setjmp(state.jump) != 0) return error.Set(state.code, state.text);
  jpeg_decompress_struct& cinfo = state.cinfo;
  cinfo.err = jpeg_std_error(&state.errors);
  state.errors.error_exit = ErrorExit;
  state.errors.emit_message = EmitMessage;
  jpeg_create_decompress(&cinfo);
  state.created = true;
  cinfo.client_data = &state;
  state.source.init_source = InitSource;
  state.source.fill_input_buffer = FillInputBuffer;
  state.source.skip_input_data = SkipInputData;
  state.source.resync_to_restart = jpeg_resync_to_restart;
  state.source.term_source = TermSource;
  cinfo.src = &state.source;
  state.progress.progress_monitor = ProgressMonitor;
  cinfo.progress = &state.progress;
  jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, ReadApp1);

  jpeg_read_header(&cinfo, TRUE);
  const std::int64_t width = cinfo.image_width, height = cinfo.image_height;
  if (width <= 0 || height <= 0) return error.Set(EPictureError::kBad, "bad JPEG data (no picture size)");
  if (!PictureSizeFits(width, height, 4, maxPixels)) {
    const bool turned = ExifOrientation(state.exif.data(), state.exif.size()) >= 5;
    return error.OverLimit(turned ? height : width, turned ? width : height);
  }
  state.mostBytes = kMostMarkerBytes + kMostBytesPerSample * static_cast<std::uint64_t>(width * height) *
                                           static_cast<std::uint64_t>(cinfo.num_components);
  if (jpeg_has_multiple_scans(&cinfo)) {
    // The library holds every coefficient from the start: the file must
    // show it has them before they are allocated.
    if (cinfo.arith_code)
      return error.Set(EPictureError::kBad, "unsupported JPEG (several scans with arithmetic coding)");
    Settle(state);
    const bool holds = state.reader.Holds(FirstScanBlocks(cinfo) / 8);
    Lend(state);
    if (!holds) return error.Set(EPictureError::kBad, "truncated JPEG data");
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  state.row.resize(std::size_t{cinfo.output_width} * static_cast<std::size_t>(cinfo.output_components));
  const auto columns = static_cast<std::size_t>(width);
  store.emplace(values, channels, columns * static_cast<std::size_t>(height));
  // RGB rows for a texture go straight into the picture.
  const bool direct = sizeof(T) == 1 && !cmyk;
  for (std::size_t y = 0; cinfo.output_scanline < cinfo.output_height; ++y) {
    T* to = store->At(y * columns, columns);
    JSAMPROW rows[1] = {direct ? reinterpret_cast<JSAMPROW>(to) : state.row.data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) return error.Set(EPictureError::kBad, "truncated JPEG data");
    if (!direct) PutRow(state.row.data(), columns, cmyk, to);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

template <typename T>
bool ReadOriented(CByteReader& reader, std::int64_t maxPixels, std::vector<T>& values, std::size_t channels,
                  std::int32_t& width, std::int32_t& height, CPictureError& error) {
  CJpegState state(reader);
  struct Destroy {
    CJpegState& state;
    ~Destroy() {
      if (state.created) jpeg_destroy_decompress(&state.cinfo);
    }
  } destroy{state};
  std::optional<CPixelStore<T>> store;
  if (!Decompress(state, maxPixels, values, channels, store, error)) {
    std::vector<T>().swap(values);
    return false;
  }
  width = static_cast<std::int32_t>(state.cinfo.image_width);
  height = static_cast<std::int32_t>(state.cinfo.image_height);
  ApplyOrientation(ExifOrientation(state.exif.data(), state.exif.size()), values, width, height, channels);
  return true;
}

}  // namespace

bool ReadJpeg(CByteReader& reader, std::int64_t maxPixels, CPicture& picture, CPictureError& error) {
  picture = CPicture();
  if (!ReadOriented(reader, maxPixels, picture.m_rgb, 3, picture.m_nWidth, picture.m_nHeight, error)) {
    picture = CPicture();
    return false;
  }
  return true;
}

bool ReadJpegDepth(CByteReader& reader, std::int64_t maxPixels, CDepthMap& depth, CPictureError& error) {
  depth = CDepthMap();
  if (!ReadOriented(reader, maxPixels, depth.m_depth, 1, depth.m_nWidth, depth.m_nHeight, error)) {
    depth = CDepthMap();
    return false;
  }
  depth.m_nSourceBits = 8;
  return true;
}

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, CPicture& picture,
                std::string& reason) {
  picture = CPicture();
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
    reason = "not a JPEG file";
    return false;
  }
  CMemorySource source(data, size);
  CByteReader reader(source);
  CPictureError error;
  if (ReadJpeg(reader, maxPixels, picture, error)) return true;
  reason = error.m_strText;
  return false;
}
