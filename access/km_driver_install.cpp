// The driver client's install and removal: the driver file, the kernel service, and the
// Windows 9x VxD.
#include <cstring>

#include "access/km_driver.h"
#include "access/text.h"

using platform::Current;
using platform::Handle;

namespace {
constexpr std::uint32_t kUninstallSettleMs = 200;

// An empty stored name becomes null, which the Windows service API takes as the local machine, so
// a failed name lookup still leads to a usable connection.
const char* MachineName(const char* computerName) {
    return computerName[0] != '\0' ? computerName : nullptr;
}
}  // namespace

// The order matters: both service steps work through serviceManager_, so it is opened first; the
// image is written before the service that names its path is created; the start comes last. The
// result is 1 only when the driver was started or was already running. On 0, code holds a Windows
// error or kCodeImageNotWritten.
int CKMDriver::InstallDriver(int& code) {
    platform::Platform& p = Current();
    std::uint32_t size = sizeof computerName_;
    if (!p.GetComputerName(computerName_, &size)) computerName_[0] = '\0';
    serviceManager_ = p.OpenSCManager(MachineName(computerName_), nullptr,
                                      platform::kScManagerAllAccess);
    if (serviceManager_ == platform::kNullHandle) {
        code = static_cast<int>(platform::GetLastError());
        return 0;
    }
    if (extract_ && !ExtractDriverFile(x64ImageId_, platform::kFileAttributeNormal)) {
        p.CloseServiceHandle(serviceManager_);
        serviceManager_ = platform::kNullHandle;
        code = kCodeImageNotWritten;
        return 0;
    }
    int result = CreateDriverService(code);
    if (result) {
        result = StartDriverService(code);
        // A service whose driver would not start is not left registered. The result of the
        // deletion is dropped so that code keeps the start error.
        if (!result) DeleteDriverService();
    }
    p.CloseServiceHandle(serviceManager_);
    serviceManager_ = platform::kNullHandle;
    // A started kernel driver no longer needs its file.
    if (extract_) DeleteDriverFile();
    return result;
}

// The driver file goes into a folder of its own under the base folder, one that nobody
// else can write into: the base folder is normally the temporary folder, and whatever sat
// at the driver file's path would otherwise be installed to run in the kernel.
int CKMDriver::PreparePrivateFolder() {
    platform::Platform& p = Current();
    // The path is built in a local buffer and reaches driverFolder_ only after the checks below,
    // so a refused folder does not become the one that later steps write to.
    char candidate[512];
    if (FormatText(candidate, sizeof candidate, "%s\\zelk135\\", baseFolder_) == 0) return 0;
    // A folder left by an earlier run is accepted at this point; IsPrivateDirectory then decides
    // whether it may be used.
    if (!p.CreateDirectory(candidate) && platform::GetLastError() != platform::kErrorAlreadyExists)
        return 0;
    // Checked also when just created: a planted link or someone else's folder is refused.
    if (!p.IsPrivateDirectory(candidate)) return 0;
    return FormatText(driverFolder_, sizeof driverFolder_, "%s", candidate);
}

// Returns 1 only when the whole image is on disk. The resource is found before the folder is
// prepared, so a missing image leaves nothing to clean up, while a failed create or write goes
// through DeleteDriverFile. The id -1 means there is no image to write.
int CKMDriver::ExtractDriverFile(int resourceId, std::uint32_t attributes) {
    if (resourceId == -1) return 0;
    platform::Platform& p = Current();
    Handle module = platform::kNullHandle;
    // A module named in resourceModule_ takes precedence. Without one, Windows 9x looks the module
    // up by its file name, and other systems pass null, which stands for the process's executable.
    if (resourceModule_[0] != '\0') {
        module = p.GetModuleHandle(resourceModule_);
    } else if (Is9x()) {
        char self[512];
        const std::uint32_t n = p.GetModuleFileName(self, sizeof self);
        // A length equal to the buffer size means the name was cut, so it is not used; module then
        // stays null and the extraction fails.
        if (n > 0 && n < sizeof self) module = p.GetModuleHandle(self);
    } else {
        module = p.GetModuleHandle(nullptr);
    }
    if (module == platform::kNullHandle) return 0;
    const platform::Resource* image = p.FindResource(module, resourceId, platform::kRtRcData);
    if (image == nullptr || image->data == nullptr || image->size == 0) return 0;

    if (!PreparePrivateFolder()) return 0;
    // Written every time: a file already there is never trusted.
    char path[512];
    Handle file = platform::kInvalidHandle;
    if (FormatText(path, sizeof path, "%s\\%s", driverFolder_, driverFileName_)) {
        const std::uint32_t access = platform::kGenericRead | platform::kGenericWrite;
        file = p.CreateFile(path, access, 0, platform::kCreateAlways, attributes);
        if (file == platform::kInvalidHandle) {
            // An old file can refuse to be overwritten, for example because of its attributes, so
            // it is deleted and the creation is tried once more.
            p.DeleteFile(path);
            file = p.CreateFile(path, access, 0, platform::kCreateAlways, attributes);
        }
    }
    if (file == platform::kInvalidHandle) {
        DeleteDriverFile();
        return 0;
    }
    std::uint32_t written = 0;
    const bool whole = p.WriteFile(file, image->data, image->size, &written) &&
                       written == image->size;
    // The handle has to be closed before DeleteDriverFile runs: the file was opened without
    // sharing, and Windows refuses to delete it while it is open.
    p.CloseHandle(file);
    if (!whole) {
        DeleteDriverFile();  // a cut image must not be installed
        return 0;
    }
    return 1;
}

// The new service's handle is closed at once, because StartDriverService opens the service again
// by name. A failed close counts as a failure here, whereas in StartDriverService it only changes
// code.
int CKMDriver::CreateDriverService(int& code) {
    platform::Platform& p = Current();
    char binary[512];
    // PreparePrivateFolder ends the folder in a backslash, but a folder set in another way may
    // lack one. "C:\T\zelk135\" and "x.sys" are joined as they are, while "C:\T" gets a separator
    // added. Testing n first keeps an empty folder from indexing before the array.
    const std::size_t n = std::strlen(driverFolder_);
    const bool separated = n > 0 && driverFolder_[n - 1] == '\\';
    if (FormatText(binary, sizeof binary, separated ? "%s%s" : "%s\\%s", driverFolder_,
                   driverFileName_) == 0) {
        code = platform::kErrorFilenameTooLong;
        return 0;
    }
    const Handle service = p.CreateService(
        serviceManager_, serviceName_, serviceName_, platform::kServiceAllAccess,
        platform::kServiceKernelDriver, platform::kServiceDemandStart,
        platform::kServiceErrorNormal, binary);
    if (service != platform::kNullHandle) {
        const bool closed = p.CloseServiceHandle(service);
        code = closed ? 0 : static_cast<int>(platform::GetLastError());
        return closed ? 1 : 0;
    }
    const std::uint32_t error = platform::GetLastError();
    if (error == platform::kErrorServiceExists) {
        code = 0;  // reused as it is, with the binary path it was created with
        return 1;
    }
    code = static_cast<int>(error);
    return 0;
}

// A driver that is already running counts as started. A failed close leaves the result at 1 but
// puts its error in code, so callers must judge by the return value and not by code.
int CKMDriver::StartDriverService(int& code) {
    platform::Platform& p = Current();
    const Handle service = p.OpenService(serviceManager_, serviceName_, platform::kServiceAllAccess);
    if (service == platform::kNullHandle) {
        code = static_cast<int>(platform::GetLastError());
        return 0;
    }
    int result = 1;
    code = 0;
    if (!p.StartService(service)) {
        const std::uint32_t error = platform::GetLastError();
        if (error != platform::kErrorServiceAlreadyRunning) {
            code = static_cast<int>(error);
            result = 0;
        }
    }
    if (!p.CloseServiceHandle(service)) code = static_cast<int>(platform::GetLastError());
    return result;
}

// Returns 0 or a Windows error, the opposite sense of the install methods, where 1 is success.
// Windows only marks a service for deletion while it still runs or has open handles, so a running
// driver should be stopped first.
int CKMDriver::DeleteDriverService() {
    platform::Platform& p = Current();
    const Handle service = p.OpenService(serviceManager_, serviceName_, platform::kServiceAllAccess);
    if (service == platform::kNullHandle) return static_cast<int>(platform::GetLastError());
    int code = p.DeleteService(service) ? 0 : static_cast<int>(platform::GetLastError());
    if (!p.CloseServiceHandle(service)) code = static_cast<int>(platform::GetLastError());
    return code;
}

int CKMDriver::StopDriverService() {
    platform::Platform& p = Current();
    const Handle service = p.OpenService(serviceManager_, serviceName_, platform::kServiceAllAccess);
    if (service == platform::kNullHandle) return static_cast<int>(platform::GetLastError());
    int code = 0;
    platform::ServiceStatus status;
    if (!p.ControlService(service, platform::kServiceControlInterrogate, status)) {
        code = static_cast<int>(platform::GetLastError());  // a stopped service answers so
    } else if (status.currentState != platform::kServiceStopped) {
        if (!p.ControlService(service, platform::kServiceControlStop, status)) {
            code = static_cast<int>(platform::GetLastError());
        } else if (status.currentState == platform::kServiceStopPending) {
            // A driver cannot unload while its device is open.
            CloseDevice();
            // With this client's device handle closed, the stop is asked for again. The result is
            // ignored because the first request was already accepted.
            p.ControlService(service, platform::kServiceControlStop, status);
        }
    }
    if (!p.CloseServiceHandle(service)) code = static_cast<int>(platform::GetLastError());
    return code;
}

// Opens the manager anew, since InstallDriver closes its own handle before returning. With both
// flags set the stop comes before the deletion, and the deletion's code replaces the stop's; an
// error on closing the manager replaces either.
int CKMDriver::UninstallDriver(int stop, int remove) {
    platform::Platform& p = Current();
    serviceManager_ = p.OpenSCManager(MachineName(computerName_), nullptr,
                                      platform::kScManagerAllAccess);
    if (serviceManager_ == platform::kNullHandle) return static_cast<int>(platform::GetLastError());
    int code = 0;
    if (stop) code = StopDriverService();
    if (remove) code = DeleteDriverService();
    if (!p.CloseServiceHandle(serviceManager_)) code = static_cast<int>(platform::GetLastError());
    serviceManager_ = platform::kNullHandle;
    p.Sleep(kUninstallSettleMs);
    return code;
}

// The file goes first because RemoveDirectory takes only an empty folder. When the folder is
// removed as well, the return value is that of RemoveDirectory alone.
int CKMDriver::DeleteDriverFile() {
    platform::Platform& p = Current();
    char path[512];
    if (FormatText(path, sizeof path, "%s\\%s", driverFolder_, driverFileName_) == 0) return 0;
    int result = p.DeleteFile(path) ? 1 : 0;
    // Only the per-driver folder is removed, never the base folder itself.
    if (std::strlen(driverFolder_) > std::strlen(baseFolder_)) {
        result = p.RemoveDirectory(driverFolder_) ? 1 : 0;
    }
    return result;
}

// No service is involved: success means only that the VxD file is in place, or that extract_ is
// off. Unlike InstallDriver, this method leaves the file on disk, where it stays until RemoveVxD.
int CKMDriver::InstallVxD(int& code) {
    if (extract_ && !ExtractDriverFile(vxdImageId_, platform::kFileAttributeHidden)) {
        code = kCodeImageNotWritten;
        return 0;
    }
    code = 0;
    return 1;
}

void CKMDriver::RemoveVxD() {
    if (extract_) DeleteDriverFile();
}
