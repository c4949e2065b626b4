// Where a profile's firmware goes in physical memory: the BIOS area with the RSDP and
// the SMBIOS entry point, the ACPI tables (with an RSDT made for them when the dump has
// none), the DMI table, and the addresses of the devices the tables describe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/profile.h"

namespace sim {

struct FirmwareLayout {
    struct Region {
        std::uint64_t base;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Region> regions;       // not overlapping
    std::vector<FirmwareTable> tables; // as placed (RSDT included)
    std::vector<std::uint8_t> rawSmbios;
    std::uint16_t pmTimerPort = 0;
    std::uint64_t hpetBase = 0;
    std::uint32_t hpetId = 0;
    std::uint64_t ecamBase = 0;
    std::uint32_t ecamStartBus = 0, ecamEndBus = 0;
};

constexpr std::uint64_t kBiosAreaBase = 0xE0000;
constexpr std::uint64_t kBiosAreaSize = 0x20000;
constexpr std::uint64_t kRsdpAddress = 0xF6B80;
constexpr std::uint64_t kSmbiosEntryAddress = 0xF0450;

bool LayOutFirmware(const Profile& profile, FirmwareLayout& out, std::string* error);

}  // namespace sim
