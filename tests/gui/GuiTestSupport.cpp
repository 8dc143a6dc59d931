// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuiTestSupport.h"

#include <unistd.h>

#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/AfxSystem.h"
#include "support/BmpBuilder.h"

namespace {

int g_nMessageBoxes = 0;

// Counts the message boxes as they show.
class CBoxCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) != nullptr) ++g_nMessageBoxes;
    return false;
  }
};

}  // namespace

std::intptr_t RunMainDialog(CDialog& dialog, const std::function<void(CDialogWindow&)>& steps) {
  CWinApp* app = AfxGetApp();
  CWnd* previous = app->m_pMainWnd;
  app->m_pMainWnd = &dialog;
  QTimer::singleShot(0, [&dialog, &steps] {
    auto* window = dynamic_cast<CDialogWindow*>(AfxWidgetFromHandle(dialog.GetSafeHwnd()));
    if (window == nullptr) return;
    if (QTest::qWaitForWindowActive(window))
      steps(*window);
    else
      QTest::qFail("the dialog never became active", __FILE__, __LINE__);
    // Unless the steps ended it: the window is gone by then, and the call with it.
    QTimer::singleShot(0, window, [&dialog] { dialog.EndDialog(kLeftOpen); });
  });
  const std::intptr_t result = dialog.DoModal();
  app->m_pMainWnd = previous;
  return result;
}

CDialogWindow* FindDialogWindow(unsigned id) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = dynamic_cast<CDialogWindow*>(widget);
    if (window != nullptr && window->isVisible() && window->Template().id == id) return window;
  }
  return nullptr;
}

CAnswer::CAnswer(std::function<QWidget*(QWidget*)> match, std::function<void(QWidget*)> answer) {
  m_timer.setInterval(10);
  QObject::connect(&m_timer, &QTimer::timeout, [this, match, answer] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      QWidget* found = widget->isVisible() ? match(widget) : nullptr;
      if (found == nullptr) continue;
      m_timer.stop();
      // Let the window's own loop start before answering.
      QTest::qWait(20);
      answer(found);
      m_bDone = true;
      // A failed check leaves the window open: close it, unless the answer did
      // (the window is gone by then, and the call with it).
      QTimer::singleShot(0, found, [found] {
        if (auto* dialog = dynamic_cast<CDialogWindow*>(found))
          dialog->Dialog().EndDialog(kLeftOpen);
        else
          found->close();
      });
      return;
    }
  });
  m_timer.start();
}

CAnswer WhenDialogShown(unsigned id, const std::function<void(CDialogWindow&)>& answer) {
  return CAnswer(
      [id](QWidget* w) -> QWidget* {
        auto* window = dynamic_cast<CDialogWindow*>(w);
        return window != nullptr && window->Template().id == id ? window : nullptr;
      },
      [answer](QWidget* w) { answer(*dynamic_cast<CDialogWindow*>(w)); });
}

int MessageBoxesShown() { return g_nMessageBoxes; }

void AwaitAcceleratorClick(QAbstractButton* button) {
  // The click comes right after the button comes up, in the same call.
  QTRY_VERIFY_WITH_TIMEOUT(!button->isDown(), 10000);
}

void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }
}

CWorkFolder::CWorkFolder() : m_previousDir(AfxGetCurrentDirectory()) {
  const char* path = std::getenv("PATH");
  m_previousPath = path != nullptr ? path : "";
  std::filesystem::create_directory(m_dir / "bin");
  WriteViewer("pbrush.exe");
  ::setenv("PATH", ((m_dir / "bin") + ":" + m_previousPath).c_str(), 1);
  if (::chdir(m_dir.Path().c_str()) != 0) throw std::runtime_error("cannot enter the work folder");
}

CWorkFolder::~CWorkFolder() {
  ::setenv("PATH", m_previousPath.c_str(), 1);
  if (::chdir(m_previousDir.c_str()) != 0) ::chdir("/");
}

void CWorkFolder::WriteSampleBitmaps() const {
  WriteBytes(*this / "MaskPanda.bmp",
             MakeBmp({.width = 40, .height = 12, .bitCount = 24,
                      .pixel = [](std::int32_t x, std::int32_t y) { return std::uint32_t(x * 7 + y * 13) * 2654435761u; }}));
  WriteBytes(*this / "ObjHeart.bmp",
             MakeBmp({.width = 64, .height = 30, .bitCount = 24,
                      .pixel = [](std::int32_t x, std::int32_t y) {
                        return x > 20 && x < 44 && y > 8 && y < 22 ? 0xFFFFFFu : 0u;
                      }}));
}

void CWorkFolder::WriteViewer(const std::string& name, const std::string& ending) const {
  const std::string viewer = m_dir / ("bin/" + name);
  std::ofstream script(viewer);
  // Written under another name first, so that a half-written file is never
  // read; its own PATH, which need not hold the tools.
  script << "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n"
         << ending << "\n";
  script.close();
  std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
}

void CWorkFolder::RemoveViewer(const std::string& name) const { std::filesystem::remove(m_dir / ("bin/" + name)); }

void CWorkFolder::OnlyFakeViewers() const { ::setenv("PATH", (m_dir / "bin").c_str(), 1); }

std::string CWorkFolder::ViewerArguments(const std::string& viewer) const {
  std::ifstream in(*this / ("bin/" + viewer + ".args"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int RunGuiTests(int argc, char* argv[], QObject& tests) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) qputenv("QTEST_FUNCTION_TIMEOUT", "20000");
  AfxInitProcess();
  QApplication application(argc, argv);
  AfxWinInit();
  CBoxCounter counter;
  application.installEventFilter(&counter);
  CWindowHost host;
  CHostScope scope(host);
  return QTest::qExec(&tests, argc, argv);
}
