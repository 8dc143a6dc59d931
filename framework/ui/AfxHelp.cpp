// SPDX-License-Identifier: GPL-3.0-or-later
// The help viewer: one window showing a topic of a help file at a time.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "framework/AfxSystem.h"
#include "framework/AfxHelpFile.h"
#include "framework/ui/AfxQt.h"

namespace {

// A top-level window of its own, so that a modal dialog does not block it.
class CHelpWindow : public QWidget {
 public:
  CHelpWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("AfxHelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_pText = new QTextBrowser(this);
    m_pText->setObjectName(QStringLiteral("AfxHelpText"));
    m_pText->setOpenLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pText);
    resize(460, 420);
    connect(m_pText, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { OnLink(url); });
    auto* closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
  }

  void ShowTopic(const CHelpFile& file, const CHelpTopic& topic) {
    m_file = file;
    setWindowTitle(AfxToQString(file.strTitle.empty() ? AfxGetAppTitle() + " Help" : file.strTitle));
    setProperty("afxHelpContext", topic.nContext);
    m_pText->setHtml(QStringLiteral("<h2>%1</h2>").arg(AfxToQString(topic.strHeading).toHtmlEscaped()) +
                     AfxToQString(topic.strBody));
  }

 private:
  // "topic:CONTEXT" links lead to other topics of the same file.
  void OnLink(const QUrl& url) {
    if (url.scheme() != QStringLiteral("topic")) return;
    bool ok = false;
    const uint context = url.path().toUInt(&ok, 0);
    if (!ok) return;
    if (const CHelpTopic* topic = m_file.Find(context)) ShowTopic(m_file, *topic);
  }

  QTextBrowser* m_pText;
  CHelpFile m_file;
};

QPointer<CHelpWindow> g_pHelpWindow;

// Beside the program's window, so that both stay visible.
void PlaceBeside(QWidget* help, QWidget* main) {
  if (main == nullptr || !main->isVisible()) return;
  const QScreen* screen = main->screen();
  if (screen == nullptr) return;
  const QRect frame = main->frameGeometry();
  // The help window is not shown yet; its frame will be like the dialog's.
  const QRect client = main->geometry();
  const QMargins decorations(client.left() - frame.left(), client.top() - frame.top(),
                             frame.right() - client.right(), frame.bottom() - client.bottom());
  const QRect placed = AfxPlaceHelpWindow(screen->availableGeometry(), frame, decorations, help->size());
  help->resize(placed.size().shrunkBy(decorations));
  // A top-level window's position is its frame's.
  help->move(placed.topLeft());
}

}  // namespace

QRect AfxPlaceHelpWindow(const QRect& area, const QRect& mainFrame, const QMargins& decorations,
                         const QSize& preferred) {
  constexpr int kGap = 8;
  const QSize minimum(kHelpMinimumWidth, kHelpMinimumHeight);
  const int frameWidth = decorations.left() + decorations.right();
  const int frameHeight = decorations.top() + decorations.bottom();
  // The free strips beside, below and above the dialog, in that order of preference.
  const QRect strips[] = {
      QRect(QPoint(mainFrame.right() + 1 + kGap, area.top()), area.bottomRight()),
      QRect(area.topLeft(), QPoint(mainFrame.left() - 1 - kGap, area.bottom())),
      QRect(QPoint(area.left(), mainFrame.bottom() + 1 + kGap), area.bottomRight()),
      QRect(area.topLeft(), QPoint(area.right(), mainFrame.top() - 1 - kGap)),
  };
  // The window (frame included) a strip holds, the preferred size where it fits.
  auto fitted = [&](const QRect& strip) {
    const QSize room(strip.width() - frameWidth, strip.height() - frameHeight);
    return preferred.boundedTo(room);
  };
  // Aligned with the dialog's top (or left) edge, kept inside the strip.
  auto placeIn = [&](const QRect& strip, int index, QSize size) {
    QRect window(QPoint(0, 0), size.grownBy(decorations));
    const bool beside = index < 2;
    if (beside) {
      window.moveTop(std::clamp(mainFrame.top(), strip.top(), std::max(strip.top(), strip.bottom() - window.height() + 1)));
      if (index == 0)
        window.moveLeft(strip.left());
      else
        window.moveRight(strip.right());
    } else {
      window.moveLeft(std::clamp(mainFrame.left(), strip.left(), std::max(strip.left(), strip.right() - window.width() + 1)));
      if (index == 2)
        window.moveTop(strip.top());
      else
        window.moveBottom(strip.bottom());
    }
    return window;
  };

  for (int i = 0; i < 4; ++i)
    if (fitted(strips[i]) == preferred) return placeIn(strips[i], i, preferred);
  // No strip holds the whole window: the roomiest one that holds a usable
  // one, an earlier strip kept unless a later one is a tenth larger.
  int best = -1;
  long long bestArea = 0;
  for (int i = 0; i < 4; ++i) {
    const QSize size = fitted(strips[i]);
    const long long room = static_cast<long long>(size.width()) * size.height();
    if (size.width() >= minimum.width() && size.height() >= minimum.height() && room * 10 > bestArea * 11) {
      best = i;
      bestArea = room;
    }
  }
  if (best >= 0) return placeIn(strips[best], best, fitted(strips[best]));
  // A screen too small for both: at its right edge, over part of the dialog.
  QRect window(QPoint(0, 0), preferred.grownBy(decorations));
  window.moveTopRight(QPoint(area.right(), mainFrame.top()));
  if (window.bottom() > area.bottom()) window.moveBottom(area.bottom());
  if (window.top() < area.top()) window.moveTop(area.top());
  return window;
}

bool WinHelp(HWND hWndMain, const std::string& helpFile, unsigned uCommand, std::uintptr_t dwData) {
  switch (uCommand) {
    case HELP_QUIT:
      if (g_pHelpWindow) {
        g_pHelpWindow->hide();
        g_pHelpWindow->deleteLater();
        g_pHelpWindow = nullptr;
      }
      return true;
    case HELP_CONTEXT: {
      CHelpFile file;
      if (!LoadHelpFile(helpFile, file)) return false;
      const CHelpTopic* topic = file.Find(static_cast<std::uint32_t>(dwData));
      if (topic == nullptr) return false;
      if (!g_pHelpWindow) {
        QWidget* main = AfxWidgetFromHandle(hWndMain);
        g_pHelpWindow = new CHelpWindow;
        // The program's icon, as the window it helps with shows it.
        if (main != nullptr) g_pHelpWindow->setWindowIcon(main->windowIcon());
        PlaceBeside(g_pHelpWindow, main);
      }
      g_pHelpWindow->ShowTopic(file, *topic);
      g_pHelpWindow->show();
      g_pHelpWindow->raise();
      g_pHelpWindow->activateWindow();
      return true;
    }
    default:
      return false;
  }
}

QWidget* AfxGetHelpWindow() { return g_pHelpWindow.data(); }
