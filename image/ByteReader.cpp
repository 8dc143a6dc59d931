// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes a picture reader reads, in pieces.
#include "image/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace {

// What one read of the source asks for at least.
constexpr std::size_t kPiece = std::size_t{1} << 16;

}  // namespace

std::uint64_t CByteSource::Skip(std::uint64_t count) {
  std::uint8_t scratch[4096];
  std::uint64_t done = 0;
  while (done < count) {
    const std::int64_t n = Read(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, count - done)));
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

std::int64_t CMemorySource::Read(std::uint8_t* to, std::size_t count) {
  const std::size_t n = std::min(count, m_nSize - m_nAt);
  if (n > 0) std::memcpy(to, m_pData + m_nAt, n);
  m_nAt += n;
  return static_cast<std::int64_t>(n);
}

std::uint64_t CMemorySource::Skip(std::uint64_t count) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_nSize - m_nAt));
  m_nAt += n;
  return n;
}

std::size_t CByteReader::Fill(std::size_t count) {
  if (Buffered() >= count || m_bEnded) return std::min(count, Buffered());
  // The unread bytes to the front, then room for the rest and a piece more.
  if (m_nStart > 0) {
    std::memmove(m_buffer.data(), m_buffer.data() + m_nStart, Buffered());
    m_nEnd -= m_nStart;
    m_nStart = 0;
  }
  if (m_buffer.size() < std::max(count, kPiece)) m_buffer.resize(std::max(count, kPiece));
  while (m_nEnd < count) {
    const std::int64_t n = m_source.Read(m_buffer.data() + m_nEnd, m_buffer.size() - m_nEnd);
    if (n <= 0) {
      m_bEnded = true;
      m_bFailed = n < 0;
      break;
    }
    m_nEnd += static_cast<std::size_t>(n);
  }
  return std::min(count, Buffered());
}

void CByteReader::Consume(std::size_t count) {
  count = std::min(count, Buffered());
  m_nStart += count;
  m_nPosition += count;
}

bool CByteReader::Read(std::uint8_t* to, std::size_t count) {
  while (count > 0) {
    const std::size_t n = Fill(std::min(count, kPiece));
    if (n == 0) return false;
    std::memcpy(to, Data(), n);
    Consume(n);
    to += n;
    count -= n;
  }
  return true;
}

bool CByteReader::Skip(std::uint64_t count) {
  const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(count, Buffered()));
  Consume(buffered);
  count -= buffered;
  if (count == 0) return true;
  if (m_bEnded) return false;
  const std::uint64_t skipped = m_source.Skip(count);
  m_nPosition += skipped;
  if (skipped == count) return true;
  m_bEnded = true;
  m_bFailed = !m_source.Error().empty();
  return false;
}

bool CByteReader::Holds(std::uint64_t count) {
  if (count <= Buffered()) return true;
  const std::int64_t left = Remaining();
  if (left >= 0) return static_cast<std::uint64_t>(left) >= count;
  if (count > std::uint64_t{1} << 32) return false;
  return Fill(static_cast<std::size_t>(count)) >= count;
}

std::int64_t CByteReader::Remaining() const {
  const std::int64_t length = m_source.Length();
  if (length < 0) return -1;
  return length > static_cast<std::int64_t>(m_nPosition) ? length - static_cast<std::int64_t>(m_nPosition) : 0;
}
