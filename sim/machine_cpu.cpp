// The logical processors: identification leaves with their side effects, the register
// bank, and the counters that the workload drives.
#include <algorithm>
#include <cmath>

#include "sim/machine.h"
#include "sim/machine_internal.h"

namespace sim {

namespace {

bool HasSubleaves(std::uint32_t leaf) {
    return leaf == 4 || leaf == 7 || leaf == 0xB || leaf == 0xD || leaf == 0xF || leaf == 0x10 ||
           leaf == 0x8000001D;
}

const CpuidLeaf* FindLeaf(const std::vector<CpuidLeaf>& leaves, std::uint32_t leaf, std::uint32_t sub) {
    auto it = std::lower_bound(leaves.begin(), leaves.end(), std::pair{leaf, sub},
                               [](const CpuidLeaf& l, const std::pair<std::uint32_t, std::uint32_t>& k) {
                                   return l.leaf != k.first ? l.leaf < k.first : l.subleaf < k.second;
                               });
    if (it == leaves.end() || it->leaf != leaf || it->subleaf != sub) return nullptr;
    return &*it;
}

}  // namespace

MsrEntry* SimCpu::Find(std::uint32_t msr) {
    auto it = std::lower_bound(msrs.begin(), msrs.end(), msr,
                               [](const MsrEntry& e, std::uint32_t k) { return e.index < k; });
    return it != msrs.end() && it->index == msr ? &*it : nullptr;
}

void SimCpu::Integrals(std::uint64_t ns, double& actual, double& reference) const {
    if (spinning) {
        const double dt = ns > epochNs ? double(ns - epochNs) : 0.0;  // cycles = MHz x ns / 1000
        actual = epochActual + spinMhz * dt / 1000.0;
        reference = epochReference + nominalMhz * dt / 1000.0;
        return;
    }
    ScheduleState s = active->At(ns);
    actual = epochActual + (s.actual - epochSchedActual);
    reference = epochReference + (s.reference - epochSchedReference);
}

std::uint32_t Machine::ApicId(int cpu) const {
    return cpu >= 0 && cpu < ProcessorCount() ? cpus_[cpu]->apicId : 0;
}

void Machine::Cpuid(int cpu, std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    if (cpu < 0 || cpu >= ProcessorCount()) return;
    SimCpu& c = *cpus_[cpu];
    const bool intel = vendor_ == Vendor::kIntel;
    // IA32_MISC_ENABLE bit 22 (limit CPUID maxval) makes leaf 0 report 3.
    std::uint32_t maxBasic = c.maxBasic;
    if (intel && c.leafLimit.load(std::memory_order_relaxed) && maxBasic > 3) maxBasic = 3;
    std::uint32_t want = leaf, sub = subleaf;
    bool extended = leaf >= 0x80000000u;
    if ((!extended && leaf > maxBasic) || (extended && leaf > c.maxExtended) ||
        (leaf >= 0x40000000u && leaf < 0x80000000u)) {
        if (!intel) return;  // AMD answers zeros
        want = maxBasic, sub = 0;  // Intel answers the highest basic leaf
    }
    const CpuidLeaf* l = FindLeaf(c.leaves, want, HasSubleaves(want) ? sub : 0);
    if (l) {
        regs[0] = l->eax, regs[1] = l->ebx, regs[2] = l->ecx, regs[3] = l->edx;
    }
    if (want == 0) regs[0] = maxBasic;
    if (want == 0xB) {
        if (!l) regs[2] = sub & 0xFF;
        regs[3] = c.apicId;
    }
    if (want == 6 && intel && turboCapable_) {
        // Leaf 6 EAX bit 1 reports turbo while IA32_MISC_ENABLE bit 38 lets it run.
        if (c.turboOff.load(std::memory_order_relaxed)) regs[0] &= ~2u;
        else regs[0] |= 2u;
    }
    if (want == 1 && c.microcodePending.exchange(false, std::memory_order_acq_rel)) {
        // Writing IA32_BIOS_SIGN_ID and executing leaf 1 loads the revision (Intel SDM 9.11.7).
        std::lock_guard<std::mutex> lock(c.mutex);
        if (MsrEntry* e = c.Find(0x8B)) e->value = (std::uint64_t(c.microcode) << 32) | (e->value & 0xFFFFFFFFu);
    }
}

std::uint64_t Machine::ReadTsc(int cpu) {
    std::uint64_t now = clock_.TimerReadNs();
    if (cpu < 0 || cpu >= ProcessorCount()) return 0;
    SimCpu& c = *cpus_[cpu];
    std::lock_guard<std::mutex> lock(c.mutex);
    return std::uint64_t(c.tscOffset + nominalMhz_ * double(now) / 1000.0);
}

double Machine::ClockAt(int cpu, std::uint64_t ns) {
    if (cpu < 0 || cpu >= ProcessorCount()) return -1.0;
    SimCpu& c = *cpus_[cpu];
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.active->At(ns).mhz;
}

double Machine::Temperature(SimCpu& c, std::uint64_t now) {
    ScheduleState s = c.active->At(now);
    double load = nominalMhz_ > 0 ? s.busy * s.mhz / nominalMhz_ : s.busy;
    return 32.0 + 38.0 * std::min(load, 1.3);
}

std::uint64_t Machine::EnergyCounter(int package, std::uint32_t index) {
    // Package energy = idle share of the TDP plus a share per unhalted cycle; the cores'
    // plane takes most of the dynamic part, the graphics plane a small constant.
    const std::uint64_t now = clock_.NowNs();
    double cycles = 0.0;
    int count = 0;
    for (auto& cpu : cpus_) {
        if (cpu->package != package) continue;
        std::lock_guard<std::mutex> lock(cpu->mutex);
        double a = 0, r = 0;
        cpu->Integrals(now, a, r);
        cycles += a;
        ++count;
    }
    const double seconds = double(now) / 1e9;
    const double fullCycles = std::max(1.0, double(count) * nominalMhz_ * 1e6);
    const double dynamic = 0.8 * tdpWatts_ * cycles / fullCycles;  // joules
    double joules = 0.0;
    if (index == 0x611) joules = 0.12 * tdpWatts_ * seconds + dynamic;
    else if (index == 0x639) joules = 0.02 * tdpWatts_ * seconds + 0.85 * dynamic;
    else joules = 0.5 * seconds;  // 0x641
    unsigned unitBits = 16;  // MSR_RAPL_POWER_UNIT bits 12:8: energy in 1/2^n J
    {
        SimCpu& first = *cpus_.front();
        std::lock_guard<std::mutex> lock(first.mutex);
        if (MsrEntry* u = first.Find(0x606)) unitBits = unsigned((u->value >> 8) & 0x1F);
    }
    return std::uint64_t(joules * double(1ull << unitBits)) & 0xFFFFFFFFu;
}

void Machine::SetSpinning(int cpu, bool on) {
    if (cpu < 0 || cpu >= ProcessorCount()) return;
    SimCpu& c = *cpus_[cpu];
    const std::uint64_t now = clock_.NowNs();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.spinning == on) return;
    // A new epoch keeps every counter continuous across the change.
    c.Integrals(now, c.epochActual, c.epochReference);
    ScheduleState s = c.active->At(now);
    c.epochNs = now;
    c.epochSchedActual = s.actual;
    c.epochSchedReference = s.reference;
    c.spinning = on;
    c.spinMhz = s.mhz;
}

void Machine::SetTurbo(SimCpu& c, bool off, std::uint64_t now) {
    // Caller holds c.mutex. A new epoch keeps every counter continuous.
    if (c.turboOff.load(std::memory_order_relaxed) == off) return;
    c.Integrals(now, c.epochActual, c.epochReference);
    c.active = off ? c.capped : c.normal;
    ScheduleState s = c.active->At(now);
    c.epochNs = now;
    c.epochSchedActual = s.actual;
    c.epochSchedReference = s.reference;
    c.turboOff.store(off, std::memory_order_relaxed);
}

}  // namespace sim
