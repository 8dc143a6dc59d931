// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's logic without the toolkit: the inputs and options it
// shows, what to render for them (each request newer than the last, so that
// a change cancels the render before it), the inputs kept between renders,
// remembered settings and the sentences the window shows. The window itself
// (studio/view/StudioWindow) only draws this and forwards the user.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/StudioJob.h"
#include "image/Picture.h"
#include "stereo/FineRenderer.h"
#include "studio/StudioDepth.h"
#include "studio/StudioTexture.h"

// What the window's controls show: the settings of a command-line job, so
// that the same settings give the bytes olmaris-cli writes with them. The
// window starts from the command line's defaults with one difference: the
// studio renderer is on.
CStudioSettings StudioWindowDefaults();

// The controls' ranges, within those olmaris-cli accepts: the renderer's
// own for oversampling, depth and separation, narrower for the size.
constexpr std::int32_t kStudioMinOversample = kMinOversample;
constexpr std::int32_t kStudioMaxOversample = kMaxOversample;
constexpr std::int32_t kStudioMinDepth = static_cast<std::int32_t>(kMinDepthPercent);
constexpr std::int32_t kStudioMaxDepth = static_cast<std::int32_t>(kMaxDepthPercent);
constexpr std::int32_t kStudioMinSeparation = kMinSeparation;
constexpr std::int32_t kStudioMaxSeparation = kMaxSeparation;
constexpr std::int32_t kStudioMaxSide = 16384;

// What the window makes: a stereogram, or one of the views' outputs.
enum class EStudioKind { kStereogram, kPair, kAnaglyph, kWiggle };
EStudioKind StudioKindOf(const CStudioSettings& settings);
// The settings with `kind`: views of that kind (keeping their other
// options, or the command line's defaults), or none for a stereogram.
void SetStudioKind(CStudioSettings& settings, EStudioKind kind);

// Where remembered settings live; the window gives one in the user's config folder.
class CStudioStore {
 public:
  virtual ~CStudioStore() = default;
  // False when `key` has never been written.
  virtual bool Read(const std::string& key, std::string& value) const = 0;
  virtual void Write(const std::string& key, const std::string& value) = 0;
};

// A remembered whole number from lo to hi into `value`; a missing or bad one leaves it as it is.
void ReadStudioInt(const CStudioStore& store, const char* key, std::int32_t lo, std::int32_t hi, std::int32_t& value);

// The controls' settings as remembered: each one a key of its own, the
// depth in whole percent; a missing or bad value takes the window's default.
void SaveStudioSettings(const CStudioSettings& settings, CStudioStore& store);
CStudioSettings LoadStudioSettings(const CStudioStore& store);

// One render: everything the worker needs, by value.
struct CStudioRequest {
  std::uint64_t m_nGeneration = 0;
  std::string m_strDepthPath;      // empty unless the depth is a picture
  std::string m_strTexturePath;    // unused with dots
  std::uint64_t m_nReadEpoch = 0;  // a new epoch reads the files again
  CStudioSettings m_settings;
  bool m_bReveal = false;
  // Set by the model once a newer request exists (or nothing is to be
  // shown): the renderers stop within a row, the reveal too.
  std::shared_ptr<std::atomic<bool>> m_pStop;
};

struct CStudioResult {
  std::uint64_t m_nGeneration = 0;
  bool m_bCancelled = false;
  bool m_bRendered = false;  // the stereogram was made (the reveal may still have failed)
  CPicture m_stereogram;
  CPicture m_reveal;       // the recovered depth over the stereogram, when asked for and found
  // The depth the picture was made of, at its size: what Save depth writes.
  std::shared_ptr<const CDepthMap> m_pDepth;
  std::string m_strNote;   // a sentence to show beside the picture (the font taken for a missing one)
  // A wiggle's views from the left eye to the right (m_stereogram is the first).
  std::vector<CPicture> m_views;
  std::string m_strError;  // one sentence, empty when all went well
};

// The window's preview pipeline, on the worker's side: renders requests,
// keeping the pictures it read, the depth at the output's size and the last
// stereogram for the next request, so that a change of an option only
// renders. Used by one thread at a time.
class CStudioPreview {
 public:
  // `cancelled` is asked between the stages (read, resample, render,
  // reveal), and the request's stop flag inside the render and the reveal;
  // once either answers true the result comes back cancelled.
  CStudioResult Render(const CStudioRequest& request, const std::function<bool()>& cancelled);

  // How many times a renderer ran, files were read and text or a model
  // drawn: for checking that nothing is done twice.
  int Renders() const { return m_nRenders; }
  int Reads() const { return m_nReads + m_depth.Reads(); }
  int Draws() const { return m_depth.Draws(); }

 private:
  bool ReadInputs(const CStudioRequest& request, std::string& error);
  bool ReadDepth(const CStudioRequest& request, std::string& error);
  bool ReadTexture(const CStudioRequest& request, std::string& error);
  // The depth at width × height, resampled once for all renders at that size (null on failure).
  const CDepthMap* SizedDepth(std::int32_t width, std::int32_t height);

  CStudioDepthCache m_depth;
  CStudioTextureCache m_texture;
  // False on failure (the error in `result`) or once `stop` says so.
  bool RenderViews(const CStudioRequest& request, CStudioResult& result, const std::function<bool()>& stop);

  CDepthMap m_sized;  // m_depth's at the last output size
  bool m_bHaveSized = false;
  CStudioRequest m_rendered;  // what m_stereogram was made for
  bool m_bHaveRendered = false;
  CPicture m_stereogram;
  std::vector<CPicture> m_views;
  std::shared_ptr<const CDepthMap> m_pUsed;  // the depth m_stereogram was made of
  int m_nRenders = 0;
  int m_nReads = 0;
};

// The recovered depth (white nearest) laid over the stereogram at three
// quarters' strength, so that the shape shows and the picture under it too.
CPicture RevealOverlay(const CPicture& stereogram, const CDepthMap& depth);

// The pictures of `folder` that the window offers as samples: names of
// pictures (.bmp, .png, .jpg, .jpeg) starting with "Mask" for textures or
// "Obj" for depth pictures, in any case, sorted.
std::vector<std::string> StudioSamples(const std::string& folder, bool textures);

// The window's state on the user-interface thread.
class CStudioModel {
 public:
  // The options and the last folder come from `store`, which must outlive the model.
  explicit CStudioModel(CStudioStore& store);

  const CStudioSettings& Options() const { return m_options; }
  // Remembered at once.
  void SetOptions(const CStudioSettings& options);

  const std::string& DepthPath() const { return m_strDepthPath; }
  const std::string& TexturePath() const { return m_strTexturePath; }
  // A chosen file's folder becomes the last folder. A depth picture or a
  // model makes the depth source a picture or that model.
  void SetDepthPath(const std::string& path);
  void SetTexturePath(const std::string& path);
  void SetModelPath(const std::string& path);
  std::string LastFolder() const;
  void SetLastFolder(const std::string& folder);

  bool Reveal() const { return m_bReveal; }
  void SetReveal(bool reveal) { m_bReveal = reveal; }
  // The files are read again by the next render.
  void Reload() { ++m_nReadEpoch; }

  // Whether there is something to render: a depth picture, a text or a
  // model as the source says, and a texture unless dots.
  bool CanRender() const;
  // What the window shows when there is nothing to render: which file is missing.
  std::string MissingInput() const;

  // A request for what the window shows now. It is newer than every one
  // before, which are cancelled from here on: their stop flags are set.
  CStudioRequest NextRequest();
  // Whether a request is still the newest; safe from any thread.
  bool IsCurrent(std::uint64_t generation) const { return m_nGeneration.load() == generation; }
  // Whether a request has been made and its result has not yet come.
  bool Busy() const { return m_nGeneration.load() != m_nShownGeneration; }

  // Nothing to render: any render under way is cancelled and nothing is shown.
  void ShowNothing();

  // Takes a finished result; false, changing nothing, for a cancelled or
  // older one. A failed render keeps the error and shows no picture.
  bool Accept(CStudioResult result);

  // The picture the window shows: the reveal over the stereogram when asked for, else the stereogram.
  const CPicture& Shown() const;
  const CPicture& Stereogram() const { return m_stereogram; }
  // A wiggle's views, left to right; empty for every other kind.
  const std::vector<CPicture>& WiggleViews() const { return m_views; }
  const std::string& Error() const { return m_strError; }
  const std::string& Note() const { return m_strNote; }
  // The depth the shown picture was made of, at its size; null when none is shown.
  const CDepthMap* Depth() const { return m_pDepth.get(); }

  // Writes the stereogram, pair or anaglyph as PNG or BMP, a wiggle as GIF
  // or WebP, chosen by the name's extension; false with a sentence. The folder becomes the last folder.
  bool Save(const std::string& path, std::string& error);
  // Writes the depth in use as a 16-bit grey PNG, the bytes olmaris-cli's
  // --save-depth writes; never over one of the inputs. False with a sentence.
  bool SaveDepth(const std::string& path, std::string& error);

 private:
  bool SaveWiggle(const std::string& path, std::string& error);

  CStudioStore& m_store;
  CStudioSettings m_options;
  std::string m_strDepthPath;
  std::string m_strTexturePath;
  bool m_bReveal = false;
  std::uint64_t m_nReadEpoch = 0;
  std::atomic<std::uint64_t> m_nGeneration{0};
  std::shared_ptr<std::atomic<bool>> m_pStop;  // the newest request's
  std::uint64_t m_nShownGeneration = 0;
  CPicture m_stereogram;
  CPicture m_reveal;
  std::vector<CPicture> m_views;
  std::shared_ptr<const CDepthMap> m_pDepth;
  bool m_bRevealShown = false;
  std::string m_strError;
  std::string m_strNote;
};

// The short help on how to look at a stereogram, for the window's Help.
std::string StudioHowToView();
