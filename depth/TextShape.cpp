// SPDX-License-Identifier: GPL-3.0-or-later
// Itemising and shaping: a run per face and script, HarfBuzz on FreeType faces.
#include "depth/TextShape.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "depth/FontSet.h"

void CInkBox::Add(double left, double top, double right, double bottom) {
  if (m_bEmpty) {
    m_dLeft = left, m_dTop = top, m_dRight = right, m_dBottom = bottom;
    m_bEmpty = false;
    return;
  }
  m_dLeft = std::min(m_dLeft, left);
  m_dTop = std::min(m_dTop, top);
  m_dRight = std::max(m_dRight, right);
  m_dBottom = std::max(m_dBottom, bottom);
}

namespace {

struct CRun {
  std::size_t m_nStart = 0, m_nLength = 0;
  std::int32_t m_nFace = 0;
};

// Characters that belong to the one before them: marks, joiners, variation selectors.
bool StaysWithPrevious(char32_t c) {
  const hb_unicode_general_category_t category = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
  return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK || c == 0x200C || c == 0x200D ||
         (c >= 0xFE00 && c <= 0xFE0F);
}

// A script that joins whatever run it falls in (spaces, digits, punctuation).
bool IsNeutralScript(hb_script_t script) {
  return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// Splits a line where its face or its script changes.
std::vector<CRun> Itemise(CFontSet& fonts, const std::u32string& line) {
  std::vector<CRun> runs;
  hb_script_t runScript = HB_SCRIPT_COMMON;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), c);
    const bool keep = !runs.empty() && StaysWithPrevious(c);
    const std::int32_t face = keep ? runs.back().m_nFace : fonts.FaceFor(c);
    const bool sameScript = IsNeutralScript(script) || IsNeutralScript(runScript) || script == runScript;
    if (!runs.empty() && (keep || (face == runs.back().m_nFace && sameScript))) {
      ++runs.back().m_nLength;
      if (IsNeutralScript(runScript)) runScript = script;
      continue;
    }
    runs.push_back(CRun{i, 1, face});
    runScript = script;
  }
  return runs;
}

// One run shaped at the pen, which it advances; its glyphs' ink added to `ink`.
void ShapeRun(CFontSet& fonts, const std::u32string& line, const CRun& run, double& pen, double baseline,
              CShapedText& shaped, CInkBox& ink) {
  FT_Face face = fonts.Face(run.m_nFace);
  if (!face) return;
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(kShapePixels * 64), 72, 72);
  hb_font_t* font = hb_ft_font_create_referenced(face);
  hb_ft_font_set_load_flags(font, FT_LOAD_NO_HINTING);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(line.data()), static_cast<int>(line.size()),
                      static_cast<unsigned>(run.m_nStart), static_cast<int>(run.m_nLength));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  for (unsigned i = 0; i < count; ++i) {
    CPlacedGlyph glyph;
    glyph.m_nFace = run.m_nFace;
    glyph.m_nGlyph = infos[i].codepoint;
    glyph.m_dX = pen + positions[i].x_offset / 64.0;
    glyph.m_dY = baseline - positions[i].y_offset / 64.0;
    hb_glyph_extents_t extents{};
    if (hb_font_get_glyph_extents(font, glyph.m_nGlyph, &extents) && extents.width != 0 && extents.height != 0) {
      const double left = glyph.m_dX + extents.x_bearing / 64.0;
      const double top = glyph.m_dY - extents.y_bearing / 64.0;
      ink.Add(left, top, left + extents.width / 64.0, top - extents.height / 64.0);
    }
    shaped.m_glyphs.push_back(glyph);
    pen += positions[i].x_advance / 64.0;
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
}

// Whether the line's first letter with a direction of its own reads right to left.
bool StartsRightToLeft(const std::u32string& line) {
  for (const char32_t c : line) {
    const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), c);
    if (!IsNeutralScript(script)) return hb_script_get_horizontal_direction(script) == HB_DIRECTION_RTL;
  }
  return false;
}

// The first face's distance between baselines at the shaping size.
double LineHeight(CFontSet& fonts) {
  FT_Face face = fonts.Face(0);
  if (!face || face->units_per_EM == 0) return kShapePixels * 1.2;
  const double height = face->height > 0 ? face->height : face->ascender - face->descender;
  return height * kShapePixels / face->units_per_EM;
}

}  // namespace

void ShapeLines(CFontSet& fonts, const std::vector<std::u32string>& lines, CShapedText& shaped) {
  shaped = {};
  const double lineHeight = LineHeight(fonts);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const double baseline = double(n) * lineHeight;
    std::vector<CRun> runs = Itemise(fonts, lines[n]);
    // A line that starts right to left lays its runs out from the right.
    if (StartsRightToLeft(lines[n])) std::reverse(runs.begin(), runs.end());
    const std::size_t first = shaped.m_glyphs.size();
    CInkBox ink;
    double pen = 0;
    for (const CRun& run : runs) ShapeRun(fonts, lines[n], run, pen, baseline, shaped, ink);
    // Centred on x = 0 by its ink (a line of spaces only keeps its baseline).
    if (!ink.m_bEmpty) {
      const double shift = -(ink.m_dLeft + ink.m_dRight) / 2;
      for (std::size_t i = first; i < shaped.m_glyphs.size(); ++i) shaped.m_glyphs[i].m_dX += shift;
      ink.m_dLeft += shift;
      ink.m_dRight += shift;
    }
    shaped.m_ink.Add(ink);
  }
}
