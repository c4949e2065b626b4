// A Core 2 machine of the simulated kind with the library open on it, as the monitor
// opens it: for tests of the vendor and family levels and of the machine report.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_platform.h"
#include "tools/library_session.h"

class CCPUInterface;
class CCPUThread;

namespace families_test {

// tests/fixtures/profiles/<name>.json
std::string ProfilePath(const std::string& name);

// Builds the machine of a profile file, or of JSON text whose paths start at the
// profile folder; null with a test failure when it cannot be built.
std::unique_ptr<sim::Machine> BuildMachine(const std::string& path, sim::Profile& profile);
std::unique_ptr<sim::Machine> BuildMachineFromJson(const std::string& json, sim::Profile& profile);

class Core2Machine : public ::testing::Test {
protected:
    // Installs the platform and opens the library on it.
    void Open(std::unique_ptr<sim::SimPlatform> platform);
    void OpenProfile(const std::string& name);
    void TearDown() override;

    sim::SimPlatform& P() { return *platform_; }
    CCPUInterface* Cpu();
    CCPUThread* Thread(int n);
    // Runs f pinned to logical processor n, inside the library's locks.
    template <class F>
    void OnThread(int n, F f) {
        ASSERT_TRUE(session_.Lock());
        PinTo(n);
        f(Thread(n));
        session_.Unlock();
    }

private:
    void PinTo(int n);

    std::unique_ptr<sim::SimPlatform> platform_;
    tools::LibrarySession session_;
};

// The report's lines as key -> value.
std::map<std::string, std::string> ReportMap(const std::vector<std::string>& lines);

}  // namespace families_test
