// SPDX-License-Identifier: GPL-3.0-or-later
// The installed host, the default one, and the command boundary.
#include "framework/AfxHost.h"

#include <cstdio>
#include <new>

#include "framework/AfxFile.h"
#include "framework/AfxRes.h"
#include "framework/AfxStringTable.h"
#include "framework/AfxSystem.h"
#include "framework/WinExec.h"

namespace {

// Without a front end's host: boxes become lines on standard error.
class CDefaultHost : public CHost {
 public:
  void MessageBox(const std::string& text, unsigned /*type*/) override {
    const std::string line = AfxGetAppTitle() + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  void WinExec(const std::string& commandLine, int /*show*/) override { StartProgram(commandLine); }
};

CHost* g_pHost = nullptr;

}  // namespace

CHostScope::CHostScope(CHost& host) : m_pPrevious(g_pHost) { g_pHost = &host; }

CHostScope::~CHostScope() { g_pHost = m_pPrevious; }

CHost& AfxGetHost() {
  static CDefaultHost defaultHost;
  return g_pHost != nullptr ? *g_pHost : defaultHost;
}

void AfxMessageBox(const std::string& text, unsigned type) { AfxGetHost().MessageBox(text, type); }

void WinExec(const std::string& commandLine, int show) { AfxGetHost().WinExec(commandLine, show); }

bool AfxCallCommand(const std::function<void()>& command) { return AfxCallCommand(command, AfxGetHost()); }

bool AfxCallCommand(const std::function<void()>& command, CHost& host) {
  try {
    command();
    return true;
  } catch (const CFileException& e) {
    host.MessageBox(e.GetErrorMessage(), MB_OK | MB_ICONSTOP);
  } catch (const std::bad_alloc&) {
    host.MessageBox(AfxLoadString(AFX_IDP_FAILED_MEMORY_ALLOC), MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
  }
  return false;
}
