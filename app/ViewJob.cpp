// SPDX-License-Identifier: GPL-3.0-or-later
// Pairs, anaglyphs and wiggle animations: read, bring the depth to the picture's size, render, write.
#include "app/ViewJob.h"

#include <memory>
#include <new>
#include <vector>

#include "image/AnimationWriter.h"
#include "image/Resize.h"

namespace {

// RunViewJob drives the whole path: it checks the names, reads both inputs, fills one byte buffer
// through either MakeWiggle or RenderViewPicture and the encoder, and hands that buffer to
// WriteStudioFile last, so a failure before then leaves the output untouched. RenderViewPicture
// and PrepareWiggle work on pictures in memory and give reasons without a file name; their callers
// here put the name in front. Both take their options from ViewOptionsFor. MakeWiggle reads the
// settings' views without a test, so they must be present before it is called.
bool ReadViewInputs(const CStudioSettings& settings, const std::string& image, const std::string& depthPath,
                    CPicture& picture, CDepthMap& depth, std::string& error) {
  if (!ReadStudioTexture(image, settings, picture, error) || !ReadStudioDepth(depthPath, settings, depth, error))
    return false;
  // Equal sizes skip the resampling, so an 800x600 depth beside an 800x600 picture keeps its exact
  // values.
  if (depth.m_nWidth == picture.m_nWidth && depth.m_nHeight == picture.m_nHeight) return true;
  CDepthMap resized;
  if (!ResizeDepth(depth, picture.m_nWidth, picture.m_nHeight, resized)) {
    error = depthPath + ": cannot resample to " + std::to_string(picture.m_nWidth) + "x" +
            std::to_string(picture.m_nHeight);
    return false;
  }
  depth = std::move(resized);
  return true;
}

// The views from the left eye to the right and back, one frame at a time:
// memory holds one frame, not the animation's views. Errors name `image`
// or `output`, whichever they concern.
bool MakeWiggle(const CStudioSettings& settings, const CPicture& picture, const CDepthMap& depth,
                const std::string& image, const std::string& output, std::vector<std::uint8_t>& bytes,
                std::string& error) {
  AnimationFormat format = AnimationFormat::gif;
  // The result can be ignored because CheckViewOutputName has already accepted this name through
  // the same function.
  AnimationFormatFromName(output, format);
  CViewSynthesizer synthesizer;
  std::string reason;
  if (!PrepareWiggle(settings, picture, depth, synthesizer, reason)) {
    error = image + ": " + reason;
    return false;
  }
  const std::unique_ptr<CAnimationWriter> writer = WiggleWriter(*settings.m_views, format);
  CPicture frame;
  // A view that comes up again on the way back is rendered again, since the one frame is
  // overwritten each time.
  for (const std::int32_t view : WiggleViewOrder(settings.m_views->m_nViews)) {
    if (!synthesizer.Render(std::size_t(view), frame, reason)) {
      error = image + ": " + reason;
      return false;
    }
    // A refused frame only ends the loop; the outcome is taken from Finish, and the writer's
    // status supplies the text.
    if (!writer->AddFrame(frame)) break;
  }
  if (!writer->Finish()) {
    error = output + ": " + writer->Status().m_strText;
    return false;
  }
  bytes = writer->TakeBytes();
  return true;
}

}  // namespace

bool CheckViewOutputName(const CViewOutput& views, const std::string& output, std::string& error) {
  if (views.m_eKind == EViewOutput::kWiggle) {
    AnimationFormat format;
    // Only whether the name is recognised counts here; the format is dropped, and the job parses
    // the name again when it encodes.
    if (AnimationFormatFromName(output, format)) return true;
    error = "OUTPUT '" + output + "' must end in .gif or .webp (the formats of an animation)";
    return false;
  }
  EStudioFormat format;
  if (StudioFormatFromName(output, format)) return true;
  error = "OUTPUT '" + output + "' must end in .bmp or .png (the formats a studio job writes)";
  return false;
}

CViewOptions ViewOptionsFor(const CStudioSettings& settings) {
  // Settings without views get default options instead of a null access. The three renderer fields
  // below then replace whatever the views' options held.
  CViewOptions options = settings.m_views ? settings.m_views->m_options : CViewOptions{};
  options.m_bInvert = settings.m_fine.m_bInvert;
  options.m_nThreads = settings.m_fine.m_nThreads;
  options.m_pStop = settings.m_fine.m_pStop;
  return options;
}

bool RenderViewPicture(const CStudioSettings& settings, const CPicture& picture, const CDepthMap& depth,
                       CPicture& output, std::string& error) {
  if (!settings.m_views) {
    error = "no views asked for";
    return false;
  }
  const CViewOutput& views = *settings.m_views;
  const CViewOptions options = ViewOptionsFor(settings);
  switch (views.m_eKind) {
    case EViewOutput::kPair:
      return RenderPair(picture, depth, options, views.m_eLayout, settings.m_fine.m_bCrossEyed, output, error);
    case EViewOutput::kAnaglyph:
      return RenderAnaglyph(picture, depth, options, views.m_eColours, output, error);
    // A wiggle leaves the switch for the error below it.
    case EViewOutput::kWiggle:
      break;
  }
  error = "a wiggle is an animation, not one picture";
  return false;
}

bool PrepareWiggle(const CStudioSettings& settings, const CPicture& picture, const CDepthMap& depth,
                   CViewSynthesizer& synthesizer, std::string& error) {
  // The fallback count keeps this usable for settings without views, as ViewOptionsFor is.
  const std::int32_t count = settings.m_views ? settings.m_views->m_nViews : kMinWiggleViews;
  std::vector<double> positions;
  // The index in this list is the number Render takes, so the positions must go in ascending
  // order: 5 views give ViewPosition(0, 5) up to ViewPosition(4, 5).
  for (std::int32_t v = 0; v < count; ++v) positions.push_back(ViewPosition(v, count));
  return synthesizer.Prepare(picture, depth, ViewOptionsFor(settings), positions, error);
}

std::unique_ptr<CAnimationWriter> WiggleWriter(const CViewOutput& views, AnimationFormat format) {
  return CAnimationWriter::Create(format, views.m_nFps);
}

bool RunViewJob(const CStudioSettings& settings, const std::string& image, const std::string& depth,
                const std::string& output, std::string& error) {
  if (!settings.m_views) {
    error = output + ": no views asked for";
    return false;
  }
  // These checks come before the inputs are read, so a bad name costs no decoding.
  // WritesOverAnInput answers true for a conflict, hence no negation, and the first check to fail
  // leaves its own text in the error.
  if (!CheckViewOutputName(*settings.m_views, output, error) || WritesOverAnInput(output, image, error) ||
      WritesOverAnInput(output, depth, error))
    return false;
  CPicture picture;
  CDepthMap depthMap;
  if (!ReadViewInputs(settings, image, depth, picture, depthMap, error)) return false;
  std::vector<std::uint8_t> bytes;
  // Rendering and encoding can both need large buffers; running out becomes a one-line error
  // instead of an exception for the caller.
  try {
    if (settings.m_views->m_eKind == EViewOutput::kWiggle) {
      if (!MakeWiggle(settings, picture, depthMap, image, output, bytes, error)) return false;
    } else {
      EStudioFormat format = EStudioFormat::kPng;
      StudioFormatFromName(output, format);
      CPicture rendered;
      if (!RenderViewPicture(settings, picture, depthMap, rendered, error)) {
        // A rendering failure is put down to the image, an encoding failure below to the output.
        error = image + ": " + error;
        return false;
      }
      picture = CPicture();  // the input's memory back before the file's is taken
      if (!EncodeStudioPicture(rendered, format, settings.m_nPngLevel, bytes, error)) {
        error = output + ": " + error;
        return false;
      }
    }
  } catch (const std::bad_alloc&) {
    error = output + ": out of memory";
    return false;
  }
  return WriteStudioFile(output, bytes, error);
}
