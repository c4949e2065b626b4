// Every built-in profile builds a machine whose identification matches its dump.
#include <cstdlib>

#include "platform/select.h"
#include "sim_fixture.h"

namespace {

struct Case {
    const char* name;
    std::uint32_t signature;  // leaf 1 EAX, as the dump's file name gives it
    int processors;
    // Leaf 0 EBX holds the first four vendor letters with the lowest byte first: 0x756E6547 is 47
    // 65 6E 75, "Genu".
    std::uint32_t vendorEbx;  // "Genu" or "Auth"
};

const Case kProfiles[] = {
    {"core2", 0x00010676, 4, 0x756E6547},   {"nehalem", 0x000106A4, 8, 0x756E6547},
    {"sandybridge", 0x000206A7, 4, 0x756E6547}, {"haswell", 0x000306C3, 8, 0x756E6547},
    {"phenom2", 0x00100F42, 4, 0x68747541}, {"fx8350", 0x00600F20, 8, 0x68747541},
};

class BuiltInProfile : public ::testing::TestWithParam<Case> {};

// Builds the platform alone, without installing the driver: processor count, CPUID and firmware
// tables must be available without it. Each processor is checked, as CPUID answers for the one the
// thread is pinned to.
TEST_P(BuiltInProfile, BuildsWithTheDumpsIdentification) {
    const Case& c = GetParam();
    std::string error;
    auto p = sim::SimPlatform::FromProfile(simtest::MachinePath(c.name), true, &error);
    ASSERT_TRUE(p) << error;
    platform::SystemInfo info;
    p->GetSystemInfo(info);
    EXPECT_EQ(info.numberOfProcessors, std::uint32_t(c.processors));
    EXPECT_EQ(info.processorArchitecture, platform::kArchAMD64);
    for (int cpu = 0; cpu < c.processors; ++cpu) {
        p->SetThreadAffinityMask(p->GetCurrentThread(), 1ull << cpu);
        std::uint32_t r[4];
        p->Cpuid(0, 0, r);
        EXPECT_EQ(r[1], c.vendorEbx);
        p->Cpuid(1, 0, r);
        EXPECT_EQ(r[0], c.signature) << "cpu " << cpu;
    }
    // The board: a PM timer port from the FADT and the tables the provider hands out.
    EXPECT_NE(p->GetMachine().PmTimerPort(), 0);
    // A null buffer of size 0 asks for the size needed. 0x50434146 is "FACP" with the lowest byte
    // first, and more than 36 bytes means the table has a body after its header.
    EXPECT_GT(p->GetSystemFirmwareTable(platform::kFirmwareProviderAcpi, 0x50434146, nullptr, 0), 36u);
    // The raw SMBIOS data starts with an 8-byte header, so more than 8 means that tables follow.
    EXPECT_GT(p->GetSystemFirmwareTable(platform::kFirmwareProviderRsmb, 0, nullptr, 0), 8u);
}

INSTANTIATE_TEST_SUITE_P(All, BuiltInProfile, ::testing::ValuesIn(kProfiles),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ProfileErrors, ReportMessagesInsteadOfThrowing) {
    // In turn: text that is not JSON, an object without a processor, a CPUID file that does not
    // exist, and a number where the file name belongs. Each has to return false and fill in the
    // message.
    const char* bad[] = {
        "not json",
        "{}",
        R"({"processor": {"cpuid": "missing-file.txt"}})",
        R"({"processor": {"cpuid": 5}})",
    };
    for (const char* text : bad) {
        sim::Profile p;
        std::string error;
        EXPECT_FALSE(sim::ParseProfile(text, VDX_FIXTURES, p, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Numbers a machine cannot have are refused: they would overflow the counters and the
// time-stamp counter built from them, and an overflowing topology product is itself UB.
TEST(ProfileErrors, RefuseNumbersNoMachineHas) {
    const std::string cpuid = R"("cpuid": "cpuid/GenuineIntel/GenuineIntel00206A7_SandyBridge_CPUID.txt")";
    // Leaves the processor object and the outer object open. The texts below add fields and close
    // both with "}}", or close the processor alone and go on with a workload.
    const std::string processor = R"({"processor": {)" + cpuid;
    const std::string good = processor + R"(, "busMhz": 100, "nominalMhz": 3100},
        "workload": {"all": [{"ms": 1000, "mhz": 3100, "busy": 0.5}]}})";
    // The good profile has to parse first; otherwise a CPUID file that cannot be found would make
    // the bad ones fail for the wrong reason.
    sim::Profile ok;
    std::string why;
    ASSERT_TRUE(sim::ParseProfile(good, VDX_FIXTURES, ok, &why)) << why;

    // Each text has one value out of range. The topology product, for example, is 65536 cubed, or
    // 2 to the 48th, too large for 32 bits; a busy share of 7 is above the full load of 1.
    const std::string bad[] = {
        processor + R"(, "nominalMhz": 1e300}})",
        processor + R"(, "busMhz": -100}})",
        processor + R"(, "maxNonTurboMultiplier": 1e20}})",
        processor + R"(, "tdpWatts": 1e300}})",
        processor + R"(, "topology": {"packages": 65536, "cores": 65536, "threads": 65536}}})",
        processor + R"(}, "workload": {"all": [{"ms": 1e300, "mhz": 3100}]}})",
        processor + R"(}, "workload": {"all": [{"ms": 1000, "mhz": 1e300}]}})",
        processor + R"(}, "workload": {"all": [{"ms": 1000, "multiplier": 1e300}]}})",
        processor + R"(}, "workload": {"all": [{"ms": -5, "mhz": 3100}]}})",
        processor + R"(}, "workload": {"all": [{"ms": 1000, "mhz": 3100, "busy": 7}]}})",
    };
    for (const auto& text : bad) {
        sim::Profile p;
        std::string error;
        EXPECT_FALSE(sim::ParseProfile(text, VDX_FIXTURES, p, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(Selection, NamedMachineBecomesTheCurrentPlatform) {
    ::setenv("VERDANIX_MACHINE", "sandybridge", 1);
    std::string message;
    ASSERT_TRUE(platform::InstallDefault(&message)) << message;
    EXPECT_EQ(platform::MachineName(), "sandybridge");
    std::uint32_t r[4];
    platform::Current().Cpuid(1, 0, r);
    EXPECT_EQ(r[0], 0x000206A7u);
    // The current platform is global to the process, so the machine is taken out again and later
    // tests do not run on it.
    platform::SetCurrent(nullptr);
    ::unsetenv("VERDANIX_MACHINE");
}

}  // namespace
