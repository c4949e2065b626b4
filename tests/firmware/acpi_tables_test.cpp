// The table decoders on the real machines' tables and on the cases no machine shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/acpi_tables.h"
#include "sim/readers/dumps.h"

namespace {

namespace acpi = ravlo::acpi;
using Bytes = std::vector<std::uint8_t>;

// Returns the first table with this signature. A dump that does not parse or lacks the table gives
// an empty vector, so the size has to be checked before bytes are indexed.
Bytes Table(const std::string& board, const std::string& signature) {
    std::ifstream in(std::string(VDX_FIXTURES) + "/acpi/" + board + ".acpidump");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<sim::AcpiTableDump> tables;
    if (!sim::ParseAcpidump(text.str(), tables)) return {};
    for (const auto& t : tables)
        if (t.signature == signature) return t.bytes;
    return {};
}

// Overwrites four bytes in place, lowest first, without growing the vector: b must already hold at
// + 4 bytes.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

TEST(AcpiTables, TableIdsAreTheSignaturesAsLittleEndianDwords) {
    // 'R' is 0x52 and lands in the lowest byte, the final 'T' is 0x54 and lands in the highest.
    EXPECT_EQ(acpi::TableId("RSDT"), 0x54445352u);
    EXPECT_EQ(acpi::TableId("FACP"), 0x50434146u);
    EXPECT_EQ(acpi::TableId("TAMG"), 0x474D4154u);
    EXPECT_EQ(acpi::TableId("HPET"), 0x54455048u);
}

// Values read off each dump's FACP and HPET hex lines.
struct BoardCase {
    const char* board;
    int revision;
    std::uint32_t length, firmwareControl, pm1a, pmTimer;
};
const BoardCase kBoards[] = {
    {"ConRoe1333-GLAN", 2, 132, 0xC7FC0000u, 0x800, 0x808},
    {"EX58-UD5", 1, 116, 0xDFEE0000u, 0x400, 0x408},
    {"SABERTOOTH-P67", 4, 244, 0xDF3BEF80u, 0x400, 0x408},
    {"990FXA-UD3", 4, 244, 0xBE5D4F80u, 0x800, 0x808},
    {"Satellite-C70D-B", 5, 268, 0x9FB5F000u, 0x400, 0x408},
};

TEST(AcpiTables, RealFadtsAndHpetsDecode) {
    for (const BoardCase& c : kBoards) {
        SCOPED_TRACE(c.board);
        const Bytes fadt = Table(c.board, "FACP");
        ASSERT_EQ(fadt.size(), c.length);
        EXPECT_EQ(fadt[8], c.revision);
        // The length stated in the header and the bytes held agree for an unaltered table, so the
        // extent is the whole table.
        EXPECT_EQ(acpi::TableExtent(fadt.data(), fadt.size()), c.length);
        const acpi::FadtFields f = acpi::DecodeFadt(fadt.data(), fadt.size());
        EXPECT_TRUE(f.used);  // every one is below revision 3 or below 300 bytes
        EXPECT_EQ(f.firmwareControl, c.firmwareControl);
        EXPECT_EQ(f.pm1aEventBlock, c.pm1a);
        EXPECT_EQ(f.pmTimerBlock, c.pmTimer);

        const Bytes hpet = Table(c.board, "HPET");
        ASSERT_EQ(hpet.size(), 56u);
        const acpi::HpetFields h = acpi::DecodeHpet(hpet.data(), hpet.size());
        EXPECT_TRUE(h.usable);
        EXPECT_EQ(h.addressLow, 0xFED00000u);
        EXPECT_EQ(h.addressHigh, 0u);
    }
}

TEST(AcpiTables, FadtRevisionAndLengthRule) {
    Bytes fadt = Table("SABERTOOTH-P67", "FACP");
    ASSERT_EQ(fadt.size(), 244u);
    // The extent is bounded by the bytes held, so the 244-byte table is padded to let the header
    // state lengths up to 320.
    fadt.resize(320, 0);
    const struct {
        int revision;
        std::uint32_t length;
        bool used;
    } cases[] = {{4, 268, true}, {2, 300, true}, {3, 299, true}, {3, 300, false}, {4, 320, false}, {0, 320, true}};
    // A table is refused only when both limits are reached, revision 3 and length 300. Revision 3
    // with 299 bytes is used and with 300 is not, while revision 0 is used even at 320 bytes.
    for (const auto& c : cases) {
        fadt[8] = std::uint8_t(c.revision);
        Put32(fadt, 4, c.length);
        const acpi::FadtFields f = acpi::DecodeFadt(fadt.data(), acpi::TableExtent(fadt.data(), fadt.size()));
        EXPECT_EQ(f.used, c.used) << c.revision << "/" << c.length;
        // A refused table must leave the timer field at zero, not at the 0x408 its bytes still
        // hold.
        EXPECT_EQ(f.pmTimerBlock, c.used ? 0x408u : 0u);
    }
}

TEST(AcpiTables, ShortTablesAreNotReadPastTheirEnd) {
    Bytes fadt = Table("EX58-UD5", "FACP");
    ASSERT_GE(fadt.size(), 80u);
    // The field takes bytes 76 to 79, so a table must be at least 80 bytes long to contain it.
    Put32(fadt, 4, 79);  // the header says the table ends inside PM_TMR_BLK
    EXPECT_EQ(acpi::TableExtent(fadt.data(), fadt.size()), 79u);
    EXPECT_FALSE(acpi::DecodeFadt(fadt.data(), 79).used);
    // The decoder goes by the size it is given: the header still says 79 here, yet 80 passes.
    // Callers get the header's limit by going through TableExtent first.
    EXPECT_TRUE(acpi::DecodeFadt(fadt.data(), 80).used);
    // A length beyond the bytes held is bounded by them.
    Put32(fadt, 4, 0xFFFFFFFFu);
    EXPECT_EQ(acpi::TableExtent(fadt.data(), fadt.size()), fadt.size());
    // The length dword takes bytes 4 to 7, so seven bytes cannot hold it and the extent is zero.
    EXPECT_EQ(acpi::TableExtent(fadt.data(), 7), 0u);

    Bytes hpet = Table("ConRoe1333-GLAN", "HPET");
    // The 64-bit address takes bytes 44 to 51, so 52 bytes is the shortest usable table.
    EXPECT_FALSE(acpi::DecodeHpet(hpet.data(), 51).usable);
    EXPECT_TRUE(acpi::DecodeHpet(hpet.data(), 52).usable);
    EXPECT_FALSE(acpi::DecodeFadt(nullptr, 0).used);
    EXPECT_FALSE(acpi::DecodeHpet(nullptr, 0).usable);
}

TEST(AcpiTables, HpetAddressSpaceAndZeroAddress) {
    const Bytes real = Table("990FXA-UD3", "HPET");
    ASSERT_EQ(real.size(), 56u);
    const struct {
        std::uint8_t spaceId;
        std::uint32_t low;
        bool usable;
    } cases[] = {{0, 0xFED00000u, true}, {1, 0xFED00000u, false}, {3, 0xFED00000u, false},
                 {2, 0xFED00000u, true}, {0, 0, false}};
    // Byte 40 is the address space id and bytes 44 to 47 the low half of the address. Spaces 0 and
    // 2 are accepted, 1 and 3 are not, and a zero address is refused even in space 0.
    for (const auto& c : cases) {
        Bytes b = real;
        b[40] = c.spaceId;
        Put32(b, 44, c.low);
        EXPECT_EQ(acpi::DecodeHpet(b.data(), b.size()).usable, c.usable) << int(c.spaceId) << "/" << c.low;
    }
}

TEST(AcpiTables, RsdpNeedsSignatureAndChecksum) {
    const Bytes rsdp = Table("Satellite-C70D-B", "RSD PTR");
    ASSERT_GE(rsdp.size(), 20u);
    EXPECT_TRUE(acpi::IsRsdp(rsdp.data(), rsdp.size()));
    std::uint32_t rsdt = 0;
    ASSERT_TRUE(acpi::ReadDword(rsdp.data(), 20, 16, rsdt));
    EXPECT_EQ(rsdt, 0x9FBC70C4u);
    EXPECT_FALSE(acpi::IsRsdp(rsdp.data(), 19));
    Bytes bad = rsdp;
    // Byte 19 is the last one the 20-byte checksum covers. Flipping its lowest bit moves the sum
    // by one, so it is no longer zero modulo 256.
    bad[19] ^= 1;
    EXPECT_FALSE(acpi::IsRsdp(bad.data(), bad.size()));
    bad = rsdp;
    // The signature is eight characters long, and byte 7 is its trailing space.
    bad[7] = 'X';
    EXPECT_FALSE(acpi::IsRsdp(bad.data(), bad.size()));
}

TEST(AcpiTables, FindTextInTheRealTamg) {
    const Bytes tamg = Table("EX58-UD5", "TAMG");
    ASSERT_EQ(tamg.size(), 2858u);
    const std::uint8_t* at = acpi::FindText(tamg.data(), tamg.size(), "ESDT");
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at - tamg.data(), 34);  // unaligned: the hex line 0x20 holds it at bytes 2-5
    // The match takes bytes 34 to 37, so 38 bytes are needed to contain it.
    EXPECT_EQ(acpi::FindText(tamg.data(), 37, "ESDT"), nullptr);  // a match must end inside
    EXPECT_EQ(acpi::FindText(tamg.data(), 38, "ESDT"), at);
    EXPECT_EQ(acpi::FindText(tamg.data(), tamg.size(), "ESDX"), nullptr);
    EXPECT_EQ(acpi::FindText(nullptr, 10, "ESDT"), nullptr);
    // The first "ES" fails at the second 'E', which itself begins the real match. A search that
    // skipped the mismatching byte would miss it.
    const std::uint8_t partial[] = {'E', 'S', 'E', 'S', 'D', 'T'};
    EXPECT_EQ(acpi::FindText(partial, sizeof partial, "ESDT"), partial + 2);
}

TEST(AcpiTables, ReadDwordStaysInside) {
    const std::uint8_t b[6] = {1, 2, 3, 4, 5, 6};
    std::uint32_t v = 7;
    EXPECT_TRUE(acpi::ReadDword(b, 6, 2, v));
    EXPECT_EQ(v, 0x06050403u);
    v = 7;
    EXPECT_FALSE(acpi::ReadDword(b, 6, 3, v));
    // Adding 4 to the largest size_t wraps round to 3, which a check of the form offset + 4 <=
    // size would accept.
    EXPECT_FALSE(acpi::ReadDword(b, 6, ~std::size_t{0}, v));
    // A failed read leaves the output as it was, which the preset 7 makes visible.
    EXPECT_EQ(v, 7u);
}

}  // namespace
