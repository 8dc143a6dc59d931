// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window on Qt Widgets: the controls, the stereogram at 100 % in
// a scrollable view, drag and drop, file dialogs and the settings file. What to render, remember and say comes from CStudioModel.
#pragma once

#include <QMainWindow>
#include <QSettings>
#include <memory>

#include "studio/StudioModel.h"
#include "studio/StudioWorker.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTimer;
class QAction;
class CDepthSourcePanel;
class CStudioVideoPanel;

// Remembered settings in the user's config folder ($XDG_CONFIG_HOME, else
// ~/.config): olmaris/olmaris-studio.conf.
class CQtStudioStore : public CStudioStore {
 public:
  CQtStudioStore();
  bool Read(const std::string& key, std::string& value) const override;
  void Write(const std::string& key, const std::string& value) override;
  // Writes pending changes to the file.
  void Flush() { m_settings.sync(); }

 private:
  QSettings m_settings;
};

class CStudioWindow : public QMainWindow {
 public:
  // `samples`: the folder whose Mask* and Obj* pictures the lists offer.
  CStudioWindow(CStudioStore& store, const std::string& samples, QWidget* parent = nullptr);
  ~CStudioWindow() override;

  CStudioModel& Model() { return m_model; }
  CStudioWorker& Worker() { return *m_worker; }

  // What the file dialogs, the lists and a drop do.
  void OpenDepth(const std::string& path);
  void OpenTexture(const std::string& path);
  // Saves the stereogram; a failure shows in the window. False on failure.
  bool SaveTo(const std::string& path);
  // Saves the depth in use as a 16-bit grey PNG, the same way.
  bool SaveDepthTo(const std::string& path);
  void Reload();
  // The sentence the window shows above the picture.
  QString Message() const;
  // Milliseconds a render may take before the progress indicator shows.
  static constexpr int kProgressDelayMs = 200;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  QWidget* AddFileRow(QFormLayout& form, QComboBox*& list, const char* name, const QString& label,
                      const QString& openText, void (CStudioWindow::*choose)());
  void AddCheck(QFormLayout& form, QCheckBox*& box, const char* name, const QString& text);
  void AddSpin(QFormLayout& form, QSpinBox*& box, const char* name, const QString& label, int lo, int hi,
               const QString& special);
  void AddOptionRows(QFormLayout& form);
  void AddDepthRow(QFormLayout& form);
  void AddKindRow(QFormLayout& form);
  void AddViewRows(QFormLayout& form);
  QComboBox* AddList(QFormLayout& form, const char* name, const QString& label, const QStringList& items);
  void ShowRowsOfKind();
  void ReadViewControls(CStudioSettings& o) const;
  void ShowNextWiggleFrame();
  void AddButtonRow(QFormLayout& form);
  QWidget* BuildPictureColumn(QWidget* parent);
  void BuildProgress();
  void BuildMenus();
  void ShowOptions();
  void OnControlChanged();
  void RequestRender();
  void OnResult(CStudioResult result);
  void ShowPicture();
  void ShowMessage(const QString& text, bool error);
  void ChooseDepth();
  void ChooseTexture();
  void ChooseSave();
  void ChooseSaveDepth();
  bool ShowSaved(const std::string& path, bool done, const std::string& error);
  void ShowHelp();
  void ShowAbout();
  std::string SaveFolder() const;
  // The next save starts in the folder of `path`, a file just saved.
  void RememberSaveFolder(const std::string& path);
  void AddListEntry(QComboBox* list, const std::string& path);

  CStudioStore& m_store;
  CStudioModel m_model;
  bool m_bShowingOptions = false;
  CDepthSourcePanel* m_pSourcePanel = nullptr;  // the object's rows: a depth picture, text or a 3-D model
  QWidget* m_pDepthFileBox = nullptr;
  QAction* m_pSaveDepthAction = nullptr;

  QComboBox* m_pDepthList = nullptr;
  QComboBox* m_pTextureList = nullptr;
  QWidget* m_pTextureBox = nullptr;
  QCheckBox* m_pDots = nullptr;
  QCheckBox* m_pFine = nullptr;
  QSpinBox* m_pOversample = nullptr;
  QSlider* m_pDepth = nullptr;
  QLabel* m_pDepthValue = nullptr;
  QSpinBox* m_pSeparation = nullptr;
  QCheckBox* m_pInvert = nullptr;
  QCheckBox* m_pCrossEyed = nullptr;
  QCheckBox* m_pGuides = nullptr;
  QSpinBox* m_pWidth = nullptr;
  QSpinBox* m_pHeight = nullptr;
  QCheckBox* m_pReveal = nullptr;
  QFormLayout* m_pForm = nullptr;
  QComboBox* m_pKind = nullptr;
  QDoubleSpinBox* m_pParallax = nullptr;
  QSpinBox* m_pScreen = nullptr;
  QComboBox* m_pLayout = nullptr;
  QComboBox* m_pColours = nullptr;
  QSpinBox* m_pViews = nullptr;
  QWidget* m_pDepthBox = nullptr;
  QTimer* m_pWiggleTimer = nullptr;
  std::size_t m_nWiggleFrame = 0;  // of WiggleViewOrder's frames
  QAction* m_pRevealAction = nullptr;
  QAction* m_pSaveAction = nullptr;
  QWidget* m_pSaveButton = nullptr;
  QLabel* m_pMessage = nullptr;
  QLabel* m_pPicture = nullptr;
  QScrollArea* m_pScroll = nullptr;
  QProgressBar* m_pProgress = nullptr;
  QTimer* m_pProgressTimer = nullptr;
  QString m_strMessage;
  CStudioVideoPanel* m_pVideo = nullptr;  // a depth video's player, under the picture

  // Last, so that its thread stops before anything it reports to goes.
  std::unique_ptr<CStudioWorker> m_worker;
};

// The studio program: the window on the settings file, the samples of the
// data folder (else of the current folder), DEPTH and TEXTURE opened when given.
int StudioMain(int argc, char* argv[]);
