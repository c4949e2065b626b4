// Leaf 2 descriptors, the leaf 4 and leaf 0xB walks, leaf 0x80000006 and the brand string.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu/families/intel_cache_tables.h"
#include "tests/families/dump_facts.h"

namespace {

using ravlo::CacheList;
using ravlo::CacheRecord;
using ravlo::CpuidRegs;

struct DescriptorCase {
    std::uint8_t byte;
    // Types 1 to 3 are data, instruction and unified, as in leaf 4; the type 4 rows expect a line
    // size of -1.
    int level, type, sizeKb, ways, line;
};

TEST(IntelCacheDescriptors, TableEntries) {
    const DescriptorCase cases[] = {
        {0x06, 1, 2, 8, 4, 32},     {0x30, 1, 2, 32, 8, 64},    {0x0A, 1, 1, 8, 2, 32},
        {0x2C, 1, 1, 32, 8, 64},    {0x68, 1, 1, 32, 4, 64},    {0x70, 1, 4, 12, 8, -1},
        {0x73, 1, 4, 64, 8, -1},    {0x7A, 2, 3, 256, 8, 64},   {0x3A, 2, 3, 192, 6, 64},
        {0x86, 2, 3, 512, 4, 64},   {0x45, 2, 3, 2048, 4, 32},  {0x49, 2, 3, 4096, 16, 64},
        {0x4E, 2, 3, 6144, 24, 64}, {0x7F, 2, 3, 512, 2, 64},   {0x87, 2, 3, 1024, 8, 64},
        {0x85, 2, 3, 2048, 8, 32},  {0x29, 3, 3, 4096, 8, 64},  {0x4D, 3, 3, 16384, 16, 64},
    };
    for (const DescriptorCase& c : cases) {
        CacheRecord r;
        ASSERT_EQ(ravlo::DecodeCacheDescriptor(c.byte, r), 1) << int(c.byte);
        EXPECT_EQ(r.level, c.level) << int(c.byte);
        EXPECT_EQ(r.type, c.type) << int(c.byte);
        EXPECT_EQ(r.sizeKb, c.sizeKb) << int(c.byte);
        EXPECT_EQ(r.ways, c.ways) << int(c.byte);
        EXPECT_EQ(r.lineSize, c.line) << int(c.byte);
        // The descriptor is kept as a signed byte, so 0x86 reads back as -122; comparing with the
        // plain byte would fail from 0x80 up.
        EXPECT_EQ(r.descriptor, static_cast<std::int8_t>(c.byte));
        EXPECT_EQ(r.sets, -1);
        EXPECT_EQ(r.sharedBy, 1);
    }
}

TEST(IntelCacheDescriptors, ExactlyFiftyTwoBytesAreKnown) {
    int known = 0;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop; the
    // decoder's result of 0 or 1 is summed directly.
    for (int b = 0; b < 256; ++b) {
        CacheRecord r;
        known += ravlo::DecodeCacheDescriptor(static_cast<std::uint8_t>(b), r);
    }
    EXPECT_EQ(known, 52);
    for (std::uint8_t unknown : {0x00, 0xFF, 0x40, 0xB4, 0xF0, 0x56}) {
        CacheRecord r;
        EXPECT_EQ(ravlo::DecodeCacheDescriptor(unknown, r), 0) << int(unknown);
        EXPECT_EQ(r.sizeKb, -1);
    }
}

TEST(IntelLeaf2, RoundsSkippedRegistersAndFirstSourceWins) {
    // The low byte of EAX is the number of rounds, not a descriptor, and a count of 0 is treated
    // as 1.
    EXPECT_EQ(ravlo::Leaf2Rounds(0x05B0B101), 1);
    EXPECT_EQ(ravlo::Leaf2Rounds(0x00000002), 2);
    EXPECT_EQ(ravlo::Leaf2Rounds(0x00000000), 1);

    CacheList list;
    CacheRecord l2;
    l2.level = 2;
    l2.type = 3;
    l2.sizeKb = 3072;  // from leaf 4: leaf 2 must not replace it
    list.Add(l2);
    int code = 0;
    // ECX has bit 31 set (no descriptors); in EDX 0x2C comes before the second L1 data byte 0x60.
    ASSERT_EQ(ravlo::AddLeaf2Caches({0x00000001, 0x0000004E, 0x80000030, 0x2C60007D}, list, code), 1);
    // The two records are the L2 added above and the L1 data cache from 0x2C. Byte 0x4E would be a
    // 6144 KB L2, but that level and type are taken; 0x30 would be an instruction cache, but its
    // register is skipped.
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.Find(2, 3)->sizeKb, 3072);
    EXPECT_EQ(list.Find(1, 1)->sizeKb, 32);
    EXPECT_EQ(list.Find(1, 2), nullptr);
}

TEST(IntelLeaf4, FullyAssociativeUsesWays255) {
    CacheList list;
    // Level 1 data, bit 9 set; line 64, one partition, one set.
    ASSERT_EQ(ravlo::ApplyDeterministicCache({0x00000221, 0x0000003F, 0x00000000, 0}, list), 1);
    const CacheRecord* r = list.Find(1, 1);
    ASSERT_NE(r, nullptr);
    // The ways field of EBX is 0, which would normally mean one way; bit 9 of EAX overrides it.
    // The size is 255 * 64 = 16320 bytes, cut to 15 KB.
    EXPECT_EQ(r->ways, 255);
    EXPECT_EQ(r->sizeKb, 255 * 64 / 1024);
    EXPECT_EQ(r->sets, 1);
}

TEST(IntelLeaf4, OversizedGarbageStaysUnknown) {
    CacheList list;
    ASSERT_EQ(ravlo::ApplyDeterministicCache({0xFFFFFDE3, 0xFFFFFFFF, 0xFFFFFFFF, 0}, list), 1);
    ASSERT_EQ(list.count, 1);
    // 1024 ways, 1024 partitions, 4096-byte lines and 2^32 sets multiply to 2^64 bytes, one more
    // than 64 bits can hold. Size and sets become -1, but the ways still fit and are kept.
    EXPECT_EQ(list.items[0].sizeKb, -1);
    EXPECT_EQ(list.items[0].sets, -1);
    EXPECT_EQ(list.items[0].ways, 1024);
}

TEST(IntelLeaf4, GarbageThatNeverEndsIsBounded) {
    struct Garbage {
        const char* what;
        bool varyLevels;
    } kinds[] = {{"same cache again", false}, {"a new cache each time", true}};
    for (const Garbage& g : kinds) {
        CacheList list;
        int code = 0, queries = 0;
        const int ok = ravlo::WalkDeterministicCaches(
            [&](std::uint32_t n, CpuidRegs& r) {
                ++queries;
                // Type 0 would end the walk, so both kinds stay within types 1 to 3. 0x121 repeats
                // one level 1 data cache; the other form changes type, level and sharing bits with
                // n. Both describe 8 ways, 64-byte lines and 64 sets, which is 32 KB.
                r = {g.varyLevels ? (1 + (n % 3)) | ((n % 8) << 5) | (n << 14) : 0x00000121, 0x01C0003F, 0x3F, 0};
                return true;
            },
            list, code);
        EXPECT_EQ(ok, 0) << g.what;
        EXPECT_LE(queries, ravlo::kMaxCacheSubleaves) << g.what;
        EXPECT_LE(list.count, CacheList::kCapacity) << g.what;
        EXPECT_NE(code, 0) << g.what;
    }
}

TEST(IntelLeaf4, FailedQueryEndsTheWalk) {
    CacheList list;
    int code = 0;
    // The callback's false return must stop the walk at once, with a code that differs from an
    // ordinary end so that the caller can tell them apart.
    EXPECT_EQ(ravlo::WalkDeterministicCaches([](std::uint32_t, CpuidRegs&) { return false; }, list, code), 0);
    EXPECT_EQ(code, ravlo::kCacheCodeQueryFailed);
    EXPECT_EQ(list.count, 0);
}

TEST(IntelExtendedL2, AddedOnlyWhenMissing) {
    CacheList list;
    // Conroe X6800 leaf 0x80000006 ECX: 4096 KB, associativity code 8, 64-byte lines.
    ASSERT_EQ(ravlo::AddExtendedL2(0x10008040, 2, 2, list), 1);
    const CacheRecord* r = list.Find(2, 3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sizeKb, 4096);
    EXPECT_EQ(r->ways, 16);
    EXPECT_EQ(r->lineSize, 64);
    EXPECT_EQ(r->sharedBy, 1);
    EXPECT_EQ(ravlo::AddExtendedL2(0x08006040, 2, 2, list), 0);  // already there
    CacheList other;
    EXPECT_EQ(ravlo::AddExtendedL2(0x00006040, 2, 2, other), 0);  // size 0
    ASSERT_EQ(ravlo::AddExtendedL2(0x0800F040, 4, 0, other), 1);   // no core count: no division
    EXPECT_EQ(other.items[0].sharedBy, 1);
    // Associativity code 0xF means fully associative, shown as 255 just as in leaf 4.
    EXPECT_EQ(other.items[0].ways, 255);
}

CpuidRegs Text(const char* sixteen) {
    CpuidRegs r;
    // Copies 16 characters without a terminator, so each argument needs at least 16 bytes; the one
    // with 15 visible characters adds an explicit \0.
    std::memcpy(&r, sixteen, 16);
    return r;
}

TEST(IntelBrandString, SkipsLeadingBlanksOnly) {
    const struct {
        const char* parts[3];
        const char* expected;
    } cases[] = {
        {{"     Intel(R) Co", "re(TM)2 CPU T560", "0  @ 1.83GHz    "}, "Intel(R) Core(TM)2 CPU T5600  @ 1.83GHz    "},
        {{"                ", "                ", "                "}, ""},
        {{"AAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAA"}, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    };
    for (const auto& c : cases) {
        const CpuidRegs leaves[3] = {Text(c.parts[0]), Text(c.parts[1]), Text(c.parts[2])};
        // Holds all 48 characters plus a terminator, which the registers do not supply when the
        // text fills them, as in the row of A's.
        char out[128];
        ravlo::AssembleBrandString(leaves, out, sizeof out);
        EXPECT_STREQ(out, c.expected);
    }
    const CpuidRegs leaves[3] = {Text("Intel(R) Core(TM"), Text(")2 CPU         X"), Text("6800  @ 2.93GHz\0")};
    // Nine bytes leave eight characters and the terminator, so the text has to be cut instead of
    // running past the buffer.
    char small[9];
    ravlo::AssembleBrandString(leaves, small, sizeof small);
    EXPECT_STREQ(small, "Intel(R)");
}

TEST(IntelTopology, RealLeafBValues) {
    const struct {
        const char* dump;
        int cpu;
        int x2apic, logical, cores;
    } cases[] = {
        // Core i5-2400: four cores without threads; Core i7-965: four cores, two threads each.
        {"cpuid/GenuineIntel/GenuineIntel00206A7_SandyBridge_CPUID.txt", 1, 2, 4, 4},
        {"cpuid/GenuineIntel/GenuineIntel00106A4_Bloomfield_CPUID.txt", 0, 0, 8, 4},
        {"cpuid/GenuineIntel/GenuineIntel00106A4_Bloomfield_CPUID.txt", 1, 2, 8, 4},
    };
    for (const auto& c : cases) {
        const sim::CpuidDump dump = families_test::LoadDump(c.dump);
        ASSERT_GT(static_cast<int>(dump.cpus.size()), c.cpu);
        const sim::LogicalCpuDump& cpu = dump.cpus[static_cast<std::size_t>(c.cpu)];
        ravlo::TopologyLeafB topo;
        int code = 0;
        EXPECT_EQ(ravlo::WalkTopologyLeafB(
                      [&](std::uint32_t n, CpuidRegs& r) {
                          // Subleaves missing from the dump come back as zeros, which end the walk
                          // as on a processor.
                          r = families_test::Regs(families_test::FindLeaf(cpu, 0xB, n));
                          return true;
                      },
                      topo, code),
                  1);
        EXPECT_EQ(topo.x2apicId, c.x2apic) << c.dump;
        EXPECT_EQ(topo.logicalPerPackage, c.logical) << c.dump;
        EXPECT_EQ(topo.coresPerPackage, c.cores) << c.dump;
    }
}

TEST(IntelTopology, EmptyAndEndlessWalks) {
    ravlo::TopologyLeafB none;
    int code = 0;
    // A leaf of zeros is a normal end, not a failure: the walk returns 1 and the fields stay at
    // -1.
    EXPECT_EQ(ravlo::WalkTopologyLeafB([](std::uint32_t, CpuidRegs& r) { r = {}; return true; }, none, code), 1);
    EXPECT_EQ(none.x2apicId, -1);
    EXPECT_EQ(none.logicalPerPackage, -1);

    ravlo::TopologyLeafB endless;
    int queries = 0;
    EXPECT_EQ(ravlo::WalkTopologyLeafB(
                  [&](std::uint32_t, CpuidRegs& r) {
                      ++queries;
                      // ECX 0x201 is a core level, type 2, on each query, so no end ever comes.
                      // The count of 4 from EBX is still recorded although the walk reports
                      // failure.
                      r = {0, 4, 0x201, 7};
                      return true;
                  },
                  endless, code),
              0);
    EXPECT_EQ(code, ravlo::kCacheCodeUnbounded);
    EXPECT_LE(queries, ravlo::kMaxTopologySubleaves);
    EXPECT_EQ(endless.logicalPerPackage, 4);
    EXPECT_EQ(endless.coresPerPackage, -1);  // no thread level seen
}

}  // namespace
