// SPDX-License-Identifier: GPL-3.0-or-later
// Faces found by fontconfig (match, then sort for fallbacks), opened by FreeType on demand.
#include "depth/FontSet.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <vector>

#include "framework/AfxString.h"

namespace {

// A fontconfig string property, or "" when the pattern has none.
std::string PatternString(FcPattern* pattern, const char* property, int index = 0) {
  // The string found here belongs to the pattern. Returning it as std::string copies it, so the
  // result outlives FcPatternDestroy.
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, property, index, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AfxLowerAscii(x) == AfxLowerAscii(y); });
}

// The families fontconfig stands for with whatever font suits them best.
bool IsGenericFamily(const std::string& family) {
  for (const char* generic : {"sans-serif", "sans", "serif", "monospace", "mono", "cursive", "fantasy", "system-ui",
                              "emoji", "math"})
    if (SameNoCase(family, generic)) return true;
  return false;
}

// Whether the font fontconfig matched has the family the pattern asked for (any of its names).
bool HasFamily(FcPattern* font, const std::string& family) {
  for (int i = 0;; ++i) {
    const std::string name = PatternString(font, FC_FAMILY, i);
    // PatternString gives "" for an index past the last family, which is what ends this otherwise
    // endless loop.
    if (name.empty()) return false;
    if (SameNoCase(name, family)) return true;
  }
}

}  // namespace

// Holds what Open found. Candidates carry raw pointers that only ~CImpl and a failed open in Face
// release, so a copied candidate must not be released as well.
struct CFontSet::CImpl {
  struct CCandidate {
    std::string m_strFile;
    int m_nIndex = 0;
    FcCharSet* m_pCharset = nullptr;  // owned copy
    FT_Face m_pFace = nullptr;
    // Set by Face when the file cannot be used, so it is not tried again for every character.
    bool m_bFailed = false;
  };
  // A configuration of its own, freed with the set (the library's shared
  // one lives until the process ends) and used by no other thread.
  FcConfig* m_pConfig = nullptr;
  FT_Library m_pLibrary = nullptr;
  std::vector<CCandidate> m_candidates;  // the match first, then the sorted fallbacks

  ~CImpl() {
    // Faces go before the library: FT_Done_FreeType also destroys the faces still open, and an
    // FT_Done_Face after it would touch freed memory.
    for (CCandidate& c : m_candidates) {
      if (c.m_pFace) FT_Done_Face(c.m_pFace);
      if (c.m_pCharset) FcCharSetDestroy(c.m_pCharset);
    }
    if (m_pLibrary) FT_Done_FreeType(m_pLibrary);
    if (m_pConfig) FcConfigDestroy(m_pConfig);
  }

  void Add(FcPattern* font) {
    CCandidate candidate;
    candidate.m_strFile = PatternString(font, FC_FILE);
    // A font without a file cannot be opened by FreeType, so it never becomes a candidate. One
    // without an index keeps 0, the first face in its file.
    if (candidate.m_strFile.empty()) return;
    FcPatternGetInteger(font, FC_INDEX, 0, &candidate.m_nIndex);
    FcCharSet* charset = nullptr;
    // The charset belongs to the pattern, which Open destroys soon after. The copy is what FaceFor
    // can still ask later.
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && charset)
      candidate.m_pCharset = FcCharSetCopy(charset);
    m_candidates.push_back(std::move(candidate));
  }
};

CFontSet::CFontSet() : m_pImpl(std::make_unique<CImpl>()) {}
CFontSet::~CFontSet() = default;

bool CFontSet::Open(const std::string& pattern, std::string& note, std::string& error) {
  // Starting afresh drops the previous call's candidates, so faces and indices handed out before
  // are no longer valid.
  m_pImpl = std::make_unique<CImpl>();
  note.clear();
  m_pImpl->m_pConfig = FcInitLoadConfigAndFonts();
  if (!m_pImpl->m_pConfig || FT_Init_FreeType(&m_pImpl->m_pLibrary) != 0) {
    error = "cannot start the font libraries";
    return false;
  }
  FcConfig* config = m_pImpl->m_pConfig;
  const std::string asked = pattern.empty() ? kDefaultFontPattern : pattern;
  FcPattern* request = FcNameParse(reinterpret_cast<const FcChar8*>(asked.c_str()));
  if (!request) {
    error = "\"" + asked + "\" is not a font pattern";
    return false;
  }
  // Read before the substitution below, which may add families of its own; the note must compare
  // against what was asked. A pattern such as ":bold" names no family and gives no note.
  const std::string family = PatternString(request, FC_FAMILY);
  FcConfigSubstitute(config, request, FcMatchPattern);
  FcDefaultSubstitute(request);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, request, &result);
  if (match) {
    m_pImpl->Add(match);
    m_strName = PatternString(match, FC_FAMILY);
    const std::string style = PatternString(match, FC_STYLE);
    if (!style.empty()) m_strName += " " + style;
    if (!family.empty() && !IsGenericFamily(family) && !HasFamily(match, family))
      note = "no font \"" + family + "\" installed; using " + m_strName;
    FcPatternDestroy(match);
  }
  // FcTrue leaves out fonts that add no characters to those ranked before them. The match can turn
  // up again here, which costs only a repeated lookup.
  FcFontSet* sorted = FcFontSort(config, request, FcTrue, nullptr, &result);
  if (sorted) {
    for (int i = 0; i < sorted->nfont; ++i) m_pImpl->Add(sorted->fonts[i]);
    FcFontSetDestroy(sorted);
  }
  FcPatternDestroy(request);
  // Opening candidate 0 now means success guarantees a usable face at the index FaceFor falls back
  // to.
  if (m_pImpl->m_candidates.empty() || !Face(0)) {
    error = "no font installed for \"" + asked + "\"";
    return false;
  }
  return true;
}

std::int32_t CFontSet::FaceFor(char32_t c) {
  for (std::size_t i = 0; i < m_pImpl->m_candidates.size(); ++i) {
    CImpl::CCandidate& candidate = m_pImpl->m_candidates[i];
    if (candidate.m_bFailed) continue;
    // The charset rules a font out without opening its file. A candidate without one is decided by
    // its face alone.
    if (candidate.m_pCharset && !FcCharSetHasChar(candidate.m_pCharset, c)) continue;
    FT_Face face = Face(static_cast<std::int32_t>(i));
    // Glyph index 0 is the missing glyph, so the face itself has the last word over the charset.
    if (face && FT_Get_Char_Index(face, c) != 0) return static_cast<std::int32_t>(i);
  }
  return 0;
}

// Opens the face on first use and keeps it. The set owns the result, so callers must not release
// it, and it lasts until the next Open or the destructor.
FT_FaceRec_* CFontSet::Face(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_pImpl->m_candidates.size()) return nullptr;
  CImpl::CCandidate& candidate = m_pImpl->m_candidates[std::size_t(index)];
  if (!candidate.m_pFace && !candidate.m_bFailed) {
    if (FT_New_Face(m_pImpl->m_pLibrary, candidate.m_strFile.c_str(), candidate.m_nIndex, &candidate.m_pFace) != 0 ||
        !FT_IS_SCALABLE(candidate.m_pFace)) {
      // A face that opened but has only bitmaps is released here. The pointer must then be
      // cleared, or the destructor would release it a second time.
      if (candidate.m_pFace) FT_Done_Face(candidate.m_pFace);
      candidate.m_pFace = nullptr;
      candidate.m_bFailed = true;
    }
  }
  return candidate.m_pFace;
}
