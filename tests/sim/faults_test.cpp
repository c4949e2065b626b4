// Failures on demand reach the caller as the real driver and system would report them.
#include "sim_fixture.h"

namespace {

using simtest::SimMachineTest;

TEST_F(SimMachineTest, FaultsOnDemand) {
    Open("sandybridge");
    // Faults set through this reference act on the machine already open, and each stays set until
    // Clear, which is why Clear is called between the cases.
    auto& faults = P().GetFaults();
    std::uint64_t v = 0;

    faults.FailRequest(driver::kReadMsr, platform::kErrorGenFailure);
    EXPECT_FALSE(D().ReadMsr(0, 0xCE, v));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorGenFailure);
    faults.Clear();
    EXPECT_TRUE(D().ReadMsr(0, 0xCE, v));

    // The fault is tied to the pair of processor and register: processor 1 still reads 0xCE, while
    // on processor 2 both the read and the write fail.
    faults.FailRegister(2, 0xCE);  // one processor only
    EXPECT_FALSE(D().ReadMsr(2, 0xCE, v));
    EXPECT_TRUE(D().ReadMsr(1, 0xCE, v));
    EXPECT_FALSE(D().WriteMsr(2, 0xCE, 0));
    faults.Clear();

    const std::uint16_t pm = P().GetMachine().PmTimerPort();
    // ReadPort asks for four bytes, pm to pm + 3, so a fault on pm + 1 must fail the whole read
    // although the read starts one port lower.
    faults.FailPort(pm + 1);
    std::uint32_t port = 0;
    EXPECT_FALSE(D().ReadPort(pm, port));
    // The faulty range is 0xF0000 to 0xF000F. The 32 bytes from 0xEFFF0 end at 0xF000F, so only
    // their second half overlaps it, and that is enough to fail the read. The read at 0xE0000
    // stays clear of the range.
    faults.FailMemory(0xF0000, 0x10);
    std::uint8_t bytes[32];
    EXPECT_FALSE(D().ReadPhysical(0xEFFF0, bytes, sizeof bytes));
    EXPECT_TRUE(D().ReadPhysical(0xE0000, bytes, sizeof bytes));
    faults.Clear();
}

TEST_F(SimMachineTest, ServiceCallAnswersTheGivenError) {
    Open("sandybridge");
    // Set after Open, because the fixture starts the service itself while opening and would fail
    // there.
    P().GetFaults().FailService("StartService", platform::kErrorServiceDisabled);
    platform::Handle manager = P().OpenSCManager(nullptr, nullptr, platform::kScManagerAllAccess);
    platform::Handle service = P().OpenService(manager, driver::kServiceName, platform::kServiceAllAccess);
    ASSERT_NE(service, platform::kNullHandle);
    EXPECT_FALSE(P().StartService(service));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorServiceDisabled);
    P().CloseServiceHandle(service);
    P().CloseServiceHandle(manager);
}

TEST_F(SimMachineTest, DriverVersionFromProfileOrTest) {
    Open("sandybridge");
    driver::VersionOut out{};
    std::uint32_t returned = 0;
    ASSERT_TRUE(P().DeviceIoControl(D().handle(), driver::kGetDriverVersion, nullptr, 0, &out, sizeof out, &returned));
    EXPECT_EQ(out.version, 0x135u);
    // The new version shows on the handle already open; the driver is neither reinstalled nor
    // restarted.
    P().GetMachine().SetDriverVersion(0x134);
    ASSERT_TRUE(P().DeviceIoControl(D().handle(), driver::kGetDriverVersion, nullptr, 0, &out, sizeof out, &returned));
    EXPECT_EQ(out.version, 0x134u);
}

TEST_F(SimMachineTest, LockHeldByAnotherThread) {
    Open("sandybridge");
    const std::string name = "Global\\vdx_sim_test_" + std::to_string(::getpid());
    ASSERT_TRUE(P().HoldMutex(name, 400));
    platform::Handle h = P().CreateMutex(false, name.c_str());
    ASSERT_NE(h, platform::kNullHandle);
    // 10 ms is far shorter than the 400 ms hold, so this wait must time out; the 30 s of the next
    // one leave ample room for the release.
    EXPECT_EQ(P().WaitForSingleObject(h, 10), platform::kWaitTimeout);
    EXPECT_EQ(P().WaitForSingleObject(h, 30000), platform::kWaitObject0);  // released after 400 ms
    P().ReleaseMutex(h);
    P().CloseHandle(h);
}

}  // namespace
