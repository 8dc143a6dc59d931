// SPDX-License-Identifier: GPL-3.0-or-later
// What the dialog tests share: the test program's start-up, running a
// dialog modally with test steps inside its loop, answering the windows it
// opens, and a working folder with bitmaps and a fake viewer.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "framework/ui/AfxQt.h"
#include "support/TestSupport.h"

// What DoModal returns when the steps left the dialog open.
constexpr int kLeftOpen = 4242;

// Runs `dialog` as the application's main window; `steps` run once its loop
// runs and its window is active, and the dialog ends after them when they
// left it open. Returns what DoModal returned.
std::intptr_t RunMainDialog(CDialog& dialog, const std::function<void(CDialogWindow&)>& steps);

// A dialog window on screen built from template `id`, or null.
CDialogWindow* FindDialogWindow(unsigned id);

// Calls `answer` with the first window that shows for which `match` gives
// non-null, polling from inside whatever loop runs, for as long as it lives.
class CAnswer {
 public:
  CAnswer(std::function<QWidget*(QWidget*)> match, std::function<void(QWidget*)> answer);
  CAnswer(const CAnswer&) = delete;
  CAnswer& operator=(const CAnswer&) = delete;

  bool Done() const { return m_bDone; }

 private:
  QTimer m_timer;
  bool m_bDone = false;
};

template <class T>
CAnswer WhenShown(const std::function<void(T*)>& answer) {
  return CAnswer([](QWidget* w) -> QWidget* { return dynamic_cast<T*>(w); },
                 [answer](QWidget* w) { answer(dynamic_cast<T*>(w)); });
}

CAnswer WhenDialogShown(unsigned id, const std::function<void(CDialogWindow&)>& answer);

// How many message boxes have been shown since the program started.
int MessageBoxesShown();

// Waits until a button an accelerator pressed has been clicked: the toolkit
// shows it down for a moment first. Returns at once when it is not down.
void AwaitAcceleratorClick(QAbstractButton* button);

// Types text one key event per character, as a user does (non-ASCII too).
void TypeText(QWidget* widget, const QString& text);

// The working folder of one test: the current directory while it lives,
// with a fake paint program on PATH that records its arguments.
class CWorkFolder {
 public:
  CWorkFolder();
  CWorkFolder(const CWorkFolder&) = delete;
  CWorkFolder& operator=(const CWorkFolder&) = delete;
  ~CWorkFolder();

  const std::string& Path() const { return m_dir.Path(); }
  std::string operator/(const std::string& name) const { return m_dir / name; }

  // A small mask and object under the lists' preselected names.
  void WriteSampleBitmaps() const;
  // The viewer's arguments, one a line, once it has run; empty before.
  std::string ViewerArguments() const { return ViewerArguments("pbrush.exe"); }
  std::string ViewerArguments(const std::string& viewer) const;
  // A fake viewer `name` in the folder's bin that records its arguments as
  // the paint program does, then runs `ending` (say "exit 1"); with
  // OnlyFakeViewers, the system's own viewers are out of reach.
  void WriteViewer(const std::string& name, const std::string& ending = "") const;
  void RemoveViewer(const std::string& name) const;
  void OnlyFakeViewers() const;

 private:
  CScratchDir m_dir;
  std::string m_previousDir;
  std::string m_previousPath;
};

// The test program's main(): the offscreen platform unless told otherwise,
// a timeout per test function, the layer's start-up and its message boxes.
int RunGuiTests(int argc, char* argv[], QObject& tests);

#define OLMARIS_GUI_TEST_MAIN(TestClass)          \
  int main(int argc, char* argv[]) {              \
    TestClass tests;                              \
    return RunGuiTests(argc, argv, tests);        \
  }
