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
int JobStopped(const std::string& problem) { return Report(problem, 1); }

int RunVideo(const CCliRequest& request) {
  const bool dots = request.m_settings.m_bDots;
  const std::string mask = dots ? std::string() : request.m_operands[0];
  const std::string& object = request.m_operands[dots ? 0 : 1];
  const std::string output = request.VideoOutput();
  std::string error;
  const char* usage = dots ? "--dots takes DEPTH-VIDEO VIDEO" : "a video job takes MASK DEPTH-VIDEO VIDEO";
  if (WritesOverAnInput(output, mask, error) || WritesOverAnInput(output, object, error) ||
      !CheckOutputReplaceable(output, request.m_bOverwrite, usage, error))
    return JobStopped(error);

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
  const bool made = RunVideoJob(request.m_settings, mask, object, output, control, error);
  progress.Finish();
  return made ? 0 : JobStopped(error);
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
