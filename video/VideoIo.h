// SPDX-License-Identifier: GPL-3.0-or-later
// The byte streams the video libraries read and write: a locked file (a
// written one replaced only when complete) or bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/AfxFile.h"

extern "C" {
#include <libavformat/avio.h>
}

// The libraries' own messages are silenced: the studio says one line of its own.
void QuietVideoLibraries();

// An AVIOContext over a CFile or a memory buffer; the context lives as long
// as this object.
class CVideoIo {
 public:
  CVideoIo() = default;
  CVideoIo(const CVideoIo&) = delete;
  CVideoIo& operator=(const CVideoIo&) = delete;
  ~CVideoIo();

  // Reading: the file's exact name (or its case-folded one, as every reader).
  bool OpenRead(const std::string& path, std::string& error);
  // Reading bytes that outlive this object.
  bool OpenMemory(const std::uint8_t* data, std::size_t size, std::string& error);
  // Writing to a temporary beside `path` that Commit renames over it; without
  // a Commit the temporary is removed and `path` keeps its old bytes.
  bool OpenReplace(const std::string& path, std::string& error);
  bool Commit(std::string& error);

  AVIOContext* Context() const { return m_pContext; }
  // The reason of the last failed file operation, when there was one.
  const std::string& FileError() const { return m_strFileError; }

 private:
  bool MakeContext(bool write, std::string& error);
  static int ReadPacket(void* opaque, std::uint8_t* buffer, int size);
  static int WritePacket(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t SeekTo(void* opaque, std::int64_t offset, int whence);

  CFile m_file;
  bool m_bFile = false;
  const std::uint8_t* m_pMemory = nullptr;
  std::size_t m_nMemorySize = 0;
  std::uint64_t m_nPosition = 0;
  std::uint64_t m_nEnd = 0;  // the length of what is read, or of what is written so far
  std::string m_strFileError;
  AVIOContext* m_pContext = nullptr;
};
