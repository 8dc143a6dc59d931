// What several test areas share: a scratch folder per test and a host that
// records message boxes and launches instead of showing them.
#pragma once

#include <string>
#include <vector>

#include "framework/AfxHost.h"

struct RecordedBox {
  std::string text;
  unsigned type;
};

class CRecordingHost : public CHost {
 public:
  void MessageBox(const std::string& text, unsigned type) override { boxes.push_back({text, type}); }
  void WinExec(const std::string& commandLine, int show) override {
    launches.push_back(commandLine);
    lastShow = show;
  }
  std::vector<std::string> Texts() const;

  std::vector<RecordedBox> boxes;
  std::vector<std::string> launches;
  int lastShow = -1;
};

// A fresh directory under the system's temporary folder, removed with the object.
class CScratchDir {
 public:
  CScratchDir();
  CScratchDir(const CScratchDir&) = delete;
  CScratchDir& operator=(const CScratchDir&) = delete;
  ~CScratchDir();
  const std::string& Path() const { return m_path; }  // no trailing '/'
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};
