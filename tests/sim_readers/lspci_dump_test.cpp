/*
 * Checks sim::ParseLspci on real lspci dumps and on small texts built inline. The parser yields
 * one entry per PCI function, holding its address and its configuration bytes, and Id16 reads
 * identifiers out of those bytes. The fixture tests compare the entries with an independent count
 * of header lines and with known devices; the inline tests cover upper-case hex and damaged texts,
 * with HexBlock supplying well-formed rows.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "sim/readers/dumps.h"
#include "tests/sim_readers/fixture_files.h"

namespace {

using Bad = readers_test::TextErrorCase;  // a damaged text and its expected error

using sim::PciFunctionDump;

std::vector<PciFunctionDump> Parse(const std::string& relative) {
    return readers_test::ParseFixture<std::vector<PciFunctionDump>>(relative, sim::ParseLspci);
}

// Configuration space is little-endian: bytes 86 80 at offset 0 give the vendor id 0x8086. The
// caller must make sure that at + 1 lies inside config.
unsigned Id16(const PciFunctionDump& f, std::size_t at) {
    return f.config[at] | (f.config[at + 1] << 8);
}

TEST(LspciFixtures, EveryDumpParsesOneStorePerHeaderLine) {
    const auto files = readers_test::FilesBelow("pci");
    // The count is exact, so adding or removing a dump under pci means changing it here.
    ASSERT_EQ(files.size(), 8u);
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        // Every function header line starts in column 0 with "BB:DD.F " or "DDDD:BB:DD.F ".
        static const std::regex header("^([0-9a-f]{4}:)?[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7] .*");
        std::istringstream in(readers_test::ReadText(file));
        // Headers are counted with a regular expression of the test's own, so a function the
        // parser drops or splits shows up as a difference.
        std::size_t headers = 0;
        for (std::string line; std::getline(in, line);)
            headers += std::regex_match(line, header) ? 1 : 0;
        const auto functions = Parse(file);
        EXPECT_EQ(functions.size(), headers);
        // A vendor id of 0xFFFF is what a read of an absent PCI function returns, so no dumped
        // function should have it.
        for (const auto& f : functions)
            EXPECT_NE(Id16(f, 0), 0xFFFFu);
    }
}

struct PciCase {
    const char* file;
    std::uint32_t domain, bus, device, function;
    unsigned vendor, deviceId;
    // 256 bytes is the conventional configuration space, 4096 the extended one of PCI Express.
    std::size_t configSize;
};

class LspciFunction : public ::testing::TestWithParam<PciCase> {};

TEST_P(LspciFunction, HasTheIdsAndSizeOfItsDump) {
    const PciCase& c = GetParam();
    const auto functions = Parse(c.file);
    const PciFunctionDump* found = nullptr;
    // The loop runs on after a match, which is harmless because the parser refuses a function
    // listed twice.
    for (const auto& f : functions)
        if (f.domain == c.domain && f.bus == c.bus && f.device == c.device && f.function == c.function) found = &f;
    ASSERT_NE(found, nullptr);
    // Has to stop the test on a mismatch, because the id checks below index into these bytes.
    ASSERT_EQ(found->config.size(), c.configSize);
    EXPECT_EQ(Id16(*found, 0), c.vendor);
    EXPECT_EQ(Id16(*found, 2), c.deviceId);
}

// The addresses are hexadecimal as in the dumps. Functions 0 and 1 of bus 0xFF differ only in
// their last digit, and the last case is the one with a domain other than 0.
INSTANTIATE_TEST_SUITE_P(
    Dumps, LspciFunction,
    ::testing::Values(PciCase{"pci/tree-asus-p6t6.lspci", 0, 0, 0, 0, 0x8086, 0x3405, 4096},
                      PciCase{"pci/tree-asus-p6t6.lspci", 0, 0xFF, 0, 0, 0x8086, 0x2C41, 256},  // uncore
                      PciCase{"pci/tree-asus-p6t6.lspci", 0, 0xFF, 0, 1, 0x8086, 0x2C01, 256},
                      PciCase{"pci/cap-ht.lspci", 0, 0, 0x18, 0, 0x1022, 0x1600, 256},
                      PciCase{"pci/cap-pcie-2.lspci", 0, 1, 0, 0, 0x8086, 0x10C9, 4096},
                      PciCase{"pci/broken-ecaps.lspci", 0, 0, 0, 0, 0x1002, 0x7911, 4096},
                      PciCase{"pci/PCI-X-bridges-and-domains.lspci", 1, 0, 2, 0, 0x1014, 0x0188, 256}));

// Builds a dump body of 16 bytes a row, so 4 lines make 64 bytes and 5 make 80. Only the first row
// can be chosen; the rest are zeros at offsets 10, 20, 30 and so on.
std::string HexBlock(int lines, const char* firstLine = "00: 86 80 c9 10 07 04 10 00 01 00 00 02 10 00 80 00") {
    std::string s = std::string(firstLine) + "\n";
    for (int i = 1; i < lines; ++i) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "%02x:", i * 16);
        s += std::string(offset) + " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
    }
    return s;
}

TEST(LspciDump, SixtyFourByteDumpAndUppercaseHex) {
    std::vector<PciFunctionDump> f;
    std::string error;
    ASSERT_TRUE(sim::ParseLspci(
        "00:1f.3 SMBus: test\n" + HexBlock(4, "00: 86 80 DA 3A 00 00 00 00 00 00 05 0C 00 00 00 00"), f, &error))
        << error;
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].device, 0x1Fu);
    EXPECT_EQ(f[0].function, 3u);
    EXPECT_EQ(f[0].config.size(), 64u);
    // Bytes DA 3A at offset 2 read as 0x3ADA, the low byte first.
    EXPECT_EQ(Id16(f[0], 2), 0x3ADAu);
}

class LspciErrors : public ::testing::TestWithParam<readers_test::TextErrorCase> {};

TEST_P(LspciErrors, AreReported) {
    readers_test::ExpectTextError<std::vector<PciFunctionDump>>(
        GetParam(), sim::ParseLspci, [](const std::vector<PciFunctionDump>& f) { return f.empty(); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LspciErrors,
    ::testing::Values(
        Bad{"Empty", "", "no PCI functions"}, Bad{"TruncatedLine", "00:00.0 Host\n00: 86 80 05 34 00 00\n", "line 2:"},
        Bad{"BadHex", "00:00.0 Host\n00: 86 80 05 34 00 00 10 00 12 00 00 06 00 00 0x 00\n", "line 2:"},
        Bad{"OddSize", "00:00.0 Host\n" + HexBlock(5), "80 configuration bytes"},
        Bad{"OffsetGap", "00:00.0 Host\n" + HexBlock(1) + "20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
            "line 3:"},
        Bad{"BytesBeforeHeader", HexBlock(4), "before any function header"},
        Bad{"SameFunctionTwice", "00:00.0 A\n" + HexBlock(4) + "00:00.0 B\n" + HexBlock(4), "listed twice"},
        Bad{"HeaderWithoutBytes", "00:00.0 Host\n\t\tSubsystem: x\n00:01.0 Bridge\n" + HexBlock(4),
            "0 configuration bytes"}),
    readers_test::CaseName());

}  // namespace
