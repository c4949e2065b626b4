/*
 * Plays the operating system from memory: a test sets public fields to script the outcomes, runs
 * the client, then reads the lists and counters the calls filled. Files, folders and services are
 * tied together by normalised paths, so a file written through CreateFile and WriteFile is the
 * image that StartService later finds, and the running service in turn makes its device open. A
 * refused call leaves its reason in the last error. File and service handles come from one
 * counter; the mutex, the device and the service manager have fixed ones.
 */
#include "tests/access/fake_platform.h"

#include <cstring>

namespace fake {

using platform::Handle;
using platform::SetLastError;

namespace {
// Lies below 0x1000, where next_ starts, so it cannot equal a file or service handle.
constexpr Handle kManager = 0x400;

// Returns the length without the terminator on success, but the needed size with it when the
// buffer is too small. For "BENCH", size 5 gives 6 and writes nothing; size 6 copies six bytes and
// gives 5. A result below size therefore means success.
std::uint32_t CopyText(const std::string& text, char* buffer, std::uint32_t size) {
    if (size < text.size() + 1) return static_cast<std::uint32_t>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<std::uint32_t>(text.size());
}

// Expects a path from Normal, since a separator at the end would make a folder its own parent.
// "\tmp\a" gives "\tmp"; "\tmp" and a bare name both give empty text.
std::string Parent(const std::string& path) {
    const auto cut = path.rfind('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}
}  // namespace

// The sets and maps are searched by exact text, so different spellings must become one: "\tmp\\a\"
// turns into "\tmp\a". The path must not be null.
std::string FakePlatform::Normal(const char* path) {
    std::string out;
    for (const char* c = path; *c != '\0'; ++c)
        if (!(*c == '\\' && !out.empty() && out.back() == '\\')) out += *c;
    // The size test keeps a lone separator from becoming empty text.
    if (out.size() > 1 && out.back() == '\\') out.pop_back();
    return out;
}

bool FakePlatform::GetVersionEx(platform::OsVersionInfo& info, bool extended) {
    // The two flags are independent, so a test can refuse the extended query and still answer the
    // basic one from the same record.
    if (extended ? !extendedVersion : !basicVersion) return Fail(platform::kErrorInvalidParameter);
    info = version;
    return true;
}

void FakePlatform::GetSystemInfo(platform::SystemInfo& info) {
    info = {};
    info.processorArchitecture = architecture;
    info.numberOfProcessors = 1;
    info.activeProcessorMask = 1;
}

bool FakePlatform::IsWow64Process(bool& wow64) {
    wow64 = false;
    return true;
}

Handle FakePlatform::CreateMutex(bool, const char* name) {
    // Recorded before the outcome is chosen, so failed creations are listed too. A null name is
    // stored as empty text because a std::string cannot be built from null.
    mutexNames.push_back(name != nullptr ? name : "");
    if (mutexCreationFails) {
        SetLastError(platform::kErrorAccessDenied);
        return platform::kNullHandle;
    }
    // The handle is the same for a new and an existing mutex; only the last error tells them
    // apart, so success must overwrite a stale code with 0.
    SetLastError(mutexExisted ? std::uint32_t{platform::kErrorAlreadyExists} : 0u);
    return kMutex;
}

std::uint32_t FakePlatform::WaitForSingleObject(Handle handle, std::uint32_t timeoutMs) {
    waitTimeouts.push_back(timeoutMs);
    if (handle != kMutex) {
        SetLastError(platform::kErrorInvalidHandle);
        return platform::kWaitFailed;
    }
    // With no script left, each wait succeeds at once. The fake keeps no owner and does not block.
    if (waitResults.empty()) return platform::kWaitObject0;
    const std::uint32_t r = waitResults.front();
    waitResults.pop_front();
    if (r == platform::kWaitFailed) SetLastError(platform::kErrorInvalidHandle);
    return r;
}

bool FakePlatform::ReleaseMutex(Handle handle) {
    if (handle != kMutex) return Fail(platform::kErrorInvalidHandle);
    ++releases;
    return true;
}

bool FakePlatform::CloseHandle(Handle handle) {
    if (handle == kMutex) {
        ++mutexCloses;
        return true;
    }
    if (handle == kDevice) {
        log.push_back("CloseDevice");
        return true;
    }
    // erase returns how many entries it removed, so Fail runs only for an unknown handle,
    // including a file closed twice. The content in files stays.
    return openFiles_.erase(handle) != 0 || Fail(platform::kErrorInvalidHandle);
}

std::uint32_t FakePlatform::GetCurrentDirectory(char* buffer, std::uint32_t size) {
    return CopyText("\\work", buffer, size);
}

std::uint32_t FakePlatform::GetTempPath(char* buffer, std::uint32_t size) {
    return CopyText(tempPath, buffer, size);
}

std::uint32_t FakePlatform::GetModuleFileName(char* buffer, std::uint32_t size) {
    return CopyText("\\work\\verdanix", buffer, size);
}

bool FakePlatform::GetComputerName(char* buffer, std::uint32_t* size) {
    *size = CopyText("BENCH", buffer, *size);
    return true;
}

bool FakePlatform::CreateDirectory(const char* path) {
    const std::string p = Normal(path);
    log.push_back("CreateDirectory " + p);
    // Checked before the scripted failure, so an existing path reports kErrorAlreadyExists even
    // with directoryCreationFails set.
    if (dirs.count(p) || foreignDirs.count(p) || files.count(p))
        return Fail(platform::kErrorAlreadyExists);
    if (directoryCreationFails) return Fail(platform::kErrorAccessDenied);
    // Folders must be made one level at a time: "\tmp\a\b" fails until "\tmp\a" is in dirs.
    if (!dirs.count(Parent(p))) return Fail(platform::kErrorPathNotFound);
    dirs.insert(p);
    return true;
}

bool FakePlatform::RemoveDirectory(const char* path) {
    const std::string p = Normal(path);
    log.push_back("RemoveDirectory " + p);
    for (const auto& f : files)
        if (Parent(f.first) == p) return Fail(platform::kErrorDirNotEmpty);
    return dirs.erase(p) != 0 || Fail(platform::kErrorFileNotFound);
}

bool FakePlatform::IsPrivateDirectory(const char* path) {
    // Foreign and missing folders get the same refusal, as neither is in dirs.
    return dirs.count(Normal(path)) != 0 || Fail(platform::kErrorAccessDenied);
}

Handle FakePlatform::GetModuleHandle(const char* name) {
    if (name != nullptr && std::string(name) == "\\work\\verdanix") name = nullptr;
    return Platform::GetModuleHandle(name);
}

Handle FakePlatform::CreateFile(const char* path, std::uint32_t, std::uint32_t,
                                std::uint32_t disposition, std::uint32_t) {
    const std::string p = Normal(path);
    if (p == "\\.\\zelk.vxd" && deviceAlways) return kDevice;
    // Normal has already shortened the doubled separator at the start of the device name, so the
    // comparison uses the short form.
    if (p == "\\.\\zelk135") {
        const auto s = services.find("zelk135");
        // Ties the device to the registry: it opens after StartService succeeds and stops opening
        // after a stop or DeleteService, unless deviceAlways is set.
        if (deviceAlways || (s != services.end() && s->second.running)) return kDevice;
        SetLastError(platform::kErrorFileNotFound);
        return platform::kInvalidHandle;
    }
    const bool inForeign = foreignDirs.count(Parent(p)) != 0;
    if (disposition == platform::kOpenExisting) {
        if (!files.count(p)) {
            SetLastError(platform::kErrorFileNotFound);
            return platform::kInvalidHandle;
        }
    } else {
        log.push_back("CreateFile " + p);
        if (lockedFiles.count(p)) {
            SetLastError(platform::kErrorSharingViolation);
            return platform::kInvalidHandle;
        }
        // A foreign parent is accepted here, so a file created in such a folder shows up in files,
        // where a test can see it.
        if (!dirs.count(Parent(p)) && !inForeign) {
            SetLastError(platform::kErrorPathNotFound);
            return platform::kInvalidHandle;
        }
        // Creates the entry or empties an existing one; every disposition but kOpenExisting ends
        // here.
        files[p].clear();
    }
    const Handle h = next_++;
    openFiles_[h] = p;
    return h;
}

bool FakePlatform::WriteFile(Handle file, const void* data, std::uint32_t size,
                             std::uint32_t* written) {
    const auto f = openFiles_.find(file);
    if (f == openFiles_.end()) return Fail(platform::kErrorInvalidHandle);
    // No file position is kept: data goes to the end, so successive writes join up.
    files[f->second].append(static_cast<const char*>(data), size);
    *written = size;
    return true;
}

bool FakePlatform::DeleteFile(const char* path) {
    const std::string p = Normal(path);
    log.push_back("DeleteFile " + p);
    if (lockedFiles.count(p)) return Fail(platform::kErrorAccessDenied);
    return files.erase(p) != 0 || Fail(platform::kErrorFileNotFound);
}

Handle FakePlatform::OpenSCManager(const char*, const char*, std::uint32_t) {
    if (managerError != 0) {
        SetLastError(managerError);
        return platform::kNullHandle;
    }
    return kManager;
}

Handle FakePlatform::CreateService(Handle manager, const char* name, const char*, std::uint32_t,
                                   std::uint32_t, std::uint32_t, std::uint32_t,
                                   const char* binaryPath) {
    if (manager != kManager) {
        SetLastError(platform::kErrorInvalidHandle);
        return platform::kNullHandle;
    }
    if (services.count(name)) {
        SetLastError(platform::kErrorServiceExists);
        return platform::kNullHandle;
    }
    // Normalised like the keys of files, or StartService could not find the image.
    services[name].binary = Normal(binaryPath);
    log.push_back("CreateService " + services[name].binary);
    const Handle h = next_++;
    openServices_[h] = name;
    return h;
}

Handle FakePlatform::OpenService(Handle manager, const char* name, std::uint32_t) {
    if (manager != kManager) {
        SetLastError(platform::kErrorInvalidHandle);
        return platform::kNullHandle;
    }
    if (!services.count(name)) {
        SetLastError(platform::kErrorServiceDoesNotExist);
        return platform::kNullHandle;
    }
    const Handle h = next_++;
    openServices_[h] = name;
    return h;
}

bool FakePlatform::StartService(Handle service) {
    const auto s = openServices_.find(service);
    if (s == openServices_.end()) return Fail(platform::kErrorInvalidHandle);
    Service& svc = services[s->second];
    log.push_back("StartService " + s->second);
    // This scripted error also marks the service as running, so the device opens afterwards
    // although the start call fails.
    if (startError == platform::kErrorServiceAlreadyRunning) svc.running = true;
    if (startError != 0) return Fail(startError);
    if (svc.running) return Fail(platform::kErrorServiceAlreadyRunning);
    const auto image = files.find(svc.binary);
    if (image == files.end()) return Fail(platform::kErrorFileNotFound);
    // Stores a copy of the content, which outlives a later DeleteFile or rewrite of the image.
    startedImages.push_back(image->second);
    svc.running = true;
    return true;
}

bool FakePlatform::ControlService(Handle service, std::uint32_t control,
                                  platform::ServiceStatus& status) {
    const auto s = openServices_.find(service);
    if (s == openServices_.end()) return Fail(platform::kErrorInvalidHandle);
    Service& svc = services[s->second];
    log.push_back(control == platform::kServiceControlStop ? "StopService" : "Interrogate");
    if (!svc.running) return Fail(platform::kErrorServiceNotActive);
    if (control == platform::kServiceControlStop) svc.running = false;
    status.currentState = svc.running ? platform::kServiceRunning : platform::kServiceStopped;
    return true;
}

bool FakePlatform::DeleteService(Handle service) {
    const auto s = openServices_.find(service);
    if (s == openServices_.end()) return Fail(platform::kErrorInvalidHandle);
    log.push_back("DeleteService " + s->second);
    // The registry entry goes at once, but the handle stays in openServices_ until
    // CloseServiceHandle removes it.
    services.erase(s->second);
    return true;
}

bool FakePlatform::CloseServiceHandle(Handle handle) {
    return handle == kManager || openServices_.erase(handle) != 0 ||
           Fail(platform::kErrorInvalidHandle);
}

bool FakePlatform::DeviceIoControl(Handle device, std::uint32_t code, const void* in,
                                   std::uint32_t inSize, void* out, std::uint32_t outSize,
                                   std::uint32_t* returned) {
    if (device != kDevice) return Fail(platform::kErrorInvalidHandle);
    // Only whole 32-bit fields are kept: an inSize of 10 gives two fields and copies 8 bytes.
    Call call{code, std::vector<std::uint32_t>(inSize / 4), outSize};
    if (inSize != 0) std::memcpy(call.in.data(), in, inSize / 4 * 4);
    calls.push_back(call);
    // The request is already in calls, so failed ones are recorded too. Calling an empty
    // std::function would throw, hence the first test.
    if (!answer || !answer(call, out)) return Fail(platform::kErrorGenFailure);
    *returned = outSize;
    return true;
}

bool FakePlatform::GetProcessAffinityMask(std::uint64_t* process, std::uint64_t* system) {
    *process = *system = 1;
    return true;
}

void FakePlatform::Cpuid(std::uint32_t, std::uint32_t, std::uint32_t regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
}

bool FakePlatform::QueryPerformanceCounter(std::int64_t* count) {
    *count = 0;
    return true;
}

// The frequency is usable as a divisor, but the count stays 0, so a loop waiting for this counter
// to advance would not end.
bool FakePlatform::QueryPerformanceFrequency(std::int64_t* frequency) {
    *frequency = 10000000;
    return true;
}

std::uint32_t FakePlatform::GetSystemFirmwareTable(std::uint32_t, std::uint32_t, void*,
                                                   std::uint32_t) {
    SetLastError(platform::kErrorNotSupported);
    return 0;
}

Handle FakePlatform::CreateThread(platform::ThreadProc, void*, std::uint32_t) {
    SetLastError(platform::kErrorNotSupported);
    return platform::kNullHandle;
}

}  // namespace fake
