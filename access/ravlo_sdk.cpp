#include "access/ravlo_sdk.h"

#include <cstdint>

#include "access/global_mutex.h"

RavloSDK::RavloSDK() {
    libraryLock_ = CreateGlobalMutex(0, "RavloSDK");
    alreadyExisted_ = platform::GetLastError() == platform::kErrorAlreadyExists ? 1 : 0;
}

RavloSDK::~RavloSDK() {
    if (libraryLock_ != platform::kNullHandle) {
        platform::Current().ReleaseMutex(libraryLock_);
        platform::Current().CloseHandle(libraryLock_);
        libraryLock_ = platform::kNullHandle;
    }
}

int RavloSDK::Lock(int& code, int timeoutMs) {
    platform::Platform& p = platform::Current();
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

int RavloSDK::CharSum(const char* text) {
    std::uint32_t sum = 0;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c)
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c)));
    return static_cast<int>(sum);
}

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
