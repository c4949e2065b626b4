// Inner parts of the machine shared by its source files.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/readers/dumps.h"
#include "sim/schedule.h"

namespace sim {

struct MsrEntry {
    std::uint32_t index;
    std::uint64_t value;
    bool fault;
};

// Counters that move with time; all share one base time per logical processor.
enum Counter { kAperf, kMperf, kFixed0, kFixed1, kFixed2, kPmc0, kCounterCount = kPmc0 + 4 };
// kBus: unhalted cycles of the bus (reference) clock, the reference count scaled by bus/nominal.
enum class Source { kNone, kActual, kReference, kBus };

struct SimCpu {
    int index = 0, package = 0;
    std::uint32_t apicId = 0;
    std::vector<CpuidLeaf> leaves;  // sorted by (leaf, subleaf); immutable
    std::uint32_t maxBasic = 0, maxExtended = 0;
    std::uint32_t microcode = 0;
    const Schedule* normal = nullptr;
    const Schedule* capped = nullptr;

    std::atomic<bool> leafLimit{false}, turboOff{false}, microcodePending{false};

    std::mutex mutex;  // guards everything below
    std::vector<MsrEntry> msrs;  // sorted by index
    const Schedule* active = nullptr;
    double nominalMhz = 0;
    bool spinning = false;  // counting every cycle at spinMhz since the epoch
    double spinMhz = 0;
    std::uint64_t epochNs = 0;
    double epochActual = 0, epochReference = 0;        // continuous integrals at the epoch
    double epochSchedActual = 0, epochSchedReference = 0;  // the schedule's own at the epoch
    std::uint64_t baseNs = 0;
    double baseActual = 0, baseReference = 0;
    std::uint64_t base[kCounterCount] = {};
    double tscOffset = 0;
    std::uint64_t fixedCtrl = 0, globalCtrl = 0;
    std::uint64_t eventSelect[4] = {};

    MsrEntry* Find(std::uint32_t msr);
    void Integrals(std::uint64_t ns, double& actual, double& reference) const;
};

}  // namespace sim
