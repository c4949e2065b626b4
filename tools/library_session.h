// The library opened the way the monitor opens it: the driver client loaded (the driver
// installed from the program's image when its device is missing), the library lock and
// the driver lock taken, the driver's version checked, the DMI, PCI, ACPI and processor
// interfaces created, both locks released. Close undoes it in the monitor's order.
#pragma once

class CKMDriver;
class RavloSDK;

namespace tools {

class LibrarySession {
public:
    LibrarySession() = default;
    ~LibrarySession();
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    // 1 when the library is open; else 0 with the driver client's or the lock's code
    // (1 for a driver of the wrong version).
    int Open(const char* tempFolder, int& code);
    void Close();

    RavloSDK* Library() const { return library_; }
    CKMDriver* Driver() const { return driver_; }
    // Both locks, for a look at the live values; 1 when both were obtained.
    int Lock();
    void Unlock();

private:
    CKMDriver* driver_ = nullptr;
    RavloSDK* library_ = nullptr;
    bool libraryLocked_ = false;
};

}  // namespace tools
