// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli: the Generate command from the command line, studio jobs and batches of them.
#include <algorithm>
#include <any>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/CliOptions.h"
#include "app/FrameList.h"
#include "app/FrameRunner.h"
#include "app/Progress.h"
#include "app/GenerateCommand.h"
#include "app/OutputGuard.h"
#include "app/StudioJob.h"
#include "app/StudioMessages.h"
#include "framework/AfxDirectory.h"
#include "framework/AfxHost.h"
#include "framework/AfxSystem.h"
#include "image/AnimationWriter.h"
#include "image/DibImage.h"
#include "stereo/StereoImage.h"

namespace {

// Every box the dialog would show becomes one line on standard error; no
// viewer is started.
class CCommandLineHost : public CHost {
 public:
  void MessageBox(const std::string& text, unsigned) override {
    std::fprintf(stderr, "olmaris-cli: %s\n", text.c_str());
  }
  void WinExec(const std::string&, int) override {}
};

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "olmaris-cli: %s\nTry 'olmaris-cli --help'.\n", problem.c_str());
  return 2;
}

int JobStopped(const std::string& problem) {
  std::fprintf(stderr, "olmaris-cli: %s\n", problem.c_str());
  return 1;
}

CStudioSettings SettingsFor(const CCliRequest& request) {
  CStudioSettings settings;
  settings.m_bFine = request.m_bFine;
  settings.m_nOversample = request.m_nOversample;
  settings.m_dDepthPercent = request.m_dDepthPercent;
  settings.m_bInvert = request.m_bInvert;
  settings.m_bCrossEyed = request.m_bCrossEyed;
  settings.m_nSeparation = request.m_nSeparation;
  settings.m_bDots = request.m_bDots;
  settings.m_nSeed = request.m_nSeed;
  settings.m_nDotsColours = request.m_nDotsColours;
  settings.m_nWidth = request.m_nWidth;
  settings.m_nHeight = request.m_nHeight;
  settings.m_bGuides = request.m_bGuides;
  settings.m_nPngLevel = request.m_nPngLevel;
  settings.m_nMaxPixels = request.m_nMaxPixels;
  return settings;
}

// A classic request turns into a studio job when an input that is not named
// ".bmp" is a picture after all; any other such name gets the classic refusal.
bool NamesAStudioPicture(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (!HasBmpExtension(name) && IsReadablePicture(name)) return true;
  return false;
}

int RunStudio(const CCliRequest& request) {
  const std::size_t inputs = request.m_bDots ? 1 : 2;
  const std::string output =
      request.m_operands.size() > inputs ? request.m_operands[inputs] : std::string(kStudioDefaultOutput);
  EStudioFormat format;
  if (!StudioFormatFromName(output, format))
    return UsageError("OUTPUT '" + output + "' must end in .bmp or .png (the formats a studio job writes)");
  const std::string mask = request.m_bDots ? std::string() : request.m_operands[0];
  const std::string& object = request.m_operands[inputs - 1];
  std::string error;
  // Writing over an input is the more telling refusal.
  if (WritesOverAnInput(output, mask, error) || WritesOverAnInput(output, object, error)) return JobStopped(error);
  const char* usage = request.m_bDots ? "--dots takes OBJECT [OUTPUT]" : "a studio job takes MASK OBJECT [OUTPUT]";
  if (!CheckOutputReplaceable(output, request.m_bOverwrite, usage, error)) return JobStopped(error);
  if (!RunStudioJob(SettingsFor(request), mask, object, output, error)) return JobStopped(error);
  return 0;
}

// Each line of a frame's report as a message of its own.
void ReportLines(const std::string& text, CProgressLine& progress) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    progress.Message("olmaris-cli: " + text.substr(start, end - start));
    start = end + 1;
  }
}

// How a batch spreads its work: up to eight frames at once, each with a
// share of the cores for its rows, so that memory holds a few frames, not
// all. At 1920 x 1080 eight frames keep fifteen cores busier than four
// (about 1.3 times the frames a second) for about 130 MB.
constexpr unsigned kMostFrameWorkers = 8;

// Many objects with one mask (or dots): one output each in the output
// folder, named after the object, and or one animation of them all. Frames
// are made in parallel and reported in order; a frame that fails is
// reported and the others go on unless told to stop; the mask failing stops
// the run before any frame.
int RunBatch(const CCliRequest& request) {
  const std::size_t first = request.m_bDots ? 0 : 1;
  const std::vector<std::string> operands(request.m_operands.begin() + static_cast<std::ptrdiff_t>(first),
                                          request.m_operands.end());
  std::vector<std::string> objects;
  std::string reason;
  if (!ExpandFrameOperands(operands, objects, reason)) return JobStopped(reason);
  // Classic when no option asks for the studio and every input is a bitmap named so.
  const bool classic = request.m_eMode == CCliRequest::EMode::kClassic &&
                       !NamesAStudioPicture({request.m_operands[0]}) && !NamesAStudioPicture(objects);
  if (request.m_bFrameRange &&
      !SliceFrames(objects, CFrameRange{request.m_nFirstFrame, request.m_nLastFrame}, reason))
    return JobStopped("--frames: " + reason);

  const std::string formatName = !request.m_strFormat.empty() ? request.m_strFormat : classic ? "bmp" : "png";
  const EStudioFormat format = formatName == "png" ? EStudioFormat::kPng : EStudioFormat::kBmp;
  std::vector<std::string> outputs(objects.size());
  if (!request.m_strOutDir.empty()) {
    for (std::size_t i = 0; i < objects.size(); ++i)
      outputs[i] = FrameOutputPath(request.m_strOutDir, objects[i], formatName);
    std::size_t one = 0, other = 0;
    if (FindDuplicatePath(outputs, one, other))
      return JobStopped(objects[one] + " and " + objects[other] + " would both be written to " + outputs[one]);
  }

  std::unique_ptr<CAnimationWriter> animation;
  if (!request.m_strAnimate.empty()) {
    AnimationFormat animationFormat = AnimationFormat::gif;
    AnimationFormatFromName(request.m_strAnimate, animationFormat);
    animation = CAnimationWriter::Create(animationFormat, request.m_nFps > 0 ? request.m_nFps : kDefaultAnimationFps);
    if (!animation->Status().Ok()) return JobStopped(request.m_strAnimate + ": " + animation->Status().m_strText);
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned workers = std::min(cores, kMostFrameWorkers);
  CStudioSettings settings = SettingsFor(request);
  settings.m_nThreads = static_cast<std::int32_t>(std::max(1u, cores / workers));

  CPicture texture;
  std::string error;
  CCommandLineHost host;
  CHostScope scope(host);
  if (classic) {
    g_strBaseDir = BaseDirectoryFor(AfxGetCurrentDirectory());
    bool loaded = false;
    if (!AfxCallCommand([&] { loaded = LoadClassicImage(g_pMask, request.m_operands[0]); }) || !loaded) return 1;
  } else if (!request.m_bDots && (!ReadStudioTexture(request.m_operands[0], settings, texture, error) ||
                                   !CheckTextureWidth(settings, texture, request.m_operands[0], error))) {
    return JobStopped(error);
  }
  // Each frame refuses to write over its object; none may write over the mask.
  for (const std::string& output : outputs)
    if (!classic && !request.m_bDots && WritesOverAnInput(output, request.m_operands[0], error))
      return JobStopped(error);
  CFileException folderError;
  if (!request.m_strOutDir.empty() && !AfxCreateDirectories(request.m_strOutDir, &folderError))
    return JobStopped(FolderNotMadeLine(request.m_strOutDir, folderError));

  const bool keepFrames = animation != nullptr;
  const FrameMaker make = [&](std::size_t i) {
    CFrameResult result;
    CPicture picture;
    std::string frameError;
    CPicture* keep = keepFrames ? &picture : nullptr;
    result.m_bOk = classic ? RunClassicFrame(*g_pMask, objects[i], outputs[i], format, settings.m_nPngLevel,
                                             settings.m_nThreads, keep, frameError)
                           : RunStudioFrame(settings, texture, objects[i], outputs[i], format, keep, frameError);
    result.m_strError = std::move(frameError);
    if (result.m_bOk && keepFrames) result.m_value = std::move(picture);
    return result;
  };

  CProgressLine progress(CProgressLine::ShouldDraw(request.m_bQuiet));
  const auto start = std::chrono::steady_clock::now();
  bool animationFailed = false;
  // A full disk fails every frame after it: the run stops at once, with one line at its end.
  bool diskFull = false;
  const FrameConsumer consume = [&](std::size_t i, CFrameResult& result) {
    const bool fullDisk = !result.m_bOk && FailedForFullDisk(result.m_strError, outputs[i]);
    diskFull = diskFull || fullDisk;
    if (!result.m_bOk) {
      if (!fullDisk) ReportLines(result.m_strError, progress);
      // An animation without one of its frames would play wrongly: it is not written.
      if (animation && !animationFailed) {
        progress.Message("olmaris-cli: " + request.m_strAnimate + ": not written, as a frame failed");
        animationFailed = true;
      }
    } else if (animation && !animationFailed && !animation->AddFrame(std::any_cast<CPicture&>(result.m_value))) {
      progress.Message("olmaris-cli: " + request.m_strAnimate + ": " + animation->Status().m_strText + " at " +
                       objects[i] + "; the other frames go on without it");
      animationFailed = true;
    }
    result.m_value.reset();
    progress.Update(i + 1, objects.size(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return !diskFull;
  };

  CFrameRunOptions options;
  options.m_nWorkers = workers;
  options.m_bStopOnError = request.m_bStopOnError;
  CFrameRunSummary summary;
  try {
    summary = RunFrames(objects.size(), make, consume, options);
  } catch (const std::bad_alloc&) {
    // The animation's encoder ran out of memory while taking a frame.
    progress.Finish();
    return JobStopped(request.m_strAnimate + ": out of memory");
  }

  if (animation && !animationFailed && summary.Ok()) {
    if (!animation->Finish()) {
      animationFailed = true;
      progress.Message("olmaris-cli: " + request.m_strAnimate + ": " + animation->Status().m_strText);
    } else if (!WriteStudioFile(request.m_strAnimate, animation->TakeBytes(), error)) {
      animationFailed = true;
      progress.Message("olmaris-cli: " + error);
    }
  }
  progress.Finish();
  if (diskFull) {
    std::fprintf(stderr, "olmaris-cli: %s: disk full after %zu of %zu frames\n", request.m_strOutDir.c_str(),
                 summary.m_nDone, objects.size());
    return 1;
  }
  if (summary.m_nNotStarted > 0) {
    std::fprintf(stderr, "olmaris-cli: stopped after %zu of %zu frames\n", summary.m_nDone + summary.m_nFailed,
                 objects.size());
    return 1;
  }
  if (summary.m_nFailed > 0) {
    std::fprintf(stderr, "olmaris-cli: %zu of %zu frames failed\n", summary.m_nFailed, objects.size());
    return 1;
  }
  return animationFailed ? 1 : 0;
}

int RunReveal(const CCliRequest& request) {
  const std::string output = request.m_operands.size() > 1 ? request.m_operands[1] : kStudioDefaultOutput;
  EStudioFormat format;
  if (!StudioFormatFromName(output, format))
    return UsageError("OUTPUT '" + output + "' must end in .bmp or .png (the formats a studio job writes)");
  std::string error;
  if (!CheckOutputReplaceable(output, request.m_bOverwrite, "--reveal takes STEREOGRAM [OUTPUT]", error))
    return JobStopped(error);
  return RunRevealJob(SettingsFor(request), request.m_operands[0], output, error) ? 0 : JobStopped(error);
}

}  // namespace

int main(int argc, char** argv) {
  AfxInitProcess();

  CCliRequest request;
  std::string problem;
  if (!ParseCliArguments(std::vector<std::string>(argv + 1, argv + argc), request, problem)) return UsageError(problem);

  switch (request.m_eMode) {
    case CCliRequest::EMode::kHelp:
      std::fputs(CliUsage().c_str(), stdout);
      return 0;
    case CCliRequest::EMode::kVersion:
      std::printf("olmaris-cli %s\n", OLMARIS_VERSION);
      return 0;
    case CCliRequest::EMode::kReveal:
      return RunReveal(request);
    case CCliRequest::EMode::kStudio:
      return request.IsBatch() ? RunBatch(request) : RunStudio(request);
    case CCliRequest::EMode::kClassic:
      break;
  }
  if (request.IsBatch()) return RunBatch(request);
  if (NamesAStudioPicture({request.m_operands[0], request.m_operands[1]})) return RunStudio(request);

  g_strBaseDir = BaseDirectoryFor(AfxGetCurrentDirectory());
  CCommandLineHost host;
  const GenerateJob job{request.m_operands[0], request.m_operands[1],
                        request.m_operands.size() == 3 ? request.m_operands[2] : ""};
  return RunGenerateCommand(job, host) ? 0 : 1;
}
