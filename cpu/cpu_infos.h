// The knowledge contract: what one vendor's (level 1) or one family's (level 2)
// knowledge of a processor offers the logical processor it describes, and the cache
// descriptor record the vendor levels fill.
#pragma once

#include "access/tlist.h"

class CCPUThread;
class CDevice;
class CTimer;
class FIDVID_Control;
class CReportWriter;

class CCPUInfos {
public:
    enum : int { kVendorLevel = 1, kFamilyLevel = 2 };

    CCPUInfos(int level, int classCode) : classCode_(classCode), level_(level) {}
    CCPUInfos(const CCPUInfos&) = delete;
    CCPUInfos& operator=(const CCPUInfos&) = delete;

    virtual int EnableCores(unsigned int mask);
    virtual void ScanCaches(CCPUThread* thread);
    virtual void ScanFeatures(CCPUThread* thread);
    virtual void Identify(CCPUThread* thread);
    // Queries: a result of 0 or below (-1.0 by convention) means "not known here".
    virtual float GetMultiplier(CCPUThread* thread);
    virtual float GetTemperature(CCPUThread* thread);
    virtual float GetPackagePower(CCPUThread* thread);
    virtual float MeasureCoreClock(CCPUThread* thread, CTimer* reference);
    virtual float MeasureBusClock(CCPUThread* thread);
    // Deletes the P-state controller and the node device list (not the devices).
    virtual ~CCPUInfos();
    virtual void Spare();
    virtual void DumpRaw(CReportWriter* writer);

    int GetClassCode() const { return classCode_; }
    int GetLevel() const { return level_; }
    FIDVID_Control* GetFIDVIDControl() const { return control_; }
    CTList<CDevice>* GetNodeDevices() const { return nodeDevices_; }

protected:
    // Takes ownership; a controller held before is deleted.
    void SetFIDVIDControl(FIDVID_Control* control);
    void SetNodeDevices(CTList<CDevice>* list);

private:
    CTList<CDevice>* nodeDevices_ = nullptr;
    FIDVID_Control* control_ = nullptr;
    int classCode_;
    int level_;
};

// One cache as one logical processor sees it. Every field is -1 until a scan writes it,
// except the shared-by count (1).
class CCacheDescriptor {
public:
    enum : int { kData = 1, kInstruction = 2, kUnified = 3, kTrace = 4 };
    enum : int { kFullyAssociative = 255 };

    CCacheDescriptor() = default;
    CCacheDescriptor(int cacheLevel, int cacheType) : level(cacheLevel), type(cacheType) {}
    virtual ~CCacheDescriptor() = default;

    int level = -1;
    int type = -1;
    int sizeKB = -1;
    int sharedBy = 1;
    int lineSize = -1;
    int ways = -1;
    int sets = -1;
    int partitions = -1;
    signed char descriptor = -1;
};

// The first descriptor of a list with that level and type (any type for kAnyCacheType).
constexpr int kAnyCacheType = 0;
CCacheDescriptor* FindCacheIn(const CTList<CCacheDescriptor>& list, int level, int type);
