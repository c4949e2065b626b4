// Multipliers and the counter clocks of the Intel and AMD classes, measured on the
// processor the caller runs on against the library's ACPI power-management timer.
#include "access/km_driver.h"
#include "access/ravlo_sdk.h"
#include "access/timers.h"
#include "app/local_info_parser.h"
#include "cpu/class_codes.h"
#include "cpu/cpu_interface.h"
#include "cpu/fidvid_control.h"
#include "cpu/processor.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t kPerfStatus = 0x198;

bool IsIntelCounterClass(int cls) {
    return cls == cpu_codes::kIntelCore2 || cls == cpu_codes::kIntelNehalem || cls == cpu_codes::kIntelSandyBridge;
}

bool IsAmdCounterClass(int cls) {
    return cls == cpu_codes::kAmdK10 || cls == cpu_codes::kAmdK12 || cls == cpu_codes::kAmdK14 ||
           cls == cpu_codes::kAmdK15;
}

// A steady millisecond count of 64 bits (the tick count wraps after 49.7 days).
std::uint64_t SteadyMs(platform::Platform& p) {
    std::int64_t count = 0, frequency = 0;
    if (p.QueryPerformanceFrequency(&frequency) && frequency > 0 && p.QueryPerformanceCounter(&count) && count >= 0)
        return std::uint64_t(count / frequency) * 1000u + std::uint64_t(count % frequency) * 1000u / std::uint64_t(frequency);
    return p.GetTickCount();
}

// One sample's inputs from the library; the caller holds the driver lock.
class LibraryClockSource : public CClockSource {
public:
    LibraryClockSource(CLocalInfoParser& parser, CKMDriver* driver, CTimer* timer, CCPUThread* first, int package)
        : parser_(parser), driver_(driver), timer_(timer), first_(first), package_(package) {}

    int ReadMsr(std::uint32_t msr, std::uint32_t& high, std::uint32_t& low) override {
        return driver_ != nullptr && driver_->ReadMSR(msr, high, low);
    }
    int WriteMsr(std::uint32_t msr, std::uint32_t high, std::uint32_t low) override {
        return driver_ != nullptr && driver_->WriteMSR(msr, high, low);
    }
    bool HasTimer() override { return timer_ != nullptr; }
    int ReadTimer(double& count) override {
        const double v = timer_->Read();
        if (v < 0.0) return 0;
        count = v;
        return 1;
    }
    double TimerFrequency() override { return timer_->GetFrequency() > 0.0 ? timer_->GetFrequency() : 3579545.0; }
    double TimerWrap() override { return timer_->GetWrapPeriod() > 0.0 ? timer_->GetWrapPeriod() : 16777215.0; }
    void FloorInputs(float& minMultiplier, float& bus) override {
        float max = -1.0f, turbo = -1.0f;
        minMultiplier = -1.0f;
        parser_.GetMultipliers(package_, &max, &minMultiplier, &turbo);
        bus = parser_.GetBusClock();
    }
    // Measured on the calling processor: the sampler's own.
    float MeasureCoreClock() override { return first_ != nullptr ? first_->MeasureCoreClock() : -1.0f; }
    std::uint64_t NowMs() override { return SteadyMs(platform::Current()); }

private:
    CLocalInfoParser& parser_;
    CKMDriver* driver_;
    CTimer* timer_;
    CCPUThread* first_;
    int package_;
};

}  // namespace

int CLocalInfoParser::GetMultipliers(int package, float* max, float* min, float* turbo) {
    CProcessor* p = FindPackage(package);
    if (p == nullptr) return 0;
    if (max) *max = p->GetMaxMultiplier(0);
    if (min) *min = p->GetMinMultiplier(0);
    // The turbo and base multipliers of the Nehalem, Sandy Bridge and AMD family objects
    // are copied here once those classes join the library; Core 2 keeps the caller's.
    const int cls = FirstThreadClass(package);
    if (IsAmdCounterClass(cls)) {
        // The controller keeps its P-states from the highest multiplier down.
        FIDVID_Control* control = p->GetFirstThread() ? p->GetFirstThread()->GetFIDVIDControl() : nullptr;
        const int n = control ? control->GetPStateCount() : 0;
        int fid = -1, vid = -1, current = -1;
        if (n > 0 && control->GetPState(n - 1, fid, vid, current) && min) *min = control->FIDToMultiplier(fid);
    }
    (void)turbo;
    return 1;
}

float CLocalInfoParser::GetClock(int package, int thread, float* multiplier) {
    const int cls = FirstThreadClass(package);
    if (IsIntelCounterClass(cls)) return MeasureClockIntel(package, thread, multiplier);
    if (IsAmdCounterClass(cls)) return MeasureClockAmd(package, thread, multiplier);
    return -1.0f;
}

float CLocalInfoParser::MeasureCounterClock(int package, int thread, const CounterPath& path, float* multiplier) {
    CProcessor* p = FindPackage(package);
    if (p == nullptr || m_pLibrary == nullptr) return -1.0f;
    LibraryClockSource source(*this, m_pDriver, m_pLibrary->FindACPITimer(), p->GetFirstThread(), package);
    float m = multiplier ? *multiplier : -1.0f;
    const float clock = m_clock.Measure(thread, path, source, &m);
    if (multiplier) *multiplier = m;
    return clock;
}

float CLocalInfoParser::MeasureClockIntel(int package, int thread, float* multiplier) {
    // Core 2 processors of combined model 23 and above (45 nm) have half multipliers.
    CProcessor* p = FindPackage(package);
    CCPUThread* first = p ? p->GetFirstThread() : nullptr;
    const bool half = first != nullptr && FirstThreadClass(package) == cpu_codes::kIntelCore2 &&
                      first->combinedModel >= 23;
    return MeasureCounterClock(package, thread, {CounterPath::kIntelFixed, half ? ClockGrid::kHalf : ClockGrid::kWhole},
                               multiplier);
}

float CLocalInfoParser::MeasureClockAmd(int package, int thread, float* multiplier) {
    return MeasureCounterClock(package, thread, {CounterPath::kAmdPmc0, ClockGrid::kHalf}, multiplier);
}

float CLocalInfoParser::GetClockFromPerfStatus(int, int, float* multiplier) {
    std::uint32_t high = 0, low = 0;
    if (m_pDriver == nullptr || !m_pDriver->ReadMSR(kPerfStatus, high, low)) return -1.0f;
    const int halves = int((low >> 8) & 0x1F) * 2 + int((low >> 14) & 1);
    const float m = float(halves) / 2.0f;
    const float bus = GetBusClock();
    if (multiplier) *multiplier = m;
    return bus > 0.0f ? m * bus : -1.0f;
}
