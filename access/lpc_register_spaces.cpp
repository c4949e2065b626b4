// The index/data port pair and the AMD northbridge's extended configuration registers.
#include "access/io_space.h"
#include "access/km_driver.h"
#include "access/ravlo_sdk.h"
#include "access/register_spaces.h"

CLPCRegisterSpace::CLPCRegisterSpace(CIOSpace* space, int indexOffset, int dataOffset)
    : CRegisterSpace(space, kIndexData), indexOffset_(indexOffset), dataOffset_(dataOffset) {
    // All spaces of this class share one named lock. If it cannot be created, TakePairLock fails,
    // and with it each register read and write.
    mutex_ = RavloSDK::CreateGlobalMutex(0, kPairLockName);
}

CLPCRegisterSpace::~CLPCRegisterSpace() {
    if (mutex_ == platform::kNullHandle) return;
    platform::Current().ReleaseMutex(mutex_);
    platform::Current().CloseHandle(mutex_);
    mutex_ = platform::kNullHandle;
}

int CLPCRegisterSpace::TakePairLock() {
    if (mutex_ == platform::kNullHandle) return 0;
    platform::Platform& p = platform::Current();
    const std::uint32_t result = p.WaitForSingleObject(mutex_, kPairLockTimeoutMs);
    if (result == platform::kWaitAbandoned) {
        // The holder died between index and data: the pair's state is not known.
        p.ReleaseMutex(mutex_);
        return 0;
    }
    return result == platform::kWaitObject0 ? 1 : 0;
}

// The index write and the data read must stay together under the lock; otherwise another user
// could change the index in between and the wrong register would be read. Without the lock, value
// is left untouched.
int CLPCRegisterSpace::ReadRegister(std::uint8_t index, std::uint8_t& value) {
    CIOSpace* space = GetIOSpace();
    if (space == nullptr || TakePairLock() == 0) return 0;
    value = 0xFF;
    int result = space->WriteByte(indexOffset_, index);
    if (result != 0) result = space->ReadByte(dataOffset_, value);
    // Reached also when the index write failed, so the lock is given back on both paths.
    platform::Current().ReleaseMutex(mutex_);
    return result;
}

int CLPCRegisterSpace::WriteRegister(std::uint8_t index, std::uint8_t value) {
    CIOSpace* space = GetIOSpace();
    if (space == nullptr || TakePairLock() == 0) return 0;
    int result = space->WriteByte(indexOffset_, index);
    if (result != 0) result = space->WriteByte(dataOffset_, value);
    platform::Current().ReleaseMutex(mutex_);
    return result;
}

int CLPCRegisterSpace::Execute(CIORequest* request) {
    if (request == nullptr) return 0;
    const auto index = static_cast<std::uint8_t>(request->offset);
    switch (request->code & 0xF) {
    case CIORequest::kRead: {
        std::uint8_t local = 0xFF;
        const int result = ReadRegister(index, local);
        // Only the low byte is replaced: 0x12345678 with 0xAB read becomes 0x123456AB. A failed
        // read leaves the request's value unchanged, which is why the byte goes through a local.
        if (result != 0) request->value = (request->value & ~0xFFu) | local;
        return result;
    }
    case CIORequest::kWrite:
        return WriteRegister(index, static_cast<std::uint8_t>(request->value));
    default:
        return 0;
    }
}

// Register bits 8 to 11 move up to bits 24 to 27, above the bus number, and the low eight stay in
// place. For bus 0, device 24, function 3, register 0x1A0 the result is 0x8100C3A0.
std::uint32_t AMD_K10_ECS_RegisterSpace::Address(int function, int reg) const {
    const auto r = static_cast<std::uint32_t>(reg);
    return 0x80000000u | (r & 0xF00u) << 16 | (static_cast<std::uint32_t>(bus_) & 0xFFu) << 16 |
           (static_cast<std::uint32_t>(device_) & 0x1Fu) << 11 | (static_cast<std::uint32_t>(function) & 7u) << 8 |
           (r & 0xFFu);
}

int AMD_K10_ECS_RegisterSpace::ReadRegister(int function, int reg, std::uint32_t& value) {
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    return driver->ReadConfigByAddress(Address(function, reg), value);
}

int AMD_K10_ECS_RegisterSpace::WriteRegister(int function, int reg, std::uint32_t value) {
    // Only dword-aligned registers can be written; 0x62, for example, is refused before the driver
    // is asked.
    if ((reg & 3) != 0) return 0;
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    return driver->WriteConfigByAddress(Address(function, reg), value);
}
