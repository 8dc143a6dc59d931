// SPDX-License-Identifier: GPL-3.0-or-later
// The faces text is drawn with: the one a fontconfig pattern names, and the
// faces fontconfig ranks after it for characters that one lacks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct FT_FaceRec_;

// The default pattern: a bold sans-serif, which Debian installs with the
// package's fonts (a dash in a family name is escaped in a pattern).
constexpr char kDefaultFontPattern[] = "sans\\-serif:bold";

class CFontSet {
 public:
  CFontSet();
  ~CFontSet();
  CFontSet(const CFontSet&) = delete;
  CFontSet& operator=(const CFontSet&) = delete;

  // Finds the faces for `pattern` (empty: the default). When the pattern
  // names a family no installed font has, `note` says which font it took
  // instead; false with a one-line `error` when no face can be opened at all.
  bool Open(const std::string& pattern, std::string& note, std::string& error);

  // The face that draws `c`: the first of the pattern's faces and its
  // fallbacks that has it, or the first face (which then draws its box).
  std::int32_t FaceFor(char32_t c);

  // A face found, by the index FaceFor gave; null if it cannot be opened.
  FT_FaceRec_* Face(std::int32_t index);

  // The first face's family and style, as a user would name it ("DejaVu Sans Bold").
  const std::string& Name() const { return m_strName; }

 private:
  struct CImpl;
  std::unique_ptr<CImpl> m_pImpl;
  std::string m_strName;
};
