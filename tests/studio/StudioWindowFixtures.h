// SPDX-License-Identifier: GPL-3.0-or-later
// What the studio window's tests share: finding its controls, its drop
// handler in reach, the noise texture they render, olmaris-cli run in the
// test's folder and the test program's start-up.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QString>
#include <QTest>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/AfxSystem.h"
#include "studio/view/StudioWindow.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"

// The window's control called `name`; the test ends when there is none.
template <class T>
T* Child(QWidget& window, const char* name) {
  T* child = window.findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) qFatal("no control %s", name);
  return child;
}

// The window with its drop handler in reach: the offscreen platform runs no drag of its own.
class CDropWindow : public CStudioWindow {
 public:
  using CStudioWindow::CStudioWindow;
  using CStudioWindow::dropEvent;
};

// A 24-bit noise texture of 48 × 24.
inline std::vector<std::uint8_t> NoiseTextureBmp() {
  return MakeBmp({.width = 48, .height = 24, .bitCount = 24,
                  .pixel = [](std::int32_t x, std::int32_t y) { return std::uint32_t(x * 5 ^ y * 11) * 2246822519u; }});
}

// Each test starts from the window's defaults.
inline void ForgetStudioSettings() {
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "olmaris", "olmaris-studio").clear();
}

// olmaris-cli's exit status, run with `args` in `folder`.
inline int RunCliIn(const std::string& folder, const std::string& args) {
  return ShellStatus("cd '" + folder + "' && '" OLMARIS_CLI "' " + args);
}

// The test program's main(): the offscreen platform and a timeout per test
// function unless told otherwise, and a config folder of the test's own,
// never the user's (its path in `configHome` when given).
inline int RunStudioWindowTests(int argc, char* argv[], QObject& tests, std::string* configHome = nullptr) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) qputenv("QTEST_FUNCTION_TIMEOUT", "120000");
  CScratchDir config;
  if (configHome != nullptr) *configHome = config.Path();
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path()));
  AfxInitProcess();
  QApplication application(argc, argv);
  return QTest::qExec(&tests, argc, argv);
}
