// Intel identification-leaf decoders: cache descriptors from leaf 2, the deterministic
// cache walk of leaf 4, the L2 of leaf 0x80000006, the brand string of leaves
// 0x80000002-4 and the topology walk of leaf 0xB. Pure functions over register values;
// the walks ask for sub-leaves through a callable and stop at a fixed bound.
#pragma once

#include <cstdint>

namespace ravlo {

struct CpuidRegs {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// The fields of one cache descriptor; -1 is unknown, shared-by starts at 1.
struct CacheRecord {
    int level = -1;
    int type = -1;        // 1 data, 2 instruction, 3 unified, 4 trace
    int sizeKb = -1;      // trace caches: thousands of micro-operations
    int sharedBy = 1;
    int lineSize = -1;
    int ways = -1;        // 255: fully associative
    int sets = -1;
    int partitions = -1;
    std::int8_t descriptor = -1;
};

// The descriptors of one logical processor, identified by (level, type).
struct CacheList {
    static constexpr int kCapacity = 16;
    CacheRecord items[kCapacity];
    int count = 0;

    CacheRecord* Find(int level, int type);
    // Appends a copy; 0 when the list is full.
    int Add(const CacheRecord& record);
};

enum : int {
    kCacheCodeListFull = 1,    // more distinct caches than the list holds
    kCacheCodeUnbounded = 2,   // no terminating sub-leaf within the bound
    kCacheCodeQueryFailed = 3, // the callable could not read a sub-leaf
};

// ---- leaf 2 ----

// Fills record from the descriptor byte table; 1 when the byte is in it, else 0 and the
// record keeps only the byte.
int DecodeCacheDescriptor(std::uint8_t byte, CacheRecord& record);
// How often leaf 2 runs: its AL, at least once.
int Leaf2Rounds(std::uint32_t eax);
// Decodes the last execution's EBX, ECX, EDX (a register with bit 31 set holds no
// descriptors), most significant byte first; known bytes whose (level, type) the list
// lacks are appended. 1, or 0 with code when the list filled up.
int AddLeaf2Caches(const CpuidRegs& last, CacheList& list, int& code);

// ---- leaf 4 ----

constexpr int kMaxCacheSubleaves = 32;

// Cores per package from leaf 4 sub-leaf 0 EAX.
int CoresFromLeaf4(std::uint32_t eax);
// Applies one sub-leaf: 0 when its type ends the walk, -1 when the list is full, else 1.
int ApplyDeterministicCache(const CpuidRegs& subleaf, CacheList& list);

// query(n, regs) fills sub-leaf n and returns true on success. 1 when a type-0 sub-leaf
// ended the walk; else 0 with code, keeping the caches seen so far.
template <class Query>
int WalkDeterministicCaches(Query&& query, CacheList& list, int& code) {
    for (int n = 0; n < kMaxCacheSubleaves; ++n) {
        CpuidRegs regs;
        if (!query(static_cast<std::uint32_t>(n), regs)) {
            code = kCacheCodeQueryFailed;
            return 0;
        }
        const int result = ApplyDeterministicCache(regs, list);
        if (result == 0) return 1;
        if (result < 0) {
            code = kCacheCodeListFull;
            return 0;
        }
    }
    code = kCacheCodeUnbounded;
    return 0;
}

// ---- leaf 0x80000006 ----

// Adds the L2 from ECX unless the list has a level-2 unified cache already; shared-by is
// logical / cores when cores is above 0. 1 when added.
int AddExtendedL2(std::uint32_t ecx, int logicalPerPackage, int coresPerPackage, CacheList& list);

// ---- brand string ----

// The 48 characters of leaves 0x80000002, 0x80000003, 0x80000004 (EAX, EBX, ECX, EDX of
// each), leading blanks skipped, into out (capacity size, terminator included).
void AssembleBrandString(const CpuidRegs (&leaves)[3], char* out, int size);

// ---- leaf 0xB ----

constexpr int kMaxTopologySubleaves = 16;

struct TopologyLeafB {
    int x2apicId = -1;           // EDX of sub-leaf 0 when its EBX is not 0
    int logicalPerPackage = -1;  // the core level's count
    int coresPerPackage = -1;    // core level / thread level
};

// Counts of one walk; the result step turns them into TopologyLeafB.
struct TopologyCounts {
    int threads = -1;
    int coreLevel = -1;
};

// Applies one sub-leaf: 0 when EBX = 0 ends the walk, else 1.
int ApplyTopologyLevel(const CpuidRegs& subleaf, TopologyCounts& counts);
void FinishTopology(const TopologyCounts& counts, TopologyLeafB& out);

// 1 when the walk ended on EBX = 0 (or sub-leaf 0 already had EBX = 0); else 0 with code.
template <class Query>
int WalkTopologyLeafB(Query&& query, TopologyLeafB& out, int& code) {
    TopologyCounts counts;
    for (int n = 0; n < kMaxTopologySubleaves; ++n) {
        CpuidRegs regs;
        if (!query(static_cast<std::uint32_t>(n), regs)) {
            code = kCacheCodeQueryFailed;
            FinishTopology(counts, out);
            return 0;
        }
        if (n == 0 && regs.ebx != 0) out.x2apicId = static_cast<int>(regs.edx);
        if (!ApplyTopologyLevel(regs, counts)) {
            FinishTopology(counts, out);
            return 1;
        }
    }
    code = kCacheCodeUnbounded;
    FinishTopology(counts, out);
    return 0;
}

}  // namespace ravlo
