// Intel cache and identification-leaf decoders. Register layouts: Intel 64 and IA-32
// Architectures Software Developer's Manual, CPUID leaves 2, 4, 0xB and 0x80000002-6.
#include "cpu/families/intel_cache_tables.h"

#include <climits>
#include <cstdio>
#include <initializer_list>

namespace ravlo {

// The loop is bounded by the capacity as well as by count, which is a public field. The result
// points into items, so writing through it changes the list.
CacheRecord* CacheList::Find(int level, int type) {
    for (int i = 0; i < count && i < kCapacity; ++i)
        if (items[i].level == level && items[i].type == type) return &items[i];
    return nullptr;
}

int CacheList::Add(const CacheRecord& record) {
    // There is no duplicate check here: the decoders call Find first to keep each (level, type)
    // pair unique.
    if (count < 0 || count >= kCapacity) return 0;
    items[count++] = record;
    return 1;
}

namespace {

enum : signed char { kData = 1, kInstruction = 2, kUnified = 3, kTrace = 4 };

// The narrow fields limit what a row can hold: sizeKb is a short, so 16384 fits but 32768 would
// not, and ways must stay at or below 127.
struct DescriptorRow {
    std::uint8_t byte;
    signed char level, type;
    short sizeKb;
    signed char ways;  // 255 does not occur in this table
    signed char line;  // 0: not set (trace caches)
};

// The 52 leaf-2 cache descriptors: level, type, size, ways, line size.
constexpr DescriptorRow kDescriptors[] = {
    {0x06, 1, kInstruction, 8, 4, 32}, {0x08, 1, kInstruction, 16, 4, 32},
    {0x09, 1, kInstruction, 32, 4, 64}, {0x30, 1, kInstruction, 32, 8, 64},
    {0x0A, 1, kData, 8, 2, 32}, {0x0C, 1, kData, 16, 4, 32}, {0x2C, 1, kData, 32, 8, 64},
    {0x60, 1, kData, 16, 8, 64}, {0x66, 1, kData, 8, 4, 64}, {0x67, 1, kData, 16, 4, 64},
    {0x68, 1, kData, 32, 4, 64},
    {0x70, 1, kTrace, 12, 8, 0}, {0x71, 1, kTrace, 16, 8, 0}, {0x72, 1, kTrace, 32, 8, 0},
    {0x73, 1, kTrace, 64, 8, 0},
    {0x21, 2, kUnified, 256, 8, 64}, {0x7A, 2, kUnified, 256, 8, 64},
    {0x39, 2, kUnified, 128, 4, 64}, {0x3A, 2, kUnified, 192, 6, 64}, {0x3B, 2, kUnified, 128, 2, 64},
    {0x3C, 2, kUnified, 256, 4, 64}, {0x3D, 2, kUnified, 384, 6, 64},
    {0x3E, 2, kUnified, 512, 4, 64}, {0x86, 2, kUnified, 512, 4, 64},
    {0x41, 2, kUnified, 128, 4, 32}, {0x42, 2, kUnified, 256, 4, 32}, {0x43, 2, kUnified, 512, 4, 32},
    {0x44, 2, kUnified, 1024, 4, 32}, {0x45, 2, kUnified, 2048, 4, 32},
    {0x49, 2, kUnified, 4096, 16, 64}, {0x4E, 2, kUnified, 6144, 24, 64},
    {0x78, 2, kUnified, 1024, 4, 64}, {0x79, 2, kUnified, 128, 8, 64}, {0x7B, 2, kUnified, 512, 8, 64},
    {0x7D, 2, kUnified, 2048, 8, 64}, {0x7F, 2, kUnified, 512, 2, 64},
    {0x7C, 2, kUnified, 1024, 8, 64}, {0x87, 2, kUnified, 1024, 8, 64},
    {0x82, 2, kUnified, 256, 8, 32}, {0x83, 2, kUnified, 512, 8, 32}, {0x84, 2, kUnified, 1024, 8, 32},
    {0x85, 2, kUnified, 2048, 8, 32},
    {0x22, 3, kUnified, 512, 4, 64}, {0x23, 3, kUnified, 1024, 8, 64}, {0x25, 3, kUnified, 2048, 8, 64},
    {0x29, 3, kUnified, 4096, 8, 64},
    {0x46, 3, kUnified, 4096, 4, 64}, {0x47, 3, kUnified, 8192, 8, 64}, {0x4A, 3, kUnified, 6144, 12, 64},
    {0x4B, 3, kUnified, 8192, 16, 64}, {0x4C, 3, kUnified, 12288, 12, 64},
    {0x4D, 3, kUnified, 16384, 16, 64},
};
// Catches a row lost or added by accident; change the number together with the table.
static_assert(sizeof kDescriptors / sizeof kDescriptors[0] == 52);

// A register value that does not fit the record's int stays unknown.
int Known(long long value) { return value >= 0 && value <= INT_MAX ? static_cast<int>(value) : -1; }

}  // namespace

int DecodeCacheDescriptor(std::uint8_t byte, CacheRecord& record) {
    // Stored before the search so that an unlisted byte is kept too. The field is signed, so 0x86
    // reads back as -122.
    record.descriptor = static_cast<std::int8_t>(byte);
    for (const DescriptorRow& row : kDescriptors) {
        if (row.byte != byte) continue;
        record.level = row.level;
        record.type = row.type;
        record.sizeKb = row.sizeKb;
        record.ways = row.ways;
        // A trace cache row has line size 0, which leaves the record's -1 in place.
        if (row.line) record.lineSize = row.line;
        return 1;
    }
    return 0;
}

int Leaf2Rounds(std::uint32_t eax) {
    const int rounds = static_cast<int>(eax & 0xFF);
    return rounds > 1 ? rounds : 1;
}

int AddLeaf2Caches(const CpuidRegs& last, CacheList& list, int& code) {
    const std::uint32_t regs[3] = {last.ebx, last.ecx, last.edx};
    int ok = 1;
    for (std::uint32_t value : regs) {
        if (value & 0x80000000u) continue;
        for (int shift = 24; shift >= 0; shift -= 8) {
            CacheRecord record;
            if (!DecodeCacheDescriptor(static_cast<std::uint8_t>(value >> shift), record)) continue;
            // The first descriptor of a (level, type) pair wins. With 0x2C in a higher byte than
            // 0x60, the level 1 data cache stays at 32 KB and the 16 KB one is ignored.
            if (list.Find(record.level, record.type)) continue;
            if (!list.Add(record)) {
                code = kCacheCodeListFull;
                ok = 0;
            }
        }
    }
    return ok;
}

// The field holds the count minus one: 0x0C000000 >> 26 is 3, which means 4 cores.
int CoresFromLeaf4(std::uint32_t eax) { return static_cast<int>(eax >> 26) + 1; }

int ApplyDeterministicCache(const CpuidRegs& r, CacheList& list) {
    const int type = static_cast<int>(r.eax & 0x1F);
    if (type == 0) return 0;
    const int level = static_cast<int>((r.eax >> 5) & 7);
    // A record that leaf 2 already added is updated in place and keeps its descriptor byte; only a
    // missing pair takes a new slot.
    CacheRecord* record = list.Find(level, type);
    if (!record) {
        CacheRecord fresh;
        fresh.level = level;
        fresh.type = type;
        if (!list.Add(fresh)) return -1;
        record = &list.items[list.count - 1];
    }
    // The hardware stores sharing, line size, partitions, ways and sets as value minus one, hence
    // the + 1 on each.
    record->sharedBy = static_cast<int>((r.eax >> 14) & 0xFFF) + 1;
    record->lineSize = static_cast<int>(r.ebx & 0xFFF) + 1;
    record->partitions = static_cast<int>((r.ebx >> 12) & 0x3FF) + 1;
    record->ways = (r.eax & (1u << 9)) ? 255 : static_cast<int>(r.ebx >> 22) + 1;
    // Widened before the addition, because ECX = 0xFFFFFFFF would wrap to 0 in 32 bits and the
    // division below would then divide by zero.
    const long long sets = static_cast<long long>(r.ecx) + 1;
    record->sets = Known(sets);
    // Real caches fit 32 bits; a product that does not is garbage and stays unknown.
    const long long bytes = static_cast<long long>(record->ways) * record->partitions * record->lineSize;
    // The limit is tested by division, so the product is formed only when it fits. For example, 8
    // ways * 1 partition * 64 bytes = 512, times 64 sets = 32768 bytes, or 32 KB.
    record->sizeKb = bytes > INT_MAX / sets ? -1 : static_cast<int>(bytes * sets / 1024);
    return 1;
}

int AddExtendedL2(std::uint32_t ecx, int logicalPerPackage, int coresPerPackage, CacheList& list) {
    const int size = static_cast<int>(ecx >> 16);
    // A zero size means there is no L2 to add, and a cache found by the earlier leaves takes
    // precedence over this coarser description.
    if (size <= 0 || list.Find(2, kUnified)) return 0;
    CacheRecord record;
    record.level = 2;
    record.type = kUnified;
    // With 4 logical processors and 2 cores the cache is shared by 2. Without a core count the
    // record's default of 1 stays.
    if (coresPerPackage > 0) record.sharedBy = logicalPerPackage / coresPerPackage;
    record.lineSize = static_cast<int>(ecx & 0xFF);
    // Indexed by the associativity code in bits 15:12; -1 marks codes with no known way count. ECX
    // = 0x10006040 gives 4096 KB, code 6 for 8 ways, and 64-byte lines.
    static const int kWays[16] = {-1, 1, 2, -1, 4, -1, 8, -1, 16, -1, -1, -1, -1, -1, -1, 255};
    record.ways = kWays[(ecx >> 12) & 0xF];
    record.sizeKb = size;
    return list.Add(record);
}

void AssembleBrandString(const CpuidRegs (&leaves)[3], char* out, int size) {
    if (!out || size <= 0) return;
    // Three leaves of four registers with four bytes each fill 48 characters; the zeroed 49th
    // terminates the text even when the processor supplies no terminator.
    char text[49] = {};
    int n = 0;
    // The text is packed with the lowest byte of each register first, so the shift runs upwards.
    // The leaves must arrive in ascending order.
    for (const CpuidRegs& leaf : leaves)
        for (std::uint32_t value : {leaf.eax, leaf.ebx, leaf.ecx, leaf.edx})
            for (int shift = 0; shift < 32; shift += 8) text[n++] = static_cast<char>(value >> shift);
    const char* start = text;
    while (*start == ' ') ++start;
    // At most 128 bytes are written, even for a larger buffer, and longer text is cut with its
    // terminator kept. An all-blank string ends up empty.
    std::snprintf(out, static_cast<std::size_t>(size < 128 ? size : 128), "%s", start);
}

int ApplyTopologyLevel(const CpuidRegs& r, TopologyCounts& counts) {
    if (r.ebx == 0) return 0;
    const int type = static_cast<int>((r.ecx >> 8) & 0xFF);
    const int count = static_cast<int>(r.ebx & 0xFFFF);
    // Both counts are logical processors, the core level's including all threads below it. Other
    // level types are passed over without ending the walk.
    if (type == 1) counts.threads = count;
    if (type == 2) counts.coreLevel = count;
    return 1;
}

void FinishTopology(const TopologyCounts& counts, TopologyLeafB& out) {
    // Without a core level the output keeps its earlier values, so the caller still sees -1 for
    // unknown.
    if (counts.coreLevel <= 0) return;
    out.logicalPerPackage = counts.coreLevel;
    // A core level of 8 with a thread level of 2 gives 4 cores. A missing or zero thread count
    // leaves the core count unset and avoids dividing by zero.
    if (counts.threads > 0) out.coresPerPackage = counts.coreLevel / counts.threads;
}

}  // namespace ravlo
