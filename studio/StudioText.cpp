// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's sentences from the jobs' lines.
#include "studio/StudioText.h"

#include <filesystem>

std::string StudioBaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string StudioSentence(std::string text) {
  // Raises an ASCII a to z; another first character stays as it is.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

// The path must match from the first character: for a.png, "a.png: no data" gives "no data", while
// a line about b.png comes back whole.
std::string StudioReasonOf(const std::string& path, const std::string& error) {
  const std::string prefix = path + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}
