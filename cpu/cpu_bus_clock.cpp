// The processor interface's bus clock: computed from the knowledge objects, the measured
// core clock or the time-stamp counter, handed to packages and cores, and refreshed.
#include "cpu/cpu_interface.h"
#include "platform/platform.h"

float CCPUInterface::ComputeBusClock() {
    CCPUThread* first = FirstThread();
    if (first == nullptr) return -1.0f;
    // Measuring has to happen on the processor that owns the counters, hence the pin and the 150
    // ms wait. The process is still pinned on return; DistributeBusClock saves and restores the
    // mask around this call.
    PinToThread(first, 150);
    float result = first->MeasureBusClock();
    if (result > 0.0f) return result;
    float measured = first->MeasureCoreClock();
    if (measured > 0.0f) {
        float multiplier = first->GetMultiplier();
        // A core clock of 2400 MHz at multiplier 12 gives a bus clock of 200 MHz. The two checks
        // keep the -1 "not known" answers and a zero divisor out of the quotient.
        if (multiplier > 0.0f) result = measured / multiplier;
    }
    if (result > 0.0f) return result;
    // Last source: the time-stamp counter's rate stands in for the core clock.
    float tsc = first->MeasureTSCClock();
    if (tsc > 0.0f) {
        float multiplier = first->GetMultiplier();
        if (multiplier > 0.0f) result = tsc / multiplier;
    }
    return result;
}

void CCPUInterface::DistributeBusClock() {
    platform::Platform& p = platform::Current();
    std::uint64_t processMask = 0, systemMask = 0;
    bool saved = p.GetProcessAffinityMask(&processMask, &systemMask);
    busClock_ = ComputeBusClock();
    for (CTListItem<CDevice>* node = packages_.head; node != nullptr; node = node->next) {
        auto* package = static_cast<CProcessor*>(node->element);
        package->busClock = busClock_;
        package->Update(flags_);
    }
    // Without this the process would stay confined to the first logical processor.
    if (saved) SetProcessAffinity(processMask);
    p.Sleep(10);
}

void CCPUInterface::RefreshBusClock() {
    CCPUThread* first = FirstThread();
    if (first == nullptr) return;
    if (first->MeasureBusClock() > 0.0f) return;
    float measured = first->MeasureCoreClock();
    if (measured > 0.0f) {
        float multiplier = first->GetMultiplier();
        if (multiplier > 0.0f && measured / multiplier > 0.0f) return;
    }
    float tsc = first->MeasureTSCClock();
    if (tsc > 0.0f) {
        float multiplier = first->GetMultiplier();
        if (multiplier > 0.0f) busClock_ = tsc / multiplier;
    }
}
