// The monitor's executable without a display: the start-up runs, then it says why no
// window is shown and the run fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "app_fixture.h"

namespace apptest {
namespace {

// Output (standard error included) and exit status of a shell command.
std::string RunShell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int rc = ::pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

TEST(AppEntryTest, NoDisplaySaysSoAndFails) {
    const std::string runtime = ProcessFolder();
    int status = 0;
    const std::string out = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY VERDANIX_MACHINE=core2 XDG_RUNTIME_DIR=" + runtime +
                                    " timeout 60 " VDX_MONITOR,
                                &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(out, "verdanix: there is no display (DISPLAY is not set), so the window cannot be shown.\n");
}

}  // namespace
}  // namespace apptest
