// Start-up and shutdown of the application on a scripted query interface.
#include <cstring>

#include "app/recording.h"
#include "app_fixture.h"

namespace apptest {
namespace {

struct ClassCase {
    int code;
    bool accepted;
};

TEST(AppClassTest, AcceptsTheFiveClassesOnly) {
    // The low byte does not decide the class: 0x1008006 passes like 0x1008000. The bits above it
    // do, so 0x1020105 passes while 0x1020200 is refused. The -1 row has every bit set and would
    // slip through a check that only looks for set bits.
    const ClassCase cases[] = {
        {0x1008000, true},  {0x1008006, true},  {0x1020000, true},  {0x1020105, true}, {0x2004000, true},
        {0x2004003, true},  {0x2020000, true},  {0x2040000, false}, {0x2010000, false}, {0x1010000, false},
        {0x1020200, false}, {0x0, false},       {-1, false},        {0x8000000, false},
    };
    for (const ClassCase& c : cases) EXPECT_EQ(IsAcceptedClass(c.code), c.accepted) << std::hex << c.code;
}

// The first four fields are the arguments of ComputeRanges, the last three its expected result. A
// float of -1 means the value is unknown.
struct RangeCase {
    int have;
    float bus, max, turbo;
    int clock;
    float maxMultiplier, turboMultiplier;
};

TEST(AppRangesTest, GraphRangesFollowBusAndMultipliers) {
    // An unknown turbo multiplier takes over the maximum: 133.33 x 9.5 = 1266.6 gives clock 1266
    // and 9.5 twice. With the bus unknown, known multipliers are dropped too and the defaults 4000
    // and 20 apply. With have at 0 the clock is still 4000, but both multipliers become -1.
    const RangeCase cases[] = {
        {1, 100.0f, 34.0f, 38.0f, 3800, 34.0f, 38.0f},
        {1, 133.33f, 9.5f, -1.0f, 1266, 9.5f, 9.5f},  // truncated, not rounded
        {1, 100.0f, -1.0f, -1.0f, 4000, 20.0f, 20.0f},
        {1, -1.0f, 34.0f, 38.0f, 4000, 20.0f, 20.0f},
        {1, 100.0f, -1.0f, 38.0f, 3800, 20.0f, 38.0f},
        {0, 100.0f, 34.0f, 38.0f, 4000, -1.0f, -1.0f},
    };
    for (const RangeCase& c : cases) {
        GraphRanges r = ComputeRanges(c.have, c.bus, c.max, c.turbo);
        EXPECT_EQ(r.turboMaxClock, c.clock) << c.bus << " " << c.max;
        EXPECT_EQ(r.maxMultiplier, c.maxMultiplier) << c.bus << " " << c.max;
        EXPECT_EQ(r.turboMaxMultiplier, c.turboMultiplier) << c.bus << " " << c.max;
    }
}

struct TimeoutCase {
    const char* line;
    int present, seconds;
};

TEST(AppTimeoutTest, SwitchIsParsedAndRangeChecked) {
    // Digits are read up to the first other character, so "+3x" gives 3 and "abc" gives 0.
    // Negative values become 0 and large ones the cap. 4294967 s is 4294967000 ms, just under
    // 2^32, and already yields the cap.
    const TimeoutCase cases[] = {
        {"", 0, -1},
        {"-T", 0, -1},
        {"-timeout=10", 1, 10},
        {"-timeout=0", 1, 0},
        {"-timeout=abc", 1, 0},
        {"-timeout=", 1, 0},
        {"-timeout=-5", 1, 0},
        {"-timeout=99999999999999999999", 1, kMaxTimeoutSeconds},
        {"-timeout=4294967", 1, kMaxTimeoutSeconds},
        {"-T -timeout=7 other", 1, 7},
        {"-timeout= 12", 1, 12},  // two arguments "-timeout=" "12"
        {"-timeout=+3x", 1, 3},
    };
    for (const TimeoutCase& c : cases) {
        int seconds = -1;
        EXPECT_EQ(ParseTimeout(c.line, &seconds), c.present) << c.line;
        EXPECT_EQ(seconds, c.seconds) << c.line;
    }
}

TEST(AppMaskTest, ProcessorNumbersOutsideTheMaskPinNothing) {
    // Bit n stands for processor n. Shifting a 64-bit value by -1 or 64 is undefined in C++, so
    // the range has to be checked before the shift; 0 is the answer for both.
    EXPECT_EQ(ProcessorMask(0), 1u);
    EXPECT_EQ(ProcessorMask(63), 1ull << 63);
    EXPECT_EQ(ProcessorMask(-1), 0u);
    EXPECT_EQ(ProcessorMask(64), 0u);
}

struct ErrorCase {
    const char* name;
    Script script;
    const char* message;
};

class AppStartupTest : public AppTest {};

TEST_F(AppStartupTest, StartupErrorsShowTheirMessageAndFail) {
    Script noDriver;
    // The message prints the scripted code in hexadecimal and decimal: 0x5003 is 20483.
    noDriver.initOk = 0, noDriver.code = 0x5003;
    Script wrongVersion;
    wrongVersion.openOk = 0;
    Script k12;
    // This class and the 0 below are both refused by IsAcceptedClass, which is why the two cases
    // share one message.
    k12.classCode = 0x2040000;
    Script unknown;
    unknown.classCode = 0;
    const ErrorCase cases[] = {
        {"missing driver", noDriver, "Verdanix Error|The error code 0x5003 (20483) occured during initialization."},
        {"driver version", wrongVersion, "Verdanix Error|The error code 0x1 (1) occured during initialization."},
        {"AMD K12", k12, "Verdanix Error|This processor is not supported."},
        {"not identified", unknown, "Verdanix Error|This processor is not supported."},
    };
    for (const ErrorCase& c : cases) {
        // The host outlives the single case, so its messages are emptied to make the count of 1
        // below hold for this case alone.
        host_.messages.clear();
        CVerdanixApp& app = MakeApp(c.script);
        // A result of 0 does not mean failure by itself: a timed run that went well returns 0 too.
        // ExitStatus tells them apart, 1 here and 0 after a good run.
        EXPECT_EQ(app.InitInstance("-timeout=0"), 0) << c.name;
        ASSERT_EQ(host_.messages.size(), 1u) << c.name;
        EXPECT_EQ(host_.messages[0], c.message) << c.name;
        CFakeParser* parser = parser_;
        app.ExitInstance();
        EXPECT_EQ(app.ExitStatus(), 1) << c.name;
        EXPECT_EQ(app.m_pInfoParser, nullptr) << c.name;
        (void)parser;
        EXPECT_TRUE(Logs().empty()) << c.name;  // no recording started
        app_.reset();
    }
}

TEST_F(AppStartupTest, ReadsCountsRangesTurboAndCoreMap) {
    Script s;
    s.cores = 2, s.threads = 4, s.turboEnabled = 0;
    CVerdanixApp& app = MakeApp(s);
    ASSERT_EQ(app.InitInstance("C:\\x-Tools\\verdanix.exe -timeout=0"), 0);
    EXPECT_EQ(app.m_bPerThread, 1);  // "-T" inside a longer argument counts
    EXPECT_EQ(app.m_nPackage, 0);
    EXPECT_EQ(app.m_nCores, 2);
    EXPECT_EQ(app.m_nThreads, 4);
    // Bus 100 with multipliers 34 and 38 gives 3800, as in the first row of the ComputeRanges
    // table.
    EXPECT_EQ(app.m_nTurboMaxClock, 3800);
    EXPECT_EQ(app.m_fMaxMultiplier, 34.0f);
    EXPECT_EQ(app.m_fTurboMaxMultiplier, 38.0f);
    EXPECT_EQ(app.m_bTurboSupported, 1);
    EXPECT_EQ(app.m_bTurboEnabled, 0);
    // Threads 0 and 1 belong to core 0, threads 2 and 3 to core 1. Entry 4 lies past the four
    // threads and must read -1, not core 0.
    const int cores[] = {0, 0, 1, 1, -1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(app.m_nCoreOfThread[i], cores[i]) << i;
    EXPECT_EQ(app.GetMaxCoreClock(5), -1.0f);  // a core without logical processors
    EXPECT_EQ(app.m_nTimeout, 0);
    app.ExitInstance();
    EXPECT_EQ(app.ExitStatus(), 0);
    EXPECT_EQ(Logs().size(), 1u);  // a timed run of 0 seconds still writes its log
}

TEST_F(AppStartupTest, LargePackagesAreCutToTheArrays) {
    Script s;
    s.cores = 40, s.threads = 80;
    CVerdanixApp& app = MakeApp(s);
    ASSERT_EQ(app.InitInstance("-timeout=0"), 0);
    EXPECT_EQ(app.m_nThreads, kMaxThreads);
    // The core count needs its own cut: limiting the threads alone would leave it at 40.
    EXPECT_EQ(app.m_nCores, kMaxThreads);
}

TEST_F(AppStartupTest, SecondInstanceClaimsTheNextPackageAndThirdEndsSilently) {
    platform::Platform& p = platform::Current();
    // The mutex is created without being owned, so it is the existence of the name that claims
    // package 0, not a held lock.
    platform::Handle first = p.CreateMutex(false, "Verdanix0");  // another instance's claim
    ASSERT_NE(first, platform::kNullHandle);
    Script two;
    two.packages = 2;
    {
        CVerdanixApp& app = MakeApp(two);
        EXPECT_EQ(app.InitInstance("-timeout=0"), 0);
        EXPECT_EQ(app.m_nPackage, 1);
        EXPECT_EQ(app.ExitStatus(), 0);
        // ExitInstance must come before "Verdanix1" is created below, so that the application's
        // own claim on package 1 is gone by then.
        app.ExitInstance();
        ASSERT_EQ(Logs().size(), 1u);
        EXPECT_EQ(Logs()[0].rfind("vdnx_cpu1_", 0), 0u) << Logs()[0];
        app_.reset();
    }
    platform::Handle second = p.CreateMutex(false, "Verdanix1");
    CVerdanixApp& app = MakeApp(two);
    EXPECT_EQ(app.InitInstance("-timeout=0"), 0);
    // With both names taken no package is left. The run ends with -1 and exit status 1 but shows
    // no message, unlike the start-up errors.
    EXPECT_EQ(app.m_nPackage, -1);
    EXPECT_TRUE(host_.messages.empty());
    app.ExitInstance();
    EXPECT_EQ(app.ExitStatus(), 1);
    EXPECT_EQ(parser_ == nullptr, false);
    // Closing the handles gives the names up again; later tests in this process expect to get
    // package 0.
    p.CloseHandle(second);
    p.CloseHandle(first);
}

TEST_F(AppStartupTest, TurboSwitchWritesOnceAndReadsTheStateBack) {
    Script s;
    s.turboEnabled = 1;
    CVerdanixApp& app = MakeApp(s);
    ASSERT_EQ(app.InitInstance("-timeout=0"), 0);
    ASSERT_EQ(app.m_bTurboEnabled, 1);
    // The timed run is over but ExitInstance has not been called, as it gives up the parser
    // through which the switch is written.
    EXPECT_EQ(app.SetTurbo(0), 1);
    EXPECT_EQ(app.m_bTurboEnabled, 0);
    EXPECT_EQ(parser_->turboWrites.load(), 1);
    EXPECT_EQ(app.SetTurbo(0), 1);  // already off: nothing is written
    EXPECT_EQ(parser_->turboWrites.load(), 1);
}

TEST_F(AppStartupTest, UnknownFirstProcessorNumberLeavesTurboUnread) {
    Script s;
    s.badNumberAt = 0;
    CVerdanixApp& app = MakeApp(s);
    ASSERT_EQ(app.InitInstance("-timeout=0"), 0);
    EXPECT_EQ(app.m_bTurboSupported, 0);
    // SetTurbo reports 1 although nothing was written, so its result alone does not prove a write.
    EXPECT_EQ(app.SetTurbo(0), 1);
    EXPECT_EQ(parser_->turboWrites.load(), 0);
}

}  // namespace
}  // namespace apptest
