// SPDX-License-Identifier: GPL-3.0-or-later
// The frames of a batch: order, folders, slices and output names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "app/FrameList.h"
#include "support/TestSupport.h"

namespace {

TEST(NaturalOrder, DigitRunsCountByValue) {
  struct Row {
    const char* why;
    const char* a;
    const char* b;
    bool less;  // a before b
  };
  const Row rows[] = {
      {"a one-digit number before a two-digit one", "frame2", "frame10", true},
      {"and not the other way", "frame10", "frame2", false},
      {"zero-padded numbers in their value's order", "frame0009", "frame0010", true},
      {"a padded and an unpadded number by value", "frame9", "frame0010", true},
      {"equal values: more leading zeros first, by bytes", "frame007", "frame7", true},
      {"equal values the other way round", "frame7", "frame007", false},
      {"a name is not before itself", "frame7", "frame7", false},
      {"a prefix comes first", "frame", "frame1", true},
      {"a number longer than any integer", "f123456789012345678901", "f123456789012345678902", true},
      {"many digits against few", "f99999999999999999999", "f3", false},
      {"later runs decide when the first are equal", "take2_frame10", "take2_frame9", false},
      {"an earlier run decides before a later one", "take2_frame10", "take10_frame2", true},
      {"other bytes compare by value", "Frame1", "frame1", true},
      {"a digit against a letter by bytes", "a1", "ab", true},
      {"a digit against a dot by bytes", "a.png", "a1.png", true},
      {"folders compare like names", "out/2/f1", "out/10/f0", true},
      {"bytes past ASCII are larger", "f\xc3\xa4", "fz", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(NaturalLess(row.a, row.b), row.less);
  }
}

TEST(NaturalOrder, SortsAFilmAsItWasNumbered) {
  std::vector<std::string> names = {"f10.png", "f1.png", "f100.png", "f9.png", "f01.png", "f2.png", "f0.png"};
  std::sort(names.begin(), names.end(), NaturalLess);
  EXPECT_EQ(names, (std::vector<std::string>{"f0.png", "f01.png", "f1.png", "f2.png", "f9.png", "f10.png",
                                             "f100.png"}));
}

TEST(FrameRangeText, OnlyTwoOrderedFrameNumbers) {
  struct Row {
    const char* text;
    bool ok;
    std::int64_t first, last;
  };
  const Row rows[] = {
      {"0:99", true, 0, 99},
      {"25:49", true, 25, 49},
      {"7:7", true, 7, 7},  // one frame
      {"007:010", true, 7, 10},
      {"9223372036854775807:9223372036854775807", true, INT64_MAX, INT64_MAX},
      // A slice far past the end, as a script splitting a film of unknown length gives.
      {"9223372036854775808:9223372036854775808", true, INT64_MAX, INT64_MAX},
      {"0:99999999999999999999", true, 0, INT64_MAX},
      {"5:4", false},
      {"5", false},
      {":5", false},
      {"5:", false},
      {"-1:5", false},
      {"1:+5", false},
      {" 1:5", false},
      {"1:5:9", false},
      {"1-5", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    CFrameRange range{-1, -1};
    std::string reason;
    EXPECT_EQ(ParseFrameRange(row.text, range, reason), row.ok);
    if (row.ok) {
      EXPECT_EQ(range.m_nFirst, row.first);
      EXPECT_EQ(range.m_nLast, row.last);
    } else {
      EXPECT_EQ(range.m_nFirst, -1);  // untouched
      EXPECT_NE(reason.find(row.text), std::string::npos) << reason;
    }
  }
}

TEST(FrameSlice, KeepsTheRangeBothEndsIncluded) {
  const std::vector<std::string> all = {"a", "b", "c", "d", "e"};
  struct Row {
    const char* why;
    std::vector<std::string> frames;
    CFrameRange range;
    std::vector<std::string> kept;
  };
  const Row rows[] = {
      {"all of them", all, {0, 4}, all},
      {"the middle", all, {1, 3}, {"b", "c", "d"}},
      {"one frame", all, {2, 2}, {"c"}},
      {"the last", all, {4, 4}, {"e"}},
      {"a last past the end stops at the end", all, {3, 1000}, {"d", "e"}},
      {"a last as far as 64 bits go", all, {3, INT64_MAX}, {"d", "e"}},
      {"a first past the end leaves none", all, {5, 9}, {}},
      {"a first far past the end", all, {INT64_MAX, INT64_MAX}, {}},
      {"no frames at all", {}, {0, 0}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<std::string> frames = row.frames;
    SliceFrames(frames, row.range);
    EXPECT_EQ(frames, row.kept);
  }
}

TEST(FrameSlice, FourRangesMakeTheWholeFilmWhateverItsLength) {
  // Four machines take 25 frames each of a film planned at 100: a shorter
  // film leaves the last ones fewer or none, and nothing is taken twice.
  for (const int length : {100, 60, 10}) {
    SCOPED_TRACE(length);
    std::vector<std::string> film;
    for (int i = 0; i < length; ++i) film.push_back("frame" + std::to_string(i));
    std::vector<std::string> joined;
    for (std::int64_t part = 0; part < 4; ++part) {
      std::vector<std::string> frames = film;
      SliceFrames(frames, {part * 25, part * 25 + 24});
      joined.insert(joined.end(), frames.begin(), frames.end());
    }
    EXPECT_EQ(joined, film);
  }
}

TEST(FrameNames, OutputsAreNamedAfterTheirObjects) {
  struct Row {
    const char* why;
    const char* dir;
    const char* object;
    const char* extension;
    const char* output;
  };
  const Row rows[] = {
      {"the extension is replaced", "out", "frame0007.png", "png", "out/frame0007.png"},
      {"the object's folder is dropped", "out", "in/depth/frame0007.bmp", "bmp", "out/frame0007.bmp"},
      {"a folder with a trailing slash", "out/", "f1.png", "png", "out/f1.png"},
      {"an absolute folder", "/tmp/x", "/data/f1.png", "bmp", "/tmp/x/f1.bmp"},
      {"only the last extension goes", "out", "shot.v2.png", "png", "out/shot.v2.png"},
      {"a name without extension", "out", "in/frame7", "png", "out/frame7.png"},
      {"a leading dot starts no extension", "out", "in/.frame", "png", "out/.frame.png"},
      {"a dot in a folder is no extension", "out", "in.d/frame", "png", "out/frame.png"},
      {"no folder", "", "in/f1.bmp", "png", "f1.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(FrameOutputPath(row.dir, row.object, row.extension), row.output);
  }
}

TEST(FrameNames, TheFirstOutputsToCollideAreFound) {
  std::size_t first = 99, second = 99;
  EXPECT_FALSE(FindDuplicatePath({"o/a.png", "o/b.png", "o/c.png"}, first, second));
  EXPECT_FALSE(FindDuplicatePath({}, first, second));
  EXPECT_TRUE(FindDuplicatePath({"o/c.png", "o/a.png", "o/b.png", "o/a.png", "o/c.png", "o/a.png"}, first, second));
  EXPECT_EQ(first, 1u);  // the a pair completes at 3, before the c pair at 4
  EXPECT_EQ(second, 3u);
}

class FrameFolderTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& name) {
    const std::string path = m_dir / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
    return path;
  }
  CScratchDir m_dir;
};

TEST_F(FrameFolderTest, FoldersGiveTheirPicturesAndEverythingIsSortedNaturally) {
  for (const char* name : {"film/f10.png", "film/f2.PNG", "film/f1.jpg", "film/f3.JPEG", "film/f4.bmp",
                           "film/notes.txt", "film/f5.png.txt", "film/sub/f0.png", "film/.png",
                           // Hidden files: a user's, and the one a Mac leaves beside each file.
                           "film/.hidden.png", "film/._f1.jpg"})
    Make(name);
  const std::string single = Make("f7.bmp");
  std::vector<std::string> frames = {"stale"};
  std::string reason;
  // A folder with a trailing slash, an object as named, one that does not exist (its frame will fail).
  ASSERT_TRUE(ExpandFrameOperands({m_dir / "film/", single, m_dir / "missing.png"}, frames, reason)) << reason;
  const std::string film = m_dir / "film/";
  // "f7.bmp" sorts before "film/": '7' is below 'i'.
  EXPECT_EQ(frames, (std::vector<std::string>{m_dir / "f7.bmp", film + "f1.jpg", film + "f2.PNG", film + "f3.JPEG",
                                              film + "f4.bmp", film + "f10.png", m_dir / "missing.png"}));
}

TEST_F(FrameFolderTest, OperandsGivenOutOfOrderAreSorted) {
  // A shell's glob puts frame10 before frame2.
  std::vector<std::string> frames;
  std::string reason;
  ASSERT_TRUE(ExpandFrameOperands({"in/frame10.png", "in/frame1.png", "in/frame2.png"}, frames, reason));
  EXPECT_EQ(frames, (std::vector<std::string>{"in/frame1.png", "in/frame2.png", "in/frame10.png"}));
}

TEST_F(FrameFolderTest, AFolderWithoutPicturesIsRefusedByName) {
  Make("docs/readme.txt");
  Make("hidden/.f1.png");
  std::filesystem::create_directory(m_dir / "empty");
  Make("film/f1.png");
  for (const std::string& folder : {m_dir / "docs", m_dir / "hidden", m_dir / "empty"}) {
    SCOPED_TRACE(folder);
    std::vector<std::string> frames = {"kept"};
    std::string reason;
    EXPECT_FALSE(ExpandFrameOperands({m_dir / "film", folder}, frames, reason));
    EXPECT_EQ(reason, folder + ": the folder holds no picture (.bmp, .png, .jpg or .jpeg)");
    EXPECT_EQ(frames, std::vector<std::string>{"kept"});
  }
}

TEST_F(FrameFolderTest, AnUnreadableFolderIsRefusedWithTheReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  Make("locked/f1.png");
  ASSERT_EQ(::chmod((m_dir / "locked").c_str(), 0300), 0);
  std::vector<std::string> frames;
  std::string reason;
  EXPECT_FALSE(ExpandFrameOperands({m_dir / "locked"}, frames, reason));
  EXPECT_EQ(reason, m_dir / "locked" + ": the folder cannot be read (permission denied)");
  ::chmod((m_dir / "locked").c_str(), 0700);
}

TEST(FramePlan, NamesEachFrameAfterItsObject) {
  const std::vector<std::string> film = {"film/f1.png", "film/f2.png", "film/f3.png", "film/f10.png"};
  std::vector<CFramePlan> plan;
  std::string reason;
  const CFrameRange middle{1, 2};
  ASSERT_TRUE(PlanFrames(film, &middle, "out", "bmp", plan, reason)) << reason;
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].m_strObject, "film/f2.png");
  EXPECT_EQ(plan[0].m_strOutput, "out/f2.bmp");
  EXPECT_EQ(plan[1].m_strObject, "film/f3.png");
  EXPECT_EQ(plan[1].m_strOutput, "out/f3.bmp");
  EXPECT_EQ(plan[1].m_nNumber, 2) << "the number counts from the whole film, not the slice";
  PlanFrameDepths(plan, "depth");
  EXPECT_EQ(plan[1].m_strDepth, "depth/f3.png");

  // Without an output folder (an animation only) the frames have no outputs.
  ASSERT_TRUE(PlanFrames(film, nullptr, "", "png", plan, reason));
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[3].m_strObject, "film/f10.png");
  EXPECT_TRUE(plan[3].m_strOutput.empty());

  // A range past the end plans nothing, and that is no failure.
  const CFrameRange past{120, 149};
  ASSERT_TRUE(PlanFrames(film, &past, "out", "png", plan, reason));
  EXPECT_TRUE(plan.empty());
}

TEST(FramePlan, ATurntablesFramesAreNumberedStepsNamedAfterTheModel) {
  const CFrameRange tail{34, 99};
  std::vector<CFramePlan> plan = PlanTurnFrames("models/knot.v2.stl", 36, &tail, "out", "png");
  ASSERT_EQ(plan.size(), 2u) << "a LAST past the end stops at the last step";
  EXPECT_EQ(plan[0].m_nNumber, 34);
  EXPECT_EQ(plan[0].m_strObject, "models/knot.v2.stl, frame 34");
  EXPECT_EQ(plan[1].m_strOutput, "out/knot.v2-0035.png") << "only the model's own extension is dropped";
  PlanFrameDepths(plan, "depth");
  EXPECT_EQ(plan[1].m_strDepth, "depth/knot.v2-0035.png");
  // An animation alone names no files; the largest turn still takes four digits.
  plan = PlanTurnFrames("knot.stl", 3600, nullptr, "", "png");
  ASSERT_EQ(plan.size(), 3600u);
  EXPECT_TRUE(plan.back().m_strOutput.empty());
  EXPECT_EQ(PlanTurnFrames("knot.stl", 3600, nullptr, "o", "bmp").back().m_strOutput, "o/knot-3599.bmp");
}

TEST(FramePlan, RefusesTwoFramesWrittenToOneFile) {
  struct Row {
    const char* why;
    std::vector<std::string> objects;
    const char* reason;
  };
  const Row rows[] = {
      {"two objects of one base name",
       {"a/f1.png", "b/f1.jpg"},
       "out/f1.png: two frames would be written to it (a/f1.png and b/f1.jpg)"},
      {"the same object twice", {"x/f1.png", "x/f1.png"}, "out/f1.png: two frames would be written to it (x/f1.png and x/f1.png)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::vector<CFramePlan> plan = {{"kept", "kept"}};
    std::string reason;
    EXPECT_FALSE(PlanFrames(row.objects, nullptr, "out", "png", plan, reason));
    EXPECT_EQ(reason, row.reason);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].m_strObject, "kept");
  }
  // Only the frames of the range count: one of the pair left out, nothing collides.
  const CFrameRange first{0, 0};
  std::vector<CFramePlan> plan;
  std::string reason;
  EXPECT_TRUE(PlanFrames({"a/f1.png", "b/f1.jpg"}, &first, "out", "png", plan, reason)) << reason;
}

}  // namespace
