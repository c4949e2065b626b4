// The host driver on this machine: real PCI configuration through sysfs and mechanism #1,
// model-specific registers when the msr device exists, and the accesses it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/host_hardware.h"

namespace {

namespace fs = std::filesystem;

// Compares what the host driver returns with what the running system shows by other means, mainly
// the configuration bytes in sysfs. FirstHostFunction picks a PCI function to compare with,
// ConfigAddress encodes it for port 0xCF8, and Port sends a single port access through
// ServeRequest. Tests that need a device skip when it is absent. The refusal tests use the real
// paths and must fail before an access is made, while others point HostPaths at a fixture or a
// missing file.
struct Function {
    std::uint32_t bus, device, function;
    std::vector<unsigned char> config;  // the sysfs file, read directly
};

// The first PCI function of this host, with its configuration space from sysfs.
bool FirstHostFunction(Function& f) {
    const fs::path root = "/sys/bus/pci/devices";
    std::error_code ec;
    std::vector<fs::path> names;
    // With the error code a missing directory gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(root, ec)) names.push_back(entry.path());
    // Directory order is unspecified. Sorting makes each run on the same machine pick the same
    // function.
    std::sort(names.begin(), names.end());
    for (const auto& path : names) {
        unsigned domain, bus, device, function;
        // The names are hexadecimal, such as 0000:00:1f.3. Neither ConfigAddress nor the request
        // record has room for a domain, so functions outside domain 0 are passed over.
        if (std::sscanf(path.filename().c_str(), "%x:%x:%x.%x", &domain, &bus, &device,
                        &function) != 4 ||
            domain != 0)
            continue;
        std::ifstream in(path / "config", std::ios::binary);
        f = {bus,
             device,
             function,
             {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
        // 64 bytes are the standard header, which the mechanism #1 test walks in full. A file that
        // could not be opened is empty and fails here, so the loop goes on to the next function.
        if (f.config.size() >= 64) return true;
    }
    return false;
}

std::uint32_t ConfigAddress(const Function& f, std::uint32_t offset) {
    // Bit 31 enables the cycle, the bus starts at bit 16, the device at bit 11 and the function at
    // bit 8. Bus 0, device 3, function 0, offset 0 gives 0x80001800.
    return 0x80000000u | f.bus << 16 | f.device << 11 | f.function << 8 | offset;
}

// One port request through the device, as the client sends it.
bool Port(driver::Hardware& hw, std::uint32_t code, std::uint32_t port, std::uint32_t value,
          std::uint32_t& answer) {
    // Reads and writes share the two-word record; callers pass 0 as the value of a read.
    const std::uint32_t in[2] = {port, value};
    std::uint32_t out[2] = {0, 0}, returned = 0, error = 0;
    const bool ok =
        driver::ServeRequest(hw, 0, code, in, sizeof in, out, sizeof out, &returned, &error);
    answer = out[0];
    return ok;
}

TEST(HostPci, ReadsTheSameBytesAsSysfs) {
    Function f;
    if (!FirstHostFunction(f)) GTEST_SKIP() << "no PCI function visible in sysfs";
    const std::uint16_t vendor = f.config[0] | f.config[1] << 8;
    ASSERT_NE(vendor, 0xFFFF);

    driver::HostHardware hw;
    // 64 bytes longer than the file and filled with 0xEE, so a transfer that runs past the end of
    // the configuration space shows up.
    std::vector<unsigned char> buffer(f.config.size() + 64, 0xEE);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    // Bus, device, function, offset and length, then the buffer's address with its high half
    // first.
    const std::uint32_t in[7] = {f.bus,
                                 f.device,
                                 f.function,
                                 0,
                                 static_cast<std::uint32_t>(buffer.size()),
                                 static_cast<std::uint32_t>(address >> 32),
                                 static_cast<std::uint32_t>(address)};
    std::uint32_t transferred = 0, returned = 0, error = 0;
    ASSERT_TRUE(driver::ServeRequest(hw, 0, driver::kReadPciConfig, in, sizeof in, &transferred,
                                     sizeof transferred, &returned, &error));
    EXPECT_EQ(transferred, f.config.size());  // what sysfs offers, not what was asked
    EXPECT_TRUE(std::equal(f.config.begin(), f.config.end(), buffer.begin()));
    EXPECT_EQ(buffer[f.config.size()], 0xEE);

    // A part at an odd offset.
    unsigned char header[3];
    // Three bytes from 0x0D match no natural access width, so the driver has to handle arbitrary
    // offsets and lengths.
    ASSERT_EQ(hw.ReadPciConfig(f.bus, f.device, f.function, 0x0D, header, 3), 3u);
    EXPECT_TRUE(std::equal(header, header + 3, f.config.begin() + 0x0D));
}

TEST(HostPci, MissingFunctionTransfersNothing) {
    driver::HostHardware hw;
    unsigned char buffer[4] = {};
    // Looks on bus 0 for a function that sysfs doesn't list. Finding one first matters because a
    // write follows, which must have no target.
    for (std::uint32_t device = 31; device > 0; --device) {
        char name[64];
        std::snprintf(name, sizeof name, "/sys/bus/pci/devices/0000:00:%02x.7", device);
        if (fs::exists(name)) continue;
        // A missing function is reported as zero bytes moved.
        EXPECT_EQ(hw.ReadPciConfig(0, device, 7, 0, buffer, 4), 0u);
        EXPECT_EQ(hw.WritePciConfig(0, device, 7, 0, buffer, 4), 0u);
        return;
    }
    GTEST_SKIP() << "every 00:xx.7 exists";
}

TEST(HostPci, MechanismOneGivesTheSysfsBytes) {
    Function f;
    if (!FirstHostFunction(f)) GTEST_SKIP() << "no PCI function visible in sysfs";
    driver::HostHardware hw;
    std::uint32_t value = 0;
    // The address port selects whole dwords, so the offsets go in steps of 4; the last one, 60,
    // ends at byte 63.
    for (std::uint32_t offset = 0; offset < 64; offset += 4) {
        SCOPED_TRACE(offset);
        ASSERT_TRUE(Port(hw, driver::kWritePortDword, 0xCF8, ConfigAddress(f, offset), value));
        ASSERT_TRUE(Port(hw, driver::kReadPortDword, 0xCF8, 0, value));
        EXPECT_EQ(value, ConfigAddress(f, offset));  // the latch reads back
        ASSERT_TRUE(Port(hw, driver::kReadPortDword, 0xCFC, 0, value));
        const unsigned char* p = f.config.data() + offset;
        // The bytes are joined low first. The top one is widened before the shift, since a byte of
        // 0x80 or more shifted by 24 would not fit in a signed int.
        EXPECT_EQ(value, p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24);
    }
    // Header type and BIST: the bytes at 0x0E and 0x0F through the data port's upper lanes.
    ASSERT_TRUE(Port(hw, driver::kWritePortDword, 0xCF8, ConfigAddress(f, 0x0C), value));
    // The low two bits of the data port choose the byte within the selected dword: 0xCFE is lane
    // 2, and 0x0C + 2 = 0x0E.
    ASSERT_TRUE(Port(hw, driver::kReadPortByte, 0xCFE, 0, value));
    EXPECT_EQ(value, f.config[0x0E]);
    ASSERT_TRUE(Port(hw, driver::kReadPortWord, 0xCFE, 0, value));
    EXPECT_EQ(value, f.config[0x0E] | f.config[0x0F] << 8u);
    // A dword at lane 2 would run past 0xCFF.
    EXPECT_FALSE(Port(hw, driver::kReadPortDword, 0xCFE, 0, value));
}

TEST(HostPci, MechanismOneReadsAllOnesWithoutAFunction) {
    driver::HostHardware hw;
    std::uint32_t value = 0;
    const Function nowhere{0xFE, 31, 7, {}};
    // The same function in sysfs notation, where device 31 is 1f. If it existed, the reads below
    // would prove nothing.
    ASSERT_FALSE(fs::exists("/sys/bus/pci/devices/0000:fe:1f.7"));
    ASSERT_TRUE(Port(hw, driver::kWritePortDword, 0xCF8, ConfigAddress(nowhere, 0), value));
    ASSERT_TRUE(Port(hw, driver::kReadPortDword, 0xCFC, 0, value));
    // A PCI read that no function answers gives all ones, and the request still succeeds.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // The enable bit clear: no configuration cycle at all.
    ASSERT_TRUE(Port(hw, driver::kWritePortDword, 0xCF8, 0, value));
    ASSERT_TRUE(Port(hw, driver::kReadPortDword, 0xCFC, 0, value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // Writing the address port is allowed, but writing configuration data through 0xCFC is
    // refused.
    EXPECT_FALSE(Port(hw, driver::kWritePortDword, 0xCFC, 0x12345678, value));
}

TEST(HostMsr, ReadsTheTimeStampCounter) {
    if (!fs::exists("/dev/cpu/0/msr"))
        GTEST_SKIP() << "/dev/cpu/0/msr is absent (msr module not loaded)";
    // The device can exist and still be closed to this user, so the two cases skip with different
    // messages.
    if (access("/dev/cpu/0/msr", R_OK) != 0) GTEST_SKIP() << "/dev/cpu/0/msr is not readable";
    driver::HostHardware hw;
    std::uint64_t first = 0, second = 0;
    ASSERT_TRUE(hw.ReadMsr(0, 0x10, first));
    ASSERT_TRUE(hw.ReadMsr(0, 0x10, second));
    // Both reads are made on processor 0, so counters of different processors are never compared.
    EXPECT_GT(second, first);
}

TEST(HostMsr, FailsWithoutTheDevice) {
    driver::HostPaths paths;
    paths.cpuDevices = "/nonexistent/cpu";
    driver::HostHardware hw(paths);
    // A value that is not 0, so the last check can show that failed reads leave it alone.
    std::uint64_t value = 7;
    EXPECT_FALSE(hw.ReadMsr(0, 0x10, value));
    EXPECT_FALSE(hw.WriteMsr(0, 0x1A0, 0));
    EXPECT_FALSE(hw.ReadMsr(-1, 0x10, value));
    EXPECT_EQ(value, 7u);
}

TEST(HostRefusals, WritesOutsideWhatTheSystemNeedsFail) {
    driver::HostHardware hw;  // on the real paths: nothing here may reach hardware
    // Each number must be refused by the driver. The failing one is printed in hex.
    for (std::uint32_t msr : {0x10u, 0x199u, 0x1A2u, 0xC0010062u, 0xFFFFFFFFu})
        EXPECT_FALSE(hw.WriteMsr(0, msr, 0)) << std::hex << msr;
    std::uint32_t value = 0;
    // Only a dword write to 0xCF8 reaches the address latch. Narrower writes in that range are
    // other accesses and are refused.
    EXPECT_FALSE(Port(hw, driver::kWritePortByte, 0xCF9, 0x06, value));
    EXPECT_FALSE(Port(hw, driver::kWritePortByte, 0xCF8, 0x00, value));
    // A word at 0xCF8 also covers 0xCF9: its low byte 0x00 goes to the first port and its high
    // byte 0x06 to the second.
    EXPECT_FALSE(Port(hw, driver::kWritePortWord, 0xCF8, 0x0600, value));
    EXPECT_FALSE(Port(hw, driver::kWritePortByte, 0x80, 0x55, value));
    EXPECT_FALSE(Port(hw, driver::kWritePortByte, 0x64, 0xFE, value));
    EXPECT_FALSE(Port(hw, driver::kReadPortByte, 0x60, 0, value));
    EXPECT_FALSE(Port(hw, driver::kReadPortByte, 0xCF9, 0, value));
    EXPECT_FALSE(hw.WritePhysicalDword(0xF0000, 0));
    // The same refusal through the request path: address high, address low, value.
    const std::uint32_t in[3] = {0, 0xF0000, 0};
    std::uint32_t out[2], returned = 0, error = 0;
    EXPECT_FALSE(driver::ServeRequest(hw, 0, driver::kWritePhysicalDword, in, sizeof in, out,
                                      sizeof out, &returned, &error));
    EXPECT_EQ(error, driver::kErrorGenFailure);
}

TEST(HostPhysical, ReadsAtTheAddressOfTheMemoryDevice) {
    // A real FADT stands in for the memory device: byte address = file offset.
    driver::HostPaths paths;
    paths.physicalMemory = std::string(VDX_FIXTURES) + "/driver/facp-SABERTOOTH-P67.bin";
    driver::HostHardware hw(paths);
    unsigned char bytes[4] = {};
    ASSERT_TRUE(hw.ReadPhysical(76, bytes, 4));  // PM_TMR_BLK
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x408);
    // The file ends before byte 248, so only part of the 8 bytes exists. A partial read counts as
    // a failure.
    EXPECT_FALSE(hw.ReadPhysical(240, bytes, 8)) << "a short read must fail";
    paths.physicalMemory = "/nonexistent/mem";
    EXPECT_FALSE(driver::HostHardware(paths).ReadPhysical(0, bytes, 4));
}

TEST(HostPmTimer, RefusedWithoutATimerPort) {
    driver::HostPaths paths;
    paths.fadt = "/nonexistent/FACP";
    driver::HostHardware hw(paths);
    EXPECT_EQ(hw.PmTimerPort(), 0);
    std::uint32_t value = 0;
    // Two of the fixture boards have their timer at 0x808, but without a FADT no port is known to
    // be the timer and the read is refused.
    EXPECT_FALSE(hw.ReadPort(0x808, 4, value));
    // Port 0 equals the "no timer" value, so comparing the requested port with the stored one
    // would not be enough here.
    EXPECT_FALSE(hw.ReadPort(0, 4, value));
}

}  // namespace
