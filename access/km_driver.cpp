/*
 * Finds out the platform, creates the driver lock and takes the driver through load, open, close
 * and unload. Load comes first, since it sets the platform ids, the service name and the lock the
 * other steps rely on. A successful Acquire returns with the lock held and the device open, and
 * needs a Release on the same thread, because a mutex belongs to the thread that took it. A
 * missing driver is installed on the way, when opening its device reports file not found. Unload
 * closes the lock, and Acquire then fails until the next Load.
 */
#include "access/km_driver.h"

#include "access/global_mutex.h"
#include "access/text.h"

using platform::Current;
using platform::Handle;

namespace {
constexpr int kLoadTimeoutMs = 2000;
// When this runs out, Unload leaves the driver as it is but still closes the lock.
constexpr int kUnloadTimeoutMs = 10000;
}  // namespace

void CKMDriver::SetImageIds(int vxd, int x86, int x64, int ia64) {
    vxdImageId_ = vxd;
    x86ImageId_ = x86;
    x64ImageId_ = x64;
    ia64ImageId_ = ia64;
}

Handle CKMDriver::CreateGlobalMutex(int initialOwner, const char* name) {
    return ravlo::CreateGlobalMutex(initialOwner != 0, name);
}

Handle CKMDriver::CreateSecureMutex(int initialOwner, const char* fullName) {
    return ravlo::CreateSecureMutex(initialOwner != 0, fullName);
}

void CKMDriver::DetectPlatform() {
    platform::OsVersionInfo version;
    // On failure the fields keep their values; the initial -1 is neither NT nor 9x, so a first
    // Load ends with kCodeUnknownPlatform.
    if (!ravlo::QueryVersion(version)) return;
    platformId_ = static_cast<int>(version.platformId);
    majorVersion_ = static_cast<int>(version.majorVersion);
    minorVersion_ = static_cast<int>(version.minorVersion);

    platform::Platform& p = Current();
    if (!p.HasNativeSystemInfo()) return;
    platform::SystemInfo info;
    p.GetNativeSystemInfo(info);
    processorArchitecture_ = info.processorArchitecture;
    // The native call reports the machine's architecture even to a 32-bit process, so AMD64 alone
    // does not tell how this process runs; the WOW64 query does.
    if (info.processorArchitecture == platform::kArchAMD64) {
        bool wow64 = false;
        if (p.HasIsWow64Process() && p.IsWow64Process(wow64)) wow64_ = wow64 ? 1 : 0;
    } else if (info.processorArchitecture == platform::kArchIA64) {
        ia64_ = 1;
    }
}

int CKMDriver::Load(const char* baseFolder, int& code, int extract) {
    platform::Platform& p = Current();
    const std::uint32_t n = p.GetCurrentDirectory(currentFolder_, sizeof currentFolder_);
    // When the buffer is too small the call returns the size it needs, so 512 or more means no
    // usable path was stored.
    if (n == 0 || n >= sizeof currentFolder_) currentFolder_[0] = '\0';
    DetectPlatform();

    // A repeated Load would otherwise leak the handle of the one before.
    if (driverLock_ != platform::kNullHandle) p.CloseHandle(driverLock_);
    // Created unowned, so this process has to win it through Acquire like any other.
    driverLock_ = CreateGlobalMutex(0, "zelk");

    extract_ = extract;
    int result = 0;
    // A folder cut short would name another place: refuse it instead.
    if (FormatText(baseFolder_, sizeof baseFolder_, "%s",
                   baseFolder != nullptr ? baseFolder : currentFolder_) == 0) {
        code = platform::kErrorFilenameTooLong;
    } else {
        // The per-driver folder is made by the extraction itself (see ExtractDriverFile).
        FormatText(driverFolder_, sizeof driverFolder_, "%s", baseFolder_);
        FormatText(driverFileName_, sizeof driverFileName_, "%s", "zelk135");
        if (Is9x()) {
            FormatText(driverFileName_, sizeof driverFileName_, "%s", "zelk.vxd");
            FormatText(serviceName_, sizeof serviceName_, "%s", "zelk");
            result = InstallVxD(code);
        } else if (IsNT()) {
            // The service name doubles as the device name: OpenDeviceFile makes "\\.\zelk135" of
            // it, so it must be set before Acquire. The file name becomes "zelk135_x64.sys".
            FormatText(serviceName_, sizeof serviceName_, "%s", "zelk135");
            AppendText(driverFileName_, sizeof driverFileName_, "%s", "_x64.sys");
            // A trial transaction: it installs the driver if needed and proves that the device
            // opens. The driver stays in place while the device and the lock are given back.
            result = Acquire(code, kLoadTimeoutMs);
            Release();
        } else {
            code = kCodeUnknownPlatform;
        }
    }
    // Clears away what a failed load may have left and closes the lock, so HasDriverLock is false
    // afterwards.
    if (result == 0) Unload(1, 1);
    openedAfterInstall_ = 0;
    return result;
}

int CKMDriver::Acquire(int& code, int timeoutMs) {
    if (driverLock_ == platform::kNullHandle) {
        code = kCodeNoDriverLock;
        return 0;
    }
    platform::Platform& p = Current();
    const std::uint32_t wait = p.WaitForSingleObject(driverLock_, static_cast<std::uint32_t>(timeoutMs));
    int result = 0;
    if (wait == platform::kWaitObject0) {
        if (IsNT())
            result = OpenDevice(code);
        else if (Is9x())
            result = OpenVxD(code);
        else
            code = kCodeUnknownPlatform;
    } else if (wait == platform::kWaitFailed) {
        code = static_cast<int>(platform::GetLastError());
    } else {
        // Here code is the wait result itself, not a Windows error: a timeout (0x102 in Win32) or
        // an abandoned lock (0x80).
        code = static_cast<int>(wait);
    }
    // A failed transaction leaves the lock free again, abandoned waits included.
    if (result == 0) p.ReleaseMutex(driverLock_);
    return result;
}

int CKMDriver::Release() {
    // Closed while the lock is still held, so the next owner does not meet this client's open
    // handle.
    CloseDevice();
    if (Current().ReleaseMutex(driverLock_)) return 1;
    return static_cast<int>(platform::GetLastError());
}

void CKMDriver::Unload(int stop, int remove) {
    platform::Platform& p = Current();
    // Makes a second Unload do nothing, since the first one clears driverLock_.
    if (driverLock_ == platform::kNullHandle) return;
    const std::uint32_t wait = p.WaitForSingleObject(driverLock_, kUnloadTimeoutMs);
    if (wait == platform::kWaitObject0) {
        if (Is9x())
            RemoveVxD();
        else if (IsNT())
            UninstallDriver(stop, remove);
        p.ReleaseMutex(driverLock_);
    } else if (wait == platform::kWaitAbandoned) {
        // The wait made this thread the owner; the driver's state is unknown, so nothing
        // is stopped or removed, but the lock must not stay held.
        p.ReleaseMutex(driverLock_);
    }
    p.CloseHandle(driverLock_);
    driverLock_ = platform::kNullHandle;
}

Handle CKMDriver::OpenNamedDevice(const char* format, std::uint32_t access, std::uint32_t share,
                                  std::uint32_t disposition, std::uint32_t flags, int& code) {
    char path[512];
    if (FormatText(path, sizeof path, format, serviceName_) == 0) {
        code = platform::kErrorFilenameTooLong;
        return platform::kInvalidHandle;
    }
    const Handle h = Current().CreateFile(path, access, share, disposition, flags);
    // OpenDevice and OpenVxD test this code to decide whether to install, so it has to be read
    // right after CreateFile.
    code = h == platform::kInvalidHandle ? static_cast<int>(platform::GetLastError()) : 0;
    return h;
}

Handle CKMDriver::OpenDeviceFile(int& code) {
    return OpenNamedDevice("\\\\.\\%s", platform::kGenericRead, platform::kFileShareRead,
                           platform::kOpenExisting, 0, code);
}

int CKMDriver::OpenDevice(int& code) {
    Handle h = OpenDeviceFile(code);
    // Only a missing device leads to an install; another error, such as access denied, goes back
    // to the caller unchanged. There is one retry, and if the install itself fails, its code is
    // the one reported.
    if (h == platform::kInvalidHandle && code == static_cast<int>(platform::kErrorFileNotFound) &&
        InstallDriver(code)) {
        h = OpenDeviceFile(code);
        if (h != platform::kInvalidHandle) openedAfterInstall_ = 1;
    }
    if (h == platform::kInvalidHandle) return 0;
    device_ = h;
    return 1;
}

void CKMDriver::CloseDevice() {
    if (device_ == platform::kInvalidHandle) return;
    Current().CloseHandle(device_);
    // Reset so that a repeated close does nothing and IsDeviceOpen tells the truth.
    device_ = platform::kInvalidHandle;
}

// Opening the device with delete-on-close is how a dynamic VxD is loaded and unloaded.
Handle CKMDriver::OpenVxDFile(int& code) {
    return OpenNamedDevice("\\\\.\\%s.vxd", 0, 0, platform::kCreateNew,
                           platform::kFileFlagDeleteOnClose, code);
}

int CKMDriver::OpenVxD(int& code) {
    // Same single retry as in OpenDevice, but openedAfterInstall_ is left alone.
    Handle h = OpenVxDFile(code);
    if (h == platform::kInvalidHandle && code == static_cast<int>(platform::kErrorFileNotFound) &&
        InstallVxD(code))
        h = OpenVxDFile(code);
    if (h == platform::kInvalidHandle) return 0;
    device_ = h;
    return 1;
}
