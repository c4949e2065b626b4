// A simulated machine with the library open on it the way the application opens it: the
// driver client loaded and inside its transaction, the library object holding it. The
// platform can hide its firmware-table provider, present another architecture and serve
// altered tables, so that both roads to the tables and their failures can be reached.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/km_driver.h"
#include "sim/sim_platform.h"
#include "tests/support/library_on_machine.h"

namespace acpitest {

// Where AddressedProfile puts the dump's RSDP: the first 16-byte boundary the scan visits
// in the BIOS area, before the machine's own RSDP.
constexpr std::uint64_t kRootPointerAt = 0xE0000;

constexpr int kAllFlags = 0x7FFFFFFF;  // what the application passes
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kHpetBase = 0xFED00000u;  // every board's HPET table names it

// Profile pieces: a JSON memory entry, the "memory" member of entries, little-endian dwords.
std::string Blob(std::uint64_t address, const std::vector<std::uint8_t>& bytes);
std::string Memory(const std::vector<std::string>& blobs);
std::vector<std::uint8_t> Dwords(std::initializer_list<std::uint32_t> values);
// A one-processor machine with the given extra members (JSON, may be empty).
std::string MachineProfile(const std::string& members);

class TestPlatform : public sim::SimPlatform {
public:
    using sim::SimPlatform::SimPlatform;

    bool provider = true;
    std::uint16_t architecture = platform::kArchAMD64;
    // Tables served instead of the machine's (by table id); an empty vector fails the call.
    std::map<std::uint32_t, std::vector<std::uint8_t>> tables;
    // What the call answers instead of the size for a table id (a size beyond the buffer).
    std::map<std::uint32_t, std::uint32_t> answers;
    std::vector<std::uint32_t> asked;

    bool HasSystemFirmwareTable() override { return provider; }
    void GetNativeSystemInfo(platform::SystemInfo& info) override {
        sim::SimPlatform::GetNativeSystemInfo(info);
        info.processorArchitecture = architecture;
    }
    std::uint32_t GetSystemFirmwareTable(std::uint32_t provider, std::uint32_t id, void* buffer,
                                         std::uint32_t size) override;
};

// The library open on a machine built from profile JSON (paths relative to tests/fixtures).
class AcpiMachine : public ::testing::Test {
protected:
    void Open(const std::string& profileJson);
    // A profile of a board's real acpidump, with extra JSON members (memory, faults...).
    static std::string BoardProfile(const std::string& board, const std::string& extra = "");
    // The same with, in addition, every table of the dump that has an address placed at
    // that address, and the dump's RSDP at kRootPointerAt, ahead of the machine's own; then
    // the blobs (JSON memory entries), which may overwrite those bytes.
    static std::string AddressedProfile(const std::string& board, const std::vector<std::string>& blobs = {});
    void TearDown() override;

    TestPlatform& P() { return *platform_; }
    sim::Machine& M() { return platform_->GetMachine(); }
    // The machine's table of that signature, as laid out in its memory.
    const sim::FirmwareTable* MachineTable(const std::string& signature);
    int TimerCount(int kind);
    int MemorySpacesAt(std::uint32_t base);

    TestPlatform* platform_ = nullptr;  // owned by library_
    vdx_test::LibraryOnMachine library_;
};

}  // namespace acpitest
