// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog: the two lists, their browse buttons, Start, Help, About, Exit.
#include "app/MainDlg.h"

#include "app/AboutDlg.h"
#include "app/GenerateCommand.h"
#include "framework/AfxHost.h"
#include "framework/AfxSystem.h"
#include "image/DibImage.h"
#include "res/resource.h"
#include "stereo/StereoImage.h"

namespace {

// How often the dialog looks whether the viewer has started.
constexpr std::uintptr_t kViewerTimer = 1;
constexpr unsigned kViewerPollMilliseconds = 100;

// Start's host: its boxes go to the dialog's host; the viewer is started
// here, so that the dialog can learn whether it showed the stereogram.
class CViewerWatchHost : public CHost {
 public:
  explicit CViewerWatchHost(CHost& boxes) : m_boxes(boxes) {}
  void MessageBox(const std::string& text, unsigned type) override { m_boxes.MessageBox(text, type); }
  void WinExec(const std::string& commandLine, int /*show*/) override { m_start = StartProgram(commandLine); }

  CProgramStart m_start;

 private:
  CHost& m_boxes;
};

}  // namespace

// The system menu's own commands lie at 0xF000 and above, in steps of 16.
static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX && IDM_ABOUTBOX < 0xF000);

CMainDlg::CMainDlg(CWnd* pParent) : CDialog(IDD_MAIN, pParent), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)) {}

void CMainDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_OBJECT, m_cbObject);
  DDX_Control(pDX, IDC_MASK, m_cbMask);
}

bool CMainDlg::OnInitDialog() {
  // Before anything can use it; it stays even when a file dialog moves the current directory.
  g_strBaseDir = BaseDirectoryFor(AfxGetCurrentDirectory());

  CDialog::OnInitDialog();

  if (CMenu* pSysMenu = GetSystemMenu(false)) {
    const std::string strAboutMenu = AfxLoadString(IDS_ABOUTBOX);
    if (!strAboutMenu.empty()) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
  }

  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);

  SendDlgItemMessage(IDC_MASK, CB_SETCURSEL, 0, 0);
  SendDlgItemMessage(IDC_OBJECT, CB_SETCURSEL, 0, 0);

  // The focus goes to the mask list; Enter then runs Start, the default button.
  return true;
}

CCmdTarget::Handler CMainDlg::FindCommand(unsigned nID) {
  switch (nID) {
    case IDC_SELECT_MASK:
      return [this] { OnSelectMask(); };
    case IDC_SELECT_OBJECT:
      return [this] { OnSelectObject(); };
    case IDC_START:
      return [this] { OnStart(); };
    case ID_APP_ABOUT:
      return [this] { OnAbout(); };
    default:
      return CDialog::FindCommand(nID);
  }
}

void CMainDlg::OnSysCommand(unsigned nID, LPARAM lParam) {
  if (((nID & 0xFFFF) & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

void CMainDlg::OnDestroy() {
  g_pMask.reset();
  g_pObject.reset();
  g_pOutput.reset();
  WinHelp(0, HELP_QUIT);
  CDialog::OnDestroy();
}

void CMainDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

HICON CMainDlg::OnQueryDragIcon() { return m_hIcon; }

void CMainDlg::OnSelectMask() { SelectFile(m_cbMask); }

void CMainDlg::OnSelectObject() { SelectFile(m_cbObject); }

void CMainDlg::SelectFile(CComboBox& list) {
  UpdateData(true);
  CFileDialog dlg(true, "bmp", g_strBaseDir + "*.bmp", OFN_OVERWRITEPROMPT, "BMP|*.bmp||");
  if (dlg.DoModal() != IDOK) return;

  const std::string strPath = dlg.GetPathName();
  if (HasBmpExtension(strPath)) list.SetWindowText(strPath);
  UpdateData(false);
}

void CMainDlg::OnStart() {
  UpdateData(true);
  GenerateJob job;
  m_cbMask.GetWindowText(job.maskText);
  m_cbObject.GetWindowText(job.objectText);
  CViewerWatchHost host(AfxGetHost());
  RunGenerateCommand(job, host);
  // A newer Start's viewer is the one that matters.
  m_viewerStart = std::move(host.m_start);
  KillTimer(kViewerTimer);
  if (m_viewerStart.Poll() == CProgramStart::Outcome::pending)
    SetTimer(kViewerTimer, kViewerPollMilliseconds);
  else
    CheckViewerStart();
}

void CMainDlg::OnTimer(std::uintptr_t nIDEvent) {
  if (nIDEvent == kViewerTimer) CheckViewerStart();
}

void CMainDlg::CheckViewerStart() {
  const CProgramStart::Outcome outcome = m_viewerStart.Poll();
  if (outcome == CProgramStart::Outcome::pending) return;
  KillTimer(kViewerTimer);
  const std::string files = m_viewerStart.Files();
  m_viewerStart = CProgramStart();
  if (outcome == CProgramStart::Outcome::notShown) AfxMessageBox(AfxLoadString(IDS_NO_VIEWER) + "\n" + files);
}

void CMainDlg::OnAbout() {
  CAboutDlg dlgAbout;
  dlgAbout.DoModal();
}
