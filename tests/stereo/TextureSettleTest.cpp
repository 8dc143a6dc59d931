// SPDX-License-Identifier: GPL-3.0-or-later
// Settling on rows made here: what it may move and what it must improve.
// A row's chains must keep their colours (each link's two members the same
// texture position apart), a row without cuts keeps its texture exactly,
// and a row with cuts comes out with fewer.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "image/Random.h"
#include "stereo/TextureSettle.h"

namespace {

using Index = std::int32_t;

// A row of linked sub-pixels and its texture positions, as the studio
// renderer hands them to settling.
struct CRow {
  std::int32_t oversample = 1;
  Index period = 0;  // sub-columns
  std::vector<Index> prev;  // each sub-pixel's member before it, or -1
  std::vector<std::int64_t> source;

  Index Length() const { return static_cast<Index>(source.size()); }
  std::int64_t Wrap() const { return std::int64_t{period} << kPhaseBits; }
  // The pixel advance from sub-pixel x in sub-columns, -period / 2 up to period / 2.
  double Advance(Index x) const {
    std::int64_t d = Wrapped(source[std::size_t(x + oversample)] - source[std::size_t(x)], Wrap());
    if (d >= Wrap() / 2) d -= Wrap();
    return static_cast<double>(d) / kPhaseOne;
  }
  // What the pixel advances lie outside 0 ... 2 N, in sub-columns, summed:
  // the texture read backward or more than twice compressed.
  double CutCost() const {
    double sum = 0;
    for (Index x = 0; x + oversample < Length(); ++x) {
      const double a = Advance(x);
      sum += a < 0 ? -a : a > 2 * oversample ? a - 2 * oversample : 0;
    }
    return sum;
  }
  // The pixel advances that step the texture visibly out of 0 ... 2 N (by
  // over half a sub-column): cuts in the picture.
  std::int32_t Cuts() const {
    std::int32_t cuts = 0;
    for (Index x = 0; x + oversample < Length(); ++x) {
      const double a = Advance(x);
      cuts += a < -0.5 || a > 2 * oversample + 0.5;
    }
    return cuts;
  }
  void Settle() {
    CSettleBuffers buffers;
    SettleTexture(buffers, prev.data(), Length(), period, oversample, source.data());
  }
};

// A row whose sub-pixel x links back to x - separation(x) (the first to ask
// for a sub-pixel keeps it: the one it hides links nothing). Linked members
// repeat their chain's position; a chain's first steps step(x) sub-columns
// on from its left neighbour. A separation under the period is a raised
// surface, one over it a sunken one.
CRow MakeRow(Index length, Index period, std::int32_t oversample, const std::function<Index(Index)>& separation,
             const std::function<double(Index)>& step = [](Index) { return 1.0; }) {
  CRow row;
  row.oversample = oversample;
  row.period = period;
  row.prev.assign(std::size_t(length), -1);
  row.source.assign(std::size_t(length), 0);
  std::vector<bool> taken(std::size_t(length), false);
  for (Index x = 0; x < length; ++x) {
    const Index p = x - separation(x);
    if (p >= 0 && !taken[std::size_t(p)]) {
      row.prev[std::size_t(x)] = p;
      taken[std::size_t(p)] = true;
      row.source[std::size_t(x)] = row.source[std::size_t(p)];
    } else if (x > 0) {
      const auto advance = static_cast<std::int64_t>(step(x) * kPhaseOne);
      row.source[std::size_t(x)] = Wrapped(row.source[std::size_t(x - 1)] + advance, row.Wrap());
    }
  }
  return row;
}

// Every link's two members the same texture position apart as before (the
// same colour, however the positions moved), and every position in the texture.
void ExpectChainsKept(const CRow& before, const CRow& after) {
  for (Index x = 0; x < after.Length(); ++x) {
    ASSERT_GE(after.source[std::size_t(x)], 0) << x;
    ASSERT_LT(after.source[std::size_t(x)], after.Wrap()) << x;
    const Index p = after.prev[std::size_t(x)];
    if (p < 0) continue;
    ASSERT_EQ(Wrapped(after.source[std::size_t(x)] - after.source[std::size_t(p)], after.Wrap()),
              Wrapped(before.source[std::size_t(x)] - before.source[std::size_t(p)], before.Wrap()))
        << "link " << p << " to " << x;
  }
}

TEST(TextureSettle, LeavesARowWithoutCutsExactlyAsItIs) {
  const struct {
    CRow row;
    const char* why;
  } cases[] = {
      {MakeRow(1280, 320, 4, [](Index) { return 320; }), "flat: the tiled texture"},
      {MakeRow(200, 20, 1, [](Index) { return 20; },
               [](Index x) { return x >= 5 && x < 10 ? 0.0 : x >= 10 && x < 15 ? 2.0 : 1.0; }),
       "stretched to standing still and compressed to twice: never cut"},
      {MakeRow(300, 320, 4, [](Index) { return 320; }), "narrower than a background: nothing links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(c.row.CutCost(), 0);
    CRow settled = c.row;
    settled.Settle();
    EXPECT_EQ(settled.source, c.row.source);
  }
}

TEST(TextureSettle, TakesTheCutsOutOfAPlateauRowKeepingItsChains) {
  // Along a plateau each chain repeats the texture at its own separation,
  // not the period, so the texture is cut once a repeat; settling moves the
  // plateau's chains to spread that into stretch and compression.
  const struct {
    CRow row;
    const char* why;
  } cases[] = {
      {MakeRow(200, 20, 1, [](Index x) { return x >= 100 && x < 140 ? 16 : 20; }), "raised, no oversampling"},
      {MakeRow(400, 80, 4, [](Index x) { return x >= 150 && x < 260 ? 64 : 80; }), "raised, 4 sub-pixels"},
      {MakeRow(400, 80, 4, [](Index x) { return x >= 150 && x < 260 ? 88 : 80; }), "sunken, 4 sub-pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_GT(c.row.Cuts(), 0) << "the row must be cut to begin with";
    CRow settled = c.row;
    settled.Settle();
    ExpectChainsKept(c.row, settled);
    EXPECT_EQ(settled.Cuts(), 0);
    EXPECT_LT(settled.CutCost(), c.row.CutCost() / 100);
  }
}

TEST(TextureSettle, LowersTheCutsOfRandomRowsWithoutBreakingALink) {
  // Surfaces of random heights and widths side by side, the worst case for
  // the chains: settling cannot take all their cuts out, but must take
  // many and break no link.
  CRandom random(5);
  std::int32_t cuts = 0, settledCuts = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    std::vector<Index> separations;
    while (separations.size() < 800) {
      const auto width = static_cast<std::size_t>(random.Between(1, 60));
      separations.insert(separations.end(), width, random.Between(90, 160));
    }
    const CRow row = MakeRow(800, 160, 4, [&](Index x) { return separations[std::size_t(x)]; });
    CRow settled = row;
    settled.Settle();
    ExpectChainsKept(row, settled);
    EXPECT_LT(settled.CutCost(), row.CutCost() * 0.8);
    EXPECT_LT(settled.Cuts(), row.Cuts() * 0.8);
    cuts += row.Cuts();
    settledCuts += settled.Cuts();
  }
  EXPECT_LT(settledCuts, cuts / 2) << "over all rows";
}

TEST(TextureSettle, ARowOfNoiseRunsOutOfWorkWithItsChainsKeptAndNoMoreCut) {
  // Every sub-pixel its own random separation: chains cross everywhere and
  // the rounds end on the row's work budget, long before they settle. What
  // they reached must still keep every link and cut no more than before.
  CRandom random(9);
  const CRow row = MakeRow(16000, 128, 4, [&](Index) { return random.Between(90, 128); });
  ASSERT_GT(row.Cuts(), 1000) << "the row must be cut all over to begin with";
  CRow settled = row;
  settled.Settle();
  ExpectChainsKept(row, settled);
  EXPECT_LE(settled.CutCost(), row.CutCost());
}

}  // namespace
