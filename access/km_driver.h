// The user-mode side of the kernel driver: platform detection, driver file extraction,
// service install, start, stop and removal, the driver lock and device transactions, and
// every device request with its records, presets and success rules.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class CKMDriver {
public:
    // The client's own result codes; other codes are Windows error codes.
    enum : int {
        kCodeImageNotWritten = 0x5001,
        kCodeUnknownPlatform = 0x5002,
        kCodeNoDriverLock = 0x5003,
    };

    CKMDriver() = default;
    // Releases nothing: the owner calls Release and Unload first.
    virtual ~CKMDriver() = default;
    CKMDriver(const CKMDriver&) = delete;
    CKMDriver& operator=(const CKMDriver&) = delete;

    // Resource ids of the four images (RT_RCDATA); -1 for a missing one.
    void SetImageIds(int vxd, int x86, int x64, int ia64);

    // Creates the driver lock, then opens the device (installing the driver when it is
    // missing and extract is 1). 1/0 with code.
    int Load(const char* baseFolder, int& code, int extract);
    // Driver lock (timeout ms) and open device. 1/0 with code (0x5003 without lock).
    int Acquire(int& code, int timeoutMs);
    // Closes the device and releases the driver lock: 1, else the last error.
    int Release();
    // Under the driver lock: stops and/or deletes the driver; then closes the lock.
    void Unload(int stop, int remove);

    // ---- device requests (inside Acquire ... Release) ----
    int ReadMSR(std::uint32_t msr, std::uint32_t& high, std::uint32_t& low);
    int WriteMSR(std::uint32_t msr, std::uint32_t high, std::uint32_t low);
    int ReadPortByte(std::uint32_t port, std::uint8_t& value);
    int ReadPortWord(std::uint32_t port, std::uint16_t& value);
    int ReadPortDword(std::uint32_t port, std::uint32_t& value);
    int WritePortByte(std::uint32_t port, std::uint32_t value);
    int WritePortWord(std::uint32_t port, std::uint32_t value);
    int WritePortDword(std::uint32_t port, std::uint32_t value);
    int ReadPhysicalMemory(std::uint32_t addressHigh, std::uint32_t addressLow, std::uint32_t size,
                           void* buffer);
    int WritePhysicalDword(std::uint32_t addressHigh, std::uint32_t addressLow, std::uint32_t value);
    int GetDriverVersion(std::uint32_t& version);
    int ReadPCIConfig(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                      std::uint32_t offset, std::uint32_t length, void* buffer);
    int WritePCIConfig(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                       std::uint32_t offset, std::uint32_t length, const void* buffer);
    int ReleaseMapping(std::uint64_t address, std::uint32_t size);
    // Rate of register msr in MHz against a PM timer of frequency Hz at port; negative
    // (-1.0 at the nominal 3579545 Hz) when it cannot be measured.
    float MeasureMSRRate(double frequency, std::uint32_t port, std::uint32_t msr);
    int ReadIA64IdRegisters(std::uint32_t bufferAddress, int& count);
    int CallPAL(std::uint32_t recordAddress);

    // Physical memory by byte and dword (base + offset in 32 bits; the high half as given).
    int ReadPhysicalByte(std::uint32_t addressHigh, std::uint32_t base, std::uint32_t offset,
                         std::uint8_t& value);
    int ReadPhysicalDword(std::uint32_t addressHigh, std::uint32_t base, std::uint32_t offset,
                          std::uint32_t& value);
    int WritePhysicalByte(std::uint32_t addressHigh, std::uint32_t base, std::uint32_t offset,
                          std::uint32_t value);
    int WritePhysicalDwordAt(std::uint32_t addressHigh, std::uint32_t base, std::uint32_t offset,
                             std::uint32_t value);

    // PCI configuration by mechanism #1 (0xCF8 address, 0xCFC data), restoring 0xCF8.
    static std::uint32_t ConfigAddress(std::uint32_t bus, std::uint32_t device,
                                       std::uint32_t function, std::uint32_t offset);
    int ReadConfigByAddress(std::uint32_t address, std::uint32_t& value);
    int ReadConfigByPorts(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                          std::uint32_t offset, std::uint32_t& value);
    int WriteConfigByAddress(std::uint32_t address, std::uint32_t value);
    int WriteConfigByPorts(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                           std::uint32_t offset, std::uint32_t value);

    static platform::Handle CreateGlobalMutex(int initialOwner, const char* name);
    static platform::Handle CreateSecureMutex(int initialOwner, const char* fullName);

    // Read access for the owner.
    int PlatformId() const { return platformId_; }
    int MajorVersion() const { return majorVersion_; }
    int MinorVersion() const { return minorVersion_; }
    int ProcessorArchitecture() const { return processorArchitecture_; }
    int IsWow64() const { return wow64_; }
    int IsIA64() const { return ia64_; }
    bool HasDriverLock() const { return driverLock_ != platform::kNullHandle; }
    bool IsDeviceOpen() const { return device_ != platform::kInvalidHandle; }
    const char* DriverFolder() const { return driverFolder_; }
    const char* DriverFileName() const { return driverFileName_; }
    const char* ServiceName() const { return serviceName_; }
    const char* MessageText() const { return messageText_; }
    std::uint32_t& DriverVersionStorage() { return driverVersion_; }

private:
    void DetectPlatform();
    int OpenDevice(int& code);
    // CreateFile of the device path formatted with the service name.
    [[gnu::format(printf, 2, 0)]] platform::Handle OpenNamedDevice(
        const char* format, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
        std::uint32_t flags, int& code);
    platform::Handle OpenDeviceFile(int& code);
    int InstallDriver(int& code);
    int ExtractDriverFile(int resourceId, std::uint32_t attributes);
    int PreparePrivateFolder();
    int CreateDriverService(int& code);
    int StartDriverService(int& code);
    int StopDriverService();
    int DeleteDriverService();
    int UninstallDriver(int stop, int remove);
    int DeleteDriverFile();
    void CloseDevice();
    int OpenVxD(int& code);
    platform::Handle OpenVxDFile(int& code);
    int InstallVxD(int& code);
    void RemoveVxD();

    // One device request; false without a request when the device is closed.
    bool Request(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize);
    // The NT request (answer of ntOutSize bytes) or the 9x one (answer of 40 bytes, so
    // answer must hold 40); fails on other platforms and for vxdCode 0 on 9x.
    bool Send(std::uint32_t ntCode, std::uint32_t vxdCode, const void* in, std::uint32_t inSize,
              void* answer, std::uint32_t ntOutSize);
    int WritePort(std::uint32_t ntCode, std::uint32_t vxdCode, std::uint32_t port,
                  std::uint32_t value);
    template <class T>
    int ReadPortAs(std::uint32_t ntCode, std::uint32_t vxdCode, std::uint32_t port, T& value);
    bool IsNT() const { return platformId_ == platform::kPlatformNT; }
    bool Is9x() const { return platformId_ == platform::kPlatformWin9x; }

    char currentFolder_[512] = {};
    platform::Handle device_ = platform::kInvalidHandle;
    platform::Handle serviceManager_ = platform::kNullHandle;
    int extract_ = 0;
    char computerName_[512] = {};
    char baseFolder_[512] = {};
    char driverFolder_[512] = {};
    char resourceModule_[512] = {};
    char driverFileName_[256] = {};
    char serviceName_[64] = {};
    int platformId_ = -1;
    int majorVersion_ = -1;
    int minorVersion_ = -1;
    int wow64_ = 0;
    int ia64_ = 0;
    int processorArchitecture_ = -1;
    platform::Handle driverLock_ = platform::kNullHandle;
    std::uint64_t reserved_[2] = {};
    char messageText_[512] = {};
    std::uint32_t driverVersion_ = 0xFFFFFFFFu;
    int openedAfterInstall_ = 0;
    int vxdImageId_ = -1;
    int x86ImageId_ = -1;
    int x64ImageId_ = -1;
    int ia64ImageId_ = -1;
};
