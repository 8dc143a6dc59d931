// SPDX-License-Identifier: GPL-3.0-or-later
// Lines of text shaped into positioned glyphs: split into runs of one face
// and one script, each shaped by HarfBuzz, laid out at a reference size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFontSet;

// The size text is shaped and measured at, in pixels a font's em.
constexpr double kShapePixels = 256;

// A box of ink, in pixels, y growing downwards; empty until something is added.
struct CInkBox {
  double m_dLeft = 0, m_dTop = 0, m_dRight = 0, m_dBottom = 0;
  bool m_bEmpty = true;

  void Add(double left, double top, double right, double bottom);
  void Add(const CInkBox& other) {
    if (!other.m_bEmpty) Add(other.m_dLeft, other.m_dTop, other.m_dRight, other.m_dBottom);
  }
};

struct CPlacedGlyph {
  std::int32_t m_nFace = 0;    // in the font set
  std::uint32_t m_nGlyph = 0;  // the face's glyph index
  double m_dX = 0, m_dY = 0;   // its origin, in pixels at kShapePixels, y downwards
};

struct CShapedText {
  std::vector<CPlacedGlyph> m_glyphs;
  CInkBox m_ink;
};

// Shapes the lines, each centred on x = 0 by its ink, baselines one line
// height apart (the first face's) from y = 0 down.
void ShapeLines(CFontSet& fonts, const std::vector<std::u32string>& lines, CShapedText& shaped);
