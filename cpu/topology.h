// The arithmetic of topology building: ids from an APIC id and the per-package counts,
// and the APIC-id mask of a cache shared by several logical processors.
#pragma once

#include <cstdint>

namespace topology {

// Smallest k with 2^k >= count (0 for a count of 1 or less).
int ShiftFor(int count);

struct Ids {
    int package = -1;
    int core = -1;
    int smt = -1;
};

// L logical processors and C cores per package (a C of 0 or below counts as 1).
Ids DeriveIds(int apicId, int logicalPerPackage, int coresPerPackage);

// Smallest 2^n - 1 at or above sharedBy - 1 (0 for a cache of one logical processor).
int CacheMask(int sharedBy);

// The process-affinity bit of a logical number; 0 for a number the mask cannot hold.
constexpr std::uint64_t AffinityBit(int logicalNumber) {
    return logicalNumber >= 0 && logicalNumber < 64 ? std::uint64_t{1} << logicalNumber : 0;
}

// SetProcessAffinityMask of the current process: 0 when the call is missing or fails.
int SetProcessAffinity(std::uint64_t mask);

// Most package ids topology building keeps.
constexpr int kMaxPackages = 32;

}  // namespace topology
