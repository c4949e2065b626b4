// The service manager's state machine and the device of a running kernel-driver service.
#include <gtest/gtest.h>

#include <fstream>

#include "driver/requests.h"
#include "platform/linux_platform.h"
#include "res/driver_image.h"
#include "temp_dir.h"

using namespace platform;

namespace {

// Takes a kernel-driver service through creation, start, stop and deletion, and uses the device
// that can be opened only while the driver runs. The fixture copies the driver image from the
// program's resources into a fresh folder and opens the service manager; the tests then register a
// service on a file there and watch it through the State and OpenDevice helpers. Open handles
// steer the state machine: an open device keeps a stop pending, and an open service handle keeps a
// deleted service's name taken. The order in which the tests close handles therefore matters.
class Services : public ::testing::Test {
protected:
    Services() {
        res::LinkDriverImage();
        const Resource* image = os_.FindResource(os_.GetModuleHandle(nullptr), res::kDriverImageX64, kRtRcData);
        // Without the resource no file is written, and the tests that start the service then fail
        // at StartService.
        if (image) WriteFile("zelk135_x64.sys", image->data, image->size);
        scm_ = os_.OpenSCManager(nullptr, nullptr, kScManagerAllAccess);
    }
    ~Services() override { os_.CloseServiceHandle(scm_); }

    void WriteFile(const std::string& name, const void* data, std::size_t size) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a service can start from it.
        std::ofstream(dir_ / name, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
    }
    // Registers the service under one fixed name whatever the file, so a second call fails while
    // the first service exists. The file itself is not looked at until the start.
    Handle Create(const std::string& file = "zelk135_x64.sys") {
        // The system builds the path with backslashes.
        std::string path = dir_.Path() + "\\" + file;
        return os_.CreateService(scm_, driver::kServiceName, driver::kServiceName, kServiceAllAccess,
                                 kServiceKernelDriver, kServiceDemandStart, kServiceErrorNormal, path.c_str());
    }
    Handle OpenDevice() { return os_.CreateFile(driver::kDevicePath, kGenericRead, kFileShareRead, kOpenExisting, 0); }
    // Returns 0 when the interrogation fails, which is no valid service state; the reason is then
    // in GetLastError. A stopped service gives 0 as well, not kServiceStopped.
    std::uint32_t State(Handle service) {
        ServiceStatus status;
        return os_.ControlService(service, kServiceControlInterrogate, status) ? status.currentState : 0;
    }

    // Holds the driver files as well as the platform's named objects, and must stay ahead of os_
    // so that the platform finds the folder set.
    vdx_test::RuntimeDir dir_;
    LinuxPlatform os_;
    Handle scm_ = kNullHandle;
};

TEST_F(Services, CreateStartOpenStopDelete) {
    ASSERT_NE(scm_, kNullHandle);
    Handle service = Create();
    ASSERT_NE(service, kNullHandle);
    EXPECT_EQ(Create(), kNullHandle);
    EXPECT_EQ(GetLastError(), kErrorServiceExists);
    EXPECT_EQ(os_.OpenService(scm_, "nosuchservice", kServiceAllAccess), kNullHandle);
    EXPECT_EQ(GetLastError(), kErrorServiceDoesNotExist);

    // No device before the driver runs; a stopped service answers no interrogation.
    EXPECT_EQ(OpenDevice(), kInvalidHandle);
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_EQ(State(service), 0u);
    EXPECT_EQ(GetLastError(), kErrorServiceNotActive);

    ASSERT_TRUE(os_.StartService(service));
    EXPECT_EQ(State(service), kServiceRunning);
    EXPECT_FALSE(os_.StartService(service));
    EXPECT_EQ(GetLastError(), kErrorServiceAlreadyRunning);

    Handle device = OpenDevice();
    ASSERT_NE(device, kInvalidHandle);
    driver::VersionOut version{};
    std::uint32_t returned = 0;
    ASSERT_TRUE(os_.DeviceIoControl(device, driver::kGetDriverVersion, nullptr, 0, &version, sizeof version, &returned));
    EXPECT_EQ(version.version, driver::kDriverVersion);
    EXPECT_EQ(returned, sizeof version);

    // Stopping with the device open leaves it pending until the device closes.
    ServiceStatus status;
    ASSERT_TRUE(os_.ControlService(service, kServiceControlStop, status));
    EXPECT_EQ(status.currentState, kServiceStopPending);
    // A pending stop already refuses new opens, so the number of open devices can only fall.
    EXPECT_EQ(OpenDevice(), kInvalidHandle);
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    // Closing the last device handle completes the stop; no further control call is needed.
    EXPECT_TRUE(os_.CloseHandle(device));
    EXPECT_EQ(State(service), 0u);
    EXPECT_EQ(GetLastError(), kErrorServiceNotActive);
    EXPECT_FALSE(os_.ControlService(service, kServiceControlStop, status));
    EXPECT_EQ(GetLastError(), kErrorServiceNotActive);

    // Deletion only marks the service. The name stays taken until the handle is closed below,
    // which is why Create fails with the marked-for-delete error and not with kErrorServiceExists.
    EXPECT_TRUE(os_.DeleteService(service));
    EXPECT_FALSE(os_.DeleteService(service));
    EXPECT_EQ(GetLastError(), kErrorServiceMarkedForDelete);
    EXPECT_EQ(Create(), kNullHandle);  // still there while a handle is open
    EXPECT_EQ(GetLastError(), kErrorServiceMarkedForDelete);
    EXPECT_TRUE(os_.CloseServiceHandle(service));
    EXPECT_EQ(os_.OpenService(scm_, driver::kServiceName, kServiceAllAccess), kNullHandle);
    EXPECT_EQ(GetLastError(), kErrorServiceDoesNotExist);
}

TEST_F(Services, StopWithoutOpenDeviceStopsAtOnce) {
    Handle service = Create();
    ASSERT_TRUE(os_.StartService(service));
    ServiceStatus status;
    ASSERT_TRUE(os_.ControlService(service, kServiceControlStop, status));
    // With no device open the stop skips the pending state.
    EXPECT_EQ(status.currentState, kServiceStopped);
    EXPECT_TRUE(os_.StartService(service));  // a stopped service starts again
    os_.CloseServiceHandle(service);
}

TEST_F(Services, DeletedRunningServiceGoesWhenStoppedAndClosed) {
    Handle service = Create();
    ASSERT_TRUE(os_.StartService(service));
    ASSERT_TRUE(os_.DeleteService(service));
    // The last handle closes here, but the service is still running, so it survives and can be
    // opened again by name.
    os_.CloseServiceHandle(service);
    service = os_.OpenService(scm_, "ZELK135", kServiceAllAccess);  // names ignore case
    ASSERT_NE(service, kNullHandle);
    ServiceStatus status;
    ASSERT_TRUE(os_.ControlService(service, kServiceControlStop, status));
    // Now the service is both stopped and without handles, so the earlier deletion takes effect.
    os_.CloseServiceHandle(service);
    EXPECT_EQ(os_.OpenService(scm_, driver::kServiceName, kServiceAllAccess), kNullHandle);
}

TEST_F(Services, StartChecksTheDriverImage) {
    // The text begins with the "MZ" of a Windows executable, so the start has to check more than
    // those two bytes.
    const char notAnImage[] = "MZ this is some other program";
    WriteFile("other.sys", notAnImage, sizeof notAnImage);
    const struct {
        const char* file;
        std::uint32_t error;
    } cases[] = {{"other.sys", kErrorBadExeFormat}, {"missing.sys", kErrorFileNotFound}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Handle service = Create(c.file);
        // Creation succeeds even for the missing file; the error comes only from the start.
        ASSERT_NE(service, kNullHandle);
        EXPECT_FALSE(os_.StartService(service));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(State(service), 0u);  // left stopped
        EXPECT_EQ(OpenDevice(), kInvalidHandle);
        // Both passes use the same service name, so a service left over from the first would make
        // the second Create fail.
        EXPECT_TRUE(os_.DeleteService(service));
        os_.CloseServiceHandle(service);
    }
}

TEST_F(Services, StartedDriverNeedsNoFileAnyMore) {
    Handle service = Create();
    ASSERT_TRUE(os_.StartService(service));
    // The file is removed after the start and before the device is first opened, so the open
    // cannot depend on it.
    ASSERT_TRUE(os_.DeleteFile((dir_ / "zelk135_x64.sys").c_str()));
    Handle device = OpenDevice();
    EXPECT_NE(device, kInvalidHandle);
    os_.CloseHandle(device);
    os_.CloseServiceHandle(service);
}

TEST_F(Services, HandlesOfOtherKindsAreRefused) {
    Handle mutex = os_.CreateMutex(false, nullptr);
    EXPECT_FALSE(os_.CloseServiceHandle(mutex));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    // Service manager handles are closed by CloseServiceHandle only. The refused call leaves scm_
    // open, and the calls below go on using it.
    EXPECT_FALSE(os_.CloseHandle(scm_));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_FALSE(os_.StartService(scm_));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_EQ(os_.CreateService(mutex, "x", "x", kServiceAllAccess, kServiceKernelDriver, kServiceDemandStart,
                                kServiceErrorNormal, "x"),
              kNullHandle);
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    // Starts at a value other than 0 to show that the failing call resets the count.
    std::uint32_t returned = 7;
    EXPECT_FALSE(os_.DeviceIoControl(mutex, driver::kGetDriverVersion, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_EQ(returned, 0u);
    os_.CloseHandle(mutex);
}

TEST(DriverImage, RegisteredAsResource108) {
    res::LinkDriverImage();
    LinuxPlatform os;
    // The literal 108 is used in place of the constant, so a change of the constant's value shows
    // up here.
    const Resource* image = os.FindResource(os.GetModuleHandle(nullptr), 108, kRtRcData);
    ASSERT_NE(image, nullptr);
    std::uint32_t version = 0;
    EXPECT_TRUE(res::IsDriverImage(image->data, image->size, &version));
    EXPECT_EQ(version, 0x135u);
    // A cut image is not one.
    EXPECT_FALSE(res::IsDriverImage(image->data, image->size - 1, nullptr));
    EXPECT_FALSE(res::IsDriverImage(image->data, 8, nullptr));
}

}  // namespace
