// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the synthesis (Generate with the fast row pass beside the
// plain one, and the fast row pass alone) and of whole jobs (load, generate,
// save) on files in a temporary folder, with each job's peak memory measured
// in a fresh process. Every benchmark is repeated and reported by the median
// of its repetitions, so one disturbed run does not move the figures. Ends
// with a summary table of the medians; bench/run.sh builds and runs it.
//
//   olmaris-bench [--all-references] [--repetitions=N] [benchmark options]
//   olmaris-bench --job DIR MASK OBJECT   (one classic job in DIR; prints its peak memory)
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/GenerateCommand.h"
#include "framework/AfxHost.h"
#include "framework/AfxSystem.h"
#include "image/BmpWriter.h"
#include "stereo/StereoImage.h"
#include "support/BmpBuilder.h"
#include "support/ReferenceSynthesis.h"

namespace {

struct CSize {
  std::int32_t width, height;
};
const CSize kSizes[] = {{640, 480}, {1920, 1080}, {4000, 3000}, {8000, 6000}};
// Mask widths and the viewing distance each gives.
const std::pair<std::int32_t, std::int32_t> kMasks[] = {{193, 1}, {128, 62}, {100, 114}, {200, 600}};
constexpr std::int32_t kMaskHeight = 150;
constexpr CSize kBaselineSize{4000, 3000};
constexpr std::int32_t kBaselineMask = 128;

// The plain pass takes minutes at D = 1 on the largest pictures.
constexpr std::int64_t kReferencePositionLimit = 4'000'000'000;
// Repetitions of each benchmark, whose median is reported; the plain pass,
// seconds a run on large pictures, gets fewer.
int g_nRepetitions = 5;
constexpr int kPlainRepetitions = 3;

std::string g_strDir;
bool g_bAllReferences = false;

// A host for jobs: boxes are counted as failures, the viewer is not started.
class CQuietHost : public CHost {
 public:
  void MessageBox(const std::string& text, unsigned) override { m_strLast = text; }
  void WinExec(const std::string&, int) override {}
  std::string m_strLast;
};

std::string MaskName(std::int32_t width) { return "Mask" + std::to_string(width) + ".bmp"; }
std::string ObjectName(CSize size) {
  return "Object" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".bmp";
}
std::string Label(CSize size, std::int32_t viewDist) {
  return std::to_string(size.width) + "x" + std::to_string(size.height) + "/D=" + std::to_string(viewDist);
}

// A 24-bit bitmap whose pixel (x, y), y from the top, is pixel(x, y) as 0xRRGGBB.
void WriteBmp(const std::string& path, std::int32_t width, std::int32_t height, const BmpPixelFunc& pixel) {
  CBmpLayout layout;
  layout.m_nWidth = width;
  layout.m_nHeight = height;
  WriteBytes(path, EncodeBmp(layout, pixel));
}

// A noisy texture for the mask, and for the object a dome with a few
// flat-topped steps: smooth depth with sharp edges, as real objects have.
void WriteFixtures(const std::string& dir) {
  for (auto [maskWidth, viewDist] : kMasks)
    WriteBmp(dir + "/" + MaskName(maskWidth), maskWidth, kMaskHeight, [](std::int32_t x, std::int32_t y) {
      std::uint32_t v = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
      return (v ^ v >> 13) * 2246822519u >> 8;
    });
  for (CSize size : kSizes)
    WriteBmp(dir + "/" + ObjectName(size), size.width, size.height, [size](std::int32_t x, std::int32_t y) {
      const double u = 2.0 * x / size.width - 1, v = 2.0 * y / size.height - 1;
      const double r2 = u * u + v * v;
      double level = r2 < 0.64 ? 1 - r2 / 0.64 : 0;
      if ((x / (size.width / 8 + 1) + y / (size.height / 6 + 1)) % 5 == 0) level = 0.6;
      const auto g = static_cast<std::uint32_t>(255 * level);
      return g << 16 | g << 8 | g;
    });
}

std::unique_ptr<CStereoImage> LoadImage(const std::string& file) {
  auto image = std::make_unique<CStereoImage>();
  if (!image->Load(file.substr(0, file.size() - 4))) return nullptr;
  return image;
}

// Far-plane positions over all rows: the plain pass's work.
std::int64_t FarPlanePositions(CSize size, std::int32_t viewDist) {
  const CRowGeometry g = CRowGeometry::For(size.width, size.height, viewDist, kFarDepth, kEyeSep);
  return std::int64_t{g.Span()} * g.H;
}

// Loads the mask and, as the current object, the object of one job; null
// (and the benchmark marked failed) when they do not load.
std::unique_ptr<CStereoImage> LoadFixtures(benchmark::State& state, CSize size, std::int32_t maskWidth) {
  g_strBaseDir = g_strDir + "/";
  auto mask = LoadImage(MaskName(maskWidth));
  g_pObject = LoadImage(ObjectName(size));
  if (!mask || !g_pObject) {
    state.SkipWithError("fixture did not load");
    return nullptr;
  }
  return mask;
}

// Generate, fast or plain, on loaded images; the output is made anew every time.
void Synthesis(benchmark::State& state, CSize size, std::int32_t maskWidth, bool fast) {
  const auto mask = LoadFixtures(state, size, maskWidth);
  if (!mask) return;
  for (auto _ : state) {
    CStereoImage output;
    if (fast)
      output.Generate(*mask, *g_pObject, kDefaultViewDist, kFarDepth, kEyeSep, kDepthScale);
    else
      ReferenceGenerate(output, *mask, *g_pObject, kDefaultViewDist, kFarDepth, kEyeSep, kDepthScale);
    benchmark::DoNotOptimize(output.m_pDib.get());
    benchmark::ClobberMemory();
  }
  g_pObject.reset();
  state.counters["MP/s"] = benchmark::Counter(double(size.width) * size.height / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// The row pass alone, on a canvas made once: Generate without making and
// clearing the output block.
void RowPass(benchmark::State& state, CSize size, std::int32_t maskWidth) {
  const auto mask = LoadFixtures(state, size, maskWidth);
  if (!mask) return;
  CStereoImage output;
  output.Generate(*mask, *g_pObject, kDefaultViewDist, kFarDepth, kEyeSep, kDepthScale);
  for (auto _ : state) {
    output.ComputeRows(SampleObjectDepth);  // re-links the linked picture: the same work
    benchmark::ClobberMemory();
  }
  g_pObject.reset();
}

// The peak resident memory of one classic job in a fresh process, in bytes.
double ChildPeak(const std::string& mask, const std::string& object) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' --job '" + g_strDir + "' " + mask + " " + object;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  long long kib = 0;
  if (std::fscanf(pipe, "peak_kib %lld", &kib) != 1) kib = 0;
  pclose(pipe);
  return double(kib) * 1024;
}

// The classic job, as the dialog and olmaris-cli without OUTPUT run it: the
// output is the base directory's ~TempOut.bmp, written over in place.
constexpr char kClassicOutput[] = "~TempOut.bmp";

void Job(benchmark::State& state, CSize size, std::int32_t maskWidth) {
  g_strBaseDir = g_strDir + "/";
  const std::string output = g_strDir + "/" + kClassicOutput;
  CQuietHost host;
  for (auto _ : state) {
    if (!RunGenerateCommand({MaskName(maskWidth), ObjectName(size), {}}, host)) {
      state.SkipWithError(("job failed: " + host.m_strLast).c_str());
      break;
    }
  }
  g_pMask.reset();
  g_pObject.reset();
  g_pOutput.reset();
  const double files = double(std::filesystem::file_size(g_strDir + "/" + MaskName(maskWidth)) +
                              std::filesystem::file_size(g_strDir + "/" + ObjectName(size)) +
                              std::filesystem::file_size(output));
  state.counters["MP/s"] = benchmark::Counter(double(size.width) * size.height / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MiB"] = ChildPeak(MaskName(maskWidth), ObjectName(size)) / (1 << 20);
  state.counters["files_MiB"] = files / (1 << 20);
}

// What the job cannot beat: reading the inputs and writing a file of the output's size.
void Baseline(benchmark::State& state) {
  const std::string dir = "'" + g_strDir + "/";
  g_strBaseDir = g_strDir + "/";
  CQuietHost host;
  RunGenerateCommand({MaskName(kBaselineMask), ObjectName(kBaselineSize), {}}, host);
  g_pMask.reset();
  g_pObject.reset();
  g_pOutput.reset();
  const std::string command = "cat " + dir + MaskName(kBaselineMask) + "' " + dir +
                              ObjectName(kBaselineSize) + "' > /dev/null && cp " + dir + kClassicOutput + "' " +
                              dir + "Copy.bmp'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat or cp failed");
}

// Collects the medians for the summary while printing them as usual.
class CSummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
        m_runs[run.run_name.function_name] = run;
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSummary() const {
    std::printf("\nCores (the affinity mask's, as the row pass counts them): %d\n", AfxProcessorCount());
    std::printf("Medians of %d repetitions (%d for the plain pass)\n", g_nRepetitions, kPlainRepetitions);
    std::printf("%-15s %8s %8s %8s %9s %8s %8s %8s %8s %9s\n", "job", "plain ms", "fast ms",
                "speed-up", "fast MP/s", "rows ms", "job ms", "job MP/s", "peak MiB", "files MiB");
    for (CSize size : kSizes) {
      for (auto [maskWidth, viewDist] : kMasks) {
        const std::string label = Label(size, viewDist);
        const Run* plain = Find("synthesis/plain/" + label);
        const Run* fast = Find("synthesis/fast/" + label);
        const Run* rows = Find("rows/fast/" + label);
        const Run* job = Find("job/" + label);
        if (!plain && !fast && !rows && !job) continue;
        auto ms = [](const Run* run) { return run ? run->GetAdjustedRealTime() : 0.0; };
        auto counter = [](const Run* run, const char* name) {
          return run && run->counters.count(name) ? double(run->counters.at(name)) : 0.0;
        };
        char plainText[16] = "-", ratioText[16] = "-";
        if (plain) std::snprintf(plainText, sizeof plainText, "%.1f", ms(plain));
        if (plain && fast) std::snprintf(ratioText, sizeof ratioText, "%.1fx", ms(plain) / ms(fast));
        std::printf("%-15s %8s %8.2f %8s %9.0f %8.2f %8.1f %8.0f %8.1f %9.1f\n", label.c_str(),
                    plainText, ms(fast), ratioText, counter(fast, "MP/s"), ms(rows), ms(job),
                    counter(job, "MP/s"), counter(job, "peak_MiB"), counter(job, "files_MiB"));
      }
    }
    const Run* baseline = Find("baseline/cat+cp");
    const Run* job = Find("job/" + Label(kBaselineSize, 62));
    if (baseline && job)
      std::printf("\nBaseline %dx%d (cat of the inputs to /dev/null + cp of the output): %.1f ms; "
                  "job %.1f ms = %.2fx the baseline\n",
                  kBaselineSize.width, kBaselineSize.height, baseline->GetAdjustedRealTime(),
                  job->GetAdjustedRealTime(), job->GetAdjustedRealTime() / baseline->GetAdjustedRealTime());
  }

 private:
  const Run* Find(const std::string& name) const {
    const auto found = m_runs.find(name);
    return found == m_runs.end() ? nullptr : &found->second;
  }
  std::map<std::string, Run> m_runs;
};

// Times in milliseconds of wall-clock time, repeated, only the mean, median
// and spread of the repetitions shown.
void Repeated(benchmark::internal::Benchmark* bench, int repetitions = g_nRepetitions) {
  bench->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(repetitions)->ReportAggregatesOnly(true);
}

// One job in this fresh process: its peak memory is the job's.
int RunOneJob(char** argv) {
  g_strBaseDir = std::string(argv[2]) + "/";
  CQuietHost host;
  if (!RunGenerateCommand({argv[3], argv[4], {}}, host)) return 1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) std::printf("peak_kib %lld\n", std::atoll(line.c_str() + 6));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--job") == 0) return RunOneJob(argv);
  // Our own options, taken out before the library reads the rest.
  for (int i = 1; i < argc;) {
    if (std::strcmp(argv[i], "--all-references") == 0) {
      g_bAllReferences = true;
    } else if (std::strncmp(argv[i], "--repetitions=", 14) == 0) {
      g_nRepetitions = std::max(1, std::atoi(argv[i] + 14));
    } else {
      ++i;
      continue;
    }
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "olmaris-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  g_strDir = pattern;
  std::fprintf(stderr, "Writing the input files into %s ...\n", g_strDir.c_str());
  WriteFixtures(g_strDir);

  for (CSize size : kSizes) {
    for (auto [maskWidth, viewDist] : kMasks) {
      const std::string label = Label(size, viewDist);
      if (g_bAllReferences || FarPlanePositions(size, viewDist) <= kReferencePositionLimit)
        Repeated(benchmark::RegisterBenchmark(("synthesis/plain/" + label).c_str(), Synthesis, size,
                                              maskWidth, false),
                 std::min(g_nRepetitions, kPlainRepetitions));
      Repeated(benchmark::RegisterBenchmark(("synthesis/fast/" + label).c_str(), Synthesis, size, maskWidth, true));
      Repeated(benchmark::RegisterBenchmark(("rows/fast/" + label).c_str(), RowPass, size, maskWidth));
      Repeated(benchmark::RegisterBenchmark(("job/" + label).c_str(), Job, size, maskWidth));
    }
  }
  Repeated(benchmark::RegisterBenchmark("baseline/cat+cp", Baseline));

  benchmark::Initialize(&argc, argv);
  CSummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();

  std::error_code ignored;
  std::filesystem::remove_all(g_strDir, ignored);
  return 0;
}
