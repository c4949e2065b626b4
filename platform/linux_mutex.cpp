// Mutexes with the Windows rules across threads and processes. Each named mutex is a
// robust, recursive, process-shared pthread mutex in a small file of the object folder.
// Every opener holds a shared flock on that file; a creator that can take the exclusive
// flock knows no live process holds the name and starts the object afresh, so the claim of
// a killed process never outlives it. Creation is serialised by a flock on ".lock".
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/linux_internal.h"

namespace platform {
namespace detail {

struct SharedMutex {
    std::uint32_t magic;
    std::uint32_t layout;
    pthread_mutex_t mutex;
};

namespace {

constexpr std::uint32_t kMagic = 0x4D584456;  // "VDXM"
constexpr std::size_t kMapSize = 4096;
static_assert(sizeof(SharedMutex) <= kMapSize);

std::atomic<std::uint64_t> g_threadSerials{0};

// Unique for the life of the process, unlike thread ids.
std::uint64_t ThreadSerial() {
    thread_local std::uint64_t serial = ++g_threadSerials;
    return serial;
}

bool InitMutex(SharedMutex* shared, bool processShared) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (processShared) pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    int rc = pthread_mutex_init(&shared->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) return false;
    shared->layout = std::uint32_t(sizeof(SharedMutex));
    shared->magic = kMagic;
    return true;
}

int LockUntil(pthread_mutex_t* mutex, std::uint32_t timeoutMs) {
    if (timeoutMs == 0) return pthread_mutex_trylock(mutex);
    if (timeoutMs == kInfinite) return pthread_mutex_lock(mutex);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not see the ownership that a timed lock answering EOWNERDEAD
    // gives, so the sanitizer build polls with trylock instead.
    for (std::uint32_t waited = 0;; ++waited) {
        int rc = pthread_mutex_trylock(mutex);
        if (rc != EBUSY || waited >= timeoutMs) return rc;
        timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
#endif
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += time_t(timeoutMs / 1000);
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    int rc;
    do rc = pthread_mutex_timedlock(mutex, &deadline);
    while (rc == EINTR);
    return rc;
}

int FlockRetry(int fd, int operation) {
    int rc;
    do rc = flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// Owned by the user, not a link, nobody else may read or write it.
bool PrivateObject(int fd, bool directory) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    bool kindOk = directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    return kindOk && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

MutexCore::~MutexCore() {
    // A mutex still held here stays mapped for good: the holder's robust list links
    // through it, and freeing it would corrupt that list.
    if (owner_.load() != 0) return;
    if (mapped_) {
        munmap(shared_, kMapSize);
        if (fd_ >= 0) close(fd_);
    } else {
        pthread_mutex_destroy(&shared_->mutex);
        delete shared_;
    }
}

std::uint32_t MutexCore::Wait(std::uint32_t timeoutMs) {
    const std::uint64_t me = ThreadSerial();
    int rc = LockUntil(&shared_->mutex, timeoutMs);
    switch (rc) {
    case 0:
        if (owner_.load() == me) {
            ++depth_;
        } else {
            owner_.store(me);
            depth_ = 1;
        }
        return kWaitObject0;
    case EOWNERDEAD:  // the holder ended holding it: ours now, reported once
        pthread_mutex_consistent(&shared_->mutex);
        owner_.store(me);
        depth_ = 1;
        return kWaitAbandoned;
    case EBUSY:
    case ETIMEDOUT:
        return kWaitTimeout;
    case EAGAIN:  // recursion limit
        SetLastError(kErrorNoSystemResources);
        return kWaitFailed;
    default:
        SetLastError(rc == ENOTRECOVERABLE ? kErrorInvalidHandle : kErrorGenFailure);
        return kWaitFailed;
    }
}

bool MutexCore::Release() {
    if (owner_.load() != ThreadSerial()) {
        SetLastError(kErrorNotOwner);
        return false;
    }
    if (--depth_ == 0) owner_.store(0);
    if (pthread_mutex_unlock(&shared_->mutex) != 0) {
        SetLastError(kErrorNotOwner);
        return false;
    }
    return true;
}

std::shared_ptr<MutexCore> CreateUnnamedMutex(bool initialOwner, std::uint32_t* error) {
    auto* shared = new SharedMutex{};
    if (!InitMutex(shared, false)) {
        delete shared;
        *error = kErrorNoSystemResources;
        return nullptr;
    }
    auto core = std::make_shared<MutexCore>(shared, -1, false);
    if (initialOwner) core->Wait(0);
    return core;
}

std::string MutexFileName(const std::string& name) {
    static const char kGlobal[] = "Global\\";
    static const char kLocal[] = "Local\\";
    std::string out = "l.";
    std::string rest = name;
    if (name.rfind(kGlobal, 0) == 0) {
        out = "g.";
        rest = name.substr(sizeof kGlobal - 1);
    } else if (name.rfind(kLocal, 0) == 0) {
        rest = name.substr(sizeof kLocal - 1);
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : rest) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (out.size() > 200) {  // file names end at 255 bytes: keep a prefix and a hash
        std::uint64_t hash = 1469598103934665603ull;
        for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
        out.resize(180);
        out += '~';
        for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 15];
    }
    return out;
}

MutexRegistry::~MutexRegistry() {
    if (lockFd_ >= 0) close(lockFd_);
    if (dirFd_ >= 0) close(dirFd_);
}

bool MutexRegistry::EnsureDirectory(std::uint32_t* error) {
    if (dirFd_ >= 0) return true;
    if (mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = errno == ENOENT ? kErrorPathNotFound : ErrorFromErrno(errno);
        return false;
    }
    int fd = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !PrivateObject(fd, true)) {
        if (fd >= 0) close(fd);
        *error = kErrorAccessDenied;
        return false;
    }
    int lockFd = openat(fd, ".lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0 || !PrivateObject(lockFd, false)) {
        if (lockFd >= 0) close(lockFd);
        close(fd);
        *error = kErrorAccessDenied;
        return false;
    }
    dirFd_ = fd;
    lockFd_ = lockFd;
    return true;
}

std::shared_ptr<MutexCore> MutexRegistry::Open(const std::string& name, bool initialOwner,
                                               bool* existed, std::uint32_t* error) {
    const std::string file = MutexFileName(name);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = named_.begin(); it != named_.end();)
        it = it->second.expired() ? named_.erase(it) : std::next(it);
    if (auto it = named_.find(file); it != named_.end()) {
        if (auto alive = it->second.lock()) {
            *existed = true;  // an existing mutex is opened, never taken
            return alive;
        }
    }
    if (!EnsureDirectory(error)) return nullptr;
    // Held for a moment by each creator; a holder that never lets go (stopped by a
    // debugger, say) makes the creation fail instead of hanging it.
    int tries = 0;
    while (FlockRetry(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || ++tries > 5000) {
            *error = errno == EWOULDBLOCK ? kErrorSharingViolation : ErrorFromErrno(errno);
            return nullptr;
        }
        timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
    auto core = OpenFile(file, initialOwner, existed, error);
    FlockRetry(lockFd_, LOCK_UN);
    if (core) named_[file] = core;
    return core;
}

std::shared_ptr<MutexCore> MutexRegistry::OpenFile(const std::string& file, bool initialOwner,
                                                   bool* existed, std::uint32_t* error) {
    int fd = openat(dirFd_, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno == ELOOP ? kErrorAccessDenied : ErrorFromErrno(errno);
        return nullptr;
    }
    auto fail = [&](std::uint32_t code, void* map) -> std::shared_ptr<MutexCore> {
        if (map) munmap(map, kMapSize);
        close(fd);
        *error = code;
        return nullptr;
    };
    if (!PrivateObject(fd, false)) return fail(kErrorAccessDenied, nullptr);
    // Only taken under ".lock", so no other creator can slip in between.
    const bool fresh = FlockRetry(fd, LOCK_EX | LOCK_NB) == 0;
    if (!fresh && errno != EWOULDBLOCK) return fail(ErrorFromErrno(errno), nullptr);
    if (fresh) {
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, off_t(kMapSize)) != 0)
            return fail(ErrorFromErrno(errno), nullptr);
    } else {
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_size < off_t(kMapSize)) return fail(kErrorInvalidHandle, nullptr);
    }
    void* map = mmap(nullptr, kMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return fail(kErrorNotEnoughMemory, nullptr);
    auto* shared = static_cast<SharedMutex*>(map);
    if (fresh ? !InitMutex(shared, true)
              : (shared->magic != kMagic || shared->layout != sizeof(SharedMutex)))
        return fail(fresh ? kErrorNoSystemResources : kErrorInvalidHandle, map);
    if (FlockRetry(fd, LOCK_SH | LOCK_NB) != 0) return fail(ErrorFromErrno(errno), map);
    auto core = std::make_shared<MutexCore>(shared, fd, true);
    if (fresh && initialOwner) core->Wait(0);
    *existed = !fresh;
    return core;
}

}  // namespace detail

Handle LinuxPlatform::CreateMutex(bool initialOwner, const char* name) {
    bool existed = false;
    std::uint32_t error = kErrorGenFailure;
    std::shared_ptr<detail::MutexCore> core =
        (name == nullptr || name[0] == '\0') ? detail::CreateUnnamedMutex(initialOwner, &error)
                                             : state_->mutexes.Open(name, initialOwner, &existed, &error);
    if (!core) {
        SetLastError(error);
        return kNullHandle;
    }
    Handle h = state_->handles.Add(std::make_shared<detail::MutexHandle>(std::move(core)));
    SetLastError(existed ? kErrorAlreadyExists : kErrorSuccess);
    return h;
}

bool LinuxPlatform::ReleaseMutex(Handle handle) {
    auto object = state_->handles.Get(handle, {detail::Kind::kMutex});
    if (!object) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    return detail::As<detail::MutexHandle>(object)->core->Release();
}

}  // namespace platform
