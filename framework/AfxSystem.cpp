// SPDX-License-Identifier: GPL-3.0-or-later
// Current directory, executable path and title, processors, process set-up.
#include "framework/AfxSystem.h"

#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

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

std::int32_t AfxProcessorCount() {
  // The mask is as wide as the system's processor numbers: retried with a
  // wider one while the kernel's is wider (EINVAL).
  for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(processors));
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(processors));
    const bool read = ::sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return count > 0 ? count : 1;
    if (errno != EINVAL) break;
  }
  return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

void AfxInitProcess() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void AfxReturnLargeBlocks() { mallopt(M_MMAP_THRESHOLD, 512 * 1024); }

std::unique_ptr<std::uint8_t[]> AfxAllocateBlock(std::size_t size, bool clear) {
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  // Only whole huge pages inside the block, before anything touches them;
  // a system without them, or a block from reused memory, just keeps small pages.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (size >= 2 * kHugePage) {
    const auto start = reinterpret_cast<std::uintptr_t>(block.get());
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
  if (clear) std::memset(block.get(), 0, size);
  return block;
}

namespace {

std::atomic<bool>* g_pInterruptStop = nullptr;

void OnInterrupt(int signalNumber) {
  // A lock-free store and a reset of the handler are safe in a signal handler.
  if (g_pInterruptStop != nullptr) g_pInterruptStop->store(true);
  ::signal(signalNumber, SIG_DFL);
}

}  // namespace

void AfxStopOnInterrupt(std::atomic<bool>* stop) {
  static_assert(std::atomic<bool>::is_always_lock_free);
  g_pInterruptStop = stop;
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

std::string AfxExecProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  return std::strerror(errno);
}
