// SPDX-License-Identifier: GPL-3.0-or-later
// Why a picture reader refused a file, for the caller to word: a code it can
// act on, the reader's short text, and the size a header gave.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class EPictureError {
  kNone,
  kEmpty,      // no bytes at all
  kUnknown,    // not a PNG, JPEG or BMP file
  kBad,        // damaged, cut short, or a variant not handled: the text says which
  kOverLimit,  // readable, but more pixels than the caller's guard allows
  kRead,       // the bytes could not be read: the text is the system's reason
};

struct CPictureError {
  EPictureError m_eCode = EPictureError::kNone;
  std::string m_strText;  // "truncated PNG data", "picture too large", ...
  // With kOverLimit: the size the header gives.
  std::int64_t m_nWidth = 0;
  std::int64_t m_nHeight = 0;

  // Records a refusal; false, so that a reader can return it.
  bool Set(EPictureError code, std::string text) {
    m_eCode = code;
    m_strText = std::move(text);
    return false;
  }
  bool OverLimit(std::int64_t width, std::int64_t height) {
    m_nWidth = width;
    m_nHeight = height;
    return Set(EPictureError::kOverLimit, "picture too large");
  }
};
