// A scripted platform for the driver client's tests: version record, named mutexes with
// scripted wait results, an in-memory folder tree, a service registry whose start "loads"
// the image found at the binary path, and a device that records every request.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

constexpr platform::Handle kMutex = 0x100;
constexpr platform::Handle kDevice = 0x300;

struct Call {
    std::uint32_t code;
    std::vector<std::uint32_t> in;  // the input record as 32-bit fields
    std::uint32_t outSize;
};

class FakePlatform : public platform::Platform {
public:
    // Version record; a failing extended query falls back to the basic one.
    platform::OsVersionInfo version{6, 1, 7601, platform::kPlatformNT, {}};
    bool extendedVersion = true;
    bool basicVersion = true;
    std::uint16_t architecture = platform::kArchAMD64;

    // Mutexes: every created name, and the results of the next waits (0 when empty).
    std::vector<std::string> mutexNames;
    bool mutexExisted = false;
    bool mutexCreationFails = false;
    std::deque<std::uint32_t> waitResults;
    std::vector<std::uint32_t> waitTimeouts;
    int releases = 0;
    int mutexCloses = 0;

    // Folders and files under the temporary folder; paths are normalised (one separator,
    // none at the end). Foreign folders exist but are not private (someone else's, or a
    // planted link).
    std::string tempPath = "\\tmp\\";
    std::set<std::string> dirs{"\\tmp"};
    std::set<std::string> foreignDirs;
    std::map<std::string, std::string> files;
    std::set<std::string> lockedFiles;  // cannot be opened for writing
    bool directoryCreationFails = false;

    // Services: the image each start found at its binary path.
    struct Service {
        std::string binary;
        bool running = false;
    };
    std::map<std::string, Service> services;
    std::vector<std::string> startedImages;
    bool deviceAlways = false;  // the device exists without a running service
    std::uint32_t managerError = 0;
    std::uint32_t startError = 0;

    // The device: every request, answered by the handler (failure when none).
    std::vector<Call> calls;
    std::function<bool(const Call&, void* out)> answer;

    std::vector<std::string> log;

    static std::string Normal(const char* path);

    bool GetVersionEx(platform::OsVersionInfo& info, bool extended) override;
    void GetSystemInfo(platform::SystemInfo& info) override;
    bool IsWow64Process(bool& wow64) override;
    platform::Handle CreateMutex(bool initialOwner, const char* name) override;
    std::uint32_t WaitForSingleObject(platform::Handle handle, std::uint32_t timeoutMs) override;
    bool ReleaseMutex(platform::Handle handle) override;
    bool CloseHandle(platform::Handle handle) override;
    std::uint32_t GetCurrentDirectory(char* buffer, std::uint32_t size) override;
    std::uint32_t GetTempPath(char* buffer, std::uint32_t size) override;
    std::uint32_t GetModuleFileName(char* buffer, std::uint32_t size) override;
    bool GetComputerName(char* buffer, std::uint32_t* size) override;
    bool CreateDirectory(const char* path) override;
    bool RemoveDirectory(const char* path) override;
    bool IsPrivateDirectory(const char* path) override;
    // The program's own full path names its module too (the 9x path looks it up so).
    platform::Handle GetModuleHandle(const char* name) override;
    platform::Handle CreateFile(const char* path, std::uint32_t access, std::uint32_t share,
                                std::uint32_t disposition, std::uint32_t flags) override;
    bool ReadFile(platform::Handle, void*, std::uint32_t, std::uint32_t*) override { return false; }
    bool WriteFile(platform::Handle file, const void* data, std::uint32_t size,
                   std::uint32_t* written) override;
    bool FlushFileBuffers(platform::Handle) override { return true; }
    bool DeleteFile(const char* path) override;
    bool MoveFileEx(const char*, const char*, std::uint32_t) override { return false; }
    platform::Handle OpenSCManager(const char* machine, const char* database,
                                   std::uint32_t access) override;
    platform::Handle CreateService(platform::Handle manager, const char* name,
                                   const char* displayName, std::uint32_t access,
                                   std::uint32_t serviceType, std::uint32_t startType,
                                   std::uint32_t errorControl, const char* binaryPath) override;
    platform::Handle OpenService(platform::Handle manager, const char* name,
                                 std::uint32_t access) override;
    bool StartService(platform::Handle service) override;
    bool ControlService(platform::Handle service, std::uint32_t control,
                        platform::ServiceStatus& status) override;
    bool DeleteService(platform::Handle service) override;
    bool CloseServiceHandle(platform::Handle handle) override;
    bool DeviceIoControl(platform::Handle device, std::uint32_t code, const void* in,
                         std::uint32_t inSize, void* out, std::uint32_t outSize,
                         std::uint32_t* returned) override;
    bool GetProcessAffinityMask(std::uint64_t* process, std::uint64_t* system) override;
    bool SetProcessAffinityMask(std::uint64_t) override { return true; }
    std::uint64_t SetThreadAffinityMask(platform::Handle, std::uint64_t) override { return 1; }
    platform::Handle GetCurrentThread() override { return 0x7000; }
    int GetCurrentProcessorNumber() override { return 0; }
    void Cpuid(std::uint32_t, std::uint32_t, std::uint32_t regs[4]) override;
    std::uint64_t ReadTimeStampCounter() override { return 0; }
    bool QueryPerformanceCounter(std::int64_t* count) override;
    bool QueryPerformanceFrequency(std::int64_t* frequency) override;
    std::uint32_t GetTickCount() override { return 0; }
    void GetSystemTime(platform::SystemTime& utc) override { utc = {}; }
    void GetLocalTime(platform::SystemTime& local) override { local = {}; }
    void Sleep(std::uint32_t) override {}
    std::uint32_t GetSystemFirmwareTable(std::uint32_t, std::uint32_t, void*, std::uint32_t) override;
    bool EnumPowerSchemes(std::vector<platform::PowerScheme>&) override { return false; }
    platform::Handle CreateThread(platform::ThreadProc, void*, std::uint32_t) override;
    bool SetThreadPriority(platform::Handle, int) override { return true; }
    std::uint32_t ResumeThread(platform::Handle) override { return ~0u; }
    bool GetExitCodeThread(platform::Handle, std::uint32_t*) override { return false; }

private:
    bool Fail(std::uint32_t error) {
        platform::SetLastError(error);
        return false;
    }
    std::map<platform::Handle, std::string> openFiles_;
    std::map<platform::Handle, std::string> openServices_;
    platform::Handle next_ = 0x1000;
};

// Installs a FakePlatform as the current platform for one test.
class Installed {
public:
    Installed() { platform::SetCurrent(&p); }
    ~Installed() { platform::SetCurrent(nullptr); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    FakePlatform p;
};

}  // namespace fake
