// The library object: one per process, reached through GetInstance. It holds the library
// lock, the driver client and the owning lists of every hardware object the library
// makes, creates the four interfaces, finds shared objects, restores the saved hardware
// settings on Close and deletes everything when it is destroyed.
#pragma once

#include "access/tlist.h"
#include "platform/platform.h"

class CCommand;
class CDevice;
class CInterface;
class CIOSpace;
class CKMDriver;
class CMemoryMap;
class CRegisterSpace;
class CSensor;
class CTimer;

class RavloSDK {
public:
    static RavloSDK* GetInstance();
    static void ReleaseInstance();

    // Creates the library lock "RavloSDK" (not owned) and the empty lists.
    RavloSDK();
    // Deletes every listed object: devices, I/O spaces, register spaces, interfaces,
    // timers, sensors, commands, memory maps; then closes the library lock.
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

    // The text the processor model's name getters give when they have none.
    static const char* GetEmptyText();

    // The driver client (not owned).
    void SetDriver(CKMDriver* driver) { driver_ = driver; }
    CKMDriver* GetDriver() const { return driver_; }

    // Each returns the interface's Init result (the DMI interface's Scan); an interface
    // whose Init fails is deleted and not listed.
    int CreatePCIInterface();
    int CreateACPIInterface(int boardHash, int boardSum, int flags);
    int CreateCPUInterface(int flags);
    int CreateDMIInterface();
    CInterface* GetPCIInterface() const { return pciInterface_; }
    CInterface* GetACPIInterface() const { return acpiInterface_; }
    CInterface* GetCPUInterface() const { return cpuInterface_; }
    CInterface* GetDMIInterface() const { return dmiInterface_; }

    // The owning lists; others append their objects. Any may be null when it could not
    // be made.
    CTList<CCommand>* GetCommandList() const { return commands_; }
    CTList<CMemoryMap>* GetMemoryMapList() const { return memoryMaps_; }
    CTList<CIOSpace>* GetIOSpaceList() const { return ioSpaces_; }
    CTList<CRegisterSpace>* GetRegisterSpaceList() const { return registerSpaces_; }
    CTList<CInterface>* GetInterfaceList() const { return interfaces_; }
    CTList<CDevice>* GetDeviceList() const { return devices_; }
    CTList<CTimer>* GetTimerList() const { return timers_; }
    CTList<CSensor>* GetSensorList() const { return sensors_; }

    // The first space at that address whose kind matches (kind -1: any kind); else null.
    CIOSpace* FindIOSpace(int addressHigh, int base, int kind);
    CRegisterSpace* FindRegisterSpace(int addressHigh, int base, int kind);
    // Counts the objects of a kind; with an out list (emptied first) also lists them
    // there without handing them over.
    int CollectRegisterSpaces(int kind, CTList<CRegisterSpace>* out);
    int CollectTimers(int kind, CTList<CTimer>* out);
    CTimer* FindACPITimer();
    CTimer* FindPerformanceTimer();
    CTimer* FindHPETTimer();

    // Restores every command, releases every memory map and closes every interface, in
    // that order; deletes nothing. The caller holds the driver transaction.
    void Close();

    // 1 when the library lock existed already (another library instance made it).
    int AlreadyExisted() const { return alreadyExisted_; }
    platform::Handle LibraryLock() const { return libraryLock_; }

private:
    // Init of a constructed interface: listed and kept in field on success, else deleted.
    int AdoptInterface(CInterface* created, CInterface*& field);

    int reserved0_ = 0;
    int alreadyExisted_ = 0;
    platform::Handle libraryLock_ = platform::kNullHandle;
    CTList<CCommand>* commands_ = nullptr;
    CTList<CMemoryMap>* memoryMaps_ = nullptr;
    CKMDriver* driver_ = nullptr;
    CTList<CIOSpace>* ioSpaces_ = nullptr;
    CTList<CRegisterSpace>* registerSpaces_ = nullptr;
    CTList<CInterface>* interfaces_ = nullptr;
    CTList<CDevice>* devices_ = nullptr;
    CTList<CTimer>* timers_ = nullptr;
    CTList<CSensor>* sensors_ = nullptr;
    CInterface* pciInterface_ = nullptr;
    CInterface* acpiInterface_ = nullptr;
    CInterface* cpuInterface_ = nullptr;
    void* reserved1_ = nullptr;
    CInterface* dmiInterface_ = nullptr;
    void* reserved2_ = nullptr;
};

namespace ravlo {

// The library's driver client, or null before SetDriver.
CKMDriver* Driver();

// How the library object makes its interfaces. Each interface's area supplies its maker;
// a null maker (or a null result) counts as an interface whose Init failed.
struct InterfaceMakers {
    CInterface* (*pci)() = nullptr;
    CInterface* (*acpi)(int boardHash, int boardSum, int flags) = nullptr;
    CInterface* (*cpu)(int flags) = nullptr;
    CInterface* (*dmi)() = nullptr;
    // The DMI interface's Scan, which takes the place of its Init.
    int (*dmiScan)(CInterface* dmi) = nullptr;
};
const InterfaceMakers& DefaultInterfaceMakers();
// Replaces the makers (tests); returns the previous ones.
InterfaceMakers SetInterfaceMakers(const InterfaceMakers& makers);

}  // namespace ravlo
