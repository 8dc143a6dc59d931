// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestSupport.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int ShellStatus(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TwoProcessorsPrefix() {
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return "";
  std::string list;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &mask)) list += (taken++ == 0 ? "" : ",") + std::to_string(cpu);
  return "taskset -c " + list;
}

bool HaveCommand(const std::string& name) { return ShellStatus("command -v " + name + " >/dev/null 2>&1") == 0; }

CHoldingProcess::CHoldingProcess(const std::function<bool()>& hold) {
  int ready[2], release[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  m_pid = ::fork();
  if (m_pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    const char ok = hold() ? '1' : '0';
    char ignored;
    if (::write(ready[1], &ok, 1) == 1) (void)!::read(release[0], &ignored, 1);  // until released
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  if (m_pid < 0) {
    ::close(ready[0]);
    ::close(release[1]);
    return;
  }
  m_ready = ready[0];
  m_release = release[1];
}

bool CHoldingProcess::Held() {
  if (m_ready >= 0) {
    char ok = '0';
    m_held = ::read(m_ready, &ok, 1) == 1 && ok == '1';
    ::close(m_ready);
    m_ready = -1;
  }
  return m_held;
}

void CHoldingProcess::Release() {
  Held();
  // A byte rather than the end of the pipe: children forked later hold
  // copies of its writing end.
  if (m_release >= 0) {
    (void)!::write(m_release, "x", 1);
    ::close(m_release);
    m_release = -1;
  }
  if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}
