// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window: controls, the picture at 100 %, the worker, the settings file.
#include "studio/view/StudioWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/AfxFolders.h"
#include "framework/AfxSystem.h"
#include "framework/ui/AfxQt.h"
#include "studio/view/DepthSourcePanel.h"
#include "studio/view/StudioRows.h"
#include "studio/view/StudioVideoPanel.h"

namespace {

QString ToQ(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string FromQ(const QString& text) { return text.toUtf8().toStdString(); }

// The store holds text, so the window's binary geometry is kept under this key as base64.
constexpr char kGeometryKey[] = "window/geometry";
constexpr char kSaveFolderKey[] = "folders/save";

// Suffixes are listed in both cases because some file dialogs match them exactly; a mixed one such
// as ".Png" may need "All files".
constexpr char kPictureFilter[] = "Pictures (*.png *.jpg *.jpeg *.bmp *.PNG *.JPG *.JPEG *.BMP);;All files (*)";
constexpr char kDepthFilter[] =
    "Pictures and videos (*.png *.jpg *.jpeg *.bmp *.mp4 *.mkv *.webm *.mov *.avi *.PNG *.JPG *.JPEG *.BMP *.MP4 "
    "*.MKV *.WEBM *.MOV *.AVI);;All files (*)";

// An empty name is refused by itself, and a folder since removed fails isDir, so SaveFolder can go
// on to its next choice.
bool IsWritableFolder(const std::string& folder) {
  const QFileInfo info(ToQ(folder));
  return !folder.empty() && info.isDir() && info.isWritable();
}

}  // namespace

// The two names say where the settings are kept: with either changed, what was stored before is no
// longer found.
CQtStudioStore::CQtStudioStore()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("olmaris"),
                 QStringLiteral("olmaris-studio")) {}

// A key that was never stored gives false and leaves `value` alone, so the caller's default
// stands. An empty text that was stored is a valid answer and gives true.
bool CQtStudioStore::Read(const std::string& key, std::string& value) const {
  const QVariant stored = m_settings.value(ToQ(key));
  if (!stored.isValid()) return false;
  value = FromQ(stored.toString());
  return true;
}

// QSettings may hold the value in memory for a while before writing it out; StudioMain flushes the
// store once the event loop has ended.
void CQtStudioStore::Write(const std::string& key, const std::string& value) {
  m_settings.setValue(ToQ(key), ToQ(value));
}

// A change goes round in one circle: a control calls OnControlChanged, which puts the new options
// into the model and calls RequestRender; the worker renders, OnResult hands its result to the
// model, and ShowPicture shows what the model then holds. The store is kept by reference and must
// outlive the window. The steps here depend on each other: the source panel gives BuildControls
// its rows, and BuildMenus connects to the panel and the reveal box.
CStudioWindow::CStudioWindow(CStudioStore& store, const std::string& samples, QWidget* parent)
    : QMainWindow(parent), m_store(store), m_model(store) {
  setWindowTitle(QStringLiteral("Olmaris Studio"));
  setObjectName(QStringLiteral("studioWindow"));
  setWindowIcon(QIcon::fromTheme(QStringLiteral(OLMARIS_APP_ID)));
  setAcceptDrops(true);
  m_pSourcePanel = new CDepthSourcePanel(m_model, samples, [this] {
    ShowOptions();
    RequestRender();
  }, this);
  BuildControls();
  BuildMenus();
  for (const std::string& name : StudioSamples(samples, false)) AddListEntry(m_pDepthList, samples + "/" + name);
  for (const std::string& name : StudioSamples(samples, true)) AddListEntry(m_pTextureList, samples + "/" + name);
  // Nothing is chosen at first: -1 shows the placeholder, and a sample reaches the model when the
  // user picks it, not by being listed.
  m_pDepthList->setCurrentIndex(-1);
  m_pTextureList->setCurrentIndex(-1);
  ShowOptions();
  ShowPicture();

  // The result is moved into a shared object and queued, so that OnResult touches the model and
  // the widgets on the window's own thread and not inside the worker's callback.
  m_worker = std::make_unique<CStudioWorker>(m_model, [this](CStudioResult result) {
    auto shared = std::make_shared<CStudioResult>(std::move(result));
    QMetaObject::invokeMethod(this, [this, shared] { OnResult(std::move(*shared)); }, Qt::QueuedConnection);
  });
  // Must follow the worker's creation, since RequestRender posts to it when the model has all it
  // needs.
  RequestRender();
  // Where it was last closed; else a size no larger than a small screen.
  std::string geometry;
  // A geometry that was never stored and one that Qt cannot restore both lead to the default size.
  if (!store.Read(kGeometryKey, geometry) ||
      !restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometry)))) {
    QSize size(1100, 720);
    // Each side is limited by itself: with 1280 × 680 free on the screen the window opens at 1100
    // × 680.
    if (screen() != nullptr) size = size.boundedTo(screen()->availableGeometry().size());
    resize(size);
  }
}

void CStudioWindow::closeEvent(QCloseEvent* event) {
  // Asked before anything is stored. When the user lets the save go on, the event is ignored and
  // the window stays open.
  if (!m_pVideo->MayClose()) {
    event->ignore();
    return;
  }
  m_store.Write(kGeometryKey, saveGeometry().toBase64().toStdString());
  QMainWindow::closeEvent(event);
}

// The worker ends first, while the model and the widgets its callback leads to are still there.
CStudioWindow::~CStudioWindow() { m_worker.reset(); }

// The order of these calls is the order of the rows on screen. The boxes returned by AddFileRow
// are kept because whole rows are later hidden, greyed or tested for a drop by them.
void CStudioWindow::BuildControls() {
  auto* central = new QWidget(this);
  auto* columns = new QHBoxLayout(central);
  auto* panel = new QWidget(central);
  panel->setObjectName(QStringLiteral("controls"));
  panel->setMaximumWidth(360);
  auto* form = new QFormLayout(panel);
  m_pForm = form;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  m_pSourcePanel->AddKindRow(*form);
  m_pDepthFileBox = AddFileRow(*form, m_pDepthList, "depthList", QStringLiteral("&Depth picture:"),
                               QStringLiteral("&Open…"), &CStudioWindow::ChooseDepth);
  m_pSourcePanel->AddSourceRows(*form);
  m_pTextureBox = AddFileRow(*form, m_pTextureList, "textureList", QStringLiteral("&Texture:"),
                             QStringLiteral("Ope&n…"), &CStudioWindow::ChooseTexture);
  AddKindRow(*form);
  AddOptionRows(*form);
  AddViewRows(*form);
  AddButtonRow(*form);
  columns->addWidget(panel);
  columns->addWidget(BuildPictureColumn(central), 1);
  // Both widgets are needed: the label covers just the picture's own area, and around it the mouse
  // is over the viewport. They exist once BuildPictureColumn has run.
  m_pSourcePanel->TurnByDragging(m_pScroll->viewport());
  m_pSourcePanel->TurnByDragging(m_pPicture);
  setCentralWidget(central);
  BuildProgress();
  m_pWiggleTimer = new QTimer(this);
  connect(m_pWiggleTimer, &QTimer::timeout, this, &CStudioWindow::ShowNextWiggleFrame);
}

// A list (samples and files chosen) with an Open button beside it.
QWidget* CStudioWindow::AddFileRow(QFormLayout& form, QComboBox*& list, const char* name, const QString& label,
                                   const QString& openText, void (CStudioWindow::*choose)()) {
  QWidget* panel = form.parentWidget();
  auto* box = new QWidget(panel);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  list = new QComboBox(box);
  list->setObjectName(QString::fromLatin1(name));
  list->setPlaceholderText(QStringLiteral("None chosen"));
  list->setMinimumContentsLength(12);
  // The list asks for room for the twelve characters set above, not for its longest entry, so that
  // a long file name does not widen the column.
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* open = new QPushButton(openText, box);
  // Derived from the list's name: "depthList" gives the button "depthListOpen".
  open->setObjectName(QString::fromLatin1(name) + QStringLiteral("Open"));
  row->addWidget(list, 1);
  row->addWidget(open);
  AddCaptionedRow(form, label, list, box);
  connect(open, &QPushButton::clicked, this, choose);
  // The activated signal comes from the user's choice and not from setCurrentIndex, so OpenDepth
  // and OpenTexture can select an entry without a second render from here. The pointer is captured
  // by value, as `list` itself is a reference parameter.
  connect(list, &QComboBox::activated, this, [this, list](int index) {
    if (index < 0) return;
    const std::string path = FromQ(list->itemData(index).toString());
    if (list == m_pDepthList) {
      m_model.SetDepthPath(path);
    } else {
      m_model.SetTexturePath(path);
    }
    RequestRender();
  });
  return box;
}

void CStudioWindow::AddCheck(QFormLayout& form, QCheckBox*& box, const char* name, const QString& text) {
  box = new QCheckBox(text, form.parentWidget());
  box->setObjectName(QString::fromLatin1(name));
  form.addRow(box);
  // The toggled signal also comes when the program sets the box, which is why OnControlChanged
  // looks at m_bShowingOptions first.
  connect(box, &QCheckBox::toggled, this, &CStudioWindow::OnControlChanged);
}

void CStudioWindow::AddSpin(QFormLayout& form, QSpinBox*& box, const char* name, const QString& label, int lo,
                            int hi, const QString& special) {
  box = new QSpinBox(form.parentWidget());
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(lo, hi);
  // Shown in place of the number when the box is at `lo`; an empty text leaves the number in view.
  box->setSpecialValueText(special);
  // Typing 1200 reports one change when the entry is finished, instead of rendering for 1, 12 and
  // 120 on the way.
  box->setKeyboardTracking(false);
  AddCaptionedRow(form, label, box);
  connect(box, &QSpinBox::valueChanged, this, &CStudioWindow::OnControlChanged);
}

QComboBox* CStudioWindow::AddList(QFormLayout& form, const char* name, const QString& label,
                                  const QStringList& items) {
  QComboBox* list = AddListRow(form, name, label, items);
  // Connected after the items are in, since filling a list can move its index. Unlike activated,
  // this signal also comes from the program's own changes.
  connect(list, &QComboBox::currentIndexChanged, this, &CStudioWindow::OnControlChanged);
  return list;
}

// In EStudioKind's order.
void CStudioWindow::AddKindRow(QFormLayout& form) {
  // The position is the value: ReadViewControls casts the index to EStudioKind and ShowRowsOfKind
  // casts back, so an entry inserted here without its enumerator would shift the ones after it.
  m_pKind = AddList(form, "kind", QStringLiteral("Ma&ke:"),
                    {QStringLiteral("Stereogram"), QStringLiteral("Side-by-side pair"), QStringLiteral("Anaglyph"),
                     QStringLiteral("Wiggle")});
}

// The views' options, each shown only for the kinds it serves. The lists
// are in EPairLayout's and EAnaglyphColours' order.
void CStudioWindow::AddViewRows(QFormLayout& form) {
  m_pParallax = new QDoubleSpinBox(form.parentWidget());
  m_pParallax->setObjectName(QStringLiteral("parallax"));
  m_pParallax->setRange(kMinParallaxPercent, kMaxParallaxPercent);
  m_pParallax->setDecimals(1);
  m_pParallax->setSingleStep(0.5);
  m_pParallax->setSuffix(QStringLiteral(" % of the width"));
  m_pParallax->setKeyboardTracking(false);
  AddCaptionedRow(form, QStringLiteral("&Parallax:"), m_pParallax);
  connect(m_pParallax, &QDoubleSpinBox::valueChanged, this, &CStudioWindow::OnControlChanged);
  // The lowest value carries the words "Farthest depth" instead of its number. The limits are cast
  // because this box counts in whole per cents.
  AddSpin(form, m_pScreen, "screen", QStringLiteral("&Screen plane:"), static_cast<int>(kMinScreenPercent),
          static_cast<int>(kMaxScreenPercent), QStringLiteral("Farthest depth"));
  m_pScreen->setSuffix(QStringLiteral(" % of the depth"));
  m_pLayout = AddList(form, "layout", QStringLiteral("La&yout:"),
                      {QStringLiteral("Side by side, full size"), QStringLiteral("Side by side, half width"),
                       QStringLiteral("Over and under")});
  m_pColours = AddList(form, "colours", QStringLiteral("Colo&urs:"),
                       {QStringLiteral("Plain red-cyan"), QStringLiteral("Least-squares (colours kept)"),
                        QStringLiteral("Grey")});
  AddSpin(form, m_pViews, "views", QStringLiteral("Vi&ews:"), kMinWiggleViews, kMaxWiggleViews, QString());
}

void CStudioWindow::AddOptionRows(QFormLayout& form) {
  AddCheck(form, m_pDots, "dots", QStringLiteral("Random dots instead of the te&xture"));
  AddCheck(form, m_pFine, "fine", QStringLiteral("Fine renderer (su&b-pixel depth, no echoes)"));
  AddSpin(form, m_pOversample, "oversample", QStringLiteral("Oversa&mpling:"), kStudioMinOversample,
          kStudioMaxOversample, QString());
  m_pOversample->setSuffix(QStringLiteral(" ×"));
  AddDepthRow(form);
  // One below the smallest separation stands for the automatic one.
  AddSpin(form, m_pSeparation, "separation", QStringLiteral("&Separation:"), kStudioMinSeparation - 1,
          kStudioMaxSeparation, QStringLiteral("Automatic"));
  m_pSeparation->setSuffix(QStringLiteral(" px"));
  AddCheck(form, m_pInvert, "invert", QStringLiteral("&Invert (black nearest)"));
  AddCheck(form, m_pCrossEyed, "crossEyed", QStringLiteral("&Cross-eyed viewing"));
  AddCheck(form, m_pGuides, "guides", QStringLiteral("&Guides above the picture"));
  // Zero is a setting of its own in both boxes and has words for it: a width of 0 leaves the size
  // to the source, a height of 0 follows from the width.
  AddSpin(form, m_pWidth, "width", QStringLiteral("O&utput width:"), 0, kStudioMaxSide,
          QStringLiteral("Depth picture's"));
  AddSpin(form, m_pHeight, "height", QStringLiteral("Output h&eight:"), 0, kStudioMaxSide,
          QStringLiteral("In proportion"));
  m_pWidth->setSuffix(QStringLiteral(" px"));
  m_pHeight->setSuffix(QStringLiteral(" px"));

  // Not made with AddCheck, because revealing is no part of the options: it goes to the model by
  // SetReveal and does not pass through OnControlChanged.
  m_pReveal = new QCheckBox(QStringLiteral("&Reveal the hidden depth"), form.parentWidget());
  m_pReveal->setObjectName(QStringLiteral("reveal"));
  form.addRow(m_pReveal);
  connect(m_pReveal, &QCheckBox::toggled, this, [this](bool on) {
    // The box and the menu entry set each other. The exchange ends by itself, since setChecked
    // with the state already held gives no signal.
    m_pRevealAction->setChecked(on);
    m_model.SetReveal(on);
    // Shown at once from what the model already holds; the render asked for next brings it up to
    // date.
    ShowPicture();
    RequestRender();
  });
}

// The depth as a slider with its value beside it.
void CStudioWindow::AddDepthRow(QFormLayout& form) {
  // Kept in m_pDepthBox because the form knows this row by its box, not by the slider inside.
  auto* depthBox = m_pDepthBox = new QWidget(form.parentWidget());
  auto* depthRow = new QHBoxLayout(depthBox);
  depthRow->setContentsMargins(0, 0, 0, 0);
  m_pDepth = new QSlider(Qt::Horizontal, depthBox);
  m_pDepth->setObjectName(QStringLiteral("depth"));
  m_pDepth->setRange(kStudioMinDepth, kStudioMaxDepth);
  m_pDepth->setPageStep(5);
  m_pDepthValue = new QLabel(depthBox);
  // Room for two digits is set aside, so that the slider does not change its length when the value
  // passes from 9 to 10.
  m_pDepthValue->setMinimumWidth(m_pDepthValue->fontMetrics().horizontalAdvance(QStringLiteral("60 %")));
  depthRow->addWidget(m_pDepth, 1);
  depthRow->addWidget(m_pDepthValue);
  AddCaptionedRow(form, QStringLiteral("De&pth:"), m_pDepth, depthBox);
  connect(m_pDepth, &QSlider::valueChanged, this, &CStudioWindow::OnControlChanged);
}

void CStudioWindow::AddButtonRow(QFormLayout& form) {
  auto* buttons = new QWidget(form.parentWidget());
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 8, 0, 0);
  // Makes a button, adds it to the row and connects it. Just the Save button is kept, because
  // ShowPicture switches it on and off.
  const auto button = [&](const char* name, const QString& text, auto slot) {
    auto* b = new QPushButton(text, buttons);
    b->setObjectName(QString::fromLatin1(name));
    buttonRow->addWidget(b);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  m_pSaveButton = button("save", QStringLiteral("S&ave…"), &CStudioWindow::ChooseSave);
  button("reload", QStringLiteral("Re&load"), &CStudioWindow::Reload);
  button("help", QStringLiteral("How to vie&w"), &CStudioWindow::ShowHelp);
  form.addRow(buttons);
}

// The message above the picture, and the picture: never scaled, so that it can be fused.
QWidget* CStudioWindow::BuildPictureColumn(QWidget* parent) {
  auto* right = new QWidget(parent);
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  m_pMessage = new QLabel(right);
  m_pMessage->setObjectName(QStringLiteral("message"));
  m_pMessage->setWordWrap(true);
  m_pMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_pScroll = new QScrollArea(right);
  m_pScroll->setObjectName(QStringLiteral("view"));
  // The label keeps the size ShowPicture gives it, and scroll bars reach the rest. Were it
  // resizable, the area would set the label's size itself.
  m_pScroll->setWidgetResizable(false);
  m_pScroll->setAlignment(Qt::AlignCenter);
  m_pScroll->setBackgroundRole(QPalette::Dark);
  // Made without a parent: the scroll area takes ownership in setWidget.
  m_pPicture = new QLabel;
  m_pPicture->setObjectName(QStringLiteral("picture"));
  m_pScroll->setWidget(m_pPicture);
  // The hooks are given by position, in the order CStudioVideoHooks declares them. Two of them
  // have the same type, so swapping those would still compile.
  m_pVideo = new CStudioVideoPanel(right, {[this] { ShowPicture(); },
                                           [this](const QString& text, bool error) { ShowMessage(text, error); },
                                           [this] { return SaveFolder(); },
                                           [this](const std::string& path) { RememberSaveFolder(path); },
                                           [this] { RequestRender(); }});
  rightColumn->addWidget(m_pMessage);
  rightColumn->addWidget(m_pScroll, 1);
  rightColumn->addWidget(m_pVideo);
  return right;
}

// The indicator in the status bar, shown once a render has taken longer than kProgressDelayMs.
void CStudioWindow::BuildProgress() {
  m_pProgress = new QProgressBar(this);
  m_pProgress->setObjectName(QStringLiteral("progress"));
  // An empty range makes the bar a moving busy sign, as no share of the work done is shown.
  m_pProgress->setRange(0, 0);
  m_pProgress->setMaximumWidth(160);
  m_pProgress->setVisible(false);
  statusBar()->addPermanentWidget(m_pProgress);
  m_pProgressTimer = new QTimer(this);
  m_pProgressTimer->setSingleShot(true);
  connect(m_pProgressTimer, &QTimer::timeout, this, [this] {
    // Asked again when the time is up, so that the sign does not appear with no render under way.
    if (m_model.Busy()) {
      m_pProgress->setVisible(true);
      statusBar()->showMessage(QStringLiteral("Rendering…"));
    }
  });
}

void CStudioWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("Open &depth picture…"), QKeySequence::Open, this, &CStudioWindow::ChooseDepth);
  file->addAction(QStringLiteral("Open &texture…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this,
                  &CStudioWindow::ChooseTexture);
  file->addAction(QStringLiteral("Open 3-D &model…"), m_pSourcePanel, &CDepthSourcePanel::ChooseModel);
  file->addAction(QStringLiteral("&Reload"), QKeySequence::Refresh, this, &CStudioWindow::Reload);
  m_pSaveAction = file->addAction(QStringLiteral("&Save as…"), QKeySequence::Save, this, &CStudioWindow::ChooseSave);
  m_pSaveDepthAction = file->addAction(QStringLiteral("Save d&epth…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                                       this, &CStudioWindow::ChooseSaveDepth);
  file->addSeparator();
  // Quit goes through close, so closeEvent asks about a running save and stores the geometry here
  // too.
  file->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, &QWidget::close);

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  m_pRevealAction = view->addAction(QStringLiteral("&Reveal the hidden depth"));
  m_pRevealAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  m_pRevealAction->setCheckable(true);
  // The menu entry acts through the box, whose own handler tells the model. The box must therefore
  // exist already, which is why the controls are built before the menus.
  connect(m_pRevealAction, &QAction::toggled, m_pReveal, &QCheckBox::setChecked);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(QStringLiteral("&How to view"), QKeySequence::HelpContents, this, &CStudioWindow::ShowHelp);
  help->addAction(QStringLiteral("&About Olmaris Studio"), this, &CStudioWindow::ShowAbout);
}

void CStudioWindow::ShowOptions() {
  // Setting a control sends the same signal as the user's hand. Without this flag the first one
  // set would make OnControlChanged read the others, still at their old values, and write those
  // back into the model.
  m_bShowingOptions = true;
  const CStudioSettings& o = m_model.Options();
  // The slider takes whole per cents: 33.6 is shown as 34, both by the slider and in the text
  // beside it.
  const int depth = static_cast<int>(std::lround(o.m_fine.m_dDepthPercent));
  m_pDots->setChecked(o.m_bDots);
  m_pFine->setChecked(o.m_bFine);
  m_pOversample->setValue(o.m_fine.m_nOversample);
  m_pDepth->setValue(depth);
  // Separation 0 means automatic in the options, and the box shows that as the value one below its
  // smallest; OnControlChanged turns it back.
  m_pSeparation->setValue(o.m_fine.m_nSeparation == 0 ? kStudioMinSeparation - 1 : o.m_fine.m_nSeparation);
  m_pInvert->setChecked(o.m_fine.m_bInvert);
  m_pCrossEyed->setChecked(o.m_fine.m_bCrossEyed);
  m_pGuides->setChecked(o.m_bGuides);
  m_pWidth->setValue(o.m_nWidth);
  m_pHeight->setValue(o.m_nHeight);
  m_bShowingOptions = false;

  // What does not apply is greyed out.
  const bool studio = o.m_bFine || o.m_bDots;
  m_pTextureBox->setEnabled(!o.m_bDots);
  // Oversampling and separation are open to the user when the fine renderer or the random dots are
  // on, and greyed with neither.
  m_pOversample->setEnabled(studio);
  m_pSeparation->setEnabled(studio);
  // A height counts together with a width of its own; with width 0, OnControlChanged sets the
  // height to 0 as well.
  m_pHeight->setEnabled(o.m_nWidth > 0);
  m_pDepthValue->setText(QString::number(depth) + QStringLiteral(" %"));
  // Comes after the greying above, because it enables the texture row again for the kinds that are
  // not stereograms.
  ShowRowsOfKind();
  const bool picture = StudioSourceOf(o) == EStudioSource::kPicture;
  m_pForm->setRowVisible(m_pDepthFileBox, picture);
  // What width 0 means depends on the source: a picture brings its own size, while for text or a
  // model the default size is named.
  m_pWidth->setSpecialValueText(picture ? QStringLiteral("Depth picture's")
                                        : QStringLiteral("%1 × %2").arg(kDefaultSourceWidth).arg(kDefaultSourceHeight));
  m_pSourcePanel->ShowOptions();
}

// The kind's own options: a stereogram's renderer, the views' parallax, a
// pair's layout and crossed eyes, an anaglyph's colours, a wiggle's views.
void CStudioWindow::ShowRowsOfKind() {
  // Set again, since ShowOptions has already cleared it and the controls below send signals too.
  m_bShowingOptions = true;
  const CStudioSettings& o = m_model.Options();
  const EStudioKind kind = StudioKindOf(o);
  // A stereogram has no view options, so the hidden controls are filled with the defaults. Those
  // are also what OnControlChanged reads when the user switches to another kind.
  const CViewOutput views = o.m_views.value_or(CViewOutput{});
  m_pKind->setCurrentIndex(static_cast<int>(kind));
  m_pParallax->setValue(views.m_options.m_dParallaxPercent);
  m_pScreen->setValue(static_cast<int>(std::lround(views.m_options.m_dScreenPercent)));
  m_pLayout->setCurrentIndex(static_cast<int>(views.m_eLayout));
  m_pColours->setCurrentIndex(static_cast<int>(views.m_eColours));
  m_pViews->setValue(views.m_nViews);
  m_bShowingOptions = false;

  const bool stereogram = kind == EStudioKind::kStereogram;
  // The casts give the list one element type, as the pointers are of different classes. The
  // depth's entry is its box, the widget that the form holds in that row.
  for (QWidget* row : {static_cast<QWidget*>(m_pDots), static_cast<QWidget*>(m_pFine),
                       static_cast<QWidget*>(m_pOversample), m_pDepthBox, static_cast<QWidget*>(m_pSeparation),
                       static_cast<QWidget*>(m_pGuides), static_cast<QWidget*>(m_pWidth),
                       static_cast<QWidget*>(m_pHeight), static_cast<QWidget*>(m_pReveal)})
    m_pForm->setRowVisible(row, stereogram);
  m_pForm->setRowVisible(m_pParallax, !stereogram);
  m_pForm->setRowVisible(m_pScreen, !stereogram);
  m_pForm->setRowVisible(m_pCrossEyed, stereogram || kind == EStudioKind::kPair);
  m_pForm->setRowVisible(m_pLayout, kind == EStudioKind::kPair);
  m_pForm->setRowVisible(m_pColours, kind == EStudioKind::kAnaglyph);
  m_pForm->setRowVisible(m_pViews, kind == EStudioKind::kWiggle);
  // The shortcut belongs to the menu entry, so disabling that keeps Ctrl+R from revealing anything
  // while the box is hidden.
  m_pRevealAction->setEnabled(stereogram);
  // Undoes the greying for random dots, which ShowOptions applies without looking at the kind.
  if (!stereogram) m_pTextureBox->setEnabled(true);
}

void CStudioWindow::ReadViewControls(CStudioSettings& o) const {
  SetStudioKind(o, static_cast<EStudioKind>(m_pKind->currentIndex()));
  // With no view options after the kind is set, there is nowhere to put the other values, and they
  // are left unread.
  if (!o.m_views) return;
  CViewOutput& views = *o.m_views;
  // Rounded to the one decimal the box shows, so that a tiny difference in the binary fraction
  // does not make the options look changed in OnControlChanged.
  views.m_options.m_dParallaxPercent = std::round(m_pParallax->value() * 10) / 10;
  views.m_options.m_dScreenPercent = m_pScreen->value();
  views.m_eLayout = static_cast<EPairLayout>(m_pLayout->currentIndex());
  views.m_eColours = static_cast<EAnaglyphColours>(m_pColours->currentIndex());
  views.m_nViews = m_pViews->value();
}

void CStudioWindow::OnControlChanged() {
  if (m_bShowingOptions) return;
  // Starts from a copy of the present options, so that what has no control here, such as the
  // depth's source, is carried over unchanged.
  CStudioSettings o = m_model.Options();
  o.m_bDots = m_pDots->isChecked();
  o.m_bFine = m_pFine->isChecked();
  o.m_fine.m_nOversample = m_pOversample->value();
  o.m_fine.m_dDepthPercent = m_pDepth->value();
  // Turns the box's lowest value, which reads "Automatic", back into the 0 that the options use.
  o.m_fine.m_nSeparation = m_pSeparation->value() < kStudioMinSeparation ? 0 : m_pSeparation->value();
  o.m_fine.m_bInvert = m_pInvert->isChecked();
  o.m_fine.m_bCrossEyed = m_pCrossEyed->isChecked();
  o.m_bGuides = m_pGuides->isChecked();
  o.m_nWidth = m_pWidth->value();
  o.m_nHeight = o.m_nWidth > 0 ? m_pHeight->value() : 0;
  ReadViewControls(o);
  // Equal options end here, so a signal that changes nothing does not cost a render.
  if (o == m_model.Options()) return;
  m_model.SetOptions(o);
  // One choice can grey, hide or reset other controls, so they are all set afresh from the model.
  ShowOptions();
  RequestRender();
}

void CStudioWindow::RequestRender() {
  // The video panel is asked before anything else. It also answers true while it is still finding
  // out what the file is, and then calls back here through its m_render hook.
  if (m_pVideo->Follow(m_model)) {  // a depth video: its panel renders the frame shown
    m_pProgressTimer->stop();
    m_pProgress->setVisible(false);
    m_pSourcePanel->ShowDepth();
    return;
  }
  if (!m_model.CanRender()) {
    // Clears the model before ShowPicture, so that no picture made from earlier inputs stays on
    // screen beside the sentence that names the missing one.
    m_model.ShowNothing();
    m_pProgressTimer->stop();
    m_pProgress->setVisible(false);
    ShowPicture();
    m_pSourcePanel->ShowDepth();
    ShowMessage(ToQ(m_model.MissingInput()), false);
    return;
  }
  m_worker->Post(m_model.NextRequest());
  // A delay already running is not started again. Otherwise dragging a slider, which posts request
  // after request, would put the sign off for as long as the drag lasts.
  if (!m_pProgressTimer->isActive() && !m_pProgress->isVisible()) m_pProgressTimer->start(kProgressDelayMs);
}

void CStudioWindow::OnResult(CStudioResult result) {
  // A result the model does not accept changes nothing on screen, and the progress sign keeps
  // running.
  if (!m_model.Accept(std::move(result))) return;
  // A new set of views begins from its first frame.
  m_nWiggleFrame = 0;
  m_pProgressTimer->stop();
  m_pProgress->setVisible(false);
  statusBar()->clearMessage();
  ShowPicture();
  m_pSourcePanel->ShowDepth();
  if (!m_model.Error().empty()) {
    ShowMessage(ToQ(m_model.Error()), true);
  } else {
    const CPicture& shown = m_model.Stereogram();
    // For a wiggle the whole reads, say, "800 × 600 pixels, shown at 100 %, 8 views in turn." with
    // the model's note after it if there is one.
    QString text = QStringLiteral("%1 × %2 pixels, shown at 100 %").arg(shown.m_nWidth).arg(shown.m_nHeight);
    if (!m_model.WiggleViews().empty())
      text += QStringLiteral(", %1 views in turn").arg(m_model.WiggleViews().size());
    text += QStringLiteral(".");
    if (!m_model.Note().empty()) text += QStringLiteral(" ") + ToQ(m_model.Note());
    ShowMessage(text, false);
  }
}

// A wiggle's views in turn at its rate, as the saved animation shows them.
void CStudioWindow::ShowNextWiggleFrame() {
  // Just counts up; ShowPicture takes the number modulo the length of the order, so the round
  // starts again by itself.
  ++m_nWiggleFrame;
  ShowPicture();
}

// Called after a result, on each wiggle tick, by the reveal box and by the video panel, so it
// decides afresh what is on view: the film's frame if a video is open, else the wiggle's current
// view, else the model's picture. It also starts and stops the wiggle's timer and switches the
// save commands.
void CStudioWindow::ShowPicture() {
  const std::vector<CPicture>& views = m_model.WiggleViews();
  if (views.empty()) {
    m_pWiggleTimer->stop();
  } else if (!m_pWiggleTimer->isActive()) {
    const CViewOutput options = m_model.Options().m_views.value_or(CViewOutput{});
    // Whole milliseconds for one view: 12 a second gives 83. The lower limit of 1 keeps a rate of
    // 0 from dividing by zero.
    m_pWiggleTimer->start(1000 / std::max(1, options.m_nFps));
  }
  // The views' indices in the order they are played. With an order of six entries, frame 7 shows
  // the view named by entry 1.
  const std::vector<std::int32_t> order = WiggleViewOrder(static_cast<std::int32_t>(views.size()));
  const CPicture& shown = m_pVideo->IsActive() ? m_pVideo->Shown()
                          : views.empty()        ? m_model.Shown()
                                                 : views[std::size_t(order[m_nWiggleFrame % order.size()])];
  // Set before the early return below, because there can be a depth to save while there is no
  // picture.
  m_pSaveDepthAction->setEnabled(m_model.Depth() != nullptr);
  // A width of 0 means there is no picture: the label shrinks to nothing and both ways to save are
  // switched off.
  if (shown.m_nWidth == 0) {
    m_pPicture->clear();
    m_pPicture->resize(0, 0);
    m_pSaveAction->setEnabled(false);
    m_pSaveButton->setEnabled(false);
    return;
  }
  // The image borrows the picture's bytes, whose rows follow each other without padding. The row
  // length must be given: at 801 pixels it is 2403 bytes, where QImage would otherwise assume
  // 2404, a multiple of four, and slant the picture.
  const QImage image(shown.m_rgb.data(), shown.m_nWidth, shown.m_nHeight, qsizetype(shown.m_nWidth) * 3,
                     QImage::Format_RGB888);
  // The copy gives the pixmap's source its own memory, independent of the picture that the model
  // or the player may replace.
  QPixmap pixmap = QPixmap::fromImage(image.copy());
  // One picture pixel on one screen pixel, whatever the desktop's scale.
  pixmap.setDevicePixelRatio(devicePixelRatioF());
  m_pPicture->setPixmap(pixmap);
  // The size in the desktop's units: at a scale of 2, a picture 800 pixels wide makes a label 400
  // wide. The scroll area does not resize the label, so it is done here.
  m_pPicture->resize(pixmap.deviceIndependentSize().toSize());
  m_pSaveAction->setEnabled(true);
  m_pSaveButton->setEnabled(true);
}

void CStudioWindow::ShowMessage(const QString& text, bool error) {
  m_strMessage = text;
  m_pMessage->setText(text);
  // An empty sheet takes an earlier error's red away again.
  m_pMessage->setStyleSheet(error ? QStringLiteral("QLabel { color: #b00020; font-weight: bold; }") : QString());
}

QString CStudioWindow::Message() const { return m_strMessage; }

// Entries are told apart by their full path, held as item data, so two files of the same name in
// different folders are both listed and the tooltip shows which is which. A path already listed is
// selected instead of added twice. A new entry is not selected here; the callers that want it do
// so themselves.
void CStudioWindow::AddListEntry(QComboBox* list, const std::string& path) {
  const QString full = ToQ(path);
  const int found = list->findData(full);
  if (found >= 0) {
    list->setCurrentIndex(found);
    return;
  }
  list->addItem(QFileInfo(full).fileName(), full);
  list->setItemData(list->count() - 1, full, Qt::ToolTipRole);
}

void CStudioWindow::OpenDepth(const std::string& path) {
  // A 3-D model is another kind of source, so the source panel takes it and the list of depth
  // pictures stays as it was.
  if (IsModelFileName(path)) {
    m_pSourcePanel->OpenModel(path);
    return;
  }
  AddListEntry(m_pDepthList, path);
  // Selects the entry whether it is new or was listed before. This sends no activated signal, so
  // the path is given to the model by hand below.
  m_pDepthList->setCurrentIndex(m_pDepthList->findData(ToQ(path)));
  m_model.SetDepthPath(path);
  // Which rows are in view depends on the depth's source, so the controls are shown again before
  // the render.
  ShowOptions();
  RequestRender();
}

void CStudioWindow::OpenTexture(const std::string& path) {
  AddListEntry(m_pTextureList, path);
  m_pTextureList->setCurrentIndex(m_pTextureList->findData(ToQ(path)));
  m_model.SetTexturePath(path);
  // Random dots would be drawn in place of the texture just opened, so they are switched off;
  // otherwise opening one would change nothing to be seen.
  if (m_model.Options().m_bDots) {
    CStudioSettings o = m_model.Options();
    o.m_bDots = false;
    m_model.SetOptions(o);
    ShowOptions();
  }
  RequestRender();
}

void CStudioWindow::ChooseDepth() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open a depth picture or video"),
                                                    ToQ(m_model.LastFolder()), QString::fromLatin1(kDepthFilter));
  // A cancelled dialog gives an empty path, and everything stays as it was.
  if (!path.isEmpty()) OpenDepth(FromQ(path));
}

void CStudioWindow::ChooseTexture() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open a texture"),
                                                    ToQ(m_model.LastFolder()), QString::fromLatin1(kPictureFilter));
  if (!path.isEmpty()) OpenTexture(FromQ(path));
}

bool CStudioWindow::SaveTo(const std::string& path) {
  std::string error;
  const bool saved = m_model.Save(path, error);
  return ShowSaved(path, saved, error);
}

bool CStudioWindow::SaveDepthTo(const std::string& path) {
  std::string error;
  const bool saved = m_model.SaveDepth(path, error);
  return ShowSaved(path, saved, error);
}

// The common end of SaveTo and SaveDepthTo: the sentence above the picture tells the outcome, and
// just a save that worked changes the folder offered next time.
bool CStudioWindow::ShowSaved(const std::string& path, bool done, const std::string& error) {
  if (!done) {
    ShowMessage(ToQ(error), true);
    return false;
  }
  const QFileInfo saved(ToQ(path));
  ShowMessage(QStringLiteral("Saved %1.").arg(saved.fileName()), false);
  RememberSaveFolder(path);
  return true;
}

void CStudioWindow::RememberSaveFolder(const std::string& path) {
  // The folder alone is stored: saving "/home/me/art/pair.png" remembers "/home/me/art".
  m_store.Write(kSaveFolderKey, FromQ(QFileInfo(ToQ(path)).absolutePath()));
}

// The folder of the last save, else the user's pictures folder, else home:
// never one the user cannot write, such as the installed samples' folder.
std::string CStudioWindow::SaveFolder() const {
  std::string folder;
  // A remembered folder that has since been removed or made read-only is passed over, not offered
  // again.
  if (m_store.Read(kSaveFolderKey, folder) && IsWritableFolder(folder)) return folder;
  folder = AfxGetUserDir("PICTURES");
  if (IsWritableFolder(folder)) return folder;
  folder = AfxGetHomeFolder();
  return IsWritableFolder(folder) ? folder : AfxGetCurrentDirectory();
}

// PNG or BMP for one picture, GIF or WebP for a wiggle, the first filter the
// default; with a depth video open, its film.
void CStudioWindow::ChooseSave() {
  // While a film is open, the same button and menu entry lead to the video panel's dialog with its
  // own formats.
  if (m_pVideo->IsActive()) return m_pVideo->ChooseSave(SaveFolder());
  const EStudioKind kind = StudioKindOf(m_model.Options());
  const bool wiggle = kind == EStudioKind::kWiggle;
  const QString first = wiggle ? QStringLiteral("GIF animation (*.gif)") : QStringLiteral("PNG picture (*.png)");
  const QString second = wiggle ? QStringLiteral("WebP animation (*.webp)") : QStringLiteral("BMP picture (*.bmp)");
  const QString firstSuffix = wiggle ? QStringLiteral("gif") : QStringLiteral("png");
  const QString secondSuffix = wiggle ? QStringLiteral("webp") : QStringLiteral("bmp");
  // Indexed by EStudioKind, so it must keep that order: the kind at position 3 proposes
  // "wiggle.gif".
  const char* const names[] = {"stereogram", "pair", "anaglyph", "wiggle"};
  const QString name = QString::fromLatin1(names[static_cast<int>(kind)]) + QStringLiteral(".") + firstSuffix;
  QString filter;
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the picture"),
                                              QDir(ToQ(SaveFolder())).filePath(name), first + ";;" + second, &filter);
  if (path.isEmpty()) return;
  const QString suffix = QFileInfo(path).suffix().toLower();
  // Either suffix is accepted whatever the filter, in any case of letters: "a.PNG" stays. Any
  // other is kept as part of the name, so "a.jpg" under the BMP filter becomes "a.jpg.bmp".
  if (suffix != firstSuffix && suffix != secondSuffix)
    path += QStringLiteral(".") + (filter == second ? secondSuffix : firstSuffix);
  SaveTo(FromQ(path));
}

void CStudioWindow::ChooseSaveDepth() {
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the depth"),
                                              QDir(ToQ(SaveFolder())).filePath(QStringLiteral("depth.png")),
                                              QStringLiteral("16-bit grey PNG (*.png)"));
  if (path.isEmpty()) return;
  // Added, not exchanged: "room.tif" is saved as "room.tif.png".
  if (QFileInfo(path).suffix().toLower() != QStringLiteral("png")) path += QStringLiteral(".png");
  SaveDepthTo(FromQ(path));
}

void CStudioWindow::Reload() {
  m_model.Reload();
  // Before RequestRender, whose call to Follow must find the film closed; that makes it open the
  // file again instead of asking the old one for a frame.
  m_pVideo->Reload();
  RequestRender();
}

void CStudioWindow::ShowHelp() {
  QMessageBox box(QMessageBox::Information, QStringLiteral("How to view"), ToQ(StudioHowToView()), QMessageBox::Ok,
                  this);
  box.setObjectName(QStringLiteral("howToView"));
  box.exec();
}

void CStudioWindow::ShowAbout() {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About Olmaris Studio"),
                  QStringLiteral("Olmaris Studio " OLMARIS_VERSION "\n\n"
                                 "Makes single-image stereograms and shows them as their options change.\n\n"
                                 "Licence: GPL-3.0-or-later (the GNU General Public License, version 3 or "
                                 "any later version). There is no warranty."),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("about"));
  box.setIconPixmap(windowIcon().pixmap(64, 64));
  box.exec();
}

void CStudioWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Anything that carries URLs is let in; whether they are files on this computer is looked at
  // when they are dropped.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// A drop on the texture's row sets the texture; anywhere else the depth
// picture, and a second file dropped with it the texture.
void CStudioWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(FromQ(url.toLocalFile()));
  // With nothing but links to other places the drop is not accepted and nothing changes.
  if (paths.empty()) return;
  event->acceptProposedAction();
  // This gives the innermost widget under the pointer, usually the list or the button within the
  // texture's row, hence the test for an ancestor as well as for the row itself.
  QWidget* target = childAt(event->position().toPoint());
  const bool onTexture = target != nullptr && (target == m_pTextureBox || m_pTextureBox->isAncestorOf(target));
  if (onTexture) {
    OpenTexture(paths[0]);
    return;
  }
  OpenDepth(paths[0]);
  // A third file and those after it are ignored.
  if (paths.size() > 1) OpenTexture(paths[1]);
}

// Returns 0 after answering --help or --version, the display check's status when there is no
// window to open, and otherwise what the event loop ends with.
int StudioMain(int argc, char* argv[]) {
  // Answered before the toolkit starts, so that they work without a display.
  for (int i = 1; i < argc; ++i) {
    // Each argument is looked at, so --help is answered wherever it stands, even after two file
    // names.
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs("Usage: olmaris-studio [DEPTH [TEXTURE]]\n"
                 "Opens the studio window: a stereogram of the depth picture DEPTH (white\n"
                 "nearest) with the texture TEXTURE, shown at 100 % and rendered again as its\n"
                 "options change. DEPTH may also be a 3-D model (STL, OBJ, PLY, glTF, 3MF or\n"
                 "OFF), and an empty DEPTH leaves the object as last chosen; in the window the\n"
                 "object can also be text. Both files can also be chosen in the window. A depth\n"
                 "video plays its stereograms, and Save video makes their film.\n",
                 stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs("olmaris-studio " OLMARIS_VERSION "\n", stdout);
      return 0;
    }
  }
  AfxInitProcess();
  // A status of 0 or more ends the program with it; a negative one means go on.
  if (const int status = AfxCheckDisplay(argc, argv, "window"); status >= 0) return status;
  AfxBeginDisplayOpen("window");
  // Enclosed by the Begin and End calls because this is where Qt connects to the display. It must
  // exist before the first widget is made.
  QApplication application(argc, argv);
  AfxEndDisplayOpen();
  QApplication::setApplicationName(QStringLiteral("olmaris-studio"));
  QGuiApplication::setDesktopFileName(QStringLiteral(OLMARIS_STUDIO_APP_ID));
  // The installed samples come first, and the current directory serves when none are found there.
  // Slashes at the end are then cut, since the window joins names on with one of its own; a plain
  // "/" is left.
  std::string samples = AfxGetDataFolder();
  if (StudioSamples(samples, false).empty()) samples = AfxGetCurrentDirectory();
  while (samples.size() > 1 && samples.back() == '/') samples.pop_back();
  // Declared before the window, so that it is destroyed after it: the window keeps a reference to
  // it.
  CQtStudioStore store;
  CStudioWindow window(store, samples);
  // Taken from Qt and not from argv, because Qt removes its own options such as -style, which
  // would shift the positions of DEPTH and TEXTURE.
  const QStringList args = QApplication::arguments();
  // Made absolute, so that the lists know one file by one path however it was typed.
  const auto absolute = [](const QString& arg) { return FromQ(QFileInfo(arg).absoluteFilePath()); };
  if (args.size() > 2 && !args[2].isEmpty()) window.OpenTexture(absolute(args[2]));
  // An empty first argument is skipped: olmaris-studio "" wood.png opens the texture and leaves
  // the depth as it was.
  if (args.size() > 1 && !args[1].isEmpty()) window.OpenDepth(absolute(args[1]));
  window.show();
  const int status = QApplication::exec();
  // After the event loop, when closeEvent has already written the geometry, so that it goes out
  // with the rest.
  store.Flush();
  return status;
}
