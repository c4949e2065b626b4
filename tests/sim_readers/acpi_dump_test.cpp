/*
 * Checks the parser that turns the text of an acpidump into tables with a signature, bytes and an
 * optional address. Dumps of real boards are parsed first and compared with known table counts,
 * FADT lengths and timer ports, and in one dump the addresses in the root pointer are followed to
 * the tables they name. Short texts held in the code then cover the ASCII column and zero
 * addresses. The error cases are made by damaging one of these texts in a single place, and each
 * expects a certain message.
 */
#include <gtest/gtest.h>

#include "sim/readers/dumps.h"
#include "tests/sim_readers/fixture_files.h"

namespace {

using Bad = readers_test::TextErrorCase;  // a damaged text and its expected error

using sim::AcpiTableDump;

std::vector<AcpiTableDump> Parse(const std::string& relative) {
    return readers_test::ParseFixture<std::vector<AcpiTableDump>>(relative, sim::ParseAcpidump);
}

// Returns the first table with this signature, or null. The pointer leads into the caller's
// vector, which must stay alive and unchanged while it is used.
const AcpiTableDump* Find(const std::vector<AcpiTableDump>& tables, const std::string& signature) {
    for (const auto& t : tables)
        if (t.signature == signature) return &t;
    return nullptr;
}

// Reads four bytes with the lowest first, so 08 04 00 00 gives 0x408. The top byte is widened to
// unsigned before the shift, as 0x80 or more would reach the sign bit of an int. The caller makes
// sure that at + 3 is inside the vector.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct AcpiCase {
    const char* file;
    std::size_t tables;
    std::uint32_t pmTimerBlock;  // FADT offset 76, from the dump's "0040:" line
    std::size_t fadtLength;
    // Whether the dump's header lines give real addresses; an address of 0 counts as none.
    bool addresses;
};

class AcpiFixture : public ::testing::TestWithParam<AcpiCase> {};

TEST_P(AcpiFixture, TablesAndTheFadtTimerPort) {
    const AcpiCase& c = GetParam();
    const auto tables = Parse(std::string("acpi/") + c.file);
    EXPECT_EQ(tables.size(), c.tables);
    for (const auto& t : tables) {
        SCOPED_TRACE(t.signature);
        // ASF! is left out because the one dump with addresses has lost that table's header line,
        // and the address with it.
        EXPECT_EQ(t.hasAddress, c.addresses && t.signature != "ASF!");
        // The root pointer is skipped, as its signature is longer than the four letters compared
        // here.
        if (t.signature != "RSD PTR") {
            EXPECT_EQ(std::string(t.bytes.begin(), t.bytes.begin() + 4), t.signature);
        }
    }
    const AcpiTableDump* fadt = Find(tables, "FACP");
    ASSERT_NE(fadt, nullptr);
    // Stops the test on a wrong length, so the read of bytes 76 to 79 below stays inside the
    // table.
    ASSERT_EQ(fadt->bytes.size(), c.fadtLength);
    EXPECT_EQ(Le32(fadt->bytes, 76), c.pmTimerBlock);
    EXPECT_NE(Find(tables, "DSDT"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Machines, AcpiFixture,
                         ::testing::Values(AcpiCase{"ConRoe1333-GLAN.acpidump", 9, 0x808, 132, false},
                                           AcpiCase{"EX58-UD5.acpidump", 9, 0x408, 116, false},
                                           AcpiCase{"SABERTOOTH-P67.acpidump", 13, 0x408, 244, false},
                                           AcpiCase{"990FXA-UD3.acpidump", 10, 0x808, 244, false},
                                           // its ASF! table has lost its header line in the dump
                                           AcpiCase{"Satellite-C70D-B.acpidump", 24, 0x408, 268, true}));

TEST(AcpiFixtures, EveryDumpInTheFolderParses) {
    const auto files = readers_test::FilesBelow("acpi");
    // The fixed count keeps the loop from passing on an empty folder or one with dumps missing.
    ASSERT_EQ(files.size(), 5u);
    for (const auto& f : files)
        EXPECT_FALSE(Parse(f).empty()) << f;
}

TEST(AcpiFixtures, RootPointerAddressesMatchTheTablesTheyName) {
    const auto tables = Parse("acpi/Satellite-C70D-B.acpidump");
    const AcpiTableDump* rsdp = Find(tables, "RSD PTR");
    const AcpiTableDump* rsdt = Find(tables, "RSDT");
    const AcpiTableDump* xsdt = Find(tables, "XSDT");
    ASSERT_TRUE(rsdp && rsdt && xsdt);
    EXPECT_EQ(rsdp->address, 0x9FBFE014u);
    EXPECT_EQ(rsdp->bytes.size(), 36u);
    // The root pointer holds the 32-bit RSDT address at offset 16 and the 64-bit XSDT address at
    // offset 24. Comparing the low half of the latter is enough here, as these tables lie below 4
    // GB.
    EXPECT_EQ(Le32(rsdp->bytes, 16), rsdt->address);
    EXPECT_EQ(Le32(rsdp->bytes, 24), xsdt->address);
    EXPECT_EQ(Find(tables, "FACP")->address, 0x9FBFC000u);
    const AcpiTableDump* asf = Find(tables, "ASF!");
    ASSERT_NE(asf, nullptr);
    EXPECT_EQ(asf->bytes.size(), 0xA5u);
}

// A complete table of 60 bytes: the length field at offset 4 is 3C, and the rows hold three times
// 16 bytes and a last 12. The error cases below are cut from it.
const char kMcfg[] =
    "MCFG @ 0x000000009FBF9000\n"
    "  0000: 4D 43 46 47 3C 00 00 00 01 27 54 4F 53 49 4E 56  MCFG<....'TOSINV\n"
    "  0010: 54 4F 53 49 4E 56 30 30 01 00 00 00 41 43 50 49  TOSINV00....ACPI\n"
    "  0020: 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 F8  ................\n"
    "  0030: 00 00 00 00 00 00 00 3F 00 00 00 00              .......?....\n";

// The FACS row's ASCII column reads "AB CD EF 01 02", which could pass for five more bytes. The
// parser has to stop after the row's 16, which is also what the length field, 10 hex, says.
TEST(AcpiDump, OneTableWithAsciiColumnThatLooksLikeHex) {
    std::vector<AcpiTableDump> t;
    std::string error;
    const std::string text =
        std::string(kMcfg) +
        "\nFACS @ 0x0\n    0000: 46 41 43 53 10 00 00 00 AB CD EF 01 00 00 00 00  AB CD EF 01 02\n";
    ASSERT_TRUE(sim::ParseAcpidump(text, t, &error)) << error;
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].bytes.size(), 60u);
    EXPECT_TRUE(t[0].hasAddress);
    EXPECT_EQ(t[0].address, 0x9FBF9000u);
    EXPECT_EQ(t[1].bytes.size(), 16u);
    EXPECT_FALSE(t[1].hasAddress);
}

class AcpiErrors : public ::testing::TestWithParam<readers_test::TextErrorCase> {};

// Besides the message, the cases hand over a test for an empty table list.
TEST_P(AcpiErrors, AreReported) {
    readers_test::ExpectTextError<std::vector<AcpiTableDump>>(
        GetParam(), sim::ParseAcpidump, [](const std::vector<AcpiTableDump>& t) { return t.empty(); });
}

// Changes the first occurrence only. The text must contain from: otherwise find returns npos and
// replace throws.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcpiErrors,
    ::testing::Values(Bad{"Empty", "", "no ACPI tables"},
                      // the last line lost: the length field says 60, 48 bytes remain
                      Bad{"LengthLargerThanBytes", std::string(kMcfg).substr(0, std::string(kMcfg).rfind("  0030")),
                          "length field says 60 bytes, the dump holds 48"},
                      Bad{"BadHex", Replace(kMcfg, "01 27 54", "01 2G 54"), "line 2:"},
                      Bad{"ShortLineInside", Replace(kMcfg, "41 43 50 49  TOSINV00....ACPI", ""), "line 3:"},
                      Bad{"OffsetGap", Replace(kMcfg, "0020:", "0040:"), "line 4:"},
                      Bad{"UnknownLine", std::string(kMcfg) + "garbage\n", "line 6:"},
                      Bad{"HeaderWithoutBytes", "FACP @ 0x0\n", "no bytes"},
                      Bad{"TooShortForLength", "SSDT @ 0x0\n  0000: 53 53 44 54 24\n", "too few"}),
    readers_test::CaseName());

}  // namespace
