// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog program's entry point: the toolkit's application object, then
// the framework's start-up with the program's application object.
#include <QApplication>

#include "framework/AfxSystem.h"
#include "framework/ui/AfxWin.h"

int main(int argc, char* argv[]) {
  AfxInitProcess();
  if (const int status = AfxCheckCommandLine(argc, argv); status >= 0) return status;
  AfxBeginDisplayOpen("dialog");
  QApplication application(argc, argv);
  AfxEndDisplayOpen();
  return AfxWinMain();
}
