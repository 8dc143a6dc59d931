// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's depth sources without a window: text and models give
// the depth and the stereogram olmaris-cli writes, a change draws only what
// it changed, faults are one sentence, and the rules of the controls
// (remembered values, font patterns, turning by dragging).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "StudioFixtures.h"
#include "studio/StudioDepth.h"
#include "studio/StudioModel.h"
#include "support/TestSupport.h"
#include "tools/modelgen/ModelGen.h"

namespace {

// GoogleTest makes a new fixture for each test, so the scratch folder and the store start empty
// and the counts of m_renderer (Reads, Draws, Renders) start at zero. Within one test the counts
// add up over the models that share the renderer.
class StudioDepthTest : public ::testing::Test {
 protected:
  // The depth picture is 240 by 120 pixels and the texture 40 by 20, so a width found in a result
  // tells which of the two it came from. A failed assertion here keeps the test body from running.
  void SetUp() override {
    WriteBytes(m_dir / "ObjDisc.png", DepthPng(240, 120));
    WriteBytes(m_dir / "MaskNoise.bmp", TextureBmp());
    // Longer than deep and wide, so that every turn shows.
    ASSERT_TRUE(WriteModelFile(m_dir / "Box.stl", EncodeBinaryStl(MakeBox(2, 1, 0.5))));
  }

  // Takes a new request, renders it on the calling thread with a callback that never asks to stop,
  // and hands the result back to the model. Accept has to say yes even when the render failed,
  // because that is how the model gets its error sentence.
  CStudioResult RenderNow(CStudioModel& model) {
    CStudioResult result = m_renderer.Render(model.NextRequest(), [] { return false; });
    EXPECT_TRUE(model.Accept(result));
    return result;
  }

  // OLMARIS_CLI is a string literal that the preprocessor joins to its neighbours. The shell
  // changes to the scratch folder first, so `args` can use bare file names, and cli-err.txt lands
  // there too. `args` goes to the shell as it is, so text with spaces or backslashes needs quotes
  // of its own.
  int RunCli(const std::string& args) {
    return ShellStatus("cd '" + m_dir.Path() + "' && '" OLMARIS_CLI "' " + args + " 2>cli-err.txt");
  }

  // The window's model on the texture with the source `source`.
  void Use(CStudioModel& model, const CDepthSourceSettings& source) {
    CStudioSettings options = StudioWindowDefaults();
    options.m_source = source;
    model.SetOptions(options);
    // No depth picture is chosen here: text or a model has to be enough to render.
    model.SetTexturePath(m_dir / "MaskNoise.bmp");
  }

  void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, Bytes(text.begin(), text.end()));
  }

  CDepthSourceSettings Text(const std::string& text) {
    CDepthSourceSettings source;
    source.m_eKind = EStudioSource::kText;
    source.m_strText = text;
    return source;
  }

  // The model gets the full path, while the command line names the same file relative to the
  // scratch folder.
  CDepthSourceSettings Model(const std::string& name) {
    CDepthSourceSettings source;
    source.m_eKind = EStudioSource::kModel;
    source.m_strModel = m_dir / name;
    return source;
  }

  CScratchDir m_dir;
  CMapStore m_store;
  CStudioPreview m_renderer;
};

// Renders each case in the model and again with olmaris-cli, then compares whole files, so the
// encoding has to agree as well as the pixels.
TEST_F(StudioDepthTest, SavesTheDepthAndTheStereogramOlmarisCliWritesForEverySource) {
  struct Case {
    const char* why;
    CStudioSettings options;
    const char* cli;  // the options and operands besides the outputs
  };
  // Applies the change to a fresh copy of the window's defaults, so a case lists just what differs
  // from them and cannot disturb the next one.
  const auto with = [](auto change) {
    CStudioSettings o = StudioWindowDefaults();
    change(o);
    return o;
  };
  const std::string box = m_dir / "Box.stl";
  const Case cases[] = {
      {"a depth picture resampled to a width of its own", with([](auto& o) { o.m_nWidth = 300; }),
       "--fine --width 300 MaskNoise.bmp ObjDisc.png"},
      {"text at the sources' own size", with([&](auto& o) { o.m_source = Text("Olmaris"); }),
       "--fine --text Olmaris MaskNoise.bmp"},
      {"two lines typed with a real newline, a serif face, flat letters, a size of their own",
       with([&](auto& o) {
         // This string holds a real newline. The command line gets a backslash and an n, kept
         // apart from the shell by the single quotes, and olmaris-cli has to turn the two into a
         // line break for the bytes to agree.
         o.m_source = Text("Hi\nthere");
         o.m_source.m_strFont = StudioFontPattern("DejaVu Serif", true, false);
         o.m_source.m_dBevel = 0;
         o.m_nWidth = 400;
         o.m_nHeight = 200;
       }),
       "--fine --text 'Hi\\nthere' --font 'DejaVu Serif:bold' --bevel 0 --size 400x200 MaskNoise.bmp"},
      {"random dots on text with a bevel of its own",
       with([&](auto& o) {
         // The loop below still gives the model a texture, but the command line names none, so
         // equal bytes also show that random dots ignore it.
         o.m_bDots = true;
         o.m_source = Text("3D");
         o.m_source.m_dBevel = 6;
       }),
       "--dots --text 3D --bevel 6"},
      {"a model turned and tilted, Y up, at a width of its own",
       with([&](auto& o) {
         o.m_source = Model("Box.stl");
         o.m_source.m_up = EModelUp::kPlusY;
         // The order of --view is yaw, then pitch: 30 and -20 here become 30,-20.
         o.m_source.m_dYaw = 30;
         o.m_source.m_dPitch = -20;
         o.m_nWidth = 320;
       }),
       "--fine --model Box.stl --up y --view 30,-20 --width 320 MaskNoise.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CStudioModel model(m_store);
    // A new model starts with what the shared store remembers from the case before, so the options
    // are replaced as a whole first.
    model.SetOptions(c.options);
    // Choosing a depth picture makes it the source. For text or a model this call would undo the
    // source just set by SetOptions, so it is left out there.
    if (c.options.m_source.IsPicture()) model.SetDepthPath(m_dir / "ObjDisc.png");
    model.SetTexturePath(m_dir / "MaskNoise.bmp");
    const CStudioResult result = RenderNow(model);
    ASSERT_TRUE(result.m_bRendered) << result.m_strError;
    std::string error;
    ASSERT_TRUE(model.Save(m_dir / "window.png", error)) << error;
    ASSERT_TRUE(model.SaveDepth(m_dir / "window-depth.png", error)) << error;

    // The depth a job writes is no studio output: olmaris-cli would not replace it.
    std::filesystem::remove(m_dir / "cli-depth.png");
    // In the first case there is no cli-depth.png yet; remove then returns false and does not
    // throw. The outputs stand last, as they are the same in each case.
    ASSERT_EQ(RunCli(std::string(c.cli) + " --save-depth cli-depth.png cli.png"), 0) << ReadFileText(m_dir / "cli-err.txt");
    EXPECT_EQ(ReadBytes(m_dir / "window.png"), ReadBytes(m_dir / "cli.png"));
    EXPECT_EQ(ReadBytes(m_dir / "window-depth.png"), ReadBytes(m_dir / "cli-depth.png"));
  }
}

// Follows the three counts through a series of changes: Renders for stereograms made, Draws for
// depths drawn from text or a model, Reads for files read. A count that stays the same shows that
// the earlier work was used again.
TEST_F(StudioDepthTest, SwitchingTheSourceDrawsOnlyWhatChanged) {
  CStudioModel model(m_store);
  Use(model, Text("A"));
  const CStudioResult first = RenderNow(model);
  ASSERT_TRUE(first.m_bRendered) << first.m_strError;
  ASSERT_NE(model.Depth(), nullptr);
  EXPECT_EQ(model.Depth()->m_nWidth, 1280);
  EXPECT_EQ(model.Depth()->m_nHeight, 720);
  EXPECT_EQ(m_renderer.Draws(), 1);

  CStudioSettings o = model.Options();
  o.m_fine.m_dDepthPercent = 35;
  model.SetOptions(o);
  RenderNow(model);
  EXPECT_EQ(m_renderer.Draws(), 1) << "a stereogram option renders the same depth";
  EXPECT_EQ(m_renderer.Renders(), 2);

  // The request still goes through the renderer and its result is accepted, but it is answered
  // with the stereogram already made.
  o.m_source.m_dYaw = 40;  // a model's setting, not the text's
  model.SetOptions(o);
  RenderNow(model);
  EXPECT_EQ(m_renderer.Renders(), 2) << "what the source does not use changes nothing";

  // A copy, because the next accepted result replaces the depth the model points to.
  const CDepthMap typedA = *model.Depth();
  o.m_source.m_strText = "AB";
  model.SetOptions(o);
  RenderNow(model);
  EXPECT_EQ(m_renderer.Draws(), 2);
  EXPECT_NE(model.Depth()->m_depth, typedA.m_depth);

  // A model is read once for all its views, and again on Reload.
  model.SetModelPath(m_dir / "Box.stl");
  // The map is copied out before the temporary result ends with this statement. This is the third
  // depth drawn, after "A" and "AB".
  const CDepthMap front = *RenderNow(model).m_pDepth;
  EXPECT_EQ(m_renderer.Reads(), 2) << "the texture, then the model";
  // Taken from the model again, since SetModelPath changed the source. Setting the old `o` would
  // bring the text back.
  o = model.Options();
  o.m_source.m_dYaw = 90;
  model.SetOptions(o);
  EXPECT_NE(RenderNow(model).m_pDepth->m_depth, front.m_depth);
  EXPECT_EQ(m_renderer.Reads(), 2);
  // Two texts and two views of the model make four draws, though the model was read once.
  EXPECT_EQ(m_renderer.Draws(), 4);

  // A depth picture opened is the source; the model is still read when it comes back.
  model.SetDepthPath(m_dir / "ObjDisc.png");
  EXPECT_TRUE(model.Options().m_source.IsPicture());
  RenderNow(model);
  EXPECT_EQ(model.Depth()->m_nWidth, 240);
  // The depth picture is the third file read, and it keeps its own width of 240 instead of the
  // 1280 that text gets.
  EXPECT_EQ(m_renderer.Reads(), 3);
  model.SetModelPath(m_dir / "Box.stl");
  RenderNow(model);
  EXPECT_EQ(m_renderer.Reads(), 3);
  model.Reload();
  RenderNow(model);
  // Three reads before, plus the texture and the model. The depth picture is not among them, as it
  // is not the source now.
  EXPECT_EQ(m_renderer.Reads(), 5) << "Reload reads the texture and the model again";
}

// The first part gives each fault a model of its own, so that neither a depth nor an error is left
// from the one before. The second part covers a font replaced without a fault, and the names
// SaveDepth refuses.
TEST_F(StudioDepthTest, FaultsAreOneSentenceAndSaveDepthRefuses) {
  WriteText(m_dir / "Junk.stl", "solid junk\n");
  const struct {
    const char* why;
    CDepthSourceSettings source;
    std::string error;  // its start
  } faults[] = {
      {"a text of spaces draws nothing", Text("   "), "Cannot draw the text: the text draws nothing."},
      {"a file that is no model", Model("Junk.stl"), "Cannot read the model Junk.stl: not a model Olmaris can read ("},
      {"a model that is gone", Model("Gone.stl"), "Cannot read the model Gone.stl: no such file."},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.why);
    CStudioModel model(m_store);
    Use(model, f.source);
    const CStudioResult result = RenderNow(model);
    EXPECT_FALSE(result.m_bRendered);
    // Compares only as many characters as the table gives, since one sentence goes on with a
    // reason in brackets that the table leaves open.
    EXPECT_EQ(model.Error().substr(0, f.error.size()), f.error);
    EXPECT_EQ(model.Error().find('\n'), std::string::npos);
    EXPECT_EQ(model.Depth(), nullptr);
    std::string error;
    EXPECT_FALSE(model.SaveDepth(m_dir / "depth.png", error));
    EXPECT_EQ(error, "There is no depth to save yet.");
  }

  // A font that is not installed is replaced, and the window says by which.
  CDepthSourceSettings missingFont = Text("A");
  missingFont.m_strFont = "No Such Family:bold";
  CStudioModel model(m_store);
  Use(model, missingFont);
  ASSERT_TRUE(RenderNow(model).m_bRendered);
  // rfind with position 0 tests the start of the string alone. The rest names the font used
  // instead, which depends on what is installed.
  EXPECT_EQ(model.Note().rfind("No font \"No Such Family\" installed; using ", 0), 0u) << model.Note();

  // Save depth: a PNG only, never over a file in use.
  model.SetDepthPath(m_dir / "ObjDisc.png");
  ASSERT_TRUE(RenderNow(model).m_bRendered);
  // Kept so that the check after the refused save can show the input unchanged.
  const Bytes disc = ReadBytes(m_dir / "ObjDisc.png");
  std::string error;
  EXPECT_FALSE(model.SaveDepth(m_dir / "depth.bmp", error));
  EXPECT_EQ(error, "Choose a name ending in .png.");
  EXPECT_FALSE(model.SaveDepth(m_dir / "ObjDisc.png", error));
  EXPECT_EQ(error, "Cannot save ObjDisc.png: the output is also an input; nothing was written.");
  EXPECT_EQ(ReadBytes(m_dir / "ObjDisc.png"), disc);
  EXPECT_FALSE(model.SaveDepth(m_dir / "no-folder/depth.png", error));
  // The reason after the colon is left open; only the file's own name, without its folder, is
  // fixed.
  EXPECT_EQ(error.rfind("Cannot save depth.png: ", 0), 0u) << error;
}

// The sentence names everything still to be chosen in one go, so a case without a texture differs
// from the same case with one.
TEST_F(StudioDepthTest, WhatIsMissingForEachSource) {
  const struct {
    const char* why;
    CDepthSourceSettings source;
    bool texture;
    const char* missing;
  } cases[] = {
      {"no text yet", Text(""), true, "Type the text that stands out."},
      {"no text nor texture", Text(""), false, "Type the text that stands out, and choose a texture."},
      {"text and no texture", Text("A"), false, "Choose a texture, or random dots."},
      {"no model yet", CDepthSourceSettings{.m_eKind = EStudioSource::kModel}, true,
       "Choose a 3-D model (STL, OBJ, PLY, glTF, 3MF or OFF), or drop one here."},
      {"no model nor texture", CDepthSourceSettings{.m_eKind = EStudioSource::kModel}, false,
       "Choose a 3-D model and a texture, or drop them here."},
      {"text and a texture", Text("A"), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CStudioModel model(m_store);
    CStudioSettings o = StudioWindowDefaults();
    o.m_source = c.source;
    model.SetOptions(o);
    if (c.texture) model.SetTexturePath(m_dir / "MaskNoise.bmp");
    EXPECT_EQ(model.MissingInput(), c.missing);
    // The two have to agree: the sentence is empty exactly when a render is possible.
    EXPECT_EQ(model.CanRender(), std::string(c.missing).empty());
  }

  // Views are made of a depth picture, whatever the stereogram's object.
  CStudioModel model(m_store);
  Use(model, Text("A"));
  // A pair asks for a depth picture although its source is a text that would do for a stereogram.
  CStudioSettings pair = model.Options();
  SetStudioKind(pair, EStudioKind::kPair);
  model.SetOptions(pair);
  EXPECT_EQ(model.MissingInput(), "Choose a depth picture (white is nearest), or drop one here.");
  model.SetDepthPath(m_dir / "ObjDisc.png");
  // `pair` still has the text as its source, which puts back what SetDepthPath changed; the path
  // of the picture stays chosen.
  model.SetOptions(pair);  // the text again, the depth picture chosen
  ASSERT_TRUE(RenderNow(model).m_bRendered);
  // The text is never drawn for a pair. The picture of 240 by 120 is resampled to the texture's 40
  // by 20, hence the width of 40.
  EXPECT_EQ(m_renderer.Draws(), 0);
  EXPECT_EQ(model.Depth()->m_nWidth, 40) << "the depth picture at the texture's size";
}

TEST(StudioDepthRules, TheSourceIsRememberedAndBadValuesTakeTheDefaults) {
  CDepthSourceSettings source;
  source.m_eKind = EStudioSource::kModel;
  // A line break and a letter outside ASCII both have to come back from the store unchanged.
  source.m_strText = "Zwei\nZeilen ü";
  source.m_strFont = "DejaVu Serif:italic";
  source.m_dBevel = 12;
  source.m_strModel = "/models/Box.stl";
  source.m_up = EModelUp::kMinusX;
  source.m_dYaw = -135;
  source.m_dPitch = 45;
  CMapStore store;
  SaveSourceSettings(source, store);
  CDepthSourceSettings loaded;
  LoadSourceSettings(store, loaded);
  CDepthSourceSettings expected = source;
  expected.m_strModel.clear();  // files are chosen again, as depth pictures are
  EXPECT_EQ(loaded, expected);

  CMapStore bad;
  for (const char* key : {"source/kind", "source/bevel", "source/up", "source/yaw", "source/pitch"})
    bad.Write(key, "sideways");
  // These two can be read as numbers but lie outside the angles a view takes, so they too must
  // give way to the defaults and not be cut to the nearest limit.
  bad.Write("source/yaw", "181");
  bad.Write("source/pitch", "-91");
  CDepthSourceSettings defaults;
  LoadSourceSettings(bad, defaults);
  EXPECT_EQ(defaults, CDepthSourceSettings{});
}

// Checks both directions, so a pattern made from the controls sets them to the same state again. A
// plain colon starts a style, while one inside the family name gets a backslash. The empty pattern
// has to read back as the default family in bold.
TEST(StudioDepthRules, FontPatternsOfTheFontControls) {
  const struct {
    const char* family;
    bool bold, italic;
    const char* pattern;
  } cases[] = {
      {kStudioDefaultFamily, true, false, ""},  // the command line's default, without --font
      {kStudioDefaultFamily, false, false, "sans\\-serif"},
      {"DejaVu Serif", true, true, "DejaVu Serif:bold:italic"},
      {"Liberation Sans Narrow", false, true, "Liberation Sans Narrow:italic"},
      {"Odd:Name-1,2\\", false, false, "Odd\\:Name\\-1\\,2\\\\"},  // fontconfig's special characters escaped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(StudioFontPattern(c.family, c.bold, c.italic), c.pattern);
    std::string family;
    // Both start as false, so for the empty pattern the parser itself has to set bold.
    bool bold = false, italic = false;
    ParseStudioFontPattern(c.pattern, family, bold, italic);
    EXPECT_EQ(family, c.family);
    EXPECT_EQ(bold, c.bold);
    EXPECT_EQ(italic, c.italic);
  }
}

// Half the pixels moved are added to each angle, then rounded. The yaw wraps at half a turn: 170 +
// 20 = 190 becomes 190 - 360 = -170. The pitch is held instead: 80 + 50 = 130 stops at 90.
TEST(StudioDepthRules, DraggingTurnsTheModelInWholeDegrees) {
  const struct {
    const char* why;
    double yaw, pitch;
    std::int32_t dx, dy;
    double turnedYaw, turnedPitch;
  } cases[] = {
      {"half a degree a pixel", 0, 0, 60, -30, 30, -15},
      {"to whole degrees", 10, 5, 3, 1, 12, 6},  // 11.5 and 5.5 round away from zero
      {"the yaw goes round", 170, 0, 40, 0, -170, 0},
      {"both ways", -170, 0, -40, 0, 170, 0},
      {"the pitch stops straight above and below", 0, 80, 0, 100, 0, 90},
      {"and below", 0, -80, 0, -100, 0, -90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    double yaw = 0, pitch = 0;
    DragModelView(c.yaw, c.pitch, c.dx, c.dy, yaw, pitch);
    // Whole degrees are exact in a double, so a plain comparison is enough.
    EXPECT_EQ(yaw, c.turnedYaw);
    EXPECT_EQ(pitch, c.turnedPitch);
  }
}

// The files are empty, so the name alone decides. Capitals in the extension count as well;
// pawn.bin, notes.txt and a file called just "stl" do not. The list is sorted by character code,
// which puts Knot.STL before a.glb.
TEST_F(StudioDepthTest, ModelFilesAreKnownByTheirExtension) {
  for (const char* name : {"Knot.STL", "pawn.gltf", "pawn.bin", "a.glb", "b.obj", "c.ply", "d.3mf", "e.off",
                           "notes.txt", "stl"})
    WriteText(m_dir / name, "");
  EXPECT_EQ(StudioModelSamples(m_dir.Path()),
            (std::vector<std::string>{"Box.stl", "Knot.STL", "a.glb", "b.obj", "c.ply", "d.3mf", "e.off", "pawn.gltf"}));
  // The extension has to belong to the file's name; the one in the folder's name does not count.
  EXPECT_FALSE(IsModelFileName("/models.stl/readme"));
}

}  // namespace
