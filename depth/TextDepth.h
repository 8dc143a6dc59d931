// SPDX-License-Identifier: GPL-3.0-or-later
// Depth from text: raised letters, shaped and drawn by the system's font
// libraries, centred so that they fill the frame, with rounded edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "depth/DepthFrame.h"
#include "image/Picture.h"

class CFontSet;

// The longest text, in characters (Unicode code points).
constexpr std::int32_t kMaxTextCharacters = 10000;

struct CTextDepthRequest {
  // UTF-8. "\n" (a backslash and an n) and real newlines break lines; "\\" is a backslash.
  std::string m_strText;
  std::int32_t m_nWidth = kDefaultSourceWidth;
  std::int32_t m_nHeight = kDefaultSourceHeight;
  // The bevel's width in pixels, 0 (flat letters) to half the letter height;
  // negative: in proportion to the letters.
  double m_dBevel = -1;
  std::int32_t m_nThreads = 0;  // 0: one per core
};

// What the layout came to, for the caller to show or check.
struct CTextDepthLayout {
  double m_dLetterHeight = 0;  // the font's size in pixels (its em)
  double m_dBevel = 0;         // the bevel used, in pixels
};

// The text's lines, its escapes resolved: false with a one-line reason when
// it is not UTF-8, longer than kMaxTextCharacters or empty.
bool SplitDepthText(const std::string& text, std::vector<std::u32string>& lines, std::string& error);

// The depth of the text in `fonts` (opened): white letters on black, fitted
// into the frame with a margin. False with a one-line reason ("the text
// draws nothing", a bevel too wide for the letters, a frame too large).
bool RenderTextDepth(CFontSet& fonts, const CTextDepthRequest& request, CDepthMap& depth, std::string& error,
                     CTextDepthLayout* layout = nullptr);
