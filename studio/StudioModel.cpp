// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's logic: options, requests, the worker's renders, remembered settings.
#include "studio/StudioModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <new>
#include <utility>

#include "framework/AfxDirectory.h"
#include "app/OutputGuard.h"
#include "app/ViewJob.h"
#include "framework/AfxString.h"
#include "image/AnimationWriter.h"
#include "image/PictureEncode.h"
#include "image/Resize.h"
#include "stereo/Reveal.h"
#include "studio/StudioText.h"

namespace {

// Holds the window's state and carries it from remembered options through a render to a saved
// file. NextRequest copies options and paths into a request with a new generation number and a
// stop flag of its own; CStudioPreview::Render makes a result of it, reusing the depth, texture or
// picture it kept where they still fit. Accept takes a result over unless it is cancelled or
// outdated, and the save methods write what was accepted. The stop flag is shared between the two
// sides: the model sets it, and the render looks at it between its steps and hands it to the long
// ones.
std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The keys of the remembered settings.
constexpr char kKeyFine[] = "options/fine";
constexpr char kKeyOversample[] = "options/oversample";
constexpr char kKeyDepth[] = "options/depth";
constexpr char kKeySeparation[] = "options/separation";
constexpr char kKeyInvert[] = "options/invert";
constexpr char kKeyCrossEyed[] = "options/crossEyed";
constexpr char kKeyGuides[] = "options/guides";
constexpr char kKeyDots[] = "options/dots";
constexpr char kKeyWidth[] = "options/width";
constexpr char kKeyHeight[] = "options/height";
constexpr char kKeyLastFolder[] = "folders/last";
constexpr char kKeyKind[] = "options/kind";
constexpr char kKeyParallax[] = "options/parallaxTenths";  // tenths of a percent
constexpr char kKeyScreen[] = "options/screen";
constexpr char kKeyLayout[] = "options/pairLayout";
constexpr char kKeyColours[] = "options/anaglyphColours";
constexpr char kKeyViews[] = "options/wiggleViews";

// The remembered names, in the enums' order; the layouts' and colours' are olmaris-cli's.
constexpr const char* kKindNames[] = {"stereogram", "pair", "anaglyph", "wiggle"};
// Written by position but read back by PairLayoutFromName, and the colours by
// AnaglyphColoursFromName, so a name changed only here would no longer be understood on loading.
constexpr const char* kLayoutNames[] = {"full", "half", "over-under"};
constexpr const char* kColourNames[] = {"plain", "dubois", "grey"};

// The value changes only for the four spellings below, in lower case; an absent entry or other
// text keeps the caller's default.
void ReadBool(const CStudioStore& store, const char* key, bool& value) {
  std::string text;
  if (!store.Read(key, text)) return;
  if (text == "true" || text == "1") value = true;
  if (text == "false" || text == "0") value = false;
}

// The depth inputs need a texture unless they make random dots.
bool NeedsTexture(const CStudioSettings& settings) { return !settings.m_bDots || settings.m_views.has_value(); }

void SaveViewSettings(const CStudioSettings& settings, CStudioStore& store) {
  store.Write(kKeyKind, kKindNames[static_cast<int>(StudioKindOf(settings))]);
  // A stereogram has no view values to write, so those stored earlier stay as they are.
  if (!settings.m_views) return;
  const CViewOutput& views = *settings.m_views;
  // Tenths keep one decimal in a whole number: 3.14 % is stored as 31 and comes back as 3.1.
  store.Write(kKeyParallax, std::to_string(std::lround(views.m_options.m_dParallaxPercent * 10)));
  store.Write(kKeyScreen, std::to_string(std::lround(views.m_options.m_dScreenPercent)));
  store.Write(kKeyLayout, kLayoutNames[static_cast<int>(views.m_eLayout)]);
  store.Write(kKeyColours, kColourNames[static_cast<int>(views.m_eColours)]);
  store.Write(kKeyViews, std::to_string(views.m_nViews));
}

void LoadViewSettings(const CStudioStore& store, CStudioSettings& settings) {
  std::string text;
  if (!store.Read(kKeyKind, text)) return;
  const auto kind = std::find(std::begin(kKindNames), std::end(kKindNames), text);
  if (kind == std::end(kKindNames)) return;
  // Must come before the other reads: it creates m_views with its defaults, which the stored
  // values then replace one by one. An absent or unknown kind returns above and leaves the
  // settings alone.
  SetStudioKind(settings, static_cast<EStudioKind>(kind - std::begin(kKindNames)));
  if (!settings.m_views) return;
  CViewOutput& views = *settings.m_views;
  auto tenths = static_cast<std::int32_t>(std::lround(views.m_options.m_dParallaxPercent * 10));
  // The limits are scaled like the value, 0.1 ... 10 % to 1 ... 100 tenths, and rounded because
  // 0.1 has no exact binary form.
  ReadStudioInt(store, kKeyParallax, static_cast<std::int32_t>(std::lround(kMinParallaxPercent * 10)),
          static_cast<std::int32_t>(std::lround(kMaxParallaxPercent * 10)), tenths);
  views.m_options.m_dParallaxPercent = tenths / 10.0;
  auto screen = static_cast<std::int32_t>(std::lround(views.m_options.m_dScreenPercent));
  ReadStudioInt(store, kKeyScreen, static_cast<std::int32_t>(kMinScreenPercent), static_cast<std::int32_t>(kMaxScreenPercent),
          screen);
  views.m_options.m_dScreenPercent = screen;
  if (store.Read(kKeyLayout, text)) PairLayoutFromName(text, views.m_eLayout);
  if (store.Read(kKeyColours, text)) AnaglyphColoursFromName(text, views.m_eColours);
  ReadStudioInt(store, kKeyViews, kMinWiggleViews, kMaxWiggleViews, views.m_nViews);
}

// What the depth is called in a sentence: the picture's or the model's file, or the text.
std::string DepthName(const CStudioRequest& request) {
  const CDepthSourceSettings& source = request.m_settings.m_source;
  if (source.m_eKind == EStudioSource::kText) return "the text";
  return StudioBaseName(source.IsPicture() ? request.m_strDepthPath : source.m_strModel);
}

// Whether two requests make the same stereogram (the reveal aside).
bool SameStereogram(const CStudioRequest& a, const CStudioRequest& b) {
  // The generation, the stop flag and the reveal are left out, as they differ between requests for
  // the same picture. The texture's path counts only where a texture is used, so choosing one
  // while random dots are on renders nothing anew.
  return a.m_strDepthPath == b.m_strDepthPath && a.m_nReadEpoch == b.m_nReadEpoch && a.m_settings == b.m_settings &&
         (!NeedsTexture(a.m_settings) || a.m_strTexturePath == b.m_strTexturePath);
}

}  // namespace

void ReadStudioInt(const CStudioStore& store, const char* key, std::int32_t lo, std::int32_t hi, std::int32_t& value) {
  std::string text;
  if (!store.Read(key, text)) return;
  std::int32_t parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be a number within lo ... hi: "12px", " 12" and an empty text are refused,
  // and a value out of range is dropped, not clamped. The caller's value then stands, so it must
  // hold the default beforehand.
  if (ec == std::errc() && end == text.data() + text.size() && parsed >= lo && parsed <= hi) value = parsed;
}

EStudioKind StudioKindOf(const CStudioSettings& settings) {
  if (!settings.m_views) return EStudioKind::kStereogram;
  switch (settings.m_views->m_eKind) {
    case EViewOutput::kPair:
      return EStudioKind::kPair;
    case EViewOutput::kAnaglyph:
      return EStudioKind::kAnaglyph;
    // Leaves the switch for the return below it, which also answers for a value outside the enum.
    case EViewOutput::kWiggle:
      break;
  }
  return EStudioKind::kWiggle;
}

void SetStudioKind(CStudioSettings& settings, EStudioKind kind) {
  if (kind == EStudioKind::kStereogram) {
    settings.m_views.reset();
    return;
  }
  // Created only when absent, so going from a pair to an anaglyph keeps the parallax, the screen
  // plane and the rest; going to a stereogram drops them.
  if (!settings.m_views) settings.m_views.emplace();
  settings.m_views->m_eKind = kind == EStudioKind::kPair       ? EViewOutput::kPair
                              : kind == EStudioKind::kAnaglyph ? EViewOutput::kAnaglyph
                                                               : EViewOutput::kWiggle;
}

CStudioSettings StudioWindowDefaults() {
  CStudioSettings settings;
  settings.m_bFine = true;
  return settings;
}

// Each value written here needs its counterpart in LoadStudioSettings, under the same key. The PNG
// level, the pixel limit and the thread count are not written, so they start at their defaults.
void SaveStudioSettings(const CStudioSettings& settings, CStudioStore& store) {
  const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  const CFineOptions& fine = settings.m_fine;
  store.Write(kKeyFine, flag(settings.m_bFine));
  store.Write(kKeyOversample, std::to_string(fine.m_nOversample));
  store.Write(kKeyDepth, std::to_string(std::lround(fine.m_dDepthPercent)));
  store.Write(kKeySeparation, std::to_string(fine.m_nSeparation));
  store.Write(kKeyInvert, flag(fine.m_bInvert));
  store.Write(kKeyCrossEyed, flag(fine.m_bCrossEyed));
  store.Write(kKeyGuides, flag(settings.m_bGuides));
  store.Write(kKeyDots, flag(settings.m_bDots));
  store.Write(kKeyWidth, std::to_string(settings.m_nWidth));
  store.Write(kKeyHeight, std::to_string(settings.m_nHeight));
  SaveViewSettings(settings, store);
  SaveSourceSettings(settings.m_source, store);
}

CStudioSettings LoadStudioSettings(const CStudioStore& store) {
  // Starts from complete defaults, so an empty or partly damaged store still gives usable
  // settings: each entry that cannot be read keeps its default.
  CStudioSettings settings = StudioWindowDefaults();
  CFineOptions& fine = settings.m_fine;
  ReadBool(store, kKeyFine, settings.m_bFine);
  ReadStudioInt(store, kKeyOversample, kStudioMinOversample, kStudioMaxOversample, fine.m_nOversample);
  auto depth = static_cast<std::int32_t>(std::lround(fine.m_dDepthPercent));
  ReadStudioInt(store, kKeyDepth, kStudioMinDepth, kStudioMaxDepth, depth);
  fine.m_dDepthPercent = depth;
  std::int32_t separation = fine.m_nSeparation;
  ReadStudioInt(store, kKeySeparation, 0, kStudioMaxSeparation, separation);
  // The permitted values are 0 and those from kStudioMinSeparation up. The range above lets the
  // gap between them through, so a number in it is dropped here.
  if (separation == 0 || separation >= kStudioMinSeparation) fine.m_nSeparation = separation;
  ReadBool(store, kKeyInvert, fine.m_bInvert);
  ReadBool(store, kKeyCrossEyed, fine.m_bCrossEyed);
  ReadBool(store, kKeyGuides, settings.m_bGuides);
  ReadBool(store, kKeyDots, settings.m_bDots);
  ReadStudioInt(store, kKeyWidth, 0, kStudioMaxSide, settings.m_nWidth);
  ReadStudioInt(store, kKeyHeight, 0, kStudioMaxSide, settings.m_nHeight);
  LoadViewSettings(store, settings);
  LoadSourceSettings(store, settings.m_source);
  return settings;
}

// The depth first, so that its fault is the one told.
bool CStudioPreview::ReadInputs(const CStudioRequest& request, std::string& error) {
  return ReadDepth(request, error) && ReadTexture(request, error);
}

// A picture at its own size; text or a model at the size olmaris-cli draws them.
bool CStudioPreview::ReadDepth(const CStudioRequest& request, std::string& error) {
  const CStudioSettings& settings = request.m_settings;
  std::int32_t width = 0, height = 0;
  SourceFrameSize(settings.m_nWidth, settings.m_nHeight, width, height);
  const bool made = m_depth.Make(settings, request.m_strDepthPath, request.m_nReadEpoch, width, height, error);
  // The resized depth and the finished picture both came from the old depth. SizedDepth compares
  // only sizes, so without this a new depth of the same size would be rendered with the old one's
  // resized copy.
  if (m_depth.Changed() || !made) {
    m_bHaveSized = false;
    m_bHaveRendered = false;
  }
  return made;
}

bool CStudioPreview::ReadTexture(const CStudioRequest& request, std::string& error) {
  // A texture read earlier is kept, so turning random dots off again need not read it anew.
  if (!NeedsTexture(request.m_settings)) return true;
  const bool made = m_texture.Make(request.m_strTexturePath, request.m_nReadEpoch, request.m_settings, error);
  // The resized depth stays valid, as it does not depend on the texture's colours, and SizedDepth
  // notices a new size itself.
  if (m_texture.Changed()) {
    m_bHaveRendered = false;
    ++m_nReads;
  }
  return made;
}

// The pointer leads into this object, to the depth itself or its resized copy, and holds only
// until either is made again. Null means that resizing failed; m_bHaveSized is then false, so the
// next call tries again.
const CDepthMap* CStudioPreview::SizedDepth(std::int32_t width, std::int32_t height) {
  const CDepthMap& depth = m_depth.Depth();
  if (width == depth.m_nWidth && height == depth.m_nHeight) return &depth;
  if (!m_bHaveSized || m_sized.m_nWidth != width || m_sized.m_nHeight != height) {
    m_bHaveSized = false;
    if (!ResizeDepth(depth, width, height, m_sized)) return nullptr;
    m_bHaveSized = true;
  }
  return &m_sized;
}

CStudioResult CStudioPreview::Render(const CStudioRequest& request, const std::function<bool()>& cancelled) {
  CStudioResult result;
  result.m_nGeneration = request.m_nGeneration;
  // Two things end a render: the worker quitting, told by cancelled(), and the request's flag, set
  // when a newer request replaces it. The result is emptied except for its generation, so neither
  // half a picture nor a "cancelled" message reaches the window as an error.
  const auto stop = [&] {
    if (!cancelled() && !(request.m_pStop != nullptr && request.m_pStop->load())) return false;
    result = CStudioResult();
    result.m_nGeneration = request.m_nGeneration;
    result.m_bCancelled = true;
    return true;
  };
  if (stop()) return result;

  if (request.m_settings.m_views) {
    const bool rendered = RenderViews(request, result, stop);
    // stop() is asked first: a stopped render also returns false, with an error text that must be
    // wiped before the result goes out.
    if (stop() || !rendered) return result;
    // Copied, not moved, because the kept picture and views answer the next request that asks the
    // same.
    result.m_stereogram = m_stereogram;
    result.m_views = m_views;
    result.m_pDepth = m_pUsed;
    result.m_strNote = StudioSentence(m_depth.Note());
    result.m_bRendered = true;
    return result;
  }
  // A request that only turns the reveal on or off skips this block and goes straight to the kept
  // picture.
  if (!m_bHaveRendered || !SameStereogram(m_rendered, request)) {
    if (!ReadInputs(request, result.m_strError)) return result;
    if (stop()) return result;

    // The steps of a command-line frame, so that the picture is the one olmaris-cli writes.
    CStudioSettings settings = request.m_settings;
    // Set in a copy, so that the settings SameStereogram compares do not carry a pointer that is
    // new with each request. The request holds the flag alive during the call.
    settings.m_fine.m_pStop = request.m_pStop.get();
    std::int32_t width = 0, height = 0;
    std::string error;
    if (!StudioOutputSize(settings, m_depth.Depth().m_nWidth, m_depth.Depth().m_nHeight, width, height, error)) {
      result.m_strError = StudioSentence("Cannot render at this size: " + error);
      return result;
    }
    const CDepthMap* depth = SizedDepth(width, height);
    if (depth == nullptr) {
      result.m_strError = StudioSentence("Cannot resize the depth picture to " + std::to_string(width) + " x " +
                                   std::to_string(height) + " pixels");
      return result;
    }
    if (stop()) return result;
    // From here m_stereogram may be overwritten, so it does not count as rendered until the render
    // has succeeded; the frames of an earlier wiggle are let go.
    m_bHaveRendered = false;
    m_views.clear();
    if (!CheckRepeatsAcross(settings, m_texture.Texture(), width, DepthName(request), error)) {
      result.m_strError = StudioSentence("Cannot render the stereogram: " + error);
      return result;
    }
    ++m_nRenders;
    if (!RenderStudio(settings, m_texture.Texture(), *depth, m_stereogram, error)) {
      // Being stopped looks like a failure too, so it is ruled out before the error is worded.
      if (stop()) return result;
      result.m_strError = StudioSentence("Cannot render the stereogram: " + error);
      return result;
    }
    // Recorded before the last stop test: a picture finished just as it was cancelled still serves
    // a later request that asks the same.
    m_rendered = request;
    m_bHaveRendered = true;
    // A copy of its own, which the model can go on showing and saving while a later request
    // changes m_depth or m_sized.
    m_pUsed = std::make_shared<const CDepthMap>(*depth);
    if (stop()) return result;
  }
  result.m_stereogram = m_stereogram;
  result.m_pDepth = m_pUsed;
  result.m_strNote = StudioSentence(m_depth.Note());
  // Set before the reveal, so that when the depth cannot be recovered the window still gets the
  // stereogram, along with the error.
  result.m_bRendered = true;

  if (request.m_bReveal) {
    CDepthMap found;
    std::string reason;
    // Worked out anew for each request that wants it; only the stereogram below it is kept.
    if (!RevealDepth(m_stereogram, found, reason, request.m_pStop.get())) {
      if (stop()) return result;
      result.m_strError = StudioSentence("The depth cannot be recovered from this stereogram: " + reason);
      return result;
    }
    if (stop()) return result;
    result.m_reveal = RevealOverlay(m_stereogram, found);
  }
  return result;
}

// The pair, the anaglyph or the wiggle's views of the texture with the depth
// at its size, through the functions olmaris-cli renders them with; kept
// for the next request that asks the same.
bool CStudioPreview::RenderViews(const CStudioRequest& request, CStudioResult& result,
                                 const std::function<bool()>& stop) {
  // True without any work: m_stereogram and m_views still hold what the last successful render put
  // there.
  if (m_bHaveRendered && SameStereogram(m_rendered, request)) return true;
  if (!ReadInputs(request, result.m_strError) || stop()) return false;
  // Views have the texture's size, so the depth is fitted to the texture and the width and height
  // in the settings play no part.
  const std::int32_t width = m_texture.Texture().m_nWidth, height = m_texture.Texture().m_nHeight;
  const CDepthMap* depth = SizedDepth(width, height);
  if (depth == nullptr) {
    result.m_strError = StudioSentence("Cannot resize the depth picture to the texture's " + std::to_string(width) +
                                 " x " + std::to_string(height) + " pixels");
    return false;
  }
  CStudioSettings settings = request.m_settings;
  settings.m_fine.m_pStop = request.m_pStop.get();
  m_bHaveRendered = false;
  m_views.clear();
  ++m_nRenders;
  std::string error;
  bool done = true;
  if (settings.m_views->m_eKind == EViewOutput::kWiggle) {
    CViewSynthesizer synthesizer;
    done = PrepareWiggle(settings, m_texture.Texture(), *depth, synthesizer, error);
    // One picture a view, or none when preparing failed; the loop then does not run, and otherwise
    // it ends at the first view that fails.
    m_views.resize(done ? std::size_t(settings.m_views->m_nViews) : 0);
    for (std::size_t v = 0; done && v < m_views.size(); ++v) done = synthesizer.Render(v, m_views[v], error);
    // The first view doubles as the still picture, so a wiggle too leaves something in
    // m_stereogram.
    if (done) m_stereogram = m_views.front();
  } else {
    // A pair or an anaglyph is a single picture. m_views stays empty, which is how Save tells it
    // from a wiggle.
    done = RenderViewPicture(settings, m_texture.Texture(), *depth, m_stereogram, error);
  }
  if (!done) {
    // Some views may be finished already; an incomplete set must not be taken for an animation.
    m_views.clear();
    result.m_strError = StudioSentence("Cannot render the views: " + error);
    return false;
  }
  m_rendered = request;
  m_bHaveRendered = true;
  m_pUsed = std::make_shared<const CDepthMap>(*depth);
  return true;
}

CPicture RevealOverlay(const CPicture& stereogram, const CDepthMap& depth) {
  CPicture out = stereogram;
  // The blended colours are no longer those of the palette.
  out.m_palette.clear();
  // The loop below takes one depth value for each three colour bytes, so with unequal sizes it
  // would run out of step or past the end; the plain copy is returned instead.
  if (depth.m_nWidth != stereogram.m_nWidth || depth.m_nHeight != stereogram.m_nHeight) return out;
  std::uint8_t* p = out.m_rgb.data();
  for (const std::uint16_t d : depth.m_depth) {
    const std::uint32_t grey = GreyOfDepth(d);
    // Three parts depth to one part picture, the 2 rounding to nearest: grey 200 over a channel of
    // 100 gives 702 / 4 = 175. With both at 255 it gives 255, so the byte does not overflow.
    for (int c = 0; c < 3; ++c, ++p) *p = static_cast<std::uint8_t>((3 * grey + *p + 2) / 4);
  }
  return out;
}

std::vector<std::string> StudioSamples(const std::string& folder, bool textures) {
  std::vector<std::string> names, samples;
  if (folder.empty() || !AfxListFiles(folder, names)) return samples;
  for (const std::string& name : names) {
    // The names alone decide: textures begin with "mask" and depth pictures with "obj", in either
    // case of letters. An empty folder name or one that cannot be listed gives an empty list, not
    // an error.
    if (!AfxStartsWithNoCase(name, textures ? "mask" : "obj")) continue;
    if (AfxEndsWithNoCase(name, ".bmp") || AfxEndsWithNoCase(name, ".png") || AfxEndsWithNoCase(name, ".jpg") ||
        AfxEndsWithNoCase(name, ".jpeg"))
      samples.push_back(name);
  }
  std::sort(samples.begin(), samples.end());
  return samples;
}

// The options come back from the store but no file's path does, so a remembered model kind returns
// without its model.
CStudioModel::CStudioModel(CStudioStore& store) : m_store(store), m_options(LoadStudioSettings(store)) {}

void CStudioModel::SetOptions(const CStudioSettings& options) {
  m_options = options;
  // Stored at each change, so nothing is left to save when the window closes.
  SaveStudioSettings(m_options, m_store);
}

void CStudioModel::SetDepthPath(const std::string& path) {
  m_strDepthPath = path;
  // A bare file name has no folder, and the one remembered stays.
  if (!FolderOf(path).empty()) SetLastFolder(FolderOf(path));
  // Choosing a depth picture also makes it the source in place of text or a model. The change goes
  // through SetOptions so that it is remembered.
  if (m_options.m_source.IsPicture()) return;
  CStudioSettings options = m_options;
  options.m_source.m_eKind = EStudioSource::kPicture;
  SetOptions(options);
}

void CStudioModel::SetModelPath(const std::string& path) {
  CStudioSettings options = m_options;
  // The model becomes the source at once, but while views are chosen StudioSourceOf still answers
  // with the depth picture.
  options.m_source.m_eKind = EStudioSource::kModel;
  options.m_source.m_strModel = path;
  SetOptions(options);
  if (!FolderOf(path).empty()) SetLastFolder(FolderOf(path));
}

void CStudioModel::SetTexturePath(const std::string& path) {
  m_strTexturePath = path;
  if (!FolderOf(path).empty()) SetLastFolder(FolderOf(path));
}

std::string CStudioModel::LastFolder() const {
  std::string folder;
  return m_store.Read(kKeyLastFolder, folder) ? folder : std::string();
}

void CStudioModel::SetLastFolder(const std::string& folder) { m_store.Write(kKeyLastFolder, folder); }

bool CStudioModel::CanRender() const { return MissingInput().empty(); }

std::string CStudioModel::MissingInput() const {
  // An empty answer means that nothing is missing, which is what CanRender tests. The kind comes
  // from StudioSourceOf, so views ask for a depth picture even when text is the chosen source.
  // Where the source and the texture are both missing, one sentence names both.
  const bool noTexture = NeedsTexture(m_options) && m_strTexturePath.empty();
  const CDepthSourceSettings& source = m_options.m_source;
  const EStudioSource kind = StudioSourceOf(m_options);
  if (kind == EStudioSource::kText && source.m_strText.empty())
    return noTexture ? "Type the text that stands out, and choose a texture." : "Type the text that stands out.";
  if (kind == EStudioSource::kModel && source.m_strModel.empty())
    return noTexture ? "Choose a 3-D model and a texture, or drop them here."
                     : "Choose a 3-D model (STL, OBJ, PLY, glTF, 3MF or OFF), or drop one here.";
  if (kind == EStudioSource::kPicture && m_strDepthPath.empty() && noTexture)
    return "Choose a depth picture and a texture, or drop them here.";
  if (kind == EStudioSource::kPicture && m_strDepthPath.empty())
    return "Choose a depth picture (white is nearest), or drop one here.";
  if (noTexture)
    return m_options.m_views ? "Choose a texture: the picture the views are made of."
                             : "Choose a texture, or random dots.";
  return {};
}

CStudioRequest CStudioModel::NextRequest() {
  // Tells the render under way to stop. The next line makes a new flag instead of clearing this
  // one, which the older request still shares and must go on seeing as set.
  if (m_pStop != nullptr) m_pStop->store(true);
  m_pStop = std::make_shared<std::atomic<bool>>(false);
  CStudioRequest request;
  request.m_pStop = m_pStop;
  request.m_nGeneration = ++m_nGeneration;
  request.m_strTexturePath = m_strTexturePath;
  request.m_nReadEpoch = m_nReadEpoch;
  request.m_settings = m_options;
  // Only what the source draws with, so that a change elsewhere keeps its depth.
  CDepthSourceSettings source = m_options.m_source;
  // The kind is settled before UsedPartOf: with views on, a remembered text becomes a plain
  // picture source, and CStudioDepthCache::Make can go by the kind alone.
  source.m_eKind = StudioSourceOf(m_options);
  request.m_settings.m_source = UsedPartOf(source);
  // Left empty for text and models, so that another depth picture does not make their request look
  // different.
  if (request.m_settings.m_source.IsPicture()) request.m_strDepthPath = m_strDepthPath;
  request.m_bReveal = m_bReveal;
  return request;
}

void CStudioModel::ShowNothing() {
  if (m_pStop != nullptr) m_pStop->store(true);
  m_pStop.reset();
  // The number moves on without a request, so results still on their way carry an older one and do
  // not bring a picture back.
  m_nShownGeneration = ++m_nGeneration;
  m_stereogram = CPicture();
  m_reveal = CPicture();
  m_views.clear();
  m_pDepth.reset();
  m_bRevealShown = false;
  m_strError.clear();
  m_strNote.clear();
}

bool CStudioModel::Accept(CStudioResult result) {
  // Refused before anything is touched, so what is shown stays. A result that is taken replaces
  // everything, and one with an error alone therefore clears the old picture.
  if (result.m_bCancelled || !IsCurrent(result.m_nGeneration)) return false;
  m_nShownGeneration = result.m_nGeneration;
  m_stereogram = std::move(result.m_stereogram);
  m_reveal = std::move(result.m_reveal);
  m_views = std::move(result.m_views);
  m_pDepth = std::move(result.m_pDepth);
  m_bRevealShown = m_reveal.m_nWidth > 0;
  m_strError = std::move(result.m_strError);
  m_strNote = std::move(result.m_strNote);
  return true;
}

// While the reveal is wanted but has not arrived, or has failed, the stereogram is shown.
const CPicture& CStudioModel::Shown() const { return m_bReveal && m_bRevealShown ? m_reveal : m_stereogram; }

bool CStudioModel::Save(const std::string& path, std::string& error) {
  // Frames on show are saved as an animation even if the options have since moved to another kind.
  // A wiggle chosen but not yet rendered goes there too, and is told that there is nothing to
  // save.
  if (!m_views.empty() || StudioKindOf(m_options) == EStudioKind::kWiggle) return SaveWiggle(path, error);
  EStudioFormat format;
  if (!StudioFormatFromName(path, format)) {
    error = "Choose a name ending in .png or .bmp.";
    return false;
  }
  if (m_stereogram.m_nWidth == 0) {
    error = m_options.m_views ? "There is nothing to save yet." : "There is no stereogram to save yet.";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  std::string reason;
  // When encoding fails the file is not written, so one already at that path is left alone; either
  // step leaves its cause in `reason`.
  if (!EncodeStudioPicture(m_stereogram, format, m_options.m_nPngLevel, bytes, reason) ||
      !WriteStudioFile(path, bytes, reason)) {
    error = StudioSentence("Cannot save " + StudioBaseName(path) + ": " + StudioReasonOf(path, reason));
    return false;
  }
  if (!FolderOf(path).empty()) SetLastFolder(FolderOf(path));
  return true;
}

bool CStudioModel::SaveDepth(const std::string& path, std::string& error) {
  if (!AfxEndsWithNoCase(path, ".png")) {
    error = "Choose a name ending in .png.";
    return false;
  }
  if (m_pDepth == nullptr) {
    error = "There is no depth to save yet.";
    return false;
  }
  std::string reason;
  std::vector<std::uint8_t> bytes;
  // Stops at the first input the path would overwrite. The reason it leaves then skips both
  // encoding and writing below.
  for (const std::string& input : {m_strDepthPath, m_strTexturePath, m_options.m_source.m_strModel})
    if (WritesOverAnInput(path, input, reason)) break;
  if (!reason.empty() || !EncodeDepthPng(*m_pDepth, m_options.m_nPngLevel, bytes, reason, kStudioSoftware) ||
      !WriteStudioFile(path, bytes, reason)) {
    error = StudioSentence("Cannot save " + StudioBaseName(path) + ": " + StudioReasonOf(path, reason));
    return false;
  }
  if (!FolderOf(path).empty()) SetLastFolder(FolderOf(path));
  return true;
}

// The shown views as olmaris-cli's wiggle animation: the same writer, the same order of frames.
bool CStudioModel::SaveWiggle(const std::string& path, std::string& error) {
  AnimationFormat format;
  if (!AnimationFormatFromName(path, format)) {
    error = "Choose a name ending in .gif or .webp.";
    return false;
  }
  if (m_views.empty()) {
    error = "There is nothing to save yet.";
    return false;
  }
  // The options may have left the views since these frames were rendered; the defaults then stand
  // in.
  CViewOutput views = m_options.m_views.value_or(CViewOutput{});
  // The number of frames held, not the one in the options: with 5 frames shown and 9 now chosen,
  // an order made for 9 would reach past the end of m_views.
  views.m_nViews = static_cast<std::int32_t>(m_views.size());
  std::string reason;
  std::vector<std::uint8_t> bytes;
  try {
    const std::unique_ptr<CAnimationWriter> writer = WiggleWriter(views, format);
    for (const std::int32_t view : WiggleViewOrder(views.m_nViews))
      if (!writer->AddFrame(m_views[std::size_t(view)])) break;
    // A refused frame only ends the loop; whether the animation is good is decided here, and the
    // bytes are taken only from a writer that finished.
    if (writer->Finish()) {
      bytes = writer->TakeBytes();
    } else {
      reason = writer->Status().m_strText;
    }
  } catch (const std::bad_alloc&) {
    // Turned into a reason like the others, so that running out of memory shows a sentence instead
    // of ending the program.
    reason = "out of memory";
  }
  if (!reason.empty() || !WriteStudioFile(path, bytes, reason)) {
    error = StudioSentence("Cannot save " + StudioBaseName(path) + ": " + StudioReasonOf(path, reason));
    return false;
  }
  if (!FolderOf(path).empty()) SetLastFolder(FolderOf(path));
  return true;
}

std::string StudioHowToView() {
  // The literals join into one string: a line ends only at a newline character, so a sentence
  // split over two literals stays on one line.
  return "How to view a stereogram\n"
         "\n"
         "The picture is shown at its real size: a scaled stereogram cannot be seen in depth.\n"
         "\n"
         "1. Sit about an arm's length from the screen, your face level with the picture's centre.\n"
         "2. Look through the screen, as if at something far behind it, and let your eyes relax.\n"
         "3. The repeating texture slowly doubles, then locks: the shape stands out. Keep looking; "
         "it grows sharper.\n"
         "\n"
         "With Guides on, two dots lie above the picture: look through it until you see three dots, "
         "then move your gaze down.\n"
         "\n"
         "Cross-eyed pictures are seen the other way: cross your eyes in front of the screen, for "
         "example at a finger halfway to it.\n"
         "\n"
         "Reveal shows the depth Olmaris recovers from the picture itself, laid over it, for checking "
         "a stereogram you cannot see.";
}
