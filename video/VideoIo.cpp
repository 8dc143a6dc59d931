// SPDX-License-Identifier: GPL-3.0-or-later
// The byte streams the video libraries read and write.
#include "video/VideoIo.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

// The starting size of the stream's buffer, 65536 bytes. The libraries may swap the buffer for one
// of another size, so the callbacks go by the `size` they are given.
constexpr int kBufferBytes = 1 << 16;

}  // namespace

void QuietVideoLibraries() {
  static std::once_flag once;
  // The log level is global to the process, so it is set once, whichever thread opens a video
  // first.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

CVideoIo::~CVideoIo() {
  if (m_pContext != nullptr) {
    // Freed through the context, as the libraries may have replaced the buffer MakeContext gave
    // them; avio_context_free does not free it.
    av_freep(&m_pContext->buffer);
    avio_context_free(&m_pContext);
  }
}

bool CVideoIo::MakeContext(bool write, std::string& error) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  // The context keeps `this` for its callbacks, so the object must stay at one address while the
  // context lives.
  if (buffer != nullptr)
    m_pContext = avio_alloc_context(buffer, kBufferBytes, write ? 1 : 0, this, write ? nullptr : &ReadPacket,
                                    write ? &WritePacket : nullptr, &SeekTo);
  if (m_pContext == nullptr) {
    // Either allocation may have failed: av_free takes null, and a buffer without a context has no
    // other owner.
    av_free(buffer);
    error = "out of memory";
    return false;
  }
  return true;
}

bool CVideoIo::OpenRead(const std::string& path, std::string& error) {
  CFileException fault;
  if (!m_file.Open(path, CFile::modeRead, &fault)) {
    error = fault.GetErrorMessage();
    return false;
  }
  try {
    // Taken once here, as SeekTo answers size queries and seeks from the end with it.
    m_nEnd = m_file.GetLength();
  } catch (const CFileException& e) {
    error = e.GetErrorMessage();
    return false;
  }
  m_bFile = true;
  return MakeContext(false, error);
}

bool CVideoIo::OpenMemory(const std::uint8_t* data, std::size_t size, std::string& error) {
  m_pMemory = data;
  m_nMemorySize = size;
  m_nEnd = size;
  return MakeContext(false, error);
}

bool CVideoIo::OpenReplace(const std::string& path, std::string& error) {
  CFileException fault;
  if (!m_file.Open(path, CFile::modeWrite | CFile::modeReplace, &fault)) {
    error = fault.GetErrorMessage();
    return false;
  }
  m_bFile = true;
  return MakeContext(true, error);
}

bool CVideoIo::Commit(std::string& error) {
  // Sends the last buffered bytes through WritePacket, so it must come before the error check and
  // the Close.
  avio_flush(m_pContext);
  if (!m_strFileError.empty() || m_pContext->error < 0) {
    error = m_strFileError.empty() ? "cannot be written" : m_strFileError;
    return false;
  }
  try {
    m_file.Close();
  } catch (const CFileException& e) {
    error = e.GetErrorMessage();
    return false;
  }
  return true;
}

int CVideoIo::ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<CVideoIo*>(opaque);
  if (size <= 0) return 0;
  std::uint32_t got = 0;
  if (self->m_bFile) {
    try {
      got = self->m_file.Read(buffer, static_cast<std::uint32_t>(size));
    } catch (const CFileException& e) {
      // An exception must not pass through the C libraries: its text waits in m_strFileError and
      // they get an error code.
      self->m_strFileError = e.GetErrorMessage();
      return AVERROR(EIO);
    }
  } else if (self->m_nPosition < self->m_nMemorySize) {
    // With 100 bytes, position 90 and `size` 32, this gives 10 bytes; the next call gets the end
    // of the file.
    got = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                             self->m_nMemorySize - self->m_nPosition));
    std::memcpy(buffer, self->m_pMemory + self->m_nPosition, got);
  }
  if (got == 0) return AVERROR_EOF;
  self->m_nPosition += got;
  return static_cast<int>(got);
}

int CVideoIo::WritePacket(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<CVideoIo*>(opaque);
  if (size <= 0) return 0;
  try {
    self->m_file.Write(buffer, static_cast<std::uint32_t>(size));
  } catch (const CFileException& e) {
    self->m_strFileError = e.GetErrorMessage();
    return AVERROR(EIO);
  }
  self->m_nPosition += static_cast<std::uint64_t>(size);
  // A muxer may go back to patch its header: 8 bytes rewritten at 40 of 1000 leave the end at
  // 1000.
  self->m_nEnd = std::max(self->m_nEnd, self->m_nPosition);
  return size;
}

std::int64_t CVideoIo::SeekTo(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<CVideoIo*>(opaque);
  // The flag may be combined with any `whence`, and would defeat the comparisons below.
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(self->m_nEnd);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(self->m_nPosition);
  else if (whence == SEEK_END) base = static_cast<std::int64_t>(self->m_nEnd);
  else if (whence != SEEK_SET) return AVERROR(EINVAL);
  // Checked before adding, as signed overflow is undefined; `base` is not negative, so only a
  // positive offset can overflow.
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
    return AVERROR(EINVAL);
  const auto target = static_cast<std::uint64_t>(base + offset);
  if (self->m_bFile) {
    try {
      self->m_file.Seek(target);
    } catch (const CFileException& e) {
      self->m_strFileError = e.GetErrorMessage();
      return AVERROR(EIO);
    }
  }
  self->m_nPosition = target;
  return static_cast<std::int64_t>(target);
}
