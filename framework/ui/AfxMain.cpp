// The dialog program's entry point: the toolkit's application object, then
// the framework's start-up with the program's application object.
#include <QApplication>

#include "framework/AfxSystem.h"
#include "framework/ui/AfxWin.h"

int main(int argc, char* argv[]) {
  AfxInitProcess();
  QApplication application(argc, argv);
  return AfxWinMain();
}
