// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share to read their input and to stop on a broken rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct CPicture;

// Stops the process with "fuzz TARGET: broken rule: RULE", so that the
// fuzzer keeps the input that broke it.
[[noreturn]] void BreakFuzzRule(const char* target, const char* rule);

// Fills `picture` as a stereogram of no depth: the first `period` columns
// of each row (all of it when `period` is 0) from `bytes` over and over,
// each later pixel a copy of the one a period to its left.
void FillRepeatingRows(CPicture& picture, std::int32_t period, const std::uint8_t* bytes, std::size_t count);

// The input's bytes one at a time (0 past the end), then the rest at once.
class CFuzzReader {
 public:
  CFuzzReader(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}
  std::uint8_t Byte() { return m_nAt < m_nSize ? m_pData[m_nAt++] : 0; }
  const std::uint8_t* Rest(std::size_t& size) const {
    size = m_nSize - std::min(m_nAt, m_nSize);
    return m_pData + std::min(m_nAt, m_nSize);
  }

 private:
  const std::uint8_t* m_pData;
  std::size_t m_nSize;
  std::size_t m_nAt = 0;
};
