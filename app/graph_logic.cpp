/*
 * Holds the arithmetic between multiplier samples and pixels. A sample becomes a percentage of the
 * scale, is stored in a history, and ComputeBars later turns the entries into coloured rectangles.
 * ComputeGraphRange supplies the scale and threshold that these conversions share, so entries must
 * be read back with the scale they were stored with. The remaining functions place text, graphs
 * and the window, and keep no state.
 */
#include "app/graph_logic.h"

#include <algorithm>

#include "app/graph_data.h"

namespace gui {

// The margins leave room for the labels: a client area of 346 x 120 gives a plot from (35, 20) to
// (336, 110).
Rect PlotRect(const Rect& client) {
    return Rect{client.left + 35, client.top + 20, client.right - 10, client.bottom - 10};
}

namespace {

// A float to int that stays defined for values out of range.
int ToIntClamped(float v) {
    // NaN fails every comparison, so the negated test catches it here and returns 0.
    if (!(v > -2.0e9f)) return v != v ? 0 : -2000000000;
    if (v > 2.0e9f) return 2000000000;
    return static_cast<int>(v);
}

}  // namespace

// Rounds because MultiplierToEntry truncates: at scale 37 a multiplier of 16 is stored as 43,
// which gives 15.91 and so 16 again.
int EntryToMultiplier(int entry, int scaleMax) {
    const float m = static_cast<float>(entry) * static_cast<float>(scaleMax) / 100.0f;
    return ToIntClamped(m + 0.5f);
}

std::vector<Bar> ComputeBars(const CDataTable& history, int scaleMax, int threshold, const Rect& plot,
                             int clipTop) {
    std::vector<Bar> bars;
    if (history.GetCount() == 0 || scaleMax <= 0) return bars;

    const int h = plot.bottom - plot.top;
    const float p = static_cast<float>(h * 0.01);
    // The threshold in percent, and below it the pixels per multiplier. With plot height 200,
    // scale 40 and threshold 32, p is 2, tp is 80 and u is 5.
    const int tp = threshold * 100 / scaleMax;
    const int u = static_cast<int>(p * 100.0f / static_cast<float>(scaleMax));

    int x = plot.right - 5;
    for (int a = 0; a < history.GetCount(); ++a) {
        int e = history.Get(a);
        const int m = EntryToMultiplier(e, scaleMax);
        // Taken before the entry is limited to 100, so the steps show the full excess. In that
        // example entry 90 is multiplier 36, four above the threshold.
        const long long over = std::max<long long>(static_cast<long long>(m) - threshold, 0);

        e = std::max(e, 0);
        std::uint32_t colour = kBarColour;
        if (e > 100) {
            colour = kOverflowColour;
            e = 100;
        }
        int excess = 0;
        // The bar ends at the threshold, and the rest is left to the steps: entry 90 gives a bar
        // of 160 pixels and an excess of 10.
        if (e > tp) {
            excess = e - tp;
            e = tp;
        }
        const int barTop = plot.bottom - static_cast<int>(p * static_cast<float>(e));
        bars.push_back(Bar{Rect{x, barTop, x + 5, plot.bottom}, colour});

        if (over != 0) {
            // Each step sits on a 1-pixel gap above the bar or the step below it.
            if (u >= 3) {
                int bottom = barTop - 1;
                // A step is u - 2 pixels high plus the gap, so with u = 5 each takes 4 pixels. The
                // clipTop test bounds the loop for huge entries.
                for (long long s = 0; s < over && bottom > clipTop; ++s) {
                    bars.push_back(Bar{Rect{x, bottom - (u - 2), x + 5, bottom}, kTurboColour});
                    bottom -= u - 1;
                }
            } else {
                // Below 3 pixels per multiplier single steps would vanish, so one block stands for
                // the whole excess.
                const int stepHeight = static_cast<int>(p * static_cast<float>(excess)) - 2;
                if (stepHeight > 0)
                    bars.push_back(Bar{Rect{x, barTop - 1 - stepHeight, x + 5, barTop - 1}, kTurboColour});
            }
        }

        // Bars are 5 pixels wide with a gap of 1; older entries that no longer fit on the left are
        // dropped.
        x -= 6;
        if (x <= plot.left + 1) break;
    }
    return bars;
}

bool NewestAboveThreshold(const CDataTable& history, int scaleMax, int threshold) {
    if (history.GetNewest() == -1) return false;
    return EntryToMultiplier(history.GetNewest(), scaleMax) > threshold;
}

int MultiplierToEntry(float multiplier, int scaleMax) {
    if (scaleMax <= 0) return -1;
    return ToIntClamped(multiplier * 100.0f / static_cast<float>(scaleMax));
}

Point TextOrigin(int align, int x, int y, int width, int height, int descent) {
    Point o{x, y};
    // The centre flag contains the right flag's bit, and baseline contains bottom's, so the full
    // mask has to be tested first.
    if ((align & kAlignCenter) == kAlignCenter) o.x = x - width / 2;
    else if (align & kAlignRight) o.x = x - width;
    if ((align & kAlignBaseline) == kAlignBaseline) o.y = y - (height - descent);
    else if (align & kAlignBottom) o.y = y - height;
    return o;
}

Point UpwardTextOrigin(int align, int x, int y, int width, int height, int descent) {
    // Turned by 90 degrees the text advances upwards and its top faces left.
    Point o{x, y};
    // Width now runs along y, and a larger y is lower on screen, so centring starts half a width
    // below the reference point.
    if ((align & kAlignCenter) == kAlignCenter) o.y = y + width / 2;
    else if (align & kAlignRight) o.y = y + width;
    if ((align & kAlignBaseline) == kAlignBaseline) o.x = x - (height - descent);
    else if (align & kAlignBottom) o.x = x - height;
    return o;
}

GraphRange ComputeGraphRange(int viewMode, int turboMaxClock, float maxMultiplier, float turboMaxMultiplier) {
    GraphRange r;
    r.scaleMax = static_cast<int>(turboMaxMultiplier + 0.5f) + 3;
    r.threshold = static_cast<int>(maxMultiplier + 0.5f);
    r.labelMin = 0;
    if (viewMode == 1) {
        r.labelMax = r.scaleMax;
    } else if (turboMaxMultiplier > 0.0f) {
        // Turbo clock 3400 at multiplier 34 means a bus clock of 100; the scale ends at 37, so the
        // top label is 3700.
        const double bus = static_cast<double>(turboMaxClock) / static_cast<double>(turboMaxMultiplier);
        r.labelMax = static_cast<int>(bus * r.scaleMax + 0.5);
    } else {
        // No multiplier known: no bus clock to scale by, keep the plain clock range.
        r.labelMax = turboMaxClock + 300;
    }
    return r;
}

int GraphCount(bool perThread, int threads, int cores) {
    const int n = perThread ? threads : cores;
    return std::clamp(n, 0, kMaxGraphs);
}

std::vector<Rect> LayoutGraphRects(int count, int cx, int cy) {
    std::vector<Rect> rects;
    if (count <= 0 || cx <= 0 || cy <= 0) return rects;
    count = std::min(count, kMaxGraphs);
    // (cy - 10) / count leaves room for the gaps of up to 4 graphs only; from 5 on the last
    // graph would reach past the bottom, so the height is also limited to what fits.
    const int h = std::min((cy - 10) / count, (cy - 2 - 2 * count) / count);
    int y = 2;
    for (int i = 0; i < count; ++i) {
        rects.push_back(Rect{2, y, 2 + (cx - 4), y + h});
        y += h + 2;
    }
    return rects;
}

// Strips above, between and below the graphs come first, then the left and right sides. They may
// overlap, and empty ones are removed at the end.
std::vector<Rect> MarginRects(const Rect& client, const std::vector<Rect>& graphs) {
    std::vector<Rect> out;
    if (graphs.empty()) {
        out.push_back(client);
        return out;
    }
    const Rect& g = graphs.front();
    out.push_back(Rect{client.left, client.top, client.right, g.top});
    for (size_t i = 0; i + 1 < graphs.size(); ++i)
        out.push_back(Rect{client.left, graphs[i].bottom, client.right, graphs[i + 1].top});
    out.push_back(Rect{client.left, graphs.back().bottom, client.right, client.bottom});
    out.push_back(Rect{client.left, g.top, g.left, client.bottom});
    out.push_back(Rect{g.right, g.top, client.right, client.bottom});
    std::erase_if(out, [](const Rect& r) { return r.Width() <= 0 || r.Height() <= 0; });
    return out;
}

FrameSize ComputeFrameSize(int count, int screenHeight) {
    FrameSize f;
    // With no count the defaults stay. For 20 candidates 16 are sized, giving 1920, which a screen
    // of 1080 cuts to 1080; the minimum of 1120 is cut too, so it cannot exceed the height.
    if (count > 0) {
        const int shown = std::min(count, kMaxGraphs);
        f.height = 120 * shown;
        f.minHeight = 70 * shown;
    }
    if (screenHeight > 0) {
        f.height = std::min(f.height, screenHeight);
        f.minHeight = std::min(f.minHeight, screenHeight);
    }
    return f;
}

}  // namespace gui
