// Files, folders and the program's own paths. Paths may use '\' or '/'; the share mode
// among this system's own openers is kept with flock: an opener that allows no sharing
// holds the file exclusively, every other opener holds it shared.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux_internal.h"

namespace platform {

namespace {

// ENOENT means 2 when the folder exists and 3 when it does not, as Windows tells them.
std::uint32_t MissingError(const std::string& path) {
    auto slash = path.find_last_of('/');
    // A bare name lies in the current folder, so only the file itself can be missing.
    if (slash == std::string::npos) return kErrorFileNotFound;
    // "/a" has its slash at 0 and gives "/", while "a/b/c" gives "a/b".
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kErrorFileNotFound : kErrorPathNotFound;
}

// Only ENOENT needs the path, to tell a missing file from a missing folder; other errors map
// directly.
std::uint32_t PathError(int error, const std::string& path) {
    return error == ENOENT ? MissingError(path) : detail::ErrorFromErrno(error);
}

bool FailWith(std::uint32_t code) {
    SetLastError(code);
    return false;
}

// The kind filter in Get is what makes the static cast in As valid. The returned reference keeps
// the descriptor open during a call even if the handle is removed meanwhile.
std::shared_ptr<detail::FileHandle> FileOf(detail::HandleTable& handles, Handle handle) {
    auto object = handles.Get(handle, {detail::Kind::kFile});
    return object ? detail::As<detail::FileHandle>(object) : nullptr;
}

// Shared by DeleteFile and RemoveDirectory, which differ only in the system call they pass as
// remove.
bool RemovePath(const char* path, int (*remove)(const char*)) {
    if (path == nullptr) return FailWith(kErrorInvalidParameter);
    const std::string host = detail::HostPath(path);
    if (remove(host.c_str()) != 0) return FailWith(PathError(errno, host));
    return true;
}

// Repeats an open that a signal interrupted. The mode 0666, reduced by the umask, matters only
// when flags hold O_CREAT.
int OpenRetry(const char* path, int flags) {
    int fd;
    do fd = open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

namespace detail {
// Runs when the last reference goes, which may be later than the handle's removal from the table.
// The name is unlinked while the descriptor still holds its flock; closing then lets go of the
// lock.
FileHandle::~FileHandle() {
    if (deleteOnClose) unlink(path.c_str());
    close(fd);
}
}  // namespace detail

Handle LinuxPlatform::CreateFile(const char* path, std::uint32_t access, std::uint32_t share,
                                 std::uint32_t disposition, std::uint32_t flags) {
    if (path == nullptr || path[0] == '\0') {
        SetLastError(path ? kErrorPathNotFound : kErrorInvalidParameter);
        return kInvalidHandle;
    }
    const std::string host = detail::HostPath(path);
    // rfind with position 0 matches only at the start. The 4 characters of the prefix are cut off
    // and the rest goes to OpenDevice as the name.
    if (host.rfind("//./", 0) == 0) return OpenDevice(host.substr(4));
    return OpenFile(host.c_str(), access, share, disposition, flags);
}

// Works in a fixed order: open or create, refuse folders, take the share lock, truncate, then
// register the handle. Each failure after the open closes the descriptor, since no FileHandle owns
// it yet.
Handle LinuxPlatform::OpenFile(const char* host, std::uint32_t access, std::uint32_t share,
                               std::uint32_t disposition, std::uint32_t flags) {
    const bool reading = access & kGenericRead, writing = access & kGenericWrite;
    // Without read or write access the file is opened read-only, which is enough for fstat and
    // flock.
    int mode = O_CLOEXEC | (reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY);
    bool creates = false, truncates = false;
    switch (disposition) {
    case kCreateNew: creates = true; break;
    case kCreateAlways: creates = truncates = true; break;
    case kOpenAlways: creates = true; break;
    case kOpenExisting: break;
    case kTruncateExisting:
        if (!writing) return SetLastError(kErrorInvalidParameter), kInvalidHandle;
        truncates = true;
        break;
    default: return SetLastError(kErrorInvalidParameter), kInvalidHandle;
    }
    bool existed = true;
    // O_EXCL makes the open succeed only if this call created the file, which a plain O_CREAT
    // would not tell. The result decides on truncation and on the last error below.
    int fd = creates ? OpenRetry(host, mode | O_CREAT | O_EXCL) : -1;
    if (fd >= 0) {
        existed = false;
    } else if (!creates || errno == EEXIST) {
        // With kCreateNew an existing file is a failure; the other creating dispositions go on and
        // open it. Errors other than EEXIST skip this branch with fd still negative.
        if (disposition == kCreateNew) return SetLastError(kErrorFileExists), kInvalidHandle;
        fd = OpenRetry(host, mode);
    }
    if (fd < 0) return SetLastError(PathError(errno, host)), kInvalidHandle;

    struct stat st {};
    // Linux lets a folder be opened read-only, so it has to be refused here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return SetLastError(kErrorAccessDenied), kInvalidHandle;
    }
    // Sharing before truncation: a file held by another opener must stay intact.
    if (flock(fd, (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        // LOCK_NB makes a conflicting opener fail at once instead of waiting for the holder.
        close(fd);
        return SetLastError(kErrorSharingViolation), kInvalidHandle;
    }
    // A file created just now is already empty and needs no truncation.
    if (truncates && existed && ftruncate(fd, 0) != 0) {
        // Saved first because close may overwrite errno.
        int error = errno;
        close(fd);
        return SetLastError(detail::ErrorFromErrno(error)), kInvalidHandle;
    }
    // The FileHandle owns fd from here on, and its destructor closes it.
    Handle h = state_->handles.Add(
        std::make_shared<detail::FileHandle>(fd, host, (flags & kFileFlagDeleteOnClose) != 0));
    // Windows tells a caller that CREATE_ALWAYS or OPEN_ALWAYS met an existing file.
    SetLastError(existed && (disposition == kCreateAlways || disposition == kOpenAlways) ? kErrorAlreadyExists
                                                                                        : kErrorSuccess);
    return h;
}

// Moves size bytes through step (read or write) in as many calls as it takes; a read
// ends early at the end of the file, a write that moves nothing means a full disk.
template <class Byte, class Step>
bool Transfer(detail::HandleTable& handles, Handle file, Byte* bytes, std::uint32_t size, std::uint32_t* moved,
              Step step, bool reading) {
    // Cleared before the checks so that the count is defined on each failure path.
    if (moved) *moved = 0;
    auto f = FileOf(handles, file);
    if (!f) return FailWith(kErrorInvalidHandle);
    if (bytes == nullptr && size > 0) return FailWith(kErrorInvalidParameter);
    std::uint32_t done = 0;
    // A request of 10000 bytes of which step moves 4096 goes on at offset 4096 with 5904 left. A
    // size of 0 succeeds without a system call, but still needs a valid handle.
    while (done < size) {
        ssize_t n = step(f->fd, bytes + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        // The handle was found, so EBADF means that its descriptor was not opened for this
        // direction, such as reading from a write-only file.
        if (n < 0) return FailWith(errno == EBADF ? kErrorAccessDenied : detail::ErrorFromErrno(errno));
        if (n == 0) return reading ? true : FailWith(kErrorDiskFull);
        done += std::uint32_t(n);
        // Updated each round, so bytes moved before a later error are still reported.
        if (moved) *moved = done;
    }
    return true;
}

// End of file is a success with a count below size, or 0, so callers must look at *read. Reads and
// writes on one handle share the descriptor's file position.
bool LinuxPlatform::ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* read) {
    return Transfer(state_->handles, file, static_cast<unsigned char*>(buffer), size, read, ::read, true);
}

bool LinuxPlatform::WriteFile(Handle file, const void* data, std::uint32_t size, std::uint32_t* written) {
    return Transfer(state_->handles, file, static_cast<const unsigned char*>(data), size, written, ::write, false);
}

bool LinuxPlatform::FlushFileBuffers(Handle file) {
    auto f = FileOf(state_->handles, file);
    if (!f) return FailWith(kErrorInvalidHandle);
    // fsync gives EINVAL for objects that cannot be synced, such as pipes; that counts as flushed.
    if (fsync(f->fd) != 0 && errno != EINVAL) return FailWith(detail::ErrorFromErrno(errno));
    return true;
}

// unlink refuses a folder with EISDIR, which is reported as access denied.
bool LinuxPlatform::DeleteFile(const char* path) { return RemovePath(path, unlink); }

bool LinuxPlatform::MoveFileEx(const char* from, const char* to, std::uint32_t flags) {
    if (from == nullptr || to == nullptr) return FailWith(kErrorInvalidParameter);
    const std::string source = detail::HostPath(from), target = detail::HostPath(to);
    // With RENAME_NOREPLACE the kernel tests for the target and renames in one step, so no file
    // can appear in between; an existing target gives EEXIST. Neither call copies data, so a move
    // to another file system fails with kErrorNotSameDevice.
    int rc = (flags & kMoveFileReplaceExisting)
                 ? rename(source.c_str(), target.c_str())
                 : renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0) return FailWith(PathError(errno, errno == ENOENT ? source : target));
    return true;
}

// For mkdir ENOENT means a missing parent, so it maps straight to kErrorPathNotFound without the
// lookup in PathError. An existing name fails with kErrorAlreadyExists.
bool LinuxPlatform::CreateDirectory(const char* path) {
    if (path == nullptr) return FailWith(kErrorInvalidParameter);
    const std::string host = detail::HostPath(path);
    // Only the owner writes a new folder, as a folder under the user's profile on Windows.
    if (mkdir(host.c_str(), 0755) != 0)
        return FailWith(errno == ENOENT ? kErrorPathNotFound : detail::ErrorFromErrno(errno));
    return true;
}

bool LinuxPlatform::IsPrivateDirectory(const char* path) {
    if (path == nullptr) return FailWith(kErrorInvalidParameter);
    // lstat follows a link whose path ends in a slash, so trailing slashes are dropped to examine
    // the link itself. The root "/" keeps its only one.
    std::string host = detail::HostPath(path);
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0) return FailWith(PathError(errno, host));
    // A symbolic link fails S_ISDIR even when it points to a folder. The owner must be the
    // effective user; mode 0755 passes, 0775 fails for its group write bit.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return FailWith(kErrorAccessDenied);
    return true;
}

// rmdir removes only an empty folder; otherwise the error is kErrorDirNotEmpty.
bool LinuxPlatform::RemoveDirectory(const char* path) { return RemovePath(path, rmdir); }

std::uint32_t LinuxPlatform::GetCurrentDirectory(char* buffer, std::uint32_t size) {
    std::vector<char> path(PATH_MAX);
    while (getcwd(path.data(), path.size()) == nullptr) {
        // Only ERANGE, a buffer too small, is worth another try. The size is tested before
        // doubling, so the last attempt uses 2 MiB.
        if (errno != ERANGE || path.size() > (1u << 20)) {
            SetLastError(detail::ErrorFromErrno(errno));
            return 0;
        }
        path.resize(path.size() * 2);
    }
    return detail::CopyOut(path.data(), buffer, size);
}

std::uint32_t LinuxPlatform::GetTempPath(char* buffer, std::uint32_t size) {
    const char* tmp = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored. Either way path is not empty, which back() below
    // needs.
    std::string path = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    if (path.back() != '/') path += '/';
    // "/tmp/" returns 5 when size is at least 6, else 6 with nothing copied.
    return detail::CopyOut(path, buffer, size);
}

std::uint32_t LinuxPlatform::GetModuleFileName(char* buffer, std::uint32_t size) {
    std::vector<char> path(PATH_MAX);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) {
            SetLastError(detail::ErrorFromErrno(errno));
            return 0;
        }
        // readlink cuts a long path silently and adds no terminator. Only a count below the buffer
        // size proves the path complete; an equal count leads to a retry with twice the room.
        if (std::size_t(n) < path.size()) {
            std::uint32_t result = detail::CopyOut(std::string(path.data(), std::size_t(n)), buffer, size);
            // CopyOut returns n when it copied and n + 1 when it did not. For a 12-character path,
            // a buffer of 13 gives 12, and one of 12 gives 13 and sets the error.
            if (result > 0 && std::size_t(result) > std::size_t(n)) SetLastError(kErrorInsufficientBuffer);
            return result;
        }
        if (path.size() > (1u << 16)) {
            SetLastError(kErrorFilenameTooLong);
            return 0;
        }
        path.resize(path.size() * 2);
    }
}

bool LinuxPlatform::GetComputerName(char* buffer, std::uint32_t* size) {
    if (size == nullptr) return FailWith(kErrorInvalidParameter);
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is not offered to gethostname, so the zeroed array stays terminated for
    // strlen.
    if (gethostname(name, sizeof name - 1) != 0) return FailWith(detail::ErrorFromErrno(errno));
    const auto length = std::uint32_t(std::strlen(name));
    // *size is the room on entry. For the name "host", a room of 4 fails and sets *size to 5; a
    // room of 5 succeeds and sets it to 4, the length without the terminator.
    if (buffer == nullptr || *size < length + 1) {
        *size = length + 1;
        return FailWith(kErrorBufferOverflow);
    }
    std::memcpy(buffer, name, length + 1);
    *size = length;
    return true;
}

}  // namespace platform
