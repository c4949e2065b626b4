// The query interface through which the monitor learns everything about the processor
// packages. Every operation has a default body that answers "not available", so that an
// implementation overrides only what it can serve.
#pragma once

#include <cwchar>

class CInfoParser {
public:
    CInfoParser() = default;
    virtual ~CInfoParser() = default;
    CInfoParser(const CInfoParser&) = delete;
    CInfoParser& operator=(const CInfoParser&) = delete;

    virtual int Init(int* code);
    virtual int Open(int* code);
    virtual void Close() {}
    virtual void Refresh() {}
    virtual int GetPackageCount() { return 1; }
    virtual int GetPackageId(int /*package*/) { return -1; }
    virtual int GetCoreCount(int /*package*/) { return 1; }
    virtual int GetThreadCount(int /*package*/) { return 1; }
    virtual int GetCacheSize(int package, int level, int type, int* sizeKB);
    virtual int GetCacheLineAndWays(int package, int level, int type, int* line, int* ways);
    // Texts go into a caller's buffer of 512 wide characters.
    virtual int GetProcessorName(int /*package*/, wchar_t* /*text*/) { return 0; }
    virtual int GetCodeName(int /*package*/, wchar_t* /*text*/) { return 0; }
    virtual int GetSteppingName(int /*package*/, wchar_t* /*text*/) { return 0; }
    virtual int GetBrandString(int /*package*/, wchar_t* /*text*/) { return 0; }
    virtual int GetPackageName(int /*package*/, wchar_t* /*text*/) { return 0; }
    virtual int GetBrandID(int /*package*/) { return 0; }
    virtual float GetProcessSize(int /*package*/) { return -1.0f; }
    virtual int GetStockClock(int /*package*/) { return -1; }
    virtual float GetRatedBusSpeed(int /*package*/) { return -1.0f; }
    virtual int IsEngineeringSample(int /*package*/) { return 0; }
    virtual int GetFamily(int /*package*/) { return -1; }
    virtual int GetModel(int /*package*/) { return -1; }
    virtual int GetStepping(int /*package*/) { return -1; }
    virtual int GetExtendedFamily(int /*package*/) { return -1; }
    virtual int GetExtendedModel(int /*package*/) { return -1; }
    virtual int GetFeature(int /*package*/, int /*feature*/) { return 0; }
    virtual int GetClassCode(int /*package*/) { return 0; }
    // Maximum and minimum are written when the package exists; turbo only where the
    // family knows one (the caller presets it).
    virtual int GetMultipliers(int package, float* max, float* min, float* turbo);
    // Clock in MHz of one logical processor since the previous call for it; called on
    // that processor. -1.0 (clock or multiplier) means no measurement this time.
    virtual float GetClock(int package, int thread, float* multiplier);
    virtual float GetBusClock() { return -1.0f; }
    virtual float GetCoreVoltage(int /*package*/) { return -1.0f; }
    // The operating system's number of a logical processor: its affinity bit.
    virtual int GetProcessorNumber(int /*package*/, int /*thread*/) { return -1; }
    virtual int GetCoreOfThread(int /*package*/, int /*thread*/) { return -1; }
    // Both act on the processor the calling thread runs on.
    virtual int GetTurboState(int package, int* supported, int* enabled);
    virtual int SetTurboState(int /*package*/, int /*enable*/) { return 0; }
    virtual float MeasureClockIntel(int package, int thread, float* multiplier);
    virtual float GetClockFromPerfStatus(int package, int thread, float* multiplier);
};
