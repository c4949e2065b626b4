// The simulated PC: logical processors with identification leaves and registers from a
// real dump, counters that move with the workload, ports, sparse physical memory, PCI
// configuration space and firmware tables. Every operation may be called from many
// threads at once; each logical processor has a lock of its own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/profile.h"
#include "sim/schedule.h"

namespace sim {

enum class Vendor { kIntel, kAmd, kOther };

struct FirmwareTable {
    std::string signature;
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
};

struct SimCpu;  // machine_internal.h

class Machine {
public:
    // Builds the machine of a loaded profile; null with a message when the profile's
    // data does not make a machine.
    static std::unique_ptr<Machine> Build(const Profile& profile, bool virtualClock, std::string* error);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    int ProcessorCount() const { return int(cpus_.size()); }
    Clock& GetClock() { return clock_; }
    sim::Faults& GetFaults() { return faults_; }
    Vendor GetVendor() const { return vendor_; }
    double BusMhz() const { return busMhz_; }
    double NominalMhz() const { return nominalMhz_; }
    // Bus clock per nominal clock: the rate of bus-clock counters against the reference.
    double BusShare() const { return nominalMhz_ > 0 ? busMhz_ / nominalMhz_ : 0.0; }
    std::uint32_t ApicId(int cpu) const;
    std::uint32_t DriverVersion() const { return driverVersion_.load(std::memory_order_relaxed); }
    void SetDriverVersion(std::uint32_t v) { driverVersion_.store(v, std::memory_order_relaxed); }

    // Processor operations on logical processor cpu (0-based).
    void Cpuid(int cpu, std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]);
    std::uint64_t ReadTsc(int cpu);  // a timer read
    bool ReadMsr(int cpu, std::uint32_t index, std::uint64_t& value);
    // While a loop runs on the processor (the driver's polling), it is not halted: its
    // unhalted counters count every cycle whatever the workload's busy fraction.
    void SetSpinning(int cpu, bool on);
    bool WriteMsr(int cpu, std::uint32_t index, std::uint64_t value);
    // The workload's clock of a logical processor at a time (MHz), with turbo as set now.
    double ClockAt(int cpu, std::uint64_t ns);

    // Ports (width 1, 2 or 4).
    bool ReadPort(std::uint16_t port, int width, std::uint32_t& value);
    bool WritePort(std::uint16_t port, int width, std::uint32_t value);
    std::uint16_t PmTimerPort() const { return pmPort_; }

    // Physical memory; cpu selects the local APIC that answers.
    bool ReadPhysical(int cpu, std::uint64_t address, void* buffer, std::uint32_t size);
    bool WritePhysicalDword(int cpu, std::uint64_t address, std::uint32_t value);
    std::uint64_t EcamBase() const { return ecamBase_; }
    std::uint64_t HpetBase() const { return hpetBase_; }

    // PCI configuration space as the driver's request reaches it: bytes transferred.
    std::uint32_t ReadPciConfig(std::uint32_t bus, std::uint32_t dev, std::uint32_t fn, std::uint32_t offset,
                                void* buffer, std::uint32_t length);
    std::uint32_t WritePciConfig(std::uint32_t bus, std::uint32_t dev, std::uint32_t fn, std::uint32_t offset,
                                 const void* buffer, std::uint32_t length);

    // Firmware tables: ACPI tables as placed in memory, and the raw SMBIOS record.
    const std::vector<FirmwareTable>& AcpiTables() const { return acpi_; }
    const std::vector<std::uint8_t>& RawSmbios() const { return rawSmbios_; }

private:
    friend struct MachineBuilder;
    Machine(bool virtualClock);

    struct PciFunction {
        std::uint32_t key;  // bus << 8 | dev << 3 | fn
        std::vector<std::uint8_t> config;
    };
    struct Region {
        std::uint64_t base;
        std::vector<std::uint8_t> bytes;
    };

    // machine_cpu.cpp
    std::uint64_t EnergyCounter(int package, std::uint32_t index);
    void SetTurbo(SimCpu& cpu, bool off, std::uint64_t now);
    double Temperature(SimCpu& cpu, std::uint64_t now);
    // machine_io.cpp
    PciFunction* FindPci(std::uint32_t key);
    bool ConfigDataPort(std::uint16_t port, int width, std::uint32_t& value, bool write);
    std::uint32_t PmTimerCount();
    void RefreshNorthbridge(PciFunction& f);

    Clock clock_;
    sim::Faults faults_;
    Vendor vendor_ = Vendor::kOther;
    std::vector<std::unique_ptr<SimCpu>> cpus_;
    std::vector<std::unique_ptr<Schedule>> schedules_;
    int cpusPerPackage_ = 1;
    double busMhz_ = 100.0, nominalMhz_ = 0.0, maxNonTurbo_ = 0.0, tdpWatts_ = 95.0;
    double kernelShare_ = 0.1;
    bool core2Ratio_ = false, turboCapable_ = false, hasAperf_ = false, rapl_ = false;
    int fixedCount_ = 0, pmcCount_ = 0;
    std::atomic<std::uint32_t> driverVersion_{0x135};

    std::vector<PciFunction> pci_;  // sorted by key; contents under pciMutex_
    std::mutex pciMutex_;
    std::atomic<std::uint32_t> cf8_{0};

    std::vector<Region> memory_;  // sorted, not overlapping; contents under memoryMutex_
    std::mutex memoryMutex_;
    std::uint64_t ecamBase_ = 0, hpetBase_ = 0, apicBase_ = 0xFEE00000ull;
    std::uint32_t ecamStartBus_ = 0, ecamEndBus_ = 0, hpetId_ = 0x8086A201u;
    std::uint64_t hpetConfig_ = 1;
    std::uint16_t pmPort_ = 0;
    std::uint32_t pmStart_ = 0;

    std::uint16_t superIoPort_ = 0x2E;
    std::mutex superIoMutex_;
    std::uint8_t superIoIndex_ = 0;
    std::array<std::uint8_t, 256> superIo_{};

    std::vector<FirmwareTable> acpi_;
    std::vector<std::uint8_t> rawSmbios_;
};

}  // namespace sim
