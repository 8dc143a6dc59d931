// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's depth-source rows: picture, text or model, and the depth's small picture.
#include "studio/view/DepthSourcePanel.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <cmath>
#include <utility>

#include "framework/ui/AfxQt.h"
#include "studio/view/StudioRows.h"

namespace {

QString ToQ(const std::string& text) { return AfxToQString(text); }
std::string FromQ(const QString& text) { return AfxFromQString(text); }

// The depth's small picture: a frame of the sources' own proportion.
constexpr int kDepthPictureWidth = 224;
// 224 by 126 is 16 to 9: 14 times 16 and 14 times 9.
constexpr int kDepthPictureHeight = 126;

// Each extension stands in both cases because file name filters can be case-sensitive; two
// semicolons part one filter from the next.
constexpr char kModelFilter[] =
    "3-D models (*.stl *.obj *.ply *.gltf *.glb *.3mf *.off *.STL *.OBJ *.PLY *.GLTF *.GLB *.3MF *.OFF);;"
    "All files (*)";

// The font styles in the list's order: bit 0 bold, bit 1 italic.
constexpr int kBold = 1;
// Combined, the bits are the list's index: 0 regular, 1 bold, 2 italic, 3 both. ShowOptions and
// OnControlChanged convert by them, so the list's items must keep this order.
constexpr int kItalic = 2;

}  // namespace

// No control exists yet after construction. AddKindRow and AddSourceRows must both have run before
// ShowOptions or ShowDepth, which use the controls without checking for null.
CDepthSourcePanel::CDepthSourcePanel(CStudioModel& model, const std::string& samples, std::function<void()> changed,
                                     QWidget* parent)
    : QObject(parent), m_model(model), m_changed(std::move(changed)), m_pParent(parent) {
  // An empty folder stays empty; with the suffix it would become "/models", at the root of the
  // file system.
  m_strSamples = samples.empty() ? std::string() : samples + "/models";
}

QComboBox* CDepthSourcePanel::AddList(QFormLayout& form, const char* name, const QString& label,
                                      const QStringList& items) {
  QComboBox* list = AddListRow(form, name, label, items);
  // Connected only once the items are in: filling a list changes its index, and OnControlChanged
  // reads controls that are not made yet.
  connect(list, &QComboBox::currentIndexChanged, this, &CDepthSourcePanel::OnControlChanged);
  return list;
}

// In EStudioSource's order.
// The object, the shape the stereogram hides, in EStudioSource's order.
void CDepthSourcePanel::AddKindRow(QFormLayout& form) {
  // ShowOptions shows and hides the rows through this pointer, so AddSourceRows must be given the
  // same form.
  m_pForm = &form;
  m_pKind = AddList(form, "source", QStringLiteral("Ob&ject:"),
                    {QStringLiteral("Depth picture"), QStringLiteral("Text"), QStringLiteral("3-D model")});
}

void CDepthSourcePanel::AddSourceRows(QFormLayout& form) {
  AddTextRows(form);
  AddModelRows(form);
  m_pDepthPicture = new QLabel(form.parentWidget());
  m_pDepthPicture->setObjectName(QStringLiteral("depthPicture"));
  m_pDepthPicture->setFixedSize(kDepthPictureWidth, kDepthPictureHeight);
  m_pDepthPicture->setAlignment(Qt::AlignCenter);
  m_pDepthPicture->setBackgroundRole(QPalette::Dark);
  m_pDepthPicture->setAutoFillBackground(true);
  m_pDepthPicture->setToolTip(QStringLiteral("The depth in use: white is nearest"));
  form.addRow(QString(), m_pDepthPicture);
  TurnByDragging(m_pDepthPicture);
}

// The text (Enter breaks the line), its family and style, the bevel.
void CDepthSourcePanel::AddTextRows(QFormLayout& form) {
  QWidget* panel = form.parentWidget();
  m_pText = new QPlainTextEdit(panel);
  m_pText->setObjectName(QStringLiteral("text"));
  // Tab moves on to the next control instead of entering a tab character in the text.
  m_pText->setTabChangesFocus(true);
  m_pText->setFixedHeight(m_pText->fontMetrics().lineSpacing() * 3 + 12);
  AddCaptionedRow(form, QStringLiteral("Wor&ds:"), m_pText);
  connect(m_pText, &QPlainTextEdit::textChanged, this, &CDepthSourcePanel::OnControlChanged);

  auto* box = new QWidget(panel);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  m_pFamily = new QComboBox(box);
  m_pFamily->setObjectName(QStringLiteral("font"));
  // The item's data, not its label, goes into the font setting, so "Sans-serif" can stand for the
  // default family's real name.
  m_pFamily->addItem(QStringLiteral("Sans-serif"), QString::fromLatin1(kStudioDefaultFamily));
  m_pFamily->addItem(QStringLiteral("Serif"), QStringLiteral("serif"));
  m_pFamily->addItem(QStringLiteral("Monospace"), QStringLiteral("monospace"));
  for (const QString& family : QFontDatabase::families())
    if (!QFontDatabase::isPrivateFamily(family)) m_pFamily->addItem(family, family);
  m_pFamily->setMinimumContentsLength(10);
  // The width follows the minimum length set above rather than the longest item, so that one long
  // family name does not widen the panel.
  m_pFamily->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_pStyle = new QComboBox(box);
  m_pStyle->setObjectName(QStringLiteral("fontStyle"));
  m_pStyle->addItems({QStringLiteral("Regular"), QStringLiteral("Bold"), QStringLiteral("Italic"),
                      QStringLiteral("Bold italic")});
  row->addWidget(m_pFamily, 1);
  row->addWidget(m_pStyle);
  AddCaptionedRow(form, QStringLiteral("F&ont:"), m_pFamily, box);
  // Both lists are filled before they are connected, because the first item added already changes
  // the index and OnControlChanged would then read the bevel box before it is made.
  connect(m_pFamily, &QComboBox::currentIndexChanged, this, &CDepthSourcePanel::OnControlChanged);
  connect(m_pStyle, &QComboBox::currentIndexChanged, this, &CDepthSourcePanel::OnControlChanged);

  // One below 0 stands for the bevel in proportion to the letters.
  m_pBevel = new QSpinBox(panel);
  m_pBevel->setObjectName(QStringLiteral("bevel"));
  m_pBevel->setRange(-1, kStudioMaxBevel);
  // Qt shows this text in place of the number at the range's minimum, here -1.
  m_pBevel->setSpecialValueText(QStringLiteral("In proportion"));
  m_pBevel->setToolTip(QStringLiteral("The width of the letters' rounded edge; 0 gives flat letters"));
  m_pBevel->setSuffix(QStringLiteral(" px"));
  // Without this, typing 12 would report 1 and then 12, each a change of the settings.
  m_pBevel->setKeyboardTracking(false);
  AddCaptionedRow(form, QStringLiteral("Bevel si&ze:"), m_pBevel);
  connect(m_pBevel, &QSpinBox::valueChanged, this, &CDepthSourcePanel::OnControlChanged);
}

// A slider of whole degrees with its value beside it, in `row`.
QSlider* CDepthSourcePanel::AddAngle(QHBoxLayout& row, const char* name, int most, QLabel*& value) {
  auto* slider = new QSlider(Qt::Horizontal, row.parentWidget());
  slider->setObjectName(QString::fromLatin1(name));
  slider->setRange(-most, most);
  slider->setPageStep(15);
  value = new QLabel(row.parentWidget());
  // Room for the widest text is kept from the start, so that the slider does not change its length
  // as digits come and go.
  value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("−180°")));
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row.addWidget(slider, 1);
  row.addWidget(value);
  connect(slider, &QSlider::valueChanged, this, &CDepthSourcePanel::OnControlChanged);
  return slider;
}

// The model's list (the samples and the files opened) with an Open button,
// its up axis in EModelUp's order, and the view.
void CDepthSourcePanel::AddModelRows(QFormLayout& form) {
  QWidget* panel = form.parentWidget();
  m_pModelBox = new QWidget(panel);
  auto* row = new QHBoxLayout(m_pModelBox);
  row->setContentsMargins(0, 0, 0, 0);
  m_pModelList = new QComboBox(m_pModelBox);
  m_pModelList->setObjectName(QStringLiteral("modelList"));
  m_pModelList->setPlaceholderText(QStringLiteral("None chosen"));
  m_pModelList->setMinimumContentsLength(12);
  m_pModelList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* open = new QPushButton(QStringLiteral("&Open…"), m_pModelBox);
  open->setObjectName(QStringLiteral("modelListOpen"));
  row->addWidget(m_pModelList, 1);
  row->addWidget(open);
  AddCaptionedRow(form, QStringLiteral("Mo&del:"), m_pModelList, m_pModelBox);
  for (const std::string& name : StudioModelSamples(m_strSamples)) AddModelEntry(m_strSamples + "/" + name);
  // The first entry added became the current one; -1 takes that back, so that the placeholder
  // shows until a model is chosen.
  m_pModelList->setCurrentIndex(-1);
  connect(open, &QPushButton::clicked, this, &CDepthSourcePanel::ChooseModel);
  // The activated signal comes only from the user's choice, so ShowOptions can set the index
  // without opening a model. It also comes when the current entry is chosen again.
  connect(m_pModelList, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) OpenModel(FromQ(m_pModelList->itemData(index).toString()));
  });

  // The turn about the vertical axis, then the tilt, as --view takes them.
  m_pViewBox = new QWidget(panel);
  auto* view = new QHBoxLayout(m_pViewBox);
  view->setContentsMargins(0, 0, 0, 0);
  m_pYaw = AddAngle(*view, "yaw", kStudioMaxYaw, m_pYawValue);
  m_pPitch = AddAngle(*view, "pitch", kStudioMaxPitch, m_pPitchValue);
  m_pYaw->setToolTip(QStringLiteral("The turn about the vertical axis; or drag across the picture"));
  m_pPitch->setToolTip(QStringLiteral("The tilt, the top coming forward; or drag up and down the picture"));
  AddCaptionedRow(form, QStringLiteral("&Yaw, pitch:"), m_pYaw, m_pViewBox);
}

void CDepthSourcePanel::TurnByDragging(QWidget* widget) {
  widget->installEventFilter(this);
  // Kept so that ShowOptions can set the widgets' cursors; a widget given here must therefore live
  // as long as ShowOptions may be called.
  m_turning.push_back(widget);
}

void CDepthSourcePanel::AddModelEntry(const std::string& path) {
  const QString full = ToQ(path);
  // Entries are told apart by their full path, so two files of one name in different folders both
  // get a place, and the tooltip shows which is which.
  if (m_pModelList->findData(full) >= 0) return;
  m_pModelList->addItem(QFileInfo(full).fileName(), full);
  m_pModelList->setItemData(m_pModelList->count() - 1, full, Qt::ToolTipRole);
}

void CDepthSourcePanel::OpenModel(const std::string& path) {
  AddModelEntry(path);
  // The path goes to the model before the callback, so that whoever is told of the change reads
  // the new one. Nothing is compared here: opening the same file again is reported too.
  m_model.SetModelPath(path);
  m_changed();
}

void CDepthSourcePanel::ChooseModel() {
  const QString path = QFileDialog::getOpenFileName(m_pParent, QStringLiteral("Open a 3-D model"),
                                                    ToQ(m_model.LastFolder()), QString::fromLatin1(kModelFilter));
  // The dialog gives an empty path when it is dismissed, and the model in use then stays.
  if (!path.isEmpty()) OpenModel(FromQ(path));
}

void CDepthSourcePanel::ShowOptions() {
  // Setting a control emits its change signal. Without this flag, setting the kind alone would
  // make OnControlChanged write the text, font and angles still in the other controls back over
  // the settings being shown.
  m_bShowing = true;
  const CStudioSettings& options = m_model.Options();
  const CDepthSourceSettings& source = options.m_source;
  m_pKind->setCurrentIndex(static_cast<int>(source.m_eKind));
  // Set only when it differs, so that the cursor stays where one types.
  if (m_pText->toPlainText() != ToQ(source.m_strText)) m_pText->setPlainText(ToQ(source.m_strText));
  std::string family;
  bool bold = false, italic = false;
  ParseStudioFontPattern(source.m_strFont, family, bold, italic);
  // A family that is not in the list is added. Otherwise the list would have no current item, and
  // the next change of any control would store an empty family name.
  if (m_pFamily->findData(ToQ(family)) < 0) m_pFamily->addItem(ToQ(family), ToQ(family));
  m_pFamily->setCurrentIndex(m_pFamily->findData(ToQ(family)));
  m_pStyle->setCurrentIndex((bold ? kBold : 0) | (italic ? kItalic : 0));
  // Any negative bevel shows as -1, the proportional one; 2.6 shows as 3. The setting keeps its
  // fraction until a control changes and OnControlChanged stores what the box holds.
  m_pBevel->setValue(source.m_dBevel < 0 ? -1 : static_cast<int>(std::lround(source.m_dBevel)));
  if (!source.m_strModel.empty()) AddModelEntry(source.m_strModel);
  // A path without an entry gives -1, which shows the placeholder.
  m_pModelList->setCurrentIndex(m_pModelList->findData(ToQ(source.m_strModel)));
  m_pYaw->setValue(static_cast<int>(std::lround(source.m_dYaw)));
  m_pPitch->setValue(static_cast<int>(std::lround(source.m_dPitch)));
  // Read back from the slider, so that the label shows the angle after rounding and after the
  // slider's limits.
  m_pYawValue->setText(QStringLiteral("%1°").arg(m_pYaw->value()));
  m_pPitchValue->setText(QStringLiteral("%1°").arg(m_pPitch->value()));
  m_bShowing = false;

  // Views are made of a depth picture: the other sources are for stereograms.
  const EStudioSource kind = StudioSourceOf(options);
  const bool text = kind == EStudioSource::kText;
  const bool model = kind == EStudioSource::kModel;
  m_pForm->setRowVisible(m_pKind, !options.m_views);
  // A row is found by the widget that fills it, which for the font is the box around the two
  // lists, hence the parent. The casts give the braced list one element type.
  for (QWidget* row : {static_cast<QWidget*>(m_pText), m_pFamily->parentWidget(), static_cast<QWidget*>(m_pBevel)})
    m_pForm->setRowVisible(row, text);
  m_pForm->setRowVisible(m_pModelBox, model);
  m_pForm->setRowVisible(m_pViewBox, model);
  m_pForm->setRowVisible(m_pDepthPicture, text || model);
  for (QWidget* widget : m_turning) {
    if (model) {
      widget->setCursor(Qt::OpenHandCursor);
    } else {
      widget->unsetCursor();
    }
  }
}

void CDepthSourcePanel::ShowDepth() {
  const CDepthMap* depth = m_model.Depth();
  // Without a depth map the old picture is cleared, so that it is not taken for the present
  // source's.
  if (depth == nullptr || depth->m_nWidth == 0) {
    m_pDepthPicture->clear();
    return;
  }
  // The image borrows the map's samples without copying them, so it must not outlive this call.
  // The row length is given because Qt otherwise expects rows padded to 4 bytes: 225 samples take
  // 450 bytes here, not 452.
  const QImage image(reinterpret_cast<const uchar*>(depth->m_depth.data()), depth->m_nWidth, depth->m_nHeight,
                     qsizetype(depth->m_nWidth) * 2, QImage::Format_Grayscale16);
  const qreal ratio = m_pDepthPicture->devicePixelRatioF();
  // Scaled to the screen's own pixels: at a ratio of 2 the bounds are 448 by 252, and a 4 to 3
  // depth becomes 336 by 252. Setting the ratio on the pixmap then shows it at half that size,
  // sharp.
  QPixmap pixmap = QPixmap::fromImage(
      image.scaled(m_pDepthPicture->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(ratio);
  m_pDepthPicture->setPixmap(pixmap);
}

void CDepthSourcePanel::OnControlChanged() {
  if (m_bShowing) return;
  // Starts from the settings in force, so that what this method does not read from a control, such
  // as the model's path, is kept.
  CDepthSourceSettings source = m_model.Options().m_source;
  source.m_eKind = static_cast<EStudioSource>(m_pKind->currentIndex());
  source.m_strText = FromQ(m_pText->toPlainText());
  const int style = m_pStyle->currentIndex();
  source.m_strFont =
      StudioFontPattern(FromQ(m_pFamily->currentData().toString()), (style & kBold) != 0, (style & kItalic) != 0);
  source.m_dBevel = m_pBevel->value();
  source.m_dYaw = m_pYaw->value();
  source.m_dPitch = m_pPitch->value();
  SetSource(source);
}

void CDepthSourcePanel::SetSource(const CDepthSourceSettings& source) {
  // A control or a drag that ends at the same values stops here, so the callback runs only for a
  // real change.
  if (source == m_model.Options().m_source) return;
  // The whole settings are copied and only the source replaced, so that everything else set in the
  // window stays. The model takes them before the callback runs.
  CStudioSettings options = m_model.Options();
  options.m_source = source;
  m_model.SetOptions(options);
  m_changed();
}

// A drag with the left button turns the model: the picture follows as it moves.
bool CDepthSourcePanel::eventFilter(QObject* watched, QEvent* event) {
  const bool model = StudioSourceOf(m_model.Options()) == EStudioSource::kModel;
  const QEvent::Type type = event->type();
  // The type is checked before the cast below, which holds only for mouse events. With a source
  // other than a model the widget handles its events as usual.
  if (!model || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
                 type != QEvent::MouseButtonRelease))
    return QObject::eventFilter(watched, event);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  auto* widget = static_cast<QWidget*>(watched);
  if (type == QEvent::MouseButtonPress) {
    // False passes the event on, so that other buttons still reach the widget.
    if (mouse->button() != Qt::LeftButton) return false;
    m_bDragging = true;
    // The global position does not depend on where the widget lies, so the distance stays right
    // even if the layout shifts during the drag.
    m_dragStart = mouse->globalPosition();
    m_dStartYaw = m_model.Options().m_source.m_dYaw;
    m_dStartPitch = m_model.Options().m_source.m_dPitch;
    widget->setCursor(Qt::ClosedHandCursor);
    return true;
  }
  // A move or release without a drag begun here belongs to the widget.
  if (!m_bDragging) return false;
  if (type == QEvent::MouseButtonRelease) {
    m_bDragging = false;
    widget->setCursor(Qt::OpenHandCursor);
    return true;
  }
  // The distance is taken from the press, not from the last move, and applied to the angles held
  // then. A pointer going from 100 to 130 and on to 140 gives 30 and then 40, so roundings do not
  // add up and returning to the start restores the view.
  const QPointF moved = mouse->globalPosition() - m_dragStart;
  CDepthSourceSettings source = m_model.Options().m_source;
  DragModelView(m_dStartYaw, m_dStartPitch, static_cast<std::int32_t>(std::lround(moved.x())),
                static_cast<std::int32_t>(std::lround(moved.y())), source.m_dYaw, source.m_dPitch);
  SetSource(source);
  return true;
}
