// The handle table and the small helpers of LinuxPlatform's source files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/linux_internal.h"

namespace platform::detail {

namespace {
bool OfKind(const Object& object, std::initializer_list<Kind> kinds) {
    for (Kind k : kinds)
        if (object.kind == k) return true;
    return false;
}
}  // namespace

// The table shares ownership of the object from here on. The first handle is 0x100, the next
// 0x104.
Handle HandleTable::Add(std::shared_ptr<Object> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    Handle h = next_;
    next_ += 4;  // like Windows: handles are multiples of 4
    objects_.emplace(h, std::move(object));
    return h;
}

std::shared_ptr<Object> HandleTable::Get(Handle handle, std::initializer_list<Kind> kinds) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(handle);
    if (it == objects_.end() || !OfKind(*it->second, kinds)) return nullptr;
    // The caller gets its own reference, so the object outlives a Remove or Clear that another
    // thread runs meanwhile.
    return it->second;
}

std::shared_ptr<Object> HandleTable::Remove(Handle handle, std::initializer_list<Kind> kinds) {
    std::shared_ptr<Object> object;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(handle);
        // A handle of the wrong kind stays in the table untouched, just as an unknown one changes
        // nothing.
        if (it == objects_.end() || !OfKind(*it->second, kinds)) return nullptr;
        object = std::move(it->second);
        objects_.erase(it);
    }
    return object;  // destroyed by the caller, outside the table's lock
}

void HandleTable::Clear() {
    // Declared outside the locked block so that the objects are destroyed after the mutex is
    // released; their destructors close files and call into the service registry.
    std::unordered_map<Handle, std::shared_ptr<Object>> objects;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        objects.swap(objects_);
    }
}

std::uint32_t ErrorFromErrno(int error) {
    switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EXDEV: return kErrorNotSameDevice;
    case EBUSY:
    case ETXTBSY:
    // A flock or other non-blocking call that would have to wait means someone else holds the
    // file.
    case EWOULDBLOCK: return kErrorSharingViolation;
    case EEXIST: return kErrorAlreadyExists;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    default: return kErrorGenFailure;
    }
}

std::string HostPath(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

std::uint32_t CopyOut(const std::string& text, char* buffer, std::uint32_t size) {
    // Keeps size() + 1 within 32 bits; such a text gives 0 and copies nothing.
    if (text.size() >= 0xFFFFFFFFu) return 0;
    const auto needed = std::uint32_t(text.size() + 1);
    // For "abc" needed is 4: a buffer of 4 is filled and 3 returned, a buffer of 3 is left alone
    // and 4 returned. A result below size therefore means the text was copied.
    if (buffer == nullptr || size < needed) return needed;
    std::memcpy(buffer, text.c_str(), needed);
    return needed - 1;
}

// Reads until read returns 0 instead of asking for the size first, so files that report size 0, as
// many under /proc do, work too. error must not be null. After a failure data may still hold the
// chunks read before it.
bool ReadWholeFile(const std::string& path, std::size_t limit, std::vector<unsigned char>& data,
                   std::uint32_t* error) {
    data.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return false;
    }
    unsigned char chunk[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = ErrorFromErrno(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // Checked before the append, so data never grows past limit; a file of exactly limit bytes
        // passes.
        if (data.size() + std::size_t(n) > limit) {
            *error = kErrorNotEnoughMemory;
            ok = false;
            break;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    close(fd);
    if (ok) *error = 0;
    return ok;
}

std::string Lower(const std::string& text) {
    std::string out = text;
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace platform::detail
