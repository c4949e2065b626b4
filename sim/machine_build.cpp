// Building a machine from its profile: logical processors with their leaves, APIC ids,
// register banks and workloads. The board's firmware is laid out in firmware_layout.cpp.
#include <algorithm>
#include <bit>
#include <cmath>

#include "sim/firmware_layout.h"
#include "sim/machine.h"
#include "sim/machine_internal.h"

namespace sim {

namespace {

// Width of the field that numbers count items from 0: 1 needs 0 bits, 2 needs 1, 6 needs 3 and 8
// needs 3.
int Bits(int count) { return count <= 1 ? 0 : std::bit_width(unsigned(count - 1)); }

// Returns the first match or null; the pointer goes into the given vector, so writing through it
// changes that processor's leaves.
CpuidLeaf* Leaf(std::vector<CpuidLeaf>& leaves, std::uint32_t leaf, std::uint32_t sub = 0) {
    for (auto& l : leaves)
        if (l.leaf == leaf && l.subleaf == sub) return &l;
    return nullptr;
}

// Entries that failed in the dump are returned too; a caller that wants the value has to check
// failed.
const MsrValue* DumpMsr(const std::vector<MsrValue>& msrs, std::uint32_t index) {
    for (const auto& m : msrs)
        if (m.index == index) return &m;
    return nullptr;
}

// APIC ids and counts of a logical processor that the dump does not hold as such.
void SynthesizeTopology(std::vector<CpuidLeaf>& leaves, bool amd, std::uint32_t apic, int cores, int threads,
                        int core) {
    const int perPackage = cores * threads;
    if (CpuidLeaf* l = Leaf(leaves, 1)) {
        // EBX holds the APIC id in bits 31:24 and the logical processors per package in 23:16; the
        // low half is kept from the dump.
        l->ebx = (l->ebx & 0x0000FFFFu) | (apic << 24) | (std::uint32_t(perPackage & 0xFF) << 16);
        // Bit 28 tells software that the count in EBX is meaningful.
        if (perPackage > 1) l->edx |= 1u << 28;
    }
    for (auto& l : leaves) {
        if (l.leaf == 4 && !amd && (l.eax & 0x1F) != 0)  // cores per package in EAX 31:26
            l.eax = (l.eax & 0x03FFFFFFu) | (std::uint32_t(cores - 1) << 26);
        // Subleaf 0 describes threads and 1 cores. EAX is how far to shift the APIC id to reach
        // the next level. With 4 cores of 2 threads, the shifts are 1 and 3 and the counts 2 and
        // 8.
        if (l.leaf == 0xB && l.subleaf <= 1) {
            const bool thread = l.subleaf == 0;
            l.eax = std::uint32_t(thread ? Bits(threads) : Bits(threads) + Bits(cores));
            l.ebx = std::uint32_t(thread ? threads : perPackage);
            l.ecx = (thread ? 0x100u : 0x200u) | l.subleaf;
        }
        if (l.leaf == 0x8000001E) {
            l.eax = apic;
            l.ebx = (l.ebx & ~0xFFFFu) | (std::uint32_t(threads - 1) << 8) | std::uint32_t(core & 0xFF);
        }
        // The field stores the count less one, so 8 processors are written as 7.
        if (l.leaf == 0x80000008 && amd) l.ecx = (l.ecx & ~0xFFu) | std::uint32_t(perPackage - 1);
    }
}

// Decodes an AMD P-state register: frequency id in bits 5:0, divisor exponent in 8:6. Id 16 with
// exponent 1 gives 100 * 32 / 2 = 1600 MHz.
double PstateMhz(std::uint64_t def) {
    return 100.0 * (double(def & 0x3F) + 16.0) / std::pow(2.0, double((def >> 6) & 7));
}

}  // namespace

// Machine names this struct as a friend, which lets Processors fill its private members directly.
struct MachineBuilder {
    static bool Processors(Machine& m, const Profile& p, std::string* error);
};

Machine::Machine(bool virtualClock) : clock_(virtualClock) {}
Machine::~Machine() = default;

bool MachineBuilder::Processors(Machine& m, const Profile& p, std::string* error) {
    const auto& dump = p.cpuid.cpus;
    const int n = int(dump.size());
    const int threads = p.threads, packages = p.packages;
    // A missing core count is worked out from the dump: 8 dumped processors in 1 package with 2
    // threads per core make 4 cores.
    const int cores = p.cores > 0 ? p.cores : std::max(1, n / (packages * threads));
    const int total = packages * cores * threads;
    if (total < 1 || total > 64) {
        if (error) *error = "topology: 1 to 64 logical processors";
        return false;
    }
    // When the counts differ, dumped processors are reused or left out, so their own APIC ids and
    // counts would not fit the topology.
    const bool synthesize = n != total;
    m.cpusPerPackage_ = cores * threads;

    // Machine-wide facts from the first logical processor.
    std::vector<CpuidLeaf> first = dump[0].leaves;
    const CpuidLeaf* l0 = Leaf(first, 0);
    const CpuidLeaf* l1 = Leaf(first, 1);
    if (!l0 || !l1) {
        if (error) *error = "cpuid: leaves 0 and 1 are missing";
        return false;
    }
    if (l0->ebx == 0x756E6547u) m.vendor_ = Vendor::kIntel;        // "Genu"
    else if (l0->ebx == 0x68747541u) m.vendor_ = Vendor::kAmd;     // "Auth"
    const bool intel = m.vendor_ == Vendor::kIntel, amd = m.vendor_ == Vendor::kAmd;
    const std::uint32_t family = (l1->eax >> 8) & 0xF;
    // The extended model bits count only for families 6 and 15. EAX 0x106A5 has family 6, model
    // 0xA and extended part 0x10, which gives 0x1A.
    const std::uint32_t model = ((l1->eax >> 4) & 0xF) | (family == 6 || family == 15 ? (l1->eax >> 12) & 0xF0 : 0);
    // These are Core 2 models; their highest ratio is taken from register 0x198 below instead of
    // 0xCE.
    m.core2Ratio_ = intel && family == 6 && (model == 15 || model == 22 || model == 23 || model == 29);

    const std::vector<MsrValue>* msrs = nullptr;
    // The first processor with any registers lends them to those dumped without.
    for (const auto& c : dump)
        if (!c.msrs.empty()) { msrs = &c.msrs; break; }
    static const std::vector<MsrValue> kNone;
    const std::vector<MsrValue>& bank = msrs ? *msrs : kNone;

    m.busMhz_ = p.busMhz > 0 ? p.busMhz : 100.0;
    m.tdpWatts_ = p.tdpWatts;
    m.kernelShare_ = p.kernelShare;
    double maxNonTurbo = p.maxNonTurboMultiplier;
    // The profile's own figure wins; a register is consulted only when there is none, and one that
    // failed in the dump is passed over.
    if (maxNonTurbo <= 0) {
        const MsrValue* ce = DumpMsr(bank, 0xCE);
        const MsrValue* st = DumpMsr(bank, 0x198);
        const MsrValue* p0 = DumpMsr(bank, 0xC0010064);
        if (intel && !m.core2Ratio_ && ce && !ce->failed) maxNonTurbo = double((ce->value >> 8) & 0xFF);
        else if (m.core2Ratio_ && st && !st->failed)
            maxNonTurbo = double((st->value >> 40) & 0x1F) + ((st->value >> 46) & 1 ? 0.5 : 0.0);
        else if (amd && p0 && !p0->failed) maxNonTurbo = PstateMhz(p0->value) / m.busMhz_;
    }
    // In order of preference: the given clock, ratio times bus clock, then 1000 MHz.
    m.nominalMhz_ = p.nominalMhz > 0 ? p.nominalMhz : (maxNonTurbo > 0 ? maxNonTurbo * m.busMhz_ : 1000.0);
    // With neither a ratio nor a clock known and a 100 MHz bus, this gives 1000 / 100 = 10, so the
    // ratio is not left at zero.
    m.maxNonTurbo_ = maxNonTurbo > 0 ? maxNonTurbo : m.nominalMhz_ / m.busMhz_;

    const CpuidLeaf* l6 = Leaf(first, 6);
    const CpuidLeaf* la = Leaf(first, 0xA);
    const CpuidLeaf* le7 = Leaf(first, 0x80000007);
    m.hasAperf_ = l0->eax >= 6 && l6 && (l6->ecx & 1);
    if (intel && la && l0->eax >= 0xA) {
        const int version = int(la->eax & 0xFF);
        // Capped at 4, and the fixed counters at 3, to match the slots the loops below fill for
        // each processor.
        m.pmcCount_ = std::min(4, int((la->eax >> 8) & 0xFF));
        // The fixed-counter field is defined only from version 2 of the monitoring leaf on.
        m.fixedCount_ = version >= 2 ? std::min(3, int(la->edx & 0x1F)) : 0;
    } else if (amd) {
        m.pmcCount_ = 4;
    }
    m.rapl_ = intel && (DumpMsr(bank, 0x606) || DumpMsr(bank, 0x611));
    for (const auto& r : p.registers) m.rapl_ |= intel && (r.index == 0x606 || r.index == 0x611) && !r.fault;
    // A negative setting means the profile leaves the question to the registers and leaves.
    if (p.turboCapable >= 0) {
        m.turboCapable_ = p.turboCapable == 1;
    } else if (intel) {
        const MsrValue* tr = DumpMsr(bank, 0x1AD);
        // The leaf 6 flag reads 0 when turbo was switched off on the dumped machine, so a one-core
        // turbo ratio in 0x1AD above the non-turbo maximum counts as well.
        m.turboCapable_ = (l6 && (l6->eax & 2)) ||
                          (tr && !tr->failed && double(tr->value & 0xFF) > m.maxNonTurbo_ && !m.core2Ratio_);
    } else if (amd) {
        m.turboCapable_ = le7 && ((le7->edx >> 9) & 1);
    }

    // One schedule pair (turbo allowed, turbo off) per distinct workload.
    const double cap = m.maxNonTurbo_ * m.busMhz_;
    std::vector<WorkloadStep> fallback{{1000.0, m.nominalMhz_, 0.0, 0.5}};
    const std::vector<WorkloadStep>& all = p.workloadAll.empty() ? fallback : p.workloadAll;
    // The machine owns the schedules through unique_ptr, so the raw pointers returned stay valid
    // while the vector grows.
    auto schedules = [&](const std::vector<WorkloadStep>& steps) {
        m.schedules_.push_back(std::make_unique<Schedule>(steps, m.busMhz_, m.nominalMhz_, 0.0));
        m.schedules_.push_back(std::make_unique<Schedule>(steps, m.busMhz_, m.nominalMhz_, cap));
        return std::pair{m.schedules_[m.schedules_.size() - 2].get(), m.schedules_.back().get()};
    };
    auto common = schedules(all);

    for (int i = 0; i < total; ++i) {
        auto cpu = std::make_unique<SimCpu>();
        SimCpu& c = *cpu;
        c.index = i;
        // Threads vary fastest, then cores, then packages. With 4 cores of 2 threads, i = 13 is
        // thread 1 of core 2 in package 1.
        const int thread = i % threads, core = (i / threads) % cores, package = i / (threads * cores);
        c.package = package;
        // With fewer dumped processors than needed the dump is cycled through; the copy lets each
        // processor's leaves be changed separately.
        c.leaves = dump[i % n].leaves;
        std::sort(c.leaves.begin(), c.leaves.end(), [](const CpuidLeaf& a, const CpuidLeaf& b) {
            return a.leaf != b.leaf ? a.leaf < b.leaf : a.subleaf < b.subleaf;
        });
        if (synthesize) {
            // Each level gets a whole number of bits. Thread 1 of core 2 in package 1 with 4 cores
            // of 2 threads is 8 + 4 + 1 = 13; with 6 cores the package starts at bit 4, so ids
            // have gaps.
            c.apicId = std::uint32_t(package << (Bits(cores) + Bits(threads)) | core << Bits(threads) | thread);
            SynthesizeTopology(c.leaves, amd, c.apicId, cores, threads, core);
        } else if (const CpuidLeaf* own = Leaf(c.leaves, 1)) {
            c.apicId = own->ebx >> 24;
        }
        if (const CpuidLeaf* b = Leaf(c.leaves, 0)) c.maxBasic = b->eax;
        if (const CpuidLeaf* e = Leaf(c.leaves, 0x80000000)) c.maxExtended = e->eax;

        const std::vector<MsrValue>& own = dump[i % n].msrs.empty() ? bank : dump[i % n].msrs;
        for (const auto& v : own) c.msrs.push_back({v.index, v.value, v.failed});
        // The profile's registers go over the dump's, and a negative cpu applies to all
        // processors.
        for (const auto& r : p.registers) {
            if (r.cpu >= 0 && r.cpu != i) continue;
            MsrEntry* e = nullptr;
            for (auto& x : c.msrs)
                if (x.index == r.index) e = &x;
            if (e) *e = {r.index, r.value, r.fault};
            else c.msrs.push_back({r.index, r.value, r.fault});
        }
        std::sort(c.msrs.begin(), c.msrs.end(), [](const MsrEntry& a, const MsrEntry& b) { return a.index < b.index; });
        // std::unique drops only neighbouring duplicates, so the sort above has to come first.
        c.msrs.erase(std::unique(c.msrs.begin(), c.msrs.end(),
                                 [](const MsrEntry& a, const MsrEntry& b) { return a.index == b.index; }),
                     c.msrs.end());

        // Gives the register's starting value, or the fallback when it is absent or faults.
        auto initial = [&](std::uint32_t index, std::uint64_t fallbackValue) {
            MsrEntry* e = c.Find(index);
            return e && !e->fault ? e->value : fallbackValue;
        };
        if (MsrEntry* mc = c.Find(0x8B)) c.microcode = std::uint32_t(mc->value >> 32);
        // Counters start from the values in the dump, so a reader sees them go on from there
        // instead of from zero.
        c.tscOffset = double(initial(0x10, 0));
        c.base[kAperf] = initial(0xE8, 0);
        c.base[kMperf] = initial(0xE7, 0);
        for (int f = 0; f < 3; ++f) c.base[kFixed0 + f] = initial(0x309 + f, 0);
        c.fixedCtrl = initial(0x38D, 0);
        // Unless recorded, every programmable counter starts enabled: 4 counters give the mask
        // 0xF.
        c.globalCtrl = initial(0x38F, (1ull << m.pmcCount_) - 1);
        for (int k = 0; k < 4; ++k) {
            // Select and count registers are numbered in a row; for k = 2 they are 0xC0010002 and
            // 0xC0010006 on AMD, 0x188 and 0xC3 on Intel.
            c.eventSelect[k] = initial(amd ? 0xC0010000u + k : 0x186u + k, 0);
            c.base[kPmc0 + k] = initial(amd ? 0xC0010004u + k : 0xC1u + k, 0);
        }
        auto pair = common;
        // A workload named for this processor replaces the common one; if several name it, the
        // last wins.
        for (const auto& [which, steps] : p.workloadPerCpu)
            if (which == i) pair = schedules(steps);
        c.normal = pair.first;
        c.capped = pair.second;
        c.nominalMhz = m.nominalMhz_;
        bool off = false;
        if (intel) {
            std::uint64_t misc = initial(0x1A0, 0);
            // Bit 22 of the Intel register limits the CPUID leaves reported, and bit 38 switches
            // turbo off.
            c.leafLimit.store((misc >> 22) & 1);
            // The switch counts only on a machine that has turbo, so others stay on the normal
            // schedule.
            off = ((misc >> 38) & 1) && m.turboCapable_;
        } else if (amd) {
            // On AMD, bit 25 set means that boost is disabled.
            off = ((initial(0xC0010015, 0) >> 25) & 1) && m.turboCapable_;
        }
        c.turboOff.store(off);
        // The active schedule has to agree with turboOff from the start.
        c.active = off ? c.capped : c.normal;
        m.cpus_.push_back(std::move(cpu));
    }
    // The low 12 bits hold flags and not address: 0xFEE00900 gives 0xFEE00000.
    if (MsrEntry* apic = m.cpus_[0]->Find(0x1B)) m.apicBase_ = apic->value & 0xFFFFF000u;
    return true;
}

// Fills the machine in steps: processors, then ports and PCI, then firmware, then faults. A step
// that fails returns null, and the unique_ptr frees what was built so far.
std::unique_ptr<Machine> Machine::Build(const Profile& profile, bool virtualClock, std::string* error) {
    std::unique_ptr<Machine> m(new Machine(virtualClock));
    if (!MachineBuilder::Processors(*m, profile, error)) return nullptr;
    m->driverVersion_.store(profile.driverVersion);
    m->pmStart_ = profile.pmTimerStart;
    m->superIoPort_ = profile.superIoIndexPort;
    for (const auto& [reg, value] : profile.superIoRegisters) m->superIo_[reg] = value;
    for (const auto& f : profile.pci) {
        // Device 31, function 3 on bus 0 gives 31 * 8 + 3 = 0xFB.
        std::uint32_t key = f.bus << 8 | f.device << 3 | f.function;
        auto it = std::find_if(m->pci_.begin(), m->pci_.end(), [&](const PciFunction& x) { return x.key == key; });
        if (it != m->pci_.end()) it->config = f.config;  // a later entry replaces an earlier one
        else m->pci_.push_back({key, f.config});
    }
    // Keeps the key order that the machine's PCI list promises, whatever order the profile uses.
    std::sort(m->pci_.begin(), m->pci_.end(), [](const PciFunction& a, const PciFunction& b) { return a.key < b.key; });

    FirmwareLayout layout;
    if (!LayOutFirmware(profile, layout, error)) return nullptr;
    for (auto& r : layout.regions) m->memory_.push_back({r.base, std::move(r.bytes)});
    // The layout adds regions in the order they are placed, while the machine's memory list is
    // kept sorted by base.
    std::sort(m->memory_.begin(), m->memory_.end(), [](const Region& a, const Region& b) { return a.base < b.base; });
    m->acpi_ = std::move(layout.tables);
    m->rawSmbios_ = std::move(layout.rawSmbios);
    m->pmPort_ = layout.pmTimerPort;
    m->hpetBase_ = layout.hpetBase;
    // Without a usable HPET table the id is 0, and the machine keeps its default.
    if (layout.hpetId) m->hpetId_ = layout.hpetId;
    m->ecamBase_ = layout.ecamBase;
    m->ecamStartBus_ = layout.ecamStartBus;
    m->ecamEndBus_ = layout.ecamEndBus;

    // The meaning of code depends on the kind: a request code, a register index or a port number.
    for (const auto& f : profile.faults) {
        switch (f.kind) {
        case FaultEntry::kRequest: m->faults_.FailRequest(f.code, f.error); break;
        case FaultEntry::kRegister: m->faults_.FailRegister(f.cpu, f.code); break;
        case FaultEntry::kPort: m->faults_.FailPort(std::uint16_t(f.code)); break;
        case FaultEntry::kMemory: m->faults_.FailMemory(f.address, f.size); break;
        case FaultEntry::kService: m->faults_.FailService(f.name, f.error); break;
        case FaultEntry::kLock: break;  // the platform holds those
        }
    }
    return m;
}

}  // namespace sim
