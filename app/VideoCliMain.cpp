// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli-video: what olmaris-cli becomes for a video job, with the same
// arguments, so that only this program loads the video libraries.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CliOptions.h"
#include "app/OutputGuard.h"
#include "app/Progress.h"
#include "app/StudioJob.h"
#include "app/VideoJob.h"
#include "framework/AfxSystem.h"

namespace {

// Messages as olmaris-cli's: one line each, its name first.
int Report(const std::string& problem, int status) {
  std::fprintf(stderr, "olmaris-cli: %s\n%s", problem.c_str(), status == 2 ? "Try 'olmaris-cli --help'.\n" : "");
  return status;
}

// The operands' uses for the message that refuses to replace a file.
const char* VideoUsage(const CCliRequest& request) {
  if (!request.m_settings.m_source.IsPicture()) return "--text or --model with a video takes MASK-VIDEO VIDEO";
  return request.m_settings.m_bDots ? "--dots takes DEPTH-VIDEO VIDEO" : "a video job takes MASK DEPTH-VIDEO VIDEO";
}

// Whether an output (the video, the drawn depth) would destroy an input or
// an existing file it may not replace; false with the line. The depth's
// name ends in .png and the video's does not, so the two never meet.
bool MayWrite(const CCliRequest& request, const std::string& mask, const std::string& object,
              const std::string& output, std::string& error) {
  for (const std::string* written : {&output, &request.m_strSaveDepth}) {
    if (written->empty()) continue;
    if (WritesOverAnInput(*written, mask, error) || WritesOverAnInput(*written, object, error) ||
        WritesOverAnInput(*written, request.m_settings.m_source.m_strModel, error) ||
        !CheckOutputReplaceable(*written, request.m_bOverwrite, VideoUsage(request), error))
      return false;
  }
  return true;
}

int RunVideo(const CCliRequest& request) {
  const bool dots = request.m_settings.m_bDots;
  const bool drawn = !request.m_settings.m_source.IsPicture();
  const std::string mask = dots ? std::string() : request.m_operands[0];
  const std::string object = drawn ? std::string() : request.m_operands[dots ? 0 : 1];
  const std::string output = request.VideoOutput();
  std::string error;
  if (!MayWrite(request, mask, object, output, error)) return Report(error, 1);

  // Ctrl+C stops the job between frames; the video's temporary file goes with it.
  static std::atomic<bool> stop{false};
  AfxStopOnInterrupt(&stop);
  CProgressLine progress(CProgressLine::ShouldDraw(request.m_bQuiet));
  CVideoJobControl control;
  if (request.m_frames) {
    control.m_bFrameRange = true;
    control.m_nFirst = request.m_frames->m_nFirst;
    control.m_nLast = request.m_frames->m_nLast;
  }
  control.m_progress = [&](std::int64_t done, std::int64_t total, double seconds) {
    progress.Update(static_cast<std::size_t>(done), static_cast<std::size_t>(total), seconds);
  };
  control.m_note = [&](const std::string& line) { progress.Message("olmaris-cli: " + line); };
  control.m_pStop = &stop;
  CStudioJobReport report;
  const bool made =
      RunVideoJob(request.m_settings, mask, object, output, control, error, request.m_strSaveDepth, &report);
  progress.Finish();
  return made ? 0 : Report(error, report.m_bUsage ? 2 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  AfxInitProcess();
  CCliRequest request;
  std::string problem;
  if (!ParseCliArguments(std::vector<std::string>(argv + 1, argv + argc), request, problem))
    return Report(problem, 2);
  if (request.VideoOutput().empty()) return Report("a video job takes MASK DEPTH-VIDEO VIDEO", 2);
  // The codec's options against the codec the libraries have, before any work.
  VideoContainer container{};
  CVideoCodecChoice codec;
  VideoContainerFromName(request.VideoOutput(), container);
  if (!ChooseVideoCodec(container, request.m_settings.m_video, codec, problem)) return Report(problem, 2);
  return RunVideo(request);
}
