// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli's command line.
#include "app/CliOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string_view>
#include <type_traits>

#include "image/AnimationWriter.h"
#include "app/FrameList.h"
#include "depth/ModelReader.h"
#include "depth/TextDepth.h"
#include "framework/AfxString.h"
#include "image/PictureDecode.h"
#include "image/PictureEncode.h"
#include "stereo/FineRenderer.h"
#include "video/VideoCodec.h"

namespace {

using EMode = CCliRequest::EMode;

// The options of this group say how many pictures a run makes and where
// they go, not how each is made: alone they keep a classic job classic.
constexpr char kBatchGroup[] = "Many pictures in one run";
// A video's own options, beside those of how each frame is made.
constexpr char kVideoGroup[] = "Video";

// The options of this group make the views of a picture instead of a stereogram.
constexpr char kViewsGroup[] = "Pairs, anaglyphs and wiggles";

// The value after an option, as the option's handler receives it.
using Apply = std::function<bool(CCliRequest&, const std::string& value, std::string& error)>;

struct COption {
  const char* m_pszName;       // without the leading "--"
  const char* m_pszValueName;  // null for a flag
  const char* m_pszGroup;
  std::string m_strHelp;
  Apply m_apply;
};

bool ParseInteger(const std::string& text, std::int64_t lo, std::int64_t hi, std::int64_t& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty() && value >= lo && value <= hi;
}

// A whole or decimal number; from_chars would accept "inf" and "1e2", which
// nobody types for a percentage.
bool ParseNumber(const std::string& text, double lo, double hi, double& value) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= lo && value <= hi;
}

// The field an option sets: of the request, of its settings or of a
// renderer's options in them, as Field(&CFineOptions::m_bInvert).
template <class T>
auto Field(T CCliRequest::*member) {
  return [=](CCliRequest& r) -> T& { return r.*member; };
}
template <class T>
auto Field(T CStudioSettings::*member) {
  return [=](CCliRequest& r) -> T& { return r.m_settings.*member; };
}
template <class T>
auto Field(T CFineOptions::*member) {
  return [=](CCliRequest& r) -> T& { return r.m_settings.m_fine.*member; };
}
template <class T>
auto Field(T CDotsOptions::*member) {
  return [=](CCliRequest& r) -> T& { return r.m_settings.m_dots.*member; };
}
// The views the request asks for, asked for from the first of their options on.
CViewOutput& Views(CCliRequest& r) {
  return r.m_settings.m_views ? *r.m_settings.m_views : r.m_settings.m_views.emplace();
}
template <class T>
auto Field(T CViewOutput::*member) {
  return [=](CCliRequest& r) -> T& { return Views(r).*member; };
}

template <class T>
auto Field(T CVideoOptions::*member) {
  return [=](CCliRequest& r) -> T& { return r.m_settings.m_video.*member; };
}

template <class Get>
Apply IntegerInto(Get field, std::int64_t lo, std::int64_t hi, const char* name) {
  return [=](CCliRequest& request, const std::string& value, std::string& error) {
    std::int64_t number = 0;
    if (!ParseInteger(value, lo, hi, number)) {
      error = std::string("--") + name + " takes a whole number from " + std::to_string(lo) + " to " +
              std::to_string(hi) + ", not '" + value + "'";
      return false;
    }
    auto& target = field(request);
    target = static_cast<std::remove_reference_t<decltype(target)>>(number);
    return true;
  };
}

template <class Get>
Apply FlagInto(Get field) {
  return [=](CCliRequest& request, const std::string&, std::string&) {
    field(request) = true;
    return true;
  };
}

template <class Get>
Apply TextInto(Get field, const char* name) {
  return [=](CCliRequest& request, const std::string& value, std::string& error) {
    if (value.empty()) {
      error = std::string("--") + name + " needs a non-empty value";
      return false;
    }
    field(request) = value;
    return true;
  };
}

// The same as Apply, for an option that implies --fine.
Apply WithFine(Apply apply) {
  return [=](CCliRequest& request, const std::string& value, std::string& error) {
    request.m_settings.m_bFine = true;
    return apply(request, value, error);
  };
}

// "WxH", each side a positive whole number.
bool ParseSize(const std::string& text, std::int32_t& width, std::int32_t& height) {
  const std::size_t x = text.find_first_of("xX");
  std::int64_t w = 0, h = 0;
  if (x == std::string::npos || !ParseInteger(text.substr(0, x), 1, std::numeric_limits<std::int32_t>::max(), w) ||
      !ParseInteger(text.substr(x + 1), 1, std::numeric_limits<std::int32_t>::max(), h))
    return false;
  width = static_cast<std::int32_t>(w);
  height = static_cast<std::int32_t>(h);
  return true;
}

// "YAW,PITCH" in degrees, each a whole or decimal number from -360 to 360.
bool ParseView(const std::string& text, double& yaw, double& pitch) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  const auto angle = [](std::string part, double& value) {
    const bool negative = !part.empty() && part[0] == '-';
    if (negative) part.erase(0, 1);
    if (!ParseNumber(part, 0, 360, value)) return false;
    if (negative) value = -value;
    return true;
  };
  return angle(text.substr(0, comma), yaw) && angle(text.substr(comma + 1), pitch);
}

using ESource = CDepthSourceSettings::EKind;

// The group of the options that give the depth instead of OBJECT.
constexpr char kSourceGroup[] = "Text and 3-D models";
constexpr std::int64_t kMostTriangles = 1'000'000'000;
constexpr double kMostBevel = 4096;

std::string Whole(double value) { return std::to_string(std::lround(value)); }
// The shortest text that reads back as `value`: 0.1, 3, 12.5.
std::string Decimal(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : Whole(value);
}
std::string Range(std::int64_t lo, std::int64_t hi) { return std::to_string(lo) + "-" + std::to_string(hi); }
std::string PercentRange(double lo, double hi) { return Whole(lo) + "-" + Whole(hi); }

const std::vector<COption>& Options() {
  static const std::vector<COption> options = {
      {"fine", nullptr, "Studio renderer",
       "the studio renderer: the background repeats at exactly the texture's width, hidden surfaces "
       "link nothing, no echoes, sub-pixel depth",
       FlagInto(Field(&CStudioSettings::m_bFine))},
      {"oversample", "N", "Studio renderer",
       "link each row at N times its width, " + Range(kMinOversample, kMaxOversample) + " (default " +
           std::to_string(CFineOptions{}.m_nOversample) + "; implies --fine)",
       WithFine(IntegerInto(Field(&CFineOptions::m_nOversample), kMinOversample, kMaxOversample, "oversample"))},
      {"depth", "PERCENT", "Studio renderer",
       "how far white comes out of the background, as a percentage of the background's distance, " +
           PercentRange(kMinDepthPercent, kMaxDepthPercent) + " (default " + Whole(CFineOptions{}.m_dDepthPercent) +
           ")",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         if (!ParseNumber(v, kMinDepthPercent, kMaxDepthPercent, r.m_settings.m_fine.m_dDepthPercent)) {
           e = "--depth takes a percentage from " + Whole(kMinDepthPercent) + " to " + Whole(kMaxDepthPercent) +
               ", not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"invert", nullptr, "Studio renderer", "black is nearest instead of white",
       FlagInto(Field(&CFineOptions::m_bInvert))},
      {"cross-eyed", nullptr, "Studio renderer",
       "for viewing with crossed eyes (the shape stands out when the eyes cross in front of the picture; a "
       "pair's views change places)",
       FlagInto(Field(&CFineOptions::m_bCrossEyed))},
      {"separation", "PX", "Studio renderer",
       "the background's repeat in pixels, " + Range(kMinSeparation, kMaxSeparation) +
           ", at most half the picture's width (default the texture's width; with --dots " +
           std::to_string(CDotsOptions{}.m_nSeparation) +
           " or half the picture's width when less; the texture is resampled to it; implies --fine)",
       WithFine(IntegerInto(Field(&CFineOptions::m_nSeparation), kMinSeparation, kMaxSeparation, "separation"))},
      {"dots", nullptr, "Random dots", "random dots instead of a texture: the operands become OBJECT [OUTPUT]",
       FlagInto(Field(&CStudioSettings::m_bDots))},
      {"seed", "N", "Random dots",
       "the dots' seed; the same seed gives the same picture (default " + std::to_string(CDotsOptions{}.m_nSeed) + ")",
       IntegerInto(Field(&CDotsOptions::m_nSeed), 0, std::numeric_limits<std::int64_t>::max(), "seed")},
      {"dots-colours", "N", "Random dots",
       "how many colours the dots take, " + Range(kMinDotsColours, kMaxDotsColours) + " (default " +
           std::to_string(CDotsOptions{}.m_nColours) + ")",
       IntegerInto(Field(&CDotsOptions::m_nColours), kMinDotsColours, kMaxDotsColours, "dots-colours")},
      {"text", "TEXT", kSourceGroup,
       "the depth is TEXT in raised letters, centred to fill a " + std::to_string(kDefaultSourceWidth) + "x" +
           std::to_string(kDefaultSourceHeight) + " picture (or --size, --width W giving W x W*9/16); \\n in "
           "TEXT or a newline breaks lines; UTF-8 of at most " + std::to_string(kMaxTextCharacters) +
           " characters. The operands become MASK [OUTPUT] (with --dots: [OUTPUT]); with --out-dir or --animate, "
           "MASK... (a frame a mask)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         std::vector<std::u32string> lines;
         if (!SplitDepthText(v, lines, e)) {
           e = "--text: " + e;
           return false;
         }
         r.m_settings.m_source.m_eKind = ESource::kText;
         r.m_settings.m_source.m_strText = v;
         return true;
       }},
      {"font", "PATTERN", kSourceGroup,
       "the letters' font, a fontconfig pattern such as \"DejaVu Serif:bold\" (default a bold sans-serif; a "
       "font that is not installed is replaced by the nearest one, with a note)",
       TextInto([](CCliRequest& r) -> std::string& { return r.m_settings.m_source.m_strFont; }, "font")},
      {"bevel", "PX", kSourceGroup,
       "the width of the letters' rounded edge in pixels, 0 (flat letters) to half the letter height (default "
       "in proportion to the letters)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         if (!ParseNumber(v, 0, kMostBevel, r.m_settings.m_source.m_dBevel)) {
           e = "--bevel takes a width in pixels from 0 to " + Whole(kMostBevel) + ", not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"model", "FILE", kSourceGroup,
       "the depth is the nearest surface of the 3-D model FILE (STL, OBJ, PLY, glTF, GLB, 3MF or OFF) seen "
       "from its front, orthographically, fitted into the picture as --text is; it opens no file outside its "
       "folder. The operands become MASK [OUTPUT] (with --dots: [OUTPUT]); with --out-dir or --animate, MASK... "
       "(a frame a mask) unless --turn",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         if (v.empty()) {
           e = "--model needs a non-empty value";
           return false;
         }
         r.m_settings.m_source.m_eKind = ESource::kModel;
         r.m_settings.m_source.m_strModel = v;
         return true;
       }},
      {"up", "x|y|z|-x|-y|-z", kSourceGroup,
       "the model's up axis (default its format's: z for STL and 3MF, seen from -y; y for the others, seen from +z)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         if (!ParseModelUp(v, r.m_settings.m_source.m_up)) {
           e = "--up takes x, y, z, -x, -y or -z, not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"view", "YAW,PITCH", kSourceGroup,
       "turn the model YAW degrees about the vertical axis, then PITCH about the horizontal one, each -360 to 360 "
       "(default 0,0)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         if (!ParseView(v, r.m_settings.m_source.m_dYaw, r.m_settings.m_source.m_dPitch)) {
           e = "--view takes YAW,PITCH in degrees, each from -360 to 360, such as 30,-15, not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"turn", "FRAMES", kSourceGroup,
       "with --out-dir or --animate: FRAMES frames (" + Range(2, kMaxTurnFrames) +
           ") of one full turn of the model about the vertical axis, frame K turned 360*K/FRAMES degrees "
           "beyond --view, fitted once for the whole turn; in DIR named after the model, MODEL-0000.png on. "
           "The operands become MASK (with --dots: none)",
       IntegerInto(Field(&CCliRequest::m_nTurnFrames), 2, kMaxTurnFrames, "turn")},
      {"max-triangles", "N", kSourceGroup,
       "refuse models of more triangles than this (default " + std::to_string(kDefaultMaxTriangles) + ")",
       IntegerInto([](CCliRequest& r) -> std::int64_t& { return r.m_settings.m_source.m_nMaxTriangles; }, 1,
                   kMostTriangles, "max-triangles")},
      {"reveal", nullptr, "Reveal",
       "the other way round: STEREOGRAM [OUTPUT] gives the depth a stereogram hides, as a grey picture",
       [](CCliRequest& r, const std::string&, std::string&) {
         r.m_eMode = EMode::kReveal;
         return true;
       }},
      {"pair", nullptr, kViewsGroup,
       "IMAGE DEPTH OUTPUT: the views of the picture IMAGE for the left and the right eye, made from DEPTH, "
       "its depth picture (white nearest, black on the screen), side by side for parallel viewing and 3-D "
       "screens",
       [](CCliRequest& r, const std::string&, std::string&) {
         Views(r).m_eKind = EViewOutput::kPair;
         return true;
       }},
      {"anaglyph", nullptr, kViewsGroup,
       "IMAGE DEPTH OUTPUT: both views in one picture for red-cyan glasses, the left eye's in red",
       [](CCliRequest& r, const std::string&, std::string&) {
         Views(r).m_eKind = EViewOutput::kAnaglyph;
         return true;
       }},
      {"wiggle", nullptr, kViewsGroup,
       "IMAGE DEPTH OUTPUT: the views from the left eye to the right and back as a looping animation, "
       "OUTPUT.gif or OUTPUT.webp",
       [](CCliRequest& r, const std::string&, std::string&) {
         Views(r).m_eKind = EViewOutput::kWiggle;
         return true;
       }},
      {"pair-layout", "full|half|over-under", kViewsGroup,
       "the pair's layout: full, each view at full size; half, each squeezed to half the width (3-D "
       "television's half side-by-side); over-under, the left view above the right (default full)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         if (!PairLayoutFromName(v, Views(r).m_eLayout)) {
           e = "--pair-layout takes full, half or over-under, not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"anaglyph-colours", "plain|dubois|grey", kViewsGroup,
       "the anaglyph's colours: plain, the left view's red with the right view's green and blue; dubois, "
       "colours computed to come through the glasses with little rivalry between the eyes; grey, no colour "
       "and no rivalry (default dubois)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         if (!AnaglyphColoursFromName(v, Views(r).m_eColours)) {
           e = "--anaglyph-colours takes plain, dubois or grey, not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"wiggle-views", "N", kViewsGroup,
       "views from the left eye to the right, " + Range(kMinWiggleViews, kMaxWiggleViews) +
           "; more make the motion smoother (default " + std::to_string(CViewOutput{}.m_nViews) + ")",
       IntegerInto(Field(&CViewOutput::m_nViews), kMinWiggleViews, kMaxWiggleViews, "wiggle-views")},
      {"parallax", "PERCENT", kViewsGroup,
       "the disparity between the nearest and the farthest depth, as a percentage of the picture's width, " +
           Decimal(kMinParallaxPercent) + "-" + Decimal(kMaxParallaxPercent) + " (default " +
           Decimal(CViewOptions{}.m_dParallaxPercent) + ", the usual limit of comfort)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         if (!ParseNumber(v, kMinParallaxPercent, kMaxParallaxPercent, Views(r).m_options.m_dParallaxPercent)) {
           e = "--parallax takes a percentage from " + Decimal(kMinParallaxPercent) + " to " +
               Decimal(kMaxParallaxPercent) + ", not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"screen", "PERCENT", kViewsGroup,
       "where the screen lies in the depth, as a percentage from black: what is nearer comes out of the "
       "screen, what is farther lies behind it, " + PercentRange(kMinScreenPercent, kMaxScreenPercent) +
           " (default " + Decimal(CViewOptions{}.m_dScreenPercent) + ": all of it in front)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         if (!ParseNumber(v, kMinScreenPercent, kMaxScreenPercent, Views(r).m_options.m_dScreenPercent)) {
           e = "--screen takes a percentage from " + Whole(kMinScreenPercent) + " to " + Whole(kMaxScreenPercent) +
               ", not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"size", "WxH", "Input and output",
       "render at this size, the depth resampled smoothly, never the texture (default the object's size)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         if (!ParseSize(v, r.m_settings.m_nWidth, r.m_settings.m_nHeight)) {
           e = "--size takes WIDTHxHEIGHT in pixels, such as 1920x1080, not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"width", "W", "Input and output",
       "render this many pixels wide, the height in proportion (default the object's width)",
       IntegerInto(Field(&CStudioSettings::m_nWidth), 1, std::numeric_limits<std::int32_t>::max(), "width")},
      {"guides", nullptr, "Input and output",
       "a band above the picture with two marks one repeat apart: when they look like three, the picture fuses",
       FlagInto(Field(&CStudioSettings::m_bGuides))},
      {"png-level", "N", "Input and output",
       "PNG compression, 0 (none) to 9 (smallest, slowest) (default " + std::to_string(kFastPngLevel) + ")",
       IntegerInto(Field(&CStudioSettings::m_nPngLevel), 0, 9, "png-level")},
      {"max-pixels", "N", "Input and output",
       "refuse pictures of more pixels than this (default " + std::to_string(kDefaultMaxPixels) + ")",
       IntegerInto(Field(&CStudioSettings::m_nMaxPixels), 1, std::numeric_limits<std::int64_t>::max(), "max-pixels")},
      {"save-depth", "FILE|DIR", "Input and output",
       "also write the depth the stereogram was made of (resampled, or drawn from --text or --model) as a 16-bit "
       "grey PNG; FILE must end in .png; with --out-dir, each frame's depth into the folder DIR under the "
       "frame's name; with a video OUTPUT, the one depth drawn from --text or --model",
       // Whether a file or a folder is meant depends on --out-dir (CheckTurnAndSaveDepth).
       TextInto(Field(&CCliRequest::m_strSaveDepth), "save-depth")},
      {"overwrite", nullptr, "Input and output",
       "replace an existing OUTPUT that is no studio output (a studio job replaces only its own outputs and "
       "~TempOut.bmp)",
       FlagInto(Field(&CCliRequest::m_bOverwrite))},
      {"codec", "h264|h265|vp9|av1|ffv1", kVideoGroup,
       "the video OUTPUT's codec (default h264, vp9 for .webm); ffv1 is lossless, for .mkv and .mov",
       TextInto(Field(&CVideoOptions::m_strCodec), "codec")},
      {"crf", "N", kVideoGroup,
       "the codec's constant quality, lower is better: 0-51 for h264 and h265, 0-63 for vp9 and av1 (default "
       "the codec's own, 32 for vp9)",
       IntegerInto(Field(&CVideoOptions::m_nCrf), 0, 63, "crf")},
      {"preset", "NAME", kVideoGroup,
       "the codec's speed against size: ultrafast to placebo for h264 and h265, realtime, good or best for vp9, "
       "0-13 for av1 (default the codec's own, good for vp9; for h264 medium with sub-pixel refinement 6 and no mixed references)",
       TextInto(Field(&CVideoOptions::m_strPreset), "preset")},
      {"no-audio", nullptr, kVideoGroup, "leave the depth video's sound out of the video OUTPUT",
       FlagInto(Field(&CVideoOptions::m_bNoSound))},
      {"out-dir", "DIR", kBatchGroup,
       "write one stereogram per OBJECT into DIR, named after the object; folders among the operands give "
       "their pictures in natural order",
       TextInto(Field(&CCliRequest::m_strOutDir), "out-dir")},
      {"format", "bmp|png", kBatchGroup, "the format of the frames in DIR (default png, bmp for classic jobs)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         // Any case, as names are.
         std::string lower = v;
         for (char& c : lower) c = AfxLowerAscii(c);
         if (lower != "bmp" && lower != "png") {
           e = "--format takes bmp or png, not '" + v + "'";
           return false;
         }
         r.m_strFormat = lower;
         return true;
       }},
      {"animate", "FILE", kBatchGroup,
       "write all frames in order as one looping animation, FILE.gif (one palette, or a quantised one past 256 "
       "colours) or FILE.webp (lossless)",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         AnimationFormat format;
         if (!AnimationFormatFromName(v, format)) {
           e = "--animate takes a name ending in .gif or .webp, not '" + v + "'";
           return false;
         }
         r.m_strAnimate = v;
         return true;
       }},
      {"fps", "N", kBatchGroup,
       "frames per second of the animation, 1-" + std::to_string(MaxAnimationFps(AnimationFormat::webp)) + " (1-" +
           std::to_string(MaxAnimationFps(AnimationFormat::gif)) + " for GIF; default " +
           std::to_string(kDefaultAnimationFps) + ", " + std::to_string(kDefaultWiggleFps) + " with --wiggle)",
       // Any whole number here; its range depends on the animation's format (CheckCombinations).
       [](CCliRequest& r, const std::string& v, std::string& e) {
         std::int64_t fps = 0;
         constexpr std::int64_t kLeast = std::numeric_limits<std::int32_t>::min();
         if (!ParseInteger(v, kLeast, std::numeric_limits<std::int32_t>::max(), fps)) {
           e = "--fps takes a whole number from 1 to " + std::to_string(MaxAnimationFps(AnimationFormat::webp)) +
               ", not '" + v + "'";
           return false;
         }
         r.m_nFps = static_cast<std::int32_t>(fps);
         return true;
       }},
      {"frames", "FIRST:LAST", kBatchGroup,
       "only this slice of the sorted objects, or of a depth video's frames, counted from 0, both ends included",
       [](CCliRequest& r, const std::string& v, std::string& e) {
         CFrameRange range;
         std::string reason;
         if (!ParseFrameRange(v, range, reason)) {
           e = "--frames: " + reason;
           return false;
         }
         r.m_frames = range;
         return true;
       }},
      {"keep-going", nullptr, kBatchGroup, "report a frame that fails and go on with the others (the default)",
       [](CCliRequest& r, const std::string&, std::string&) {
         r.m_bStopOnError = false;
         return true;
       }},
      {"stop-on-error", nullptr, kBatchGroup, "stop at the first frame that fails",
       FlagInto(Field(&CCliRequest::m_bStopOnError))},
      {"quiet", nullptr, kBatchGroup, "no progress line", FlagInto(Field(&CCliRequest::m_bQuiet))},
  };
  return options;
}

const COption* FindOption(std::string_view name) {
  for (const COption& option : Options())
    if (name == option.m_pszName) return &option;
  // The American spelling is the one many people type.
  if (name == "dots-colors") return FindOption("dots-colours");
  if (name == "anaglyph-colors") return FindOption("anaglyph-colours");
  return nullptr;
}

// What goes with --pair, --anaglyph or --wiggle: its own options, the
// views' depth, the depth's inversion and the pictures' guard; the options
// of views need one of them.
bool CheckViews(const CCliRequest& r, const std::vector<std::string>& given, std::string& error) {
  // The reveal reads a stereogram and refuses every other option itself.
  if (r.m_eMode == EMode::kReveal) return true;
  std::vector<std::string> kinds;
  for (const std::string& g : given)
    if ((g == "pair" || g == "anaglyph" || g == "wiggle") && std::find(kinds.begin(), kinds.end(), g) == kinds.end())
      kinds.push_back(g);
  if (kinds.size() > 1) {
    error = "--" + kinds[0] + " and --" + kinds[1] + " both choose what is made: give one";
    return false;
  }
  if (kinds.empty()) {
    for (const std::string& g : given) {
      const char* needed = g == "pair-layout" ? "--pair" : g == "anaglyph-colours" ? "--anaglyph"
                           : g == "wiggle-views"                                 ? "--wiggle"
                           : g == "parallax" || g == "screen"                    ? "--pair, --anaglyph or --wiggle"
                                                                                  : nullptr;
      if (needed != nullptr) {
        error = "--" + g + " needs " + needed;
        return false;
      }
    }
    return true;
  }
  const std::string& kind = kinds[0];
  const auto goesWith = [&](const std::string& option) {
    if (option == kind || option == "parallax" || option == "screen" || option == "invert" || option == "max-pixels")
      return true;
    // A pair or an anaglyph is a picture as a studio job writes it, an animation carries no mark.
    const bool picture = option == "png-level" || option == "overwrite";
    if (kind == "pair") return option == "pair-layout" || option == "cross-eyed" || picture;
    if (kind == "anaglyph") return option == "anaglyph-colours" || picture;
    return option == "wiggle-views" || option == "fps";
  };
  for (const std::string& g : given) {
    if (goesWith(g)) continue;
    error = "--" + kind + " takes no --" + g;
    if (g == "depth") error += " (--parallax sets how deep the views are)";
    return false;
  }
  return true;
}

bool SameFolder(const std::string& a, const std::string& b) {
  // "out" and "out/" are one folder, as "./out" is.
  const auto normal = [](const std::string& name) {
    std::filesystem::path path = std::filesystem::path(name).lexically_normal();
    return path.has_filename() ? path : path.parent_path();
  };
  return normal(a) == normal(b);
}

// A turntable needs a model and many frames; a depth drawn once for a batch
// needs masks to vary over; --save-depth names a file for one picture and a
// folder beside --out-dir.
bool CheckTurnAndSaveDepth(const CCliRequest& r, bool saveDepth, std::string& error) {
  const ESource source = r.m_settings.m_source.m_eKind;
  if (r.m_nTurnFrames > 0 && source != ESource::kModel) {
    error = "--turn needs --model";
  } else if (r.m_nTurnFrames > 0 && !r.VideoOutput().empty()) {
    // A turntable's frames are its own: a texture video cannot set them.
    error = "--turn makes frames of its own: it takes --out-dir or --animate, not a video OUTPUT";
  } else if (r.m_nTurnFrames > 0 && !r.IsBatch()) {
    error = "--turn needs --out-dir or --animate";
  } else if (r.IsBatch() && source != ESource::kPicture && r.m_nTurnFrames == 0 && r.m_settings.m_bDots) {
    error = source == ESource::kText
                ? "--dots with --text makes one picture: it takes no --out-dir or --animate"
                : "--dots with --model makes one picture unless --turn: it takes no --out-dir or --animate alone";
  } else if (saveDepth && source == ESource::kPicture && !r.VideoOutput().empty()) {
    error = "--save-depth with a video OUTPUT needs --text or --model: it writes the one depth drawn";
  } else if (saveDepth && !r.IsBatch() && !AfxEndsWithNoCase(r.m_strSaveDepth, ".png")) {
    error = "--save-depth takes a name ending in .png, not '" + r.m_strSaveDepth + "'";
  } else if (saveDepth && !r.m_strAnimate.empty()) {
    error = "--save-depth takes no --animate: in a batch it writes one depth a frame into a folder beside --out-dir";
  } else if (saveDepth && r.IsBatch() && r.m_strFormat != "bmp" && SameFolder(r.m_strSaveDepth, r.m_strOutDir)) {
    error = "--save-depth " + r.m_strSaveDepth + " is the --out-dir folder: each depth would be written over its frame";
  }
  return error.empty();
}

// Options that mean nothing without another one.
bool CheckCombinations(const CCliRequest& r, const std::vector<std::string>& given, std::string& error) {
  auto has = [&](std::string_view name) {
    for (const std::string& g : given)
      if (g == name) return true;
    return false;
  };
  struct CNeeds {
    const char* m_pszOption;
    bool m_bMet;
    const char* m_pszNeeded;
  };
  if (!CheckViews(r, given, error)) return false;
  const bool wiggle = r.m_eMode == EMode::kViews && r.m_settings.m_views->m_eKind == EViewOutput::kWiggle;
  const CNeeds needs[] = {
      {"seed", r.m_settings.m_bDots, "--dots"},
      {"dots-colours", r.m_settings.m_bDots, "--dots"},
      {"format", !r.m_strOutDir.empty(), "--out-dir"},
      {"fps", !r.m_strAnimate.empty() || wiggle, "--animate or --wiggle"},
      {"frames", r.IsBatch() || !r.VideoOutput().empty(), "--out-dir, --animate or a video OUTPUT"},
      {"codec", !r.VideoOutput().empty(), "a video OUTPUT (.mp4, .mkv, .webm or .mov)"},
      {"crf", !r.VideoOutput().empty(), "a video OUTPUT (.mp4, .mkv, .webm or .mov)"},
      {"preset", !r.VideoOutput().empty(), "a video OUTPUT (.mp4, .mkv, .webm or .mov)"},
      {"no-audio", !r.VideoOutput().empty(), "a video OUTPUT (.mp4, .mkv, .webm or .mov)"},
      {"stop-on-error", r.IsBatch(), "--out-dir or --animate"},
      {"keep-going", r.IsBatch(), "--out-dir or --animate"},
      {"font", r.m_settings.m_source.m_eKind == ESource::kText, "--text"},
      {"bevel", r.m_settings.m_source.m_eKind == ESource::kText, "--text"},
      {"up", r.m_settings.m_source.m_eKind == ESource::kModel, "--model"},
      {"view", r.m_settings.m_source.m_eKind == ESource::kModel, "--model"},
      {"max-triangles", r.m_settings.m_source.m_eKind == ESource::kModel, "--model"},
  };
  for (const CNeeds& n : needs) {
    if (has(n.m_pszOption) && !n.m_bMet) {
      error = std::string("--") + n.m_pszOption + " needs " + n.m_pszNeeded;
      return false;
    }
  }
  // A wiggle's animation is its OUTPUT.
  const std::string animationName = wiggle ? (r.m_operands.empty() ? "" : r.m_operands.back()) : r.m_strAnimate;
  AnimationFormat animation;
  if (has("fps") && AnimationFormatFromName(animationName, animation) &&
      (r.m_nFps < 1 || r.m_nFps > MaxAnimationFps(animation))) {
    error = "--fps for " + animationName + " takes a whole number from 1 to " +
            std::to_string(MaxAnimationFps(animation)) + ", not '" + std::to_string(r.m_nFps) + "'";
    return false;
  }
  if (has("text") && has("model")) {
    error = "--text and --model both give the depth: give one";
    return false;
  }
  if (!CheckTurnAndSaveDepth(r, has("save-depth"), error)) return false;
  if (has("size") && has("width")) {
    error = "--size and --width both set the size: give one";
    return false;
  }
  const CStudioSettings& s = r.m_settings;
  const std::int64_t maxPixels = s.m_nMaxPixels > 0 ? s.m_nMaxPixels : kDefaultMaxPixels;
  if (s.m_nHeight > 0 && s.m_nWidth > maxPixels / s.m_nHeight) {
    error = "--size " + std::to_string(s.m_nWidth) + "x" + std::to_string(s.m_nHeight) +
            " has more pixels than --max-pixels allows (" + std::to_string(maxPixels) + ")";
    return false;
  }
  if (r.m_eMode == EMode::kReveal) {
    // A stereogram is read as it is: only the output's options apply, and
    // whether it is made for crossed eyes.
    for (const std::string& g : given) {
      if (g != "reveal" && g != "png-level" && g != "max-pixels" && g != "overwrite" && g != "cross-eyed") {
        error = "--reveal takes no --" + g;
        return false;
      }
    }
  }
  return true;
}

bool CheckOperands(const CCliRequest& r, std::string& error) {
  const std::size_t n = r.m_operands.size();
  if (r.m_eMode == EMode::kViews) {
    if (n < 3)
      error = "missing IMAGE, DEPTH or OUTPUT";
    else if (n > 3)
      error = "too many arguments";
    else if (r.m_operands.back().empty())
      error = "empty OUTPUT";
  } else if (r.m_eMode == EMode::kReveal) {
    if (n < 1)
      error = "missing STEREOGRAM";
    else if (n > 2)
      error = "too many arguments";
    else if (n == 2 && r.m_operands.back().empty())
      error = "empty OUTPUT";
  } else if (r.IsBatch() && r.m_nTurnFrames > 0) {
    // One texture holds still over the whole turn.
    const std::size_t masks = r.m_settings.m_bDots ? 0 : 1;
    if (n < masks)
      error = "missing MASK";
    else if (n > masks)
      error = r.m_settings.m_bDots ? "--dots --turn takes no operand" : "--turn takes one MASK";
  } else if (r.IsBatch() && !r.m_settings.m_source.IsPicture()) {
    // The depth drawn once, over each of the masks.
    if (n < 1) error = "missing MASK";
  } else if (r.IsBatch()) {
    const std::size_t least = r.m_settings.m_bDots ? 1 : 2;
    if (n < least) error = r.m_settings.m_bDots ? "missing OBJECT" : "missing MASK or OBJECT";
  } else if (!r.m_settings.m_source.IsPicture()) {
    // The depth is the option's: MASK [OUTPUT], or [OUTPUT] with dots.
    const std::size_t least = r.m_settings.m_bDots ? 0 : 1;
    if (n < least)
      error = "missing MASK";
    else if (r.m_settings.m_bDots && !r.VideoOutput().empty())
      error = "--dots with --text or --model makes no video: a video OUTPUT takes a texture video MASK";
    else if (n > least + 1)
      error = "too many arguments";
    else if (n == least + 1 && r.m_operands.back().empty())
      error = "empty OUTPUT";
  } else {
    const std::size_t least = r.m_settings.m_bDots ? 1 : 2;
    if (n < least)
      error = r.m_settings.m_bDots ? "missing OBJECT" : "missing MASK or OBJECT";
    else if (n > least + 1)
      error = "too many arguments";
    // An empty OUTPUT names no file; the default output is had by giving none.
    else if (n == least + 1 && r.m_operands.back().empty())
      error = "empty OUTPUT";
  }
  return error.empty();
}

}  // namespace

std::string CCliRequest::VideoOutput() const {
  const std::size_t output = (m_settings.m_bDots ? 0 : 1) + (m_settings.m_source.IsPicture() ? 1 : 0);
  VideoContainer container{};
  if (IsBatch() || (m_eMode != EMode::kClassic && m_eMode != EMode::kStudio) || m_operands.size() != output + 1 ||
      !VideoContainerFromName(m_operands[output], container))
    return {};
  return m_operands[output];
}

bool ParseCliArguments(const std::vector<std::string>& args, CCliRequest& request, std::string& error) {
  request = CCliRequest();
  std::vector<std::string> given;
  bool studio = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      request.m_operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "--version") {
      request.m_eMode = arg == "--help" ? EMode::kHelp : EMode::kVersion;
      return true;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const COption* option = arg[1] == '-' ? FindOption(name) : nullptr;
    if (option == nullptr) {
      error = "unknown option '" + (equals == std::string::npos ? arg : arg.substr(0, equals)) + "'";
      return false;
    }
    std::string value;
    if (option->m_pszValueName == nullptr) {
      if (equals != std::string::npos) {
        error = "--" + std::string(option->m_pszName) + " takes no value";
        return false;
      }
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      error = "--" + std::string(option->m_pszName) + " needs a value (" + option->m_pszValueName + ")";
      return false;
    }
    if (!option->m_apply(request, value, error)) return false;
    given.push_back(option->m_pszName);
    // --overwrite says what a studio job may replace, and changes nothing in a classic one.
    if (std::string_view(option->m_pszGroup) != kBatchGroup && std::string_view(option->m_pszName) != "overwrite")
      studio = true;
  }

  if (request.m_eMode == EMode::kClassic && studio) request.m_eMode = EMode::kStudio;
  const bool views = std::any_of(given.begin(), given.end(), [](const std::string& g) {
    return g == "pair" || g == "anaglyph" || g == "wiggle";
  });
  if (views && request.m_eMode != EMode::kReveal) request.m_eMode = EMode::kViews;
  if (!CheckCombinations(request, given, error) || !CheckOperands(request, error)) return false;
  if (request.m_eMode == EMode::kViews && request.m_nFps > 0) request.m_settings.m_views->m_nFps = request.m_nFps;
  return true;
}

std::string CliUsage() {
  std::string text =
      "Usage: olmaris-cli [OPTIONS] [--] MASK OBJECT [OUTPUT]\n"
      "       olmaris-cli [OPTIONS] --dots OBJECT [OUTPUT]\n"
      "       olmaris-cli [OPTIONS] MASK OBJECT... --out-dir DIR | --animate FILE\n"
      "       olmaris-cli [OPTIONS] --dots OBJECT... --out-dir DIR | --animate FILE\n"
      "       olmaris-cli [OPTIONS] MASK --text TEXT | --model FILE [OUTPUT]\n"
      "       olmaris-cli [OPTIONS] --dots --text TEXT | --model FILE [OUTPUT]\n"
      "       olmaris-cli [OPTIONS] MASK... --text TEXT | --model FILE --out-dir DIR\n"
      "       olmaris-cli [OPTIONS] MASK --model FILE --turn FRAMES --animate FILE\n"
      "       olmaris-cli [OPTIONS] --dots --model FILE --turn FRAMES --out-dir DIR\n"
      "       olmaris-cli [OPTIONS] [--] MASK DEPTH-VIDEO VIDEO\n"
      "       olmaris-cli [OPTIONS] [--] MASK-VIDEO DEPTH VIDEO\n"
      "       olmaris-cli [OPTIONS] --dots DEPTH-VIDEO VIDEO\n"
      "       olmaris-cli [OPTIONS] MASK-VIDEO --text TEXT | --model FILE VIDEO\n"
      "       olmaris-cli --reveal STEREOGRAM [OUTPUT]\n"
      "       olmaris-cli [OPTIONS] --pair|--anaglyph IMAGE DEPTH OUTPUT\n"
      "       olmaris-cli [OPTIONS] --wiggle IMAGE DEPTH OUTPUT.gif|OUTPUT.webp\n"
      "Makes a single-image stereogram of the depth picture OBJECT (white nearest)\n"
      "with the texture MASK. The result goes to OUTPUT, or to ~TempOut.bmp in the\n"
      "current directory. Options may come anywhere; \"--\" ends them.\n"
      "\n"
      "Classic job:\n"
      "  Without options, with MASK and OBJECT named \".bmp\" in any case, this is\n"
      "  the dialog's job: uncompressed 8-, 16-, 24- or 32-bit bitmaps, names\n"
      "  without a '/' looked up in the current directory ignoring case, the\n"
      "  classic renderer, and a BMP file in the mask's format written whatever\n"
      "  OUTPUT's name.\n"
      "\n"
      "Studio job:\n"
      "  Any option below but those for many pictures, or a MASK or OBJECT whose\n"
      "  name does not end in \".bmp\" and that is a picture, makes a studio job:\n"
      "  pictures are PNG, JPEG or any BMP, recognised by their content, and\n"
      "  OUTPUT must end in .bmp or .png, which chooses its format. JPEG is read\n"
      "  but never written: its artifacts break the fine detail the eyes fuse on.\n"
      "  Without --fine or --dots the classic renderer draws the picture.\n"
      "\n"
      "Video job:\n"
      "  An OBJECT that is a video (any container and codec the system's video\n"
      "  libraries read, recognised by its content) and an OUTPUT ending in .mp4,\n"
      "  .mkv, .webm or .mov make a stereogram video: every frame's depth drawn as\n"
      "  a studio job draws a picture, at the depth video's frame rate and time\n"
      "  stamps, with its sound and subtitles (re-encoded where the container\n"
      "  cannot take their codecs). A MASK that is a video animates the texture\n"
      "  frame by frame; with a still DEPTH, or --text or --model drawn once as\n"
      "  for one picture, the video follows the texture video.\n";
  const char* group = "";
  for (const COption& option : Options()) {
    if (std::string_view(group) != option.m_pszGroup) {
      group = option.m_pszGroup;
      text += std::string("\n") + group + ":\n";
    }
    std::string left = std::string("  --") + option.m_pszName;
    if (option.m_pszValueName != nullptr) left += std::string(" ") + option.m_pszValueName;
    text += left;
    text += left.size() < 24 ? std::string(24 - left.size(), ' ') : "\n" + std::string(24, ' ');
    // Wrapped at 79 columns under the description's start.
    std::string_view help = option.m_strHelp;
    std::size_t column = 24;
    while (!help.empty()) {
      const std::size_t space = help.find(' ');
      const std::string_view word = help.substr(0, space);
      if (column > 24 && column + 1 + word.size() > 79) {
        text += "\n" + std::string(24, ' ');
        column = 24;
      } else if (column > 24) {
        text += ' ';
        ++column;
      }
      text += word;
      column += word.size();
      help = space == std::string_view::npos ? std::string_view() : help.substr(space + 1);
    }
    text += '\n';
  }
  text +=
      "\n"
      "  --help                show this help and exit\n"
      "  --version             show the version and exit\n"
      "\n"
      "Messages go to standard error, one line each, starting with \"olmaris-cli: \".\n"
      "Exit status: 0 when the output was written, 1 when the job stopped with a\n"
      "message (in a batch: when any frame failed), 2 on a usage error.\n";
  return text;
}

std::vector<CCliOptionText> CliOptionTexts() {
  std::vector<CCliOptionText> texts;
  for (const COption& option : Options())
    texts.push_back({option.m_pszName, option.m_pszValueName != nullptr ? option.m_pszValueName : "",
                     option.m_pszGroup, option.m_strHelp});
  return texts;
}
