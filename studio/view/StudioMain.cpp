// SPDX-License-Identifier: GPL-3.0-or-later
// The studio program's entry point.
#include "studio/view/StudioWindow.h"

int main(int argc, char* argv[]) { return StudioMain(argc, argv); }
