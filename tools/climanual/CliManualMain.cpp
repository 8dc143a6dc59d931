// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the options of olmaris-cli(1) in the page's Markdown, from the
// table --help is made from: one heading a group, one entry an option.
#include <cstdio>
#include <string>

#include "app/CliOptions.h"

namespace {

// The help text as a sentence, each option it names in bold.
std::string Sentence(const std::string& help) {
  std::string text;
  for (std::size_t i = 0; i < help.size();) {
    const bool startsOption = help.compare(i, 2, "--") == 0 && i + 2 < help.size() && help[i + 2] >= 'a' &&
                              help[i + 2] <= 'z' && (i == 0 || help[i - 1] == ' ' || help[i - 1] == '(');
    if (!startsOption) {
      text += help[i++];
      continue;
    }
    std::size_t end = i + 2;
    while (end < help.size() && ((help[end] >= 'a' && help[end] <= 'z') || help[end] == '-')) ++end;
    text += "**" + help.substr(i, end - i) + "**";
    i = end;
  }
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text + ".";
}

}  // namespace

int main() {
  std::string group, page;
  for (const CCliOptionText& option : CliOptionTexts()) {
    if (option.m_strGroup != group) {
      group = option.m_strGroup;
      page += "### " + group + "\n\n";
    }
    page += "**--" + option.m_strName + "**";
    if (!option.m_strValueName.empty()) page += " *" + option.m_strValueName + "*";
    page += "\n:   " + Sentence(option.m_strHelp) + "\n\n";
  }
  std::fputs(page.c_str(), stdout);
  return 0;
}
