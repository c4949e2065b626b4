// The processor interface: enumerates the logical processors by pinning the process to
// each in turn, identifies them, derives packages, cores and SMT siblings from the APIC
// ids, and keeps the bus clock.
#pragma once

#include <cstdint>

#include "access/interface.h"
#include "access/tlist.h"
#include "cpu/processor.h"
#include "platform/platform.h"

class CDevice;

// An element of the small distinct-value sets of topology building.
class CCounterItem {
public:
    explicit CCounterItem(int v) : value(v) {}
    virtual ~CCounterItem() = default;
    int value;
};

// One Windows power scheme.
class CPowerScheme {
public:
    static constexpr int kTextSize = 512;
    static constexpr int kPolicySize = 144;
    virtual ~CPowerScheme() = default;
    int index = -1;
    char name[kTextSize] = {};
    char description[kTextSize] = {};
    unsigned char policy[kPolicySize] = {};
};

class CCPUInterface : public CInterface {
public:
    static constexpr int kPowerNowHeaderSize = 24;

    explicit CCPUInterface(int flags);
    ~CCPUInterface() override;

    // Always 1.
    int Init() override;
    void Close() override {}

    CProcessor* FindProcessor(int index);
    CProcessor* FindProcessorByPackage(int packageId);
    // A logical-processor object for the processor architecture, or none.
    static CCPUThread* CreateThreadObject(int architecture);
    static int SetProcessAffinity(std::uint64_t mask);
    static int PinToThread(CCPUThread* thread, std::uint32_t ms);
    void BuildTopology();

    float GetBusClock() const { return busClock_; }
    float ComputeBusClock();
    void DistributeBusClock();
    void RefreshBusClock();

    int FindPowerNowTable();
    // Gives the kept PowerNow! pairs to every logical processor's controller.
    void ApplyPowerNowTable();
    int EnumPowerSchemes();

    int GetPackageCount() const { return packageCount_; }
    int GetLogicalCount() const { return logicalCount_; }
    int GetFlags() const { return flags_; }
    CTList<CDevice>& Packages() { return packages_; }
    CTList<CCPUCore>& Cores() { return cores_; }
    // In logical-number order; the interface owns them.
    CTList<CCPUThread>& Threads() { return threads_; }
    CTList<CPowerScheme>& PowerSchemes() { return powerSchemes_; }
    const unsigned char* GetPowerNowHeader() const { return powerNowHeader_; }
    const unsigned char* GetPowerNowPairs() const { return powerNowPairs_; }
    int GetPowerNowPairCount() const { return powerNowHeader_ != nullptr ? powerNowHeader_[23] : 0; }

private:
    void EnumerateThreads(const platform::SystemInfo& info);
    void BuildPackages();
    void BuildCores();
    void JoinCaches();
    CCPUThread* FirstThread() const { return threads_.head != nullptr ? threads_.head->element : nullptr; }

    int packageCount_ = 0;
    int logicalCount_ = 0;
    int flags_;
    CTList<CDevice> packages_;
    CTList<CCPUCore> cores_;
    CTList<CCPUThread> threads_;
    unsigned char* powerNowHeader_ = nullptr;
    unsigned char* powerNowPairs_ = nullptr;
    float busClock_ = -1.0f;
    CTList<CPowerScheme> powerSchemes_;
};

// The library's maker of the processor interface.
CInterface* MakeCPUInterface(int flags);
