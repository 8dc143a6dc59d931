// SPDX-License-Identifier: GPL-3.0-or-later
// What the program may know of the terminal it runs in.
#pragma once

// Whether standard error is a terminal (and so may show a line redrawn in place).
bool AfxIsErrorOutputTerminal();

// The width of the terminal standard error is, in columns; 0 when it is
// none or does not say. Asked of the terminal again after it was resized.
unsigned AfxErrorOutputColumns();
