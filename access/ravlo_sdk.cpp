/*
 * Creates and destroys the single library object, which owns one list for each kind of hardware
 * object and a named mutex as the library lock. GetInstance makes the object on first use;
 * ReleaseInstance deletes it, after which another GetInstance starts afresh. Lock and Unlock must
 * be called by the same thread, because Windows lets only a mutex's owner release it. Other code
 * reaches the driver client through ravlo::Driver, which goes by way of the same object.
 */
#include "access/ravlo_sdk.h"

#include <cstdint>
#include <new>

#include "access/commands.h"
#include "access/devices.h"
#include "access/global_mutex.h"
#include "access/io_space.h"
#include "access/register_spaces.h"
#include "access/sensors.h"
#include "access/timers.h"

namespace {

RavloSDK* instance = nullptr;
char emptyText[1] = {};

// Gives null when memory runs out instead of throwing, so users of a list must check it first.
template <class T>
CTList<T>* NewList() {
    return new (std::nothrow) CTList<T>;
}

template <class T>
void DeleteList(CTList<T>*& list) {
    if (list == nullptr) return;
    list->DeleteAll();
    delete list;
    list = nullptr;
}

}  // namespace

RavloSDK* RavloSDK::GetInstance() {
    // The first call comes from the main thread before any worker runs.
    if (instance == nullptr) instance = new (std::nothrow) RavloSDK;
    return instance;
}

void RavloSDK::ReleaseInstance() {
    if (instance == nullptr) return;
    delete instance;
    instance = nullptr;
}

const char* RavloSDK::GetEmptyText() { return emptyText; }

RavloSDK::RavloSDK() {
    interfaces_ = NewList<CInterface>();
    ioSpaces_ = NewList<CIOSpace>();
    registerSpaces_ = NewList<CRegisterSpace>();
    devices_ = NewList<CDevice>();
    timers_ = NewList<CTimer>();
    sensors_ = NewList<CSensor>();
    commands_ = NewList<CCommand>();
    memoryMaps_ = NewList<CMemoryMap>();
    libraryLock_ = CreateGlobalMutex(0, "RavloSDK");
    // The error must be read straight after the mutex is created, since a later system call could
    // overwrite it. Windows sets it even though the creation itself succeeds.
    alreadyExisted_ = platform::GetLastError() == platform::kErrorAlreadyExists ? 1 : 0;
    emptyText[0] = '\0';
}

RavloSDK::~RavloSDK() {
    // No destructor below touches another list's objects, so this order is safe although
    // register spaces and timers outlive the I/O spaces they refer to.
    DeleteList(devices_);
    DeleteList(ioSpaces_);
    DeleteList(registerSpaces_);
    DeleteList(interfaces_);
    DeleteList(timers_);
    DeleteList(sensors_);
    DeleteList(commands_);
    DeleteList(memoryMaps_);
    // These point at objects that went with the interface list, so they are cleared rather than
    // left dangling.
    pciInterface_ = acpiInterface_ = cpuInterface_ = dmiInterface_ = nullptr;
    if (libraryLock_ != platform::kNullHandle) {
        platform::Current().ReleaseMutex(libraryLock_);
        platform::Current().CloseHandle(libraryLock_);
        libraryLock_ = platform::kNullHandle;
    }
}

int RavloSDK::Lock(int& code, int timeoutMs) {
    platform::Platform& p = platform::Current();
    // A timeout of -1 becomes 0xFFFFFFFF in the cast, which Windows takes as waiting without
    // limit.
    const std::uint32_t result = p.WaitForSingleObject(libraryLock_, static_cast<std::uint32_t>(timeoutMs));
    code = static_cast<int>(result);
    if (result == platform::kWaitObject0) return 1;
    if (result == platform::kWaitAbandoned) {
        // The wait made this thread the owner: give the lock back, report the abandonment.
        p.ReleaseMutex(libraryLock_);
        return 0;
    }
    if (result == platform::kWaitFailed) code = static_cast<int>(platform::GetLastError());
    return 0;
}

int RavloSDK::Unlock() { return platform::Current().ReleaseMutex(libraryLock_) ? 1 : 0; }

platform::Handle RavloSDK::CreateGlobalMutex(int initialOwner, const char* name) {
    return ravlo::CreateGlobalMutex(initialOwner != 0, name);
}

platform::Handle RavloSDK::CreateSecureMutex(int initialOwner, const char* fullName) {
    return ravlo::CreateSecureMutex(initialOwner != 0, fullName);
}

// Bytes from 0x80 up count as negative, so 0xE9 adds -23, whatever the compiler's default sign of
// char. The unsigned sum wraps without undefined behaviour; null or empty text gives 0.
int RavloSDK::CharSum(const char* text) {
    std::uint32_t sum = 0;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c)
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c)));
    return static_cast<int>(sum);
}

// Each character is added before the shift, and the shift runs from 0 to 5 and starts over. "AB"
// gives 65 << 0 = 65, then (65 + 66) << 1 = 262.
int RavloSDK::RotatingHash(const char* text) {
    std::uint32_t h = 0;
    unsigned shift = 0;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        h = (h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c))))
            << shift;
        if (++shift == 6) shift = 0;
    }
    return static_cast<int>(h);
}

namespace ravlo {

// Asking for the driver also creates the library object when there is none yet. Callers must
// expect null.
CKMDriver* Driver() {
    RavloSDK* sdk = RavloSDK::GetInstance();
    return sdk != nullptr ? sdk->GetDriver() : nullptr;
}

}  // namespace ravlo
