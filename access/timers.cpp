#include "access/timers.h"

#include <cstdint>
#include <new>

#include "access/io_space.h"
#include "access/ravlo_sdk.h"
#include "platform/platform.h"

namespace {

constexpr double kPmTimerHz = 3579545.0;
constexpr double kPmTimerWrap = 16777215.0;
constexpr double kTickCountWrap = 4294967296.0;
constexpr int kHpetAttempts = 8;

// Wall-clock limit of a busy-wait: the performance counter, or the tick count where there
// is none. A reference that stops or never starts must not hold the caller (and the
// library's locks) forever.
class Deadline {
public:
    explicit Deadline(double seconds) : limit_(seconds) {
        std::int64_t f = 0;
        usePerformanceCounter_ = platform::Current().QueryPerformanceFrequency(&f) && f > 0;
        frequency_ = usePerformanceCounter_ ? static_cast<double>(f) : 1000.0;
        start_ = Now();
    }
    bool Passed() { return Now() - start_ > limit_ * frequency_; }

private:
    double Now() {
        platform::Platform& p = platform::Current();
        std::int64_t c = 0;
        if (usePerformanceCounter_ && p.QueryPerformanceCounter(&c)) return static_cast<double>(c);
        // Unsigned difference keeps a tick-count wrap from ending the wait early.
        return static_cast<double>(static_cast<std::uint32_t>(p.GetTickCount() - tickStart_)) *
               (frequency_ / 1000.0);
    }

    double limit_;
    bool usePerformanceCounter_ = false;
    double frequency_ = 1000.0;
    std::uint32_t tickStart_ = platform::Current().GetTickCount();
    double start_ = 0.0;
};

// A later reading of a wrapping counter, corrected once.
double Unwrapped(double later, double earlier, double wrap) { return later < earlier ? later + wrap : later; }

}  // namespace

double CTimer::Calibrate(CTimer* reference, int store, int periods) {
    if (reference == nullptr || reference->Read() <= 0.0) return -1.0;
    const double hz = reference->GetFrequency();
    // A reference of unknown frequency cannot scale anything.
    if (!(hz > 0.0)) return -1.0;
    double target = hz * 5.0 / 1000.0;
    if (periods >= 1) target *= periods;

    const double t0 = Read();
    const double r0 = reference->Read();
    if (t0 < 0.0 || r0 < 0.0) return -1.0;
    if (periods < 0) {
        platform::Current().Sleep(100);
    } else {
        // Generous: ten windows and two seconds more.
        Deadline deadline(10.0 * target / hz + 2.0);
        for (;;) {
            const double r = reference->Read();
            if (r < 0.0) return -1.0;
            if (Unwrapped(r, r0, reference->GetWrapPeriod()) - r0 >= target) break;
            if (deadline.Passed()) return -1.0;
        }
    }
    const double t1 = Read();
    const double r1 = reference->Read();
    if (t1 < 0.0 || r1 < 0.0) return -1.0;
    const double ticks = Unwrapped(r1, r0, reference->GetWrapPeriod()) - r0;
    if (!(ticks > 0.0)) return -1.0;
    const double f = (Unwrapped(t1, t0, GetWrapPeriod()) - t0) * hz / ticks;
    if (store != 0) SetFrequency(f);
    return f;
}

CACPITimer::CACPITimer(int port) : CTimer(kACPI, -1.0, 0.0) {
    RavloSDK* sdk = RavloSDK::GetInstance();
    if (sdk != nullptr) {
        space_ = sdk->FindIOSpace(0, port, CIOSpace::kPort);
        if (space_ == nullptr && sdk->GetIOSpaceList() != nullptr) {
            space_ = new (std::nothrow) CPortIOSpace(port, 4);
            if (space_ != nullptr && sdk->GetIOSpaceList()->Add(space_) == nullptr) {
                delete space_;
                space_ = nullptr;
            }
        }
    }
    SetFrequency(kPmTimerHz);
    SetWrapPeriod(kPmTimerWrap);
}

double CACPITimer::Read() {
    std::uint32_t count = 0;
    if (space_ == nullptr || space_->ReadDword(0, count) == 0) return -1.0;
    return static_cast<double>(count & 0xFFFFFFu);
}

CWin32SystemTimer::CWin32SystemTimer() : CTimer(kTickCount, 1000.0, kTickCountWrap) {}

double CWin32SystemTimer::Read() { return static_cast<double>(platform::Current().GetTickCount()); }

CWin32PerformanceTimer::CWin32PerformanceTimer() : CTimer(kPerformance, -1.0, 0.0) {
    std::int64_t f = 0;
    if (platform::Current().QueryPerformanceFrequency(&f)) SetFrequency(static_cast<double>(f));
}

double CWin32PerformanceTimer::Read() {
    std::int64_t count = 0;
    if (!platform::Current().QueryPerformanceCounter(&count)) return -1.0;
    return static_cast<double>(count);
}

double CTSCCounter::Read() { return static_cast<double>(platform::Current().ReadTimeStampCounter()); }

double CHPETTimer::Read() {
    if (space_ == nullptr) return -1.0;
    // The low half may carry into the high half between the reads: read high, low, high
    // and take the pair only when the high half held still.
    for (int attempt = 0; attempt < kHpetAttempts; ++attempt) {
        std::uint32_t high = 0, low = 0, again = 0;
        if (space_->ReadDword(0xF4, high) == 0 || space_->ReadDword(0xF0, low) == 0 ||
            space_->ReadDword(0xF4, again) == 0)
            return -1.0;
        if (high == again) return static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
    }
    return -1.0;
}
