// SPDX-License-Identifier: GPL-3.0-or-later
// "Save video…" without the toolkit: the video job olmaris-cli runs, with the
// same settings and so the same file, on a thread of its own, reporting its
// progress and stopping when asked. The target is replaced only once the
// film is complete; a stopped job leaves it as it was and nothing beside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/StudioSettings.h"

struct CStudioVideoSaveResult {
  bool m_bSaved = false;      // the file is in place (perhaps with fewer frames, as the message says)
  bool m_bCancelled = false;  // stopped when asked: nothing written
  std::string m_strMessage;   // one or two sentences for the window
};

// Frames done of the total (0 when the film does not say).
using StudioVideoProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// The job itself, on the calling thread: texture (unused with dots) and the
// depth video → output, stopping once `stop` holds true.
CStudioVideoSaveResult SaveStudioVideo(const CStudioSettings& settings, const std::string& texture,
                                       const std::string& video, const std::string& output,
                                       const StudioVideoProgress& progress, const std::atomic<bool>* stop);

class CStudioVideoSave {
 public:
  using Finished = std::function<void(CStudioVideoSaveResult)>;
  CStudioVideoSave() = default;
  CStudioVideoSave(const CStudioVideoSave&) = delete;
  CStudioVideoSave& operator=(const CStudioVideoSave&) = delete;
  ~CStudioVideoSave();  // stops a job under way and waits for it

  // Starts the job; false when one is under way. `progress` and then
  // `finished` run on the job's thread.
  bool Start(const CStudioSettings& settings, const std::string& texture, const std::string& video,
             const std::string& output, StudioVideoProgress progress, Finished finished);
  // The job stops at its next frame, or within the frame's rows.
  void Cancel() { m_bStop = true; }
  bool Running() const { return m_bRunning; }
  // Waits for a job under way to end.
  void Wait();

 private:
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bRunning{false};
  std::thread m_thread;
};
