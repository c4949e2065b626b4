// The library object: the library lock and the static text fingerprints. The owning lists,
// the interfaces and the instance handling join it as the library grows.
#pragma once

#include "platform/platform.h"

class RavloSDK {
public:
    // Creates the library lock "RavloSDK" (not owned).
    RavloSDK();
    virtual ~RavloSDK();
    RavloSDK(const RavloSDK&) = delete;
    RavloSDK& operator=(const RavloSDK&) = delete;

    // Waits for the library lock. 1 obtained; else 0 with code 0x80 (abandoned; the lock
    // is released again at once), 0x102 (time-out) or the wait's Windows error.
    int Lock(int& code, int timeoutMs);
    // ReleaseMutex on the library lock, 1/0.
    int Unlock();

    static platform::Handle CreateGlobalMutex(int initialOwner, const char* name);
    static platform::Handle CreateSecureMutex(int initialOwner, const char* fullName);

    // Fingerprints of a firmware text; characters count as signed 8-bit values.
    static int CharSum(const char* text);
    static int RotatingHash(const char* text);

    // 1 when the library lock existed already (another library instance made it).
    int AlreadyExisted() const { return alreadyExisted_; }
    platform::Handle LibraryLock() const { return libraryLock_; }

private:
    int reserved0_ = 0;
    int alreadyExisted_ = 0;
    platform::Handle libraryLock_ = platform::kNullHandle;
};
