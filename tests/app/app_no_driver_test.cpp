// The monitor on the simulated Core 2 machine when the program carries no driver image
// (this test never registers it): the driver cannot be installed and start-up ends with
// the load's code, 0x5001 "the driver image could not be written to its file".
#include "sim_app_fixture.h"

namespace apptest {
namespace {

class NoDriverImageTest : public SimAppTest {};

TEST_F(NoDriverImageTest, StartUpShowsTheLoadError) {
    Install(StepsMachine(false));
    EXPECT_EQ(Run("-timeout=1"), 1);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0], "Verdanix Error|The error code 0x5001 (20481) occured during initialization.");
    EXPECT_TRUE(Logs().empty());
}

}  // namespace
}  // namespace apptest
