// Drawing and layout arithmetic of the graphs, free of any window toolkit so that it can be
// checked without a display. Rectangles are in pixels, right and bottom exclusive.
#pragma once

#include <cstdint>
#include <vector>

class CDataTable;

namespace gui {

// Colours as 0x00BBGGRR values.
constexpr std::uint32_t kEnabledColour = 0xFFC0C0;
constexpr std::uint32_t kDisabledColour = 0x646464;
constexpr std::uint32_t kBackgroundColour = 0x400000;
constexpr std::uint32_t kBarColour = 0xFF8080;
constexpr std::uint32_t kOverflowColour = 0x8080FF;
constexpr std::uint32_t kTurboColour = 0x80FFFF;

constexpr int kHistoryEntries = 512;
constexpr int kMaxGraphs = 16;
constexpr int kGraphSlots = 32;

constexpr unsigned RedOf(std::uint32_t c) { return c & 0xFF; }
constexpr unsigned GreenOf(std::uint32_t c) { return (c >> 8) & 0xFF; }
constexpr unsigned BlueOf(std::uint32_t c) { return (c >> 16) & 0xFF; }

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Bar {
    Rect rect;
    std::uint32_t colour = 0;
};

// The framed plot inside a graph's client rectangle.
Rect PlotRect(const Rect& client);

// A history entry (percent of scaleMax) back to the nearest whole multiplier.
int EntryToMultiplier(int entry, int scaleMax);

// The bars and turbo steps of a history, newest at the right. Steps that would lie above
// clipTop are left out (they would not be visible, and a wild entry must not loop for long).
std::vector<Bar> ComputeBars(const CDataTable& history, int scaleMax, int threshold, const Rect& plot,
                             int clipTop);

// The value text is drawn in the turbo colour while the newest entry is above the threshold.
bool NewestAboveThreshold(const CDataTable& history, int scaleMax, int threshold);

// The history entry for a multiplier sample; -1 when there is no usable scale.
int MultiplierToEntry(float multiplier, int scaleMax);

// Text alignment flags as the graph uses them (left/top are 0).
constexpr int kAlignRight = 2;
constexpr int kAlignCenter = 6;
constexpr int kAlignBottom = 8;
constexpr int kAlignBaseline = 24;

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// Top-left corner of a text of width x height (descent below the baseline) whose reference
// point (x, y) is placed by `align`.
Point TextOrigin(int align, int x, int y, int width, int height, int descent);
// The same for text running upwards (turned by 90 degrees): the point a rotated draw starts at,
// which is the text's own top-left corner (on screen its bottom-left).
Point UpwardTextOrigin(int align, int x, int y, int width, int height, int descent);

struct GraphRange {
    int labelMin = 0;
    int labelMax = 100;
    int scaleMax = 100;
    int threshold = 100;
};

// Label range, scale and threshold of every graph for a view mode (0 clocks, 1 multipliers).
// In the clock view the top label is the clock the scale stands for: the bus clock
// (turboMaxClock / turboMaxMultiplier) times the scale maximum.
GraphRange ComputeGraphRange(int viewMode, int turboMaxClock, float maxMultiplier, float turboMaxMultiplier);

// Graphs shown for a package: one per logical processor or per core, at most kMaxGraphs.
int GraphCount(bool perThread, int threads, int cores);

// The stacked graphs inside a client area of cx x cy.
std::vector<Rect> LayoutGraphRects(int count, int cx, int cy);

// The parts of the client area that the graphs leave uncovered.
std::vector<Rect> MarginRects(const Rect& client, const std::vector<Rect>& graphs);

struct FrameSize {
    int width = 350;
    int height = 400;
    int minWidth = 60;
    int minHeight = 40;
};

// Window size for `count` graph candidates (cores, or logical processors with -T); the height
// is sized for at most kMaxGraphs graphs and, when screenHeight > 0, for the screen.
FrameSize ComputeFrameSize(int count, int screenHeight);

}  // namespace gui
