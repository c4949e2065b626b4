// The monitor end to end on the simulated Core 2 machine: the query interface over the
// simulated driver, the counter clocks against the workload, the timed run's log, and the
// start-up errors of a wrong driver and an unsupported processor.
#include <cmath>
#include <cstdlib>

#include "res/driver_image.h"
#include "sim_app_fixture.h"

namespace apptest {
namespace {

constexpr double kBus = 333.33;  // the profile's bus clock
// Processor 3 steps through these ratios, 1.5 s each; 0, 1 and 2 stay at the first three.
constexpr float kSteps[3] = {9.0f, 6.0f, 8.5f};
constexpr std::uint64_t kStepNs = 1500000000ull;

float Ratio(int cpu, std::uint64_t ns) { return cpu < 3 ? kSteps[cpu] : kSteps[(ns / kStepNs) % 3]; }

class CoreTwoSimTest : public SimAppTest {
protected:
    void SetUp() override {
        SimAppTest::SetUp();
        res::LinkDriverImage();
    }
};

TEST_F(CoreTwoSimTest, QueriesAnswerFromTheProcessorModel) {
    Install(StepsMachine(true));
    CLocalInfoParser parser;
    ASSERT_NO_FATAL_FAILURE(OpenParser(parser));
    EXPECT_EQ(parser.BoardHash(), -1);  // no DMI interface: no board fingerprint
    EXPECT_EQ(parser.BoardSum(), -1);
    EXPECT_EQ(parser.GetPackageCount(), 1);
    EXPECT_EQ(parser.GetPackageId(0), 0);
    EXPECT_EQ(parser.GetClassCode(0) & ~0xFF, 0x1008000);
    EXPECT_EQ(parser.GetCoreCount(0), 4);
    EXPECT_EQ(parser.GetThreadCount(0), 4);
    // Yorkfield: family 6, model 0x17, stepping 6 (signature 0x10676).
    EXPECT_EQ(parser.GetFamily(0), 6);
    EXPECT_EQ(parser.GetExtendedModel(0), 23);
    EXPECT_EQ(parser.GetStepping(0), 6);
    wchar_t text[CLocalInfoParser::kTextSize] = {};
    EXPECT_EQ(parser.GetCodeName(0, text), 1);
    EXPECT_STREQ(text, L"Yorkfield");
    EXPECT_EQ(parser.GetBrandString(0, text), 1);
    EXPECT_STREQ(text, L"Intel(R) Core(TM)2 Extreme CPU X9650  @ 3.00GHz");
    EXPECT_NEAR(parser.GetBusClock(), kBus, 0.5);
    float max = -1.0f, min = -1.0f, turbo = -1.0f;
    EXPECT_EQ(parser.GetMultipliers(0, &max, &min, &turbo), 1);
    EXPECT_EQ(max, 9.0f);
    EXPECT_EQ(min, 6.0f);
    EXPECT_EQ(turbo, -1.0f);  // Core 2 leaves the caller's value
    // Two 6 MB L2 caches of 24 ways and 64-byte lines, each shared by two cores (leaf 4).
    int size = -1, line = -1, ways = -1;
    EXPECT_EQ(parser.GetCacheSize(0, 2, 3, &size), 2);
    EXPECT_EQ(size, 6144);
    EXPECT_EQ(parser.GetCacheLineAndWays(0, 2, 3, &line, &ways), 2);
    EXPECT_EQ(line, 64);
    EXPECT_EQ(ways, 24);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(parser.GetProcessorNumber(0, i), i);
        EXPECT_EQ(parser.GetCoreOfThread(0, i), i);
    }
    int supported = 5, enabled = 5;
    EXPECT_EQ(parser.GetTurboState(0, &supported, &enabled), 1);  // Core 2 has no switch
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(enabled, 0);
    // No such package.
    EXPECT_EQ(parser.GetClassCode(1), -1);
    EXPECT_EQ(parser.GetCoreCount(1), 1);
    EXPECT_EQ(parser.GetProcessorNumber(0, 4), -1);
    EXPECT_EQ(parser.GetCoreOfThread(1, 0), -1);
    EXPECT_EQ(parser.GetCodeName(1, text), 0);
    size = 7;
    EXPECT_EQ(parser.GetCacheSize(1, 2, 3, &size), -1);
    EXPECT_EQ(size, 7);
    float m = 4.0f;
    EXPECT_EQ(parser.GetClock(1, 0, &m), -1.0f);
    EXPECT_EQ(m, 4.0f);
    parser.Close();
}

// Every sample of every processor, each pinned to its own, against the ratio the
// workload ran at: snapped to the half-ratio grid of a 45 nm Core 2, on the virtual clock.
TEST_F(CoreTwoSimTest, ClocksFollowTheWorkloadOnTheVirtualClock) {
    Install(StepsMachine(true));
    CLocalInfoParser parser;
    ASSERT_NO_FATAL_FAILURE(OpenParser(parser));
    const float bus = parser.GetBusClock();
    platform::Platform& p = platform::Current();
    sim::Clock& clock = machine_->GetMachine().GetClock();
    std::uint64_t previous[4] = {};
    int checked = 0;
    for (int sample = 0; sample < 140; ++sample) {  // 7 s: every step of processor 3 twice
        clock.Advance(50000000ull);
        for (int cpu = 0; cpu < 4; ++cpu) {
            p.SetThreadAffinityMask(p.GetCurrentThread(), std::uint64_t{1} << cpu);
            ASSERT_TRUE(parser.LockSDK(5));
            ASSERT_TRUE(parser.LockDriver());
            float m = -2.0f;
            const float mhz = parser.GetClock(0, cpu, &m);
            parser.UnlockDriver();
            parser.UnlockSDK();
            const std::uint64_t now = clock.NowNs();
            if (sample == 0) {
                EXPECT_EQ(mhz, -1.0f);  // the first sample only primes
                EXPECT_EQ(m, -1.0f);
            } else if (Ratio(cpu, previous[cpu]) == Ratio(cpu, now)) {
                ASSERT_EQ(m, Ratio(cpu, now)) << "cpu " << cpu << " at " << now / 1000000 << " ms";
                ASSERT_NEAR(mhz, m * bus, 0.01) << "cpu " << cpu;
                ++checked;
            } else {  // a sample across a change lies between the two ratios
                EXPECT_GE(m, std::min(Ratio(cpu, previous[cpu]), Ratio(cpu, now)));
                EXPECT_LE(m, std::max(Ratio(cpu, previous[cpu]), Ratio(cpu, now)));
            }
            previous[cpu] = now;
        }
    }
    EXPECT_GT(checked, 500);
    parser.Close();
}

// The log's lines as cells; the CR LF ends are checked on the way.
std::vector<std::vector<double>> Rows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF";
        if (end == std::string::npos) break;
        std::vector<double> cells;
        std::size_t cell = at;
        while (cell < end) {
            const std::size_t semi = text.find(';', cell);
            EXPECT_TRUE(semi != std::string::npos && semi < end) << "a cell without ';'";
            if (semi == std::string::npos || semi > end) break;
            cells.push_back(std::atof(text.substr(cell, semi - cell).c_str()));
            cell = semi + 1;
        }
        rows.push_back(cells);
        at = end + 2;
    }
    return rows;
}

// The one log of a timed run: a full row for every processor once each has its second
// sample; columns 0 to 2 hold their constant ratio, column 3 runs through the steps in
// order. A sample across a change lies off the steps, and so may one whose counter and
// timer reads a busy host pulled apart: a tenth of the rows may be off, and a step
// counts once two rows in a row show it.
void CheckTimedLog(const std::vector<std::vector<double>>& rows) {
    std::size_t first = 0;
    while (first < rows.size() && rows[first].size() < 4) ++first;
    ASSERT_LT(first, 6u) << "rows before every processor had a clock";
    ASSERT_GE(rows.size() - first, 10u);
    ASSERT_LE(rows.size(), 3000u / 50u + 2u);  // the recorder's 50 ms period bounds the count
    // The monitor's bus clock is measured over a few real milliseconds, which a slow host
    // stretches: the ratios are taken against processor 1's clock (ratio 6), and that
    // bus clock must be within 5 % of the profile's.
    auto onStep = [](double v, double bus) {
        for (int s = 0; s < 3; ++s)
            if (std::fabs(v / bus - kSteps[s]) < 0.1) return s;
        return -1;
    };
    const std::size_t full = rows.size() - first, allowed = full / 10 + 2;
    std::size_t off[4] = {};
    int run = -1, changes = 0;
    for (std::size_t r = first; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 4u) << "row " << r;
        const double bus = rows[r][1] / kSteps[1];
        EXPECT_NEAR(bus, kBus, 0.05 * kBus) << "row " << r;
        for (int c = 0; c < 3; ++c) off[c] += onStep(rows[r][c], bus) != c;
        const int s = onStep(rows[r][3], bus);
        off[3] += s < 0;
        if (s < 0 || s == run || r + 1 == rows.size() || onStep(rows[r + 1][3], rows[r + 1][1] / kSteps[1]) != s) continue;
        if (run >= 0) {
            EXPECT_EQ(s, (run + 1) % 3) << "row " << r << ": steps out of order";
            ++changes;
        }
        run = s;
    }
    for (int c = 0; c < 4; ++c) EXPECT_LE(off[c], allowed) << "column " << c << " of " << full << " rows";
    EXPECT_GE(changes, 1);  // 3 s see at least one change of the 1.5 s steps
}

struct TimedCase {
    const char* name;
    const char* commandLine;
};

class TimedRunTest : public CoreTwoSimTest, public ::testing::WithParamInterface<TimedCase> {};

TEST_P(TimedRunTest, WritesOneLogOfTheWorkload) {
    Install(StepsMachine(false));
    EXPECT_EQ(Run(GetParam().commandLine), 0);
    EXPECT_TRUE(host_.messages.empty()) << host_.messages[0];
    EXPECT_TRUE(Logs(".partial").empty());
    const auto logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    CheckTimedLog(Rows(Read(logs[0])));
}

// One logical processor a core: "-T" gives one column per logical processor, the core
// view one per core, four either way.
INSTANTIATE_TEST_SUITE_P(Core2, TimedRunTest,
                         ::testing::Values(TimedCase{"PerCore", "-timeout=3"},
                                           TimedCase{"PerThread", "-T -timeout=3"}),
                         [](const auto& test) { return std::string(test.param.name); });

struct FailureCase {
    const char* name;
    const char* builtIn;  // a built-in machine, or the steps machine with extra
    const char* extra;
    const char* message;
};

class StartupFailureTest : public CoreTwoSimTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailureTest, ShowsItsMessageAndFails) {
    const FailureCase& c = GetParam();
    Install(c.builtIn[0] ? BuiltInMachine(c.builtIn) : StepsMachine(false, c.extra));
    EXPECT_EQ(Run("-timeout=1"), 1);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0], std::string("Verdanix Error|") + c.message);
    EXPECT_TRUE(Logs().empty());
    // Both locks were given back: the library opens afterwards.
    CLocalInfoParser parser;
    int code = 0;
    EXPECT_EQ(parser.Init(&code), 1) << code;
    parser.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Core2, StartupFailureTest,
    ::testing::Values(
        FailureCase{"DriverOfAnotherVersion", "", R"("driverVersion": "0x134")",
                    "The error code 0x1 (1) occured during initialization."},
        FailureCase{"UnsupportedProcessor", "sandybridge", "", "This processor is not supported."}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace apptest
