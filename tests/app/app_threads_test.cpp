// The worker threads on a scripted query interface: timed runs end to end, the locks
// they take in order and the samples they skip, and a killed run keeping its rows.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/recording.h"
#include "app_fixture.h"

namespace apptest {
namespace {

// Another process's holding of a named lock, for ms.
class Holder {
public:
    // Takes the lock on a thread of its own, because a mutex belongs to the thread that waited for
    // it. The constructor returns only once the lock is held, so the caller can start measuring at
    // once. The name is copied as a pointer and must stay valid, as string literals do.
    Holder(const char* name, bool global, int ms) {
        std::promise<void> held;
        auto ready = held.get_future();
        thread_ = std::thread([=, &held] {
            platform::Platform& p = platform::Current();
            // The lock has to be opened in the same way as the application opens it, or another
            // object would be held and the samples would go on.
            platform::Handle h = global ? ravlo::CreateGlobalMutex(false, name) : p.CreateMutex(false, name);
            // A sampler may own the lock at this moment; the wait lasts until it lets go.
            p.WaitForSingleObject(h, platform::kInfinite);
            held.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            p.ReleaseMutex(h);
            p.CloseHandle(h);
        });
        ready.wait();
    }
    // Joining blocks until the holding time is over and the lock is released, so the end of a
    // Holder's scope means the lock is free.
    ~Holder() { thread_.join(); }

private:
    std::thread thread_;
};

// Claims to have a main window, which makes InitInstance return 1 with the workers still running,
// and keeps each title in order.
class WindowHost : public RecordingHost {
public:
    bool CreateMainWindow(CVerdanixApp&) override { return true; }
    bool HasMainWindow() override { return true; }
    void SetMainWindowTitle(const char* text) override { titles.push_back(text); }
    std::vector<std::string> titles;
};

// Splits at CR LF and drops the line ends. Text after the last CR LF is not returned but fails the
// expectation; an empty text gives no lines and passes.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
}

// Polls for at most 400 x 10 ms, about 4 s, and then returns without failing. Callers have to
// check the condition or its effect themselves.
void WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

class AppThreadsTest : public AppTest {};

struct TimedCase {
    const char* commandLine;
    int viewMode;
    const char* steady;  // the line once every logical processor has a sample
};

TEST_F(AppThreadsTest, TimedRunWritesOneLogOfTheSamples) {
    // Logical processor i runs at 1000 + 100 i MHz, multiplier 10 + i; two per core.
    const TimedCase cases[] = {
        {"-timeout=1", 0, "1100.0;1300.0;"},
        {"-timeout=1 -T", 0, "1000.0;1100.0;1200.0;1300.0;"},
        {"-T -timeout=1", 1, "10.0;11.0;12.0;13.0;"},
        {"-timeout=1", 1, "11.0;13.0;"},
    };
    for (const TimedCase& c : cases) {
        // Each case expects exactly one log, so the fixture is set up anew for it.
        SetUp();
        CVerdanixApp& app = MakeApp(Script{});
        // The mode must be set first, because the whole timed run takes place inside InitInstance.
        app.m_nViewMode = c.viewMode;
        EXPECT_EQ(app.InitInstance(c.commandLine), 0);
        app.ExitInstance();
        EXPECT_EQ(app.ExitStatus(), 0);
        std::vector<std::string> logs = Logs();
        ASSERT_EQ(logs.size(), 1u) << c.commandLine;
        EXPECT_TRUE(Logs(".part").empty());
        std::vector<std::string> lines = Lines(Read(logs[0]));
        // 20 rows a second; generous for a slow machine.
        ASSERT_GE(lines.size(), 5u) << c.commandLine;
        // One second at 20 rows a second, with two rows to spare.
        EXPECT_LE(lines.size(), 22u) << c.commandLine;
        // Only the last row is compared: the first ones may be written before all samplers have
        // delivered a value.
        EXPECT_EQ(lines.back(), c.steady) << c.commandLine;
        app_.reset();
    }
}

TEST_F(AppThreadsTest, FourLogicalProcessorsRunSixWorkers) {
    WindowHost window;
    CVerdanixApp& app = MakeApp(Script{});
    app.SetHost(&window);
    ASSERT_EQ(app.InitInstance(""), 1);
    ASSERT_EQ(window.titles.size(), 1u);
    EXPECT_EQ(window.titles[0], "Verdanix - CPU#0");
    EXPECT_NE(app.m_hRefreshThread, platform::kNullHandle);
    EXPECT_NE(app.m_hRecorderThread, platform::kNullHandle);
    int samplers = 0;
    for (platform::Handle h : app.m_hSamplerThreads) samplers += h != platform::kNullHandle;
    // Four samplers, the refresh thread and the recorder make the six workers.
    EXPECT_EQ(samplers, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(app.m_nThreadIndex[i], i);
    WaitFor([&] {
        for (int i = 0; i < 4; ++i)
            if (app.GetThreadClock(i) <= 0) return false;
        return true;
    });
    EXPECT_EQ(app.GetMaxCoreClock(0), 1100.0f);
    EXPECT_EQ(app.GetMaxCoreMultiplier(1), 13.0f);
    app.SetRecording(1);
    EXPECT_EQ(window.titles.back(), "Verdanix - CPU#0 (recording)");
    app.SetRecording(0);
    EXPECT_EQ(window.titles.back(), "Verdanix - CPU#0");
    app.ExitInstance();
    for (platform::Handle h : app.m_hSamplerThreads) EXPECT_EQ(h, platform::kNullHandle);
}

TEST_F(AppThreadsTest, ProcessorWithoutNumberGetsNoSampler) {
    WindowHost window;
    Script s;
    s.badNumberAt = 2;
    CVerdanixApp& app = MakeApp(s);
    app.SetHost(&window);
    ASSERT_EQ(app.InitInstance(""), 1);
    EXPECT_EQ(app.m_hSamplerThreads[2], platform::kNullHandle);
    // The handles are indexed by logical processor: the gap at 2 stays empty and does not keep 3
    // from starting.
    EXPECT_NE(app.m_hSamplerThreads[3], platform::kNullHandle);
}

struct LockCase {
    const char* name;
    bool global;
};

// Package mutex, library lock and driver lock: any one held elsewhere stops the samples
// (a sampler never measures without all three), and they resume once it is free again.
TEST_F(AppThreadsTest, HeldLockSkipsSamples) {
    const LockCase cases[] = {{"Verdanix0", false}, {"RavloSDK", true}, {"zelk", true}};
    WindowHost window;
    CVerdanixApp& app = MakeApp(Script{});
    app.SetHost(&window);
    ASSERT_EQ(app.InitInstance(""), 1);
    for (const LockCase& c : cases) {
        WaitFor([&] { return parser_->samples.load() > 8; });
        const float before = app.GetThreadClock(1);
        int during = 0;
        {
            // The hold of 700 ms covers the 100 ms for a sample under way and the 400 ms of
            // counting, with about 200 ms left before the lock is free again.
            Holder hold(c.name, c.global, 700);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a sample under way ends
            const int start = parser_->samples.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            during = parser_->samples.load() - start;
            EXPECT_EQ(app.GetThreadClock(1), before) << c.name << ": the arrays keep their values";
        }
        EXPECT_EQ(during, 0) << c.name;
        const int after = parser_->samples.load();
        WaitFor([&] { return parser_->samples.load() > after + 4; });
        EXPECT_GT(parser_->samples.load(), after) << c.name;
    }
}

// A run killed during recording leaves what it recorded on disk.
TEST_F(AppThreadsTest, KilledTimedRunKeepsItsRows) {
    // The child makes its own application after the fork, as only the calling thread exists in it.
    // It must leave through _exit, or it would go on running the parent's tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CVerdanixApp app;
        // The child logs to the parent's folder, where the parent looks for the rows.
        std::snprintf(app.m_szAppFolder, sizeof app.m_szAppFolder, "%s", folder_.c_str());
        RecordingHost quiet;
        app.SetHost(&quiet);
        app.SetInfoParserFactory([] { return new CFakeParser(Script{}); });
        // 60 s is far longer than the parent waits. Should the run end early, the child exits with
        // 3 and the check for a signal fails.
        app.InitInstance("-timeout=60");
        ::_exit(3);
    }
    WaitFor([&] {
        auto parts = Logs(".part");
        return !parts.empty() && Lines(Read(parts[0])).size() >= 10;
    });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> parts = Logs(".part");
    // The log is still under its partial name, since the rename happens only when recording stops.
    ASSERT_EQ(parts.size(), 1u);
    std::vector<std::string> lines = Lines(Read(parts[0]));
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines.back(), "1100.0;1300.0;");
}

}  // namespace
}  // namespace apptest
