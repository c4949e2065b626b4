// Readers of real machine dumps: pure functions over text or bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// ---- identification-leaf dumps (the InstLatx64 text formats, four dialects) ----

struct CpuidLeaf {
    std::uint32_t leaf = 0;
    std::uint32_t subleaf = 0;  // repeated lines of one leaf are sub-leaves 0, 1, 2...
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

struct MsrValue {
    std::uint32_t index = 0;
    bool failed = false;         // "< FAILED >": the read faulted
    std::uint64_t value = 0;     // the plain (later) sample
    bool hasEarlier = false;     // a "[S200]" sample taken about 200 ms before
    std::uint64_t earlier = 0;   // the last "[S200]" sample, the one just before the plain one
    std::vector<std::uint64_t> earlierSamples;  // every "[S200]" sample, in dump order
    // Plain readings of the same register listed again after the first (some dumps read a
    // status register several times); value is the first.
    std::vector<std::uint64_t> laterReadings;
};

struct LogicalCpuDump {
    std::vector<CpuidLeaf> leaves;  // in dump order
    std::vector<MsrValue> msrs;     // in dump order, one entry per index
};

struct CpuidDump {
    // Header lines as the dump gives them ("" when absent).
    std::string cpuType, cpuAlias, cpuPlatform, cpuStepping;
    std::vector<LogicalCpuDump> cpus;  // at least one on success
    // True when the dump has one MSR section per logical CPU. A dump with a single
    // "MSR Registers" section read it on the boot processor: its values are in cpus[0].
    bool msrsPerCpu = false;
};

bool ParseCpuidDump(std::string_view text, CpuidDump& out, std::string* error = nullptr);

// ---- lspci -xxxx ----

struct PciFunctionDump {
    std::uint32_t domain = 0;
    std::uint32_t bus = 0, device = 0, function = 0;
    std::vector<std::uint8_t> config;  // 64, 256 or 4096 bytes as dumped
};

bool ParseLspci(std::string_view text, std::vector<PciFunctionDump>& out,
                std::string* error = nullptr);

// ---- acpidump text ----

struct AcpiTableDump {
    std::string signature;          // "FACP", "RSD PTR" etc. as the dump names it
    bool hasAddress = false;
    std::uint64_t address = 0;      // physical address where the dump gives one
    std::vector<std::uint8_t> bytes;
};

bool ParseAcpidump(std::string_view text, std::vector<AcpiTableDump>& out,
                   std::string* error = nullptr);

// ---- SMBIOS: /sys/firmware/dmi/tables/{smbios_entry_point,DMI} ----

struct SmbiosDump {
    std::vector<std::uint8_t> entryPoint;  // as read ("_SM_" 2.x or "_SM3_" 3.x)
    std::vector<std::uint8_t> table;       // the structure table
    int majorVersion = 0, minorVersion = 0;
    bool is64 = false;                     // "_SM3_"
    std::uint64_t tableAddress = 0;        // as the entry point records it
    std::uint32_t tableLength = 0;         // 2.x: length; 3.x: maximum size
    std::uint32_t structureCount = 0;      // 2.x only; 0 for 3.x
};

bool ParseSmbios(const std::vector<std::uint8_t>& entryPoint, const std::vector<std::uint8_t>& table,
                 SmbiosDump& out, std::string* error = nullptr);

}  // namespace sim
