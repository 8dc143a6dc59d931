// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's player for a depth video, and its "Save video…".
#include "studio/view/StudioVideoPanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "app/StudioJob.h"
#include "studio/StudioModel.h"

namespace {

QString ToQ(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string FromQ(const QString& text) { return text.toUtf8().toStdString(); }

// The slider counts in int, frames in 64 bits: a frame beyond INT_MAX is held at INT_MAX instead
// of wrapping to a negative position. A value of -1, from a film of no frames, passes through as
// it is.
int ToSlider(std::int64_t frame) { return static_cast<int>(std::min<std::int64_t>(frame, INT_MAX)); }

// The containers a video is saved in, the first the default.
constexpr const char* kVideoSuffixes[] = {"mp4", "mkv", "webm", "mov"};
// Kept in step with kVideoSuffixes: ChooseSave takes the chosen filter's position as the suffix's,
// so the third filter, WebM, gives "webm". A container added to one list needs its entry at the
// same place in the other.
constexpr const char* kVideoFilters[] = {"MP4 video (*.mp4)", "Matroska video (*.mkv)", "WebM video (*.webm)",
                                         "QuickTime video (*.mov)"};

}  // namespace

// The rows and the timer are made before the two workers, whose results come back to them. Each
// worker's callback does no work itself: it moves the result into a shared object and queues
// OnResult or OnOpened on the panel's own thread, where widgets may be touched. With the panel as
// the call's context, Qt drops a queued call once the panel is gone.
CStudioVideoPanel::CStudioVideoPanel(QWidget* parent, CStudioVideoHooks hooks)
    : QWidget(parent), m_hooks(std::move(hooks)) {
  setObjectName(QStringLiteral("videoPanel"));
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  BuildPlayerRow();
  BuildSaveRow();
  rows->addWidget(m_pPlayerRow);
  rows->addWidget(m_pSaveRow);
  ShowRows(false, false);
  m_pTick = new QTimer(this);
  // Qt's default coarse timer may stray by some five per cent, which would show as uneven playing.
  m_pTick->setTimerType(Qt::PreciseTimer);
  connect(m_pTick, &QTimer::timeout, this, &CStudioVideoPanel::OnTick);
  m_clock.start();
  m_worker = std::make_unique<CStudioFrameWorker>([this](CStudioFrameResult result) {
    auto shared = std::make_shared<CStudioFrameResult>(std::move(result));
    QMetaObject::invokeMethod(this, [this, shared] { OnResult(std::move(*shared)); }, Qt::QueuedConnection);
  });
  m_opener = std::make_unique<CStudioVideoOpener>([this](CStudioVideoProbe probe) {
    auto shared = std::make_shared<CStudioVideoProbe>(std::move(probe));
    QMetaObject::invokeMethod(this, [this, shared] { OnOpened(*shared); }, Qt::QueuedConnection);
  });
}

CStudioVideoPanel::~CStudioVideoPanel() {
  // The callbacks hold this panel's address, so the workers and the save must have ended before
  // its members go. The save is cancelled before it is waited for, or closing would last as long
  // as the rest of the film.
  m_worker.reset();
  m_opener.reset();
  m_save.Cancel();
  m_save.Wait();
}

void CStudioVideoPanel::BuildPlayerRow() {
  m_pPlayerRow = new QWidget(this);
  auto* row = new QHBoxLayout(m_pPlayerRow);
  row->setContentsMargins(0, 0, 0, 0);
  m_pPlay = new QPushButton(QStringLiteral("Pla&y"), m_pPlayerRow);
  m_pPlay->setObjectName(QStringLiteral("play"));
  m_pSlider = new QSlider(Qt::Horizontal, m_pPlayerRow);
  m_pSlider->setObjectName(QStringLiteral("frame"));
  m_pSlider->setAccessibleName(QStringLiteral("Frame"));
  m_pPosition = new QLabel(m_pPlayerRow);
  m_pPosition->setObjectName(QStringLiteral("position"));
  m_pSaveVideo = new QPushButton(QStringLiteral("Save &video…"), m_pPlayerRow);
  m_pSaveVideo->setObjectName(QStringLiteral("saveVideo"));
  row->addWidget(m_pPlay);
  row->addWidget(m_pSlider, 1);
  row->addWidget(m_pPosition);
  row->addWidget(m_pSaveVideo);
  connect(m_pPlay, &QPushButton::clicked, this, &CStudioVideoPanel::TogglePlay);
  connect(m_pSlider, &QSlider::valueChanged, this, &CStudioVideoPanel::OnSliderMoved);
  // The folder is asked for at the click, not when the row is built, so that a folder remembered
  // since then is the one offered.
  connect(m_pSaveVideo, &QPushButton::clicked, this, [this] { ChooseSave(m_hooks.m_saveFolder()); });
}

void CStudioVideoPanel::BuildSaveRow() {
  m_pSaveRow = new QWidget(this);
  auto* row = new QHBoxLayout(m_pSaveRow);
  row->setContentsMargins(0, 0, 0, 0);
  m_pSaveProgress = new QProgressBar(m_pSaveRow);
  m_pSaveProgress->setObjectName(QStringLiteral("saveProgress"));
  m_pCancel = new QPushButton(QStringLiteral("Cancel"), m_pSaveRow);
  m_pCancel->setObjectName(QStringLiteral("cancelSave"));
  row->addWidget(m_pSaveProgress, 1);
  row->addWidget(m_pCancel);
  connect(m_pCancel, &QPushButton::clicked, this, &CStudioVideoPanel::CancelSave);
}

// Seconds since the constructor started the clock. Play and FollowClock are both given this time,
// so they must go on sharing one origin.
double CStudioVideoPanel::Now() const { return static_cast<double>(m_clock.nsecsElapsed()) / 1e9; }

// There are three ways through: a source that is no picture file, or has no path, makes the panel
// leave; a path the player does not hold goes to FollowOpening; the player's own film gets a new
// frame. The options and texture path copied here also serve later frames and SaveTo, which do not
// see the model.
bool CStudioVideoPanel::Follow(CStudioModel& model) {
  const std::string& path = model.DepthPath();
  if (!model.Options().m_source.IsPicture() || path.empty()) {
    Leave();
    return false;
  }
  if (path != m_player.Path()) return FollowOpening(model);
  m_settings = model.Options();
  m_strTexturePath = model.TexturePath();
  m_bHoldOutcome = false;
  // The window's own render reads pictures: not this one.
  model.ShowNothing();
  ShowRows(true, m_save.Running());
  ShowPosition();
  // Still true when an input is missing: the depth is this panel's to show, so the window must not
  // go on to its own render. The picture is emptied and the sentence says what is missing.
  if (!model.CanRender()) {
    m_player.ShowNothing();
    m_hooks.m_showPicture();
    m_hooks.m_showText(ToQ(model.MissingInput()), false);
    return true;
  }
  RequestFrame();
  return true;
}

// A depth not yet known to be a video or not. A picture shows from a few
// bytes of its head; anything else is opened on the opener's thread, the
// window saying so meanwhile, and rendered once it is known.
bool CStudioVideoPanel::FollowOpening(CStudioModel& model) {
  const std::string& path = model.DepthPath();
  // Skipped while this very path is with the opener, so that renders asked for meanwhile do not
  // read the file's head again.
  if (path != m_strOpening && IsReadablePicture(path)) m_strNotVideo = path;
  if (path == m_strNotVideo) {
    Leave();
    return false;
  }
  // Posted once for each new path. Leave comes first because it clears m_strOpening; set before
  // it, the name would be lost and OnOpened would discard the answer.
  if (path != m_strOpening) {
    Leave();
    m_strOpening = path;
    m_opener->Post(path);
  }
  model.ShowNothing();
  m_hooks.m_showPicture();
  m_hooks.m_showText(QStringLiteral("Opening %1…").arg(QFileInfo(ToQ(path)).fileName()), false);
  return true;
}

void CStudioVideoPanel::OnOpened(const CStudioVideoProbe& probe) {
  if (probe.m_strPath != m_strOpening) return;  // another depth was opened since
  m_strOpening.clear();
  if (probe.m_bVideo) {
    m_player.Open(probe);
    // The frame is taken up again just for the film that Reload closed. The resume path is cleared
    // below whatever was found, so that a later opening of the same film starts afresh.
    if (probe.m_strPath == m_strResumePath) m_player.SetFrame(m_nResumeFrame);
  } else {
    m_strNotVideo = probe.m_strPath;
  }
  m_strResumePath.clear();
  // Back through the window's render into Follow, which now finds the path either in the player or
  // in m_strNotVideo and no longer has to wait.
  m_hooks.m_render();
}

// Clearing m_strOpening makes OnOpened ignore an answer still on its way. A save under way is left
// running, and its row stays in sight.
void CStudioVideoPanel::Leave() {
  m_strOpening.clear();
  m_pTick->stop();
  if (m_player.IsOpen()) m_player.Close();
  ShowRows(false, m_save.Running());
}

// The panel takes no room when it shows neither row.
void CStudioVideoPanel::ShowRows(bool player, bool saving) {
  m_pPlayerRow->setVisible(player);
  m_pSaveRow->setVisible(saving);
  setVisible(player || saving);
}

void CStudioVideoPanel::Reload() {
  // Forgotten even with no film open, since the file under that name may have become a video.
  m_strNotVideo.clear();
  if (!m_player.IsOpen()) return;
  // The film may have changed its length too: the window's render that
  // follows opens it again, on the opener's thread, at the same frame.
  m_player.Reload();
  // Path and frame are noted before Leave, which closes the player.
  m_strResumePath = m_player.Path();
  m_nResumeFrame = m_player.Frame();
  Leave();
}

void CStudioVideoPanel::RequestFrame() {
  m_worker->Post(m_player.NextRequest(m_settings, m_strTexturePath));
  ShowPosition();
}

// A frame the user asked for: its caption may replace a save's outcome.
void CStudioVideoPanel::UserRequestFrame() {
  m_bHoldOutcome = false;
  RequestFrame();
}

void CStudioVideoPanel::OnResult(CStudioFrameResult result) {
  if (!m_player.Accept(std::move(result))) return;
  m_hooks.m_showPicture();
  if (!m_bHoldOutcome) m_hooks.m_showText(ToQ(m_player.Caption()), !m_player.Error().empty());
  // While playing, on to the frame the clock has reached, those passed meanwhile dropped.
  m_player.FollowClock(Now());
  ShowPosition();
  // One frame is asked for at a time. If the clock went from frame 10 to 14 while 10 was rendered,
  // 14 is next and 11 to 13 are passed over. After an error nothing more is asked for here.
  if (!m_player.Busy() && m_player.Error().empty() && m_player.Frame() != m_player.ShownFrame()) RequestFrame();
}

void CStudioVideoPanel::OnTick() {
  m_player.FollowClock(Now());
  // Asked after FollowClock, so that the timer stops in the same tick that finds the playing over.
  if (!m_player.Playing()) m_pTick->stop();
  ShowPosition();
  if (!m_player.Busy() && m_player.Frame() != m_player.ShownFrame()) RequestFrame();
}

void CStudioVideoPanel::TogglePlay() {
  if (m_player.Playing()) {
    m_player.Pause();
    m_pTick->stop();
    ShowPosition();
    return;
  }
  m_player.Play(Now());
  // The interval is one frame's time in whole milliseconds: 40 at 25 frames a second, 33 at 29.97.
  // It is at least 1, as a zero interval would fire without pause. The rounding does not add up,
  // because the frame comes from the clock and not from counting ticks.
  m_pTick->start(std::max(1, static_cast<int>(std::lround(1000 / m_player.FramesPerSecond()))));
  m_bHoldOutcome = false;
  OnTick();
}

void CStudioVideoPanel::OnSliderMoved(int value) {
  // ShowPosition moves the slider too, and that must not be taken for the user's hand: it would
  // ask for another frame.
  if (m_bShowingPosition) return;
  m_player.SetFrame(value);
  if (m_player.Playing()) m_player.Play(Now());  // played on from here
  UserRequestFrame();
}

void CStudioVideoPanel::ShowPosition() {
  m_bShowingPosition = true;
  m_pSlider->setRange(0, ToSlider(m_player.FrameCount() - 1));
  m_pSlider->setValue(ToSlider(m_player.Frame()));
  m_bShowingPosition = false;
  // Frames count from 0 inside and from 1 on screen: frame 0 of 250 reads "1 / 250".
  m_pPosition->setText(QStringLiteral("%1 / %2").arg(m_player.Frame() + 1).arg(m_player.FrameCount()));
  m_pPlay->setText(m_player.Playing() ? QStringLiteral("Pa&use") : QStringLiteral("Pla&y"));
}

void CStudioVideoPanel::ChooseSave(const std::string& folder) {
  if (!MaySave()) return;
  QStringList filters;
  for (const char* filter : kVideoFilters) filters << QString::fromLatin1(filter);
  // The complete base name drops just the last suffix: "wave.depth.mp4" is offered as
  // "wave.depth-stereogram.mp4".
  const QString name = QFileInfo(ToQ(m_player.Path())).completeBaseName() + QStringLiteral("-stereogram.mp4");
  QString filter;
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the video"), QDir(ToQ(folder)).filePath(name),
                                              filters.join(QStringLiteral(";;")), &filter);
  if (path.isEmpty()) return;
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (std::none_of(std::begin(kVideoSuffixes), std::end(kVideoSuffixes),
                   [&](const char* known) { return suffix == QLatin1String(known); })) {
    // A suffix that is not one of the four is kept and the filter's added: "film.avi" under the
    // WebM filter becomes "film.avi.webm", while "film.MKV" stays. A filter not found gives -1,
    // raised to 0 for mp4.
    const auto chosen = std::max<qsizetype>(0, filters.indexOf(filter));
    path += QStringLiteral(".") + QString::fromLatin1(kVideoSuffixes[chosen]);
  }
  SaveTo(FromQ(path));
}

// Asked before the dialog, to spare the user a useless one, and again in SaveTo, since events go
// on while the dialog is open and SaveTo can also be called by itself.
bool CStudioVideoPanel::MaySave() {
  if (m_save.Running()) {
    m_hooks.m_showText(QStringLiteral("A video is being saved: let it finish, or cancel it first."), true);
    return false;
  }
  if (!m_player.IsOpen()) {
    m_hooks.m_showText(QStringLiteral("Open a depth video to save its stereogram video."), true);
    return false;
  }
  return true;
}

bool CStudioVideoPanel::SaveTo(const std::string& path) {
  if (!MaySave()) return false;
  const auto progress = [this](std::int64_t done, std::int64_t total) {
    QMetaObject::invokeMethod(this, [this, done, total] { OnSaveProgress(done, total); }, Qt::QueuedConnection);
  };
  const auto finished = [this](CStudioVideoSaveResult result) {
    auto shared = std::make_shared<CStudioVideoSaveResult>(std::move(result));
    QMetaObject::invokeMethod(this, [this, shared] { OnSaveFinished(*shared); }, Qt::QueuedConnection);
  };
  // The save gets the options and texture of the last render asked for. When it does not start,
  // the rows and buttons are left untouched.
  if (!m_save.Start(m_settings, m_strTexturePath, m_player.Path(), path, progress, finished)) return false;
  m_strSavingPath = path;
  m_pSaveProgress->setRange(0, 0);  // busy until the first frame is done
  m_pSaveProgress->setFormat(QStringLiteral("Saving %1…").arg(QFileInfo(ToQ(path)).fileName()));
  ShowRows(m_player.IsOpen(), true);
  m_pCancel->setEnabled(true);
  m_pSaveVideo->setEnabled(false);
  return true;
}

// This just asks the save to stop. The row stays, its button greyed, until OnSaveFinished arrives
// and clears up.
void CStudioVideoPanel::CancelSave() {
  m_save.Cancel();
  m_pCancel->setEnabled(false);
}

void CStudioVideoPanel::OnSaveProgress(std::int64_t done, std::int64_t total) {
  // A queued report can arrive after the save has ended. Without a known total the bar stays in
  // its busy state.
  if (!m_save.Running() || total <= 0) return;
  m_pSaveProgress->setRange(0, ToSlider(total));
  m_pSaveProgress->setValue(ToSlider(done));
  m_pSaveProgress->setFormat(QStringLiteral("%v of %m frames"));
}

void CStudioVideoPanel::OnSaveFinished(const CStudioVideoSaveResult& result) {
  // The finishing callback merely queued this call, so the save may still be winding down; it is
  // waited for before the button offers another.
  m_save.Wait();
  ShowRows(m_player.IsOpen(), false);
  m_pSaveVideo->setEnabled(true);
  m_hooks.m_showText(ToQ(result.m_strMessage), !result.m_bSaved && !result.m_bCancelled);
  // Set after the message, so that the next frame's caption does not wipe it. A cancelled save's
  // message is shown, but not as an error.
  m_bHoldOutcome = true;
  if (result.m_bSaved && m_hooks.m_saved) m_hooks.m_saved(m_strSavingPath);
}

bool CStudioVideoPanel::MayClose() {
  if (!m_save.Running()) return true;
  const auto answer = QMessageBox::question(this, QStringLiteral("Olmaris Studio"),
                                            QStringLiteral("A video is being saved. Stop saving and close? "
                                                           "The video will not be written."));
  if (answer != QMessageBox::Yes) return false;
  m_save.Cancel();
  m_save.Wait();
  return true;
}
