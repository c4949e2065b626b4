// The library open on a built-in simulated machine with a virtual clock: the driver
// client loaded, inside its transaction and handed to the library object.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "access/km_driver.h"
#include "sim/sim_platform.h"
#include "tests/support/library_on_machine.h"

class SimLibrary : public ::testing::Test {
protected:
    // A profile under sim/machines/ by name ("sandybridge", "fx8350", ...).
    void Open(const std::string& machine);
    void TearDown() override;

    sim::SimPlatform& P() { return *library_.Platform(); }
    sim::Machine& M() { return P().GetMachine(); }
    CKMDriver& Driver() { return library_.Driver(); }

private:
    vdx_test::LibraryOnMachine library_;
};
