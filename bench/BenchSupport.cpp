// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

// Measures what benchmarks need beyond their own timings: plain file traffic, medians, a child
// process's cost and the machine's load. The functions do not depend on each other; the only kept
// state is the reporter's map, which ReportRuns fills and Median reads, so ask for medians after
// the run. MachineBusySeconds is a running total, so an interval takes two readings and their
// difference.
void TimeReadWriteFloor(benchmark::State& state, const std::string& folder, const std::vector<std::size_t>& inputBytes,
                        std::size_t outputBytes) {
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < inputBytes.size(); ++i) {
    inputs.push_back(folder + "/input" + std::to_string(i) + ".bmp");
    const std::vector<char> bytes(inputBytes[i], static_cast<char>(i + 1));
    std::ofstream(inputs.back(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  // Only this loop is timed; the inputs above are written once, beforehand.
  for (auto _ : state) {
    for (const std::string& name : inputs) {
      std::ifstream in(name, std::ios::binary);
      std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      benchmark::DoNotOptimize(bytes.data());
    }
    std::vector<char> output(outputBytes, 3);
    // The stream closes at the end of each iteration, so flushing the file counts towards the
    // floor.
    std::ofstream out(folder + "/output.bmp", std::ios::binary | std::ios::trunc);
    out.write(output.data(), std::streamsize(outputBytes));
  }
}

// Medians exist only for benchmarks run with repetitions. The key is the function name alone, so a
// later run of the same name replaces the earlier value.
void CMedianReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs)
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
      m_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
  ConsoleReporter::ReportRuns(runs);
}

double CMedianReporter::Median(const std::string& name) const {
  const auto found = m_medians.find(name);
  return found == m_medians.end() ? 0 : found->second;
}

bool RunMeasured(const char* program, const std::vector<std::string>& args, double& megabytes, double& seconds) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // These pointers borrow the strings in args, and execv needs the null entry as the end of the
    // list.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // A failed execv arrives here as status 127, and a child killed by a signal fails WIFEXITED.
  // wait4 gives the usage of this child alone.
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux counts ru_maxrss in KiB, so 204800 becomes 200.
  megabytes = double(usage.ru_maxrss) / 1024.0;
  return true;
}

double MachineBusySeconds() {
  // The first line: "cpu" and the ticks spent in user, nice, system, idle,
  // iowait, irq, softirq and steal time.
  std::ifstream stat("/proc/stat");
  std::string label;
  double ticks[8] = {};
  stat >> label;
  for (double& t : ticks) stat >> t;
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (!stat || label != "cpu" || perSecond <= 0) return 0;
  // Idle and iowait, entries 3 and 4, are left out. At 100 ticks a second, 250 busy ticks give 2.5
  // seconds.
  const double busy = ticks[0] + ticks[1] + ticks[2] + ticks[5] + ticks[6] + ticks[7];
  return busy / double(perSecond);
}
