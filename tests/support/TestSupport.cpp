#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

std::vector<std::string> CRecordingHost::Texts() const {
  std::vector<std::string> texts;
  for (const RecordedBox& box : boxes) texts.push_back(box.text);
  return texts;
}

CScratchDir::CScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "olmaris-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

CScratchDir::~CScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}
