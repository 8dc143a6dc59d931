// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-cli's command line: what each argument list asks for, and every
// rule a usage error comes from.
#include <gtest/gtest.h>

#include <sstream>

#include "app/CliOptions.h"

namespace {

using EMode = CCliRequest::EMode;

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(CliOptionsTest, UsageErrors) {
  struct Case {
    const char* why;
    const char* args;
    const char* error;  // the whole reason
  } cases[] = {
      {"unknown long option", "--frobnicate a.bmp b.bmp", "unknown option '--frobnicate'"},
      {"unknown option with a value", "--frob=3 a.bmp b.bmp", "unknown option '--frob'"},
      {"short options do not exist", "-f a.bmp b.bmp", "unknown option '-f'"},
      {"no MASK", "", "missing MASK or OBJECT"},
      {"no OBJECT", "a.bmp", "missing MASK or OBJECT"},
      {"classic takes at most OUTPUT", "a.bmp b.bmp c d", "too many arguments"},
      {"dots take no MASK", "--dots a.png b.png c.png", "too many arguments"},
      {"dots need an OBJECT", "--dots", "missing OBJECT"},
      {"an empty OUTPUT names no file", "a.bmp b.bmp ''", "empty OUTPUT"},
      {"nor for a studio job", "--fine a.png b.png ''", "empty OUTPUT"},
      {"a flag takes no value", "--fine=1 a b", "--fine takes no value"},
      {"a value at the end is missing", "a b --depth", "--depth needs a value (PERCENT)"},
      {"oversample above 8", "--oversample 9 a b", "--oversample takes a whole number from 1 to 8, not '9'"},
      {"oversample of 0", "--oversample=0 a b", "--oversample takes a whole number from 1 to 8, not '0'"},
      {"oversample not a number", "--oversample 4x a b", "--oversample takes a whole number from 1 to 8, not '4x'"},
      {"depth below 1", "--depth 0.5 a b", "--depth takes a percentage from 1 to 60, not '0.5'"},
      {"depth above 60", "--depth 61 a b", "--depth takes a percentage from 1 to 60, not '61'"},
      {"depth in exponent form", "--depth 1e1 a b", "--depth takes a percentage from 1 to 60, not '1e1'"},
      {"negative depth", "--depth -5 a b", "--depth takes a percentage from 1 to 60, not '-5'"},
      {"separation past the widest", "--separation 8193 a b",
       "--separation takes a whole number from 4 to 8192, not '8193'"},
      {"separation too small", "--separation 3 a b", "--separation takes a whole number from 4 to 8192, not '3'"},
      {"one colour is no dots", "--dots --dots-colours 1 a",
       "--dots-colours takes a whole number from 2 to 256, not '1'"},
      {"more colours than a palette", "--dots --dots-colours 257 a",
       "--dots-colours takes a whole number from 2 to 256, not '257'"},
      {"negative seed", "--dots --seed -1 a", "--seed takes a whole number from 0 to 9223372036854775807, not '-1'"},
      {"seed without dots", "--seed 3 a b", "--seed needs --dots"},
      {"colours without dots", "--dots-colours 3 a b", "--dots-colours needs --dots"},
      {"size without a height", "--size 100 a b", "--size takes WIDTHxHEIGHT in pixels, such as 1920x1080, not '100'"},
      {"size of zero", "--size 0x10 a b", "--size takes WIDTHxHEIGHT in pixels, such as 1920x1080, not '0x10'"},
      {"size past 32 bits", "--size 3000000000x1 a b",
       "--size takes WIDTHxHEIGHT in pixels, such as 1920x1080, not '3000000000x1'"},
      {"size and width together", "--size 10x10 --width 5 a b", "--size and --width both set the size: give one"},
      {"size over the pixel guard", "--size 1000x1000 --max-pixels 999999 a b",
       "--size 1000x1000 has more pixels than --max-pixels allows (999999)"},
      {"size over the default guard", "--size 20000x20000 a b",
       "--size 20000x20000 has more pixels than --max-pixels allows (100000000)"},
      {"width of zero", "--width 0 a b", "--width takes a whole number from 1 to 2147483647, not '0'"},
      {"png level above 9", "--png-level 10 a b", "--png-level takes a whole number from 0 to 9, not '10'"},
      {"max pixels of zero", "--max-pixels 0 a b",
       "--max-pixels takes a whole number from 1 to 9223372036854775807, not '0'"},
      {"format other than bmp or png", "a b --out-dir d --format jpg", "--format takes bmp or png, not 'jpg'"},
      {"format without a folder", "--format png a b", "--format needs --out-dir"},
      {"fps without an animation", "--fps 10 a b", "--fps needs --animate or --wiggle"},
      {"fps of zero, for GIF's range", "--fps 0 a b --animate x.gif",
       "--fps for x.gif takes a whole number from 1 to 50, not '0'"},
      {"fps of zero, for WebP's range", "--fps 0 a b --animate x.webp",
       "--fps for x.webp takes a whole number from 1 to 100, not '0'"},
      {"fps that is no number", "--fps x a b --animate x.gif", "--fps takes a whole number from 1 to 100, not 'x'"},
      {"fps a GIF cannot keep", "--fps 60 a b --animate x.GIF",
       "--fps for x.GIF takes a whole number from 1 to 50, not '60'"},
      {"an animation of another format", "a b --animate x.png",
       "--animate takes a name ending in .gif or .webp, not 'x.png'"},
      {"frames without a batch", "--frames 0:3 a b", "--frames needs --out-dir, --animate or a video OUTPUT"},
      {"frames backwards", "--frames 3:2 a b --out-dir d",
       "--frames: '3:2' ends before it starts"},
      {"frames without a colon", "--frames 3 a b --out-dir d",
       "--frames: '3' is not FIRST:LAST (two frame numbers counted from 0)"},
      {"a codec for a picture", "--codec vp9 a b c.png", "--codec needs a video OUTPUT (.mp4, .mkv, .webm or .mov)"},
      {"a video's quality in a batch", "--crf 20 a b --out-dir d.mp4",
       "--crf needs a video OUTPUT (.mp4, .mkv, .webm or .mov)"},
      {"a video's quality past any codec's", "--crf 64 a b c.mkv", "--crf takes a whole number from 0 to 63, not '64'"},
      {"stop-on-error without a batch", "--stop-on-error a b", "--stop-on-error needs --out-dir or --animate"},
      {"an empty output folder", "--out-dir= a b", "--out-dir needs a non-empty value"},
      {"a batch without objects", "a --out-dir d", "missing MASK or OBJECT"},
      {"reveal needs a stereogram", "--reveal", "missing STEREOGRAM"},
      {"reveal takes one output", "--reveal s.png a.png b.png", "too many arguments"},
      {"reveal renders nothing", "--reveal --fine s.png", "--reveal takes no --fine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args = Split(c.args);
    for (std::string& a : args)
      if (a == "''") a.clear();
    CCliRequest request;
    std::string error;
    EXPECT_FALSE(ParseCliArguments(args, request, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(CliOptionsTest, WhatARunIsAskedToDo) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    EMode mode;
    std::vector<std::string> operands;
  } cases[] = {
      {"no option: classic", {"a.bmp", "b.bmp"}, EMode::kClassic, {"a.bmp", "b.bmp"}},
      {"names are not looked at here", {"a.png", "b.gif", "c"}, EMode::kClassic, {"a.png", "b.gif", "c"}},
      {"-- ends the options", {"--", "--fine", "-b.bmp"}, EMode::kClassic, {"--fine", "-b.bmp"}},
      {"a lone dash and an empty text are operands", {"-", ""}, EMode::kClassic, {"-", ""}},
      {"an option anywhere", {"a", "--invert", "b", "c"}, EMode::kStudio, {"a", "b", "c"}},
      {"batch options keep a classic job classic",
       {"a", "b", "c", "--out-dir", "d", "--quiet"},
       EMode::kClassic,
       {"a", "b", "c"}},
      {"a batch with a studio option", {"--fine", "a", "b", "--out-dir=d"}, EMode::kStudio, {"a", "b"}},
      {"help wins over what follows", {"--help", "--frobnicate"}, EMode::kHelp, {}},
      {"version", {"a", "--version"}, EMode::kVersion, {"a"}},
      {"after -- help is a name", {"--", "--help", "b"}, EMode::kClassic, {"--help", "b"}},
      {"reveal", {"--reveal", "s.png", "d.png", "--png-level", "9"}, EMode::kReveal, {"s.png", "d.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CCliRequest request;
    std::string error;
    ASSERT_TRUE(ParseCliArguments(c.args, request, error)) << error;
    EXPECT_EQ(request.m_eMode, c.mode);
    EXPECT_EQ(request.m_operands, c.operands);
  }
}

TEST(CliOptionsTest, ValuesReachTheRequest) {
  CCliRequest r;
  std::string error;
  ASSERT_TRUE(ParseCliArguments(Split("--depth 12.5 --invert --cross-eyed --oversample=3 --guides --png-level 0 "
                                      "--max-pixels 5000 --size 40X30 m o"),
                                r, error))
      << error;
  // Each option reaches its own field of the job's settings and nothing else does.
  CStudioSettings expected;
  expected.m_bFine = true;  // --oversample implies it
  expected.m_fine.m_nOversample = 3;
  expected.m_fine.m_dDepthPercent = 12.5;
  expected.m_fine.m_bInvert = expected.m_fine.m_bCrossEyed = expected.m_bGuides = true;
  expected.m_nPngLevel = 0;
  expected.m_nMaxPixels = 5000;
  expected.m_nWidth = 40;
  expected.m_nHeight = 30;
  EXPECT_EQ(r.m_settings, expected);

  ASSERT_TRUE(ParseCliArguments(Split("--dots --seed 18446744 --dots-colors 2 --separation 16 --width 7 o"), r, error))
      << error;
  expected = CStudioSettings();
  expected.m_bDots = expected.m_bFine = true;  // --separation implies --fine
  expected.m_dots.m_nSeed = 18446744u;
  expected.m_dots.m_nColours = 2;  // the American spelling is accepted
  expected.m_fine.m_nSeparation = 16;
  expected.m_nWidth = 7;  // the height in proportion
  EXPECT_EQ(r.m_settings, expected);

  ASSERT_TRUE(ParseCliArguments(
      Split("m a b c --out-dir out --format BMP --frames 2:5 --animate x.webp --fps 30 --stop-on-error"), r, error))
      << error;
  EXPECT_TRUE(r.IsBatch());
  EXPECT_EQ(r.m_strOutDir, "out");
  EXPECT_EQ(r.m_strFormat, "bmp");  // in any case, as names are
  ASSERT_TRUE(r.m_frames.has_value());
  EXPECT_EQ(r.m_frames->m_nFirst, 2);
  EXPECT_EQ(r.m_frames->m_nLast, 5);
  EXPECT_EQ(r.m_strAnimate, "x.webp");
  EXPECT_EQ(r.m_nFps, 30);
  EXPECT_TRUE(r.m_bStopOnError);
  // The last of --stop-on-error and --keep-going counts.
  ASSERT_TRUE(ParseCliArguments(Split("m a --out-dir o --stop-on-error --keep-going"), r, error));
  EXPECT_FALSE(r.m_bStopOnError);
}

TEST(CliOptionsTest, ViewsOptionsReachTheRequest) {
  CCliRequest r;
  std::string error;
  ASSERT_TRUE(ParseCliArguments(Split("i --pair-layout over-under d --parallax 0.5 --screen 12.5 --invert "
                                      "--cross-eyed --pair o.png"),
                                r, error))
      << error;
  EXPECT_EQ(r.m_eMode, EMode::kViews);
  ASSERT_TRUE(r.m_settings.m_views.has_value());
  EXPECT_EQ(r.m_operands, (std::vector<std::string>{"i", "d", "o.png"}));
  EXPECT_EQ(r.m_settings.m_views->m_eKind, EViewOutput::kPair);
  EXPECT_EQ(r.m_settings.m_views->m_eLayout, EPairLayout::kOverUnder);
  EXPECT_DOUBLE_EQ(r.m_settings.m_views->m_options.m_dParallaxPercent, 0.5);
  EXPECT_DOUBLE_EQ(r.m_settings.m_views->m_options.m_dScreenPercent, 12.5);
  EXPECT_TRUE(r.m_settings.m_fine.m_bInvert && r.m_settings.m_fine.m_bCrossEyed);

  ASSERT_TRUE(ParseCliArguments(Split("--anaglyph --anaglyph-colors plain i d o.png"), r, error)) << error;
  EXPECT_EQ(r.m_settings.m_views->m_eKind, EViewOutput::kAnaglyph);
  EXPECT_EQ(r.m_settings.m_views->m_eColours, EAnaglyphColours::kPlain);

  // --fps without --animate, and its default without it.
  ASSERT_TRUE(ParseCliArguments(Split("--wiggle --wiggle-views 16 --fps 50 i d o.GIF"), r, error)) << error;
  EXPECT_EQ(r.m_settings.m_views->m_eKind, EViewOutput::kWiggle);
  EXPECT_EQ(r.m_settings.m_views->m_nViews, 16);
  EXPECT_EQ(r.m_settings.m_views->m_nFps, 50);
  ASSERT_TRUE(ParseCliArguments(Split("--wiggle i d o.webp"), r, error)) << error;
  EXPECT_EQ(r.m_settings.m_views->m_nFps, kDefaultWiggleFps);
  EXPECT_EQ(r.m_settings.m_views->m_nViews, 2);
  // A stereogram asks for no views.
  ASSERT_TRUE(ParseCliArguments(Split("--fine --invert m o"), r, error)) << error;
  EXPECT_FALSE(r.m_settings.m_views.has_value());
}

TEST(CliOptionsTest, HelpListsEveryOptionWithItsDefaultInGroups) {
  const std::string help = CliUsage();
  for (const char* option :
       {"--fine",          "--oversample N",   "--depth PERCENT", "--invert",         "--cross-eyed",
        "--separation PX", "--dots",           "--seed N",        "--dots-colours N", "--reveal",
        "--size WxH",      "--width W",        "--guides",        "--png-level N",    "--max-pixels N",
        "--out-dir DIR",   "--format bmp|png", "--animate FILE",  "--fps N",          "--frames FIRST:LAST",
        "--keep-going",    "--stop-on-error",  "--quiet",         "--help",           "--version"})
    EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
  for (const char* group : {"Classic job:", "Studio renderer:", "Input and output:", "Many pictures in one run:"})
    EXPECT_NE(help.find(std::string("\n") + group + "\n"), std::string::npos) << group;
  EXPECT_NE(help.find("JPEG is read\n  but never written"), std::string::npos);
  // Every line fits a terminal of 80 columns.
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
