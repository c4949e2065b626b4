// Mutexes within one process: recursion, ownership, time-outs, abandonment by a thread,
// names, and the object folder's protection.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux_internal.h"
#include "temp_dir.h"

using namespace platform;

namespace {

// Exercises mutex ownership between threads of one process, then the names and the folder behind
// named mutexes. OnOtherThread runs a callable on a fresh thread and returns its result after the
// join; that thread has exited by then, so a mutex it took and kept is abandoned. The MutexKinds
// tests run once for each parameter, so that named and unnamed mutexes must behave alike. The
// later tests need names: they cover opening an existing one, freeing it, the permissions of its
// file, and the mapping from mutex name to file name.
template <class F>
auto OnOtherThread(F f) {
    decltype(f()) result{};
    std::thread t([&] { result = f(); });
    t.join();
    return result;
}

// The platform reads XDG_RUNTIME_DIR when constructed, so each test builds its own.
class MutexKinds : public ::testing::TestWithParam<const char*> {
protected:
    // Members are built in this order and destroyed in reverse: the folder is set before the
    // platform reads it, and the platform is gone before the folder is removed.
    vdx_test::RuntimeDir dir_;
    LinuxPlatform os_;
    // A parameter without characters becomes a null name, which asks CreateMutex for an unnamed
    // mutex.
    const char* Name() const { return GetParam()[0] ? GetParam() : nullptr; }
};

TEST_P(MutexKinds, RecursiveForItsOwnerOnly) {
    Handle m = os_.CreateMutex(false, Name());
    ASSERT_NE(m, kNullHandle);
    // Each successful wait by the owner adds one level, so three waits need three releases before
    // another thread can take the mutex.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(os_.WaitForSingleObject(m, 0), kWaitObject0);
    EXPECT_EQ(OnOtherThread([&] { return os_.WaitForSingleObject(m, 0); }), kWaitTimeout);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(os_.ReleaseMutex(m));
    EXPECT_FALSE(os_.ReleaseMutex(m));  // released as often as taken: no longer ours
    EXPECT_EQ(GetLastError(), kErrorNotOwner);
    EXPECT_EQ(OnOtherThread([&] {
                  auto r = os_.WaitForSingleObject(m, 0);
                  // Released before the thread ends, since exiting as the owner would abandon the
                  // mutex.
                  os_.ReleaseMutex(m);
                  return r;
              }),
              kWaitObject0);
    EXPECT_TRUE(os_.CloseHandle(m));
}

TEST_P(MutexKinds, ReleaseByANonOwnerFailsHarmlessly) {
    Handle m = os_.CreateMutex(true, Name());
    ASSERT_NE(m, kNullHandle);
    // The error is read inside the lambda, on the thread whose call failed.
    auto other = OnOtherThread([&] {
        bool released = os_.ReleaseMutex(m);
        return std::make_pair(released, GetLastError());
    });
    EXPECT_FALSE(other.first);
    EXPECT_EQ(other.second, kErrorNotOwner);
    // Still held by its creator.
    EXPECT_EQ(OnOtherThread([&] { return os_.WaitForSingleObject(m, 0); }), kWaitTimeout);
    EXPECT_TRUE(os_.ReleaseMutex(m));
    os_.CloseHandle(m);
}

TEST_P(MutexKinds, AbandonedByAnExitedThreadIsReportedOnce) {
    Handle m = os_.CreateMutex(false, Name());
    ASSERT_NE(m, kNullHandle);
    // The mutex is free, so even the infinite wait returns at once; the thread then exits without
    // releasing it.
    EXPECT_EQ(OnOtherThread([&] { return os_.WaitForSingleObject(m, kInfinite); }), kWaitObject0);
    EXPECT_EQ(os_.WaitForSingleObject(m, 1000), kWaitAbandoned);  // and it is ours now
    EXPECT_TRUE(os_.ReleaseMutex(m));
    // The abandoned result belongs to the first wait after the owner's exit. Once released, the
    // mutex gives the ordinary result again.
    EXPECT_EQ(os_.WaitForSingleObject(m, 0), kWaitObject0);
    EXPECT_TRUE(os_.ReleaseMutex(m));
    os_.CloseHandle(m);
}

TEST_P(MutexKinds, TimedWaitTimesOutWhileHeld) {
    Handle m = os_.CreateMutex(true, Name());
    ASSERT_NE(m, kNullHandle);
    // The wait has to come from another thread, because the owner would simply take the mutex
    // again.
    auto waited = OnOtherThread([&] {
        auto start = std::chrono::steady_clock::now();
        auto r = os_.WaitForSingleObject(m, 60);
        return std::make_pair(r, std::chrono::steady_clock::now() - start);
    });
    EXPECT_EQ(waited.first, kWaitTimeout);
    // Asking for 50 ms leaves a margin of 10 ms below the 60 ms wait.
    EXPECT_GE(waited.second, std::chrono::milliseconds(50));
    EXPECT_TRUE(os_.ReleaseMutex(m));
    os_.CloseHandle(m);
}

INSTANTIATE_TEST_SUITE_P(NamedAndUnnamed, MutexKinds, ::testing::Values("Global\\VdxTestMutex", ""));

class NamedMutex : public ::testing::Test {
protected:
    vdx_test::RuntimeDir dir_;
    LinuxPlatform os_;
};

TEST_F(NamedMutex, ExistingNameOpensTheSameMutexWithoutOwnership) {
    Handle first = os_.CreateMutex(true, "Global\\RavloSDK");
    ASSERT_NE(first, kNullHandle);
    EXPECT_EQ(GetLastError(), kErrorSuccess);
    // On the creator's own thread the wait would succeed by recursion and hide whether the second
    // CreateMutex had granted ownership.
    auto other = OnOtherThread([&] {
        Handle second = os_.CreateMutex(true, "Global\\RavloSDK");
        std::uint32_t created = GetLastError();
        std::uint32_t wait = os_.WaitForSingleObject(second, 0);
        bool released = os_.ReleaseMutex(second);  // the initial-owner flag gave it nothing
        os_.CloseHandle(second);
        return std::make_tuple(second != kNullHandle, created, wait, released);
    });
    EXPECT_TRUE(std::get<0>(other));
    EXPECT_EQ(std::get<1>(other), kErrorAlreadyExists);
    EXPECT_EQ(std::get<2>(other), kWaitTimeout);
    EXPECT_FALSE(std::get<3>(other));
    EXPECT_TRUE(os_.ReleaseMutex(first));
    os_.CloseHandle(first);
}

TEST_F(NamedMutex, NameIsFreeAgainWhenItsLastHandleCloses) {
    Handle m = os_.CreateMutex(false, "Verdanix0");
    ASSERT_NE(m, kNullHandle);
    os_.CloseHandle(m);
    m = os_.CreateMutex(false, "Verdanix0");
    // Success rather than kErrorAlreadyExists shows that the second call made a new object.
    EXPECT_EQ(GetLastError(), kErrorSuccess);
    os_.CloseHandle(m);
}

TEST_F(NamedMutex, ClosedOrWrongHandlesAreInvalid) {
    Handle m = os_.CreateMutex(false, "zelk");
    ASSERT_TRUE(os_.CloseHandle(m));
    EXPECT_EQ(os_.WaitForSingleObject(m, 0), kWaitFailed);
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_FALSE(os_.ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_FALSE(os_.CloseHandle(m));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    // A live handle of another kind must fail just as a closed one does, so the kind is checked as
    // well as the existence.
    Handle scm = os_.OpenSCManager(nullptr, nullptr, kScManagerAllAccess);
    EXPECT_EQ(os_.WaitForSingleObject(scm, 0), kWaitFailed);
    EXPECT_FALSE(os_.ReleaseMutex(scm));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    os_.CloseServiceHandle(scm);
}

TEST_F(NamedMutex, ObjectFolderIsPrivate) {
    Handle m = os_.CreateMutex(false, "Global\\RavloSDK");
    ASSERT_NE(m, kNullHandle);
    EXPECT_EQ(os_.ObjectDirectory(), dir_ / "verdanix");
    struct stat st {};
    // lstat does not follow links, so a link standing in for the folder would fail the S_ISDIR
    // check.
    ASSERT_EQ(lstat(os_.ObjectDirectory().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat((os_.ObjectDirectory() + "/g.RavloSDK").c_str(), &st), 0);
    // Only the bits for group and others must be clear; the owner's bits are left open.
    EXPECT_EQ(st.st_mode & 077, 0u);
    os_.CloseHandle(m);
}

// What is planted in the object folder's place, or in an object's place, is refused.
TEST(MutexFolder, PlantedFoldersAndLinksAreRefused) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*plant)(const vdx_test::TempDir& dir);
    };
    const Case cases[] = {
        {"folder is a link", [](const vdx_test::TempDir& d) {
             std::filesystem::create_directory(d / "elsewhere");
             // The target gets the mode an accepted folder has, so that the link alone is the
             // reason for the refusal.
             chmod((d / "elsewhere").c_str(), 0700);
             std::filesystem::create_directory_symlink(d / "elsewhere", d / "verdanix");
         }},
        {"folder open to others", [](const vdx_test::TempDir& d) {
             std::filesystem::create_directory(d / "verdanix");
             // The mode is set explicitly because create_directory applies the umask, which could
             // otherwise leave the folder private.
             chmod((d / "verdanix").c_str(), 0755);
         }},
        {"object is a link", [](const vdx_test::TempDir& d) {
             std::filesystem::create_directory(d / "verdanix");
             chmod((d / "verdanix").c_str(), 0700);
             // The target does not exist, so an open that followed the link and created the file
             // would leave "target" behind for the check below.
             std::filesystem::create_symlink(d / "target", d / "verdanix/g.Planted");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vdx_test::TempDir dir;
        c.plant(dir);
        // Both the planting and this call must come before the platform is constructed.
        vdx_test::UseRuntimeDir(dir.Path());
        LinuxPlatform os;
        EXPECT_EQ(os.CreateMutex(false, "Global\\Planted"), kNullHandle);
        EXPECT_EQ(GetLastError(), kErrorAccessDenied);
        EXPECT_FALSE(std::filesystem::exists(dir / "target"));  // nothing created through the link
        EXPECT_NE(os.CreateMutex(false, nullptr), kNullHandle);  // unnamed ones need no folder
    }
}

TEST(MutexFileName, NamespacesAndUnsafeBytes) {
    // The prefix "Global\" becomes "g." and "Local\" or no prefix becomes "l."; bytes such as '/',
    // '\' and space turn into % and two hex digits. So "Global\a/b\c" loses its prefix and gives
    // "g.a%2Fb%5Cc". The prefix also keeps ".." from naming the parent folder.
    const std::pair<const char*, const char*> cases[] = {
        {"Global\\RavloSDK", "g.RavloSDK"},
        {"Local\\Verdanix1", "l.Verdanix1"},
        {"zelk", "l.zelk"},
        {"Access_ISABUS.HTP.Method", "l.Access_ISABUS.HTP.Method"},
        {"Global\\a/b\\c", "g.a%2Fb%5Cc"},
        {"..", "l..."},
        {"sp ace", "l.sp%20ace"},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(detail::MutexFileName(name), file) << name;
}

TEST(MutexFileName, LongNamesStayShortAndDistinct) {
    std::string a(300, 'x'), b = a;
    // The two names differ only in their 300th character, so merely cutting them to length would
    // make them collide.
    b.back() = 'y';
    std::string fa = detail::MutexFileName(a), fb = detail::MutexFileName(b);
    EXPECT_LE(fa.size(), 200u);
    EXPECT_NE(fa, fb);
    EXPECT_EQ(fa.find('/'), std::string::npos);
}

}  // namespace
