// SPDX-License-Identifier: GPL-3.0-or-later
// "Save video…": the video job on a thread of its own, worded for the window.
#include "studio/StudioVideoSave.h"

#include <utility>

#include "app/VideoJob.h"
#include "studio/StudioText.h"

namespace {

// The job's error with the file it names by its name alone, and none for the output.
std::string ShortNames(const std::string& error, const std::string& video, const std::string& output,
                       const std::string& texture) {
  // The output is tried first and its reason returned bare, since the caller's message already
  // begins with "Cannot save" and the output's name.
  const std::string reason = StudioReasonOf(output, error);
  if (reason != error) return reason;
  for (const std::string* input : {&video, &texture}) {
    const std::string rest = StudioReasonOf(*input, error);
    // An empty path is passed over, so that no message opens with an empty name and a colon.
    if (!input->empty() && rest != error) return StudioBaseName(*input) + ": " + rest;
  }
  return error;
}

}  // namespace

CStudioVideoSaveResult SaveStudioVideo(const CStudioSettings& settings, const std::string& texture,
                                       const std::string& video, const std::string& output,
                                       const StudioVideoProgress& progress, const std::atomic<bool>* stop) {
  CStudioVideoSaveResult result;
  const std::string name = StudioBaseName(output);
  std::string notes;
  CVideoJobControl control;
  control.m_pStop = stop;
  // The guard lets a caller pass no progress function: calling an empty std::function throws.
  control.m_progress = [&](std::int64_t done, std::int64_t total, double) {
    if (progress) progress(done, total);
  };
  // Each note brings its own leading space, so that the notes can follow the closing full stop
  // directly.
  control.m_note = [&](const std::string& line) { notes += " " + StudioSentence(StudioReasonOf(output, line)); };
  std::string error;
  const bool made = RunVideoJob(settings, settings.m_bDots ? std::string() : texture, video, output, control, error);
  // This must match the job's own wording to the letter; otherwise a film that ends early would be
  // reported as not saved.
  const std::string endedEarly = video + ": the video ends early after ";
  if (made) {
    result.m_bSaved = true;
    result.m_strMessage = "Saved " + name + "." + notes;
  } else if (stop != nullptr && stop->load()) {
    result.m_bCancelled = true;
    result.m_strMessage = "Stopped: " + name + " was not written.";
  } else if (error.compare(0, endedEarly.size(), endedEarly) == 0) {
    // What the cut film holds is saved, as olmaris-cli saves it.
    result.m_bSaved = true;
    result.m_strMessage = "Saved " + name + ", but " + StudioBaseName(video) + " ends early after " +
                          error.substr(endedEarly.size()) + "." + notes;
  } else {
    result.m_strMessage = StudioSentence("Cannot save " + name + ": " + ShortNames(error, video, output, texture));
  }
  return result;
}

CStudioVideoSave::~CStudioVideoSave() {
  // Cancelling first keeps the wait short, and the join is needed because destroying a joinable
  // std::thread ends the program.
  Cancel();
  Wait();
}

bool CStudioVideoSave::Start(const CStudioSettings& settings, const std::string& texture, const std::string& video,
                             const std::string& output, StudioVideoProgress progress, Finished finished) {
  if (m_bRunning) return false;
  // A job that has ended leaves its thread joinable, and assigning over a joinable thread ends the
  // program. The stop flag is cleared next, before the new thread starts, or an earlier Cancel
  // would stop the new job too.
  Wait();
  m_bStop = false;
  m_bRunning = true;
  m_thread = std::thread([this, settings, texture, video, output, progress = std::move(progress),
                          finished = std::move(finished)] {
    CStudioVideoSaveResult result = SaveStudioVideo(settings, texture, video, output, progress, &m_bStop);
    // Cleared before the callback, so that Running is already false inside it. The callback still
    // runs on this thread, so it must not call Start or Wait, which would have the thread join
    // itself.
    m_bRunning = false;
    if (finished) finished(std::move(result));
  });
  return true;
}

void CStudioVideoSave::Wait() {
  if (m_thread.joinable()) m_thread.join();
}
