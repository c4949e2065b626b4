// The library open on a built-in simulated machine with a virtual clock: the driver
// client loaded, inside its transaction and handed to the library object.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "access/km_driver.h"
#include "sim/sim_platform.h"

class SimLibrary : public ::testing::Test {
protected:
    // A profile under sim/machines/ by name ("sandybridge", "fx8350", ...).
    void Open(const std::string& machine);
    void TearDown() override;

    sim::SimPlatform& P() { return *platform_; }
    sim::Machine& M() { return platform_->GetMachine(); }
    CKMDriver& Driver() { return *driver_; }

private:
    std::unique_ptr<sim::SimPlatform> platform_;
    std::unique_ptr<CKMDriver> driver_;
    bool acquired_ = false;
};
