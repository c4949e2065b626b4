/*
 * Test support that assembles a machine description as JSON text, builds a simulated machine from
 * it and opens the library on that machine. The string helpers nest: byte blobs become a memory
 * member, which joins a board's ACPI dump inside a processor profile. Open then parses the
 * finished text, wraps the machine in a platform whose firmware-table answers a test can replace,
 * and hands that platform to the library. The remaining helpers read results back, so they need an
 * Open that succeeded and no TearDown since.
 */
#include "tests/firmware/acpi_machine.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "access/io_space.h"
#include "access/ravlo_sdk.h"
#include "res/driver_image.h"
#include "sim/profile.h"
#include "sim/readers/dumps.h"

namespace acpitest {

// For ACPI requests a canned answer wins over a replaced table, and a replaced table wins over the
// machine's own. Each ACPI id is recorded first, so asked also lists calls that fail.
std::uint32_t TestPlatform::GetSystemFirmwareTable(std::uint32_t which, std::uint32_t id, void* buffer,
                                                   std::uint32_t size) {
    if (which == platform::kFirmwareProviderAcpi) asked.push_back(id);
    // Returns the number alone: the buffer stays untouched, even if the same id also has a table.
    if (auto a = answers.find(id); which == platform::kFirmwareProviderAcpi && a != answers.end()) return a->second;
    auto t = tables.find(id);
    if (which != platform::kFirmwareProviderAcpi || t == tables.end())
        return sim::SimPlatform::GetSystemFirmwareTable(which, id, buffer, size);
    if (t->second.empty()) {
        platform::SetLastError(1168);
        return 0;
    }
    const auto needed = std::uint32_t(t->second.size());
    // A null or short buffer receives nothing, yet the full size is still returned, so a caller
    // can ask for the size first and call again.
    if (buffer != nullptr && needed <= size) std::memcpy(buffer, t->second.data(), needed);
    return needed;
}

std::string MachineProfile(const std::string& members) {
    return R"({"processor": {"cpuid": "cpuid/GenuineIntel/GenuineIntel00106A4_Bloomfield_CPUID.txt",
                             "topology": {"packages": 1, "cores": 1, "threads": 1}})" +
           (members.empty() ? "" : ", " + members) + "}";
}

std::string Memory(const std::vector<std::string>& blobs) {
    std::string s = R"("memory": [)";
    for (std::size_t i = 0; i < blobs.size(); ++i) s += (i ? "," : "") + blobs[i];
    return s + "]";
}

// The lowest byte goes first: 0x12345678 becomes 78 56 34 12.
std::vector<std::uint8_t> Dwords(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> b;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
}

std::string AcpiMachine::BoardProfile(const std::string& board, const std::string& extra) {
    const std::string acpi = R"("acpi": {"dump": "acpi/)" + board + R"(.acpidump"})";
    return MachineProfile(extra.empty() ? acpi : acpi + ", " + extra);
}

std::string Blob(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
    std::ostringstream s;
    s << R"({"address": )" << address << R"(, "bytes": [)";
    // Without the cast to int the stream would write each byte as a character, not as a JSON
    // number.
    for (std::size_t i = 0; i < bytes.size(); ++i) s << (i ? "," : "") << int(bytes[i]);
    s << "]}";
    return s.str();
}

std::string AcpiMachine::AddressedProfile(const std::string& board, const std::vector<std::string>& blobs) {
    std::ifstream in(std::string(VDX_FIXTURES) + "/acpi/" + board + ".acpidump");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<sim::AcpiTableDump> tables;
    std::vector<std::string> all;
    // A dump that does not parse adds no tables; only the caller's blobs are then placed.
    if (sim::ParseAcpidump(text.str(), tables))
        for (const auto& t : tables)
            if (t.hasAddress) all.push_back(Blob(t.signature == "RSD PTR" ? kRootPointerAt : t.address, t.bytes));
    all.insert(all.end(), blobs.begin(), blobs.end());
    return BoardProfile(board, Memory(all));
}

void AcpiMachine::Open(const std::string& profileJson) {
    sim::Profile profile;
    std::string error;
    // A failed assertion leaves Open only, not the calling test, and platform_ is then not set to
    // a new platform.
    ASSERT_TRUE(sim::ParseProfile(profileJson, VDX_FIXTURES, profile, &error)) << error;
    auto machine = sim::Machine::Build(profile, true, &error);
    ASSERT_TRUE(machine) << error;
    auto platform = std::make_unique<TestPlatform>(std::move(machine), profile);
    // The raw pointer must be taken before the move, which empties the local owner.
    platform_ = platform.get();
    library_.Open(std::move(platform));
}

void AcpiMachine::TearDown() {
    // Safe to call twice: a test may open several machines in turn.
    library_.Close();
    platform_ = nullptr;
}

const sim::FirmwareTable* AcpiMachine::MachineTable(const std::string& signature) {
    for (const auto& t : M().AcpiTables())
        if (t.signature == signature) return &t;
    return nullptr;
}

int AcpiMachine::TimerCount(int kind) { return RavloSDK::GetInstance()->CollectTimers(kind, nullptr); }

int AcpiMachine::MemorySpacesAt(std::uint32_t base) {
    int n = 0;
    CTListIterator<CIOSpace> it(RavloSDK::GetInstance()->GetIOSpaceList());
    for (CIOSpace* s = it.First(); s != nullptr; s = it.Next())
        if (s->GetKind() == CIOSpace::kMemory && s->GetAddressHigh() == 0 &&
            static_cast<std::uint32_t>(s->GetBase()) == base)
            ++n;
    return n;
}

}  // namespace acpitest
