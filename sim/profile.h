// A machine profile: the real dumps a simulated machine is made of, and what no dump
// holds (topology, added registers and PCI functions, memory, workload, faults). Profiles
// are JSON files; paths in them are relative to the profile file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/readers/dumps.h"
#include "sim/schedule.h"

namespace sim {

struct RegisterSetting {
    int cpu = -1;  // -1: every logical processor
    std::uint32_t index = 0;
    std::uint64_t value = 0;
    bool fault = false;  // the register faults instead
};

struct PciEntry {
    std::uint32_t bus = 0, device = 0, function = 0;
    std::vector<std::uint8_t> config;  // 256 or 4096 bytes
};

struct MemoryBlob {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;
};

struct FaultEntry {
    enum Kind { kRequest, kRegister, kPort, kMemory, kService, kLock } kind = kRequest;
    std::uint32_t code = 0;    // request code, register index or port
    std::uint32_t error = 0;   // Windows error for requests and service calls
    int cpu = -1;
    std::uint64_t address = 0, size = 0;
    std::string name;          // service call or mutex name
    std::uint32_t holdMs = 0;  // lock held this long
};

struct Profile {
    std::string name;  // the file name without ".json"
    std::string path;

    // processor
    CpuidDump cpuid;
    int packages = 1, cores = 0, threads = 1;  // cores 0: from the dump
    double busMhz = 100.0;
    double nominalMhz = 0.0;            // the time-stamp counter's rate; 0: from the dump
    double maxNonTurboMultiplier = 0.0; // 0: from the registers
    int turboCapable = -1;              // -1: from the dump
    double tdpWatts = 95.0;
    // Share of the busy time spent in kernel mode: a counter set to count one privilege
    // level only (user or kernel) sees only that level's share.
    double kernelShare = 0.1;
    std::vector<RegisterSetting> registers;

    // behaviour
    std::vector<WorkloadStep> workloadAll;
    std::vector<std::pair<int, std::vector<WorkloadStep>>> workloadPerCpu;

    // board
    std::vector<PciEntry> pci;
    std::vector<AcpiTableDump> acpi;
    std::uint64_t acpiBase = 0xBFF80000ull;  // where tables without an address go
    bool hasSmbios = false;
    SmbiosDump smbios;
    std::vector<MemoryBlob> memory;
    std::uint16_t superIoIndexPort = 0x2E;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> superIoRegisters;
    std::uint32_t pmTimerStart = 0;  // the PM timer's count at time 0

    std::vector<FaultEntry> faults;
    std::uint32_t driverVersion = 0x135;
};

// Reads and resolves a profile and every dump it names. False with a message.
bool LoadProfile(const std::string& path, Profile& out, std::string* error);
// The same from JSON text whose relative paths start at baseDir.
bool ParseProfile(const std::string& json, const std::string& baseDir, Profile& out, std::string* error);

}  // namespace sim
