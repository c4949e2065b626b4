// One logical processor: its identification leaves, feature flags, knowledge objects,
// register cache and cache descriptors. The knowledge objects of the vendor and family
// levels fill the fields marked "set by a knowledge object".
#pragma once

#include <cstdint>

#include "access/tlist.h"
#include "cpu/cpu_infos.h"
#include "cpu/msr_register.h"

class CMemoryIOSpace;
class CIOSpace;
class CSensor;
class CTimer;
class FIDVID_Control;

class CCPUThread {
public:
    static constexpr int kTextSize = 128;
    // Capability flags.
    enum : int { kCapInvariantTSC = 1, kCapACPITimer = 2 };
    // The 18 feature flags, in probe order.
    enum Feature : int {
        kMMX, kAMDMMX, k3DNow, k3DNowExt, kSSE, kSSE2, kSSE3, kSSSE3, kSSE41, kSSE42,
        kSSE4A, kXOP, kX8664, kPOPCNT, kAES, kAVX, kAVX2, kFMA3, kFeatureCount
    };

    CCPUThread();
    CCPUThread(const CCPUThread&) = delete;
    CCPUThread& operator=(const CCPUThread&) = delete;

    // Identification on the processor the caller runs on; 0 only without the
    // identification instruction.
    virtual int Detect();
    virtual ~CCPUThread();
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void Reserved3() {}
    // The library has no report writer: nothing is reported.
    virtual void Report() {}
    virtual void Reserved4() {}

    int CanIdentify();
    // Pins the whole process to this logical processor, then sleeps ms.
    int PinToProcessor(std::uint32_t ms);
    int AttachVendorInfos(CCPUInfos* infos);
    int AttachFamilyInfos(CCPUInfos* infos);

    // The infos chain: the family level's answer when above 0, else the vendor level's.
    float GetMultiplier();
    float GetTemperature();
    float GetPackagePower();
    float MeasureBusClock();
    float MeasureCoreClock();
    FIDVID_Control* GetFIDVIDControl();

    // The cached register, read afresh; none when the read fails.
    MSR_Register* GetMSR(int index);
    MSR_Register* FindMSR(int index);

    CCacheDescriptor* FindCacheDescriptor(int level, int type);
    CCacheDescriptor* FindCacheDescriptorByLevel(int level);
    // The descriptor of (level, type), created when there is none yet.
    CCacheDescriptor* AddCacheDescriptor(int level, int type);
    int GetL2CacheSize();
    int GetL3CacheSize();
    CTList<CCacheDescriptor>& CacheDescriptors() { return caches_; }

    void MapLocalAPIC();
    // The time-stamp counter's rate in MHz; -1.0 without a counter or reference timer.
    float MeasureTSCClock();
    // The exact bus clock of the nominal one (66 -> 66.67); -1.0 for an unknown value.
    float GetNominalBusClock();
    static float NominalBusClock(int nominalMhz);

    int GetFeature(Feature f) const { return features[f]; }
    CCPUInfos* GetVendorInfos() const { return vendorInfos_; }
    CCPUInfos* GetFamilyInfos() const { return familyInfos_; }
    CMemoryIOSpace* GetLocalAPIC() const { return localApic_; }

    // ---- identification, as Detect and the knowledge objects leave it ----
    int apicId = -1;
    int logicalNumber = -1;
    int packageId = -1;
    int coreId = -1;
    int smtId = -1;
    int computeUnitId = -1;
    int logicalPerPackage = 1;
    int coresPerPackage = 1;
    char vendor[kTextSize] = {};
    char name[kTextSize] = "Unknown Processor";
    char brandString[kTextSize] = {};
    char codeName[kTextSize] = {};
    char steppingName[kTextSize] = {};
    int classCode = 0;
    std::uint32_t maxStandardLeaf = 0;
    std::uint32_t maxExtendedLeaf = 0;
    int brandId = 0;
    int packageCode = -1;
    int platformId = -1;
    int family = -1;
    int model = -1;
    int stepping = -1;
    int combinedFamily = -1;
    int combinedModel = -1;
    int signature = -1;
    int stockClock = -1;
    int nominalBusClock = -1;
    int leaf1Ecx = -1;
    int leaf1Edx = -1;
    int extendedEcx = -1;
    int extendedEdx = -1;
    int localApicFlag = 0;
    int engineeringSample = 0;
    int multiThreading = 0;
    int mobile = 0;
    int hardwareVirtualization = 0;
    int virtualizationControl = 0;
    int nx = 0;
    int modelNumber = -1;
    float processSize = -1.0f;
    int busSpeedFactor = -1;
    int microcodeRevision = -1;
    float lastMultiplier = -1.0f;
    float maxMultiplier = -1.0f;
    float minMultiplier = -1.0f;
    int tdp = -1;
    int capabilities = 0;
    int features[kFeatureCount] = {};
    CTimer* tscTimer = nullptr;  // a CTSCCounter, owned by the library's timer list
    float measuredTSCRate = -1.0f;
    // Owned by the library's sensor list.
    CSensor* temperatureSensor = nullptr;
    CSensor* packageTemperatureSensor = nullptr;
    CSensor* packagePowerSensor = nullptr;
    CSensor* coresPowerSensor = nullptr;
    CSensor* graphicsPowerSensor = nullptr;

private:
    void ReadLeaves();
    void ProbeFeatures();
    void ApplyVendorTable();
    int Attach(CCPUInfos* infos, int level, CCPUInfos*& slot);
    template <class Query>
    float AskChain(Query query);

    CCPUInfos* vendorInfos_ = nullptr;
    CCPUInfos* familyInfos_ = nullptr;
    CMemoryIOSpace* localApic_ = nullptr;  // owned by the library's I/O-space list
    CTList<MSR_Register> msrs_;
    CTList<CCacheDescriptor> caches_;
};
