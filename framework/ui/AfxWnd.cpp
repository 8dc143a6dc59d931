// SPDX-License-Identifier: GPL-3.0-or-later
// Windows, controls, menus and painting.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "framework/ui/AfxQt.h"

namespace {

QPainter* PainterOf(HDC hDC) { return reinterpret_cast<QPainter*>(hDC); }

// The messages a control answers.
LRESULT SendControlMessage(QWidget* control, unsigned message, WPARAM wParam, LPARAM lParam) {
  auto* combo = qobject_cast<QComboBox*>(control);
  if (combo == nullptr) return 0;
  switch (message) {
    case CB_ADDSTRING: {
      combo->addItem(QString::fromUtf8(reinterpret_cast<const char*>(lParam)));
      return combo->count() - 1;
    }
    case CB_GETCOUNT:
      return combo->count();
    case CB_GETCURSEL:
      return combo->currentIndex();
    case CB_SETCURSEL: {
      // An index outside the list clears the selection and the edit field.
      const auto index = static_cast<std::intptr_t>(wParam);
      if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1);
        combo->clearEditText();
        return CB_ERR;
      }
      combo->setCurrentIndex(static_cast<int>(index));
      combo->setEditText(combo->itemText(static_cast<int>(index)));
      return index;
    }
    default:
      return 0;
  }
}

}  // namespace

int AfxMulDiv(int a, int b, int c) {
  return static_cast<int>((static_cast<std::int64_t>(a) * b + c / 2) / c);
}

namespace {

// The faces the templates name, drawn in their metric twins from the fonts
// the package depends on (fonts-liberation): the same advance widths, so the
// controls keep the sizes the templates give them, whatever else is installed.
struct CFaceTwin {
  const char* templateFace;
  const char* installedFace;
  QFont::StyleHint hint;
};
constexpr CFaceTwin kFaceTwins[] = {
    {"Times New Roman", "Liberation Serif", QFont::Serif},
    {"Arial", "Liberation Sans", QFont::SansSerif},
    {"Courier New", "Liberation Mono", QFont::Monospace},
};

}  // namespace

QFont AfxTemplateFont(const DialogTemplate& dialogTemplate) {
  const QString face = QString::fromUtf8(dialogTemplate.fontName);
  QFont font(face);
  for (const CFaceTwin& twin : kFaceTwins)
    if (face.compare(QLatin1String(twin.templateFace), Qt::CaseInsensitive) == 0) {
      font.setFamilies({QString::fromLatin1(twin.installedFace), face});
      font.setStyleHint(twin.hint);
    }
  // Points become a whole number of pixels, as the original platform rounds them.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int dpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : 96;
  font.setPixelSize(AfxMulDiv(dialogTemplate.pointSize, dpi, 72));
  return font;
}

CDialogBaseUnits AfxBaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(letters + 26) / 52, metrics.height()};
}

QRect AfxDialogUnitsToPixels(const QRect& dialogUnits, CDialogBaseUnits units) {
  return {AfxMulDiv(dialogUnits.x(), units.cx, 4), AfxMulDiv(dialogUnits.y(), units.cy, 8),
          AfxMulDiv(dialogUnits.width(), units.cx, 4), AfxMulDiv(dialogUnits.height(), units.cy, 8)};
}

int GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    default:
      return 0;
  }
}

CCmdTarget::Handler CCmdTarget::FindCommand(unsigned /*nID*/) { return {}; }

bool CMenu::AppendMenu(unsigned nFlags, unsigned nIDNewItem, const std::string& text) {
  m_items.push_back({nFlags, nIDNewItem, text});
  return true;
}

std::unique_ptr<CMenu> AfxCreateSystemMenu() {
  auto menu = std::make_unique<CMenu>();
  menu->AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  return menu;
}

CWnd::CWnd() = default;

CWnd::~CWnd() = default;

void CWnd::SetWindowText(const std::string& text) {
  QWidget* widget = AfxWidgetFromHandle(m_hWnd);
  const QString value = AfxToQString(text);
  if (auto* combo = qobject_cast<QComboBox*>(widget))
    combo->setEditText(value);
  else if (auto* button = qobject_cast<QAbstractButton*>(widget))
    button->setText(value);
  else if (auto* label = qobject_cast<QLabel*>(widget))
    label->setText(value);
  else if (widget != nullptr)
    widget->setWindowTitle(value);
}

void CWnd::GetWindowText(std::string& rString) const {
  QWidget* widget = AfxWidgetFromHandle(m_hWnd);
  QString value;
  if (auto* combo = qobject_cast<QComboBox*>(widget))
    value = combo->currentText();
  else if (auto* button = qobject_cast<QAbstractButton*>(widget))
    value = button->text();
  else if (auto* label = qobject_cast<QLabel*>(widget))
    value = label->text();
  else if (widget != nullptr)
    value = widget->windowTitle();
  rString = AfxFromQString(value);
}

LRESULT CWnd::SendMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
  QWidget* widget = AfxWidgetFromHandle(m_hWnd);
  if (widget == nullptr) return 0;
  switch (message) {
    case WM_COMMAND:
      return OnCommand(static_cast<unsigned>(wParam & 0xFFFF)) ? 1 : 0;
    case WM_SYSCOMMAND:
      OnSysCommand(static_cast<unsigned>(wParam), lParam);
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(OnQueryDragIcon());
    case WM_ICONERASEBKGND:
      if (QPainter* painter = PainterOf(reinterpret_cast<HDC>(wParam)))
        painter->fillRect(widget->rect(), widget->palette().window());
      return 1;
    default:
      return SendControlMessage(widget, message, wParam, lParam);
  }
}

LRESULT CWnd::SendDlgItemMessage(int nID, unsigned message, WPARAM wParam, LPARAM lParam) {
  auto* window = dynamic_cast<CDialogWindow*>(AfxWidgetFromHandle(m_hWnd));
  QWidget* control = window != nullptr ? window->Control(nID) : nullptr;
  return control != nullptr ? SendControlMessage(control, message, wParam, lParam) : 0;
}

bool CWnd::OnCommand(unsigned nID) {
  Handler handler = FindCommand(nID);
  if (!handler && AfxGetApp() != nullptr) handler = AfxGetApp()->FindCommand(nID);
  if (!handler) return false;
  AfxCallCommand(handler);
  return true;
}

CMenu* CWnd::GetSystemMenu(bool bRevert) {
  if (!m_pSystemMenu) return nullptr;
  if (bRevert) {
    m_pSystemMenu = AfxCreateSystemMenu();
    return nullptr;
  }
  return m_pSystemMenu.get();
}

HICON CWnd::SetIcon(HICON hIcon, bool bBigIcon) {
  HICON& slot = bBigIcon ? m_hIconBig : m_hIconSmall;
  const HICON previous = slot;
  slot = hIcon;
  if (QWidget* widget = AfxWidgetFromHandle(m_hWnd)) {
    QIcon icon;
    if (m_hIconBig != nullptr) icon.addPixmap(m_hIconBig->icon.pixmap(32, 32));
    if (m_hIconSmall != nullptr) icon.addPixmap(m_hIconSmall->icon.pixmap(16, 16));
    widget->setWindowIcon(icon);
  }
  return previous;
}

bool CWnd::IsIconic() const {
  QWidget* widget = AfxWidgetFromHandle(m_hWnd);
  return widget != nullptr && widget->isMinimized();
}

void CWnd::GetClientRect(CRect* lpRect) const {
  QWidget* widget = AfxWidgetFromHandle(m_hWnd);
  *lpRect = widget != nullptr ? CRect{0, 0, widget->width(), widget->height()} : CRect{};
}

void CWnd::WinHelp(std::uint32_t dwData, unsigned nCmd) {
  QWidget* widget = AfxWidgetFromHandle(m_hWnd);
  const CWinApp* app = AfxGetApp();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool started = ::WinHelp(widget != nullptr ? AfxHandleFromWidget(widget->window()) : nullptr,
                                 app != nullptr ? app->m_strHelpFilePath : std::string(), nCmd, dwData);
  QApplication::restoreOverrideCursor();
  if (!started) AfxMessageBox(AfxLoadString(AFX_IDP_FAILED_TO_LAUNCH_HELP));
}

void CWnd::OnSysCommand(unsigned nID, LPARAM /*lParam*/) {
  if ((nID & 0xFFF0) == SC_CLOSE) SendMessage(WM_CLOSE);
}

void CWnd::OnClose() {}

void CWnd::OnDestroy() {}

void CWnd::OnPaint() {}

HICON CWnd::OnQueryDragIcon() { return m_hIconBig; }

int CComboBox::AddString(const std::string& text) {
  return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int CComboBox::SetCurSel(int nSelect) {
  return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect)));
}

int CComboBox::GetCount() { return static_cast<int>(SendMessage(CB_GETCOUNT)); }

CPaintDC::CPaintDC(CWnd* pWnd) {
  QWidget* widget = pWnd != nullptr ? AfxWidgetFromHandle(pWnd->GetSafeHwnd()) : nullptr;
  if (widget != nullptr) m_hDC = reinterpret_cast<HDC>(new QPainter(widget));
}

CPaintDC::~CPaintDC() { delete PainterOf(m_hDC); }

bool CPaintDC::DrawIcon(int x, int y, HICON hIcon) {
  QPainter* painter = PainterOf(m_hDC);
  if (painter == nullptr || hIcon == nullptr) return false;
  const int cx = GetSystemMetrics(SM_CXICON);
  const int cy = GetSystemMetrics(SM_CYICON);
  painter->drawPixmap(x, y, hIcon->icon.pixmap(cx, cy));
  return true;
}
