/*
 * Turns a plain mutex name into the form the running Windows version needs and creates the mutex
 * under it. CreateGlobalMutex gets the version from QueryVersion and the name from
 * GlobalMutexName, then creates directly on 9x or through CreateSecureMutex on NT. Nothing is kept
 * between calls; besides the handle, the thread's last error carries the outcome.
 */
#include "access/global_mutex.h"

#include "access/text.h"

namespace ravlo {

bool QueryVersion(platform::OsVersionInfo& version) {
    platform::Platform& p = platform::Current();
    version = platform::OsVersionInfo{};
    if (p.GetVersionEx(version, true)) return true;
    // Zeroed again so that nothing a failed extended query wrote shows up in the basic answer.
    version = platform::OsVersionInfo{};
    if (p.GetVersionEx(version, false)) return true;
    version = platform::OsVersionInfo{};
    return false;
}

bool GlobalMutexName(const platform::OsVersionInfo& version, const char* name, char* fullName,
                     int size) {
    if (name == nullptr) return false;
    if (version.platformId == platform::kPlatformWin9x)
        return FormatText(fullName, size, "%s", name) == 1;
    if (version.platformId != platform::kPlatformNT) return false;
    // The minor version counts for major 5 alone: 5.0 gives "zelk", while 5.1 and 6.0 both give
    // "Global\zelk".
    const bool bare = version.majorVersion < 5 ||
                      (version.majorVersion == 5 && version.minorVersion == 0);
    return FormatText(fullName, size, bare ? "%s" : "Global\\%s", name) == 1;
}

platform::Handle CreateGlobalMutex(bool initialOwner, const char* name) {
    platform::OsVersionInfo version;
    QueryVersion(version);
    char fullName[256];
    if (!GlobalMutexName(version, name, fullName, sizeof fullName)) {
        // The second code also covers a name that did not fit fullName.
        platform::SetLastError(name == nullptr ? platform::kErrorInvalidParameter
                                               : platform::kErrorNotSupported);
        return platform::kNullHandle;
    }
    if (version.platformId == platform::kPlatformWin9x)
        return platform::Current().CreateMutex(initialOwner, fullName);
    return CreateSecureMutex(initialOwner, fullName);
}

platform::Handle CreateSecureMutex(bool initialOwner, const char* fullName) {
    const platform::Handle handle = platform::Current().CreateMutex(initialOwner, fullName);
    const std::uint32_t error = platform::GetLastError();
    // Freeing the descriptor's parts would overwrite the last error; give the creation's
    // back so that the caller can test it for ERROR_ALREADY_EXISTS.
    if (handle != platform::kNullHandle) platform::SetLastError(error);
    return handle;
}

}  // namespace ravlo
