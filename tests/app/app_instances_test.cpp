// Several instances of the monitor on one machine, as real processes: on a two-package
// machine the first two claim a package each and record their own log, a third finds every
// package watched and ends without a word.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

struct Instance {
    FILE* pipe = nullptr;
    std::string out;
    int status = -1;
};

TEST(AppInstancesTest, TwoPackagesTwoInstancesAndAThirdEndsSilently) {
    // The log goes beside the executable: give these runs a copy of their own.
    const fs::path folder = fs::path(ProcessFolder()) / "instances";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const fs::path monitor = folder / "verdanix";
    fs::copy_file(VDX_MONITOR, monitor);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + ProcessFolder() +
                                " VERDANIX_MACHINE=" VDX_FIXTURES "/profiles/core2-tigerton.json timeout 120 " +
                                monitor.string() + " -timeout=12 2>&1";

    // Started half a second apart, each records 12 s: all three overlap whatever the order in
    // which they reach their claim.
    std::vector<Instance> runs(3);
    for (Instance& r : runs) {
        r.pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(r.pipe, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (Instance& r : runs) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, r.pipe)) r.out += buffer;
        const int rc = ::pclose(r.pipe);
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    int recorded = 0, silent = 0;
    for (const Instance& r : runs) {
        if (r.status == 0 && r.out.empty()) ++recorded;
        if (r.status == 1 && r.out.empty()) ++silent;
    }
    EXPECT_EQ(recorded, 2) << runs[0].out << runs[1].out << runs[2].out;
    EXPECT_EQ(silent, 1);

    std::vector<std::string> logs;
    for (const auto& e : fs::directory_iterator(folder / "logs", ignored)) logs.push_back(e.path().filename());
    std::sort(logs.begin(), logs.end());
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].rfind("vdnx_cpu0_", 0), 0u) << logs[0];
    EXPECT_EQ(logs[1].rfind("vdnx_cpu1_", 0), 0u) << logs[1];
    for (const std::string& name : logs) {
        EXPECT_EQ(name.size(), std::string("vdnx_cpu0_12_31_23_59_59.csv").size()) << name;
        EXPECT_GT(fs::file_size(folder / "logs" / name), 0u) << name;
    }
}

}  // namespace
}  // namespace apptest
