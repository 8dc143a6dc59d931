// SPDX-License-Identifier: GPL-3.0-or-later
// The Generate command: what the Start button does, shared by the dialog and
// the command-line front end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The command generates with the classic geometry (kEyeSep, kFarDepth,
// kDefaultViewDist, kDepthScale).
#include "stereo/Geometry.h"

class CHost;
class CStereoImage;

struct GenerateJob {
  std::string maskText;    // the mask list's text
  std::string objectText;  // the object list's text
  // Where to write the stereogram, exactly as named, through a temporary
  // file renamed over it once complete; empty for the default
  // g_strBaseDir + "~TempOut.bmp", truncated and written in place.
  std::string outputFile;
};

// Runs one job with `host` showing its messages and starting the viewer;
// the images of the job stay in g_pMask, g_pObject and g_pOutput. Reports
// framework exceptions at its boundary. True when the output was written.
bool RunGenerateCommand(const GenerateJob& job, CHost& host);

// The steps of a job, for running many objects with one mask: replaces
// `slot` by the image `text` names, checked as the Start button checks it
// (messages shown); then the stereogram of g_pObject with `mask` into
// g_pOutput, refused as not suitable when it cannot be made.
bool LoadClassicImage(std::unique_ptr<CStereoImage>& slot, const std::string& text);
// The same load with its inputs passed in: names without a '/' looked up in
// `baseDir` (ending in '/'), the messages shown by `host`. Framework
// exceptions pass through, for the caller's AfxCallCommand.
bool LoadClassicImage(std::unique_ptr<CStereoImage>& slot, const std::string& text, const std::string& baseDir,
                      CHost& host);
bool GenerateClassicOutput(const CStereoImage& mask);

// Whether the last four characters are ".bmp", compared without regard to case.
bool HasBmpExtension(const std::string& name);

// The base directory for a working directory: with a trailing '/', "/" when
// the directory is unknown.
std::string BaseDirectoryFor(const std::string& workingDirectory);
