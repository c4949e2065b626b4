/*
 * Checks sim::ParseSmbios, which takes an SMBIOS entry point and the structure table as two byte
 * arrays and fills one dump. The pairs come from dmi/ and cover a 2.7 entry point and a 3.0 one.
 * After the intact pairs are compared field by field, the error suite damages copies of them one
 * way at a time and expects a matching error text and an empty table.
 */
#include <gtest/gtest.h>

#include "sim/readers/dumps.h"
#include "tests/sim_readers/fixture_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using readers_test::ReadBytes;

struct SmbiosCase {
    const char* name;  // dmi/<name>.smbios_entry_point and dmi/<name>.DMI
    int major, minor;
    bool is64;
    std::uint64_t address;
    std::uint32_t length;  // 2.x: the table length; 3.x: its maximum size
    std::uint32_t count;
};

class SmbiosFixture : public ::testing::TestWithParam<SmbiosCase> {};

TEST_P(SmbiosFixture, EntryPointDescribesTheTable) {
    const SmbiosCase& c = GetParam();
    const Bytes ep = ReadBytes(std::string("dmi/") + c.name + ".smbios_entry_point");
    const Bytes table = ReadBytes(std::string("dmi/") + c.name + ".DMI");
    // ReadBytes gives an empty vector for a missing file, so this tells a lost fixture from a
    // parser failure.
    ASSERT_FALSE(ep.empty());
    sim::SmbiosDump d;
    std::string error;
    ASSERT_TRUE(sim::ParseSmbios(ep, table, d, &error)) << error;
    EXPECT_EQ(d.majorVersion, c.major);
    EXPECT_EQ(d.minorVersion, c.minor);
    EXPECT_EQ(d.is64, c.is64);
    EXPECT_EQ(d.tableAddress, c.address);
    EXPECT_EQ(d.tableLength, c.length);
    EXPECT_EQ(d.structureCount, c.count);
    // The dump keeps both inputs byte for byte next to the decoded fields.
    EXPECT_EQ(d.table, table);
    EXPECT_EQ(d.entryPoint, ep);
}

// The 3.0 entry point has no field for the number of structures, so its expected count is 0.
INSTANTIATE_TEST_SUITE_P(Dumps, SmbiosFixture,
                         ::testing::Values(SmbiosCase{"laptop-smbios27", 2, 7, false, 0xBCD3D000, 2523, 62},
                                           SmbiosCase{"smbios30", 3, 0, true, 0x6A162000, 5829, 0}),
                         readers_test::CaseName());

TEST(SmbiosDump, BareLegacyEntryPointGivesItsBcdRevision) {
    // The "_DMI_" part of the 2.7 entry point is itself a complete 2.0-style entry point.
    const Bytes ep = ReadBytes("dmi/laptop-smbios27.smbios_entry_point");
    ASSERT_GE(ep.size(), 0x1Fu);
    // Takes the 15 bytes from 0x10 up to, but not including, 0x1F; the size check above keeps the
    // end iterator in range.
    const Bytes legacy(ep.begin() + 0x10, ep.begin() + 0x1F);
    sim::SmbiosDump d;
    std::string error;
    ASSERT_TRUE(sim::ParseSmbios(legacy, ReadBytes("dmi/laptop-smbios27.DMI"), d, &error)) << error;
    // This short form has no separate major and minor bytes: its BCD revision holds one digit in
    // each half, so 0x27 reads as 2 and 7.
    EXPECT_EQ(d.majorVersion, 2);
    EXPECT_EQ(d.minorVersion, 7);
    EXPECT_EQ(d.tableLength, 2523u);
}

struct BadSmbiosCase {
    const char* name;
    const char* dump;       // the dmi/ pair the damage is done to
    int flipEntryByte;      // -1: none
    std::size_t entryKeep;  // bytes of the entry point kept (0: all)
    long tableDelta;        // bytes removed (<0) or added (>0) at the table's end
    const char* errorPart;
};

class SmbiosErrors : public ::testing::TestWithParam<BadSmbiosCase> {};

TEST_P(SmbiosErrors, AreReported) {
    const BadSmbiosCase& c = GetParam();
    Bytes ep = ReadBytes(std::string("dmi/") + c.dump + ".smbios_entry_point");
    Bytes table = ReadBytes(std::string("dmi/") + c.dump + ".DMI");
    ASSERT_FALSE(ep.empty());
    // Flipping the lowest bit changes the byte by one, so a sum that was zero modulo 256 no longer
    // is.
    if (c.flipEntryByte >= 0) ep[static_cast<std::size_t>(c.flipEntryByte)] ^= 0x01;
    if (c.entryKeep) ep.resize(c.entryKeep);
    // The sign is turned before the cast, so a delta of -1 cuts one byte, from 2523 to 2522.
    if (c.tableDelta < 0) table.resize(table.size() - static_cast<std::size_t>(-c.tableDelta));
    if (c.tableDelta > 0) table.resize(table.size() + static_cast<std::size_t>(c.tableDelta), 0);
    sim::SmbiosDump d;
    std::string error;
    EXPECT_FALSE(sim::ParseSmbios(ep, table, d, &error));
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    EXPECT_TRUE(d.table.empty());
}

// Byte 0x18 lies in the "_DMI_" part, which both the outer and the inner checksum cover, so that
// case asks only for the word "checksum". "NoAnchor" flips byte 1, inside the anchor itself, which
// must be noticed before any checksum. A 3.x length is a maximum, so its table is made too long
// (5830 against 5829), while the 2.x table is made too short.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmbiosErrors,
    ::testing::Values(BadSmbiosCase{"Sm2Checksum", "laptop-smbios27", 0x0A, 0, 0, "bad _SM_ entry point checksum"},
                      BadSmbiosCase{"Sm2IntermediateChecksum", "laptop-smbios27", 0x18, 0, 0, "checksum"},
                      BadSmbiosCase{"Sm2Truncated", "laptop-smbios27", -1, 0x14, 0, "truncated _SM_"},
                      BadSmbiosCase{"Sm2TableShorterThanLength", "laptop-smbios27", -1, 0, -1,
                                    "the entry point says 2523"},
                      BadSmbiosCase{"Sm3Checksum", "smbios30", 0x10, 0, 0, "bad _SM3_ entry point checksum"},
                      BadSmbiosCase{"Sm3Truncated", "smbios30", -1, 0x10, 0, "truncated _SM3_"},
                      BadSmbiosCase{"Sm3TableOverMaximum", "smbios30", -1, 0, 1, "maximum of 5829"},
                      BadSmbiosCase{"NoAnchor", "smbios30", 1, 0, 0, "no _SM_, _SM3_ or _DMI_ anchor"}),
    readers_test::CaseName());

TEST(SmbiosDump, EmptyInputsAreErrors) {
    sim::SmbiosDump d;
    std::string error;
    EXPECT_FALSE(sim::ParseSmbios({}, {}, d, &error));
    EXPECT_FALSE(error.empty());
    // The entry point is intact here and an empty table is within its maximum size, so emptiness
    // needs an error of its own.
    EXPECT_FALSE(sim::ParseSmbios(ReadBytes("dmi/smbios30.smbios_entry_point"), {}, d, &error));
    EXPECT_NE(error.find("empty DMI table"), std::string::npos) << error;
}

}  // namespace
