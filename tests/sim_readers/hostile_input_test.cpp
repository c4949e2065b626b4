// Damaged copies of the real dumps: every reader either parses them or says why, and never
// reads outside its input (run under the sanitizers).
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "sim/readers/dumps.h"
#include "tests/sim_readers/fixture_files.h"

namespace {

using Reader = std::function<bool(const std::string&, std::string*)>;

// The reader is a std::function with one common signature, so parsers with different result types
// can run through the same test body.
struct HostileCase {
    const char* name;
    const char* file;
    Reader read;
};

// Adapts the parser to Reader; the dump itself is dropped, since only success and the error text
// matter here.
bool ReadCpuid(const std::string& text, std::string* error) {
    sim::CpuidDump d;
    return sim::ParseCpuidDump(text, d, error);
}

bool ReadLspci(const std::string& text, std::string* error) {
    std::vector<sim::PciFunctionDump> f;
    return sim::ParseLspci(text, f, error);
}

bool ReadAcpi(const std::string& text, std::string* error) {
    std::vector<sim::AcpiTableDump> t;
    return sim::ParseAcpidump(text, t, error);
}

// Only the entry point is damaged; the table is read intact from its own file on each call.
bool ReadSmbiosEntry(const std::string& entry, std::string* error) {
    const std::vector<std::uint8_t> table = readers_test::ReadBytes("dmi/laptop-smbios27.DMI");
    sim::SmbiosDump d;
    return sim::ParseSmbios(std::vector<std::uint8_t>(entry.begin(), entry.end()), table, d, error);
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, TruncatedOrFlippedCopiesFailWithATextOrParse) {
    const HostileCase& c = GetParam();
    const std::string original = readers_test::ReadText(c.file);
    ASSERT_FALSE(original.empty()) << c.file;
    std::string error;
    // The undamaged copy has to parse first, otherwise the failures counted below would prove
    // nothing.
    ASSERT_TRUE(c.read(original, &error)) << error;

    // A fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(20240611u);
    int failures = 0;
    for (int round = 0; round < 200; ++round) {
        std::string damaged = original;
        if (round % 2 == 0) {
            // The new size is at most one less than the old, so even rounds always lose something
            // and may leave an empty text. Odd rounds overwrite four bytes, possibly with the
            // values they had, which is why a successful parse is accepted.
            damaged.resize(random() % damaged.size());
        } else {
            for (int flips = 0; flips < 4; ++flips)
                damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
        }
        // Without this, a text left from an earlier round could hide a failure that gives no
        // reason.
        error.clear();
        if (!c.read(damaged, &error)) {
            ++failures;
            EXPECT_FALSE(error.empty()) << "round " << round;
        }
    }
    // Catches a reader that accepts everything.
    EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, HostileInput,
    ::testing::Values(HostileCase{"Cpuid", "cpuid/GenuineIntel/GenuineIntel00206D7_SandyBridgeE_00_CPUID.txt",
                                  ReadCpuid},
                      HostileCase{"Lspci", "pci/cap-ht.lspci", ReadLspci},
                      HostileCase{"Acpi", "acpi/EX58-UD5.acpidump", ReadAcpi},
                      HostileCase{"SmbiosEntry", "dmi/laptop-smbios27.smbios_entry_point", ReadSmbiosEntry}),
    readers_test::CaseName());

}  // namespace
