// The logical processor's infos chain, register cache, cache descriptors and local APIC.
#include <new>

#include "access/io_space.h"
#include "access/ravlo_sdk.h"
#include "access/timers.h"
#include "cpu/cpu_thread.h"
#include "cpu/fidvid_control.h"

// The family answer wins only when it is above 0. Otherwise the vendor's answer is returned
// unfiltered, so a family 0.0 followed by a vendor -1.0 gives -1.0. Without a vendor level the
// family's own answer comes back, and with neither level the result is -1.0.
template <class Query>
float CCPUThread::AskChain(Query query) {
    float result = -1.0f;
    if (familyInfos_ != nullptr) {
        result = query(familyInfos_);
        if (result > 0.0f) return result;
    }
    if (vendorInfos_ != nullptr) return query(vendorInfos_);
    return result;
}

float CCPUThread::GetMultiplier() {
    return AskChain([this](CCPUInfos* infos) { return infos->GetMultiplier(this); });
}
float CCPUThread::GetTemperature() {
    return AskChain([this](CCPUInfos* infos) { return infos->GetTemperature(this); });
}
float CCPUThread::GetPackagePower() {
    return AskChain([this](CCPUInfos* infos) { return infos->GetPackagePower(this); });
}
float CCPUThread::MeasureBusClock() {
    return AskChain([this](CCPUInfos* infos) { return infos->MeasureBusClock(this); });
}

// The reference timer is picked once, before the chain runs, so both levels measure against the
// same one. It is still null when the library or both timers are absent, and the infos objects
// receive that null.
float CCPUThread::MeasureCoreClock() {
    RavloSDK* library = RavloSDK::GetInstance();
    CTimer* reference = nullptr;
    if (library != nullptr) {
        reference = library->FindACPITimer();
        if (reference == nullptr) reference = library->FindPerformanceTimer();
    }
    return AskChain([this, reference](CCPUInfos* infos) { return infos->MeasureCoreClock(this, reference); });
}

FIDVID_Control* CCPUThread::GetFIDVIDControl() {
    if (familyInfos_ != nullptr && familyInfos_->GetFIDVIDControl() != nullptr)
        return familyInfos_->GetFIDVIDControl();
    return vendorInfos_ != nullptr ? vendorInfos_->GetFIDVIDControl() : nullptr;
}

MSR_Register* CCPUThread::FindMSR(int index) {
    for (CTListItem<MSR_Register>* node = msrs_.head; node != nullptr; node = node->next)
        if (node->element != nullptr && node->element->GetIndex() == index) return node->element;
    return nullptr;
}

MSR_Register* CCPUThread::GetMSR(int index) {
    // A cached register whose new read fails stays in the list, so pointers handed out earlier
    // remain valid; only this call reports the failure.
    if (MSR_Register* cached = FindMSR(index)) return cached->Read() ? cached : nullptr;
    auto* created = new (std::nothrow) MSR_Register(index);
    if (created == nullptr) return nullptr;
    // A register joins the cache only after a successful read. If the read or the add fails, the
    // list does not hold the object and it is freed here.
    if (!created->Read() || msrs_.Add(created) == nullptr) {
        delete created;
        return nullptr;
    }
    return created;
}

CCacheDescriptor* CCPUThread::FindCacheDescriptor(int level, int type) {
    // The wildcard type is refused because this lookup is for one exact (level, type) pair.
    return type == kAnyCacheType ? nullptr : FindCacheIn(caches_, level, type);
}

CCacheDescriptor* CCPUThread::FindCacheDescriptorByLevel(int level) {
    return FindCacheIn(caches_, level, kAnyCacheType);
}

CCacheDescriptor* CCPUThread::AddCacheDescriptor(int level, int type) {
    if (CCacheDescriptor* found = FindCacheDescriptor(level, type)) return found;
    auto* created = new (std::nothrow) CCacheDescriptor(level, type);
    if (created != nullptr && caches_.Add(created) == nullptr) {
        delete created;
        created = nullptr;
    }
    return created;
}

int CCPUThread::GetL2CacheSize() {
    CCacheDescriptor* cache = FindCacheDescriptorByLevel(2);
    return cache != nullptr ? cache->sizeKB : 0;
}

int CCPUThread::GetL3CacheSize() {
    CCacheDescriptor* cache = FindCacheDescriptorByLevel(3);
    return cache != nullptr ? cache->sizeKB : 0;
}

// Only a record of the window: nothing reads or writes the local APIC.
void CCPUThread::MapLocalAPIC() {
    if (!localApicFlag) return;
    MSR_Register* apicBase = GetMSR(0x1B);  // IA32_APIC_BASE
    if (apicBase == nullptr || (apicBase->Low() & (1u << 11)) == 0) return;
    // Clearing the low 12 bits removes the flags and leaves the page address: 0xFEE00900 becomes
    // 0xFEE00000. The cast keeps the bits, though the int is negative.
    int base = static_cast<int>(apicBase->Low() & 0xFFFFF000u);
    RavloSDK* library = RavloSDK::GetInstance();
    if (library == nullptr) return;
    // Processors with the same APIC base share one I/O space instead of each adding its own.
    CIOSpace* found = library->FindIOSpace(0, base, CIOSpace::kMemory);
    if (found != nullptr) {
        localApic_ = static_cast<CMemoryIOSpace*>(found);
        return;
    }
    CTList<CIOSpace>* spaces = library->GetIOSpaceList();
    auto* space = spaces != nullptr ? new (std::nothrow) CMemoryIOSpace(0, base, 4096) : nullptr;
    // The pointer is kept only once the list has accepted the space; otherwise the space is
    // deleted, which does nothing for null.
    if (space != nullptr && spaces->Add(space) != nullptr) localApic_ = space;
    else delete space;
}
