// Golden machine reports of the real Core 2 profiles, and the facts the dumps' headers
// state, checked in the whole library as the monitor opens it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/readers/dumps.h"
#include "sim/sim_platform.h"
#include "tests/families/core2_machine.h"
#include "tests/sim_readers/fixture_files.h"
#include "tools/machine_report.h"

namespace {

struct GoldenCase {
    const char* id;
    const char* profile;  // tests/fixtures/profiles/<profile>.json, tests/golden/<profile>.txt
    const char* dump;     // under tests/fixtures/cpuid/GenuineIntel/
    // What the dump's header says ("" where it says nothing) and what the rules give.
    const char* headerModel;   // in "CPU Type"
    const char* headerAlias;   // "CPU Alias" starts with the code name
    const char* name;
    const char* codeName;
    const char* stepping;      // "CPU Stepping"
    const char* socket;
    int stockClock;            // "CPU Type": MHz
    const char* multipliers;   // "CPU Type": (ratio x bus), the top ratio
    const char* clocks;        // stock clock and nominal bus
    const char* counts;        // "CPU Type": DualCore, QuadCore, 2x QuadCore
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.id; }

const GoldenCase kCases[] = {
    {"Conroe_X6800", "core2-conroe-x6800", "GenuineIntel00006F6_Conroe_CPUID.txt", "X6800", "Conroe",
     "\"Intel Core 2 Extreme X6800\"", "\"Conroe\"", "\"B2\"", "\"Socket 775 LGA\"", 2933, "min 6.0, max 11.0",
     "stock 2933 MHz, nominal bus 266 MHz, bus factor 4", "packages 1, logical 2"},
    {"Merom_T5600", "core2-merom-t5600", "GenuineIntel00006F6_Merom_CPUID.txt", "T5600", "Merom",
     "\"Intel Mobile Core 2 Duo T5600\"", "\"Merom\"", "\"B2\"", "\"Socket 479 mPGA\"", 1833, "min 6.0, max 11.0",
     "stock 1833 MHz, nominal bus 166 MHz, bus factor 4", "packages 1, logical 2"},
    {"Kentsfield_QX6700", "core2-kentsfield-qx6700", "GenuineIntel00006F7_Kentsfield_DDR3_CPUID.txt", "QX6700",
     "Kentsfield", "\"Intel Core 2 Extreme QX6700\"", "\"Kentsfield\"", "\"B3\"", "\"Socket 775 LGA\"", 2666,
     "min 6.0, max 10.0", "stock 2666 MHz, nominal bus 266 MHz, bus factor 4", "packages 1, logical 4"},
    // The header's "Core 2 Quad Q6400" / "Kentsfield-2M" is the dumping tool's guess; platform
    // id 3 (Socket 604) and four cores make it a Tigerton Xeon at 2133 MHz by the rules.
    {"Tigerton_E7320", "core2-tigerton", "GenuineIntel00006F9_Tigerton_CPUID.txt", "", "", "\"Intel Xeon E7320\"",
     "\"Tigerton\"", "\"E0\"", "\"Socket 604 mPGA\"", 2133, "min 6.0, max 8.0",
     "stock 2133 MHz, nominal bus 266 MHz, bus factor 4", "packages 2, logical 8"},
    {"Yorkfield_QX9650", "core2-yorkfield-qx9650", "GenuineIntel0010676_Yorkfield_CPUID.txt", "QX9650", "Yorkfield",
     "\"Intel Core 2 Extreme QX9650\"", "\"Yorkfield\"", "\"C0\"", "\"Socket 775 LGA\"", 3000, "min 6.0, max 9.0",
     "stock 3000 MHz, nominal bus 333 MHz, bus factor 4", "packages 1, logical 4"},
    // No header and no MSR section: without the platform id the mobile T4200 takes the
    // desktop rows (two cores, 1 MB L2, no model number at 2000 MHz); no FSB code, no
    // controller status, so no multipliers and no socket.
    {"Penryn_without_MSRs", "core2-penryn", "GenuineIntel001067A_Penryn_CPUID.txt", "", "", "\"Intel Celeron\"",
     "\"Wolfdale\"", "\"R0\"", "\"\"", 2000, "min -1.0, max -1.0", "stock 2000 MHz, nominal bus -1 MHz, bus factor 4",
     "packages 1, logical 2"},
};

std::vector<std::string> StableReport(const std::string& profile) {
    std::string error;
    auto platform = sim::SimPlatform::FromProfile(families_test::ProfilePath(profile), true, &error);
    EXPECT_TRUE(platform) << error;
    if (!platform) return {};
    platform::SetCurrent(platform.get());
    std::vector<std::string> lines;
    int code = 0;
    EXPECT_EQ(tools::MachineReport(::testing::TempDir().c_str(), true, lines, code), 1) << code;
    platform::SetCurrent(nullptr);
    return lines;
}

// The golden file's lines without its review notes ("#" lines) and blank lines.
std::vector<std::string> Golden(const std::string& profile) {
    std::ifstream in(std::string(VDX_SOURCE_DIR) + "/tests/golden/" + profile + ".txt");
    EXPECT_TRUE(in) << profile;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

class GoldenReports : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenReports, MatchTheReviewedReport) {
    const GoldenCase& c = GetParam();
    const std::vector<std::string> actual = StableReport(c.profile);
    // VDX_GOLDEN_OUT=<folder> writes the new report there for review.
    if (const char* out = std::getenv("VDX_GOLDEN_OUT")) {
        std::ofstream file(std::string(out) + "/" + c.profile + ".txt");
        for (const std::string& line : actual) file << line << '\n';
    }
    const std::vector<std::string> golden = Golden(c.profile);
    std::size_t i = 0;
    for (; i < actual.size() && i < golden.size(); ++i) ASSERT_EQ(actual[i], golden[i]) << "line " << i + 1;
    EXPECT_EQ(actual.size(), golden.size()) << (i < actual.size() ? actual[i] : golden[i]);
}

TEST_P(GoldenReports, AgreeWithTheDumpHeaderAndTheRules) {
    const GoldenCase& c = GetParam();
    std::map<std::string, std::string> r = families_test::ReportMap(StableReport(c.profile));
    EXPECT_EQ(r["package.0.name"], c.name);
    EXPECT_EQ(r["package.0.code_name"], c.codeName);
    EXPECT_EQ(r["package.0.stepping_name"], c.stepping);
    EXPECT_EQ(r["package.0.socket"], c.socket);
    EXPECT_EQ(r["package.0.stock_clock"], std::to_string(c.stockClock));
    EXPECT_EQ(r["thread.00.multipliers"], c.multipliers);
    EXPECT_EQ(r["thread.00.clocks"], c.clocks);
    EXPECT_EQ(r["cpu.counts"], c.counts);

    sim::CpuidDump dump;
    std::string error;
    ASSERT_TRUE(sim::ParseCpuidDump(readers_test::ReadText(std::string("cpuid/GenuineIntel/") + c.dump), dump, &error))
        << error;
    if (*c.headerModel) {
        EXPECT_NE(dump.cpuType.find(c.headerModel), std::string::npos) << dump.cpuType;
        EXPECT_NE(std::string(c.name).find(c.headerModel), std::string::npos);
        EXPECT_NE(dump.cpuType.find(std::to_string(c.stockClock) + " MHz"), std::string::npos) << dump.cpuType;
    }
    if (*c.headerAlias) {
        EXPECT_EQ(dump.cpuAlias.rfind(c.headerAlias, 0), 0u) << dump.cpuAlias;
    }
    if (!dump.cpuStepping.empty()) {
        EXPECT_EQ("\"" + dump.cpuStepping + "\"", c.stepping);
    }
}

std::string CaseName(const ::testing::TestParamInfo<GoldenCase>& param) { return param.param.id; }

INSTANTIATE_TEST_SUITE_P(Core2, GoldenReports, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
