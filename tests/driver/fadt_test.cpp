// The PM timer port from real FADTs (tests/fixtures/driver, see SOURCES.md) and this host's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "driver/host_hardware.h"

namespace {

// Hands FADT images to PmTimerPortFromFadt and checks the port it reports. The images are board
// dumps, edited copies of them that force one fallback or refusal at a time, and the live table of
// the host. A false result means the bytes are no usable FADT, while true with port 0 means a
// valid table that names no timer port. ReadFile returns an empty vector when a file can't be
// opened, so its users check the size before they index the bytes.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> Fixture(const std::string& board) {
    return ReadFile(std::string(VDX_FIXTURES) + "/driver/facp-" + board + ".bin");
}

TEST(FadtPmTimer, RealTablesNameTheirTimerPort) {
    // PM_TMR_BLK of each dump (bytes 76..79); the Satellite's X_PM_TMR_BLK says 0x408 too.
    const std::pair<const char*, std::uint16_t> cases[] = {{"ConRoe1333-GLAN", 0x808},
                                                           {"EX58-UD5", 0x408},
                                                           {"SABERTOOTH-P67", 0x408},
                                                           {"990FXA-UD3", 0x808},
                                                           {"Satellite-C70D-B", 0x408}};
    for (const auto& [board, expected] : cases) {
        SCOPED_TRACE(board);
        const auto table = Fixture(board);
        ASSERT_GT(table.size(), 100u);
        // Starts at a value that no case expects, so a port left unwritten fails the comparison.
        std::uint16_t port = 1;
        ASSERT_TRUE(driver::PmTimerPortFromFadt(table.data(), table.size(), port));
        EXPECT_EQ(port, expected);
    }
}

TEST(FadtPmTimer, FallsBackToTheExtendedBlockOnlyInSystemIo) {
    auto table = Fixture("Satellite-C70D-B");  // 268 bytes, X_PM_TMR_BLK = I/O 0x408
    ASSERT_EQ(table.size(), 268u);
    // Clears the 32-bit PM_TMR_BLK so that only the extended block can supply the port. The
    // checksum byte needs no update for the table to be accepted.
    std::fill(table.begin() + 76, table.begin() + 80, 0);
    std::uint16_t port = 0;
    ASSERT_TRUE(driver::PmTimerPortFromFadt(table.data(), table.size(), port));
    EXPECT_EQ(port, 0x408);

    // The extended block is only read inside both the table's length and the buffer.
    ASSERT_TRUE(driver::PmTimerPortFromFadt(table.data(), 219, port));
    // The extended block is 12 bytes from offset 208 and ends at 220, so a 219-byte buffer cuts
    // off its last byte. The table still counts as valid, just without a port.
    EXPECT_EQ(port, 0);
    auto shortLength = table;
    // Bytes 4 to 7 hold the table's length, low byte first. A length of 200 ends before the block
    // at 208 although the buffer still contains it.
    shortLength[4] = 200, shortLength[5] = 0;
    ASSERT_TRUE(driver::PmTimerPortFromFadt(shortLength.data(), shortLength.size(), port));
    EXPECT_EQ(port, 0);

    table[208] = 0;  // system memory space: no port
    ASSERT_TRUE(driver::PmTimerPortFromFadt(table.data(), table.size(), port));
    EXPECT_EQ(port, 0);
}

TEST(FadtPmTimer, RejectsWhatIsNoFadt) {
    auto table = Fixture("ConRoe1333-GLAN");
    std::uint16_t port = 1;
    // PM_TMR_BLK ends with byte 79, so 80 bytes are the least that can be read and 79 fail.
    EXPECT_FALSE(driver::PmTimerPortFromFadt(table.data(), 79, port));
    EXPECT_FALSE(driver::PmTimerPortFromFadt(nullptr, 0, port));
    auto lengthTooSmall = table;
    // A length of 36 covers the common ACPI header and nothing of the FADT's own fields.
    lengthTooSmall[4] = 36, lengthTooSmall[5] = 0;
    EXPECT_FALSE(driver::PmTimerPortFromFadt(lengthTooSmall.data(), lengthTooSmall.size(), port));
    table[0] = 'X';
    EXPECT_FALSE(driver::PmTimerPortFromFadt(table.data(), table.size(), port));
    // The port began as 1, so a refusal must also reset it to 0.
    EXPECT_EQ(port, 0);
}

TEST(FadtPmTimer, ThisHostsTable) {
    const std::string path = "/sys/firmware/acpi/tables/FACP";
    const auto table = ReadFile(path);
    // The flags at bytes 112 to 115 are read further down, hence 116. An unreadable file arrives
    // empty and skips here too.
    if (table.size() < 116) GTEST_SKIP() << path << " is not readable here";
    std::uint16_t port = 0;
    ASSERT_TRUE(driver::PmTimerPortFromFadt(table.data(), table.size(), port));

    // The kernel lists the timer it found in /proc/ioports ("0808-080b : ACPI PM_TMR").
    const std::string ioports = [] {
        const auto bytes = ReadFile("/proc/ioports");
        return std::string(bytes.begin(), bytes.end());
    }();
    std::smatch m;
    if (std::regex_search(ioports, m, std::regex("([0-9a-f]{4})-[0-9a-f]{4} : ACPI PM_TMR"))) {
        // The first group of the match is the start of the port range, written in hex without a
        // prefix.
        EXPECT_EQ(port, std::stoul(m[1].str(), nullptr, 16));
    } else {
        // No timer listed: a hardware-reduced platform (FADT flags bit 20) has none.
        const bool reduced = (table[112 + 2] & 0x10) != 0;
        // Bit 20 of the flags is bit 4 of their third byte, which is why byte 114 is tested with
        // 0x10. Without that flag a missing line proves nothing about the port, so the test skips.
        if (!reduced) GTEST_SKIP() << "the kernel lists no PM timer and the FADT is not reduced";
        EXPECT_EQ(port, 0);
    }
    // A default HostHardware has to find the table by itself and reach the same port.
    EXPECT_EQ(driver::HostHardware().PmTimerPort(), port);
}

}  // namespace
