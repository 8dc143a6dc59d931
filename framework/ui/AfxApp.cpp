// SPDX-License-Identifier: GPL-3.0-or-later
// The application object, its icons and help, and the start-up sequence.
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "framework/AfxFolders.h"
#include "framework/AfxSystem.h"
#include "framework/AfxHelpFile.h"
#include "framework/ui/AfxQt.h"

namespace {

CWinApp* g_pApp = nullptr;

QImage IconImageOf(const IconImage& image, std::span<const std::uint32_t, 16> palette) {
  QImage pixels(image.width, image.height, QImage::Format_ARGB32);
  pixels.fill(Qt::transparent);
  for (int y = 0; y < image.height && y < static_cast<int>(image.rows.size()); ++y) {
    const std::string_view row = image.rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < image.width && x < static_cast<int>(row.size()); ++x) {
      const char c = row[static_cast<std::size_t>(x)];
      int index = -1;
      if (c >= '0' && c <= '9') index = c - '0';
      if (c >= 'A' && c <= 'F') index = c - 'A' + 10;
      if (index >= 0) pixels.setPixel(x, y, 0xFF000000u | palette[static_cast<std::size_t>(index)]);
    }
  }
  return pixels;
}

}  // namespace

CWinApp::CWinApp() { g_pApp = this; }

CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = nullptr;
}

bool CWinApp::InitInstance() { return true; }

int CWinApp::Run() { return QApplication::exec(); }

int CWinApp::ExitInstance() { return 0; }

bool CWinApp::Enable3dControls() { return true; }

HICON CWinApp::LoadIcon(unsigned nIDResource) const {
  static std::map<unsigned, AfxIconHandle> loaded;
  if (auto found = loaded.find(nIDResource); found != loaded.end()) return &found->second;
  const IconResource* resource = FindIcon(nIDResource);
  if (resource == nullptr) return nullptr;
  AfxIconHandle& handle = loaded[nIDResource];
  for (const IconImage& image : resource->images)
    handle.icon.addPixmap(QPixmap::fromImage(IconImageOf(image, resource->palette)));
  return &handle;
}

void CWinApp::WinHelp(std::uint32_t dwData, unsigned nCmd) {
  if (m_pMainWnd != nullptr) {
    m_pMainWnd->WinHelp(dwData, nCmd);
  } else if (!::WinHelp(nullptr, m_strHelpFilePath, nCmd, dwData)) {
    AfxMessageBox(AfxLoadString(AFX_IDP_FAILED_TO_LAUNCH_HELP));
  }
}

void CWinApp::OnHelp() {
  const CDialog* dialog = nullptr;
  if (const CDialogWindow* focus = AfxGetFocusDialogWindow())
    dialog = &focus->Dialog();
  else
    dialog = dynamic_cast<const CDialog*>(m_pMainWnd);
  // Without a dialog there is no context, and help reports it cannot start.
  WinHelp(dialog != nullptr ? dialog->GetHelpContext() : 0, HELP_CONTEXT);
}

std::string CWinApp::GetUsage() const { return "Usage: " + AfxGetAppTitle() + " [--help] [--version]\n"; }

std::string CWinApp::GetVersion() const { return {}; }

CWinApp* AfxGetApp() { return g_pApp; }

CWnd* AfxGetMainWnd() { return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr; }

void AfxEnableControlContainer() {}

void AfxWinInit() {
  // One look everywhere, so that the templates' layout holds on every desktop.
  QApplication::setStyle(QStringLiteral("Fusion"));
  // Windows are hidden and shown by the modal loops; the program ends when InitInstance returns.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(AfxToQString(AfxGetAppTitle()));
  QGuiApplication::setDesktopFileName(QStringLiteral(OLMARIS_APP_ID));
  if (g_pApp == nullptr) return;
  if (g_pApp->m_strHelpFilePath.empty())
    g_pApp->m_strHelpFilePath = FindHelpFile(AfxGetModulePath(), AfxGetDataFolder());
  g_pApp->m_arguments.clear();
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) g_pApp->m_arguments.push_back(AfxFromQString(arguments[i]));
}

namespace {

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

void PrintLine(std::FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// The toolkit's warnings while it starts, shown once it has started.
std::vector<QString> g_startUpWarnings;
QtMessageHandler g_previousHandler = nullptr;
// What the program cannot show without a display: "dialog", "window".
std::string g_strShown;

void OnStartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    // The only fatal error of the toolkit's start is a window system it cannot reach.
    const char* display = std::getenv("DISPLAY");
    PrintLine(stderr, AfxGetAppTitle() + ": cannot show the " + g_strShown + ": the display " +
                          (display != nullptr && *display != '\0' ? std::string("\"") + display + "\"" : "") +
                          " cannot be opened\n");
    ::_exit(2);
  }
  if (std::string_view(context.category != nullptr ? context.category : "").starts_with("qt.qpa")) {
    g_startUpWarnings.push_back(QString::fromUtf8(context.category) + QStringLiteral(": ") + message);
    return;
  }
  if (g_previousHandler != nullptr) g_previousHandler(type, context, message);
}

}  // namespace

int AfxCheckCommandLine(int argc, char* argv[]) {
  const CWinApp* app = AfxGetApp();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help") {
      PrintLine(stdout, app != nullptr ? app->GetUsage() : "Usage: " + AfxGetAppTitle() + "\n");
      return 0;
    }
    if (arg == "--version") {
      const std::string version = app != nullptr ? app->GetVersion() : std::string();
      PrintLine(stdout, AfxGetAppTitle() + (version.empty() ? "" : " " + version) + "\n");
      return 0;
    }
  }
  return AfxCheckDisplay(argc, argv, "dialog");
}

int AfxCheckDisplay(int argc, char* argv[], const std::string& shown) {
  // A platform named on the command line or in the environment needs no display of ours.
  bool platformNamed = IsSet("QT_QPA_PLATFORM");
  for (int i = 1; i < argc && !platformNamed; ++i) platformNamed = std::string_view(argv[i]) == "-platform";
  if (!platformNamed && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    PrintLine(stderr, AfxGetAppTitle() + ": cannot show the " + shown + ": there is no display (DISPLAY is not set)\n");
    return 2;
  }
  return -1;
}

void AfxBeginDisplayOpen(const std::string& shown) {
  g_strShown = shown;
  g_previousHandler = qInstallMessageHandler(OnStartUpMessage);
}

void AfxEndDisplayOpen() {
  qInstallMessageHandler(g_previousHandler);
  for (const QString& warning : g_startUpWarnings) PrintLine(stderr, AfxFromQString(warning) + "\n");
  g_startUpWarnings.clear();
}

int AfxWinMain() {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  AfxWinInit();
  CWindowHost host;
  CHostScope scope(host);
  if (app->InitInstance()) app->Run();
  return app->ExitInstance();
}
