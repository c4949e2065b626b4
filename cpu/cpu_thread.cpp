/*
 * Identifies one logical processor through CPUID and ties it to the knowledge objects that
 * describe it. Detect reads the basic leaves into fields, probes the feature table, then matches
 * the vendor string and attaches the vendor's knowledge object, which scans features and caches
 * and refines the identity. CPUID describes the processor it runs on, so the caller must have
 * pinned execution before calling Detect. The thread owns its knowledge objects, caches and MSR
 * records, while its time-stamp timer lives in the library's timer list.
 */
#include "cpu/cpu_thread.h"

#include <cstring>
#include <new>

#include "access/ravlo_sdk.h"
#include "access/text.h"
#include "access/timers.h"
#include "cpu/fidvid_control.h"
#include "cpu/topology.h"
#include "cpu/vendor_infos.h"
#include "platform/platform.h"

namespace {

struct Regs {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Results arrive in the order eax, ebx, ecx, edx. The subleaf defaults to 0, which leaf 7 needs
// because it has several.
Regs Leaf(std::uint32_t leaf, std::uint32_t subleaf = 0) {
    std::uint32_t r[4] = {};
    platform::Current().Cpuid(leaf, subleaf, r);
    return Regs{r[0], r[1], r[2], r[3]};
}

int Bit(std::uint32_t word, int bit) { return static_cast<int>((word >> bit) & 1u); }

enum Register { kEbx, kEcx, kEdx };

struct FeatureProbe {
    std::uint32_t leaf;
    Register reg;
    int bit;
};

// In the order of CCPUThread::Feature.
constexpr FeatureProbe kProbes[CCPUThread::kFeatureCount] = {
    {1, kEdx, 23},          {0x80000001, kEdx, 22}, {0x80000001, kEdx, 31}, {0x80000001, kEdx, 30},
    {1, kEdx, 25},          {1, kEdx, 26},          {1, kEcx, 0},           {1, kEcx, 9},
    {1, kEcx, 19},          {1, kEcx, 20},          {0x80000001, kEcx, 6},  {0x80000001, kEcx, 11},
    {0x80000001, kEdx, 29}, {1, kEcx, 23},          {1, kEcx, 25},          {1, kEcx, 28},
    {7, kEbx, 5},           {1, kEcx, 12},
};

// The infos value has no meaning in rows where hasInfos is false; such vendors get a name and
// nothing more.
struct VendorRow {
    const char* vendor;
    const char* name;
    bool hasInfos;
    CpuVendor infos;
};

constexpr VendorRow kVendors[] = {
    {"GenuineIntel", "Intel Processor", true, CpuVendor::kIntel},
    {"AuthenticAMD", "AMD Processor", true, CpuVendor::kAMD},
    {"CyrixInstead", "Cyrix Processor", true, CpuVendor::kCyrix},
    {"CentaurHauls", "VIA Processor", true, CpuVendor::kVIA},
    {"GenuineTMx86", "Transmeta Processor", true, CpuVendor::kTransmeta},
    {"UMC UMC UMC", "UMC Processor", false, CpuVendor::kIntel},
    {"NexGenDriven", "NexGen Processor", false, CpuVendor::kIntel},
    {"RiseRiseRise", "Rise Processor", false, CpuVendor::kIntel},
    {"SiS SiS SiS", "SiS Processor", false, CpuVendor::kIntel},
    {"Geode by NSC", "National Semiconductor Processor", false, CpuVendor::kIntel},
    {"Vortex86 SoC", "DM&P Processor", true, CpuVendor::kDMP},
};

}  // namespace

CCPUThread::CCPUThread() = default;

// tscTimer is left alone, because the library's timer list received it in ReadLeaves.
CCPUThread::~CCPUThread() {
    caches_.DeleteAll();
    msrs_.DeleteAll();
    delete vendorInfos_;
    delete familyInfos_;
}

int CCPUThread::CanIdentify() {
    // The platform's identification instruction always completes.
    (void)Leaf(0);
    return 1;
}

int CCPUThread::PinToProcessor(std::uint32_t ms) {
    // A logical number the 64-bit mask cannot hold pins nothing (and so fails).
    std::uint64_t bit = topology::AffinityBit(logicalNumber);
    int pinned = bit != 0 ? topology::SetProcessAffinity(bit) : 0;
    if (ms > 0) platform::Current().Sleep(ms);
    return pinned;
}

int CCPUThread::Detect() {
    if (!CanIdentify()) return 0;
    // Comes first because the feature probes check the leaf limits stored here, and the vendor
    // match needs the vendor string.
    ReadLeaves();
    ProbeFeatures();
    MapLocalAPIC();
    RavloSDK* library = RavloSDK::GetInstance();
    if (library != nullptr && library->FindACPITimer() != nullptr) capabilities |= kCapACPITimer;
    // Comes last so that the knowledge object scans a thread whose fields are already filled.
    ApplyVendorTable();
    return 1;
}

void CCPUThread::ReadLeaves() {
    Regs r = Leaf(0);
    // CPUID spreads the vendor string over ebx, edx, ecx in that order: "Genu", "ineI", "ntel".
    std::memcpy(vendor, &r.ebx, 4);
    std::memcpy(vendor + 4, &r.edx, 4);
    std::memcpy(vendor + 8, &r.ecx, 4);
    vendor[12] = 0;
    maxStandardLeaf = r.eax;
    if (maxStandardLeaf >= 1) {
        r = Leaf(1);
        // Bit 4 announces the time-stamp counter. If the timer cannot be created or listed,
        // tscTimer stays unset and MeasureTSCClock answers -1.
        if (Bit(r.edx, 4)) {
            RavloSDK* library = RavloSDK::GetInstance();
            CTList<CTimer>* timers = library != nullptr ? library->GetTimerList() : nullptr;
            auto* timer = timers != nullptr ? new (std::nothrow) CTSCCounter : nullptr;
            if (timer != nullptr && timers->Add(timer) != nullptr) tscTimer = timer;
            else delete timer;
        }
        // These are the base fields; extended family and model bits are not merged in. An eax of
        // 0x106A5 gives family 6, model 10, stepping 5 and signature 0x6A5.
        family = static_cast<int>((r.eax >> 8) & 0xF);
        model = static_cast<int>((r.eax >> 4) & 0xF);
        stepping = static_cast<int>(r.eax & 0xF);
        signature = static_cast<int>(r.eax & 0xFFF);
        leaf1Ecx = static_cast<int>(r.ecx);
        leaf1Edx = static_cast<int>(r.edx);
        localApicFlag = Bit(r.edx, 9);
    }
    maxExtendedLeaf = Leaf(0x80000000).eax;
    // Without this leaf the extended fields keep their initial values.
    if (maxExtendedLeaf >= 0x80000001u) {
        r = Leaf(0x80000001);
        extendedEcx = static_cast<int>(r.ecx);
        extendedEdx = static_cast<int>(r.edx);
        nx = Bit(r.edx, 20);
    }
}

void CCPUThread::ProbeFeatures() {
    for (int i = 0; i < kFeatureCount; ++i) {
        const FeatureProbe& probe = kProbes[i];
        // Asking for a leaf above the processor's limit can return unrelated data, and its bits
        // would pass for features. Standard and extended leaves have separate limits, hence the
        // separate tests.
        bool present = probe.leaf == 1   ? maxStandardLeaf != 0
                       : probe.leaf == 7 ? maxStandardLeaf >= 7
                                         : maxExtendedLeaf >= probe.leaf;
        if (!present) {
            features[i] = 0;
            continue;
        }
        Regs r = Leaf(probe.leaf);
        // The row {7, kEbx, 5} thus reads bit 5 of ebx from leaf 7.
        std::uint32_t word = probe.reg == kEbx ? r.ebx : probe.reg == kEcx ? r.ecx : r.edx;
        features[i] = Bit(word, probe.bit);
    }
}

void CCPUThread::ApplyVendorTable() {
    const VendorRow* row = nullptr;
    for (const VendorRow& candidate : kVendors)
        if (std::strcmp(vendor, candidate.vendor) == 0) {
            row = &candidate;
            break;
        }
    // An unknown vendor is named after its raw string and gets no knowledge object or class code
    // here.
    if (row == nullptr) {
        FormatText(name, kTextSize, "%s Processor", vendor);
        return;
    }
    FormatText(name, kTextSize, "%s", row->name);
    if (!row->hasInfos) return;
    // Attach replaces this code with the knowledge object's own, so it lasts when no object can be
    // created or attached.
    if (row->infos == CpuVendor::kCyrix) classCode = 0x4000000;
    CCPUInfos* infos = CreateVendorInfos(row->infos);
    // Attach refuses an object before storing it, so deleting it here cannot leave a dangling
    // slot.
    if (infos != nullptr && !AttachVendorInfos(infos)) delete infos;
}

// Takes ownership of infos when it returns 1; on 0 the caller keeps it. The slot and class code
// are set before the scans, which receive this thread and can thus see the new state. Attaching a
// family object after a vendor object replaces the class code with the family's. Attaching the
// object already in the slot keeps it and repeats the scans.
int CCPUThread::Attach(CCPUInfos* infos, int level, CCPUInfos*& slot) {
    if (infos == nullptr || infos->GetLevel() != level) return 0;
    classCode = infos->GetClassCode();
    if (slot != infos) delete slot;
    slot = infos;
    infos->ScanFeatures(this);
    infos->ScanCaches(this);
    infos->Identify(this);
    return 1;
}

int CCPUThread::AttachVendorInfos(CCPUInfos* infos) { return Attach(infos, CCPUInfos::kVendorLevel, vendorInfos_); }
int CCPUThread::AttachFamilyInfos(CCPUInfos* infos) { return Attach(infos, CCPUInfos::kFamilyLevel, familyInfos_); }
