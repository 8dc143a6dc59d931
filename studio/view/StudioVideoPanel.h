// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's player for a depth video: play and pause, a frame
// slider, and "Save video…" with its progress bar and Cancel. Its frames
// show in the window's own picture view at 100 %; the window asks this
// panel first whether its depth is a video.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "studio/StudioVideo.h"
#include "studio/StudioVideoSave.h"
#include "studio/StudioVideoWorker.h"

class CStudioModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

// What the panel asks of its window.
struct CStudioVideoHooks {
  std::function<void()> m_showPicture;                             // shows Shown() in the window's view
  std::function<void(const QString& text, bool error)> m_showText;  // the sentence above it
  std::function<std::string()> m_saveFolder;                       // where a save starts
  std::function<void(const std::string& path)> m_saved;            // a file saved: its folder is remembered
  std::function<void()> m_render;                                  // renders again, once a depth file is looked at
};

class CStudioVideoPanel : public QWidget {
 public:
  CStudioVideoPanel(QWidget* parent, CStudioVideoHooks hooks);
  ~CStudioVideoPanel() override;
  CStudioVideoPanel(const CStudioVideoPanel&) = delete;
  CStudioVideoPanel& operator=(const CStudioVideoPanel&) = delete;

  // The window's render when its depth is a video: the window's own render
  // is cancelled, this panel shows, and the frame asked for is rendered with
  // the model's options. Otherwise the panel steps aside and returns false.
  bool Follow(CStudioModel& model);
  bool IsActive() const { return m_player.IsOpen(); }
  // Whether a depth file is being looked at, to know whether it is a video.
  bool Opening() const { return !m_strOpening.empty(); }
  const CPicture& Shown() const { return m_player.Shown(); }
  CStudioVideoPlayer& Player() { return m_player; }
  // The video is opened again by the next render, at the same frame.
  void Reload();

  // "Save video…": the file dialog in `folder`, then SaveTo.
  void ChooseSave(const std::string& folder);
  // Starts saving the film with the options shown; false, saying why, while
  // another is being saved or with no video open.
  bool SaveTo(const std::string& path);
  bool Saving() const { return m_save.Running(); }
  void CancelSave();
  // Whether the window may close; while a video is being saved the user is
  // asked, and closing stops the save.
  bool MayClose();

 private:
  void BuildPlayerRow();
  void BuildSaveRow();
  void Leave();
  void ShowRows(bool player, bool saving);
  bool MaySave();
  void RequestFrame();
  void UserRequestFrame();
  bool FollowOpening(CStudioModel& model);
  void OnOpened(const CStudioVideoProbe& probe);
  void OnResult(CStudioFrameResult result);
  void OnTick();
  void TogglePlay();
  void OnSliderMoved(int value);
  void ShowPosition();
  void OnSaveProgress(std::int64_t done, std::int64_t total);
  void OnSaveFinished(const CStudioVideoSaveResult& result);
  double Now() const;

  CStudioVideoHooks m_hooks;
  CStudioVideoPlayer m_player;
  CStudioSettings m_settings;     // the options of the last render asked for
  std::string m_strTexturePath;
  std::string m_strNotVideo;      // the last depth found to be no video, not looked at again until Reload
  std::string m_strOpening;       // the depth being looked at on the opener's thread
  std::string m_strResumePath;    // a video reloaded, opened again at m_nResumeFrame
  std::int64_t m_nResumeFrame = 0;
  bool m_bShowingPosition = false;
  // A save's outcome stays above the picture until the user asks for
  // something else: frame captions do not replace it.
  bool m_bHoldOutcome = false;
  std::string m_strSavingPath;

  QWidget* m_pPlayerRow = nullptr;
  QPushButton* m_pPlay = nullptr;
  QSlider* m_pSlider = nullptr;
  QLabel* m_pPosition = nullptr;
  QPushButton* m_pSaveVideo = nullptr;
  QWidget* m_pSaveRow = nullptr;
  QProgressBar* m_pSaveProgress = nullptr;
  QPushButton* m_pCancel = nullptr;
  QTimer* m_pTick = nullptr;
  QElapsedTimer m_clock;

  CStudioVideoSave m_save;
  // Last, so that their threads stop before anything they report to goes.
  std::unique_ptr<CStudioVideoOpener> m_opener;
  std::unique_ptr<CStudioFrameWorker> m_worker;
};
