// Resource identifiers of the program and of the framework strings it carries.
#pragma once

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

// Standard dialog buttons.
#define IDOK 1
#define IDCANCEL 2

// Framework commands.
#define ID_APP_ABOUT 57664
#define ID_HELP 57670

// Framework strings.
#define AFX_IDS_UNNAMED_FILE 61446
#define AFX_IDP_FAILED_MEMORY_ALLOC 61475
#define AFX_IDP_FAILED_TO_LAUNCH_HELP 61703
#define AFX_IDP_FILE_NONE 61856  // 61856 + CFileException cause, up to 61870
