/*
 * Builds simulated machines from profiles and puts the library on one of them for a test.
 * OpenProfile makes a platform and hands it to Open, which installs it as the current one before
 * the session opens the library; Cpu, Thread and PinTo then reach the library's objects through
 * that session. TearDown undoes these steps in reverse order.
 */
#include "tests/families/core2_machine.h"

#include "access/ravlo_sdk.h"
#include "cpu/cpu_interface.h"
#include "platform/platform.h"
#include "sim/profile.h"

namespace families_test {

std::string ProfilePath(const std::string& name) { return std::string(VDX_FIXTURES) + "/profiles/" + name + ".json"; }

std::unique_ptr<sim::Machine> BuildMachine(const std::string& path, sim::Profile& profile) {
    std::string error;
    if (!sim::LoadProfile(path, profile, &error)) {
        ADD_FAILURE() << path << ": " << error;
        return nullptr;
    }
    auto machine = sim::Machine::Build(profile, true, &error);
    if (!machine) ADD_FAILURE() << path << ": " << error;
    return machine;
}

std::unique_ptr<sim::Machine> BuildMachineFromJson(const std::string& json, sim::Profile& profile) {
    std::string error;
    if (!sim::ParseProfile(json, std::string(VDX_FIXTURES) + "/profiles", profile, &error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    auto machine = sim::Machine::Build(profile, true, &error);
    if (!machine) ADD_FAILURE() << error;
    return machine;
}

void Core2Machine::Open(std::unique_ptr<sim::SimPlatform> platform) {
    ASSERT_TRUE(platform);
    platform_ = std::move(platform);
    // The fixture owns the platform and SetCurrent gets only a raw pointer, so platform_ must stay
    // alive for as long as it is current.
    platform::SetCurrent(platform_.get());
    int code = 0;
    ASSERT_EQ(session_.Open(::testing::TempDir().c_str(), code), 1) << code;
    ASSERT_NE(Cpu(), nullptr);
}

void Core2Machine::OpenProfile(const std::string& name) {
    std::string error;
    auto platform = sim::SimPlatform::FromProfile(ProfilePath(name), true, &error);
    ASSERT_TRUE(platform) << error;
    Open(std::move(platform));
}

void Core2Machine::TearDown() {
    // The session closes while its platform is still current and alive, and the current pointer is
    // cleared before the object it names is destroyed.
    session_.Close();
    platform::SetCurrent(nullptr);
    platform_.reset();
}

CCPUInterface* Core2Machine::Cpu() {
    return session_.Library() ? dynamic_cast<CCPUInterface*>(session_.Library()->GetCPUInterface()) : nullptr;
}

CCPUThread* Core2Machine::Thread(int n) { return NthElement(Cpu()->Threads(), n); }

void Core2Machine::PinTo(int n) { ASSERT_TRUE(CCPUInterface::PinToThread(Thread(n), 0)); }

std::map<std::string, std::string> ReportMap(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> map;
    for (const std::string& line : lines) {
        const auto at = line.find(" = ");
        // Splits at the first separator, so "a = b = c" becomes key a with value "b = c"; lines
        // without one are dropped and a repeated key keeps its last value.
        if (at != std::string::npos) map[line.substr(0, at)] = line.substr(at + 3);
    }
    return map;
}

}  // namespace families_test
