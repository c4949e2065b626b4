/*
 * Checks sim::ParseCpuidDump against real CPUID text dumps kept as fixtures and against short
 * texts written inline. The fixture tests load a file through Parse, which expects success and
 * hands back the filled dump, then pick single registers out of one logical CPU with FindLeaf and
 * FindMsr. One parameterised suite covers the different text layouts, another feeds damaged texts
 * that must fail with a given piece of error text and leave no CPUs behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "sim/readers/dumps.h"
#include "tests/sim_readers/fixture_files.h"

namespace {

using Bad = readers_test::TextErrorCase;  // a damaged text and its expected error

using readers_test::ReadText;
using sim::CpuidDump;

const char kI5_2400[] = "cpuid/GenuineIntel/GenuineIntel00206A7_SandyBridge_CPUID.txt";
const char kI7_3930K[] = "cpuid/GenuineIntel/GenuineIntel00206D7_SandyBridgeE_00_CPUID.txt";

// A failed parse is recorded without ending the test, so a dump comes back either way; a caller's
// ASSERT on the CPU count is what stops it before it indexes into cpus.
CpuidDump Parse(const std::string& relative) {
    return readers_test::ParseFixture<CpuidDump>(relative, sim::ParseCpuidDump);
}

// Both numbers must match, and the first match wins. The result points into cpu.leaves, so it is
// valid only while the dump lives and that vector is unchanged; nullptr means the CPU has no such
// leaf.
const sim::CpuidLeaf* FindLeaf(const sim::LogicalCpuDump& cpu, std::uint32_t leaf, std::uint32_t subleaf) {
    for (const auto& l : cpu.leaves)
        if (l.leaf == leaf && l.subleaf == subleaf) return &l;
    return nullptr;
}

// Looks up by register number alone. Repeated readings of one register are reached through the
// fields of the entry found, not through further entries with the same index.
const sim::MsrValue* FindMsr(const sim::LogicalCpuDump& cpu, std::uint32_t index) {
    for (const auto& m : cpu.msrs)
        if (m.index == index) return &m;
    return nullptr;
}

// Leaf 0 spells the vendor in the order EBX, EDX, ECX, lowest byte first, while a dump line prints
// EAX-EBX-ECX-EDX. So 0000000D-756E6547-6C65746E-49656E69 gives "Genu" from EBX, "ineI" from EDX
// and "ntel" from ECX. The memcpy calls rely on a little-endian host.
std::string Vendor(const sim::LogicalCpuDump& cpu) {
    const sim::CpuidLeaf* l = FindLeaf(cpu, 0, 0);
    if (!l) return "";
    // The thirteenth byte stays zero and ends the string after the twelve copied characters.
    char s[13] = {};
    std::memcpy(s, &l->ebx, 4);
    std::memcpy(s + 4, &l->edx, 4);
    std::memcpy(s + 8, &l->ecx, 4);
    return s;
}

// INDEX.txt lists every dump with the CPU Type line the dump itself holds ("-" when none).
TEST(CpuidDumpFixtures, EveryDumpParsesWithTheCpuTypeItsIndexGives) {
    std::istringstream index(ReadText("cpuid/INDEX.txt"));
    // ReadText returns an empty string for a file it cannot open, so without this check a lost
    // index would just give a loop with no rounds.
    ASSERT_FALSE(index.str().empty()) << "tests/fixtures/cpuid/INDEX.txt missing";
    std::string line;
    int dumps = 0;
    while (std::getline(index, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The first and the last separator bound the fields used here: the file name before the
        // first, the CPU type after the last. Anything between them is ignored. A line with one
        // separator or none makes both searches agree, which the assertion below refuses.
        const std::size_t bar1 = line.find(" | ");
        const std::size_t bar2 = line.rfind(" | ");
        ASSERT_NE(bar1, bar2) << line;
        const std::string file = "cpuid/" + line.substr(0, bar1);
        std::string type = line.substr(bar2 + 3);
        if (type == "-") type.clear();
        SCOPED_TRACE(file);
        const CpuidDump dump = Parse(file);
        ASSERT_FALSE(dump.cpus.empty());
        EXPECT_EQ(dump.cpuType, type);
        // The file name starts with the vendor string of leaf 0 (its spaces left out).
        std::string vendor = Vendor(dump.cpus[0]);
        std::erase(vendor, ' ');
        // rfind with position 0 can match only at the start, so this is a "starts with" test on
        // the name after the last slash: "GenuineIntel00206A7_..." with vendor "GenuineIntel"
        // gives 0.
        EXPECT_EQ(file.substr(file.rfind('/') + 1).rfind(vendor, 0), 0u) << vendor;
        ++dumps;
    }
    // Ties the index to the folder: a dump added without an index line makes the two counts
    // differ.
    EXPECT_EQ(dumps, static_cast<int>(readers_test::FilesBelow("cpuid").size()) - 1);  // all but INDEX.txt
}

TEST(CpuidDumpFixtures, I5_2400HeaderLeavesAndMsrs) {
    const CpuidDump d = Parse(kI5_2400);
    EXPECT_EQ(d.cpuType, "QuadCore Intel Core i5 2400, 3100 MHz (31 x 100)");
    EXPECT_EQ(d.cpuAlias, "Sandy Bridge");
    EXPECT_EQ(d.cpuPlatform, "LGA1155");
    EXPECT_EQ(d.cpuStepping, "D2");
    ASSERT_EQ(d.cpus.size(), 4u);
    EXPECT_EQ(Vendor(d.cpus[0]), "GenuineIntel");
    // Leaf 4 sub-leaf 3 (the L3 cache) is the fourth "CPUID 00000004" line.
    const sim::CpuidLeaf* l3 = FindLeaf(d.cpus[0], 4, 3);
    ASSERT_NE(l3, nullptr);
    // These registers describe the 6 MB cache: EBX holds ways minus one in bits 31..22 (0xB, so
    // 12) and line size minus one in bits 11..0 (0x3F, so 64), ECX holds sets minus one (0x1FFF,
    // so 8192), and 12 x 64 x 8192 bytes is 6 MiB.
    EXPECT_EQ(l3->eax, 0x1C03C163u);
    EXPECT_EQ(l3->ebx, 0x02C0003Fu);
    EXPECT_EQ(l3->ecx, 0x00001FFFu);
    EXPECT_EQ(l3->edx, 0x00000006u);
    // Sub-leaf numbers come from counting the lines of a leaf from 0, so the fourth line is the
    // last one to be found here.
    EXPECT_EQ(FindLeaf(d.cpus[0], 4, 4), nullptr);
    EXPECT_EQ(FindLeaf(d.cpus[0], 0xB, 1)->ecx, 0x00000201u);
    // The single MSR section was read on the boot processor (0x1B bit 8).
    EXPECT_FALSE(d.msrsPerCpu);
    ASSERT_NE(FindMsr(d.cpus[0], 0xCE), nullptr);
    // Bits 15..8 are 0x1F, or 31, the same multiplier as in "31 x 100" of the CPU Type line.
    EXPECT_EQ(FindMsr(d.cpus[0], 0xCE)->value, 0x0000100078011F00u);
    EXPECT_EQ(FindMsr(d.cpus[0], 0x1AD)->value, 0x20212122u);
    EXPECT_EQ(FindMsr(d.cpus[0], 0x1B)->value & 0x100, 0x100u);
    EXPECT_EQ(d.cpus[0].msrs.size(), 20u);
    // With a single MSR section the readings go to one CPU only; the other CPUs keep empty lists
    // instead of copies.
    EXPECT_TRUE(d.cpus[1].msrs.empty());
}

TEST(CpuidDumpFixtures, PerCpuMsrSectionsWithSamplesAndFaults) {
    const CpuidDump d = Parse(kI7_3930K);
    ASSERT_EQ(d.cpus.size(), 12u);
    EXPECT_TRUE(d.msrsPerCpu);
    // MSR 0xE7 of CPU #0: two "[S200]" samples, then the plain one.
    const sim::MsrValue* mperf = FindMsr(d.cpus[0], 0xE7);
    ASSERT_NE(mperf, nullptr);
    EXPECT_EQ(mperf->value, 0x0000008C736B532Au);
    EXPECT_TRUE(mperf->hasEarlier);
    // The samples are kept in text order, and "earlier" repeats the last of them, the one read
    // just before the plain value.
    EXPECT_EQ(mperf->earlier, 0x0000008C732F0DE2u);
    EXPECT_EQ(mperf->earlierSamples, (std::vector<std::uint64_t>{0x0000008C71D49036u, 0x0000008C732F0DE2u}));
    // A register whose read failed still has an entry, marked as failed, so it can be told from
    // one the dump never mentions.
    const sim::MsrValue* failed = FindMsr(d.cpus[0], 0x49);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->failed);
    EXPECT_EQ(FindMsr(d.cpus[0], 0x1AD)->value, 0x2323232324252626u);
    // CPU #1's own section: no samples, and not the boot processor.
    EXPECT_FALSE(FindMsr(d.cpus[1], 0xE7)->hasEarlier);
    EXPECT_EQ(FindMsr(d.cpus[1], 0x1B)->value, 0xFEE00800u);
    EXPECT_EQ(FindMsr(d.cpus[1], 0xE7)->value, 0x000000205ED41354u);
}

TEST(CpuidDumpFixtures, RepeatedReadingsOfOneRegisterAreKept) {
    // The FX-8150 dump reads the P-state status register five times.
    const CpuidDump d = Parse("cpuid/AuthenticAMD/AuthenticAMD0600F12_K15_Zambezi8C_CPUID.txt");
    const sim::MsrValue* status = FindMsr(d.cpus[0], 0xC0010071);
    ASSERT_NE(status, nullptr);
    // The first plain reading becomes the value and the other four follow in laterReadings in text
    // order. Equal readings are not merged: three of the four are the same number.
    EXPECT_EQ(status->value, 0x000000064000161Au);
    EXPECT_EQ(status->laterReadings, (std::vector<std::uint64_t>{0x000000064006164Cu, 0x000000064006164Cu,
                                                                 0x010000064006164Cu, 0x000000064006164Cu}));
    EXPECT_EQ(FindMsr(d.cpus[0], 0xE8)->earlierSamples.size(), 2u);
}

// One dump per layout: leaf 1 EBX bits 31..24 give each logical CPU's own APIC id.
struct DialectCase {
    const char* file;
    std::size_t cpus;
    // Shows that the second block of text really went to the second CPU: 0x02100800 carries APIC
    // id 2 and 0x01000000 id 1, where the first CPU would normally show 0.
    std::uint32_t cpu1Leaf1Ebx;
    std::uint32_t leaf;  // a leaf of the second CPU and its EAX
    std::uint32_t leafEax;
};

class CpuidDialect : public ::testing::TestWithParam<DialectCase> {};

TEST_P(CpuidDialect, SplitsLogicalCpusAndReadsRegisters) {
    const DialectCase& c = GetParam();
    const CpuidDump d = Parse(c.file);
    ASSERT_EQ(d.cpus.size(), c.cpus);
    const sim::CpuidLeaf* l1 = FindLeaf(d.cpus[1], 1, 0);
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(l1->ebx, c.cpu1Leaf1Ebx);
    const sim::CpuidLeaf* l = FindLeaf(d.cpus[1], c.leaf, 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->eax, c.leafEax);
}

// DialectCase has no name field, so CaseName cannot be used and gtest numbers the cases. For leaf
// 0x80000000 the expected EAX is the highest extended leaf the CPU reports, such as 0x8000001A.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CpuidDialect,
    ::testing::Values(
        // "CPUID 00000004: ..." under "------[ Logical CPU #n ]------"
        DialectCase{kI5_2400, 4, 0x02100800, 0xA, 0x07300803},
        // "CPUID 00000000  <TAB>..." under "CPUID Registers (CPU #n):"
        DialectCase{"cpuid/GenuineIntel/GenuineIntel00206A6_SandyBridge_CPUID.txt", 8, 0x01100800, 0xA, 0x07300403},
        // "CPUID 00000000 ..." with no section lines
        DialectCase{"cpuid/AuthenticAMD/AuthenticAMD0200F31_K11_Griffin_CPUID_Turion_ZM-82.txt", 2, 0x01020800,
                    0x80000000, 0x8000001A},
        // "------[ CPUID Registers / Logical CPU #n ]------"
        DialectCase{"cpuid/Vortex86SoC0000611_Vortex86DX3_CPUID.txt", 2, 0x01000000, 0x80000000, 0x80000004}));

// Hostile or damaged text: an error naming the line, never a silent skip.
class CpuidDumpErrors : public ::testing::TestWithParam<readers_test::TextErrorCase> {};

// The lambda checks that lines read correctly before the bad one leave nothing in the result
// either.
TEST_P(CpuidDumpErrors, AreReported) {
    readers_test::ExpectTextError<CpuidDump>(GetParam(), sim::ParseCpuidDump,
                                             [](const CpuidDump& d) { return d.cpus.empty(); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CpuidDumpErrors,
    ::testing::Values(Bad{"Empty", "", "no CPUID lines"},
                      Bad{"TruncatedRegisters", "CPUID 00000000: 0000000D-756E6547-6C65\n", "line 1:"},
                      Bad{"BadHex",
                          "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\nCPUID 00000001: "
                          "000206A7-0010080G-1FBAE3FF-BFEBFBFF\n",
                          "line 2:"},
                      Bad{"ShortLeaf", "CPUID 0000: 0000000D-756E6547-6C65746E-49656E69\n", "line 1:"},
                      Bad{"TrailingJunk", "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69x\n", "line 1:"},
                      Bad{"TruncatedMsr",
                          "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\nMSR 000000CE: 0000-1000-78\n",
                          "line 2:"},
                      Bad{"SampleWithoutPlain",
                          "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n"
                          "MSR 000000E7: 0000-0000-0000-0001 [S200]\nMSR 000000E8: 0000-0000-0000-0002\n",
                          "line 2:"},
                      Bad{"RepeatAfterSamples",
                          "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n"
                          "MSR 000000CE: 0000-0000-0000-0001\nMSR 000000CE: 0000-0000-0000-0002 [S200]\n"
                          "MSR 000000CE: 0000-0000-0000-0003\n",
                          "line 4:"},
                      Bad{"MsrSectionOfUnknownCpu",
                          "------[ CPUID Registers / Logical CPU #0 ]------\n"
                          "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n"
                          "------[ MSR Registers / Logical CPU #5 ]------\n",
                          "line 3:"},
                      Bad{"CpuSectionWithoutLeaves",
                          "------[ Logical CPU #0 ]------\n"
                          "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n------[ Logical CPU #1 ]------\n",
                          "#1 has no CPUID lines"}),
    readers_test::CaseName());

TEST(CpuidDump, FailedReadKeepsItsEarlierSamplesAndCrlfIsAccepted) {
    // Each line ends in CR LF, and the bracketed notes after the registers must not count as
    // trailing junk.
    const char text[] =
        "CPU Type           : Test\r\n"
        "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69 [GenuineIntel]\r\n"
        "CPUID 00000004: 00000001-00000000-00000000-00000000\r\n"
        "CPUID 00000004: 00000002-00000000-00000000-00000000 [SL 01]\r\n"
        "MSR 00000010: 0000-0001-0000-0000 [S200]\r\n"
        "MSR 00000010: < FAILED >\r\n";
    CpuidDump d;
    std::string error;
    ASSERT_TRUE(sim::ParseCpuidDump(text, d, &error)) << error;
    EXPECT_EQ(d.cpuType, "Test");
    ASSERT_EQ(d.cpus.size(), 1u);
    EXPECT_EQ(FindLeaf(d.cpus[0], 4, 1)->eax, 2u);
    // The sample and the failed read share one entry: a "< FAILED >" line closes the samples
    // before it just as a plain reading does.
    ASSERT_EQ(d.cpus[0].msrs.size(), 1u);
    EXPECT_TRUE(d.cpus[0].msrs[0].failed);
    // The four groups are 16 bits each, highest first, so 0000-0001-0000-0000 is
    // 0x0000000100000000.
    EXPECT_EQ(d.cpus[0].msrs[0].earlier, 0x0000000100000000u);
}

}  // namespace
