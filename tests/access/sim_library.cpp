/*
 * Loads a machine's JSON profile into a simulated platform and hands its ownership to library_,
 * which TearDown closes after each test.
 */
#include "tests/access/sim_library.h"


void SimLibrary::Open(const std::string& machine) {
    std::string error;
    auto platform = sim::SimPlatform::FromProfile(std::string(VDX_SOURCE_DIR) + "/sim/machines/" + machine + ".json",
                                                  true, &error);
    ASSERT_TRUE(platform) << error;
    library_.Open(std::move(platform));
}

void SimLibrary::TearDown() { library_.Close(); }
