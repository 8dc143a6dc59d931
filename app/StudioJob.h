// SPDX-License-Identifier: GPL-3.0-or-later
// Studio jobs: read the pictures, render a stereogram with the classic or the
// studio renderer (or random dots), add guides, write the result as BMP or
// PNG. Plain C++ on the project's picture types, so that the command line and
// a window can share it; every failure is text, never a box, and nothing
// here changes a global or reads one that a job sets, so frames may be made
// on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/StudioSettings.h"
#include "image/Picture.h"

class CDibImage;

// The formats a studio job writes, chosen by the output name's extension.
enum class EStudioFormat { kBmp, kPng };

// From ".bmp" or ".png" at the end of `name`, in any case of letters; false for any other name.
bool StudioFormatFromName(const std::string& name, EStudioFormat& format);

// The output name of a studio job given no OUTPUT, in the current directory:
// the classic job's, so that a script finds the picture in one place.
constexpr char kStudioDefaultOutput[] = "~TempOut.bmp";

// Whether `path` names a file whose first bytes are a picture a studio job
// can read (by content, whatever its name).
bool IsReadablePicture(const std::string& path);

// The inputs, read by content: the texture (colours as stored) and the
// object's depth (brightness, 16-bit files at full precision). The error
// names the file.
bool ReadStudioTexture(const std::string& path, const CStudioSettings& settings, CPicture& texture, std::string& error);
bool ReadStudioDepth(const std::string& path, const CStudioSettings& settings, CDepthMap& depth, std::string& error);

// The output's size for a depth map of width × height: the settings' size,
// or their width with the height in proportion, or the object's own.
bool StudioOutputSize(const CStudioSettings& settings, std::int32_t width, std::int32_t height, std::int32_t& outWidth,
                      std::int32_t& outHeight, std::string& error);

// The background's repeat the studio renderer or the dots take for a
// picture `width` pixels wide: the settings' separation, else the
// texture's width, else for dots 96 or half the width when that is less.
std::int32_t StudioSeparation(const CStudioSettings& settings, const CPicture& texture, std::int32_t width);

// With the studio renderer and no separation of its own, the texture's
// width is the repeat: false, with one line naming `path`, when the
// renderer cannot take it.
bool CheckTextureWidth(const CStudioSettings& settings, const CPicture& texture, const std::string& path,
                       std::string& error);

// False, with one line, when the studio renderer's or the dots' repeat
// would not fit twice across an output `width` pixels wide (a stereogram
// needs at least two repeats across), or a texture's own width is wider
// than the output. The option is named when it is the cause, else `object`.
bool CheckRepeatsAcross(const CStudioSettings& settings, const CPicture& texture, std::int32_t width,
                        const std::string& object, std::string& error);

// Renders the stereogram of `depth` (already at the output's size) with the
// settings' renderer; `texture` is ignored for dots. The guides, if asked
// for, are added. False with a one-line reason ("cancelled" after a stop).
bool RenderStudio(const CStudioSettings& settings, const CPicture& texture, const CDepthMap& depth, CPicture& output,
                  std::string& error);

// The file's bytes for a picture, with the mark of a studio output
// (app/OutputGuard.h), made on `threads` threads (0: one per processor).
bool EncodeStudioPicture(const CPicture& picture, EStudioFormat format, std::int32_t pngLevel,
                         std::vector<std::uint8_t>& bytes, std::string& error, std::int32_t threads = 0);

// Encodes `picture` into the file at `path` as the threads make its pieces,
// so that writing overlaps encoding; the file holds its old contents or all
// the new ones. The error names `path`, as EncodeStudioPicture's and
// WriteStudioFile's would.
bool WriteStudioPicture(const std::string& path, const CPicture& picture, EStudioFormat format,
                        const CStudioSettings& settings, std::string& error);

// Writes `bytes` to `path` so that the file holds its old contents or all the new ones.
bool WriteStudioFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

// Whether `error`, from writing `output`, says the disk is full: no later
// write can succeed either.
bool FailedForFullDisk(const std::string& error, const std::string& output);

// Whether `output` is the file `input` names (an empty name is none), which
// writing would destroy; if so, `error` says so in one line.
bool WritesOverAnInput(const std::string& output, const std::string& input, std::string& error);

// One frame's stereogram from its depth: resampled to the output's size,
// checked against the texture and rendered; the errors start with `name`.
bool RenderStudioFrame(const CStudioSettings& settings, const CPicture& texture, CDepthMap depth,
                       const std::string& name, CPicture& rendered, std::string& error);

// One frame of a batch, the texture read once for all: object → output
// (none when empty) in `format`, and the depth it rendered from to `depthOutput` when
// named. `picture`, when given, receives the frame.
bool RunStudioFrame(const CStudioSettings& settings, const CPicture& texture, const std::string& object,
                    const std::string& output, EStudioFormat format, CPicture* picture, std::string& error,
                    const std::string& depthOutput = {});

// The same from a depth already at the output's size (drawn from text or a
// model), named `name` in messages.
bool RunStudioDepthFrame(const CStudioSettings& settings, const CPicture& texture, const CDepthMap& depth,
                         const std::string& name, const std::string& output, EStudioFormat format,
                         CPicture* picture, std::string& error, const std::string& depthOutput = {});

// One frame of a classic batch with a mask loaded as the classic job loads
// it: the object named and checked as the dialog's list names it, a name
// without a '/' looked up in `baseDir` (ending in '/'); the output, in BMP,
// the bytes a single classic job writes. Only the settings' PNG level and
// thread count apply. On failure `error` holds the lines the classic job
// would show, '\n' between them, and a last line naming the object when
// none of them does.
bool RunClassicFrame(const CDibImage& mask, const std::string& baseDir, const CStudioSettings& settings,
                     const std::string& objectText, const std::string& output, EStudioFormat format, CPicture* picture,
                     std::string& error);

// What a single job tells besides its error: a line to show while it goes
// on (the font taken for a missing one), and whether a failure is the
// request's own (a text that draws nothing: a usage error).
struct CStudioJobReport {
  std::string m_strNote;
  bool m_bUsage = false;
};

// One whole job: mask (empty for dots) and object (empty when the settings'
// source is text or a model) → output, and the depth used, as a 16-bit
// grey PNG, to `saveDepth` when it is named. The error is one line naming
// the file or option it concerns; nothing is written on failure.
bool RunStudioJob(const CStudioSettings& settings, const std::string& mask, const std::string& object,
                  const std::string& output, std::string& error, const std::string& saveDepth = {},
                  CStudioJobReport* report = nullptr);

// A batch's depth drawn from text or a model (CDepthSourceFrames), at the
// size asked for or the source's own default, reported as RunStudioJob reports.
bool PrepareSourceFrames(const CStudioSettings& settings, std::int32_t turnFrames, CDepthSourceFrames& frames,
                         std::string& error, CStudioJobReport* report);

// The other way: the depth a stereogram hides, found by itself, written as a
// grey picture (white nearest) the stereogram's size.
bool RunRevealJob(const CStudioSettings& settings, const std::string& stereogram, const std::string& output,
                  std::string& error);
