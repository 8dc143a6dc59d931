// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli: the Generate command from the command line, studio jobs and batches of them.
#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/CliOptions.h"
#include "app/FrameList.h"
#include "app/FrameRunner.h"
#include "app/Progress.h"
#include "app/GenerateCommand.h"
#include "app/OutputGuard.h"
#include "app/StudioJob.h"
#include "app/StudioMessages.h"
#include "app/ViewJob.h"
#include "framework/AfxDirectory.h"
#include "framework/AfxFile.h"
#include "framework/AfxHost.h"
#include "framework/AfxSystem.h"
#include "image/AnimationWriter.h"
#include "image/DibImage.h"
#include "stereo/StereoImage.h"
#include "framework/AfxThreads.h"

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

// The same for a step of a job that answers whether to go on.
bool Stopped(const std::string& problem) {
  JobStopped(problem);
  return false;
}

// The one place a job's kind is decided: classic when no option says how
// pictures are made and no input (the mask, unless dots, then the objects)
// is a picture named otherwise than ".bmp"; any other such name gets the
// classic refusal.
bool IsClassicJob(const CCliRequest& request, const std::vector<std::string>& inputs) {
  if (request.m_eMode != CCliRequest::EMode::kClassic) return false;
  for (const std::string& name : inputs)
    if (!HasBmpExtension(name) && IsReadablePicture(name)) return false;
  return true;
}

// The operands a single studio job takes, for the message that refuses to replace a file.
const char* StudioUsage(const CCliRequest& request) {
  const bool source = !request.m_settings.m_source.IsPicture();
  if (request.m_settings.m_bDots) return source ? "--dots with --text or --model takes [OUTPUT]" : "--dots takes OBJECT [OUTPUT]";
  return source ? "--text or --model takes MASK [OUTPUT]" : "a studio job takes MASK OBJECT [OUTPUT]";
}

int RunStudio(const CCliRequest& request) {
  const CDepthSourceSettings& source = request.m_settings.m_source;
  const std::size_t inputs = (request.m_settings.m_bDots ? 0 : 1) + (source.IsPicture() ? 1 : 0);
  const std::string output =
      request.m_operands.size() > inputs ? request.m_operands[inputs] : std::string(kStudioDefaultOutput);
  EStudioFormat format;
  if (!StudioFormatFromName(output, format))
    return UsageError("OUTPUT '" + output + "' must end in .bmp or .png (the formats a studio job writes)");
  const std::string mask = request.m_settings.m_bDots ? std::string() : request.m_operands[0];
  const std::string object = source.IsPicture() ? request.m_operands[inputs - 1] : std::string();
  const std::string& saveDepth = request.m_strSaveDepth;
  std::string error;
  // Writing over an input is the more telling refusal.
  for (const std::string* written : {&output, &saveDepth}) {
    if (written->empty()) continue;
    if (WritesOverAnInput(*written, mask, error) || WritesOverAnInput(*written, object, error) ||
        WritesOverAnInput(*written, source.m_strModel, error))
      return JobStopped(error);
  }
  if (!saveDepth.empty() && (WritesOverAnInput(saveDepth, output, error) ||
                             std::filesystem::path(saveDepth).lexically_normal() ==
                                 std::filesystem::path(output).lexically_normal()))
    return UsageError("--save-depth " + saveDepth + " names OUTPUT itself");
  for (const std::string* written : {&output, &saveDepth})
    if (!written->empty() && !CheckOutputReplaceable(*written, request.m_bOverwrite, StudioUsage(request), error))
      return JobStopped(error);
  CStudioJobReport report;
  const bool done = RunStudioJob(request.m_settings, mask, object, output, error, saveDepth, &report);
  if (!report.m_strNote.empty()) std::fprintf(stderr, "olmaris-cli: %s\n", report.m_strNote.c_str());
  if (!done) return report.m_bUsage ? UsageError(error) : JobStopped(error);
  return 0;
}

// MASK DEPTH-VIDEO VIDEO, MASK-VIDEO DEPTH VIDEO, MASK-VIDEO VIDEO with
// --text or --model, or DEPTH-VIDEO VIDEO with dots: the output asks for a
// video and the object, or else the mask, is a file that is not a picture (a
// classic job's bitmaps are named ".bmp"); the video program reads it by its
// content.
bool IsVideoJob(const CCliRequest& request) {
  if (request.VideoOutput().empty()) return false;
  // MASK-VIDEO with --text or --model: the video program says if MASK is none.
  if (!request.m_settings.m_source.IsPicture()) return true;
  const bool dots = request.m_settings.m_bDots;
  const auto moving = [&](const std::string& name) {
    return !(request.m_eMode == CCliRequest::EMode::kClassic && HasBmpExtension(name)) && !IsReadablePicture(name);
  };
  if (moving(request.m_operands[dots ? 0 : 1])) return true;
  return !dots && RegularFileExists(request.m_operands[0]) && moving(request.m_operands[0]);
}

// The video program beside this one (in the build tree), or where it is
// installed; this process becomes it, with the same arguments.
int RunVideo(int argc, char** argv) {
  const std::string self = AfxGetModulePath();
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  std::string program = folder + "olmaris-cli-video";
  if (!RegularFileExists(program)) program = folder + OLMARIS_HELPERS_FROM_BIN "/olmaris-cli-video";
  const std::string reason = AfxExecProgram(program, std::vector<std::string>(argv, argv + argc));
  return JobStopped("cannot start " + program + " for a video: " + reason);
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

// A batch: many objects with one mask (or dots), one output each in the
// output folder, named after the object, or one animation of them all, or both.
struct CBatch {
  explicit CBatch(const CCliRequest& request) : m_request(request) {}

  const CCliRequest& m_request;
  bool m_bClassic = false;
  EStudioFormat m_eFormat = EStudioFormat::kPng;
  std::size_t m_nObjects = 0;  // before the range
  std::vector<CFramePlan> m_frames;
  std::unique_ptr<CAnimationWriter> m_pAnimation;
  bool m_bAnimationFailed = false;
  bool m_bDiskFull = false;  // a full disk fails every frame after it: the run stops at once
  const std::atomic<bool>* m_pStop = nullptr;  // Ctrl+C while an animation's file is open
  CStudioSettings m_settings;             // the request's
  unsigned m_nWorkers = 1;                // frames made at once, at most
  std::string m_strBaseDir;               // classic: where names without a '/' are looked up
  std::unique_ptr<CStereoImage> m_pMask;  // classic
  CPicture m_texture;                     // studio, unless dots or a mask a frame
  // Text or a model as the depth: drawn once over one frame a mask (each
  // frame's object is its mask), or a model's turntable over one texture.
  bool m_bDrawn = false;
  CDepthSourceFrames m_drawn;
  bool MaskEachFrame() const { return m_bDrawn && m_request.m_nTurnFrames == 0; }
};

// The frames in order, the job's kind and the frames' format. A range that
// selects no frame leaves the batch without frames.
bool PlanBatch(CBatch& batch) {
  const CCliRequest& request = batch.m_request;
  const bool dots = request.m_settings.m_bDots;
  const std::int32_t turn = request.m_nTurnFrames;
  batch.m_bDrawn = !request.m_settings.m_source.IsPicture();
  // A depth drawn once makes every operand a mask of its own frame; a turntable's frames are its steps.
  const auto objectsFrom = request.m_operands.begin() + (dots || batch.MaskEachFrame() ? 0 : 1);
  std::vector<std::string> objects;
  std::string reason;
  if (turn == 0 && !ExpandFrameOperands({objectsFrom, request.m_operands.end()}, objects, reason))
    return Stopped(reason);

  batch.m_nObjects = turn > 0 ? std::size_t(turn) : objects.size();
  std::vector<std::string> inputs = objects;
  if (!dots && !batch.m_bDrawn) inputs.insert(inputs.begin(), request.m_operands[0]);
  batch.m_bClassic = !batch.m_bDrawn && IsClassicJob(request, inputs);
  const std::string extension = !request.m_strFormat.empty() ? request.m_strFormat : batch.m_bClassic ? "bmp" : "png";
  batch.m_eFormat = extension == "png" ? EStudioFormat::kPng : EStudioFormat::kBmp;
  const CFrameRange* range = request.m_frames ? &*request.m_frames : nullptr;
  if (turn > 0)
    batch.m_frames = PlanTurnFrames(request.m_settings.m_source.m_strModel, turn, range, request.m_strOutDir, extension);
  else if (!PlanFrames(objects, range, request.m_strOutDir, extension, batch.m_frames, reason))
    return Stopped(reason);
  if (!request.m_strSaveDepth.empty()) PlanFrameDepths(batch.m_frames, request.m_strSaveDepth);

  // A frame a core, and each frame's rows on the cores the other frames
  // leave (the runner's thread budget): reading, encoding and writing a
  // frame keep a core each, and the last frames of a run get all of them.
  batch.m_nWorkers = static_cast<unsigned>(ThreadCount(0));
  batch.m_settings = request.m_settings;
  batch.m_settings.m_fine.m_nThreads = 0;
  return true;
}

bool OpenAnimation(CBatch& batch) {
  const std::string& name = batch.m_request.m_strAnimate;
  if (name.empty()) return true;
  AnimationFormat format = AnimationFormat::gif;
  AnimationFormatFromName(name, format);
  const std::int32_t fps = batch.m_request.m_nFps > 0 ? batch.m_request.m_nFps : kDefaultAnimationFps;
  batch.m_pAnimation = CAnimationWriter::Create(format, fps);
  if (!batch.m_pAnimation->Status().Ok()) return Stopped(name + ": " + batch.m_pAnimation->Status().m_strText);
  batch.m_pAnimation->WriteToFile(name);
  return true;
}

// The line for an animation that failed: a file's failure as any output's.
std::string AnimationFailureLine(const std::string& name, const CAnimationStatus& status) {
  return status.m_error == AnimationError::file ? WriteFailureLine(name, status.m_strText)
                                                : name + ": " + status.m_strText;
}

// The mask, loaded or read once for all frames. The mask failing stops
// the run before any frame; no frame may write over it.
bool LoadBatchMask(CBatch& batch, CHost& host) {
  const CCliRequest& request = batch.m_request;
  std::string error;
  if (batch.m_bClassic) {
    batch.m_strBaseDir = BaseDirectoryFor(AfxGetCurrentDirectory());
    bool loaded = false;
    const auto load = [&] {
      loaded = LoadClassicImage(batch.m_pMask, request.m_operands[0], batch.m_strBaseDir, host);
    };
    if (!AfxCallCommand(load, host) || !loaded) return false;
  } else if (!request.m_settings.m_bDots && !batch.MaskEachFrame()) {
    if (!ReadStudioTexture(request.m_operands[0], batch.m_settings, batch.m_texture, error) ||
        !CheckTextureWidth(batch.m_settings, batch.m_texture, request.m_operands[0], error))
      return Stopped(error);
    for (const CFramePlan& frame : batch.m_frames)
      if (WritesOverAnInput(frame.m_strOutput, request.m_operands[0], error) ||
          WritesOverAnInput(frame.m_strDepth, request.m_operands[0], error))
        return Stopped(error);
  }
  return true;
}

// The output folder and the depths' folder, made once nothing else can stop the run before its frames.
bool MakeBatchFolders(const CBatch& batch) {
  const CCliRequest& request = batch.m_request;
  for (const std::string* folder : {&request.m_strOutDir, &request.m_strSaveDepth}) {
    CFileException folderError;
    if (!folder->empty() && !AfxCreateDirectories(*folder, &folderError))
      return Stopped(FolderNotMadeLine(*folder, folderError));
  }
  if (!request.m_strSaveDepth.empty() && batch.m_eFormat == EStudioFormat::kPng &&
      AfxIsSameFile(request.m_strOutDir, request.m_strSaveDepth))
    return Stopped(request.m_strSaveDepth + ": the --out-dir folder: each depth would be written over its frame");
  return true;
}

// Text or a model drawn once for all frames, or a turntable's model read,
// before any frame; 0 when done, else the exit status. A turntable's one
// texture is checked against the frame's width once for all its frames.
int PrepareDrawnDepth(CBatch& batch) {
  if (!batch.m_bDrawn) return 0;
  CStudioJobReport report;
  std::string error;
  const bool done = PrepareSourceFrames(batch.m_request.m_settings, batch.m_request.m_nTurnFrames, batch.m_drawn,
                                        error, &report);
  if (!report.m_strNote.empty()) std::fprintf(stderr, "olmaris-cli: %s\n", report.m_strNote.c_str());
  if (!done) return report.m_bUsage ? UsageError(error) : JobStopped(error);
  std::int32_t width = 0, height = 0;
  SourceFrameSize(batch.m_settings.m_nWidth, batch.m_settings.m_nHeight, width, height);
  if (!batch.MaskEachFrame() &&
      !CheckRepeatsAcross(batch.m_settings, batch.m_texture, width, batch.m_settings.m_source.Name(), error))
    return JobStopped(error);
  return 0;
}

// A frame whose depth is drawn: its own mask read when each frame has one.
bool MakeDrawnFrame(const CBatch& batch, const CFramePlan& frame, CPicture* keep, std::string& error) {
  CPicture mask;
  if (batch.MaskEachFrame() &&
      (WritesOverAnInput(frame.m_strOutput, frame.m_strObject, error) ||
       WritesOverAnInput(frame.m_strDepth, frame.m_strObject, error) ||
       !ReadStudioTexture(frame.m_strObject, batch.m_settings, mask, error) ||
       !CheckTextureWidth(batch.m_settings, mask, frame.m_strObject, error)))
    return false;
  CDepthMap depth;
  return batch.m_drawn.FrameDepth(frame.m_nNumber, batch.m_settings.m_fine.m_nThreads, depth, error) &&
         RunStudioDepthFrame(batch.m_settings, batch.MaskEachFrame() ? mask : batch.m_texture, depth,
                             frame.m_strObject, frame.m_strOutput, batch.m_eFormat, keep, error, frame.m_strDepth);
}

// One frame made, on any worker thread.
CFrameResult MakeFrame(const CBatch& batch, std::size_t i) {
  const CFramePlan& frame = batch.m_frames[i];
  CFrameResult result;
  CPicture picture;
  CPicture* keep = batch.m_pAnimation ? &picture : nullptr;
  result.m_bOk = batch.m_bClassic
                     ? RunClassicFrame(*batch.m_pMask, batch.m_strBaseDir, batch.m_settings, frame.m_strObject,
                                       frame.m_strOutput, batch.m_eFormat, keep, result.m_strError)
                 : batch.m_bDrawn ? MakeDrawnFrame(batch, frame, keep, result.m_strError)
                                  : RunStudioFrame(batch.m_settings, batch.m_texture, frame.m_strObject,
                                                   frame.m_strOutput, batch.m_eFormat, keep, result.m_strError,
                                                   frame.m_strDepth);
  if (result.m_bOk && keep != nullptr) result.m_value = std::move(picture);
  return result;
}

// Frame `i` taken in order: reported when it failed (a full disk once, at
// the end), added to the animation when it did not. False once the disk is full.
bool TakeFrame(CBatch& batch, std::size_t i, CFrameResult& result, CProgressLine& progress) {
  const std::string& animation = batch.m_request.m_strAnimate;
  const bool fullDisk = !result.m_bOk && FailedForFullDisk(result.m_strError, batch.m_frames[i].m_strOutput);
  batch.m_bDiskFull = batch.m_bDiskFull || fullDisk;
  if (!result.m_bOk) {
    if (!fullDisk) ReportLines(result.m_strError, progress);
    // An animation without one of its frames would play wrongly: it is not written.
    if (batch.m_pAnimation && !batch.m_bAnimationFailed) {
      progress.Message("olmaris-cli: " + animation + ": not written, as a frame failed");
      batch.m_pAnimation->Abandon();
      batch.m_bAnimationFailed = true;
    }
  } else if (batch.m_pAnimation && !batch.m_bAnimationFailed &&
             !batch.m_pAnimation->AddFrame(std::any_cast<CPicture&>(result.m_value))) {
    progress.Message("olmaris-cli: " + AnimationFailureLine(animation, batch.m_pAnimation->Status()) + " at " +
                     batch.m_frames[i].m_strObject + "; the other frames go on without it");
    batch.m_bAnimationFailed = true;
  }
  result.m_value.reset();
  return !batch.m_bDiskFull;
}

// Frames are made in parallel and reported in order; a frame that fails is
// reported and the others go on unless told to stop. False when the
// animation's encoder ran out of memory.
bool RunBatchFrames(CBatch& batch, CProgressLine& progress, CFrameRunSummary& summary) {
  const auto start = std::chrono::steady_clock::now();
  const FrameMaker make = [&](std::size_t i) { return MakeFrame(batch, i); };
  const FrameConsumer consume = [&](std::size_t i, CFrameResult& result) {
    const bool goOn = TakeFrame(batch, i, result, progress) && !(batch.m_pStop != nullptr && batch.m_pStop->load());
    progress.Update(i + 1, batch.m_frames.size(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return goOn;
  };
  CFrameRunOptions options;
  options.m_nWorkers = batch.m_nWorkers;
  options.m_bStopOnError = batch.m_request.m_bStopOnError;
  try {
    summary = RunFrames(batch.m_frames.size(), make, consume, options);
  } catch (const std::bad_alloc&) {
    progress.Finish();
    JobStopped(batch.m_request.m_strAnimate + ": out of memory");
    return false;
  }
  return true;
}

// The animation written when every frame went into it, and the run's summary; the exit status.
int FinishBatch(CBatch& batch, const CFrameRunSummary& summary, CProgressLine& progress) {
  const std::string& name = batch.m_request.m_strAnimate;
  if (batch.m_pStop != nullptr && batch.m_pStop->load()) {
    batch.m_pAnimation->Abandon();
    progress.Finish();
    return JobStopped("stopped; " + name + " not written");
  }
  if (batch.m_pAnimation && !batch.m_bAnimationFailed && summary.Ok() && !batch.m_pAnimation->Finish()) {
    batch.m_bAnimationFailed = true;
    progress.Message("olmaris-cli: " + AnimationFailureLine(name, batch.m_pAnimation->Status()));
  }
  // An animation left unfinished (a frame failed, the run stopped) leaves no file behind.
  if (batch.m_pAnimation) batch.m_pAnimation->Abandon();
  progress.Finish();
  const std::size_t count = batch.m_frames.size();
  if (batch.m_bDiskFull) {
    std::fprintf(stderr, "olmaris-cli: %s: disk full after %zu of %zu frames\n", batch.m_request.m_strOutDir.c_str(),
                 summary.m_nDone, count);
    return 1;
  }
  if (summary.m_nNotStarted > 0) {
    std::fprintf(stderr, "olmaris-cli: stopped after %zu of %zu frames\n", summary.m_nDone + summary.m_nFailed, count);
    return 1;
  }
  if (summary.m_nFailed > 0) {
    std::fprintf(stderr, "olmaris-cli: %zu of %zu frames failed\n", summary.m_nFailed, count);
    return 1;
  }
  return batch.m_bAnimationFailed ? 1 : 0;
}

int RunBatch(const CCliRequest& request) {
  CBatch batch(request);
  if (!PlanBatch(batch)) return 1;
  if (batch.m_frames.empty() && request.m_frames) {
    // A slice past the end, as splitting a film among machines gives: nothing to do.
    std::fprintf(stderr, "olmaris-cli: no frames in %lld:%lld (the %s are numbered 0 to %zu)\n",
                 static_cast<long long>(request.m_frames->m_nFirst), static_cast<long long>(request.m_frames->m_nLast),
                 request.m_nTurnFrames > 0 ? "turn's frames" : "objects", batch.m_nObjects - 1);
    return 0;
  }
  CCommandLineHost host;
  AfxReturnLargeBlocks();  // memory bounded by the frames in flight, however long the batch
  if (!OpenAnimation(batch) || !LoadBatchMask(batch, host)) return 1;
  if (const int status = PrepareDrawnDepth(batch); status != 0) return status;
  if (!MakeBatchFolders(batch)) return 1;
  if (batch.m_pAnimation) {
    // The animation is written as its frames come: Ctrl+C stops the run
    // between frames, and its temporary file goes.
    static std::atomic<bool> stop{false};
    AfxStopOnInterrupt(&stop);
    batch.m_pStop = &stop;
  }
  CProgressLine progress(CProgressLine::ShouldDraw(request.m_bQuiet));
  CFrameRunSummary summary;
  if (!RunBatchFrames(batch, progress, summary)) return 1;
  return FinishBatch(batch, summary, progress);
}

int RunReveal(const CCliRequest& request) {
  const std::string output = request.m_operands.size() > 1 ? request.m_operands[1] : kStudioDefaultOutput;
  EStudioFormat format;
  if (!StudioFormatFromName(output, format))
    return UsageError("OUTPUT '" + output + "' must end in .bmp or .png (the formats a studio job writes)");
  std::string error;
  if (!CheckOutputReplaceable(output, request.m_bOverwrite, "--reveal takes STEREOGRAM [OUTPUT]", error))
    return JobStopped(error);
  return RunRevealJob(request.m_settings, request.m_operands[0], output, error) ? 0 : JobStopped(error);
}

int RunViews(const CCliRequest& request) {
  const CViewOutput& views = *request.m_settings.m_views;
  const std::string& output = request.m_operands[2];
  std::string error;
  if (!CheckViewOutputName(views, output, error)) return UsageError(error);
  // Writing over an input is the more telling refusal; an animation, as with
  // --animate, carries no mark to tell its own outputs by.
  if (WritesOverAnInput(output, request.m_operands[0], error) || WritesOverAnInput(output, request.m_operands[1], error))
    return JobStopped(error);
  const char* usage =
      views.m_eKind == EViewOutput::kPair ? "--pair takes IMAGE DEPTH OUTPUT" : "--anaglyph takes IMAGE DEPTH OUTPUT";
  if (views.m_eKind != EViewOutput::kWiggle && !CheckOutputReplaceable(output, request.m_bOverwrite, usage, error))
    return JobStopped(error);
  if (!RunViewJob(request.m_settings, request.m_operands[0], request.m_operands[1], output, error))
    return JobStopped(error);
  return 0;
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
    case CCliRequest::EMode::kViews:
      return RunViews(request);
    case CCliRequest::EMode::kStudio:
    case CCliRequest::EMode::kClassic:
      break;
  }
  if (request.IsBatch()) return RunBatch(request);
  if (IsVideoJob(request)) return RunVideo(argc, argv);
  if (request.m_eMode == CCliRequest::EMode::kStudio) return RunStudio(request);
  // MASK OBJECT [OUTPUT], or OBJECT [OUTPUT] with dots: the output is not an input.
  const auto inputsEnd = request.m_operands.begin() + (request.m_settings.m_bDots ? 1 : 2);
  if (!IsClassicJob(request, {request.m_operands.begin(), inputsEnd})) return RunStudio(request);

  g_strBaseDir = BaseDirectoryFor(AfxGetCurrentDirectory());
  CCommandLineHost host;
  const GenerateJob job{request.m_operands[0], request.m_operands[1],
                        request.m_operands.size() == 3 ? request.m_operands[2] : ""};
  return RunGenerateCommand(job, host) ? 0 : 1;
}
