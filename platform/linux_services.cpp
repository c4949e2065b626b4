// The service manager and the device. Services live in an in-process registry with the
// Windows state machine; starting a kernel-driver service checks its image and prepares
// the kernel's interfaces, and its device is served by the host driver.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "driver/host_hardware.h"
#include "driver/request_server.h"
#include "platform/linux_internal.h"
#include "res/driver_image.h"

namespace platform {

namespace detail {

// The caller must hold the registry mutex. A record leaves the map only when it is marked, stopped
// and has no open service or device handles, so this is called after the steps that can meet the
// last of these conditions.
void ServiceRegistry::Collect(const std::shared_ptr<ServiceRecord>& record) {
    if (!record->markedForDelete || record->state != kServiceStopped || record->handles > 0 ||
        record->devices > 0)
        return;
    auto it = services.find(Lower(record->name));
    // The map is keyed by the lower-case name. Comparing the pointer as well keeps a different
    // record under the same name from being erased.
    if (it != services.end() && it->second == record) services.erase(it);
}

// Undoes the count that CreateService starts at 1 and OpenService raises. It takes the registry
// mutex, which is not recursive, so it must not be called with that mutex held.
void ServiceRegistry::HandleClosed(const std::shared_ptr<ServiceRecord>& record) {
    std::lock_guard<std::mutex> lock(mutex);
    --record->handles;
    Collect(record);
}

// Undoes the count taken by OpenDevice. With two devices open, a stop leaves the service pending;
// the first close brings the count to 1 and changes nothing, the second brings it to 0 and the
// service becomes stopped.
void ServiceRegistry::DeviceClosed(const std::shared_ptr<ServiceRecord>& record) {
    std::lock_guard<std::mutex> lock(mutex);
    // A driver that was told to stop unloads once its last device handle is gone.
    if (--record->devices == 0 && record->state == kServiceStopPending) record->state = kServiceStopped;
    // Must follow the state change above, since Collect keeps any record that is not stopped.
    Collect(record);
}

}  // namespace detail

namespace {

// Returns false so that callers can fail in one statement. Functions that return a handle add a
// comma and their own failure value.
bool FailWith(std::uint32_t code) {
    SetLastError(code);
    return false;
}

// Reads the record, so the caller holds the registry mutex. Stop is offered only while running,
// which matches what ControlService accepts.
void FillStatus(const detail::ServiceRecord& record, ServiceStatus& status) {
    status.serviceType = record.type;
    status.currentState = record.state;
    status.controlsAccepted = record.state == kServiceRunning ? 1u : 0u;  // SERVICE_ACCEPT_STOP
    status.win32ExitCode = 0;
}

// Runs "modprobe msr" without a shell; the module may be built in or missing, and the
// device's requests then fail on their own, so the outcome is not checked.
void LoadMsrModule() {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    // Points the child's standard input, output and error at /dev/null, so it cannot read from or
    // print to our terminal.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // posix_spawn takes pointers to non-const characters, so the arguments are local arrays and
    // not string literals.
    char arg0[] = "modprobe", arg1[] = "msr";
    char* argv[] = {arg0, arg1, nullptr};
    // This is the child's whole environment; none of our own variables are passed on.
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* envp[] = {path, nullptr};
    pid_t pid = -1;
    for (const char* program : {"/usr/sbin/modprobe", "/sbin/modprobe"})
        if (access(program, X_OK) == 0 && posix_spawn(&pid, program, &actions, nullptr, argv, envp) == 0) break;
    posix_spawn_file_actions_destroy(&actions);
    // pid keeps its -1 when neither program is executable, and there is no child to wait for.
    if (pid <= 0) return;
    // Never hang the start on it.
    for (int i = 0; i < 1000; ++i) {
        // waitpid answers 0 while the child runs. Its pid (ended and reaped) or -1 (error) both
        // end the wait. 1000 rounds of 10 ms allow about ten seconds.
        if (waitpid(pid, nullptr, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise remain as a zombie.
    waitpid(pid, nullptr, 0);
}

constexpr std::size_t kImageLimit = 1u << 20;

}  // namespace

bool LinuxPlatform::CheckDriverImage(const std::string& binaryPath, std::uint32_t* error) {
    std::vector<unsigned char> image;
    if (!detail::ReadWholeFile(detail::HostPath(binaryPath.c_str()), kImageLimit, image, error)) {
        if (*error == kErrorNotEnoughMemory) *error = kErrorBadExeFormat;  // far too big to be ours
        return false;
    }
    // The decision rests on the file's contents; its name and place do not matter.
    if (!res::IsDriverImage(image.data(), image.size(), nullptr)) {
        *error = kErrorBadExeFormat;
        return false;
    }
    return true;
}

bool LinuxPlatform::StartKernelDriver(const std::string& /*serviceName*/, const std::string& binaryPath,
                                      std::uint32_t* error) {
    // The image is checked first, so a refused file causes no change to the system.
    if (!CheckDriverImage(binaryPath, error)) return false;
    // Loading a module needs privilege, so it is tried only as root and only when the first
    // processor's device node is absent. The start succeeds whatever comes of it.
    if (access("/dev/cpu/0/msr", F_OK) != 0 && geteuid() == 0) LoadMsrModule();
    return true;
}

// Makes the host backend on first use and hands the same one to every device. The mutex keeps two
// first callers from making two. State keeps ownership, so the pointer must not be deleted or
// outlive the platform.
driver::Hardware* LinuxPlatform::DeviceHardware(const std::string& /*deviceName*/, std::uint32_t* /*error*/) {
    std::lock_guard<std::mutex> lock(state_->hardwareMutex);
    if (!state_->hostHardware) state_->hostHardware = std::make_unique<driver::HostHardware>();
    return state_->hostHardware.get();
}

Handle LinuxPlatform::OpenSCManager(const char* /*machine*/, const char* /*database*/, std::uint32_t /*access*/) {
    return state_->handles.Add(std::make_shared<detail::ServiceManagerHandle>());
}

Handle LinuxPlatform::CreateService(Handle manager, const char* name, const char* displayName,
                                    std::uint32_t /*access*/, std::uint32_t serviceType,
                                    std::uint32_t startType, std::uint32_t /*errorControl*/,
                                    const char* binaryPath) {
    auto& services = state_->services;
    // FailWith sets the last error, and the comma then gives 0 as the handle.
    if (!state_->handles.Get(manager, {detail::Kind::kServiceManager})) return FailWith(kErrorInvalidHandle), 0;
    if (name == nullptr || name[0] == '\0' || binaryPath == nullptr)
        return FailWith(kErrorInvalidParameter), 0;
    auto record = std::make_shared<detail::ServiceRecord>();
    record->name = name;
    record->displayName = displayName ? displayName : name;
    record->binaryPath = binaryPath;
    record->type = serviceType;
    record->startType = startType;
    // Counts the handle returned below. It is set before the record enters the map, so no other
    // thread can see the record with a count of zero.
    record->handles = 1;
    {
        // One lock covers both the search and the insertion, so two creators of the same name
        // cannot both succeed.
        std::lock_guard<std::mutex> lock(services.mutex);
        auto it = services.services.find(detail::Lower(name));
        // A service marked for deletion keeps its name until Collect erases it, and the caller
        // gets a distinct error meanwhile.
        if (it != services.services.end())
            return FailWith(it->second->markedForDelete ? kErrorServiceMarkedForDelete : kErrorServiceExists), 0;
        services.services.emplace(detail::Lower(name), record);
    }
    return state_->handles.Add(std::make_shared<detail::ServiceRef>(detail::Kind::kService, &services, record));
}

Handle LinuxPlatform::OpenService(Handle manager, const char* name, std::uint32_t /*access*/) {
    auto& services = state_->services;
    if (!state_->handles.Get(manager, {detail::Kind::kServiceManager})) return FailWith(kErrorInvalidHandle), 0;
    if (name == nullptr) return FailWith(kErrorInvalidParameter), 0;
    std::shared_ptr<detail::ServiceRecord> record;
    {
        std::lock_guard<std::mutex> lock(services.mutex);
        auto it = services.services.find(detail::Lower(name));
        if (it == services.services.end()) return FailWith(kErrorServiceDoesNotExist), 0;
        record = it->second;
        // Raised under the same lock as the search, so Collect cannot drop the record in between.
        ++record->handles;
    }
    return state_->handles.Add(std::make_shared<detail::ServiceRef>(detail::Kind::kService, &services, record));
}

bool LinuxPlatform::StartService(Handle service) {
    auto object = state_->handles.Get(service, {detail::Kind::kService});
    if (!object) return FailWith(kErrorInvalidHandle);
    auto& services = state_->services;
    auto record = detail::As<detail::ServiceRef>(object)->record;
    std::string name, path;
    {
        std::lock_guard<std::mutex> lock(services.mutex);
        if (record->markedForDelete) return FailWith(kErrorServiceMarkedForDelete);
        if (record->state != kServiceStopped) return FailWith(kErrorServiceAlreadyRunning);
        // The pending state claims the start: a second StartService is refused as already running
        // and a stop is refused too. That lets the lock go while StartKernelDriver runs, which may
        // take seconds, without blocking other service calls. The name and path are copied first
        // because the record is not read unlocked.
        record->state = kServiceStartPending;
        name = record->name;
        path = record->binaryPath;
    }
    std::uint32_t error = kErrorGenFailure;
    const bool started = StartKernelDriver(name, path, &error);
    std::lock_guard<std::mutex> lock(services.mutex);
    // Nothing else moves a record out of the pending start, so this thread settles it. A failure
    // goes back to stopped, and the start can be tried again.
    record->state = started ? kServiceRunning : kServiceStopped;
    if (!started) return FailWith(error);
    return true;
}

bool LinuxPlatform::ControlService(Handle service, std::uint32_t control, ServiceStatus& status) {
    auto object = state_->handles.Get(service, {detail::Kind::kService});
    if (!object) return FailWith(kErrorInvalidHandle);
    auto& services = state_->services;
    auto record = detail::As<detail::ServiceRef>(object)->record;
    std::lock_guard<std::mutex> lock(services.mutex);
    if (control != kServiceControlInterrogate && control != kServiceControlStop)
        return FailWith(kErrorInvalidServiceControl);
    // Even a plain query fails on a stopped service, and status is left unwritten.
    if (record->state == kServiceStopped) return FailWith(kErrorServiceNotActive);
    if (control == kServiceControlStop) {
        if (record->state != kServiceRunning) {
            // The refusal still reports the state, so the caller can see that a start or stop is
            // pending.
            FillStatus(*record, status);
            return FailWith(kErrorServiceCannotAcceptControl);
        }
        // A driver cannot unload while a handle to its device is open.
        record->state = record->devices > 0 ? kServiceStopPending : kServiceStopped;
    }
    // Filled after the change: a stop with one device open reports stop pending, and with none
    // open it reports stopped.
    FillStatus(*record, status);
    return true;
}

bool LinuxPlatform::DeleteService(Handle service) {
    auto object = state_->handles.Get(service, {detail::Kind::kService});
    if (!object) return FailWith(kErrorInvalidHandle);
    auto& services = state_->services;
    auto record = detail::As<detail::ServiceRef>(object)->record;
    std::lock_guard<std::mutex> lock(services.mutex);
    if (record->markedForDelete) return FailWith(kErrorServiceMarkedForDelete);
    // Only a mark. The handle used for this call normally still counts, so the record stays until
    // its handles and devices are closed and the service is stopped.
    record->markedForDelete = true;
    services.Collect(record);
    return true;
}

bool LinuxPlatform::CloseServiceHandle(Handle handle) {
    using detail::Kind;
    if (!state_->handles.Remove(handle, {Kind::kServiceManager, Kind::kService}))
        return FailWith(kErrorInvalidHandle);
    return true;
}

// A device goes by the name of its service and opens only while that kernel-driver service is
// running. A pending stop therefore admits no new handles, and its device count can only fall.
// Failure answers kInvalidHandle, not 0.
Handle LinuxPlatform::OpenDevice(const std::string& name) {
    auto& services = state_->services;
    std::shared_ptr<detail::ServiceRecord> record;
    {
        std::lock_guard<std::mutex> lock(services.mutex);
        auto it = services.services.find(detail::Lower(name));
        if (it == services.services.end() || it->second->state != kServiceRunning ||
            it->second->type != kServiceKernelDriver)
            return FailWith(kErrorFileNotFound), kInvalidHandle;
        record = it->second;
        // Counted under the lock that checked the state, so a concurrent stop either comes first
        // and refuses this open or sees the device and waits for it.
        ++record->devices;
    }
    Handle h = state_->handles.Add(std::make_shared<detail::ServiceRef>(detail::Kind::kDevice, &services, record));
    SetLastError(kErrorSuccess);
    return h;
}

bool LinuxPlatform::DeviceIoControl(Handle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                                    void* out, std::uint32_t outSize, std::uint32_t* returned) {
    // Cleared first, so each early failure below reports zero bytes.
    if (returned) *returned = 0;
    auto object = state_->handles.Get(device, {detail::Kind::kDevice});
    if (!object) return FailWith(kErrorInvalidHandle);
    std::uint32_t error = kErrorGenFailure;
    // A derived class may answer null here with its own error code, which is passed on.
    driver::Hardware* hardware = DeviceHardware(detail::As<detail::ServiceRef>(object)->record->name, &error);
    if (!hardware) return FailWith(error);
    // Moves the thread before the request is served, so that it runs on the processor passed to
    // ServeRequest.
    SyncHostAffinity();
    std::uint32_t done = 0;
    // Set again because DeviceHardware was given the same variable and may have changed it.
    error = kErrorGenFailure;
    bool ok = driver::ServeRequest(*hardware, EffectiveProcessor(), code, in, inSize, out, outSize, &done, &error);
    // The count is handed over before the result is tested, so a failed request reports its count
    // as well.
    if (returned) *returned = done;
    if (!ok) return FailWith(error);
    return true;
}

}  // namespace platform
