// The library open on a simulated machine the way the application opens it: the platform
// made current, the driver client loaded and inside its transaction, the library object
// holding it. Close undoes it all and may be called more than once.
#pragma once

#include <memory>

#include "access/km_driver.h"
#include "sim/sim_platform.h"

namespace vdx_test {

class LibraryOnMachine {
public:
    ~LibraryOnMachine() { Close(); }
    // Fails the calling test (gtest assertions) when the driver cannot be loaded.
    void Open(std::unique_ptr<sim::SimPlatform> platform);
    void Close();

    sim::SimPlatform* Platform() { return platform_.get(); }
    CKMDriver& Driver() { return *driver_; }

private:
    std::unique_ptr<sim::SimPlatform> platform_;
    std::unique_ptr<CKMDriver> driver_;
    bool acquired_ = false;
};

}  // namespace vdx_test
