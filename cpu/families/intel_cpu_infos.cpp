// The Intel vendor level's scans. Register layouts: Intel 64 and IA-32 Architectures
// Software Developer's Manual, CPUID leaves 1, 2, 4, 6, 0xB, 0x80000002-6, and MSRs 0x3A
// (IA32_FEATURE_CONTROL), 0x8B (IA32_BIOS_SIGN_ID), 0x1A0 (IA32_MISC_ENABLE).
#include "cpu/families/intel_cpu_infos.h"

#include "access/km_driver.h"
#include "access/ravlo_sdk.h"
#include "access/sensors.h"
#include "cpu/class_codes.h"
#include "cpu/cpu_thread.h"
#include "cpu/families/intel_cache_tables.h"
#include "platform/platform.h"

namespace {

// The registers start at zero, so a Cpuid call that writes nothing reads back as an empty leaf.
// The subleaf defaults to 0.
ravlo::CpuidRegs Leaf(std::uint32_t leaf, std::uint32_t subleaf = 0) {
    std::uint32_t r[4] = {};
    platform::Current().Cpuid(leaf, subleaf, r);
    return {r[0], r[1], r[2], r[3]};
}

// The sub-leaves of one leaf, for the bounded walks.
auto Subleaves(std::uint32_t leaf) {
    // The callback reports success for whatever sub-leaf is asked, so it cannot end a walk; ending
    // is left to the walker and its bound.
    return [leaf](std::uint32_t n, ravlo::CpuidRegs& regs) {
        regs = Leaf(leaf, n);
        return true;
    };
}

int Bit(std::uint32_t word, int bit) { return static_cast<int>((word >> bit) & 1u); }

// The decoders work on a small list of records; these move a thread's descriptors into
// one and back, so the order of first appearance is kept.
ravlo::CacheList LoadCaches(CCPUThread* thread) {
    ravlo::CacheList list;
    for (CTListItem<CCacheDescriptor>* node = thread->CacheDescriptors().head; node != nullptr; node = node->next) {
        const CCacheDescriptor* d = node->element;
        // An empty node is skipped without ending the copy, while a record the list refuses ends
        // it, and the descriptors after that one are left out.
        if (d == nullptr) continue;
        ravlo::CacheRecord r;
        r.level = d->level;
        r.type = d->type;
        r.sizeKb = d->sizeKB;
        r.sharedBy = d->sharedBy;
        r.lineSize = d->lineSize;
        r.ways = d->ways;
        r.sets = d->sets;
        r.partitions = d->partitions;
        r.descriptor = d->descriptor;
        if (!list.Add(r)) break;
    }
    return list;
}

// Level and type are not copied here. The caller sets them, either by passing them to
// AddCacheDescriptor or by assigning them itself, as DecodeCacheDescriptor does.
void CopyRecord(const ravlo::CacheRecord& r, CCacheDescriptor& d) {
    d.sizeKB = r.sizeKb;
    d.sharedBy = r.sharedBy;
    d.lineSize = r.lineSize;
    d.ways = r.ways;
    d.sets = r.sets;
    d.partitions = r.partitions;
    d.descriptor = r.descriptor;
}

void StoreCaches(const ravlo::CacheList& list, CCPUThread* thread) {
    for (int i = 0; i < list.count && i < ravlo::CacheList::kCapacity; ++i) {
        const ravlo::CacheRecord& r = list.items[i];
        // A record for which the thread hands back no descriptor is dropped, and the loop goes on
        // with the next one.
        if (CCacheDescriptor* d = thread->AddCacheDescriptor(r.level, r.type)) CopyRecord(r, *d);
    }
}

}  // namespace

Intel_CPU_Infos::Intel_CPU_Infos() : CCPUInfos(kVendorLevel, cpu_codes::kIntel) {}

Intel_CPU_Infos* Intel_CPU_Infos::Of(CCPUThread* thread) {
    return thread != nullptr ? dynamic_cast<Intel_CPU_Infos*>(thread->GetVendorInfos()) : nullptr;
}

// Expects maxStandardLeaf and maxExtendedLeaf to be filled already, because they gate the later
// leaves. Leaf 1 comes first: the combined family and model it yields steer ScanLeafLimitedCaches
// and ReadMicrocodeRevision, and its logical count goes into the extended L2 step together with
// the core count of leaf 4.
void Intel_CPU_Infos::ScanFeatures(CCPUThread* t) {
    const ravlo::CpuidRegs l1 = Leaf(1);
    processorType = static_cast<int>((l1.eax >> 12) & 3);
    eist = Bit(l1.ecx, 7);
    smx = Bit(l1.ecx, 6);
    // Base and extended family are added, while the extended model forms the high digit of the
    // model. EAX 0x10676 gives family 6 + 0 = 6 and model 1 * 16 + 7 = 23.
    t->combinedFamily = static_cast<int>(((l1.eax >> 8) & 0xF) + ((l1.eax >> 20) & 0xFF));
    t->combinedModel = static_cast<int>(((l1.eax >> 16) & 0xF) * 16 + ((l1.eax >> 4) & 0xF));
    t->brandId = static_cast<int>(l1.ebx & 0xFF);
    t->hardwareVirtualization = Bit(l1.ecx, 5);
    if (t->hardwareVirtualization) {
        int flag = 0;
        // virtualizationControl changes only when the register exists and the bit reads; otherwise
        // it keeps its earlier value, so a failed read is not taken for a cleared bit.
        if (MSR_Register* r = t->GetMSR(0x3A); r != nullptr && r->GetBit(2, flag)) t->virtualizationControl = flag;
    }
    t->multiThreading = Bit(l1.edx, 28);
    // EBX is consulted for the logical count and APIC id only with this flag set; without it both
    // fields keep the values they had.
    if (t->multiThreading) {
        t->logicalPerPackage = static_cast<int>((l1.ebx >> 16) & 0xFF);
        t->apicId = static_cast<int>(l1.ebx >> 24);
    }

    if (t->maxStandardLeaf >= 4) {
        t->coresPerPackage = ravlo::CoresFromLeaf4(Leaf(4).eax);
        ScanDeterministicCaches(t);
    } else {
        ScanLeafLimitedCaches(t);
    }

    if (t->maxStandardLeaf >= 6) {
        const ravlo::CpuidRegs l6 = Leaf(6);
        thermalSensor = Bit(l6.eax, 0);
        hardwareFeedback = Bit(l6.ecx, 0);
    }
    if (t->maxStandardLeaf >= 0xB) ScanTopology(t);

    // The brand text is spread over three leaves, so the highest of them must exist before any is
    // read.
    if (t->maxExtendedLeaf >= 0x80000004u) {
        const ravlo::CpuidRegs brand[3] = {Leaf(0x80000002u), Leaf(0x80000003u), Leaf(0x80000004u)};
        ravlo::AssembleBrandString(brand, t->brandString, CCPUThread::kTextSize);
    }
    if (t->maxExtendedLeaf >= 0x80000006u) {
        ravlo::CacheList list = LoadCaches(t);
        // Runs after the leaf-4 scan so that the list already holds the caches found there. The
        // thread is written back only when the call reports a change.
        if (ravlo::AddExtendedL2(Leaf(0x80000006u).ecx, t->logicalPerPackage, t->coresPerPackage, list))
            StoreCaches(list, t);
    }
    ReadMicrocodeRevision(t);
}

// A BIOS may limit the standard leaves to 3 through IA32_MISC_ENABLE bit 22; the leaf-4
// caches are read with the limit lifted for a moment.
void Intel_CPU_Infos::ScanLeafLimitedCaches(CCPUThread* t) {
    // Both the plain and the combined family must match. NetBurst is tested by its plain model,
    // from 4 up, and P6 by its combined model, from 14 up; other processors leave without touching
    // the MSR.
    const bool netburst = t->family == 15 && t->combinedFamily == 15 && t->model >= 4;
    const bool p6 = t->family == 6 && t->combinedFamily == 6 && t->combinedModel >= 14;
    if (!netburst && !p6) return;
    MSR_Register* misc = t->GetMSR(0x1A0);
    int limited = 0;
    // The tests run left to right and clearing the bit is the last of them, so the register is
    // written only when the limit was read as set. A failed clear leaves nothing to restore.
    if (misc == nullptr || !misc->GetBit(22, limited) || !limited || !misc->SetBit(22, 0)) return;
    // Leaf 4 is walked only when the lifted limit really shows it.
    if (Leaf(0).eax >= 4) {
        t->coresPerPackage = ravlo::CoresFromLeaf4(Leaf(4).eax);
        ScanDeterministicCaches(t);
    }
    // Restores the limit whether or not leaf 4 showed up, so no return may be added between the
    // clear and this line. maxStandardLeaf is not raised meanwhile, so ScanFeatures still skips
    // leaves 6 and 0xB for such a processor.
    misc->SetBit(22, 1);
}

void Intel_CPU_Infos::ScanDeterministicCaches(CCPUThread* t) {
    // Starts from the descriptors the thread already has, so the walk adds to a list that knows
    // them.
    ravlo::CacheList list = LoadCaches(t);
    int code = 0;
    // A walk that does not end within its bound keeps the caches it saw.
    ravlo::WalkDeterministicCaches(Subleaves(4), list, code);
    StoreCaches(list, t);
}

void Intel_CPU_Infos::ScanTopology(CCPUThread* t) {
    ravlo::TopologyLeafB topology;
    int code = 0;
    ravlo::WalkTopologyLeafB(Subleaves(0xB), topology, code);
    // An id of -1 means the walk found none, and the 8-bit id from leaf 1 then stays. The counts
    // likewise replace the -1 defaults only when they are positive.
    if (topology.x2apicId != -1) t->apicId = topology.x2apicId;
    if (topology.logicalPerPackage > 0) leafBLogical = topology.logicalPerPackage;
    if (topology.coresPerPackage > 0) leafBCores = topology.coresPerPackage;
}

// IA32_BIOS_SIGN_ID: write 0, execute leaf 1, read the revision from the high dword.
void Intel_CPU_Infos::ReadMicrocodeRevision(CCPUThread* t) {
    if (t->combinedFamily < 6) return;
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr || !driver->WriteMSR(0x8B, 0, 0)) return;
    // The result is dropped because executing the leaf is what loads the revision into the MSR.
    // Without this step the read below would not deliver the revision.
    Leaf(1);
    std::uint32_t high = 0, low = 0;
    if (driver->ReadMSR(0x8B, high, low)) t->microcodeRevision = static_cast<int>(high);
}

void Intel_CPU_Infos::ScanCaches(CCPUThread* t) {
    if (t->maxStandardLeaf < 2) return;
    ravlo::CpuidRegs last = Leaf(2);
    // The first execution's AL says how often the leaf runs in all.
    const int rounds = ravlo::Leaf2Rounds(last.eax);
    // The execution above counts as the first round, so the loop starts at 1: a count of 1 adds
    // none, a count of 3 adds two.
    for (int round = 1; round < rounds; ++round) last = Leaf(2);
    ravlo::CacheList list = LoadCaches(t);
    int code = 0;
    ravlo::AddLeaf2Caches(last, list, code);
    StoreCaches(list, t);
}

int Intel_CPU_Infos::DecodeCacheDescriptor(CCacheDescriptor* descriptor, std::uint8_t byte) {
    if (descriptor == nullptr) return 0;
    ravlo::CacheRecord r;
    const int known = ravlo::DecodeCacheDescriptor(byte, r);
    // The byte is recorded before the check, so an unknown one still shows in the descriptor while
    // the other fields stay untouched. As a signed char, 0xB1 is kept as -79.
    descriptor->descriptor = static_cast<signed char>(byte);
    if (!known) return 0;
    descriptor->level = r.level;
    descriptor->type = r.type;
    CopyRecord(r, *descriptor);
    return 1;
}

void Intel_CPU_Infos::AddDescriptorCache(CCPUThread* t, std::uint8_t byte) {
    ravlo::CacheRecord r;
    // The order matters: decoding fills the level and type that the lookup then uses. A cache
    // already present wins over the descriptor byte.
    if (t == nullptr || !ravlo::DecodeCacheDescriptor(byte, r) || t->FindCacheDescriptor(r.level, r.type)) return;
    if (CCacheDescriptor* d = t->AddCacheDescriptor(r.level, r.type)) CopyRecord(r, *d);
}

void IntelFamilyScanCaches(CCPUThread* thread) {
    if (thread != nullptr && thread->GetVendorInfos() != nullptr) thread->GetVendorInfos()->ScanCaches(thread);
}

float IntelReadoutTemperature(CCPUThread* thread) {
    auto* sensor = thread != nullptr ? dynamic_cast<CTemperatureSensor*>(thread->temperatureSensor) : nullptr;
    if (sensor == nullptr) return -1.0f;
    MSR_Register* therm = thread->GetMSR(0x19C);
    if (therm == nullptr) return -1.0f;
    const int readout = static_cast<int>((therm->Low() >> 16) & 0x7F);  // degrees below TjMax
    // The readout counts downwards from the offset: with an offset of 100 and a readout of 35 the
    // stored value is 65. The value returned is the one the sensor gives back after storing.
    sensor->SetValue(sensor->GetOffset() - static_cast<float>(readout), 1);
    return sensor->GetValue();
}
