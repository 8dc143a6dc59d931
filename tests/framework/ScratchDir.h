// A fresh temporary directory for each test, current while the test runs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ScratchDirTest : public testing::Test {
 protected:
  void SetUp() override {
    m_strPreviousDir = std::filesystem::current_path().string();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/olmaris-fw-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_strDir = std::filesystem::canonical(pattern).string();
    ASSERT_EQ(::chdir(m_strDir.c_str()), 0);
  }

  void TearDown() override {
    if (!m_strPreviousDir.empty()) {
      EXPECT_EQ(::chdir(m_strPreviousDir.c_str()), 0);
    }
    if (!m_strDir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_strDir, ignored);
    }
  }

  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string m_strDir;  // absolute, without a trailing '/'
  std::string m_strPreviousDir;
};
