// SPDX-License-Identifier: GPL-3.0-or-later
// Resource identifiers of the program; the framework's own, which its
// templates and string table use too, come with it.
#pragma once

#include "framework/AfxRes.h"

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_MAIN 102

// Icon.
#define IDR_MAINFRAME 128

// Controls.
#define IDC_SELECT_MASK 1001
#define IDC_SELECT_OBJECT 1003
#define IDC_START 1006
#define IDC_MASK 1007
#define IDC_OBJECT 1008

// System-menu command of the About item.
#define IDM_ABOUTBOX 0x0010

// Strings of the program.
#define IDS_ABOUTBOX 101
#define IDS_NOT_SUITABLE 102
#define IDS_COMPRESSED 103
#define IDS_NO_VIEWER 104
