// A simulated machine opened the way the library opens it: the driver service installed
// and started from a driver image, the device opened, and requests sent as records.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "driver/requests.h"
#include "platform/platform.h"
#include "res/driver_image.h"
#include "sim/sim_platform.h"

namespace simtest {

// The path starts at the source directory fixed at compile time, so the tests do not depend on the
// working directory.
inline std::string MachinePath(const std::string& name) {
    return std::string(VDX_SOURCE_DIR) + "/sim/machines/" + name + ".json";
}

// Owns the driver image, the service and the device handle, and turns each call into one
// DeviceIoControl record. It keeps a reference to the platform, which must outlive it because the
// destructor still calls it.
class Device {
public:
    explicit Device(sim::SimPlatform& p) : p_(p) {
        // The process id keeps test processes running side by side from overwriting each other's
        // image. Within one process the path is the same each time, so one Device has to be gone
        // before the next is made.
        image_ = std::string(::testing::TempDir()) + "vdx_sim_driver_" + std::to_string(::getpid()) + ".sys";
        unsigned char header[16] = {};
        // Builds the 16-byte header: the mark in bytes 0 to 7, 0x0135 with the low byte first from
        // byte 8, and at byte 12 the length of what follows, 4 for "sim" with its terminating
        // zero.
        std::memcpy(header, res::kDriverImageMark, 8);
        const char text[] = "sim";
        header[8] = 0x35, header[9] = 0x01, header[12] = sizeof text;
        FILE* f = std::fopen(image_.c_str(), "wb");
        std::fwrite(header, 1, 16, f);
        std::fwrite(text, 1, sizeof text, f);
        std::fclose(f);
        manager_ = p_.OpenSCManager(nullptr, nullptr, platform::kScManagerAllAccess);
        service_ = p_.CreateService(manager_, driver::kServiceName, driver::kServiceName, platform::kServiceAllAccess,
                                    platform::kServiceKernelDriver, platform::kServiceDemandStart,
                                    platform::kServiceErrorNormal, image_.c_str());
        // The start is tried only if the service was created. The constructor does not report a
        // failure itself; the result is kept for Open(), which also needs a valid device handle.
        started_ = service_ != platform::kNullHandle && p_.StartService(service_);
        device_ = p_.CreateFile(driver::kDevicePath, platform::kGenericRead | platform::kGenericWrite, 0,
                                platform::kOpenExisting, 0);
    }
    // Undoes the constructor backwards: the device is closed before the driver is stopped, and the
    // image file goes last because the service was created from it. A failed CreateFile gives
    // kInvalidHandle while the service calls give kNullHandle, hence the two kinds of check.
    ~Device() {
        if (device_ != platform::kInvalidHandle) p_.CloseHandle(device_);
        platform::ServiceStatus status;
        if (service_) {
            p_.ControlService(service_, platform::kServiceControlStop, status);
            p_.DeleteService(service_);
            p_.CloseServiceHandle(service_);
        }
        if (manager_) p_.CloseServiceHandle(manager_);
        std::remove(image_.c_str());
    }
    bool Open() const { return started_ && device_ != platform::kInvalidHandle; }

    // The affinity belongs to the calling thread and lasts beyond this call, so a later Cpuid or
    // Request runs on the same processor. cpu must be 0 to 63, as the mask has 64 bits.
    void Pin(int cpu) { p_.SetThreadAffinityMask(p_.GetCurrentThread(), 1ull << cpu); }
    // Sends the input record byte for byte and takes both sizes from the types, so In and Out must
    // be the plain request structures. It does not pin: the caller chooses the processor.
    template <class In, class Out>
    bool Request(std::uint32_t code, const In& in, Out& out) {
        std::uint32_t returned = 0;
        return p_.DeviceIoControl(device_, code, &in, sizeof in, &out, sizeof out, &returned);
    }
    // On failure value is left as it was.
    bool ReadMsr(int cpu, std::uint32_t msr, std::uint64_t& value) {
        Pin(cpu);
        driver::MsrOut out{};
        if (!Request(driver::kReadMsr, driver::MsrIn{msr}, out)) return false;
        value = (std::uint64_t(out.high) << 32) | out.low;
        return true;
    }
    bool WriteMsr(int cpu, std::uint32_t msr, std::uint64_t value) {
        Pin(cpu);
        driver::MsrOut out{};
        // The record takes the high half before the low half: 6ull << 32 is sent as 6, 0.
        return Request(driver::kWriteMsr, driver::MsrWriteIn{msr, std::uint32_t(value >> 32), std::uint32_t(value)}, out);
    }
    bool ReadPort(std::uint32_t port, std::uint32_t& value) {
        driver::PortOut out{};
        if (!Request(driver::kReadPortDword, driver::PortIn{port}, out)) return false;
        value = out.value;
        return true;
    }
    bool WritePort(std::uint32_t port, std::uint32_t value) {
        driver::PortWriteOut out{};
        return Request(driver::kWritePortDword, driver::PortWriteIn{port, value}, out);
    }
    // The data does not come back in the output record: the request carries the buffer's own
    // address, split into two 32-bit halves. The buffer must therefore hold size bytes and stay
    // valid during the call.
    bool ReadPhysical(std::uint64_t address, void* buffer, std::uint32_t size) {
        auto where = reinterpret_cast<std::uintptr_t>(buffer);
        driver::PhysReadIn in{std::uint32_t(address >> 32), std::uint32_t(address), size,
                              std::uint32_t(std::uint64_t(where) >> 32), std::uint32_t(where)};
        driver::PhysOut out{};
        return Request(driver::kReadPhysicalMemory, in, out);
    }
    // Passes the buffer by address as ReadPhysical does. Returns the number of bytes transferred,
    // and 0 also when the request fails.
    std::uint32_t ReadPci(std::uint32_t bus, std::uint32_t dev, std::uint32_t fn, std::uint32_t offset, void* buffer,
                          std::uint32_t length) {
        auto where = reinterpret_cast<std::uintptr_t>(buffer);
        driver::PciConfigIn in{bus, dev, fn, offset, length, std::uint32_t(std::uint64_t(where) >> 32),
                               std::uint32_t(where)};
        driver::PciConfigOut out{};
        return Request(driver::kReadPciConfig, in, out) ? out.transferred : 0;
    }

    platform::Handle handle() const { return device_; }

private:
    sim::SimPlatform& p_;
    std::string image_;
    platform::Handle manager_ = platform::kNullHandle, service_ = platform::kNullHandle;
    platform::Handle device_ = platform::kInvalidHandle;
    bool started_ = false;
};

// A machine from a built-in profile on the virtual clock, with its device open.
class SimMachineTest : public ::testing::Test {
protected:
    void Open(const std::string& name) {
        std::string error;
        platform_ = sim::SimPlatform::FromProfile(MachinePath(name), true, &error);
        ASSERT_TRUE(platform_) << error;
        device_ = std::make_unique<Device>(*platform_);
        ASSERT_TRUE(device_->Open()) << platform::GetLastError();
    }
    // The device goes first, because its destructor stops and deletes the service through the
    // platform.
    void TearDown() override {
        device_.reset();
        platform_.reset();
    }
    sim::SimPlatform& P() { return *platform_; }
    Device& D() { return *device_; }
    // A read that faults marks the test as failed but does not stop it, and gives 0. It leaves the
    // thread pinned to cpu.
    std::uint64_t Msr(int cpu, std::uint32_t msr) {
        std::uint64_t v = 0;
        EXPECT_TRUE(D().ReadMsr(cpu, msr, v)) << std::hex << msr;
        return v;
    }

    // Declared before device_, so that it is destroyed after it even without TearDown.
    std::unique_ptr<sim::SimPlatform> platform_;
    std::unique_ptr<Device> device_;
};

}  // namespace simtest
