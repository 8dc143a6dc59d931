// SPDX-License-Identifier: GPL-3.0-or-later
// The window half of the platform layer: the application object, modal
// dialogs built from the templates in res/, their controls, the file-open
// dialog, help and icons. The program's classes derive from these; the
// toolkit behind them stays inside the layer's sources.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/AfxHost.h"
#include "framework/AfxRes.h"

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Handles are opaque to the program.
struct AfxWindowHandle;
struct AfxIconHandle;
struct AfxPaintHandle;
using HWND = AfxWindowHandle*;
using HICON = AfxIconHandle*;
using HDC = AfxPaintHandle*;

// Messages the layer answers in SendMessage.
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_ICONERASEBKGND = 0x0027;  // wParam: the HDC to erase
constexpr unsigned WM_QUERYDRAGICON = 0x0037;
constexpr unsigned WM_COMMAND = 0x0111;  // wParam: the command id
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr unsigned CB_ADDSTRING = 0x0143;  // lParam: the UTF-8 text
constexpr unsigned CB_GETCOUNT = 0x0146;
constexpr unsigned CB_GETCURSEL = 0x0147;
constexpr unsigned CB_SETCURSEL = 0x014E;  // wParam: the index
constexpr LRESULT CB_ERR = -1;

constexpr unsigned SC_CLOSE = 0xF060;

constexpr unsigned MF_STRING = 0x0000;
constexpr unsigned MF_SEPARATOR = 0x0800;

constexpr unsigned HELP_CONTEXT = 0x0001;
constexpr unsigned HELP_QUIT = 0x0002;

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
int GetSystemMetrics(int nIndex);

constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x0002;  // save dialogs only

struct CRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

class CCmdTarget {
 public:
  using Handler = std::function<void()>;
  virtual ~CCmdTarget() = default;

  // The handler of command nID, or an empty one when this object has none.
  virtual Handler FindCommand(unsigned nID);
};

// A window's menu; the layer shows the system menu as the dialog's context menu.
class CMenu {
 public:
  struct Item {
    unsigned nFlags;
    unsigned nID;
    std::string text;
  };

  bool AppendMenu(unsigned nFlags, unsigned nIDNewItem = 0, const std::string& text = {});
  const std::vector<Item>& GetItems() const { return m_items; }

 private:
  std::vector<Item> m_items;
};

class CDataExchange;
class CDialogWindow;

class CWnd : public CCmdTarget {
 public:
  CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override;

  HWND GetSafeHwnd() const { return m_hWnd; }

  void SetWindowText(const std::string& text);
  void GetWindowText(std::string& rString) const;

  LRESULT SendMessage(unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendDlgItemMessage(int nID, unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);

  // Runs command nID: this window's handler, else the application's. False
  // when neither has one. Framework exceptions end it with their report.
  bool OnCommand(unsigned nID);

  // Null when the window has no system menu.
  CMenu* GetSystemMenu(bool bRevert);
  HICON SetIcon(HICON hIcon, bool bBigIcon);
  bool IsIconic() const;
  void GetClientRect(CRect* lpRect) const;

  // Calls the help viewer with this window's top-level window and the
  // application's help file; a failure shows the framework's message.
  void WinHelp(std::uint32_t dwData, unsigned nCmd = HELP_CONTEXT);

  // Calls OnTimer(nIDEvent) every nElapse milliseconds from the message loop
  // until KillTimer or the window's end; setting it again restarts it.
  // Returns nIDEvent, or 0 when the window does not exist.
  std::uintptr_t SetTimer(std::uintptr_t nIDEvent, unsigned nElapse);
  // False when no such timer runs.
  bool KillTimer(std::uintptr_t nIDEvent);

 protected:
  virtual void OnSysCommand(unsigned nID, LPARAM lParam);
  virtual void OnClose();
  virtual void OnDestroy();
  virtual void OnPaint();
  virtual HICON OnQueryDragIcon();
  virtual void OnTimer(std::uintptr_t nIDEvent);

  HWND m_hWnd = nullptr;

 private:
  friend class CDialog;
  friend class CDialogWindow;
  friend void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

  std::unique_ptr<CMenu> m_pSystemMenu;
  HICON m_hIconBig = nullptr;
  HICON m_hIconSmall = nullptr;
};

class CComboBox : public CWnd {
 public:
  int AddString(const std::string& text);
  int SetCurSel(int nSelect);  // -1 clears the selection and the edit field
  int GetCount();
};

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* pDlgWnd, bool bSaveAndValidate)
      : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate) {}
  CDialog* m_pDlgWnd;
  bool m_bSaveAndValidate;
};

// Binds rControl to the dialog's control nIDC the first time it runs.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

struct AfxModalLoop;

class CDialog : public CWnd {
 public:
  explicit CDialog(unsigned nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // Builds the window from the template and runs it until EndDialog; its
  // owner (the parent, else the main window) takes no input meanwhile.
  // Returns what EndDialog got, or -1 when the dialog cannot be made.
  virtual std::intptr_t DoModal();
  void EndDialog(int nResult);
  bool UpdateData(bool bSaveAndValidate = true);

  unsigned GetHelpContext() const { return HID_BASE_RESOURCE + m_nIDHelp; }

  unsigned m_nIDHelp;

 protected:
  // The standard initialisation: the template's initialisation data, the
  // data exchange, the Help button shown only when ID_HELP has a handler.
  // True lets the focus go to the first control in tab order.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual void OnOK();
  virtual void OnCancel();
  Handler FindCommand(unsigned nID) override;
  void OnClose() override;

 private:
  friend class CDialogWindow;
  friend void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

  bool ExecuteDlgInit();

  unsigned m_nIDTemplate;
  CWnd* m_pParentWnd;
  std::vector<CWnd*> m_boundControls;
  AfxModalLoop* m_pModalLoop = nullptr;
  std::intptr_t m_nModalResult = -1;
  bool m_bEnded = false;
};

// Paints a window; only inside its OnPaint.
class CPaintDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  ~CPaintDC();

  HDC GetSafeHdc() const { return m_hDC; }
  bool DrawIcon(int x, int y, HICON hIcon);

 private:
  HDC m_hDC = nullptr;
};

// The file-open (or save) dialog. The filter is "description|pattern|...|",
// closed by a second '|'; patterns of one entry are separated by ';'.
class CFileDialog {
 public:
  CFileDialog(bool bOpenFileDialog, std::string defExt = {}, std::string fileName = {},
              std::uint32_t dwFlags = OFN_OVERWRITEPROMPT,
              std::string filter = {}, CWnd* pParentWnd = nullptr);

  // IDOK or IDCANCEL. On IDOK the current directory becomes the chosen
  // file's, as the original platform's dialog leaves it.
  std::intptr_t DoModal();
  std::string GetPathName() const { return m_strPathName; }

 private:
  bool m_bOpenFileDialog;
  std::string m_strDefExt;
  std::string m_strFileName;
  std::uint32_t m_dwFlags;
  std::string m_strFilter;
  CWnd* m_pParentWnd;
  std::string m_strPathName;
};

class CWinApp : public CCmdTarget {
 public:
  // The one application object, constructed before the program starts.
  CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  ~CWinApp() override;

  // False ends the program without running its message loop.
  virtual bool InitInstance();
  virtual int Run();
  virtual int ExitInstance();

  // The three-dimensional look of controls: the system draws it anyway.
  bool Enable3dControls();
  // Shared and never freed, as resource icons are.
  HICON LoadIcon(unsigned nIDResource) const;

  void WinHelp(std::uint32_t dwData, unsigned nCmd = HELP_CONTEXT);
  // The standard help command: help at the context of the dialog that
  // holds the focus.
  void OnHelp();

  // What --help prints, and what --version prints after the application
  // title; both are answered before any window or display is needed.
  virtual std::string GetUsage() const;
  virtual std::string GetVersion() const;

  CWnd* m_pMainWnd = nullptr;
  // Set by AfxWinInit: beside the executable, else in the data folder.
  std::string m_strHelpFilePath;
  // Set by AfxWinInit: the command line after the program's name, without
  // the options the toolkit takes for itself.
  std::vector<std::string> m_arguments;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// Support for controls of other components in dialog templates; none of
// this program's templates holds one.
void AfxEnableControlContainer();

// The help viewer. HELP_CONTEXT shows the topic dwData of helpFile in the
// help window, HELP_QUIT closes that window. False when it fails.
bool WinHelp(HWND hWndMain, const std::string& helpFile, unsigned uCommand, std::uintptr_t dwData);

// Message boxes owned by the application's main window and captioned with
// the application title; programs started for real.
class CWindowHost : public CHost {
 public:
  void MessageBox(const std::string& text, unsigned type) override;
  void WinExec(const std::string& commandLine, int show) override;
};

// Sets up the toolkit side once its application exists: the look, the help
// file's path. The layer's main() calls it before InitInstance.
void AfxWinInit();

// What the layer's main() does before the toolkit starts: answers --help and
// --version (status 0), and refuses to start without a display with one line
// on standard error (status 2). -1 when the program goes on.
int AfxCheckCommandLine(int argc, char* argv[]);

// Without a display, says so in one line on standard error, naming what
// cannot be shown ("dialog", "window"), and gives status 2; -1 when the
// toolkit may start.
int AfxCheckDisplay(int argc, char* argv[], const std::string& shown);

// Brackets the toolkit's start: a display that cannot be opened ends the
// program with one line on standard error (naming what cannot be shown) and
// status 2 instead of an abort; the toolkit's own start-up warnings are kept
// back until it has started.
void AfxBeginDisplayOpen(const std::string& shown);
void AfxEndDisplayOpen();

// What the layer's main() runs: AfxWinInit, InitInstance (and Run when it
// returns true) under a CWindowHost, then ExitInstance, whose result it returns.
int AfxWinMain();
