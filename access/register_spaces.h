// Sets of numbered configuration registers reached in one particular way: PCI
// configuration space by the driver's requests or by mechanism #1, PCI Express
// configuration space in a memory window, an index/data port pair, and the AMD
// northbridge's extended configuration registers. Execute carries out a request record.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class CIOSpace;

class CIORequest {
public:
    enum : int {
        kPCIRequest = 3,
        kGroupDword = 0x40,
        kGroupBlock = 0x100,
        kRead = 1,
        kWrite = 2,
        kReadDword = 0x41,
        kWriteDword = 0x42,
        kReadBlock = 0x101,
        kWriteBlock = 0x102,
    };

    CIORequest() = default;
    virtual ~CIORequest() = default;
    CIORequest(const CIORequest&) = delete;
    CIORequest& operator=(const CIORequest&) = delete;
    virtual void Reset() {}

    int kind = -1;
    int code = -1;  // group in bits 15:4, operation in bits 3:0
    int offset = -1;
    std::uint32_t value = 0;  // the dword, or a block's byte count
    std::uint64_t buffer = 0;  // address of the caller's block
};

class CPCIRequest : public CIORequest {
public:
    CPCIRequest() { kind = kPCIRequest; }

    int bus = -1;
    int device = -1;
    int function = -1;
};

class CRegisterSpace {
public:
    enum : int { kIndexData = 1, kPCI = 2, kPCIExpress = 3, kAMDExtended = 18 };

    CRegisterSpace(CIOSpace* space, int kind) : kind_(kind), space_(space) {}
    virtual ~CRegisterSpace() = default;
    CRegisterSpace(const CRegisterSpace&) = delete;
    CRegisterSpace& operator=(const CRegisterSpace&) = delete;

    // The I/O space's values; -1 without one.
    virtual int GetAddressHigh();
    virtual int GetBase();
    virtual int GetSize();
    virtual int Execute(CIORequest* request);
    virtual void Refresh() {}

    int GetKind() const { return kind_; }
    CIOSpace* GetIOSpace() const { return space_; }

protected:
    platform::Handle mutex_ = platform::kNullHandle;

private:
    int kind_;
    CIOSpace* space_;  // owned by the library's I/O-space list
};

// PCI configuration space through the driver's configuration requests.
class CPCIRegisterSpace : public CRegisterSpace {
public:
    explicit CPCIRegisterSpace(CIOSpace* space = nullptr) : CRegisterSpace(space, kPCI) {}

    int Execute(CIORequest* request) override;
    // value := all ones first.
    virtual int ReadConfig(int bus, int device, int function, int offset, std::uint32_t& value);
    virtual int WriteConfig(int bus, int device, int function, int offset, std::uint32_t value);
};

// PCI configuration space by mechanism #1 (0xCF8/0xCFC): offsets 0 to 0xFF.
class CPCIRegisterSpace_2 : public CPCIRegisterSpace {
public:
    explicit CPCIRegisterSpace_2(CIOSpace* space = nullptr) : CPCIRegisterSpace(space) {}

    // Block reads go byte by byte and report whether every byte was read.
    int Execute(CIORequest* request) override;
    int ReadConfig(int bus, int device, int function, int offset, std::uint32_t& value) override;
    int WriteConfig(int bus, int device, int function, int offset, std::uint32_t value) override;
};

// PCI Express configuration space in its memory window (4 KB per function).
class CPCIExpressRegisterSpace : public CRegisterSpace {
public:
    explicit CPCIExpressRegisterSpace(CIOSpace* window) : CRegisterSpace(window, kPCIExpress) {}

    // Block reads only.
    int Execute(CIORequest* request) override;
    // A new request the caller owns; null when none could be made.
    virtual CPCIRequest* CreateRequest();
    int ReadConfig(int bus, int device, int function, int offset, std::uint32_t& value);
    int WriteConfig(int bus, int device, int function, int offset, std::uint32_t value);

    // Window offset of a function's configuration register.
    static std::uint32_t Location(int bus, int device, int function, int offset);
};

// An index/data port pair, serialised with every other user by the system-wide mutex
// "Access_ISABUS.HTP.Method".
class CLPCRegisterSpace : public CRegisterSpace {
public:
    static constexpr const char* kPairLockName = "Access_ISABUS.HTP.Method";
    static constexpr std::uint32_t kPairLockTimeoutMs = 1000;

    CLPCRegisterSpace(CIOSpace* space, int indexOffset, int dataOffset);
    ~CLPCRegisterSpace() override;

    int Execute(CIORequest* request) override;
    // 0 when the pair lock is not had within 1000 ms; value is then unchanged.
    int ReadRegister(std::uint8_t index, std::uint8_t& value);
    int WriteRegister(std::uint8_t index, std::uint8_t value);

    int GetIndexOffset() const { return indexOffset_; }
    int GetDataOffset() const { return dataOffset_; }

private:
    int TakePairLock();

    int indexOffset_;
    int dataOffset_;
};

// The AMD northbridge's extended configuration registers (0x100 to 0xFFF) by mechanism
// #1, reachable once the northbridge's extended-configuration enable is set.
class AMD_K10_ECS_RegisterSpace : public CRegisterSpace {
public:
    AMD_K10_ECS_RegisterSpace(int bus, int device)
        : CRegisterSpace(nullptr, kAMDExtended), bus_(bus), device_(device) {}

    int ReadRegister(int function, int reg, std::uint32_t& value);
    int WriteRegister(int function, int reg, std::uint32_t value);

    // Register bits 11:8 go to address bits 27:24 (AMD BKDG, family 10h, "IOCF8").
    std::uint32_t Address(int function, int reg) const;
    int GetBus() const { return bus_; }
    int GetDevice() const { return device_; }

private:
    int bus_;
    int device_;
};
