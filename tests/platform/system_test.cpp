// Version and system records, clocks, the identification instruction and the firmware
// tables of this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "platform/linux_platform.h"

using namespace platform;

namespace {

// Checks what the platform reports about the machine it runs on: version, processors, clocks,
// processor vendor and firmware tables. Where the host offers a second source, such as sysconf,
// /proc/cpuinfo or the ACPI files in /sys, the answers are compared with it; otherwise fixed
// values are expected. The vendor and ACPI table tests skip themselves when the host does not
// provide their data. Each test builds its own LinuxPlatform.
TEST(System, PresentsItselfAs64BitNt61) {
    LinuxPlatform os;
    OsVersionInfo v;
    ASSERT_TRUE(os.GetVersionEx(v, true));
    EXPECT_EQ(v.platformId, kPlatformNT);
    EXPECT_EQ(v.majorVersion, 6u);
    EXPECT_EQ(v.minorVersion, 1u);
    SystemInfo info;
    os.GetNativeSystemInfo(info);
    EXPECT_EQ(info.processorArchitecture, kArchAMD64);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // The count is capped at 64, the number of bits in an affinity mask: a host with 96 processors
    // reports 64.
    EXPECT_EQ(info.numberOfProcessors, std::uint32_t(online > 64 ? 64 : online));
    // Starts as true, so that false can only come from the call.
    bool wow64 = true;
    ASSERT_TRUE(os.IsWow64Process(wow64));
    EXPECT_FALSE(wow64);
}

TEST(System, TestsPresentOtherVersions) {
    LinuxPlatform os;
    OsVersionInfo windows98{};
    windows98.majorVersion = 4;
    windows98.minorVersion = 10;
    windows98.platformId = kPlatformWin9x;
    os.SetVersion(windows98);
    OsVersionInfo v;
    ASSERT_TRUE(os.GetVersionEx(v, false));
    EXPECT_EQ(v.platformId, kPlatformWin9x);
    EXPECT_EQ(v.minorVersion, 10u);
    // With false as the second argument the version query itself fails, in both of its forms.
    os.SetVersion(windows98, false);
    EXPECT_FALSE(os.GetVersionEx(v, true));
    EXPECT_FALSE(os.GetVersionEx(v, false));
}

TEST(Clocks, CountersAdvanceAcrossASleep) {
    LinuxPlatform os;
    std::int64_t frequency = 0, before = 0, after = 0;
    ASSERT_TRUE(os.QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 10000000);
    std::uint32_t ticks = os.GetTickCount();
    std::uint64_t tsc = os.ReadTimeStampCounter();
    ASSERT_TRUE(os.QueryPerformanceCounter(&before));
    os.Sleep(30);
    ASSERT_TRUE(os.QueryPerformanceCounter(&after));
    // At 10,000,000 ticks a second, 30 ms are 10000000 * 30 / 1000 = 300000 ticks.
    EXPECT_GE(after - before, frequency * 30 / 1000);
    // The unsigned 32-bit difference stays right even if the tick count wraps during the sleep.
    // The bound of 25 allows for a coarser clock.
    EXPECT_GE(std::uint32_t(os.GetTickCount() - ticks), 25u);
    EXPECT_GT(os.ReadTimeStampCounter(), tsc);
}

TEST(Clocks, SystemTimeIsUtc) {
    LinuxPlatform os;
    SystemTime t;
    time_t now = time(nullptr);
    os.GetSystemTime(t);
    std::tm tm{};
    gmtime_r(&now, &tm);
    EXPECT_EQ(t.year, tm.tm_year + 1900);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_LE(t.dayOfWeek, 6);
    EXPECT_LE(t.milliseconds, 999);
}

TEST(Identification, VendorMatchesTheKernelsView) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, vendor;
    while (std::getline(cpuinfo, line))
        if (line.rfind("vendor_id", 0) == 0) {
            // Skips the colon and the space after it, leaving only the vendor text.
            vendor = line.substr(line.find(':') + 2);
            break;
        }
    if (vendor.empty()) GTEST_SKIP() << "/proc/cpuinfo names no vendor";
    LinuxPlatform os;
    std::uint32_t regs[4];
    os.Cpuid(0, 0, regs);
    char text[13] = {};
    // Leaf 0 returns the vendor in EBX, EDX, ECX order while regs holds EAX, EBX, ECX, EDX, hence
    // the indices 1, 3, 2. The 13th byte of text stays 0 and ends the string.
    std::memcpy(text, &regs[1], 4);
    std::memcpy(text + 4, &regs[3], 4);
    std::memcpy(text + 8, &regs[2], 4);
    EXPECT_EQ(vendor, text);
    EXPECT_GE(regs[0], 1u);
}

// Packs four characters with the first in the lowest byte: 'F' 0x46, 'A' 0x41, 'C' 0x43 and 'P'
// 0x50 give 0x50434146. Going through uint8_t keeps a negative char from spreading its sign into
// the higher bytes.
constexpr std::uint32_t Signature(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}
static_assert(Signature("FACP") == 0x50434146);

// Every ACPI table carries its signature, its length at offset 4, and a checksum that
// makes its bytes sum to 0 (the ACPI system description table header).
TEST(FirmwareTables, RealAcpiTablesOfThisMachine) {
    if (access("/sys/firmware/acpi/tables/FACP", R_OK) != 0)
        GTEST_SKIP() << "/sys/firmware/acpi/tables is not readable here (needs root and ACPI)";
    LinuxPlatform os;
    for (const char* sig : {"FACP", "APIC", "DSDT"}) {
        SCOPED_TRACE(sig);
        std::uint32_t id = Signature(*reinterpret_cast<const char(*)[5]>(sig));
        std::uint32_t size = os.GetSystemFirmwareTable(kFirmwareProviderAcpi, id, nullptr, 0);
        // A machine need not have each of these tables, so an absent one is passed over.
        if (size == 0 && GetLastError() == kErrorFileNotFound) continue;
        // 36 bytes is the size of the common ACPI table header.
        ASSERT_GE(size, 36u);
        // The 8 extra bytes of 0xAA act as a guard: the one right after the table must still be
        // 0xAA after the copy.
        std::vector<unsigned char> table(size + 8, 0xAA);
        // One byte short: the size again, and nothing copied.
        EXPECT_EQ(os.GetSystemFirmwareTable(kFirmwareProviderAcpi, id, table.data(), size - 1), size);
        EXPECT_EQ(table[0], 0xAA);
        ASSERT_EQ(os.GetSystemFirmwareTable(kFirmwareProviderAcpi, id, table.data(), std::uint32_t(table.size())), size);
        EXPECT_EQ(std::memcmp(table.data(), sig, 4), 0);
        std::uint32_t length;
        std::memcpy(&length, table.data() + 4, 4);
        EXPECT_EQ(length, size);
        // The cast keeps the low 8 bits of the sum, which is the arithmetic the checksum is
        // defined in.
        EXPECT_EQ(std::uint8_t(std::accumulate(table.begin(), table.begin() + size, 0u)), 0u);
        EXPECT_EQ(table[size], 0xAA);
    }
}

TEST(FirmwareTables, MissingAndUnknown) {
    LinuxPlatform os;
    unsigned char buffer[64];
    const struct {
        std::uint32_t provider, id, error;
    } cases[] = {
        {kFirmwareProviderAcpi, Signature("QQQQ"), kErrorFileNotFound},
        {kFirmwareProviderAcpi, Signature("../x"), kErrorFileNotFound},  // never a path
        {kFirmwareProviderAcpi, 0, kErrorFileNotFound},
        {0x12345678, Signature("FACP"), kErrorInvalidParameter},
    };
    for (const auto& c : cases) {
        // A short buffer would return the needed size, so 0 stands for an error.
        EXPECT_EQ(os.GetSystemFirmwareTable(c.provider, c.id, buffer, sizeof buffer), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(PowerSchemes, NoneOnLinux) {
    LinuxPlatform os;
    // Starts with one entry, so that an empty list shows the failing call cleared it.
    std::vector<PowerScheme> schemes(1);
    EXPECT_FALSE(os.EnumPowerSchemes(schemes));
    EXPECT_TRUE(schemes.empty());
}

}  // namespace
