// Threads (suspended start, join with time-out, exit codes) and the affinity rules.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/linux_platform.h"

using namespace platform;

namespace {

// Eight processors whatever the host has, and the pinning calls recorded.
class EightWay : public LinuxPlatform {
public:
    // Returns a copy made under the lock, because pins may be recorded on threads the platform
    // created.
    std::vector<int> Pins() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pins_;
    }
    // Makes the protected EffectiveProcessor reachable for the tests.
    int Effective() { return EffectiveProcessor(); }

protected:
    // Eight processors give a system mask of 0xFF, which the mask tests below count on.
    int MachineProcessorCount() override { return 8; }
    // Only records the call, so no thread is really pinned and the tests run on hosts with fewer
    // processors.
    void ApplyHostAffinity(int processor) override {
        std::lock_guard<std::mutex> lock(mutex_);
        pins_.push_back(processor);
    }

private:
    std::mutex mutex_;
    std::vector<int> pins_;
};

// Shared by a test and its probe thread, so it must outlive the thread; the tests wait for the
// thread to end before they return. The two flags are atomic because both sides use them while the
// thread runs.
struct Probe {
    LinuxPlatform* os;
    std::atomic<bool> ran{false};
    std::atomic<bool> release{false};
    int processor = -1;
};

std::uint32_t ProbeThread(void* argument) {
    auto* probe = static_cast<Probe*>(argument);
    // Written before ran is set, so whoever sees ran as true also sees the processor.
    probe->processor = probe->os->GetCurrentProcessorNumber();
    probe->ran = true;
    while (!probe->release) probe->os->Sleep(1);
    return 7;
}

// A probe thread created suspended, which ends as soon as it runs.
Handle CreateSuspendedProbe(Probe& probe) {
    // Set before the thread exists, so its loop ends on the first check.
    probe.release = true;
    return probe.os->CreateThread(ProbeThread, &probe, kCreateSuspended);
}

TEST(Threads, CreatedSuspendedWaitsForResume) {
    LinuxPlatform os;
    Probe probe{&os};
    Handle t = CreateSuspendedProbe(probe);
    ASSERT_NE(t, kNullHandle);
    EXPECT_EQ(os.WaitForSingleObject(t, 100), kWaitTimeout);
    // The time-out alone would also fit a slow thread; this shows that the thread function has not
    // got as far as setting its flag.
    EXPECT_FALSE(probe.ran);
    std::uint32_t code = 0;
    ASSERT_TRUE(os.GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 259u);  // still active
    // ResumeThread returns the suspend count from before the call: 1 for the suspended thread, 0
    // for one no longer suspended, and ~0u on failure.
    EXPECT_EQ(os.ResumeThread(t), 1u);
    EXPECT_EQ(os.WaitForSingleObject(t, kInfinite), kWaitObject0);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(os.ResumeThread(t), 0u);
    ASSERT_TRUE(os.GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(os.CloseHandle(t));
    EXPECT_EQ(os.ResumeThread(t), ~0u);
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

TEST(Threads, JoinTimesOutWhileTheThreadRuns) {
    LinuxPlatform os;
    Probe probe{&os};
    Handle t = os.CreateThread(ProbeThread, &probe, 0);
    ASSERT_NE(t, kNullHandle);
    // A wait of 0 ms only polls. The thread cannot end before release is set, so both time-outs
    // are certain.
    EXPECT_EQ(os.WaitForSingleObject(t, 0), kWaitTimeout);
    EXPECT_EQ(os.WaitForSingleObject(t, 30), kWaitTimeout);
    probe.release = true;
    EXPECT_EQ(os.WaitForSingleObject(t, kInfinite), kWaitObject0);
    EXPECT_EQ(os.WaitForSingleObject(t, 0), kWaitObject0);  // stays signalled
    os.CloseHandle(t);
}

TEST(Threads, PriorityIsCheckedAndKept) {
    LinuxPlatform os;
    EXPECT_TRUE(os.SetThreadPriority(os.GetCurrentThread(), kThreadPriorityNormal));
    EXPECT_TRUE(os.SetThreadPriority(os.GetCurrentThread(), kThreadPriorityHighest));
    // A priority outside the accepted values is an invalid parameter, whereas a bad handle gives
    // the invalid handle error below.
    EXPECT_FALSE(os.SetThreadPriority(os.GetCurrentThread(), 5));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    EXPECT_FALSE(os.SetThreadPriority(kNullHandle, kThreadPriorityNormal));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    // A thread without a start function is refused at creation.
    EXPECT_EQ(os.CreateThread(nullptr, nullptr, 0), kNullHandle);
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

// The result is the lowest processor in both the thread's and the process's mask. 0xF0 and 0x3C
// share 0x30, whose lowest bit is 4. 0x0F and 0xC0 share nothing, so the process mask alone
// decides and gives 0.
TEST(Affinity, EffectiveProcessorOfTheCallingThread) {
    struct Case {
        const char* what;
        std::uint64_t process, thread;  // 0: leave as it is
        int processor;
    };
    const Case cases[] = {
        {"defaults", 0, 0, 0},
        {"process pinned", 1u << 3, 0, 3},
        {"thread inside the process mask", 0xFF, 0x30, 4},
        {"thread and process overlap", 0xF0, 0x3C, 4},
        {"thread outside the process mask", 0x0F, 0xC0, 0},
        {"highest processor", 0x80, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EightWay os;
        if (c.process) {
            ASSERT_TRUE(os.SetProcessAffinityMask(c.process));
        }
        if (c.thread) {
            ASSERT_NE(os.SetThreadAffinityMask(os.GetCurrentThread(), c.thread), 0u);
        }
        EXPECT_EQ(os.GetCurrentProcessorNumber(), c.processor);
        EXPECT_EQ(os.Effective(), c.processor);
    }
}

TEST(Affinity, MasksAreCheckedAgainstTheSystemMask) {
    EightWay os;
    std::uint64_t process = 0, system = 0;
    ASSERT_TRUE(os.GetProcessAffinityMask(&process, &system));
    EXPECT_EQ(system, 0xFFu);
    EXPECT_EQ(process, 0xFFu);
    // An empty mask, the first bit above the eight processors, and a mask with valid and invalid
    // bits together: one bit outside the system mask refuses the whole mask, it is not trimmed.
    for (std::uint64_t bad : {std::uint64_t{0}, std::uint64_t{0x100}, ~std::uint64_t{0}}) {
        EXPECT_FALSE(os.SetProcessAffinityMask(bad));
        EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
        EXPECT_EQ(os.SetThreadAffinityMask(os.GetCurrentThread(), bad), 0u);
        EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    }
    // The previous mask is returned: the process mask before the thread has its own.
    EXPECT_EQ(os.SetThreadAffinityMask(os.GetCurrentThread(), 0x2), 0xFFu);
    EXPECT_EQ(os.SetThreadAffinityMask(os.GetCurrentThread(), 0x4), 0x2u);
    EXPECT_EQ(os.SetThreadAffinityMask(12345, 0x4), 0u);
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

TEST(Affinity, SingleProcessorPinsTheOsThread) {
    EightWay os;
    ASSERT_TRUE(os.SetProcessAffinityMask(1u << 5));
    ASSERT_TRUE(os.SetProcessAffinityMask(1u << 5));  // no change, no second pin
    ASSERT_TRUE(os.SetProcessAffinityMask(0xFF));      // released: runs anywhere again
    ASSERT_TRUE(os.SetProcessAffinityMask(1u << 2));
    // Only a change to a single processor is recorded: 5 once, nothing for the repeated mask or
    // for 0xFF, then 2.
    EXPECT_EQ(os.Pins(), (std::vector<int>{5, 2}));
}

TEST(Affinity, MaskOfASuspendedThreadAppliesWhenItRuns) {
    EightWay os;
    Probe probe{&os};
    Handle t = CreateSuspendedProbe(probe);
    ASSERT_NE(t, kNullHandle);
    // The creator sets the mask while the thread is still suspended, so it has to be kept and
    // applied on the new thread before the probe reads its processor.
    EXPECT_EQ(os.SetThreadAffinityMask(t, 1u << 6), 0xFFu);
    os.ResumeThread(t);
    ASSERT_EQ(os.WaitForSingleObject(t, kInfinite), kWaitObject0);
    EXPECT_EQ(probe.processor, 6);
    EXPECT_EQ(os.Pins(), std::vector<int>{6});
    EXPECT_EQ(os.GetCurrentProcessorNumber(), 0);  // the creator is not moved
    os.CloseHandle(t);
}

// On the real host the OS thread follows the mask (on a thread of its own, so that the
// test runner is never left pinned).
std::uint32_t PinAndReport(void* argument) {
    auto* os = static_cast<LinuxPlatform*>(argument);
    std::uint64_t process = 0, system = 0;
    os->GetProcessAffinityMask(&process, &system);
    // Finds the highest set bit: for 0xFF, 56 leading zeros give 63 - 56 = 7. The system mask must
    // not be 0, for which the builtin is undefined.
    const int last = 63 - __builtin_clzll(system);
    if (os->SetThreadAffinityMask(os->GetCurrentThread(), std::uint64_t{1} << last) == 0) return 1000;
    std::uint32_t regs[4];
    os->Cpuid(0, 0, regs);  // runs on the pinned processor
    // The exit code tells the outcomes apart: 0 for the right processor, 1000 for a refused mask,
    // and 2000 plus the number for a wrong one, so 2003 means processor 3.
    return std::uint32_t(sched_getcpu() == last ? 0 : 2000 + sched_getcpu());
}

TEST(Affinity, HostThreadFollowsItsMask) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // In a confined process the highest processor may be one it is not allowed to use, and the pin
    // would then fail for a reason outside the platform.
    if (CPU_COUNT(&set) != online) GTEST_SKIP() << "the test process may not run on every processor";
    LinuxPlatform os;
    Handle t = os.CreateThread(PinAndReport, &os, 0);
    ASSERT_EQ(os.WaitForSingleObject(t, kInfinite), kWaitObject0);
    // Starts at 1, so that the 0 expected below must come from the thread.
    std::uint32_t code = 1;
    ASSERT_TRUE(os.GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 0u);
    os.CloseHandle(t);
}

}  // namespace
