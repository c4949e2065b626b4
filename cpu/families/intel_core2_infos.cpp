// The Core 2 family's scans and measurements. Register layouts: Intel 64 and IA-32
// Architectures Software Developer's Manual (MSR 0x17 IA32_PLATFORM_ID, 0xCD
// MSR_FSB_FREQ, 0x186 IA32_PERFEVTSEL0, 0xC1 IA32_PMC0, 0x198 IA32_PERF_STATUS, 0x19C
// IA32_THERM_STATUS, 0x309-0x30B fixed counters, 0x38D, 0x38F).
#include "cpu/families/intel_core2_infos.h"

#include <new>

#include "access/io_space.h"
#include "access/km_driver.h"
#include "access/ravlo_sdk.h"
#include "access/sensors.h"
#include "access/timers.h"
#include "cpu/class_codes.h"
#include "cpu/cpu_thread.h"
#include "cpu/families/intel_cpu_infos.h"
#include "cpu/fidvid_intel.h"

namespace {

int LowBit(MSR_Register* r, int bit) { return r != nullptr ? static_cast<int>((r->Low() >> bit) & 1u) : 0; }

CACPITimer* LibraryACPITimer() {
    RavloSDK* library = RavloSDK::GetInstance();
    return library != nullptr ? dynamic_cast<CACPITimer*>(library->FindACPITimer()) : nullptr;
}

// The rate of a counter against the PM timer, in MHz; -1.0 when it cannot be measured.
float CounterRate(CKMDriver* driver, CACPITimer* timer, std::uint32_t counter) {
    CIOSpace* space = timer->GetIOSpace();
    if (space == nullptr) return -1.0f;
    return driver->MeasureMSRRate(timer->GetFrequency(), static_cast<std::uint32_t>(space->GetBase()), counter);
}

// Read-modify-write of both dwords. A failed read writes nothing (the copy would be all
// ones) and fails.
template <class Change>
bool ChangeMSR(CKMDriver* driver, std::uint32_t msr, Change change) {
    std::uint32_t high = 0, low = 0;
    if (!driver->ReadMSR(msr, high, low)) return false;
    change(high, low);
    driver->WriteMSR(msr, high, low);  // a failed write shows in the measured rate
    return true;
}

}  // namespace

Intel_Core_2_Infos::Intel_Core_2_Infos() : CCPUInfos(kFamilyLevel, cpu_codes::kIntelCore2) {}

void Intel_Core_2_Infos::ScanCaches(CCPUThread* thread) { IntelFamilyScanCaches(thread); }

void Intel_Core_2_Infos::DetectPackage(CCPUThread* t) {
    MSR_Register* platform = t->GetMSR(0x17);
    if (platform == nullptr) return;
    ravlo::Core2Platform p;
    p.platformId = t->platformId;
    p.engineeringSample = t->engineeringSample;
    p.mobile = t->mobile;
    p.xeon = xeon;
    p.packageCode = t->packageCode;
    p.tdp = t->tdp;
    p.minMultiplier = t->minMultiplier;
    ravlo::DecodeCore2Platform(t->combinedModel, t->stepping, platform->Value(), p);
    t->platformId = p.platformId;
    t->engineeringSample = p.engineeringSample;
    t->mobile = p.mobile;
    xeon = p.xeon;
    t->packageCode = p.packageCode;
    t->tdp = p.tdp;
    t->minMultiplier = p.minMultiplier;
}

void Intel_Core_2_Infos::ScanFeatures(CCPUThread* t) {
    DetectPackage(t);
    Intel_CPU_Infos* vendor = Intel_CPU_Infos::Of(t);
    if (vendor != nullptr && vendor->eist) {
        auto* control = new (std::nothrow) Core_2_FIDVID_Control(t->mobile);
        SetFIDVIDControl(control);
        if (control != nullptr && control->Refresh()) extreme = static_cast<int>(control->Status().Low() >> 31);
    }
    if (FIDVID_Control* control = GetFIDVIDControl()) {
        // A controller that knows no multiplier keeps the earlier value (the 6.0 floor of
        // DetectPackage): without a floor the monitor has no scale to draw on.
        if (control->GetMaxMultiplier() > 0.0f) t->maxMultiplier = control->GetMaxMultiplier();
        if (control->GetMinMultiplier() > 0.0f) t->minMultiplier = control->GetMinMultiplier();
    }
    t->capabilities |= CCPUThread::kCapInvariantTSC;
    if (MSR_Register* ce = t->GetMSR(0xCE)) ratioLocked = static_cast<int>(ce->High() >> 31);
    multiplierHidden = LowBit(t->GetMSR(0xEE), 27);
    DetectStockClock(t);
    CreateSensor(t);
}

void Intel_Core_2_Infos::DetectStockClock(CCPUThread* t) {
    if (MSR_Register* fsb = t->GetMSR(0xCD)) {
        const int mhz = ravlo::Core2FsbFromCode(fsb->Low());
        if (mhz != -1) t->nominalBusClock = mhz;
    }
    if (t->brandString[0] != '\0') {
        const int mhz = ravlo::Core2StockClockFromBrand(t->brandString);
        if (mhz != -1) t->stockClock = mhz;
    }
    if (t->stockClock != -1 || ratioLocked) return;
    float multiplier = t->maxMultiplier;
    if (!(multiplier > 0.0f) && GetFIDVIDControl() != nullptr) multiplier = GetFIDVIDControl()->GetMaxMultiplier();
    const float bus = t->GetNominalBusClock();
    if (multiplier > 0.0f && bus > 0.0f) t->stockClock = static_cast<int>(bus * multiplier);
}

float Intel_Core_2_Infos::TjMax(CCPUThread* t) {
    const int model = t->combinedModel, stepping = t->stepping;
    if (model == 15 || model == 22) {
        const bool steppingCounts =
            model == 22 || stepping == 5 || stepping == 6 || stepping == 7 || stepping == 13;
        if (steppingCounts && LowBit(t->GetMSR(0xEE), 30)) return 85.0f;
        return 100.0f;
    }
    if ((model == 23 || model == 29) && extreme) {
        if (t->stockClock == 3000) return 95.0f;
        if (t->stockClock == 3200) return 85.0f;
    }
    return 100.0f;
}

void Intel_Core_2_Infos::CreateSensor(CCPUThread* t) {
    Intel_CPU_Infos* vendor = Intel_CPU_Infos::Of(t);
    if (vendor == nullptr || !vendor->thermalSensor) return;
    if (!LowBit(t->GetMSR(0x19C), 31)) return;  // the reading is not valid
    RavloSDK* library = RavloSDK::GetInstance();
    CTList<CSensor>* sensors = library != nullptr ? library->GetSensorList() : nullptr;
    if (sensors == nullptr) return;
    auto* sensor = new (std::nothrow) CTemperatureSensor(0);
    if (sensor == nullptr) return;
    sensor->SetOffset(TjMax(t));
    if (sensors->Add(sensor) == nullptr) {
        delete sensor;
        return;
    }
    t->temperatureSensor = sensor;
}

float Intel_Core_2_Infos::GetMultiplier(CCPUThread* t) {
    t->lastMultiplier = -1.0f;
    FIDVID_Control* control = GetFIDVIDControl();
    if (control != nullptr && control->Refresh()) t->lastMultiplier = control->GetCurrentMultiplier();
    return multiplierHidden ? 0.0f : t->lastMultiplier;
}

float Intel_Core_2_Infos::GetTemperature(CCPUThread* t) {
    if (t->temperatureSensor == nullptr) CreateSensor(t);
    return IntelReadoutTemperature(t);
}

// Unhalted bus cycles (event 0x3C, unit mask 1) on counter 0, in user and kernel mode.
float Intel_Core_2_Infos::MeasureBusClock(CCPUThread* /*thread*/) {
    CACPITimer* timer = LibraryACPITimer();
    CKMDriver* driver = ravlo::Driver();
    if (timer == nullptr || driver == nullptr) return -1.0f;
    constexpr std::uint32_t kEnable = 1u << 22;
    if (!ChangeMSR(driver, 0x186, [](std::uint32_t& high, std::uint32_t& low) { high = 0, low = 0x0003013C; }))
        return -1.0f;
    if (!ChangeMSR(driver, 0x186, [](std::uint32_t&, std::uint32_t& low) { low |= kEnable; })) return -1.0f;
    const float rate = CounterRate(driver, timer, 0xC1);
    if (!ChangeMSR(driver, 0x186, [](std::uint32_t&, std::uint32_t& low) { low &= ~kEnable; })) return -1.0f;
    return rate;
}

// Fixed counter 1 (unhalted core cycles), enabled globally and in both modes; left so.
float Intel_Core_2_Infos::MeasureCoreClock(CCPUThread* /*thread*/, CTimer* /*reference*/) {
    CACPITimer* timer = LibraryACPITimer();
    CKMDriver* driver = ravlo::Driver();
    if (timer == nullptr || driver == nullptr) return -1.0f;
    if (!ChangeMSR(driver, 0x38F, [](std::uint32_t& high, std::uint32_t&) { high |= 7u; })) return -1.0f;
    if (!ChangeMSR(driver, 0x38D, [](std::uint32_t&, std::uint32_t& low) { low |= 0x30u; })) return -1.0f;
    return CounterRate(driver, timer, 0x30A);
}
