// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs that make the views of a picture from its depth instead of a
// stereogram: a stereo pair, an anaglyph or a wiggle animation. The inputs
// are read as studio jobs read them; every failure is one line of text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/StudioJob.h"
#include "image/AnimationWriter.h"
#include "image/Picture.h"
#include "stereo/StereoPair.h"

// Whether `output` names a file the job can write: .bmp or .png for a pair
// or an anaglyph, .gif or .webp for a wiggle (in any case of letters). If
// not, `error` says what it must end in.
bool CheckViewOutputName(const CViewOutput& views, const std::string& output, std::string& error);

// The views' options for a job of settings with views: their parallax and
// screen plane, and the renderer's depth inversion, threads and stop flag.
CViewOptions ViewOptionsFor(const CStudioSettings& settings);

// The pair or the anaglyph the settings' views ask for, of `picture` with
// `depth` at its size. False with a one-line reason ("cancelled" after a
// stop); a wiggle is no one picture, and settings without views none.
bool RenderViewPicture(const CStudioSettings& settings, const CPicture& picture, const CDepthMap& depth,
                       CPicture& output, std::string& error);

// Prepares `synthesizer` for the wiggle's views of `picture` with `depth`,
// from the left eye to the right: view v of the settings' m_nViews is
// Render(v). False with a one-line reason.
bool PrepareWiggle(const CStudioSettings& settings, const CPicture& picture, const CDepthMap& depth,
                   CViewSynthesizer& synthesizer, std::string& error);

// A writer of the wiggle's animation in `format` at the views' rate: its
// frames are the views in WiggleViewOrder's order.
std::unique_ptr<CAnimationWriter> WiggleWriter(const CViewOutput& views, AnimationFormat format);

// One whole job of settings with views: the picture and its depth (a depth
// of another size is resampled to the picture's) → output. The error is one
// line naming the file it concerns; nothing is written on failure.
bool RunViewJob(const CStudioSettings& settings, const std::string& image, const std::string& depth,
                const std::string& output, std::string& error);
