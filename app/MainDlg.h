// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog: the two lists, their browse buttons, Start, Help, About, Exit.
#pragma once

#include "framework/WinExec.h"
#include "framework/ui/AfxWin.h"

class CMainDlg : public CDialog {
 public:
  explicit CMainDlg(CWnd* pParent = nullptr);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;
  Handler FindCommand(unsigned nID) override;

  void OnSysCommand(unsigned nID, LPARAM lParam) override;
  void OnDestroy() override;
  void OnPaint() override;
  HICON OnQueryDragIcon() override;
  void OnTimer(std::uintptr_t nIDEvent) override;

  void OnSelectMask();
  void OnSelectObject();
  void OnStart();
  void OnAbout();

 private:
  void SelectFile(CComboBox& list);
  // Looks whether the last Start's viewer showed the stereogram; when none
  // could be started, says where it was saved, once.
  void CheckViewerStart();

  CComboBox m_cbObject;
  CComboBox m_cbMask;
  HICON m_hIcon;
  // The viewer the last Start launched, until its launcher has told.
  CProgramStart m_viewerStart;
};
