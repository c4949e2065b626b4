#include "tests/access/sim_library.h"

#include "access/ravlo_sdk.h"
#include "res/driver_image.h"

void SimLibrary::Open(const std::string& machine) {
    std::string error;
    platform_ = sim::SimPlatform::FromProfile(std::string(VDX_SOURCE_DIR) + "/sim/machines/" + machine + ".json",
                                              true, &error);
    ASSERT_TRUE(platform_) << error;
    platform::SetCurrent(platform_.get());
    res::LinkDriverImage();
    driver_ = std::make_unique<CKMDriver>();
    driver_->SetImageIds(-1, -1, res::kDriverImageX64, -1);
    int code = -1;
    const std::string folder = ::testing::TempDir();
    ASSERT_EQ(driver_->Load(folder.c_str(), code, 1), 1) << code;
    ASSERT_EQ(driver_->Acquire(code, 2000), 1) << code;
    acquired_ = true;
    RavloSDK::GetInstance()->SetDriver(driver_.get());
}

void SimLibrary::TearDown() {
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
