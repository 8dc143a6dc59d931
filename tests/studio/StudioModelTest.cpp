// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's logic without a window: the bytes it saves against the
// real olmaris-cli, cancellation, what is kept between renders, remembered
// settings and the sentences it shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "StudioFixtures.h"
#include "studio/StudioModel.h"
#include "support/TestSupport.h"

namespace {

// Renders `request` on a thread of its own. The render's callback counts the
// questions it is asked and never says stop; WaitFor(n) returns once n have
// been asked, Join() once the render has ended, with its result.
class CRenderOnThread {
 public:
  // The thread uses `renderer` and `request` by reference, so both have to live until it is
  // joined. The renderer must not be used elsewhere in the meantime.
  CRenderOnThread(CStudioPreview& renderer, const CStudioRequest& request)
      : m_worker([this, &renderer, &request] {
          m_result = renderer.Render(request, [this] {
            ++m_questions;
            return false;
          });
        }) {}
  // The running thread holds `this`, so a copy would not be the object it writes to. Declaring
  // these also keeps the class from being moved.
  CRenderOnThread(const CRenderOnThread&) = delete;
  CRenderOnThread& operator=(const CRenderOnThread&) = delete;
  // Destroying a std::thread that is still joinable ends the program. This covers a test that
  // leaves before it calls Join.
  ~CRenderOnThread() {
    if (m_worker.joinable()) m_worker.join();
  }
  // The render has to ask at least this many questions, otherwise the wait never ends. The count
  // goes up before the answer is given, so the render may still be inside that question when this
  // returns.
  void WaitFor(int questions) const {
    while (m_questions.load() < questions) std::this_thread::yield();
  }
  // To be called once, as a second join on the same thread throws. Joining also makes the worker's
  // writes visible here, so m_result needs no lock.
  CStudioResult Join() {
    m_worker.join();
    return m_result;
  }

 private:
  // Counted up by the worker and read by the test's thread at the same time, hence atomic.
  std::atomic<int> m_questions{0};
  CStudioResult m_result;
  std::thread m_worker;  // last, so that it starts once the others are made
};

// Each test gets a new fixture with an empty store, an empty scratch folder and a renderer that
// has read nothing. Tests call the model and the renderer directly on their own thread, except
// where CRenderOnThread is needed to change something during a render.
class StudioModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(m_dir / "ObjDisc.png", DepthPng(240, 120));
    WriteBytes(m_dir / "MaskNoise.bmp", TextureBmp());
  }

  // Renders what the model asks for now and hands the result back to it.
  CStudioResult RenderNow(CStudioModel& model) {
    CStudioResult result = m_renderer.Render(model.NextRequest(), [] { return false; });
    EXPECT_TRUE(model.Accept(result)) << "a fresh request's result is shown";
    return result;
  }

  // The command runs inside the scratch folder, so bare names in `args` mean the files made by
  // SetUp, and what olmaris-cli writes to the error stream goes to cli-err.txt there.
  int RunCli(const std::string& args) {
    const std::string command = "cd '" + m_dir.Path() + "' && '" OLMARIS_CLI "' " + args + " 2>cli-err.txt";
    return ShellStatus(command);
  }

  CScratchDir m_dir;
  CMapStore m_store;
  CStudioPreview m_renderer;
};

// Pairs each set of options with the command line that should mean the same, and compares the two
// output files byte for byte. The extension of `output` picks the file format on both sides.
TEST_F(StudioModelTest, SavesTheBytesOlmarisCliWritesWithTheSameOptions) {
  struct Case {
    const char* why;
    CStudioSettings options;
    const char* cliOptions;
    const char* output;
  };
  const CStudioSettings defaults = StudioWindowDefaults();
  // Works on a copy of the defaults, so each case states only its own differences.
  const auto with = [&](auto change) {
    CStudioSettings o = defaults;
    change(o);
    return o;
  };
  const Case cases[] = {
      {"the window's defaults are the studio renderer's", defaults, "--fine", "out.png"},
      {"fine off is the classic renderer of a studio job", with([](auto& o) { o.m_bFine = false; }), "--depth 25",
       "out.png"},
      {"every renderer option at once",
       with([](auto& o) {
         // The renderer is still that of the defaults, which the first case writes as --fine. Here
         // the command line has no --fine, so --oversample has to lead to the same renderer.
         o.m_fine.m_nOversample = 2;
         o.m_fine.m_dDepthPercent = 40;
         o.m_fine.m_bInvert = true;
       }),
       "--oversample 2 --depth 40 --invert", "out.png"},
      {"crossed eyes with a separation of its own",
       with([](auto& o) {
         o.m_fine.m_bCrossEyed = true;
         o.m_fine.m_nSeparation = 32;
       }),
       "--fine --cross-eyed --separation 32", "out.png"},
      {"random dots ignore the texture", with([](auto& o) { o.m_bDots = true; }), "--dots", "out.png"},
      {"guides and a size of their own, as BMP",
       with([](auto& o) {
         // Both sides are given here, so the output need not keep the 2 to 1 shape of the 240 by
         // 120 depth picture.
         o.m_bGuides = true;
         o.m_nWidth = 200;
         o.m_nHeight = 80;
       }),
       "--fine --guides --size 200x80", "out.bmp"},
      {"a width alone keeps the proportion", with([](auto& o) { o.m_nWidth = 90; }), "--fine --width 90",
       "out.png"},
      {"classic depth and crossed eyes",
       with([](auto& o) {
         o.m_bFine = false;
         o.m_fine.m_dDepthPercent = 10;
         o.m_fine.m_bCrossEyed = true;
       }),
       "--depth 10 --cross-eyed", "out.bmp"},
      {"a pair of the texture with the depth resampled to it",
       with([](auto& o) { SetStudioKind(o, EStudioKind::kPair); }), "--pair", "out.png"},
      {"a half-width pair for crossed eyes with its own parallax and screen plane",
       with([](auto& o) {
         // Has to come first: a stereogram has no m_views, and the next lines write through it.
         SetStudioKind(o, EStudioKind::kPair);
         o.m_views->m_eLayout = EPairLayout::kHalf;
         o.m_views->m_options.m_dParallaxPercent = 5;
         o.m_views->m_options.m_dScreenPercent = 20;
         // Crossed eyes and inversion stay in m_fine for pairs and anaglyphs too, though the rest
         // of their options is in m_views.
         o.m_fine.m_bCrossEyed = true;
       }),
       "--pair --pair-layout half --parallax 5 --screen 20 --cross-eyed", "out.bmp"},
      {"an anaglyph in the least-squares colours", with([](auto& o) { SetStudioKind(o, EStudioKind::kAnaglyph); }),
       "--anaglyph", "out.png"},
      {"an inverted grey anaglyph",
       with([](auto& o) {
         SetStudioKind(o, EStudioKind::kAnaglyph);
         o.m_views->m_eColours = EAnaglyphColours::kGrey;
         o.m_fine.m_bInvert = true;
       }),
       "--anaglyph --anaglyph-colours grey --invert", "out.png"},
      {"a wiggle as GIF", with([](auto& o) { SetStudioKind(o, EStudioKind::kWiggle); }), "--wiggle", "out.gif"},
      {"a wiggle of four views as WebP",
       with([](auto& o) {
         SetStudioKind(o, EStudioKind::kWiggle);
         o.m_views->m_nViews = 4;
       }),
       "--wiggle --wiggle-views 4", "out.webp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CStudioModel model(m_store);
    // Replaces whatever the store shared by the cases remembers from the one before.
    model.SetOptions(c.options);
    model.SetDepthPath(m_dir / "ObjDisc.png");
    model.SetTexturePath(m_dir / "MaskNoise.bmp");
    const CStudioResult result = RenderNow(model);
    ASSERT_TRUE(result.m_bRendered) << result.m_strError;
    std::string error;
    // The prefix keeps the window's file apart from the one olmaris-cli writes, while the
    // extension, and with it the format, stays the same.
    ASSERT_TRUE(model.Save(m_dir / ("window-" + std::string(c.output)), error)) << error;

    // Besides the output, random dots take only the depth picture; the other cases name the
    // texture first and the depth second.
    const std::string operands = c.options.m_bDots ? "ObjDisc.png" : "MaskNoise.bmp ObjDisc.png";
    ASSERT_EQ(RunCli(std::string(c.cliOptions) + " " + operands + " " + c.output), 0);
    EXPECT_EQ(ReadBytes(m_dir / ("window-" + std::string(c.output))), ReadBytes(m_dir / c.output));
  }
}

// Goes through the three ends a request can have: stopped at its first question, finished but too
// late, and accepted as the newest.
TEST_F(StudioModelTest, ANewerRequestCancelsTheOlderOne) {
  CStudioModel model(m_store);
  model.SetDepthPath(m_dir / "ObjDisc.png");
  model.SetTexturePath(m_dir / "MaskNoise.bmp");
  const CStudioRequest older = model.NextRequest();
  // Asking for a new request is enough to make the older one out of date; nothing has been
  // rendered yet.
  const CStudioRequest newer = model.NextRequest();
  EXPECT_FALSE(model.IsCurrent(older.m_nGeneration));
  EXPECT_TRUE(model.Busy());

  // The worker asks between its stages; the older request stops at the first question.
  const auto isStale = [&](const CStudioRequest& r) { return [&, g = r.m_nGeneration] { return !model.IsCurrent(g); }; };
  // The callback holds the generation by value and asks the model about it at each question, so
  // the answer can change while a render runs.
  const CStudioResult stopped = m_renderer.Render(older, isStale(older));
  EXPECT_TRUE(stopped.m_bCancelled);
  EXPECT_EQ(m_renderer.Reads(), 0) << "a cancelled request reads nothing";
  EXPECT_FALSE(model.Accept(stopped));

  // A result that finished all the same (its last row done before the stop
  // flag rose) is not shown once a newer one exists.
  CStudioRequest finished = older;
  // The older request's flag would end this render. Without a flag, and with a callback that never
  // says stop, it runs to its end.
  finished.m_pStop.reset();
  CStudioResult late = m_renderer.Render(finished, [] { return false; });
  ASSERT_TRUE(late.m_bRendered);
  // Complete or not, a result is judged by its generation. The width of 0 below means that nothing
  // has been shown so far.
  EXPECT_FALSE(model.Accept(late));
  EXPECT_EQ(model.Shown().m_nWidth, 0);

  const CStudioResult current = m_renderer.Render(newer, isStale(newer));
  EXPECT_TRUE(model.Accept(current));
  EXPECT_FALSE(model.Busy());
  // The width of the depth picture, which the output takes when no size is set.
  EXPECT_EQ(model.Shown().m_nWidth, 240);
}

TEST_F(StudioModelTest, ANewerChangeStopsTheOlderRenderWithinItsRows) {
  // A picture whose render takes far longer than making a new request.
  WriteBytes(m_dir / "ObjLarge.png", DepthPng(2400, 1600));
  // Both renderers need the check, since either can be in the middle of its rows when a change
  // comes.
  for (const bool fine : {true, false}) {
    SCOPED_TRACE(fine ? "the studio renderer" : "the classic renderer");
    // A renderer of its own for each round, so that Renders() below counts from zero and the files
    // are read again.
    CStudioPreview renderer;
    CStudioModel model(m_store);
    CStudioSettings options = StudioWindowDefaults();
    options.m_bFine = fine;
    options.m_fine.m_nOversample = 8;
    model.SetOptions(options);
    model.SetDepthPath(m_dir / "ObjLarge.png");
    model.SetTexturePath(m_dir / "MaskNoise.bmp");
    const CStudioRequest older = model.NextRequest();
    // The question after the files are read is the last one before the
    // render: from then on only the stop flag can end it.
    CRenderOnThread worker(renderer, older);
    // The first question comes at the start, the second after the two files are read. Waiting for
    // the second makes sure that the change does not come so early that nothing is rendered.
    worker.WaitFor(2);
    // Changes the depth as someone moving a slider would, on a copy, so that `options` keeps the
    // values the older request was made with.
    model.SetOptions([&] {
      CStudioSettings deeper = options;
      deeper.m_fine.m_dDepthPercent = 30;
      return deeper;
    }());
    const CStudioRequest newer = model.NextRequest();
    // The worker's callback has answered false throughout, so a cancelled result can only come
    // from the stop flag.
    const CStudioResult stopped = worker.Join();
    EXPECT_TRUE(stopped.m_bCancelled) << stopped.m_strError;
    EXPECT_EQ(stopped.m_stereogram.m_nWidth, 0) << "nothing half-made comes back";
    // A render is counted when it begins, so one that is stopped counts too.
    EXPECT_EQ(renderer.Renders(), 1) << "the render had begun";
    EXPECT_FALSE(model.Accept(stopped));
    // The new request has a stop flag of its own, not raised: stopping the older one must not stop
    // its successor.
    EXPECT_TRUE(newer.m_pStop != nullptr && !newer.m_pStop->load());
  }
  // The reveal of a poster-sized stereogram stops the same way.
  CStudioModel model(m_store);
  // This model starts with the options the loop left in m_store: the classic renderer, an
  // oversampling of 8 and a depth of 30 percent.
  model.SetDepthPath(m_dir / "ObjLarge.png");
  model.SetTexturePath(m_dir / "MaskNoise.bmp");
  model.SetReveal(true);
  CStudioPreview renderer;
  const CStudioRequest older = model.NextRequest();
  // Questions: start, after the read, after the render; the reveal follows.
  CRenderOnThread worker(renderer, older);
  // The third question comes once the stereogram is done, so the change falls into the reveal and
  // not into the render.
  worker.WaitFor(3);
  // Only the effect on the older request matters here, so the new one is not kept.
  model.NextRequest();
  const CStudioResult stopped = worker.Join();
  EXPECT_TRUE(stopped.m_bCancelled) << stopped.m_strError;
  EXPECT_EQ(stopped.m_reveal.m_nWidth, 0);
}

TEST_F(StudioModelTest, ACancelMidwayKeepsWhatWasReadForTheNextRequest) {
  CStudioModel model(m_store);
  model.SetDepthPath(m_dir / "ObjDisc.png");
  model.SetTexturePath(m_dir / "MaskNoise.bmp");
  int questions = 0;
  // The first question gets false and the second true, so the render stops after both files are
  // read and before a stereogram is begun.
  const CStudioResult stopped = m_renderer.Render(model.NextRequest(), [&] { return ++questions > 1; });
  EXPECT_TRUE(stopped.m_bCancelled);
  EXPECT_EQ(stopped.m_stereogram.m_nWidth, 0) << "nothing half-made comes back";
  EXPECT_EQ(m_renderer.Reads(), 2);
  RenderNow(model);
  // Still the two reads of the cancelled request: what it read was kept.
  EXPECT_EQ(m_renderer.Reads(), 2);
  // The cancelled request never got as far as rendering, so this one is the first.
  EXPECT_EQ(m_renderer.Renders(), 1);
}

// Follows the Reads and Renders counts to tell what a change costs: an option renders again, the
// reveal does not, and a file is read again only after Reload.
TEST_F(StudioModelTest, AChangeRendersAgainWithoutReadingAndReloadReadsTheChangedFile) {
  CStudioModel model(m_store);
  model.SetDepthPath(m_dir / "ObjDisc.png");
  model.SetTexturePath(m_dir / "MaskNoise.bmp");
  const CPicture first = RenderNow(model).m_stereogram;
  EXPECT_EQ(m_renderer.Reads(), 2);

  CStudioSettings options = model.Options();
  options.m_fine.m_dDepthPercent = 35;
  model.SetOptions(options);
  const CPicture deeper = RenderNow(model).m_stereogram;
  EXPECT_NE(deeper.m_rgb, first.m_rgb);
  EXPECT_EQ(m_renderer.Reads(), 2) << "a depth change only renders";
  EXPECT_EQ(m_renderer.Renders(), 2);

  // The reveal alone renders nothing again.
  model.SetReveal(true);
  // The reveal is worked out from the stereogram kept from the last render, so Renders stays at 2.
  const CStudioResult revealed = RenderNow(model);
  EXPECT_EQ(m_renderer.Renders(), 2);
  EXPECT_TRUE(revealed.m_strError.empty()) << revealed.m_strError;
  EXPECT_EQ(model.Shown().m_nWidth, 240);
  EXPECT_NE(model.Shown().m_rgb, model.Stereogram().m_rgb);
  model.SetReveal(false);
  // No new request is made here: the model still holds the stereogram beside the reveal.
  EXPECT_EQ(model.Shown().m_rgb, deeper.m_rgb) << "switching it off shows the stereogram at once";

  // The file changes on disk: shown as it was until Reload.
  WriteBytes(m_dir / "ObjDisc.png", DepthPng(240, 120, 128));
  // The file now has a disc of grey 128 in place of 255, so its stereogram would differ if it were
  // read; the same pixels show that the copy in memory was used.
  EXPECT_EQ(RenderNow(model).m_stereogram.m_rgb, deeper.m_rgb);
  model.Reload();
  EXPECT_NE(RenderNow(model).m_stereogram.m_rgb, deeper.m_rgb);
  // Reload reads both files again, though only one of them changed: 2 + 2 = 4.
  EXPECT_EQ(m_renderer.Reads(), 4);
}

// A second model on the same store stands for the next start of the program.
TEST_F(StudioModelTest, RemembersOptionsAndTheLastFolder) {
  CStudioSettings options = StudioWindowDefaults();
  options.m_bFine = false;
  options.m_fine.m_nOversample = 6;
  options.m_fine.m_dDepthPercent = 12;
  options.m_fine.m_nSeparation = 50;
  options.m_fine.m_bInvert = options.m_fine.m_bCrossEyed = options.m_bGuides = options.m_bDots = true;
  options.m_nWidth = 640;
  options.m_nHeight = 480;
  {
    // The block ends this model before the next one is made, so what the next one knows can only
    // come from the store.
    CStudioModel model(m_store);
    EXPECT_EQ(model.Options(), StudioWindowDefaults()) << "an empty store gives the defaults";
    EXPECT_EQ(model.LastFolder(), "");
    model.SetOptions(options);
    model.SetDepthPath(m_dir / "ObjDisc.png");
  }
  CStudioModel again(m_store);
  EXPECT_EQ(again.Options(), options);
  // Choosing the depth picture was enough to remember its folder; nothing had to be rendered or
  // saved.
  EXPECT_EQ(again.LastFolder(), m_dir.Path());

  // The kind of output and its options; another kind keeps them, a stereogram has none.
  CStudioSettings views = StudioWindowDefaults();
  // Makes m_views, which the lines after it fill.
  SetStudioKind(views, EStudioKind::kWiggle);
  // Not a whole number on purpose: the half percent has to survive being stored as text.
  views.m_views->m_options.m_dParallaxPercent = 4.5;
  views.m_views->m_options.m_dScreenPercent = 30;
  views.m_views->m_eLayout = EPairLayout::kOverUnder;
  views.m_views->m_eColours = EAnaglyphColours::kPlain;
  views.m_views->m_nViews = 7;
  again.SetOptions(views);
  EXPECT_EQ(CStudioModel(m_store).Options(), views);
  SetStudioKind(views, EStudioKind::kAnaglyph);
  // Going from a wiggle to an anaglyph leaves the number of views alone, so it is still there when
  // the user goes back.
  EXPECT_EQ(views.m_views->m_nViews, 7);
  SetStudioKind(views, EStudioKind::kStereogram);
  again.SetOptions(views);
  // With the kind set to stereogram the options of the views are gone, and a model made from the
  // store finds none of the earlier ones.
  EXPECT_EQ(CStudioModel(m_store).Options(), StudioWindowDefaults());
}

// A bad value is replaced by the default, not moved to the nearest limit: an oversampling of 9
// does not become the largest one allowed. Numbers have to be read whole, so "25x" is not 25, and
// 99999999999 must not wrap into a width that looks valid.
TEST_F(StudioModelTest, BadRememberedValuesTakeTheirDefaults) {
  const struct {
    const char* key;
    const char* value;
    const char* why;
  } cases[] = {
      {"options/oversample", "9", "above the range"},
      {"options/oversample", "0", "below the range"},
      {"options/depth", "25x", "trailing garbage"},
      {"options/depth", "", "empty"},
      {"options/separation", "3", "below the smallest separation and not 0, the automatic one"},
      {"options/separation", "8193", "above the widest separation"},
      {"options/width", "-5", "negative"},
      {"options/width", "99999999999", "beyond 32 bits"},
      {"options/fine", "maybe", "not a truth value"},
      {"options/kind", "hologram", "no kind of output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CMapStore store;
    // Written straight into the map, since the model would not store such a value itself by way of
    // its options.
    store.m_values[c.key] = c.value;
    // Compares the settings as a whole, so one bad value must not disturb the others either.
    EXPECT_EQ(LoadStudioSettings(store), StudioWindowDefaults());
  }
  const struct {
    const char* key;
    const char* value;
    const char* why;
  } viewCases[] = {
      {"options/parallaxTenths", "0", "below the smallest parallax"},
      {"options/parallaxTenths", "101", "above the largest parallax"},
      {"options/screen", "101", "above the farthest screen plane"},
      {"options/pairLayout", "sideways", "no layout"},
      {"options/anaglyphColours", "blue", "no colours"},
      {"options/wiggleViews", "17", "more views than a wiggle takes"},
      {"options/wiggleViews", "1", "fewer views than a wiggle takes"},
  };
  // The expected settings: a pair with its view options as SetStudioKind makes them.
  CStudioSettings pair = StudioWindowDefaults();
  SetStudioKind(pair, EStudioKind::kPair);
  for (const auto& c : viewCases) {
    SCOPED_TRACE(c.why);
    CMapStore store;
    // A stereogram has no view options, so a bad one would go unnoticed unless the store also says
    // that the kind is a pair.
    store.m_values["options/kind"] = "pair";
    store.m_values[c.key] = c.value;
    EXPECT_EQ(LoadStudioSettings(store), pair);
  }
}

// The sentences are compared in full. They name the file without its folder, and say whether it
// was the depth picture or the texture.
TEST_F(StudioModelTest, ErrorsAreOneSentenceNamingTheFile) {
  WriteBytes(m_dir / "notes.png", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
  Bytes truncated = DepthPng(240, 120);
  // Half the file still begins as a PNG does, so it is taken for one and fails as truncated,
  // unlike notes.png, which is no picture at all.
  truncated.resize(truncated.size() / 2);
  WriteBytes(m_dir / "cut.png", truncated);
  Bytes huge = DepthPng(8, 8);
  // The file stays as small as an 8 by 8 picture but claims 50000 × 50000, which is 2500 million
  // pixels against a limit of 100 million.
  SetPngSize(huge, 50000, 50000);
  WriteBytes(m_dir / "huge.png", huge);

  const struct {
    const char* why;
    std::string depth;
    std::string texture;
    CStudioSettings options;
    std::string expected;
  } cases[] = {
      {"no such file", m_dir / "gone.png", m_dir / "MaskNoise.bmp", StudioWindowDefaults(),
       "Cannot read the depth picture gone.png: no such file."},
      {"a text file", m_dir / "notes.png", m_dir / "MaskNoise.bmp", StudioWindowDefaults(),
       "Cannot read the depth picture notes.png: not a picture Olmaris can read (not a PNG, JPEG or BMP file)."},
      {"a broken texture", m_dir / "ObjDisc.png", m_dir / "cut.png", StudioWindowDefaults(),
       "Cannot read the texture cut.png: not a picture Olmaris can read (truncated PNG data)."},
      {"too many pixels", m_dir / "huge.png", m_dir / "MaskNoise.bmp", StudioWindowDefaults(),
       "Cannot read the depth picture huge.png: 50000 × 50000 pixels is over --max-pixels (100000000)."},
      {"an output too large", m_dir / "ObjDisc.png", m_dir / "MaskNoise.bmp",
       CStudioSettings{.m_bFine = true, .m_nWidth = 16000, .m_nHeight = 16000},
       "Cannot render at this size: a 16000x16000 output has more pixels than the limit of 100000000."},
      {"fewer than two repeats across", m_dir / "ObjDisc.png", m_dir / "MaskNoise.bmp",
       [] {
         CStudioSettings wide = StudioWindowDefaults();
         // Two repeats of 200 need 400 pixels, but the picture has 240, so at most 240 / 2 = 120
         // fit.
         wide.m_fine.m_nSeparation = 200;
         return wide;
       }(),
       "Cannot render the stereogram: --separation 200: too wide for the 240-pixel picture of ObjDisc.png (a "
       "stereogram needs at least two repeats across, at most 120 pixels each)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A renderer and a model for each case, so that no picture read or shown before can hide a
    // fault.
    CStudioPreview renderer;
    CStudioModel model(m_store);
    model.SetOptions(c.options);
    model.SetDepthPath(c.depth);
    model.SetTexturePath(c.texture);
    // A failed render still gives a result that the model accepts; this is how its sentence
    // reaches Error().
    ASSERT_TRUE(model.Accept(renderer.Render(model.NextRequest(), [] { return false; })));
    EXPECT_EQ(model.Error(), c.expected);
    EXPECT_EQ(model.Shown().m_nWidth, 0);
  }
}

TEST_F(StudioModelTest, SavingRefusesWithASentence) {
  CStudioModel model(m_store);
  std::string error;
  // The name would do; there is just nothing rendered yet.
  EXPECT_FALSE(model.Save(m_dir / "out.png", error));
  EXPECT_EQ(error, "There is no stereogram to save yet.");
  model.SetDepthPath(m_dir / "ObjDisc.png");
  model.SetTexturePath(m_dir / "MaskNoise.bmp");
  RenderNow(model);
  EXPECT_FALSE(model.Save(m_dir / "out.jpg", error));
  EXPECT_EQ(error, "Choose a name ending in .png or .bmp.");
  EXPECT_FALSE(model.Save(m_dir / "missing/out.png", error));
  // Only the start is compared, as the reason that follows comes from the attempt to write.
  EXPECT_EQ(error.rfind("Cannot save out.png: ", 0), 0u) << error;
  // Saving does not make the folder that is missing.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));

  CStudioSettings wiggle = StudioWindowDefaults();
  SetStudioKind(wiggle, EStudioKind::kWiggle);
  model.SetOptions(wiggle);
  RenderNow(model);
  // The same name would do for a stereogram: the endings allowed depend on the kind of output, not
  // just on the name.
  EXPECT_FALSE(model.Save(m_dir / "out.png", error)) << "a wiggle is an animation";
  EXPECT_EQ(error, "Choose a name ending in .gif or .webp.");
  // The name is refused before a file is made.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out.png"));
}

TEST_F(StudioModelTest, WhatIsMissingBeforeTheFirstRender) {
  CStudioModel model(m_store);
  EXPECT_FALSE(model.CanRender());
  // With both missing, one sentence asks for both; once the texture is there, it asks for the
  // depth picture alone.
  EXPECT_EQ(model.MissingInput(), "Choose a depth picture and a texture, or drop them here.");
  model.SetTexturePath(m_dir / "MaskNoise.bmp");
  EXPECT_EQ(model.MissingInput(), "Choose a depth picture (white is nearest), or drop one here.");
  CStudioSettings dots = StudioWindowDefaults();
  dots.m_bDots = true;
  CStudioModel dotsModel(m_store);
  dotsModel.SetOptions(dots);
  dotsModel.SetDepthPath(m_dir / "ObjDisc.png");
  EXPECT_TRUE(dotsModel.CanRender()) << "dots need no texture";
  // m_bDots stays true; only the kind changes. An anaglyph is made from the texture's own colours,
  // so the dots cannot stand in for it.
  SetStudioKind(dots, EStudioKind::kAnaglyph);
  dotsModel.SetOptions(dots);
  EXPECT_FALSE(dotsModel.CanRender()) << "the views are made of the texture, dots or not";
  EXPECT_EQ(dotsModel.MissingInput(), "Choose a texture: the picture the views are made of.");
}

// The files hold a single zero byte, so they are chosen by name, without being opened as pictures.
// Objet.txt begins like an object but has no picture's extension, and Other.png has the extension
// but not the beginning.
TEST_F(StudioModelTest, SamplesAreTheFoldersMaskAndObjPictures) {
  for (const char* name : {"MaskB.png", "maska.bmp", "ObjZ.jpg", "Objet.txt", "readme", "Other.png"})
    WriteBytes(m_dir / name, std::vector<std::uint8_t>{0});
  // True asks for the textures, false for the depth pictures. The case of the prefix does not
  // matter for the choice, but it does for the order: maska.bmp comes after both names with a
  // capital M.
  EXPECT_EQ(StudioSamples(m_dir.Path(), true), (std::vector<std::string>{"MaskB.png", "MaskNoise.bmp", "maska.bmp"}));
  EXPECT_EQ(StudioSamples(m_dir.Path(), false), (std::vector<std::string>{"ObjDisc.png", "ObjZ.jpg"}));
  // A folder that does not exist gives an empty list and no exception.
  EXPECT_TRUE(StudioSamples(m_dir / "none", true).empty());
}

}  // namespace
