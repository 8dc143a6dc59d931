// Current directory, executable path and title, process set-up.
#include "framework/AfxSystem.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string AfxGetCurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string AfxGetModulePath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // A link that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string AfxGetAppTitle() {
  std::string title = AfxGetModulePath();
  title.erase(0, title.rfind('/') + 1);
  const std::size_t period = title.rfind('.');
  if (period != std::string::npos) title.erase(period);
  // Captions need some name even when the executable cannot be found.
  return title.empty() ? "olmaris" : title;
}

void AfxInitProcess() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}
