// The time-stamp counter's rate and the nominal bus clocks.
#include "access/ravlo_sdk.h"
#include "access/timers.h"
#include "cpu/cpu_thread.h"
#include "platform/platform.h"

namespace {

constexpr double kPmWindowTicks = 25000.0;  // about 7 ms of the 3.579545 MHz timer
// A PM timer that stops, or whose reads fail, must not hold the caller (who holds the
// library and driver locks): give up after this long or this many reads.
constexpr double kPmSpinLimitSeconds = 0.25;
constexpr long kPmSpinMaxReads = 4000000;

// Seconds of the performance counter since start, -1 when it cannot tell.
double Elapsed(std::int64_t start, std::int64_t frequency) {
    std::int64_t now = 0;
    if (frequency <= 0 || !platform::Current().QueryPerformanceCounter(&now)) return -1.0;
    return static_cast<double>(now - start) / static_cast<double>(frequency);
}

// The TSC rate against the PM timer, in MHz; -1.0 when the timer does not serve.
double AgainstPmTimer(CTimer& tsc, CTimer& pm) {
    platform::Platform& p = platform::Current();
    std::int64_t frequency = 0, start = 0;
    bool timed = p.QueryPerformanceFrequency(&frequency) && p.QueryPerformanceCounter(&start);
    double t0 = tsc.Read();
    double p0 = pm.Read();
    if (p0 < 0.0) return -1.0;
    for (long reads = 1;; ++reads) {
        double now = pm.Read();
        if (now < 0.0 || reads > kPmSpinMaxReads) return -1.0;
        if (now < p0) now += pm.GetWrapPeriod();
        if (now - p0 >= kPmWindowTicks) break;
        if (timed && (reads & 255) == 0 && Elapsed(start, frequency) > kPmSpinLimitSeconds) return -1.0;
    }
    double t1 = tsc.Read();
    double p1 = pm.Read();
    if (p1 < 0.0) return -1.0;
    if (p1 < p0) p1 += pm.GetWrapPeriod();
    if (p1 <= p0) return -1.0;
    return (t1 - t0) * pm.GetFrequency() / (p1 - p0) / 1000000.0;
}

}  // namespace

float CCPUThread::MeasureTSCClock() {
    if (tscTimer == nullptr) return -1.0f;
    RavloSDK* library = RavloSDK::GetInstance();
    if (library == nullptr) return -1.0f;
    if (CTimer* pm = library->FindACPITimer()) {
        double mhz = AgainstPmTimer(*tscTimer, *pm);
        if (mhz > 0.0) return static_cast<float>(mhz);
        // A timer that failed falls back as if there were none.
    }
    if (CTimer* performance = library->FindPerformanceTimer()) {
        double hz = tscTimer->Calibrate(performance, 1, 20);
        return hz > 0.0 ? static_cast<float>(hz / 1000000.0) : -1.0f;
    }
    return -1.0f;
}

float CCPUThread::NominalBusClock(int nominalMhz) {
    struct Row {
        int nominal;
        float exact;
    };
    static constexpr Row kRows[] = {{25, 25.0f},   {33, 33.34f},   {50, 50.0f},   {66, 66.67f},
                                    {100, 100.0f}, {133, 133.34f}, {166, 166.67f}, {200, 200.0f},
                                    {266, 266.67f}, {333, 333.34f}, {400, 400.0f}};
    for (const Row& row : kRows)
        if (row.nominal == nominalMhz) return row.exact;
    return -1.0f;
}

float CCPUThread::GetNominalBusClock() { return NominalBusClock(nominalBusClock); }
