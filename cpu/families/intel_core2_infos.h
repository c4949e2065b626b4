// The Intel Core 2 family (family 6, combined models 15, 21, 22, 23, 29): platform and
// package, stock clock, the P-state controller, TjMax and temperature, bus and core
// clock by performance counters, and the names.
#pragma once

#include "cpu/cpu_infos.h"
#include "cpu/families/intel_core2_names.h"

class CCPUThread;
class CTimer;

class Intel_Core_2_Infos : public CCPUInfos {
public:
    Intel_Core_2_Infos();
    ~Intel_Core_2_Infos() override = default;

    void ScanCaches(CCPUThread* thread) override;
    void ScanFeatures(CCPUThread* thread) override;
    void Identify(CCPUThread* thread) override;
    float GetMultiplier(CCPUThread* thread) override;
    float GetTemperature(CCPUThread* thread) override;
    float MeasureCoreClock(CCPUThread* thread, CTimer* reference) override;
    float MeasureBusClock(CCPUThread* thread) override;

    void DetectPackage(CCPUThread* thread);
    void DetectStockClock(CCPUThread* thread);
    // TjMax of this processor, the temperature sensor's offset.
    float TjMax(CCPUThread* thread);

    int xeon = 0;
    int extreme = 0;          // unlocked multiplier: 0x198 bit 31 after the first refresh
    int ratioLocked = 0;      // MSR 0xCE bit 63: no stock clock from the multiplier
    int multiplierHidden = 0; // MSR 0xEE bit 27: GetMultiplier answers 0.0

    // The facts the naming chain reads, gathered from the thread and both levels.
    ravlo::Core2Facts GatherFacts(CCPUThread* thread);

private:
    // Creates the temperature sensor when the thermal reading is valid.
    void CreateSensor(CCPUThread* thread);
};
