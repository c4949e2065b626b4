// Inner parts of LinuxPlatform shared by its source files: the handle table, the object
// kinds behind handles, and small helpers. Linux types stay below this line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux_platform.h"

namespace platform::detail {

enum class Kind { kMutex, kFile, kDevice, kThread, kServiceManager, kService };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const Kind kind;
};

// One table for every kind of handle. Handles are never reused, so a stale handle
// cannot reach a newer object.
class HandleTable {
public:
    Handle Add(std::shared_ptr<Object> object);
    // The object behind handle when it is of one of the kinds, else null.
    std::shared_ptr<Object> Get(Handle handle, std::initializer_list<Kind> kinds);
    // Removes and returns the object when it is of one of the kinds.
    std::shared_ptr<Object> Remove(Handle handle, std::initializer_list<Kind> kinds);
    void Clear();

private:
    std::mutex mutex_;
    std::unordered_map<Handle, std::shared_ptr<Object>> objects_;
    Handle next_ = 0x100;
};

template <class T>
std::shared_ptr<T> As(const std::shared_ptr<Object>& object) {
    return std::static_pointer_cast<T>(object);
}

// ---- mutexes (linux_mutex.cpp) ---------------------------------------------------------

struct SharedMutex;

// One mutex object of this process: a robust recursive pthread mutex, in a shared
// mapping for named ones, on the heap for unnamed ones.
class MutexCore {
public:
    MutexCore(SharedMutex* shared, int fd, bool mapped) : shared_(shared), fd_(fd), mapped_(mapped) {}
    ~MutexCore();
    MutexCore(const MutexCore&) = delete;
    MutexCore& operator=(const MutexCore&) = delete;
    std::uint32_t Wait(std::uint32_t timeoutMs);
    bool Release();

private:
    SharedMutex* shared_;
    int fd_;
    bool mapped_;
    // The thread of this process that holds it (0 none) and its depth: a held mutex is
    // never unmapped, since the thread's robust list still links through it.
    std::atomic<std::uint64_t> owner_{0};
    std::uint32_t depth_ = 0;
};

struct MutexHandle : Object {
    explicit MutexHandle(std::shared_ptr<MutexCore> c) : Object(Kind::kMutex), core(std::move(c)) {}
    std::shared_ptr<MutexCore> core;
};

class MutexRegistry {
public:
    explicit MutexRegistry(std::string directory) : directory_(std::move(directory)) {}
    ~MutexRegistry();
    MutexRegistry(const MutexRegistry&) = delete;
    MutexRegistry& operator=(const MutexRegistry&) = delete;
    // existed := the name had live openers. Null with a Windows error code on failure.
    std::shared_ptr<MutexCore> Open(const std::string& name, bool initialOwner, bool* existed,
                                    std::uint32_t* error);
    const std::string& Directory() const { return directory_; }

private:
    bool EnsureDirectory(std::uint32_t* error);
    std::shared_ptr<MutexCore> OpenFile(const std::string& file, bool initialOwner,
                                        bool* existed, std::uint32_t* error);

    std::string directory_;
    std::mutex mutex_;
    int dirFd_ = -1;
    int lockFd_ = -1;
    std::map<std::string, std::weak_ptr<MutexCore>> named_;
};

std::shared_ptr<MutexCore> CreateUnnamedMutex(bool initialOwner, std::uint32_t* error);
// File name of a mutex name: "Global\X" -> "g.X", "Local\X" and "X" -> "l.X", with
// every byte outside [A-Za-z0-9._-] written as %XX; long names end in a hash.
std::string MutexFileName(const std::string& name);

// ---- threads and affinity (linux_threads.cpp) -----------------------------------------

struct ThreadRecord {
    ThreadProc proc = nullptr;
    void* argument = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t suspendCount = 0;
    bool finished = false;
    std::uint32_t exitCode = 259;  // STILL_ACTIVE
    int priority = kThreadPriorityNormal;
    std::atomic<std::uint64_t> mask{0};  // 0: none of its own
};

struct ThreadHandle : Object {
    explicit ThreadHandle(std::shared_ptr<ThreadRecord> r) : Object(Kind::kThread), record(std::move(r)) {}
    std::shared_ptr<ThreadRecord> record;
};

// ---- services and devices (linux_services.cpp) ----------------------------------------

struct ServiceRecord {
    std::string name;
    std::string displayName;
    std::string binaryPath;
    std::uint32_t type = 0;
    std::uint32_t startType = 0;
    std::uint32_t state = kServiceStopped;
    bool markedForDelete = false;
    int handles = 0;  // open service handles
    int devices = 0;  // open device handles
};

class ServiceRegistry {
public:
    std::mutex mutex;
    // Keyed by the name in lower case: service names ignore case.
    std::map<std::string, std::shared_ptr<ServiceRecord>> services;
    // Under mutex: forget a deleted service once nothing refers to it any more.
    void Collect(const std::shared_ptr<ServiceRecord>& record);
    void HandleClosed(const std::shared_ptr<ServiceRecord>& record);
    void DeviceClosed(const std::shared_ptr<ServiceRecord>& record);
};

struct ServiceManagerHandle : Object {
    ServiceManagerHandle() : Object(Kind::kServiceManager) {}
};

// A service handle (kService) or a device handle (kDevice) of a service.
struct ServiceRef : Object {
    ServiceRef(Kind k, ServiceRegistry* reg, std::shared_ptr<ServiceRecord> r)
        : Object(k), registry(reg), record(std::move(r)) {}
    ~ServiceRef() override {
        if (kind == Kind::kDevice)
            registry->DeviceClosed(record);
        else
            registry->HandleClosed(record);
    }
    ServiceRegistry* registry;
    std::shared_ptr<ServiceRecord> record;
};

// ---- files (linux_files.cpp) ----------------------------------------------------------

struct FileHandle : Object {
    FileHandle(int f, std::string p, bool del) : Object(Kind::kFile), fd(f), path(std::move(p)), deleteOnClose(del) {}
    ~FileHandle() override;
    int fd;
    std::string path;
    bool deleteOnClose;
};

// ---- helpers --------------------------------------------------------------------------

// Windows error code for an errno value.
std::uint32_t ErrorFromErrno(int error);
// Host path of a path that may use '\' separators.
std::string HostPath(const char* path);
// Copies text with its terminator into buffer when it fits (returns its length), else
// copies nothing and returns the size needed with the terminator.
std::uint32_t CopyOut(const std::string& text, char* buffer, std::uint32_t size);
// Reads a whole file of at most limit bytes. False with a Windows error code.
bool ReadWholeFile(const std::string& path, std::size_t limit, std::vector<unsigned char>& data,
                   std::uint32_t* error);
std::string Lower(const std::string& text);

}  // namespace platform::detail

namespace platform {

struct LinuxPlatform::State {
    explicit State(std::string objectDirectory);
    ~State();

    std::uint64_t serial;  // tells apart this instance's per-thread records

    std::mutex versionMutex;
    OsVersionInfo version;
    bool versionAvailable = true;

    detail::MutexRegistry mutexes;
    detail::ServiceRegistry services;
    std::mutex hardwareMutex;
    std::unique_ptr<driver::Hardware> hostHardware;

    std::atomic<std::uint64_t> processMask{0};  // 0: the system mask
    std::vector<int> hostCpus;                  // the OS affinity the process started with

    // Last: its objects refer to the registries above.
    detail::HandleTable handles;
};

}  // namespace platform
