// The graphs' arithmetic without a display: history ring, bars and turbo steps, ranges, layout.
#include <gtest/gtest.h>

#include <initializer_list>

#include "app/graph_data.h"
#include "app/graph_logic.h"

using gui::Bar;
using gui::Rect;

namespace {

// The last value listed is the newest, the one Get(0) returns.
CDataTable TableOf(std::initializer_list<int> oldestFirst) {
    CDataTable t(gui::kHistoryEntries);
    for (int v : oldestFirst) t.Push(v);
    return t;
}

// A plot 200 pixels high inside a client of 350 x 230.
const Rect kClient{0, 0, 350, 230};

}  // namespace

// Get counts back from the newest entry. The two empty answers differ: GetNewest gives -1, while
// Get gives 255 for any index at or past the count.
TEST(DataTable, EmptyAnswersNoNewestAnd255PastTheCount) {
    CDataTable t(512);
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_EQ(t.GetNewest(), -1);
    EXPECT_EQ(t.Get(0), 255);
    t.Push(40);
    EXPECT_EQ(t.GetNewest(), 40);
    EXPECT_EQ(t.Get(0), 40);
    EXPECT_EQ(t.Get(1), 255);
}

TEST(DataTable, WrapsAfterCapacityKeepingTheNewest) {
    CDataTable t(512);
    // One push more than the capacity drops the oldest value, 1, so the entries left run from 513
    // at index 0 down to 2 at index 511.
    for (int i = 1; i <= 513; ++i) t.Push(i);
    EXPECT_EQ(t.GetCount(), 512);
    EXPECT_EQ(t.Get(0), 513);
    EXPECT_EQ(t.Get(511), 2);
    EXPECT_EQ(t.Get(512), 255);
    t.Reset();
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_EQ(t.GetNewest(), -1);
    t.Push(7);
    EXPECT_EQ(t.Get(0), 7);
}

// With no slot to store into, Push has to discard the value and leave the count at zero.
TEST(DataTable, ZeroCapacityStaysEmpty) {
    CDataTable t(0);
    t.Push(5);
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_EQ(t.GetNewest(), -1);
}

TEST(GraphBars, PlotRectLeavesTheMargins) {
    // The margins are 35 pixels at the left, 20 at the top and 10 at the right and bottom, which
    // leaves a plot 305 wide and 200 high.
    EXPECT_EQ(gui::PlotRect(kClient), (Rect{35, 20, 340, 220}));
}

// One history entry in percent of scaleMax, with the bar and the turbo steps expected from it. The
// threshold is in multiplier units, not in percent.
struct BarCase {
    const char* name;
    int entry, scaleMax, threshold;
    int barHeight;
    std::uint32_t barColour;
    int steps, stepHeight;
};

class GraphBarsOfOneEntry : public ::testing::TestWithParam<BarCase> {};

// The plain bar stops at the threshold and turbo steps stack above it. Threshold 34 on scale 41 is
// 82.9 %, cut to 82, which at 2 pixels per percent gives a height of 164. For entry 87 the bar's
// top is therefore 220 - 164 = 56, the first step spans 53 to 55 and the second 50 to 52.
TEST_P(GraphBarsOfOneEntry, BarAndSteps) {
    const BarCase& c = GetParam();
    const Rect plot = gui::PlotRect(kClient);
    const std::vector<Bar> bars = gui::ComputeBars(TableOf({c.entry}), c.scaleMax, c.threshold, plot, 0);
    // The bar comes first in the result and its steps follow from the bottom up; the loop below
    // depends on that order.
    ASSERT_EQ(static_cast<int>(bars.size()), 1 + c.steps);
    const Bar& bar = bars[0];
    EXPECT_EQ(bar.rect, (Rect{335, 220 - c.barHeight, 340, 220}));
    EXPECT_EQ(bar.colour, c.barColour);
    int gapTop = bar.rect.top;  // every step leaves a 1-pixel gap below it
    for (int s = 1; s <= c.steps; ++s) {
        const Bar& step = bars[static_cast<size_t>(s)];
        EXPECT_EQ(step.colour, gui::kTurboColour) << s;
        EXPECT_EQ(step.rect.bottom, gapTop - 1) << s;
        EXPECT_EQ(step.rect.Height(), c.stepHeight) << s;
        EXPECT_EQ(step.rect.left, 335);
        EXPECT_EQ(step.rect.right, 340);
        gapTop = step.rect.top;
    }
}

// Plot of 200 pixels: 2 pixels per percent; scale 41 gives 4 pixels per multiplier unit,
// scale 100 gives 2, so the excess becomes one step.
INSTANTIATE_TEST_SUITE_P(
    Table, GraphBarsOfOneEntry,
    ::testing::Values(BarCase{"BelowThreshold", 50, 41, 34, 100, gui::kBarColour, 0, 0},
                      BarCase{"AtThreshold", 82, 41, 34, 164, gui::kBarColour, 0, 0},
                      BarCase{"TwoTurboSteps", 87, 41, 34, 164, gui::kBarColour, 2, 2},
                      BarCase{"FullTurbo", 100, 41, 34, 164, gui::kBarColour, 7, 2},
                      BarCase{"OverflowClampedWithSteps", 120, 41, 34, 164, gui::kOverflowColour, 15, 2},
                      BarCase{"NegativeIsZero", -20, 41, 34, 0, gui::kBarColour, 0, 0},
                      BarCase{"CoarseScaleOneStep", 90, 100, 80, 160, gui::kBarColour, 1, 18},
                      BarCase{"NoTurboFullBar", 100, 12, 12, 200, gui::kBarColour, 0, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(GraphBars, EmptyHistoryOrNoScaleDrawsNothing) {
    const Rect plot = gui::PlotRect(kClient);
    EXPECT_TRUE(gui::ComputeBars(CDataTable(512), 41, 34, plot, 0).empty());
    // A scale of zero gives nothing to measure the entry against, so the result is empty even
    // though there is history.
    EXPECT_TRUE(gui::ComputeBars(TableOf({50}), 0, 0, plot, 0).empty());
}

TEST(GraphBars, NewestAtTheRightAndStopsAtTheLeftEdge) {
    CDataTable t(512);
    // The last push has i = 511, which is odd, so the newest entry is 10 and the values alternate
    // from there. Both lie below the threshold, so no steps are added and the number of bars
    // equals the number of entries drawn.
    for (int i = 0; i < 512; ++i) t.Push(i % 2 ? 10 : 20);
    const std::vector<Bar> bars = gui::ComputeBars(t, 41, 34, gui::PlotRect(kClient), 0);
    // x runs 335, 329, ... while it stays right of plot.left + 1 = 36: 50 bars.
    ASSERT_EQ(bars.size(), 50u);
    EXPECT_EQ(bars.front().rect.left, 335);
    EXPECT_EQ(bars.front().rect.Height(), 20);  // newest entry: 10 %
    EXPECT_EQ(bars[1].rect.left, 329);
    EXPECT_EQ(bars[1].rect.Height(), 40);
    // Bars are 5 pixels wide with a 1-pixel gap. The fiftieth starts at 335 - 49 * 6 = 41; the
    // next would start at 35, beyond the limit.
    EXPECT_EQ(bars.back().rect.left, 41);
}

// At 2 pixels per percent this entry would reach 4,000,000,000 pixels, more than a 32-bit int
// holds. The steps have to end at the clip, which keeps the list short, and the bar still shows
// the overflow colour.
TEST(GraphBars, WildEntryStopsStepsAtTheClip) {
    const Rect plot = gui::PlotRect(kClient);
    const std::vector<Bar> bars = gui::ComputeBars(TableOf({2000000000}), 41, 34, plot, 0);
    ASSERT_GT(bars.size(), 1u);
    EXPECT_LT(bars.size(), 60u);
    EXPECT_EQ(bars[0].colour, gui::kOverflowColour);
}

TEST(GraphValue, TurnsTurboColourExactlyAboveTheThreshold) {
    struct Case { int entry; bool above; } cases[] = {{-1, false}, {82, false}, {84, false}, {85, true}, {100, true}};
    // 84 % of 41 is 34.44 (34); 85 % is 34.85 (35).
    for (const auto& c : cases) EXPECT_EQ(gui::NewestAboveThreshold(TableOf({c.entry}), 41, 34), c.above) << c.entry;
    // An empty history has -1 as its newest entry and must answer like the -1 case above.
    EXPECT_FALSE(gui::NewestAboveThreshold(CDataTable(512), 41, 34));
}

// 36 of 41 is 87.8 %, cut to 87. The way back rounds instead: 87 % of 41 is 35.67, which gives 36
// again, so a whole multiplier survives the trip here. A scale of zero gives -1 rather than a
// division.
TEST(GraphValue, MultiplierToEntryTruncates) {
    EXPECT_EQ(gui::MultiplierToEntry(36.0f, 41), 87);
    EXPECT_EQ(gui::MultiplierToEntry(41.0f, 41), 100);
    EXPECT_EQ(gui::MultiplierToEntry(16.0f, 41), 39);
    EXPECT_EQ(gui::MultiplierToEntry(16.0f, 0), -1);
    EXPECT_EQ(gui::EntryToMultiplier(87, 41), 36);
}

// The scale ends 3 above the turbo multiplier after rounding up: 38 gives 41, and 9.5 gives 10 + 3
// = 13. View 1 labels the axis in multipliers. View 0 labels it in MHz, with the bus taken as
// turbo clock over turbo multiplier: 2400 / 9 is 266.67, and 12 times that is 3200.
TEST(GraphRange, RangesOfBothViews) {
    struct Case {
        int view, turboClock;
        float maxMult, turboMult;
        gui::GraphRange want;
    } cases[] = {
        // Sandy Bridge, 100 MHz bus, 34 / 38: scale 41, threshold 34, 0..41 or 0..4100 MHz.
        {1, 3800, 34.0f, 38.0f, {0, 41, 41, 34}},
        {0, 3800, 34.0f, 38.0f, {0, 4100, 41, 34}},
        // Core 2 at a 266.67 MHz bus, multiplier 9, no turbo: 2400 MHz; the bars span 12 x bus.
        {0, 2400, 9.0f, 9.0f, {0, 3200, 12, 9}},
        // 133.33 MHz x 9.5 = 1266 MHz: scale 13, threshold 10 (9.5 rounds up).
        {0, 1266, 9.5f, 9.5f, {0, 1732, 13, 10}},
        // No multipliers known: no bus to scale by, the clock range stays 4000 + 300.
        {0, 4000, -1.0f, -1.0f, {0, 4300, 3, 0}},
    };
    for (const auto& c : cases) {
        const gui::GraphRange r = gui::ComputeGraphRange(c.view, c.turboClock, c.maxMult, c.turboMult);
        EXPECT_EQ(r.labelMin, c.want.labelMin);
        EXPECT_EQ(r.labelMax, c.want.labelMax) << c.turboClock << " view " << c.view;
        EXPECT_EQ(r.scaleMax, c.want.scaleMax) << c.turboClock;
        EXPECT_EQ(r.threshold, c.want.threshold) << c.turboClock;
    }
}

// The flag chooses the second argument when true and the third when false. The result is held
// between 0 and 16, so a count of -1 gives no graphs.
TEST(GraphPage, CountPerCoreOrThreadAtMost16) {
    EXPECT_EQ(gui::GraphCount(false, 12, 6), 6);
    EXPECT_EQ(gui::GraphCount(true, 12, 6), 12);
    EXPECT_EQ(gui::GraphCount(true, 24, 12), 16);
    EXPECT_EQ(gui::GraphCount(false, 0, 0), 0);
    EXPECT_EQ(gui::GraphCount(false, 4, -1), 0);
}

TEST(GraphPage, LayoutStacksGraphs) {
    const std::vector<Rect> r = gui::LayoutGraphRects(4, 350, 410);
    ASSERT_EQ(r.size(), 4u);
    // Each graph is 100 high with a 2-pixel gap, a pitch of 102. Four of them end at 408, which
    // leaves the same 2 pixels below the last one in a client 410 high.
    const int tops[] = {2, 104, 206, 308};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(r[i], (Rect{2, tops[i], 348, tops[i] + 100})) << i;
    // From 5 graphs on, every graph and its gap fit inside the client area.
    for (int count : {5, 6, 16}) {
        const std::vector<Rect> many = gui::LayoutGraphRects(count, 350, 120 * count);
        ASSERT_EQ(static_cast<int>(many.size()), count);
        EXPECT_LE(many.back().bottom + 2, 120 * count) << count;
        EXPECT_GE(many.back().Height(), 110) << count;
    }
    // No graphs, no width or no height each give an empty list, not empty rectangles.
    EXPECT_TRUE(gui::LayoutGraphRects(0, 350, 410).empty());
    EXPECT_TRUE(gui::LayoutGraphRects(4, 0, 410).empty());
    EXPECT_TRUE(gui::LayoutGraphRects(4, 350, 0).empty());
}

// Counts how often each client pixel is painted by graphs and by margins. Graphs must not overlap
// one another, while margin rectangles may.
TEST(GraphPage, MarginsCoverExactlyWhatTheGraphsLeave) {
    for (int count : {1, 4, 16}) {
        const Rect client{0, 0, 350, 120 * count};
        const std::vector<Rect> graphs = gui::LayoutGraphRects(count, client.right, client.bottom);
        std::vector<int> graph(static_cast<size_t>(client.right * client.bottom), 0);
        std::vector<int> margin(graph.size(), 0);
        auto paint = [&](const Rect& r, std::vector<int>& cover) {
            // Right and bottom are exclusive, so rectangles that share an edge do not count as
            // overlapping. The indexing relies on each rectangle lying inside the client.
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) ++cover[static_cast<size_t>(y * client.right + x)];
        };
        for (const Rect& g : graphs) paint(g, graph);
        for (const Rect& m : gui::MarginRects(client, graphs)) paint(m, margin);
        int wrong = 0;
        // A pixel is wrong when both or neither of the two cover it, or when more than one graph
        // does.
        for (size_t i = 0; i < graph.size(); ++i) wrong += (graph[i] == 1) == (margin[i] > 0) || graph[i] > 1;
        EXPECT_EQ(wrong, 0) << count << " graphs";
    }
}

// Each graph adds 120 to the height and 70 to the minimum: 4 graphs give 480 and 280. Counts above
// 16 are sized as 16, so 24 gives 1920 and 1120. A screen height of 1050 then limits both values,
// while 0 sets no limit. With no graphs the heights are fixed at 400 and 40.
TEST(FrameSize, SizedPerGraphCappedAt16AndTheScreen) {
    struct Case { int count, screen, height, minHeight; } cases[] = {
        {4, 0, 480, 280},     {8, 0, 960, 560},      {0, 0, 400, 40},
        {24, 0, 1920, 1120},  {24, 1050, 1050, 1050}, {2, 1050, 240, 140},
    };
    for (const auto& c : cases) {
        const gui::FrameSize f = gui::ComputeFrameSize(c.count, c.screen);
        EXPECT_EQ(f.width, 350);
        EXPECT_EQ(f.height, c.height) << c.count << "/" << c.screen;
        EXPECT_EQ(f.minWidth, 60);
        EXPECT_EQ(f.minHeight, c.minHeight) << c.count << "/" << c.screen;
    }
}
