// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli's command line: options anywhere among the operands, "--"
// ending them, each value checked before any work starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/FrameList.h"
#include "app/StudioSettings.h"

// What one run of olmaris-cli is asked to do.
struct CCliRequest {
  enum class EMode {
    kClassic,  // no option on how pictures are made: the dialog's job, unless an input says otherwise
    kStudio,   // an option on how pictures are made
    kReveal,   // --reveal STEREOGRAM [OUTPUT]
    kViews,    // --pair, --anaglyph or --wiggle: IMAGE DEPTH OUTPUT
    kHelp,
    kVersion,
  };
  EMode m_eMode = EMode::kClassic;
  std::vector<std::string> m_operands;

  // How each picture is made: any of it set makes a studio job.
  CStudioSettings m_settings;
  // A studio job may replace any existing OUTPUT; a classic job is the same with it.
  bool m_bOverwrite = false;
  // Also the depth the job used, as a 16-bit grey PNG: a file, or in a
  // batch with an output folder a folder of one depth a frame.
  std::string m_strSaveDepth;
  // A model's turntable of this many frames in a batch; 0 for none.
  std::int32_t m_nTurnFrames = 0;

  // Many frames in one run.
  std::string m_strOutDir;
  std::string m_strFormat;  // "bmp", "png" or empty for the job's default
  std::string m_strAnimate;
  std::int32_t m_nFps = 0;              // 0: the animation writer's default
  std::optional<CFrameRange> m_frames;  // --frames: a slice of the sorted objects
  bool m_bStopOnError = false;
  bool m_bQuiet = false;

  // Whether the run makes many pictures: an output folder or an animation
  // asked for. The operands alone never make a batch (several objects
  // without either are a usage error).
  bool IsBatch() const { return !m_strOutDir.empty() || !m_strAnimate.empty(); }
  // The OUTPUT operand when its name asks for a video (.mp4, .mkv, .webm,
  // .mov) and the run is no batch; empty otherwise.
  std::string VideoOutput() const;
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
