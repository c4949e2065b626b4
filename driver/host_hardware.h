// The "zelk135" device's backend on a real Linux host: model-specific registers through the
// msr device, PCI configuration through sysfs, the ACPI PM timer by a real port read, and
// physical memory read-only. Everything else the system never needs is refused.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/request_server.h"

namespace driver {

// The I/O port of the ACPI PM timer from a FADT: PM_TMR_BLK (offset 76), else X_PM_TMR_BLK
// (offset 208) when the table is long enough and it lies in system I/O space. False for a
// table that is no FADT; port 0 when it names no timer (a hardware-reduced platform).
bool PmTimerPortFromFadt(const void* table, std::size_t size, std::uint16_t& port);

// Where the host's interfaces are; tests point them elsewhere.
struct HostPaths {
    std::string cpuDevices = "/dev/cpu";  // N/msr below it
    std::string pciDevices = "/sys/bus/pci/devices";
    std::string fadt = "/sys/firmware/acpi/tables/FACP";
    std::string physicalMemory = "/dev/mem";
};

class HostHardware : public Hardware {
public:
    HostHardware();
    explicit HostHardware(HostPaths paths);

    bool ReadMsr(int cpu, std::uint32_t msr, std::uint64_t& value) override;
    bool WriteMsr(int cpu, std::uint32_t msr, std::uint64_t value) override;
    bool ReadPort(std::uint16_t port, int width, std::uint32_t& value) override;
    bool WritePort(std::uint16_t port, int width, std::uint32_t value) override;
    bool ReadPhysical(std::uint64_t address, void* buffer, std::uint32_t size) override;
    bool WritePhysicalDword(std::uint64_t address, std::uint32_t value) override;
    std::uint32_t ReadPciConfig(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                                std::uint32_t offset, void* buffer, std::uint32_t length) override;
    std::uint32_t WritePciConfig(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                                 std::uint32_t offset, const void* buffer,
                                 std::uint32_t length) override;

    // 0 when the FADT names none (or cannot be read).
    std::uint16_t PmTimerPort() const { return pmTimerPort_; }

private:
    std::string MsrPath(int cpu) const;
    std::string ConfigPath(std::uint32_t bus, std::uint32_t device, std::uint32_t function) const;
    // Mechanism #1 over sysfs: the data port bytes the address latch selects.
    bool ConfigData(std::uint16_t port, int width, std::uint32_t& value, bool write);

    HostPaths paths_;
    std::uint16_t pmTimerPort_ = 0;
    std::atomic<std::uint32_t> configAddress_{0};
};

}  // namespace driver
