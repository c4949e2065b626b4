// A processor package and its cores. Neither owns the logical processors or cache
// descriptors it lists: the processor interface owns logical processors and cores, the
// library's device list owns the packages.
#pragma once

#include "access/devices.h"
#include "access/tlist.h"
#include "cpu/cpu_thread.h"

class CCPUCore {
public:
    explicit CCPUCore(int id) : coreId(id) {}
    virtual ~CCPUCore() = default;
    CCPUCore(const CCPUCore&) = delete;
    CCPUCore& operator=(const CCPUCore&) = delete;

    CCPUThread* GetFirstThread() const { return threads.head != nullptr ? threads.head->element : nullptr; }
    FIDVID_Control* GetFIDVIDControl() const;
    // Pins the process to the first logical processor and reads multiplier, clocks and
    // temperature. A core whose pin fails keeps its values.
    void Update();
    void UpdateClocks(CCPUThread* thread);
    // Clock-to-bus ratio snapped to the multiplier grid of the thread's class.
    static float Snap(CCPUThread* thread, float ratio);

    int coreId = -1;
    CTList<CCPUThread> threads;
    float clock = -1.0f;
    float measuredClock = -1.0f;
    float multiplier = -1.0f;
    float busClock = -1.0f;
    float temperature = -1.0f;
};

class CProcessor : public CCompositeDevice {
public:
    enum : int { kKind = 4 };
    static constexpr int kNameSize = 128;

    CProcessor(int packageIndex, int id) : CCompositeDevice(kKind), index(packageIndex), packageId(id) {}
    ~CProcessor() override = default;

    const char* GetName() override;

    int GetCoreCount() const { return cores.count; }
    int GetThreadCount() const { return threads.count; }
    CCPUCore* FindCore(int coreId) const;
    CCPUCore* GetCore(int n) const;
    CCPUThread* GetThread(int n) const;
    CCPUThread* GetFirstThread();
    CCacheDescriptor* FindCacheDescriptor(int level, int type) const;
    int CountCacheDescriptors(int level, int type) const;

    const char* GetCodeName();
    const char* GetBrandString();
    const char* GetSteppingName();
    int GetClassCode();
    int IsEngineeringSample();
    int GetBrandID();
    int GetFamily();
    int GetModel();
    int GetStepping();
    int GetExtendedFamily();
    int GetExtendedModel();
    int GetStockClock();
    float GetProcessSize();
    int GetFeature(int number);
    const char* GetPackageName();
    float GetRatedBusSpeed();

    float GetMeasuredClock(int n) const;
    float GetMaxMultiplier(int n) const;
    float GetMinMultiplier(int n) const;
    void Update(int flags);

    int index;
    int packageId;
    CTList<CCPUCore> cores;
    CTList<CCPUThread> threads;
    CTList<CCacheDescriptor> caches;
    char packageName[kNameSize] = {};
    float busClock = -1.0f;
    float packagePower = -1.0f;

private:
    float CoreMultiplier(int n, float CCPUThread::*own, float (FIDVID_Control::*fromControl)()) const;

    CCPUThread* firstThread_ = nullptr;
};

// The n-th element of a list (from 0), or null.
template <class T>
T* NthElement(const CTList<T>& list, int n) {
    CTListItem<T>* node = list.head;
    for (int i = 0; node != nullptr && i < n; ++i) node = node->next;
    return n >= 0 && node != nullptr ? node->element : nullptr;
}
