// The Intel vendor level: the Intel-wide identification fields, the cache descriptors of
// leaves 4, 0x80000006 and 2, the feature flags the families read, and the choice of the
// family object by combined family and model.
#pragma once

#include <cstdint>

#include "cpu/cpu_infos.h"

class CCPUThread;

class Intel_CPU_Infos : public CCPUInfos {
public:
    Intel_CPU_Infos();
    ~Intel_CPU_Infos() override = default;

    void ScanCaches(CCPUThread* thread) override;
    void ScanFeatures(CCPUThread* thread) override;
    void Identify(CCPUThread* thread) override;

    // A leaf-2 descriptor byte: appended to the thread's descriptors unless its
    // (level, type) is there already or the byte is not a cache descriptor.
    static void AddDescriptorCache(CCPUThread* thread, std::uint8_t byte);
    // Fills a descriptor from the byte table; 1 when the byte is in it.
    static int DecodeCacheDescriptor(CCacheDescriptor* descriptor, std::uint8_t byte);

    int processorType = -1;   // leaf 1 EAX bits 13:12
    int eist = 0;             // enhanced SpeedStep, leaf 1 ECX bit 7
    int thermalSensor = 0;    // digital thermal sensor, leaf 6 EAX bit 0
    int hardwareFeedback = 0; // APERF/MPERF, leaf 6 ECX bit 0
    int smx = 0;              // safer-mode extensions, leaf 1 ECX bit 6
    int leafBCores = -1;      // cores per package from leaf 0xB
    int leafBLogical = -1;    // logical processors per package from leaf 0xB

    // The vendor level of a thread when it is this class, else null.
    static Intel_CPU_Infos* Of(CCPUThread* thread);

private:
    void ScanDeterministicCaches(CCPUThread* thread);
    void ReadMicrocodeRevision(CCPUThread* thread);
    void ScanLeafLimitedCaches(CCPUThread* thread);
    void ScanTopology(CCPUThread* thread);
};

// The ScanCaches every Intel family class shares: the vendor level's ScanCaches on the
// same thread, nothing without a vendor level.
void IntelFamilyScanCaches(CCPUThread* thread);

// The temperature every Intel family with a digital thermal sensor shares: the sensor's
// offset (TjMax) minus the readout of MSR 0x19C bits 22:16, stored in the sensor.
// -1.0 without a sensor or when the register does not read.
float IntelReadoutTemperature(CCPUThread* thread);
