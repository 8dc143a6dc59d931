// The application object: runs the main dialog as the program's only window.
#include "app/StereoApp.h"

#include "app/MainDlg.h"

CStereoApp theApp;

bool CStereoApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControls();

  CMainDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;

  // The dialog has closed: end the program instead of starting a message loop.
  return false;
}

CCmdTarget::Handler CStereoApp::FindCommand(unsigned nID) {
  if (nID == ID_HELP) return [this] { OnHelp(); };
  return CWinApp::FindCommand(nID);
}
