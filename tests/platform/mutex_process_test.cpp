// Mutexes between processes: a second process (the helper) holds, tries or dies holding.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/linux_platform.h"
#include "temp_dir.h"

// Checks that a named mutex is shared between processes, using a spawned helper as the other
// party. The tests start the helper on a name and compare the line it prints with the expected
// create error and wait result. Reading that line is also the sign that the helper has made its
// wait, so the steps after it need no sleeps. Killing a helper that still holds the mutex produces
// the abandoned case.
extern char** environ;

using namespace platform;

namespace {

// The helper process with its first line of output.
class Helper {
public:
    Helper(const char* mode, const char* name) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char* argv[] = {const_cast<char*>(VDX_MUTEX_HELPER), const_cast<char*>(mode), const_cast<char*>(name),
                        nullptr};
        if (posix_spawn(&pid_, VDX_MUTEX_HELPER, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Once the parent's copy of the write end is closed, a helper that dies without printing
        // gives end of file at once instead of a 20 s wait.
        close(fds[1]);
        out_ = fds[0];
    }
    ~Helper() {
        Kill();
        if (out_ >= 0) close(out_);
    }
    // The first line, or "" when none came within a generous time.
    std::string Line() {
        std::string line;
        char c;
        // The 20 s limit applies to each byte, not to the line. After a hang-up poll still returns
        // 1, and the read of 0 bytes ends the loop.
        pollfd p{out_, POLLIN, 0};
        while (poll(&p, 1, 20000) == 1 && read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    void Kill() {
        if (pid_ <= 0) return;
        // SIGKILL cannot be caught, so the helper has no chance to release. waitpid then returns
        // only once the process is gone, and pid_ = -1 makes the destructor's second call do
        // nothing.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class MutexProcesses : public ::testing::Test {
protected:
    vdx_test::RuntimeDir dir_;
    LinuxPlatform os_;
};

TEST_F(MutexProcesses, KilledHolderAbandonsItOnce) {
    Handle m = os_.CreateMutex(false, "Global\\zelk");
    ASSERT_NE(m, kNullHandle);
    Helper helper("hold", "Global\\zelk");
    // 183 is the already-exists error, because this process created the name first; the 0 says the
    // helper's wait took the mutex.
    ASSERT_EQ(helper.Line(), "held 183 0");
    EXPECT_EQ(os_.WaitForSingleObject(m, 0), kWaitTimeout);  // held by the other process
    helper.Kill();
    EXPECT_EQ(os_.WaitForSingleObject(m, 5000), kWaitAbandoned);
    EXPECT_TRUE(os_.ReleaseMutex(m));
    EXPECT_EQ(os_.WaitForSingleObject(m, 0), kWaitObject0);
    EXPECT_TRUE(os_.ReleaseMutex(m));
    os_.CloseHandle(m);
}

TEST_F(MutexProcesses, ClaimOfADeadProcessDoesNotOutliveIt) {
    {
        Helper helper("hold", "Verdanix0");
        ASSERT_EQ(helper.Line(), "held 0 0");
        // This handle is closed before the helper dies, so no handle here keeps the name alive.
        Handle live = os_.CreateMutex(false, "Verdanix0");
        EXPECT_EQ(GetLastError(), kErrorAlreadyExists);  // the package is watched
        os_.CloseHandle(live);
    }  // killed here
    Handle m = os_.CreateMutex(false, "Verdanix0");
    ASSERT_NE(m, kNullHandle);
    EXPECT_EQ(GetLastError(), kErrorSuccess);
    EXPECT_EQ(os_.WaitForSingleObject(m, 0), kWaitObject0);  // a new mutex, not an abandoned one
    EXPECT_TRUE(os_.ReleaseMutex(m));
    os_.CloseHandle(m);
}

TEST_F(MutexProcesses, WaitOfZeroOnAMutexHeldElsewhereTimesOut) {
    Handle m = os_.CreateMutex(true, "Global\\RavloSDK");
    ASSERT_NE(m, kNullHandle);
    // The temporary Helper is killed and reaped at the end of the statement, so it holds nothing
    // when the next step runs. 258 is the time-out result.
    EXPECT_EQ(Helper("try", "Global\\RavloSDK").Line(), "tried 183 258");
    EXPECT_TRUE(os_.ReleaseMutex(m));
    EXPECT_EQ(Helper("try", "Global\\RavloSDK").Line(), "tried 183 0");
    os_.CloseHandle(m);
    EXPECT_EQ(Helper("try", "Global\\RavloSDK").Line(), "tried 0 0");
}

}  // namespace
