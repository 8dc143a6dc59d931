// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli's command line: options anywhere among the operands, "--"
// ending them, each value checked before any work starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What one run of olmaris-cli is asked to do.
struct CCliRequest {
  enum class EMode {
    kClassic,  // no option: the dialog's job, byte for byte
    kStudio,   // any studio option, or an input that is not a ".bmp" name
    kReveal,   // --reveal STEREOGRAM [OUTPUT]
    kHelp,
    kVersion,
  };
  EMode m_eMode = EMode::kClassic;
  std::vector<std::string> m_operands;

  // The studio renderer.
  bool m_bFine = false;
  std::int32_t m_nOversample = 0;  // 0: the renderer's default
  double m_dDepthPercent = 0;      // 0: the renderer's default
  bool m_bInvert = false;
  bool m_bCrossEyed = false;
  std::int32_t m_nSeparation = 0;  // 0: the texture's width (96 for dots)

  // Random dots instead of a texture.
  bool m_bDots = false;
  std::uint64_t m_nSeed = 1;
  std::int32_t m_nDotsColours = 0;  // 0: the renderer's default

  // Pictures in and out.
  std::int32_t m_nWidth = 0;   // 0: the object's
  std::int32_t m_nHeight = 0;  // 0: the object's, or in proportion to m_nWidth
  bool m_bGuides = false;
  std::int32_t m_nPngLevel = -1;  // -1: the writer's fast default
  std::int64_t m_nMaxPixels = 0;  // 0: the readers' default guard
  bool m_bOverwrite = false;      // a studio job may replace any existing OUTPUT

  // Many frames in one run.
  std::string m_strOutDir;
  std::string m_strFormat;  // "bmp", "png" or empty for the job's default
  std::string m_strAnimate;
  std::int32_t m_nFps = 0;  // 0: the animation writer's default
  bool m_bFrameRange = false;
  std::int64_t m_nFirstFrame = 0;
  std::int64_t m_nLastFrame = 0;
  bool m_bStopOnError = false;
  bool m_bQuiet = false;

  // Whether the operands name a batch (several objects, a folder, an
  // output folder or an animation) rather than one picture.
  bool IsBatch() const { return !m_strOutDir.empty() || !m_strAnimate.empty(); }
};

// Parses the arguments after the program name. False with a one-line
// reason on a usage error (an unknown option, a missing or bad value, a
// wrong number of operands).
bool ParseCliArguments(const std::vector<std::string>& args, CCliRequest& request, std::string& error);

// The --help text, grouped, with each default shown.
std::string CliUsage();

// One option of the table as --help shows it, for the manual page, which
// is made from these so that the two cannot differ.
struct CCliOptionText {
  std::string m_strName;       // without the leading "--"
  std::string m_strValueName;  // empty for a flag
  std::string m_strGroup;
  std::string m_strHelp;
};
std::vector<CCliOptionText> CliOptionTexts();
