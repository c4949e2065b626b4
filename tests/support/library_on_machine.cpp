/*
 * Builds the library on a simulated platform for a test and takes it down again. Open works from
 * the platform to the driver client to the RavloSDK instance. Close goes the other way, so the
 * instance is released before the driver it was given, and the driver is unloaded while its
 * platform is still current.
 */
#include "tests/support/library_on_machine.h"

#include <gtest/gtest.h>

#include <string>

#include "access/ravlo_sdk.h"
#include "res/driver_image.h"

namespace vdx_test {

void LibraryOnMachine::Open(std::unique_ptr<sim::SimPlatform> platform) {
    platform_ = std::move(platform);
    ASSERT_TRUE(platform_);
    platform::SetCurrent(platform_.get());
    res::LinkDriverImage();
    driver_ = std::make_unique<CKMDriver>();
    driver_->SetImageIds(-1, -1, res::kDriverImageX64, -1);
    int code = -1;
    const std::string folder = ::testing::TempDir();
    ASSERT_EQ(driver_->Load(folder.c_str(), code, 1), 1) << code;
    ASSERT_EQ(driver_->Acquire(code, 2000), 1) << code;
    // A failed ASSERT above returns from Open early, so this records that Close has an Acquire to
    // undo.
    acquired_ = true;
    RavloSDK::GetInstance()->SetDriver(driver_.get());
}

void LibraryOnMachine::Close() {
    RavloSDK::ReleaseInstance();
    if (driver_) {
        if (acquired_) driver_->Release();
        driver_->Unload(1, 1);
        driver_.reset();
    }
    acquired_ = false;
    platform::SetCurrent(nullptr);
    platform_.reset();
}

}  // namespace vdx_test
