// Model-specific registers: the dump's bank, and the registers that move with time or
// have side effects.
#include <algorithm>
#include <cmath>

#include "sim/machine.h"
#include "sim/machine_internal.h"

namespace sim {

namespace {

// Width of the fixed and programmable counters, which wrap at 2^48. APERF and MPERF use all 64
// bits.
constexpr std::uint64_t kMask48 = (1ull << 48) - 1;

// Which count a counter makes under the current set-up.
Source CounterSource(const SimCpu& c, int counter, bool amd, int fixedCount, int pmcCount) {
    // The answer follows the control registers as they are now, not as they were while the cycles
    // passed. That is why each change to them has to be preceded by Counters::Rebase.
    switch (counter) {
    case kAperf: return Source::kActual;
    case kMperf: return Source::kReference;
    case kFixed0:
    case kFixed1:
    case kFixed2: {
        int i = counter - kFixed0;
        // Counters this processor model lacks make no progress, so Value returns their base.
        if (i >= fixedCount) return Source::kNone;
        // IA32_FIXED_CTR_CTRL: two enable bits a counter; IA32_PERF_GLOBAL_CTRL bit 32 + i.
        bool on = ((c.fixedCtrl >> (4 * i)) & 3) != 0 && ((c.globalCtrl >> (32 + i)) & 1) != 0;
        if (!on) return Source::kNone;
        // Counter 2 follows the reference clock. Counter 0, instructions retired on Intel, follows
        // actual cycles as counter 1 does, so the model retires one instruction per unhalted
        // cycle.
        return i == 2 ? Source::kReference : Source::kActual;
    }
    default: {
        int i = counter - kPmc0;
        if (i >= pmcCount) return Source::kNone;
        std::uint64_t sel = c.eventSelect[i];
        // Bit 22 enables the counter, and bits 17:16 must name at least one privilege level, or
        // nothing is counted.
        bool enabled = (sel >> 22) & 1, mode = ((sel >> 16) & 3) != 0;
        if (!enabled || !mode) return Source::kNone;
        if (amd) {
            // AMD PerfEvtSel: event bits 7:0 and 35:32.
            std::uint32_t event = std::uint32_t(sel & 0xFF) | std::uint32_t((sel >> 24) & 0xF00);
            // The shift by 24 brings bits 35:32 down to 11:8, so event 0x76 with bit 32 set
            // becomes 0x176 and doesn't match. The unit mask is ignored here, unlike in the Intel
            // branch.
            return (event == 0x76 || event == 0xC0) ? Source::kActual : Source::kNone;
        }
        // The global enable is checked after the AMD branch has returned, so it gates Intel
        // counters alone.
        if (!((c.globalCtrl >> i) & 1)) return Source::kNone;
        std::uint32_t event = std::uint32_t(sel & 0xFFFF);  // unit mask and event
        if (event == 0x003C || event == 0x00C0) return Source::kActual;
        // Unhalted bus cycles (Core 2 CPU_CLK_UNHALTED.BUS; later the reference clock).
        if (event == 0x013C) return Source::kBus;
        return Source::kNone;
    }
    }
}

// The privilege levels a counter counts at: all, or only the user's or the kernel's share
// of the busy time. Event selects: bit 16 user, bit 17 kernel (Intel SDM and AMD BKDG);
// IA32_FIXED_CTR_CTRL: bit 0 kernel, bit 1 user per counter.
double ModeShare(const SimCpu& c, int counter, double kernel) {
    // APERF and MPERF match neither branch below and keep both levels, a share of 1. With a kernel
    // share of 0.25, a user-only counter gets 0.75 and a kernel-only one 0.25.
    unsigned user = 1, os = 1;
    if (counter >= kFixed0 && counter <= kFixed2) {
        const unsigned bits = unsigned(c.fixedCtrl >> (4 * (counter - kFixed0))) & 3;
        // The two bits are in the opposite order to those of the event selects, so the branches
        // can't share their decoding.
        os = bits & 1, user = (bits >> 1) & 1;
    } else if (counter >= kPmc0) {
        const unsigned bits = unsigned(c.eventSelect[counter - kPmc0] >> 16) & 3;
        user = bits & 1, os = (bits >> 1) & 1;
    }
    return (user ? 1.0 - kernel : 0.0) + (os ? kernel : 0.0);
}

// A view of one processor's counters at a single instant. It reads and changes fields that the
// processor's mutex guards, so it must be built and used while that mutex is held.
struct Counters {
    SimCpu& c;
    bool amd;
    int fixedCount, pmcCount;
    double busShare, kernelShare;
    double actual = 0, reference = 0;

    Counters(SimCpu& cpu, bool a, int f, int p, double share, double kernel, std::uint64_t now)
        : c(cpu), amd(a), fixedCount(f), pmcCount(p), busShare(share), kernelShare(kernel) {
        // Both integrals are taken once, so every value read from this object belongs to the same
        // moment.
        c.Integrals(now, actual, reference);
    }
    // Value is the base plus the growth since the last Rebase. With base 1000, 3000000 actual
    // cycles since then and a user-only share of 0.75, the result is 2251000.
    std::uint64_t Value(int counter) const {
        double grown = 0;
        switch (CounterSource(c, counter, amd, fixedCount, pmcCount)) {
        case Source::kActual: grown = actual - c.baseActual; break;
        case Source::kReference: grown = reference - c.baseReference; break;
        case Source::kBus: grown = (reference - c.baseReference) * busShare; break;
        case Source::kNone: break;
        }
        grown *= ModeShare(c, counter, kernelShare);
        // Clamped at zero because converting a negative double to an unsigned integer is
        // undefined.
        std::uint64_t v = c.base[counter] + std::uint64_t(std::max(grown, 0.0));
        return counter == kAperf || counter == kMperf ? v : v & kMask48;
    }
    // Before the set-up changes: every counter keeps its value from here on.
    void Rebase(std::uint64_t now) {
        // All values are fixed before the shared base moves, since Value still measures from the
        // old one. The time passed in must be the one the object was built with. Fractions of a
        // count are dropped here.
        for (int i = 0; i < kCounterCount; ++i) c.base[i] = Value(i);
        c.baseNs = now;
        c.baseActual = actual;
        c.baseReference = reference;
    }
};

// Registers the hardware does not let software write.
bool ReadOnly(std::uint32_t msr) {
    // WriteMsr asks this last, for registers that no earlier case handled; a listed register then
    // refuses the write even if the bank holds it.
    switch (msr) {
    case 0x17: case 0xCE: case 0x198: case 0x606: case 0x611: case 0x619: case 0x639: case 0x641:
    case 0xC0010063: case 0xC0010071:
        return true;
    default:
        return false;
    }
}

}  // namespace

// False stands for a faulting read and leaves value untouched. A break in the switch means the
// register isn't modelled for this processor, so the lookup goes on to the counter ranges and
// finally to the stored bank.
bool Machine::ReadMsr(int cpu, std::uint32_t index, std::uint64_t& value) {
    if (cpu < 0 || cpu >= ProcessorCount() || faults_.RegisterFails(cpu, index)) return false;
    SimCpu& c = *cpus_[cpu];
    const bool amd = vendor_ == Vendor::kAmd, intel = vendor_ == Vendor::kIntel;
    // Handled before the main lock because EnergyCounter locks the package's processors one by
    // one, this one included, and std::mutex can't be taken twice by a thread. The inner scope
    // releases it in time.
    if (rapl_ && intel && (index == 0x611 || index == 0x639 || index == 0x641)) {
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            MsrEntry* e = c.Find(index);
            if (e && e->fault) return false;
        }
        value = EnergyCounter(c.package, index);
        return true;
    }
    // The time stamp counter uses the same clock call and formula as ReadTsc.
    const std::uint64_t now = index == 0x10 ? clock_.TimerReadNs() : clock_.NowNs();
    std::lock_guard<std::mutex> lock(c.mutex);
    MsrEntry* e = c.Find(index);
    if (e && e->fault) return false;
    Counters k(c, amd, fixedCount_, pmcCount_, BusShare(), kernelShare_, now);
    switch (index) {
    case 0x10:
        // MHz times nanoseconds over 1000 gives ticks: 3000 MHz for 2000 ns adds 6000.
        value = std::uint64_t(c.tscOffset + nominalMhz_ * double(now) / 1000.0);
        return true;
    case 0xE7:
    case 0xE8:
        if (!hasAperf_) break;
        value = k.Value(index == 0xE7 ? kMperf : kAperf);
        return true;
    case 0x309: case 0x30A: case 0x30B:
        if (!intel || int(index - 0x309) >= fixedCount_) break;
        value = k.Value(kFixed0 + int(index - 0x309));
        return true;
    case 0x38D:
        if (!intel || fixedCount_ == 0) break;
        value = c.fixedCtrl;
        return true;
    case 0x38F:
        if (!intel || (fixedCount_ == 0 && pmcCount_ == 0)) break;
        value = c.globalCtrl;
        return true;
    case 0x198:
        if (!intel || !e) break;
        {
            // IA32_PERF_STATUS: the current ratio (Core 2: bits 12:8 and bit 14 for a half).
            double ratio = c.active->At(now).mhz / busMhz_;
            std::uint64_t v = e->value;
            if (core2Ratio_) {
                // The small addend keeps a ratio such as 7.9999999 from being cut to 7. A ratio of
                // 7.5 gives whole 7 and half 1, so 0x4700 goes into the field.
                const auto whole = std::uint64_t(ratio + 1e-6);
                const std::uint64_t half = (ratio - double(whole)) >= 0.25 ? 1 : 0;
                v = (v & ~0x5F00ull) | ((whole & 0x1F) << 8) | (half << 14);
            } else {
                // A ratio of 30 puts 0x1E into bits 15:8; the other bits come from the stored
                // value.
                v = (v & ~0xFF00ull) | ((std::uint64_t(std::lround(ratio)) & 0xFF) << 8);
            }
            value = v;
        }
        return true;
    case 0x19C:
    case 0x1B1:
        if (!intel || !e) break;
        {
            // Digital readout bits 22:16 count down from TjMax (MSR 0x1A2 bits 23:16).
            MsrEntry* t = c.Find(0x1A2);
            int tjMax = t ? int((t->value >> 16) & 0xFF) : 100;
            // With a limit of 100 and a temperature of 70 the readout is 30. The clamp keeps it
            // within the 7-bit field.
            int readout = std::clamp(tjMax - int(std::lround(Temperature(c, now))), 0, 127);
            // Bit 31 marks the reading as valid.
            value = (e->value & ~(0x7Full << 16)) | (std::uint64_t(readout) << 16) | (1ull << 31);
        }
        return true;
    case 0xC0010063:
    case 0xC0010071:
        if (!amd || !e) break;
        {
            // The P-state nearest to the workload's clock: status index and its FID/DID/VID.
            double mhz = c.active->At(now).mhz;
            int best = 0;
            double bestDiff = 1e18;
            std::uint64_t bestDef = 0;
            for (int p = 0; p < 5; ++p) {
                MsrEntry* d = c.Find(0xC0010064 + p);
                // Bit 63 is the enable bit of a P-state definition; absent or disabled ones are
                // passed over.
                if (!d || !((d->value >> 63) & 1)) continue;
                double fid = double(d->value & 0x3F), did = double((d->value >> 6) & 7);
                // FID 16 with DID 0 gives 3200 MHz, and DID 1 halves that to 1600. On a tie the
                // lower-numbered P-state stays, because the comparison below is strict.
                double cof = 100.0 * (fid + 16.0) / std::pow(2.0, did);
                if (std::fabs(cof - mhz) < bestDiff) bestDiff = std::fabs(cof - mhz), best = p, bestDef = d->value;
            }
            // The first register carries the index in bits 2:0. The second takes the low 16 bits
            // of the chosen definition and the index in bits 18:16. With no enabled P-state both
            // index and definition stay zero.
            if (index == 0xC0010063) value = (e->value & ~7ull) | std::uint64_t(best);
            else value = (e->value & ~0x7FFFFull) | (bestDef & 0xFFFF) | (std::uint64_t(best) << 16);
        }
        return true;
    default:
        break;
    }
    if (amd && index >= 0xC0010000u && index <= 0xC0010003u) {
        value = c.eventSelect[index - 0xC0010000u];
        return true;
    }
    if (amd && index >= 0xC0010004u && index <= 0xC0010007u) {
        value = k.Value(kPmc0 + int(index - 0xC0010004u));
        return true;
    }
    // The arrays behind these indices hold four entries, so pmcCount_ must not exceed 4.
    if (intel && index >= 0x186 && index < 0x186u + std::uint32_t(pmcCount_)) {
        value = c.eventSelect[index - 0x186];
        return true;
    }
    if (intel && index >= 0xC1 && index < 0xC1u + std::uint32_t(pmcCount_)) {
        value = k.Value(kPmc0 + int(index - 0xC1));
        return true;
    }
    if (!e) return false;  // no such register: the read faults
    value = e->value;
    return true;
}

// False means the write faults. Writes that alter how counters run follow one order: rebase at
// now, then change the setting.
bool Machine::WriteMsr(int cpu, std::uint32_t index, std::uint64_t value) {
    if (cpu < 0 || cpu >= ProcessorCount() || faults_.RegisterFails(cpu, index)) return false;
    SimCpu& c = *cpus_[cpu];
    const bool amd = vendor_ == Vendor::kAmd, intel = vendor_ == Vendor::kIntel;
    const std::uint64_t now = clock_.NowNs();
    if (intel && index == 0x1A0) {
        // Bit 38 (turbo disable) is one switch for the whole package.
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            MsrEntry* e = c.Find(index);
            if (!e || e->fault) return false;
            e->value = value;
            // The leaf limit in bit 22 applies to the written processor alone, and Cpuid reads it
            // without the mutex. The scope then ends so that the loop below can lock this
            // processor again.
            c.leafLimit.store((value >> 22) & 1, std::memory_order_relaxed);
        }
        const bool off = (value >> 38) & 1;
        for (auto& other : cpus_) {
            if (other->package != c.package) continue;
            std::lock_guard<std::mutex> lock(other->mutex);
            // The siblings take over bit 38 and keep the rest of their own register.
            if (MsrEntry* o = other->Find(index)) o->value = (o->value & ~(1ull << 38)) | (value & (1ull << 38));
            // Rebase and SetTurbo both need the lock of the processor they change, so each one is
            // handled under its own mutex, with the same now for the whole package.
            Counters(*other, amd, fixedCount_, pmcCount_, BusShare(), kernelShare_, now).Rebase(now);
            SetTurbo(*other, off && turboCapable_, now);
        }
        return true;
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    MsrEntry* e = c.Find(index);
    if (e && e->fault) return false;
    Counters k(c, amd, fixedCount_, pmcCount_, BusShare(), kernelShare_, now);
    auto counterWrite = [&](int counter, std::uint64_t v) {
        // The base time is shared, so the other counters are brought up to now before this one is
        // replaced. Without that, a counter that had grown by 3000000 since the last base would
        // read 3000000 right after being set to 0.
        k.Rebase(now);
        c.base[counter] = v;
        return true;
    };
    switch (index) {
    case 0x10:
        // Solves the read formula for the offset. Writing 0 at 1000000 ns on a 3000 MHz part
        // stores -3000000, and 1000 ns later the formula gives 3000.
        c.tscOffset = double(value) - nominalMhz_ * double(now) / 1000.0;
        return true;
    case 0xE7:
    case 0xE8:
        if (!hasAperf_) break;
        return counterWrite(index == 0xE7 ? kMperf : kAperf, value);
    case 0x309: case 0x30A: case 0x30B:
        if (!intel || int(index - 0x309) >= fixedCount_) break;
        return counterWrite(kFixed0 + int(index - 0x309), value & kMask48);
    case 0x38D:
        if (!intel || fixedCount_ == 0) break;
        // Cycles up to now must be credited under the old enable bits; changing them first would
        // apply the new ones to the whole stretch since the last base.
        k.Rebase(now);
        c.fixedCtrl = value;
        return true;
    case 0x38F:
        if (!intel || (fixedCount_ == 0 && pmcCount_ == 0)) break;
        k.Rebase(now);
        c.globalCtrl = value;
        return true;
    case 0x8B:
        if (!intel || !e) break;
        e->value = value;
        // Cpuid clears this flag when leaf 1 is executed and then puts the revision into the upper
        // half of the register. Until then a read returns the value just written.
        c.microcodePending.store(true, std::memory_order_release);
        return true;
    case 0xC0010015:
        if (!amd || !e) break;
        e->value = value;
        // Unlike the Intel switch, this one acts on the written processor alone, so the lock
        // already held is enough.
        k.Rebase(now);
        // HWCR bit 25: core performance boost disabled on this core.
        SetTurbo(c, ((value >> 25) & 1) && turboCapable_, now);
        return true;
    default:
        break;
    }
    if (amd && index >= 0xC0010000u && index <= 0xC0010003u) {
        // The old event's count is kept as the base, and the new event adds to it from here.
        k.Rebase(now);
        c.eventSelect[index - 0xC0010000u] = value;
        return true;
    }
    if (amd && index >= 0xC0010004u && index <= 0xC0010007u)
        return counterWrite(kPmc0 + int(index - 0xC0010004u), value & kMask48);
    if (intel && index >= 0x186 && index < 0x186u + std::uint32_t(pmcCount_)) {
        k.Rebase(now);
        c.eventSelect[index - 0x186] = value;
        return true;
    }
    if (intel && index >= 0xC1 && index < 0xC1u + std::uint32_t(pmcCount_))
        return counterWrite(kPmc0 + int(index - 0xC1), value & kMask48);
    // What is left is plain storage: a register must exist in the bank to be written, and the new
    // value has no side effect here.
    if (!e || ReadOnly(index)) return false;
    e->value = value;
    return true;
}

}  // namespace sim
