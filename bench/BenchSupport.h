// SPDX-License-Identifier: GPL-3.0-or-later
// What the job benchmarks share: the read-plus-write floor a job is measured
// against, a reporter that keeps each benchmark's median, and a program's
// peak memory and time in a child process, and what the whole machine is busy with.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// The floor of a job: reading input files of the given sizes and writing an
// output of `outputBytes`, all in `folder` (made by the caller).
void TimeReadWriteFloor(benchmark::State& state, const std::string& folder, const std::vector<std::size_t>& inputBytes,
                        std::size_t outputBytes);

// The console's report, with each benchmark's median real time kept for a summary.
class CMedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // The median of `name` in the reporter's unit, or 0 when it did not run.
  double Median(const std::string& name) const;
  const std::map<std::string, double>& Medians() const { return m_medians; }

 private:
  std::map<std::string, double> m_medians;
};

// Runs `program` with `args` (args[0] its name) in a child process; false
// unless it ends with status 0, else its peak resident memory in MB and the
// seconds it took.
bool RunMeasured(const char* program, const std::vector<std::string>& args, double& megabytes, double& seconds);

// The processor seconds every process on the machine has taken since it
// started (/proc/stat): with this process's own over the same interval, what
// the others took from the cores meanwhile, which a shared machine's figures
// depend on; 0 where it cannot be read.
double MachineBusySeconds();
