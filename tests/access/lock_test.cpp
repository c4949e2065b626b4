/*
 * Checks how the library's named mutexes are named, created, taken and given back. The tests up to
 * RealLock run on a fake platform: each sets the version record or mutex outcome first, calls the
 * library, then reads back the names the fake recorded or the returned codes. The RealLock tests
 * use the named mutexes of LinuxPlatform, with a second thread or a forked process as the rival
 * holder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "access/km_driver.h"
#include "access/ravlo_sdk.h"
#include "platform/linux_platform.h"
#include "tests/access/fake_platform.h"

namespace {

struct NameCase {
    const char* what;
    std::uint32_t platformId, major, minor;
    const char* prefix;  // null: no mutex is created
};

// An empty prefix and a null one differ: empty means the bare name is used, null means creation is
// refused. On NT the prefix starts at 5.1, so 5.0 gives "zelk" and 5.1 gives "Global\zelk".
const NameCase kNameCases[] = {
    {"Windows 95", platform::kPlatformWin9x, 4, 0, ""},
    {"Windows 98", platform::kPlatformWin9x, 4, 10, ""},
    {"NT 4", platform::kPlatformNT, 4, 0, ""},
    {"2000", platform::kPlatformNT, 5, 0, ""},
    {"XP", platform::kPlatformNT, 5, 1, "Global\\"},
    {"Server 2003", platform::kPlatformNT, 5, 2, "Global\\"},
    {"Vista", platform::kPlatformNT, 6, 0, "Global\\"},
    {"Windows 7", platform::kPlatformNT, 6, 1, "Global\\"},
    {"Win32s", platform::kPlatformWin32s, 3, 1, nullptr},
};

TEST(LockNames, RuleByWindowsVersionForAllThreeLocks) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.what);
        // A fresh fake for each row keeps the recorded names of one version out of the next
        // comparison.
        fake::Installed fake;
        fake.p.version = {c.major, c.minor, 0, c.platformId, {}};
        for (const char* name : {"RavloSDK", "zelk", "Access_ISABUS.HTP.Method"}) {
            const platform::Handle h = RavloSDK::CreateGlobalMutex(0, name);
            EXPECT_EQ(h != platform::kNullHandle, c.prefix != nullptr) << name;
        }
        if (c.prefix == nullptr) {
            // The refusal comes before the platform is asked, so not even a failed attempt is
            // recorded.
            EXPECT_TRUE(fake.p.mutexNames.empty());
            continue;
        }
        const std::string p = c.prefix;
        EXPECT_EQ(fake.p.mutexNames, (std::vector<std::string>{p + "RavloSDK", p + "zelk",
                                                               p + "Access_ISABUS.HTP.Method"}));
    }
}

TEST(LockNames, DriverClientUsesTheSameRule) {
    fake::Installed fake;
    // 5.0 is the highest version in the table without a prefix, so a client that always added
    // "Global\" would fail here.
    fake.p.version = {5, 0, 2195, platform::kPlatformNT, {}};
    EXPECT_NE(CKMDriver::CreateGlobalMutex(0, "zelk"), platform::kNullHandle);
    EXPECT_EQ(fake.p.mutexNames, std::vector<std::string>{"zelk"});
}

TEST(LockNames, VersionRecordFallbacks) {
    fake::Installed fake;
    fake.p.extendedVersion = false;  // the basic record still answers
    EXPECT_NE(RavloSDK::CreateGlobalMutex(0, "RavloSDK"), platform::kNullHandle);
    fake.p.basicVersion = false;  // all zeros: no platform, no mutex
    EXPECT_EQ(RavloSDK::CreateGlobalMutex(0, "RavloSDK"), platform::kNullHandle);
    // One entry for two calls: the second call ended without asking for a mutex.
    EXPECT_EQ(fake.p.mutexNames, std::vector<std::string>{"Global\\RavloSDK"});
}

TEST(LockNames, NameIsTextNeverAFormatAndNeverCut) {
    fake::Installed fake;
    // Used as a format, %s and %d would read arguments that don't exist and %n would write through
    // one.
    EXPECT_NE(RavloSDK::CreateGlobalMutex(0, "50%s%d%n"), platform::kNullHandle);
    EXPECT_EQ(fake.p.mutexNames, std::vector<std::string>{"Global\\50%s%d%n"});
    // "Global\" plus 249 characters exceeds 255: a cut name would name another mutex.
    const std::string longName(249, 'n');
    // The prefix has 7 characters, and 7 + 249 = 256 is one too many.
    EXPECT_EQ(RavloSDK::CreateGlobalMutex(0, longName.c_str()), platform::kNullHandle);
    EXPECT_EQ(fake.p.mutexNames.size(), 1u);
}

TEST(LibraryLock, AlreadyExistedFlagFollowsTheCreation) {
    fake::Installed fake;
    {
        RavloSDK first;
        EXPECT_EQ(first.AlreadyExisted(), 0);
    }
    // Set before the second object is built, because the flag is taken from the mutex creation in
    // its constructor.
    fake.p.mutexExisted = true;
    RavloSDK second;
    EXPECT_EQ(second.AlreadyExisted(), 1);
}

TEST(LibraryLock, MissingMutexReportsTheWaitError) {
    fake::Installed fake;
    fake.p.mutexCreationFails = true;
    RavloSDK sdk;
    EXPECT_EQ(sdk.LibraryLock(), platform::kNullHandle);
    // Starts at -1 so that a code Lock failed to write can't pass for a result.
    int code = -1;
    EXPECT_EQ(sdk.Lock(code, 100), 0);
    EXPECT_EQ(code, static_cast<int>(platform::kErrorInvalidHandle));
}

// The real named mutexes of the host layer, in an object folder of this test's own.
class RealLock : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a string
        // literal.
        static char folder[] = "/tmp/vdx-access-lock-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        setenv("XDG_RUNTIME_DIR", folder, 1);
    }
    void SetUp() override { platform::SetCurrent(&host); }
    // Runs before the fixture's members are destroyed, so the current platform is reset while host
    // still exists.
    void TearDown() override { platform::SetCurrent(nullptr); }

    // Runs body on a thread of its own and waits for it to end.
    template <class F>
    static void OnOtherThread(F body) {
        // Joining before the return keeps the body's by-reference captures alive, and makes sure a
        // lock the thread still holds is already abandoned.
        std::thread t(body);
        t.join();
    }

    platform::LinuxPlatform host;
};

TEST_F(RealLock, ObtainedAndRecursive) {
    RavloSDK sdk;
    int code = -1;
    EXPECT_EQ(sdk.Lock(code, 0), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sdk.Lock(code, 0), 1);  // the owner may wait again
    // Every successful Lock needs its own Unlock: two were taken, so the third Unlock returns 0.
    EXPECT_EQ(sdk.Unlock(), 1);
    EXPECT_EQ(sdk.Unlock(), 1);
    EXPECT_EQ(sdk.Unlock(), 0);  // not held any more: fails harmlessly
}

TEST_F(RealLock, SecondLibraryObjectSharesTheLock) {
    RavloSDK first;
    RavloSDK second;
    EXPECT_EQ(second.AlreadyExisted(), 1);
    int code = -1;
    ASSERT_EQ(first.Lock(code, 0), 1);
    // The try comes from another thread because the owning thread could take the lock again.
    OnOtherThread([&] {
        int other = -1;
        EXPECT_EQ(second.Lock(other, 0), 0);
        EXPECT_EQ(other, 0x102);
    });
    first.Unlock();
}

TEST_F(RealLock, HeldByAnotherThreadTimesOut) {
    RavloSDK sdk;
    // held tells the main thread that the lock is taken; done tells the holder to release it.
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        int code = -1;
        ASSERT_EQ(sdk.Lock(code, 0), 1);
        held = true;
        while (!done) std::this_thread::yield();
        sdk.Unlock();
    });
    while (!held) std::this_thread::yield();
    int code = -1;
    EXPECT_EQ(sdk.Lock(code, 0), 0);
    EXPECT_EQ(code, 0x102);
    EXPECT_EQ(sdk.Lock(code, 20), 0);
    EXPECT_EQ(code, 0x102);
    // Must come before join, or the holder would spin forever.
    done = true;
    holder.join();
    EXPECT_EQ(sdk.Lock(code, 2000), 1);
    sdk.Unlock();
}

TEST_F(RealLock, AbandonedOnceThenFree) {
    RavloSDK sdk;
    OnOtherThread([&] {
        int code = -1;
        EXPECT_EQ(sdk.Lock(code, 0), 1);  // ends holding it
    });
    int code = -1;
    // An abandoned lock counts as a failure: Lock returns 0 with code 0x80, so the caller has
    // nothing to unlock.
    EXPECT_EQ(sdk.Lock(code, 2000), 0);
    EXPECT_EQ(code, 0x80);
    // Lock gave the inherited mutex back, so another thread obtains it at once.
    OnOtherThread([&] {
        int other = -1;
        EXPECT_EQ(sdk.Lock(other, 0), 1);
        EXPECT_EQ(other, 0);
        sdk.Unlock();
    });
}

TEST_F(RealLock, AbandonedByAnEndedProcess) {
    RavloSDK sdk;
    // sdk is built before the fork, so the mutex exists by the time the child opens it, and
    // AlreadyExisted() must be 1 there.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another library instance takes the lock and ends without giving it back.
        RavloSDK other;
        int code = -1;
        // _exit skips destructors, so the lock is still held when the process ends. Status 0 tells
        // the parent that the child really had it.
        _exit(other.AlreadyExisted() == 1 && other.Lock(code, 0) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    int code = -1;
    EXPECT_EQ(sdk.Lock(code, 2000), 0);
    EXPECT_EQ(code, 0x80);
    EXPECT_EQ(sdk.Lock(code, 0), 1);  // reported once, then free
    EXPECT_EQ(code, 0);
    sdk.Unlock();
}

}  // namespace
