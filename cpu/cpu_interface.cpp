/*
 * Builds the processor picture in stages: one object per logical processor, detected while the
 * process is pinned to it, then packages, cores and package caches derived from the APIC ids. Init
 * drives the order, since each stage reads what the one before it stored: packages need the
 * threads' ids, cores need the packages, and the bus clock is handed out to finished packages.
 * Threads and cores belong to the interface, while packages are also registered in the library's
 * device list. Running out of memory drops the object concerned and lets the rest continue.
 */
#include "cpu/cpu_interface.h"

#include <new>

#include "access/ravlo_sdk.h"
#include "access/timers.h"
#include "cpu/class_codes.h"
#include "cpu/topology.h"

namespace {

// Adds value to a distinct-value set; false when it was there already (or no room).
bool AddDistinct(CTList<CCounterItem>& set, int value) {
    for (CTListItem<CCounterItem>* node = set.head; node != nullptr; node = node->next)
        if (node->element != nullptr && node->element->value == value) return false;
    // The set holds heap items, which callers release with DeleteAll when they are done.
    auto* item = new (std::nothrow) CCounterItem(value);
    if (item == nullptr) return false;
    if (set.Add(item) == nullptr) {
        delete item;
        return false;
    }
    return true;
}

// Appends an object to one of the library's owning lists; deletes it when it cannot.
template <class List, class T>
T* Register(List* list, T* object) {
    // A non-null result therefore means that the list holds the object; a null object passes
    // straight through as null.
    if (object != nullptr && (list == nullptr || list->Add(object) == nullptr)) {
        delete object;
        return nullptr;
    }
    return object;
}

bool InList(CTList<CDevice>* list, CDevice* device) {
    for (CTListItem<CDevice>* node = list != nullptr ? list->head : nullptr; node != nullptr; node = node->next)
        if (node->element == device) return true;
    return false;
}

}  // namespace

CCPUInterface::CCPUInterface(int flags) : CInterface(kCPU), flags_(flags) {}

// Packages are not deleted here, because BuildPackages places them in the library's device list as
// well.
CCPUInterface::~CCPUInterface() {
    threads_.DeleteAll();
    cores_.DeleteAll();
    delete[] powerNowHeader_;
    delete[] powerNowPairs_;
    powerSchemes_.DeleteAll();
}

CInterface* MakeCPUInterface(int flags) { return new (std::nothrow) CCPUInterface(flags); }

CCPUThread* CCPUInterface::CreateThreadObject(int architecture) {
    switch (architecture) {
        case platform::kArchX86:
        case platform::kArchAMD64:
        case platform::kArchIA32OnWin64:
            return new (std::nothrow) CCPUThread;
        default:  // IA-64 gets its own logical processor kind when that joins the library
            return nullptr;
    }
}

int CCPUInterface::SetProcessAffinity(std::uint64_t mask) { return topology::SetProcessAffinity(mask); }

int CCPUInterface::PinToThread(CCPUThread* thread, std::uint32_t ms) {
    if (thread == nullptr) return 0;
    return thread->PinToProcessor(ms);
}

int CCPUInterface::Init() {
    platform::Platform& p = platform::Current();
    platform::SystemInfo info;
    p.GetSystemInfo(info);
    // A 32-bit process on 64-bit Windows gets emulated values from the plain call; the native call
    // overwrites them with the real architecture.
    if (p.HasNativeSystemInfo()) p.GetNativeSystemInfo(info);

    RavloSDK* library = RavloSDK::GetInstance();
    CTList<CTimer>* timers = library != nullptr ? library->GetTimerList() : nullptr;
    Register(timers, new (std::nothrow) CWin32PerformanceTimer);
    Register(timers, new (std::nothrow) CWin32SystemTimer);

    logicalCount_ = static_cast<int>(info.numberOfProcessors);
    std::uint64_t processMask = 0, systemMask = 0;
    // EnumerateThreads pins the whole process to one processor after another, so the mask is saved
    // first. Without the restore the process would stay on the last one pinned.
    bool saved = p.GetProcessAffinityMask(&processMask, &systemMask);
    EnumerateThreads(info);
    if (saved) SetProcessAffinity(processMask);
    p.Sleep(50);

    // Has to come before FindProcessor(0), which searches the packages created here.
    BuildTopology();
    CProcessor* first = FindProcessor(0);
    // SameClass ignores the variant byte, so a class code such as 0x2001005 still counts as K7.
    // The table search is skipped for other processors.
    if (first != nullptr && (cpu_codes::SameClass(first->GetClassCode(), cpu_codes::kAmdK7) ||
                             cpu_codes::SameClass(first->GetClassCode(), cpu_codes::kAmdK8))) {
        FindPowerNowTable();
        ApplyPowerNowTable();
    }
    DistributeBusClock();
    EnumPowerSchemes();
    return 1;
}

void CCPUInterface::EnumerateThreads(const platform::SystemInfo& info) {
    // A reported count of 0 or 1 gives one object, which is detected without pinning.
    int count = logicalCount_ >= 2 ? logicalCount_ : 1;
    for (int i = 0; i < count; ++i) {
        CCPUThread* thread = CreateThreadObject(info.processorArchitecture);
        if (thread == nullptr) continue;
        thread->logicalNumber = i;
        // The loop index serves as a distinct APIC id for an object whose detection is skipped
        // because pinning failed.
        thread->apicId = i;
        if (logicalCount_ < 2) {
            thread->Detect();
        } else if (SetProcessAffinity(topology::AffinityBit(i))) {
            // Beyond 64 processors there is no bit to pin with: the object stays unidentified.
            platform::Current().Sleep(50);
            // CPUID answers for whichever processor executes it, so detection must wait until the
            // pin has taken effect.
            thread->Detect();
        }
        if (threads_.Add(thread) == nullptr) delete thread;
    }
}

// Finds a package by its creation index, not by the package id taken from the APIC ids.
CProcessor* CCPUInterface::FindProcessor(int index) {
    for (CTListItem<CDevice>* node = packages_.head; node != nullptr; node = node->next) {
        auto* package = static_cast<CProcessor*>(node->element);
        if (package != nullptr && package->index == index) return package;
    }
    return nullptr;
}

CProcessor* CCPUInterface::FindProcessorByPackage(int packageId) {
    for (CTListItem<CDevice>* node = packages_.head; node != nullptr; node = node->next) {
        auto* package = static_cast<CProcessor*>(node->element);
        if (package != nullptr && package->packageId == packageId) return package;
    }
    return nullptr;
}

void CCPUInterface::BuildTopology() {
    CTList<CCounterItem> apicIds;
    for (CTListItem<CCPUThread>* node = threads_.head; node != nullptr; node = node->next)
        AddDistinct(apicIds, node->element->apicId);
    // Fewer distinct ids than threads means the ids cannot tell the threads apart, so all are
    // replaced by list positions. Four threads with ids 0, 0, 1, 1 give a set of 2, and become 0,
    // 1, 2, 3.
    if (apicIds.count < threads_.count) {
        int position = 0;
        for (CTListItem<CCPUThread>* node = threads_.head; node != nullptr; node = node->next)
            node->element->apicId = position++;
    }
    apicIds.DeleteAll();

    for (CTListItem<CCPUThread>* node = threads_.head; node != nullptr; node = node->next) {
        CCPUThread* t = node->element;
        topology::Ids ids = topology::DeriveIds(t->apicId, t->logicalPerPackage, t->coresPerPackage);
        t->packageId = ids.package;
        t->coreId = ids.core;
        t->smtId = ids.smt;
    }
    // The order matters: BuildCores looks up packages by id and fills their thread lists, and
    // JoinCaches walks those lists.
    BuildPackages();
    BuildCores();
    JoinCaches();
}

void CCPUInterface::BuildPackages() {
    RavloSDK* library = RavloSDK::GetInstance();
    CTList<CDevice>* devices = library != nullptr ? library->GetDeviceList() : nullptr;
    for (CTListItem<CDevice>* node = packages_.head; node != nullptr; node = node->next) {
        // A package that has left the device list may already be gone, so its pointer is compared
        // but not followed. One still listed is taken out before it is deleted, which keeps the
        // library from holding a dead pointer.
        if (!InList(devices, node->element)) continue;
        devices->Remove(node->element);
        delete node->element;
    }
    packages_.RemoveAll();
    packageCount_ = 0;

    CTList<CCounterItem> ids;
    for (CTListItem<CCPUThread>* node = threads_.head; node != nullptr; node = node->next) {
        int id = node->element->packageId;
        // Only 32 package ids are kept; processors of a further package get none.
        if (ids.count >= topology::kMaxPackages && FindProcessorByPackage(id) == nullptr) continue;
        // Later threads of a known package stop here, so a package is created at its first thread.
        if (!AddDistinct(ids, id)) continue;
        // The current count becomes the package's index. It is raised after both lists have
        // accepted the package, so indexes run from 0 without gaps even when a creation fails.
        CProcessor* package = Register(devices, new (std::nothrow) CProcessor(packageCount_, id));
        if (package == nullptr) continue;
        if (packages_.Add(package) == nullptr) {
            // The device list already holds the package at this point, so it must be withdrawn
            // before deletion.
            devices->Remove(package);
            delete package;
            continue;
        }
        ++packageCount_;
    }
    ids.DeleteAll();
}

// Must follow BuildPackages: packages from an earlier round would still list the cores deleted
// here.
void CCPUInterface::BuildCores() {
    cores_.DeleteAll();
    for (CTListItem<CCPUThread>* node = threads_.head; node != nullptr; node = node->next) {
        CCPUThread* thread = node->element;
        CProcessor* package = FindProcessorByPackage(thread->packageId);
        if (package == nullptr) continue;
        // Core ids are looked up within the package, since core 0 of package 0 and core 0 of
        // package 1 are different cores.
        CCPUCore* core = package->FindCore(thread->coreId);
        if (core == nullptr) {
            core = new (std::nothrow) CCPUCore(thread->coreId);
            if (core == nullptr) continue;
            if (cores_.Add(core) == nullptr) {
                delete core;
                continue;
            }
            package->cores.Add(core);
        }
        core->threads.Add(thread);
        package->threads.Add(thread);
    }
}

void CCPUInterface::JoinCaches() {
    for (CTListItem<CDevice>* node = packages_.head; node != nullptr; node = node->next) {
        auto* package = static_cast<CProcessor*>(node->element);
        // The first thread's descriptors stand for the whole package; the other threads contribute
        // their APIC ids alone.
        CCPUThread* first = package->GetFirstThread();
        if (first == nullptr) continue;
        for (CTListItem<CCacheDescriptor>* c = first->CacheDescriptors().head; c != nullptr; c = c->next) {
            int mask = topology::CacheMask(c->element->sharedBy);
            CTList<CCounterItem> instances;
            for (CTListItem<CCPUThread>* t = package->threads.head; t != nullptr; t = t->next)
                if (AddDistinct(instances, t->element->apicId & ~mask)) package->caches.Add(c->element);
            instances.DeleteAll();
        }
    }
}
