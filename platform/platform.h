// The operating-system services the library and the monitor call, shaped like the Win32
// calls they stand for so that a Win32 backend is a thin pass-through. Results and error
// codes carry the Windows meaning; every failing call sets the calling thread's last error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Opaque handle. 0 is "no handle" (what CreateMutex, OpenSCManager... return on failure);
// kInvalidHandle is INVALID_HANDLE_VALUE (what CreateFile returns on failure).
using Handle = std::uintptr_t;
constexpr Handle kNullHandle = 0;
constexpr Handle kInvalidHandle = ~Handle{0};

// Windows error codes the system tests or reports.
enum : std::uint32_t {
    kErrorSuccess = 0,
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorNotSameDevice = 17,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorNotSupported = 50,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorBufferOverflow = 111,
    kErrorDiskFull = 112,
    kErrorInsufficientBuffer = 122,
    kErrorModuleNotFound = 126,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorBadExeFormat = 193,
    kErrorFilenameTooLong = 206,
    kErrorNotOwner = 288,
    kErrorInvalidServiceControl = 1052,
    kErrorServiceRequestTimeout = 1053,
    kErrorServiceAlreadyRunning = 1056,
    kErrorServiceDisabled = 1058,
    kErrorServiceDoesNotExist = 1060,
    kErrorServiceCannotAcceptControl = 1061,
    kErrorServiceNotActive = 1062,
    kErrorServiceMarkedForDelete = 1072,
    kErrorServiceExists = 1073,
    kErrorNoSystemResources = 1450,
};

// Wait results.
enum : std::uint32_t {
    kWaitObject0 = 0,
    kWaitAbandoned = 0x80,
    kWaitTimeout = 0x102,
    kWaitFailed = 0xFFFFFFFF,
};
constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// Per-thread last error (GetLastError / SetLastError).
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// ---- version and system information ---------------------------------------------------

enum : std::uint32_t { kPlatformWin32s = 0, kPlatformWin9x = 1, kPlatformNT = 2 };

struct OsVersionInfo {
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = 0;
    char servicePack[128] = {};
};

// Native processor architecture codes.
enum : std::uint16_t {
    kArchX86 = 0,
    kArchIA64 = 6,
    kArchAMD64 = 9,
    kArchIA32OnWin64 = 10,
    kArchUnknown = 0xFFFF,
};

struct SystemInfo {
    std::uint16_t processorArchitecture = kArchUnknown;
    std::uint32_t pageSize = 4096;
    std::uint64_t activeProcessorMask = 0;
    std::uint32_t numberOfProcessors = 0;
};

// ---- files ----------------------------------------------------------------------------

enum : std::uint32_t {
    kGenericRead = 0x80000000u,
    kGenericWrite = 0x40000000u,
    kFileShareRead = 1,
    kFileShareWrite = 2,
    kFileShareDelete = 4,
};
enum : std::uint32_t {  // creation disposition
    kCreateNew = 1,
    kCreateAlways = 2,
    kOpenExisting = 3,
    kOpenAlways = 4,
    kTruncateExisting = 5,
};
enum : std::uint32_t {  // flags and attributes
    kFileAttributeHidden = 0x2,
    kFileAttributeNormal = 0x80,
    kFileFlagDeleteOnClose = 0x04000000u,
};
enum : std::uint32_t { kMoveFileReplaceExisting = 1 };

// ---- resources ------------------------------------------------------------------------

constexpr int kRtRcData = 10;

// Blobs embedded in the executable register themselves before main (see resources.h).
struct Resource {
    int id;
    int type;
    const unsigned char* data;
    std::uint32_t size;
};

// ---- service manager ------------------------------------------------------------------

enum : std::uint32_t {
    kScManagerAllAccess = 0xF003F,
    kServiceAllAccess = 0xF01FF,
    kServiceKernelDriver = 1,
    kServiceDemandStart = 3,
    kServiceErrorNormal = 1,
};
enum : std::uint32_t {  // controls
    kServiceControlStop = 1,
    kServiceControlInterrogate = 4,
};
enum : std::uint32_t {  // states
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
};

struct ServiceStatus {
    std::uint32_t serviceType = 0;
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
};

// ---- time -----------------------------------------------------------------------------

struct SystemTime {
    std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
    std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// ---- threads --------------------------------------------------------------------------

using ThreadProc = std::uint32_t (*)(void* argument);
enum : std::uint32_t { kCreateSuspended = 4 };
enum : int {
    kThreadPriorityLowest = -2,
    kThreadPriorityBelowNormal = -1,
    kThreadPriorityNormal = 0,
    kThreadPriorityAboveNormal = 1,
    kThreadPriorityHighest = 2,
};

// ---- firmware tables and power schemes ------------------------------------------------

constexpr std::uint32_t kFirmwareProviderAcpi = 0x41435049;  // 'ACPI'
constexpr std::uint32_t kFirmwareProviderRsmb = 0x52534D42;  // 'RSMB'

struct PowerScheme {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    std::vector<unsigned char> policy;  // the 144-byte power-policy record
};

// ---------------------------------------------------------------------------------------

class Platform {
public:
    virtual ~Platform() = default;

    // Version and system. Optional operations that Windows looks up at run time report
    // their presence through Has...(); the caller then behaves as when the lookup fails.
    virtual bool GetVersionEx(OsVersionInfo& info, bool extended) = 0;
    virtual void GetSystemInfo(SystemInfo& info) = 0;
    virtual bool HasNativeSystemInfo() { return true; }
    virtual void GetNativeSystemInfo(SystemInfo& info) { GetSystemInfo(info); }
    virtual bool HasIsWow64Process() { return true; }
    virtual bool IsWow64Process(bool& wow64) = 0;

    // Named mutexes (name may be null for an unnamed one). CreateMutex leaves the last
    // error at kErrorAlreadyExists when the name existed, else 0. A wait answers
    // kWaitObject0, kWaitAbandoned (once, to the waiter that inherits a mutex whose holder
    // died), kWaitTimeout or kWaitFailed. A wait on a thread handle joins the thread.
    virtual Handle CreateMutex(bool initialOwner, const char* name) = 0;
    virtual std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t timeoutMs) = 0;
    virtual bool ReleaseMutex(Handle handle) = 0;
    virtual bool CloseHandle(Handle handle) = 0;

    // Folders and files. Texts are narrow, paths use the host's separators underneath;
    // returned folder texts end without a separator except the temporary folder, which
    // ends with one (as GetTempPath does). Lengths are without the terminator; a buffer
    // that is too small gets nothing and the needed size (with terminator) is returned.
    virtual std::uint32_t GetCurrentDirectory(char* buffer, std::uint32_t size) = 0;
    virtual std::uint32_t GetTempPath(char* buffer, std::uint32_t size) = 0;
    virtual std::uint32_t GetModuleFileName(char* buffer, std::uint32_t size) = 0;
    virtual bool GetComputerName(char* buffer, std::uint32_t* size) = 0;
    virtual bool CreateDirectory(const char* path) = 0;
    virtual bool RemoveDirectory(const char* path) = 0;
    // True when path names a folder itself (not a link to one) that belongs to the calling
    // user and that no other user can write into, so that what the caller puts there
    // cannot be replaced. A layer that cannot tell answers false (kErrorNotSupported).
    virtual bool IsPrivateDirectory(const char* path) {
        (void)path;
        SetLastError(kErrorNotSupported);
        return false;
    }
    // Also opens devices: "\\.\NAME" gives the device of a running kernel-driver service.
    virtual Handle CreateFile(const char* path, std::uint32_t access, std::uint32_t share,
                              std::uint32_t disposition, std::uint32_t flags) = 0;
    virtual bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* read) = 0;
    virtual bool WriteFile(Handle file, const void* data, std::uint32_t size,
                           std::uint32_t* written) = 0;
    virtual bool FlushFileBuffers(Handle file) = 0;
    virtual bool DeleteFile(const char* path) = 0;
    virtual bool MoveFileEx(const char* from, const char* to, std::uint32_t flags) = 0;

    // Resources of the executable (a module handle of 0 names the program itself).
    virtual Handle GetModuleHandle(const char* name);
    virtual const Resource* FindResource(Handle module, int id, int type);

    // Service manager.
    virtual Handle OpenSCManager(const char* machine, const char* database,
                                 std::uint32_t access) = 0;
    virtual Handle CreateService(Handle manager, const char* name, const char* displayName,
                                 std::uint32_t access, std::uint32_t serviceType,
                                 std::uint32_t startType, std::uint32_t errorControl,
                                 const char* binaryPath) = 0;
    virtual Handle OpenService(Handle manager, const char* name, std::uint32_t access) = 0;
    virtual bool StartService(Handle service) = 0;
    virtual bool ControlService(Handle service, std::uint32_t control, ServiceStatus& status) = 0;
    virtual bool DeleteService(Handle service) = 0;
    virtual bool CloseServiceHandle(Handle handle) = 0;

    // Device control on a handle from CreateFile("\\.\NAME").
    virtual bool DeviceIoControl(Handle device, std::uint32_t code, const void* in,
                                 std::uint32_t inSize, void* out, std::uint32_t outSize,
                                 std::uint32_t* returned) = 0;

    // Processors and affinity. A thread runs on the lowest processor of its effective
    // mask: its own mask AND the process mask, or the process mask when that is empty.
    virtual bool GetProcessAffinityMask(std::uint64_t* processMask, std::uint64_t* systemMask) = 0;
    virtual bool HasSetProcessAffinityMask() { return true; }
    virtual bool SetProcessAffinityMask(std::uint64_t mask) = 0;
    // Returns the previous mask, 0 on failure.
    virtual std::uint64_t SetThreadAffinityMask(Handle thread, std::uint64_t mask) = 0;
    virtual Handle GetCurrentThread() = 0;  // a pseudo handle for the calling thread
    virtual int GetCurrentProcessorNumber() = 0;

    // The identification instruction and the time-stamp counter on the processor the
    // calling thread runs on. regs = {eax, ebx, ecx, edx}.
    virtual void Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]) = 0;
    virtual std::uint64_t ReadTimeStampCounter() = 0;

    // Clocks.
    virtual bool QueryPerformanceCounter(std::int64_t* count) = 0;
    virtual bool QueryPerformanceFrequency(std::int64_t* frequency) = 0;
    virtual std::uint32_t GetTickCount() = 0;
    virtual void GetSystemTime(SystemTime& utc) = 0;
    virtual void GetLocalTime(SystemTime& local) = 0;
    virtual void Sleep(std::uint32_t ms) = 0;

    // Firmware tables: the table's size is returned; when it exceeds size, nothing is
    // copied. 0 with the last error set on failure.
    virtual bool HasSystemFirmwareTable() { return true; }
    virtual std::uint32_t GetSystemFirmwareTable(std::uint32_t provider, std::uint32_t tableId,
                                                 void* buffer, std::uint32_t size) = 0;

    // Power schemes; false when the power-management library is missing.
    virtual bool EnumPowerSchemes(std::vector<PowerScheme>& schemes) = 0;

    // Threads. The handle is waitable (join) and is closed with CloseHandle.
    virtual Handle CreateThread(ThreadProc proc, void* argument, std::uint32_t flags) = 0;
    virtual bool SetThreadPriority(Handle thread, int priority) = 0;
    virtual std::uint32_t ResumeThread(Handle thread) = 0;  // previous suspend count or ~0u
    virtual bool GetExitCodeThread(Handle thread, std::uint32_t* code) = 0;
};

// The process-wide platform. The first call to Current() without an installed platform
// selects one: the simulated machine named by VERDANIX_MACHINE, else the real host.
Platform& Current();
// Installs p (not owned) as the current platform; null returns to the default choice.
void SetCurrent(Platform* p);

// Embedded resources (used by the default FindResource).
void RegisterResource(const Resource& resource);
const Resource* LookupResource(int id, int type);

}  // namespace platform
