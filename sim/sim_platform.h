// The platform layer on the simulated machine: the operating-system services stay the
// host's (files, named mutexes, threads, the service registry); the processor count, the
// identification instruction, the time-stamp counter, the clocks, the firmware tables and
// the device's driver are the machine's.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux_platform.h"
#include "sim/machine.h"
#include "sim/sim_hardware.h"

namespace sim {

class SimPlatform : public platform::LinuxPlatform {
public:
    SimPlatform(std::unique_ptr<Machine> machine, const Profile& profile);
    ~SimPlatform() override;

    // Loads a profile and builds its machine; null with a message.
    static std::unique_ptr<SimPlatform> FromProfile(const std::string& path, bool virtualClock,
                                                    std::string* error);

    Machine& GetMachine() { return *machine_; }
    sim::Faults& GetFaults() { return machine_->GetFaults(); }
    // Another thread takes the named mutex and holds it for ms; returns once it holds it.
    bool HoldMutex(const std::string& name, std::uint32_t ms);

    void Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]) override;
    std::uint64_t ReadTimeStampCounter() override;
    bool QueryPerformanceCounter(std::int64_t* count) override;
    bool QueryPerformanceFrequency(std::int64_t* frequency) override;
    std::uint32_t GetTickCount() override;
    void Sleep(std::uint32_t ms) override;
    std::uint32_t GetSystemFirmwareTable(std::uint32_t provider, std::uint32_t tableId, void* buffer,
                                         std::uint32_t size) override;
    bool DeviceIoControl(platform::Handle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* returned) override;

    platform::Handle OpenSCManager(const char* machine, const char* database, std::uint32_t access) override;
    platform::Handle CreateService(platform::Handle manager, const char* name, const char* displayName,
                                   std::uint32_t access, std::uint32_t serviceType, std::uint32_t startType,
                                   std::uint32_t errorControl, const char* binaryPath) override;
    platform::Handle OpenService(platform::Handle manager, const char* name, std::uint32_t access) override;
    bool StartService(platform::Handle service) override;
    bool ControlService(platform::Handle service, std::uint32_t control, platform::ServiceStatus& status) override;
    bool DeleteService(platform::Handle service) override;

protected:
    int MachineProcessorCount() override { return machine_->ProcessorCount(); }
    void ApplyHostAffinity(int /*processor*/) override {}  // the machine may be larger than the host
    bool StartKernelDriver(const std::string& serviceName, const std::string& binaryPath,
                           std::uint32_t* error) override;
    driver::Hardware* DeviceHardware(const std::string& deviceName, std::uint32_t* error) override;

private:
    bool ServiceFault(const char* call);

    std::unique_ptr<Machine> machine_;
    SimHardware hardware_;
    std::mutex holdersMutex_;
    std::vector<std::thread> holders_;
};

}  // namespace sim
