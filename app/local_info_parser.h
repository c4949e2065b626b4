// The query interface over the hardware library in the same process: driver load,
// library open, package queries, clock measurement, turbo, and the two system-wide
// locks every hardware access takes.
#pragma once

#include "app/counter_clock.h"
#include "app/info_parser.h"

class CKMDriver;
class RavloSDK;
class CCPUInterface;
class CCPUThread;
class CDMIInterface;
class CPCIInterface;
class CACPIInterface;
class CProcessor;

class CLocalInfoParser : public CInfoParser {
public:
    // The text buffers of the name queries, terminator included.
    static constexpr int kTextSize = 512;

    CLocalInfoParser();
    ~CLocalInfoParser() override;

    int Init(int* code) override;
    int Open(int* code) override;
    void Close() override;
    void Refresh() override;
    int GetPackageCount() override;
    int GetPackageId(int package) override;
    int GetCoreCount(int package) override;
    int GetThreadCount(int package) override;
    int GetCacheSize(int package, int level, int type, int* sizeKB) override;
    int GetCacheLineAndWays(int package, int level, int type, int* line, int* ways) override;
    int GetProcessorName(int package, wchar_t* text) override;
    int GetCodeName(int package, wchar_t* text) override;
    int GetSteppingName(int package, wchar_t* text) override;
    int GetBrandString(int package, wchar_t* text) override;
    int GetPackageName(int package, wchar_t* text) override;
    int GetBrandID(int package) override;
    float GetProcessSize(int package) override;
    int GetStockClock(int package) override;
    float GetRatedBusSpeed(int package) override;
    int IsEngineeringSample(int package) override;
    int GetFamily(int package) override;
    int GetModel(int package) override;
    int GetStepping(int package) override;
    int GetExtendedFamily(int package) override;
    int GetExtendedModel(int package) override;
    int GetFeature(int package, int feature) override;
    int GetClassCode(int package) override;
    int GetMultipliers(int package, float* max, float* min, float* turbo) override;
    float GetClock(int package, int thread, float* multiplier) override;
    float GetBusClock() override;
    float GetCoreVoltage(int package) override;
    int GetProcessorNumber(int package, int thread) override;
    int GetCoreOfThread(int package, int thread) override;
    int GetTurboState(int package, int* supported, int* enabled) override;
    int SetTurboState(int package, int enable) override;
    float MeasureClockIntel(int package, int thread, float* multiplier) override;
    float GetClockFromPerfStatus(int package, int thread, float* multiplier) override;

    virtual float GetMeasuredCoreClock(int package, int core);
    virtual float MeasureClockAmd(int package, int thread, float* multiplier);
    virtual int LockSDK(int timeoutMs);
    virtual void UnlockSDK();
    // Virtual here too, so that a test double can stand in for the driver's lock.
    virtual int LockDriver();
    virtual void UnlockDriver();

    // The board fingerprint Open gave the ACPI interface (-1 without a DMI baseboard).
    int BoardHash() const { return m_nBoardHash; }
    int BoardSum() const { return m_nBoardSum; }

protected:
    // The library object and its lock, before the interfaces are built.
    int OpenLibrary();
    CProcessor* FindPackage(int package) const;
    // The class code of the package's first logical processor, low byte cleared; -1 without.
    int FirstThreadClass(int package) const;
    // One counter-clock sample on the calling processor by the counter path.
    float MeasureCounterClock(int package, int thread, const CounterPath& path, float* multiplier);

    RavloSDK* m_pLibrary = nullptr;
    CKMDriver* m_pDriver = nullptr;
    CCPUInterface* m_pCPUInterface = nullptr;
    CDMIInterface* m_pDMIInterface = nullptr;
    CPCIInterface* m_pPCIInterface = nullptr;
    CACPIInterface* m_pACPIInterface = nullptr;
    CCounterClock m_clock;
    int m_nBoardHash = -1;
    int m_nBoardSum = -1;
};

// A narrow text of the processor model as wide text in a buffer of 512 characters: each
// byte widened (the library's texts are ASCII), cut to 511 characters, never a format.
void WidenText(const char* text, wchar_t* out);
