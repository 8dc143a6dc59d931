// SPDX-License-Identifier: GPL-3.0-or-later
// The Generate command: load the mask and the object named in the lists,
// refuse what the synthesis cannot use, build the stereogram, write it and
// start the viewer on it.
#include "app/GenerateCommand.h"

#include "framework/AfxHost.h"
#include "framework/AfxString.h"
#include "framework/WinExec.h"
#include "res/resource.h"
#include "stereo/StereoImage.h"

namespace {

constexpr char kOutputName[] = "~TempOut";
constexpr char kViewer[] = "pbrush.exe";

bool NotSuitable(const std::string& name, CHost& host) {
  host.MessageBox(name + AfxLoadString(IDS_NOT_SUITABLE), MB_OK | MB_ICONEXCLAMATION);
  return false;
}

bool Compressed(const std::string& name, CHost& host) {
  host.MessageBox(name + AfxLoadString(IDS_COMPRESSED), MB_OK | MB_ICONEXCLAMATION);
  return false;
}

}  // namespace

// Replaces `slot` by a freshly loaded image and checks it is usable; the
// slot is empty while the old image is gone and the new one not yet made.
bool LoadClassicImage(std::unique_ptr<CStereoImage>& slot, const std::string& text) {
  return LoadClassicImage(slot, text, g_strBaseDir, AfxGetHost());
}

bool LoadClassicImage(std::unique_ptr<CStereoImage>& slot, const std::string& text, const std::string& baseDir,
                      CHost& host) {
  if (!HasBmpExtension(text)) return NotSuitable(text, host);
  const std::string name = text.substr(0, text.size() - 4);
  slot.reset();
  slot = std::make_unique<CStereoImage>();
  // The extension as typed, so that the file named exactly so is the one opened.
  if (!slot->Load(name, text.substr(name.size()), baseDir, host)) return NotSuitable(name, host);
  if (slot->GetCompression() != 0) return Compressed(name, host);
  if (slot->m_nBitCount <= 7) return NotSuitable(name, host);
  return true;
}

bool GenerateClassicOutput(const CStereoImage& mask) {
  const std::int32_t viewDist = ViewingDistance(mask.m_nWidth, kDefaultViewDist, kFarDepth, kEyeSep);
  if (!OutputFits(mask, g_pObject->m_nWidth, g_pObject->m_nHeight, viewDist, kFarDepth, kEyeSep, kDepthScale))
    return NotSuitable(g_pObject->m_strPath, AfxGetHost());

  g_pOutput.reset();
  g_pOutput = std::make_unique<CStereoImage>();
  g_pOutput->Generate(mask, *g_pObject, kDefaultViewDist, kFarDepth, kEyeSep, kDepthScale);
  return true;
}

namespace {

bool Generate(const GenerateJob& job) {
  // The mask is examined completely before the object's text is read.
  if (!LoadClassicImage(g_pMask, job.maskText)) return false;
  if (!LoadClassicImage(g_pObject, job.objectText)) return false;
  if (!GenerateClassicOutput(*g_pMask)) return false;

  std::string written = job.outputFile;
  if (written.empty()) {
    const std::string path = g_strBaseDir + kOutputName;
    g_pOutput->Save(path);
    written = path + ".bmp";
  } else {
    // A named output may be a file the user keeps (even the object itself):
    // it is replaced whole or not at all.
    g_pOutput->ReplaceFile(written);
  }
  // The path is quoted so that blanks (and any quotes) in it reach the viewer as one argument.
  WinExec(std::string(kViewer) + " " + QuoteCommandLineArgument(written), SW_SHOW);
  return true;
}

}  // namespace

bool HasBmpExtension(const std::string& name) { return AfxEndsWithNoCase(name, ".bmp"); }

bool RunGenerateCommand(const GenerateJob& job, CHost& host) {
  CHostScope scope(host);
  bool written = false;
  AfxCallCommand([&] { written = Generate(job); });
  return written;
}

std::string BaseDirectoryFor(const std::string& workingDirectory) {
  if (workingDirectory.empty() || workingDirectory.back() != '/') return workingDirectory + "/";
  return workingDirectory;
}
