// The real Core 2 dumps: facts from their leaves and MSRs through the chain, and their
// caches through the leaf-4 walk and the leaf-2 table. Expected values follow the
// naming rules; the dump headers are the cross-check.
#include <gtest/gtest.h>

#include <string>

#include "tests/families/dump_facts.h"

namespace {

using families_test::DumpFacts;

constexpr const char* kDir = "cpuid/GenuineIntel/";

struct DumpCase {
    const char* id;
    const char* file;
    const char* name;
    const char* codeName;
    const char* stepping;
    int classByte;
    int packageCode;
    float process;
    int stockClock;
    // The dump header's own wording, where it names the same part.
    const char* headerModel;  // model number inside "CPU Type"
    bool headerAliasAgrees;   // "CPU Alias" starts with our code name
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.id; }

const DumpCase kDumps[] = {
    {"Conroe_X6800", "GenuineIntel00006F6_Conroe_CPUID.txt", "Intel Core 2 Extreme X6800", "Conroe", "B2", 0x02,
     0x1001C, 0.065f, 2933, "X6800", true},
    {"Merom_T5600", "GenuineIntel00006F6_Merom_CPUID.txt", "Intel Mobile Core 2 Duo T5600", "Merom", "B2", 0x01,
     0x10018, 0.065f, 1833, "T5600", true},  // alias "Merom-2M"
    {"Kentsfield_QX6700", "GenuineIntel00006F7_Kentsfield_DDR3_CPUID.txt", "Intel Core 2 Extreme QX6700",
     "Kentsfield", "B3", 0x02, 0x1001C, 0.065f, 2666, "QX6700", true},
    // Platform id 3 (Socket 604) and four cores make it a Tigerton Xeon at 2133 MHz; the
    // dumping tool called it "Core 2 Quad Q6400" / "Kentsfield-2M".
    {"Tigerton_E7320", "GenuineIntel00006F9_Tigerton_CPUID.txt", "Intel Xeon E7320", "Tigerton", "E0", 0x03,
     0x1001B, 0.065f, 2133, nullptr, false},
    {"Yorkfield_QX9650", "GenuineIntel0010676_Yorkfield_CPUID.txt", "Intel Core 2 Extreme QX9650", "Yorkfield",
     "C0", 0x02, 0x1001C, 0.045f, 3000, "QX9650", true},
    // No MSR section: without platform id the mobile flag stays 0, so the desktop rows
    // name it (see the mobile case below).
    {"Penryn_without_MSRs", "GenuineIntel001067A_Penryn_CPUID.txt", "Intel Celeron", "Wolfdale", "R0", 0x07, -1,
     0.045f, 2000, nullptr, false},
};

class Core2Dumps : public ::testing::TestWithParam<DumpCase> {};

TEST_P(Core2Dumps, NamedByTheChain) {
    const DumpCase& c = GetParam();
    const sim::CpuidDump dump = families_test::LoadDump(std::string(kDir) + c.file);
    DumpFacts d;
    families_test::GatherFacts(dump, d);
    EXPECT_EQ(d.facts.stockClock, c.stockClock);
    ravlo::Core2Names out;
    ravlo::NameCore2(d.facts, out);
    EXPECT_STREQ(out.name, c.name);
    EXPECT_STREQ(out.codeName, c.codeName);
    EXPECT_STREQ(out.steppingName, c.stepping);
    EXPECT_EQ(out.classCode, 0x1008000 + c.classByte);
    EXPECT_EQ(out.packageCode, c.packageCode);
    EXPECT_FLOAT_EQ(out.process, c.process);

    if (!dump.cpuStepping.empty()) {
        EXPECT_EQ(dump.cpuStepping, c.stepping) << "header CPU Stepping";
    }
    if (c.headerModel) {
        EXPECT_NE(dump.cpuType.find(c.headerModel), std::string::npos) << dump.cpuType;
    }
    if (c.headerAliasAgrees) {
        EXPECT_EQ(dump.cpuAlias.rfind(c.codeName, 0), 0u) << dump.cpuAlias;
    }
}

INSTANTIATE_TEST_SUITE_P(Real, Core2Dumps, ::testing::ValuesIn(kDumps), families_test::CaseId());

TEST(Core2DumpFacts, TigertonHeaderDisagreesOnTheModelNumber) {
    const sim::CpuidDump dump = families_test::LoadDump(std::string(kDir) + "GenuineIntel00006F9_Tigerton_CPUID.txt");
    EXPECT_NE(dump.cpuType.find("Q6400"), std::string::npos);
    DumpFacts d;
    families_test::GatherFacts(dump, d);
    EXPECT_EQ(d.facts.platformId, 3);
    EXPECT_EQ(d.facts.xeon, 1);
    EXPECT_EQ(d.facts.cores, 4);
    EXPECT_EQ(d.facts.fsb, 266);
}

TEST(Core2DumpFacts, YorkfieldTdpAndExtremeFromItsRegisters) {
    const sim::CpuidDump dump = families_test::LoadDump(std::string(kDir) + "GenuineIntel0010676_Yorkfield_CPUID.txt");
    DumpFacts d;
    families_test::GatherFacts(dump, d);
    EXPECT_EQ(d.facts.tdp, 130);  // the header says "CPU TDP : 130 W"
    EXPECT_EQ(d.facts.extreme, 1);
    EXPECT_EQ(d.facts.l2Kb, 6144);
    EXPECT_EQ(d.facts.fsb, 333);  // "(9 x 333)"
}

TEST(Core2DumpFacts, PenrynAsTheMobilePartItIs) {
    // The collection lists it as "Pentium Dual-Core CPU T4200" (Penryn); a Socket P part
    // reports a mobile platform id, which the dump lacks.
    const sim::CpuidDump dump = families_test::LoadDump(std::string(kDir) + "GenuineIntel001067A_Penryn_CPUID.txt");
    DumpFacts d;
    families_test::GatherFacts(dump, d);
    // 0x80000003 ECX, EDX = "    ", "   T": seven blanks after "CPU".
    ASSERT_EQ(d.brand, "Pentium(R) Dual-Core CPU       T4200  @ 2.00GHz");
    d.facts.mobile = 1;
    ravlo::Core2Names out;
    ravlo::NameCore2(d.facts, out);
    EXPECT_STREQ(out.name, "Intel Pentium T4200");
    EXPECT_STREQ(out.codeName, "Penryn");
    EXPECT_EQ(out.classCode, 0x1008006);
}

// ---- caches: the dumps' own "L1 Data Cache / L1 Instr. Cache / L2 Unified Cache" lines ----

struct CacheLine {
    int sizeKb, ways, line;
};

struct CacheCase {
    const char* id;
    const char* file;
    CacheLine l1d, l1i, l2;
    int l2SharedBy;
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.id; }

const CacheCase kCaches[] = {
    {"Conroe", "GenuineIntel00006F6_Conroe_CPUID.txt", {32, 8, 64}, {32, 8, 64}, {4096, 16, 64}, 2},
    {"Merom", "GenuineIntel00006F6_Merom_CPUID.txt", {32, 8, 64}, {32, 8, 64}, {2048, 8, 64}, 2},
    {"Kentsfield", "GenuineIntel00006F7_Kentsfield_DDR3_CPUID.txt", {32, 8, 64}, {32, 8, 64}, {4096, 16, 64}, 2},
    {"Yorkfield", "GenuineIntel0010676_Yorkfield_CPUID.txt", {32, 8, 64}, {32, 8, 64}, {6144, 24, 64}, 2},
    // No cache lines in these two dumps: leaf 2 bytes 0x2C, 0x30 and 0x7D / 0x78.
    {"Penryn", "GenuineIntel001067A_Penryn_CPUID.txt", {32, 8, 64}, {32, 8, 64}, {1024, 4, 64}, 2},
    // Its dump lists only leaf 4 sub-leaf 0; the L2 comes from leaf 0x80000006.
    {"Tigerton", "GenuineIntel00006F9_Tigerton_CPUID.txt", {32, 8, 64}, {32, 8, 64}, {2048, 8, 64}, 1},
};

class Core2Caches : public ::testing::TestWithParam<CacheCase> {};

void ExpectCache(const ravlo::CacheRecord* r, const CacheLine& want, const char* what) {
    ASSERT_NE(r, nullptr) << what;
    EXPECT_EQ(r->sizeKb, want.sizeKb) << what;
    EXPECT_EQ(r->ways, want.ways) << what;
    EXPECT_EQ(r->lineSize, want.line) << what;
}

TEST_P(Core2Caches, WalkThenExtendedThenLeaf2) {
    const CacheCase& c = GetParam();
    const sim::CpuidDump dump = families_test::LoadDump(std::string(kDir) + c.file);
    ASSERT_FALSE(dump.cpus.empty());
    ravlo::CacheList list = families_test::CachesOf(dump.cpus[0]);
    EXPECT_EQ(list.count, 3);
    ExpectCache(list.Find(1, 1), c.l1d, "L1 data");
    ExpectCache(list.Find(1, 2), c.l1i, "L1 instruction");
    ExpectCache(list.Find(2, 3), c.l2, "L2");
    EXPECT_EQ(list.Find(2, 3)->sharedBy, c.l2SharedBy);
    EXPECT_EQ(list.Find(3, 3), nullptr);
}

TEST_P(Core2Caches, Leaf2AloneAgrees) {
    const CacheCase& c = GetParam();
    const sim::CpuidDump dump = families_test::LoadDump(std::string(kDir) + c.file);
    ASSERT_FALSE(dump.cpus.empty());
    const ravlo::CpuidRegs leaf2 = families_test::Regs(families_test::FindLeaf(dump.cpus[0], 2));
    ASSERT_EQ(ravlo::Leaf2Rounds(leaf2.eax), 1);
    ravlo::CacheList list;
    int code = 0;
    ASSERT_EQ(ravlo::AddLeaf2Caches(leaf2, list, code), 1);
    ASSERT_EQ(list.count, 3);  // the TLB and prefetch bytes are not caches
    ExpectCache(list.Find(1, 1), c.l1d, "L1 data");
    ExpectCache(list.Find(1, 2), c.l1i, "L1 instruction");
    ExpectCache(list.Find(2, 3), c.l2, "L2");
}

INSTANTIATE_TEST_SUITE_P(Real, Core2Caches, ::testing::ValuesIn(kCaches), families_test::CaseId());

}  // namespace
