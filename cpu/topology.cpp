#include "cpu/topology.h"

#include "platform/platform.h"

namespace topology {

int ShiftFor(int count) {
    int k = 0;
    while (k < 31 && (1 << k) < count) ++k;
    return k;
}

Ids DeriveIds(int apicId, int logicalPerPackage, int coresPerPackage) {
    int cores = coresPerPackage >= 1 ? coresPerPackage : 1;
    int k1 = ShiftFor(logicalPerPackage);
    int k2 = ShiftFor(logicalPerPackage / cores);
    // The local part is the whole id below the package bits, so ids wider than 8 bits
    // still split into package, core and SMT ids.
    int local = apicId & ((1 << k1) - 1);
    Ids ids;
    ids.package = apicId >> k1;
    ids.core = local >> k2;
    ids.smt = local & ((1 << k2) - 1);
    return ids;
}

int CacheMask(int sharedBy) {
    unsigned mask = static_cast<unsigned>(sharedBy > 1 ? sharedBy - 1 : 0);
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    return static_cast<int>(mask);
}

int SetProcessAffinity(std::uint64_t mask) {
    platform::Platform& p = platform::Current();
    if (!p.HasSetProcessAffinityMask()) return 0;
    return p.SetProcessAffinityMask(mask) ? 1 : 0;
}

}  // namespace topology
