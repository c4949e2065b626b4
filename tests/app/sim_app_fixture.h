// The monitor on a simulated machine: its real query interface over the simulated
// driver, started the way main starts it, with its files inside the test's folder.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "sim/profile.h"
#include "sim/sim_platform.h"

namespace apptest {

inline std::string FixtureText(const std::string& relative) {
    std::ifstream f(std::string(VDX_FIXTURES) + "/" + relative, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The Core 2 machine of tests/fixtures/app/core2_steps.json with extra top-level JSON
// members ("driverVersion": ..., "faults": ...) inserted before the others.
inline std::unique_ptr<sim::SimPlatform> StepsMachine(bool virtualClock, const std::string& extra = "") {
    std::string json = FixtureText("app/core2_steps.json");
    if (!extra.empty()) json.insert(json.find('{') + 1, extra + ",");
    sim::Profile profile;
    std::string error;
    if (!sim::ParseProfile(json, std::string(VDX_FIXTURES) + "/app", profile, &error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    auto machine = sim::Machine::Build(profile, virtualClock, &error);
    if (!machine) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return std::make_unique<sim::SimPlatform>(std::move(machine), profile);
}

inline std::unique_ptr<sim::SimPlatform> BuiltInMachine(const std::string& name) {
    std::string error;
    auto p = sim::SimPlatform::FromProfile(std::string(VDX_SOURCE_DIR) + "/sim/machines/" + name + ".json", false,
                                           &error);
    if (!p) ADD_FAILURE() << error;
    return p;
}

class SimAppTest : public AppTest {
protected:
    void TearDown() override {
        AppTest::TearDown();
        platform::SetCurrent(nullptr);
        machine_.reset();
    }
    void Install(std::unique_ptr<sim::SimPlatform> machine) {
        ASSERT_TRUE(machine);
        machine_ = std::move(machine);
        platform::SetCurrent(machine_.get());
    }
    // Init and Open of the real query interface, as the application runs them.
    void OpenParser(CLocalInfoParser& parser) {
        int code = 0;
        ASSERT_EQ(parser.Init(&code), 1) << code;
        ASSERT_EQ(parser.Open(&code), 1) << code;
    }
    // InitInstance and ExitInstance with the real query interface; the exit status.
    int Run(const char* commandLine) {
        app_ = std::make_unique<CVerdanixApp>();
        std::snprintf(app_->m_szAppFolder, sizeof app_->m_szAppFolder, "%s", folder_.c_str());
        app_->SetHost(&host_);
        app_->InitInstance(commandLine);
        app_->ExitInstance();
        const int status = app_->ExitStatus();
        app_.reset();
        return status;
    }

    std::unique_ptr<sim::SimPlatform> machine_;
};

}  // namespace apptest
