// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes a picture reader reads: from memory, or from a file or a pipe in
// pieces, so that a reader takes what its format needs and stops at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/AfxFile.h"

// Where the bytes come from.
class CByteSource {
 public:
  virtual ~CByteSource() = default;
  // Up to `count` bytes; 0 only at the end; -1 on an error (see Error()).
  virtual std::int64_t Read(std::uint8_t* to, std::size_t count) = 0;
  // Passes up to `count` bytes; returns how many it passed.
  virtual std::uint64_t Skip(std::uint64_t count);
  // All the bytes there are, when known beforehand; -1 when not (a pipe).
  virtual std::int64_t Length() const { return -1; }
  virtual std::string Error() const { return {}; }
};

class CMemorySource : public CByteSource {
 public:
  CMemorySource(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}
  std::int64_t Read(std::uint8_t* to, std::size_t count) override;
  std::uint64_t Skip(std::uint64_t count) override;
  std::int64_t Length() const override { return static_cast<std::int64_t>(m_nSize); }

 private:
  const std::uint8_t* m_pData;
  std::size_t m_nSize;
  std::size_t m_nAt = 0;
};

// A regular file or a pipe, through the platform layer.
class CFileSource : public CByteSource {
 public:
  bool Open(const std::string& path, std::string& error) { return m_file.Open(path, error); }
  std::int64_t Read(std::uint8_t* to, std::size_t count) override { return m_file.Read(to, count); }
  std::uint64_t Skip(std::uint64_t count) override { return m_file.Skip(count); }
  std::int64_t Length() const override { return m_file.Length(); }
  std::string Error() const override { return m_file.Error(); }

 private:
  CInputFile m_file;
};

// A buffer over a source: the readers look ahead by what they ask for and
// no more than one piece past it.
class CByteReader {
 public:
  explicit CByteReader(CByteSource& source) : m_source(source) {}

  // Makes up to `count` bytes available at Data(); returns how many are
  // (fewer only at the end or on an error).
  std::size_t Fill(std::size_t count);
  const std::uint8_t* Data() const { return m_buffer.data() + m_nStart; }
  std::size_t Buffered() const { return m_nEnd - m_nStart; }
  void Consume(std::size_t count);

  // Exactly `count` bytes, or false at the end.
  bool Read(std::uint8_t* to, std::size_t count);
  bool Skip(std::uint64_t count);
  // Whether at least `count` more bytes follow: from the length when it is
  // known, else by reading them ahead.
  bool Holds(std::uint64_t count);

  std::uint64_t Position() const { return m_nPosition; }
  // Bytes left when the source's length is known, else -1.
  std::int64_t Remaining() const;
  // The source's read error, empty when the bytes merely ended.
  std::string Error() const { return m_bFailed ? m_source.Error() : std::string(); }

 private:
  CByteSource& m_source;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_nStart = 0, m_nEnd = 0;
  std::uint64_t m_nPosition = 0;  // of Data() in the source
  bool m_bEnded = false;
  bool m_bFailed = false;
};
