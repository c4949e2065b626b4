// The platform layer on a real Linux PC. Operating-system services are real (files,
// named mutexes across processes, threads, clocks, affinity); the kernel-driver service
// is a small registry whose start checks and prepares the kernel's own interfaces, and
// whose device is served by the host driver (driver/host_hardware.h).
//
// The simulated machine derives from this class and replaces the hardware-facing hooks
// (processor count, identification instruction, time-stamp counter, clocks, the device,
// firmware tables), keeping the operating-system services.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace driver { class Hardware; }
namespace platform::detail { struct ThreadRecord; }

namespace platform {

class LinuxPlatform : public Platform {
public:
    LinuxPlatform();
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // Tests present other Windows versions to reach the older branches.
    void SetVersion(const OsVersionInfo& info, bool available = true);

    bool GetVersionEx(OsVersionInfo& info, bool extended) override;
    void GetSystemInfo(SystemInfo& info) override;
    bool IsWow64Process(bool& wow64) override;

    Handle CreateMutex(bool initialOwner, const char* name) override;
    std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t timeoutMs) override;
    bool ReleaseMutex(Handle handle) override;
    bool CloseHandle(Handle handle) override;

    std::uint32_t GetCurrentDirectory(char* buffer, std::uint32_t size) override;
    std::uint32_t GetTempPath(char* buffer, std::uint32_t size) override;
    std::uint32_t GetModuleFileName(char* buffer, std::uint32_t size) override;
    bool GetComputerName(char* buffer, std::uint32_t* size) override;
    bool CreateDirectory(const char* path) override;
    bool RemoveDirectory(const char* path) override;
    bool IsPrivateDirectory(const char* path) override;
    Handle CreateFile(const char* path, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t flags) override;
    bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* read) override;
    bool WriteFile(Handle file, const void* data, std::uint32_t size,
                   std::uint32_t* written) override;
    bool FlushFileBuffers(Handle file) override;
    bool DeleteFile(const char* path) override;
    bool MoveFileEx(const char* from, const char* to, std::uint32_t flags) override;

    Handle OpenSCManager(const char* machine, const char* database, std::uint32_t access) override;
    Handle CreateService(Handle manager, const char* name, const char* displayName,
                         std::uint32_t access, std::uint32_t serviceType, std::uint32_t startType,
                         std::uint32_t errorControl, const char* binaryPath) override;
    Handle OpenService(Handle manager, const char* name, std::uint32_t access) override;
    bool StartService(Handle service) override;
    bool ControlService(Handle service, std::uint32_t control, ServiceStatus& status) override;
    bool DeleteService(Handle service) override;
    bool CloseServiceHandle(Handle handle) override;

    bool DeviceIoControl(Handle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* returned) override;

    bool GetProcessAffinityMask(std::uint64_t* processMask, std::uint64_t* systemMask) override;
    bool SetProcessAffinityMask(std::uint64_t mask) override;
    std::uint64_t SetThreadAffinityMask(Handle thread, std::uint64_t mask) override;
    Handle GetCurrentThread() override;
    int GetCurrentProcessorNumber() override;

    void Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]) override;
    std::uint64_t ReadTimeStampCounter() override;

    bool QueryPerformanceCounter(std::int64_t* count) override;
    bool QueryPerformanceFrequency(std::int64_t* frequency) override;
    std::uint32_t GetTickCount() override;
    void GetSystemTime(SystemTime& utc) override;
    void GetLocalTime(SystemTime& local) override;
    void Sleep(std::uint32_t ms) override;

    std::uint32_t GetSystemFirmwareTable(std::uint32_t provider, std::uint32_t tableId,
                                         void* buffer, std::uint32_t size) override;
    bool EnumPowerSchemes(std::vector<PowerScheme>& schemes) override;

    Handle CreateThread(ThreadProc proc, void* argument, std::uint32_t flags) override;
    bool SetThreadPriority(Handle thread, int priority) override;
    std::uint32_t ResumeThread(Handle thread) override;
    bool GetExitCodeThread(Handle thread, std::uint32_t* code) override;

    // Folder of this process's named objects (mode 0700, owned by the user).
    const std::string& ObjectDirectory() const;

protected:
    // Hooks the simulated machine replaces.
    // Logical processors of the machine (the width of the system affinity mask).
    virtual int MachineProcessorCount();
    // Pin the calling OS thread for real (the host does; a simulated machine larger
    // than the host does not).
    virtual void ApplyHostAffinity(int processor);
    // Starting a kernel-driver service whose binary is at path: check the image and
    // prepare the interfaces the device needs. False with a Windows error code.
    virtual bool StartKernelDriver(const std::string& serviceName, const std::string& binaryPath,
                                   std::uint32_t* error);
    // True when the file at binaryPath is this platform's driver image (at most 1 MiB).
    // False with a Windows error code.
    static bool CheckDriverImage(const std::string& binaryPath, std::uint32_t* error);
    // The device's backend while its service runs (not owned); null with an error code.
    virtual driver::Hardware* DeviceHardware(const std::string& deviceName, std::uint32_t* error);
    // The processor the caller runs on, from its effective affinity mask.
    int EffectiveProcessor();

private:
    std::uint64_t SystemMask();
    std::uint64_t ProcessMask();
    std::uint64_t EffectiveMask(const detail::ThreadRecord& thread);
    std::shared_ptr<detail::ThreadRecord> CurrentThreadRecord();
    // The record behind a thread handle or the pseudo handle; null with last error 6.
    std::shared_ptr<detail::ThreadRecord> ThreadOf(Handle thread);
    // Pins or releases the calling OS thread when its effective processor changed.
    void SyncHostAffinity();
    void ReleaseHostAffinity();
    static void* ThreadStart(void* context);
    Handle OpenDevice(const std::string& name);
    Handle OpenFile(const char* path, std::uint32_t access, std::uint32_t share,
                    std::uint32_t disposition, std::uint32_t flags);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
