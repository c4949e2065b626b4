// The driver client's whole life on a simulated machine: the image written from the
// program's resources, the service installed and started, registers read through the
// device, and everything removed again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "access/km_driver.h"
#include "platform/platform.h"
#include "res/driver_image.h"
#include "sim/sim_platform.h"

namespace {

class DriverClientOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        res::LinkDriverImage();
        std::string error;
        sim_ = sim::SimPlatform::FromProfile(std::string(VDX_SOURCE_DIR) + "/sim/machines/sandybridge.json",
                                             true, &error);
        ASSERT_TRUE(sim_) << error;
        platform::SetCurrent(sim_.get());
        base_ = std::filesystem::temp_directory_path() / ("vdx-driver-sim-" + std::to_string(getpid()));
        std::filesystem::create_directories(base_);
        std::filesystem::permissions(base_, std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        platform::SetCurrent(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    bool ServiceExists() {
        platform::Handle manager = sim_->OpenSCManager(nullptr, nullptr, platform::kScManagerAllAccess);
        platform::Handle service = sim_->OpenService(manager, "zelk135", platform::kServiceAllAccess);
        if (service) sim_->CloseServiceHandle(service);
        sim_->CloseServiceHandle(manager);
        return service != platform::kNullHandle;
    }

    std::unique_ptr<sim::SimPlatform> sim_;
    std::filesystem::path base_;
};

TEST_F(DriverClientOnSim, InstallsReadsTheDumpsRegistersAndRemovesEverything) {
    CKMDriver driver;
    driver.SetImageIds(106, 107, 108, 109);
    int code = -1;
    ASSERT_EQ(driver.Load(base_.string().c_str(), code, 1), 1) << "code " << code;
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ServiceExists());
    // A started driver needs its file no more: nothing is left in the base folder.
    EXPECT_TRUE(std::filesystem::is_empty(base_));

    ASSERT_EQ(driver.Acquire(code, 2000), 1) << "code " << code;
    std::uint32_t version = 0;
    EXPECT_EQ(driver.GetDriverVersion(version), 1);
    EXPECT_EQ(version, 0x135u);
    // i5-2400 dump: MSR 000000CE: 0000-1000-7801-1F00 on every logical processor.
    for (int cpu = 0; cpu < 4; ++cpu) {
        sim_->SetThreadAffinityMask(sim_->GetCurrentThread(), 1ull << cpu);
        std::uint32_t high = 0, low = 0;
        EXPECT_EQ(driver.ReadMSR(0xCE, high, low), 1) << cpu;
        EXPECT_EQ(high, 0x00001000u);
        EXPECT_EQ(low, 0x78011F00u);
    }
    // A register the machine does not have faults: all ones and failure.
    std::uint32_t high = 0, low = 0;
    EXPECT_EQ(driver.ReadMSR(0x12345678, high, low), 0);
    EXPECT_EQ(high, 0xFFFFFFFFu);
    EXPECT_EQ(low, 0xFFFFFFFFu);
    // Mechanism #1 and the driver's own request agree on the host bridge's identifiers.
    std::uint32_t byPorts = 0, byRequest = 0;
    EXPECT_EQ(driver.ReadConfigByPorts(0, 0, 0, 0, byPorts), 1);
    EXPECT_EQ(driver.ReadPCIConfig(0, 0, 0, 0, 4, &byRequest), 1);
    EXPECT_EQ(byPorts, byRequest);
    EXPECT_NE(byPorts & 0xFFFF, 0xFFFFu);
    driver.Release();

    driver.Unload(1, 1);
    EXPECT_FALSE(ServiceExists());
    EXPECT_EQ(driver.Acquire(code, 0), 0);
    EXPECT_EQ(code, 0x5003);
}

// A second client finds the device running and installs nothing.
TEST_F(DriverClientOnSim, SecondClientOpensTheRunningDevice) {
    CKMDriver first, second;
    first.SetImageIds(106, 107, 108, 109);
    second.SetImageIds(-1, -1, -1, -1);  // no image: it could not install one
    int code = -1;
    ASSERT_EQ(first.Load(base_.string().c_str(), code, 1), 1) << code;
    ASSERT_EQ(second.Load(base_.string().c_str(), code, 1), 1) << code;
    ASSERT_EQ(second.Acquire(code, 2000), 1);
    std::uint32_t version = 0;
    EXPECT_EQ(second.GetDriverVersion(version), 1);
    second.Release();
    first.Unload(1, 1);
}

}  // namespace
