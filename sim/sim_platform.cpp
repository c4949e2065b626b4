/*
 * Puts a simulated machine behind the platform interface. Processor, clock and firmware table
 * calls are answered from the machine, whereas device and service calls first consult its fault
 * list and otherwise go on to LinuxPlatform. Driver requests come back to the machine through
 * hardware_, which DeviceHardware hands out. Faults of the lock kind are different: the
 * constructor starts a thread for each, which holds a named mutex for a set time.
 */
#include "sim/sim_platform.h"

#include <chrono>
#include <cstring>
#include <future>


namespace sim {

using namespace platform;

namespace {
constexpr std::uint32_t kErrorNotFound = 1168;  // ERROR_NOT_FOUND
constexpr std::uint32_t kTickBase = 3600000;    // the machine booted an hour ago
}  // namespace

// hardware_ keeps a reference to *machine_ and a lambda over this, so machine_ must be initialized
// before it and the object must stay at its address.
SimPlatform::SimPlatform(std::unique_ptr<Machine> machine, const Profile& profile)
    : machine_(std::move(machine)), hardware_(*machine_, [this] { return EffectiveProcessor(); }) {
    for (const auto& f : profile.faults)
        if (f.kind == FaultEntry::kLock) HoldMutex(f.name, f.holdMs);
}

// The holder threads use this object, so they are joined before it goes away. Destruction can
// therefore take as long as the longest remaining hold.
SimPlatform::~SimPlatform() {
    std::lock_guard<std::mutex> lock(holdersMutex_);
    for (auto& t : holders_) t.join();
}

// Returns null when the profile can't be loaded or the machine can't be built; both steps get
// error to report into.
std::unique_ptr<SimPlatform> SimPlatform::FromProfile(const std::string& path, bool virtualClock,
                                                      std::string* error) {
    Profile profile;
    if (!LoadProfile(path, profile, error)) return nullptr;
    auto machine = Machine::Build(profile, virtualClock, error);
    if (!machine) return nullptr;
    return std::make_unique<SimPlatform>(std::move(machine), profile);
}

// Returns once the new thread owns the mutex, or false if it couldn't get it, so a caller that
// sees true knows the name is already taken. Waiting, sleeping and releasing share one thread
// because a mutex has to be released by its owner.
bool SimPlatform::HoldMutex(const std::string& name, std::uint32_t ms) {
    auto held = std::make_shared<std::promise<bool>>();
    auto ready = held->get_future();
    std::lock_guard<std::mutex> lock(holdersMutex_);
    // name and ms are captured by copy because the thread runs on after this call returns; the
    // shared promise likewise lives until both sides are done.
    holders_.emplace_back([this, name, ms, held] {
        Handle h = CreateMutex(false, name.c_str());
        bool ok = h != kNullHandle && WaitForSingleObject(h, kInfinite) != kWaitFailed;
        // Reported before the sleep; otherwise HoldMutex would block for the whole hold time.
        held->set_value(ok);
        if (!ok) {
            if (h) CloseHandle(h);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // other threads wait in real time
        ReleaseMutex(h);
        CloseHandle(h);
    });
    return ready.get();
}

void SimPlatform::Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]) {
    machine_->Cpuid(EffectiveProcessor(), leaf, subleaf, regs);
}

std::uint64_t SimPlatform::ReadTimeStampCounter() { return machine_->ReadTsc(EffectiveProcessor()); }

// Counts in units of 100 ns, which must agree with the 10000000 that QueryPerformanceFrequency
// reports: 1 ms is 1000000 ns, or 10000 counts.
bool SimPlatform::QueryPerformanceCounter(std::int64_t* count) {
    if (!count) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    *count = std::int64_t(machine_->GetClock().TimerReadNs() / 100);  // 10 MHz
    return true;
}

bool SimPlatform::QueryPerformanceFrequency(std::int64_t* frequency) {
    if (!frequency) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    *frequency = 10000000;
    return true;
}

std::uint32_t SimPlatform::GetTickCount() {
    // The sum is made in 64 bits and then cut to 32, so it wraps after about 49.7 days. With the
    // clock at 2.5 s the result is 3602500.
    return std::uint32_t(kTickBase + machine_->GetClock().NowNs() / 1000000u);
}

void SimPlatform::Sleep(std::uint32_t ms) { machine_->GetClock().Sleep(ms); }

// Returns the table's size in bytes whether or not it was copied. A caller can ask with a null
// buffer first, then call again with enough room; 0 means failure, with the last error set.
std::uint32_t SimPlatform::GetSystemFirmwareTable(std::uint32_t provider, std::uint32_t tableId, void* buffer,
                                                  std::uint32_t size) {
    const std::vector<std::uint8_t>* data = nullptr;
    if (provider == kFirmwareProviderAcpi) {
        char sig[4];
        // The signature's first character is in the lowest byte: 0x50434146 gives "FACP".
        for (int i = 0; i < 4; ++i) sig[i] = char(tableId >> (8 * i));
        // The first table with a matching signature wins, so of several SSDTs only the first can
        // be reached. "RSD PTR " is the root pointer rather than a table, and its first four
        // characters would otherwise match a request for "RSD ".
        for (const auto& t : machine_->AcpiTables())
            if (t.signature.size() >= 4 && std::memcmp(t.signature.data(), sig, 4) == 0 && t.signature != "RSD PTR ") {
                data = &t.bytes;
                break;
            }
    } else if (provider == kFirmwareProviderRsmb) {
        if (!machine_->RawSmbios().empty()) data = &machine_->RawSmbios();
    } else {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    if (!data) {
        SetLastError(kErrorNotFound);
        return 0;
    }
    const auto needed = std::uint32_t(data->size());
    // A result larger than size tells the caller that nothing was copied.
    if (buffer == nullptr || needed > size) return needed;
    std::memcpy(buffer, data->data(), needed);
    return needed;
}

bool SimPlatform::DeviceIoControl(Handle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                                  void* out, std::uint32_t outSize, std::uint32_t* returned) {
    std::uint32_t error = 0;
    // An injected failure is decided before the request is carried out, so the machine sees
    // nothing of it, and returned is zeroed.
    if (machine_->GetFaults().RequestFails(code, &error)) {
        if (returned) *returned = 0;
        SetLastError(error);
        return false;
    }
    return LinuxPlatform::DeviceIoControl(device, code, in, inSize, out, outSize, returned);
}

// True means that the call must fail, with the last error already set. The wrappers below ask this
// first and skip the LinuxPlatform call on a fault, so a failed CreateService creates nothing.
bool SimPlatform::ServiceFault(const char* call) {
    std::uint32_t error = 0;
    if (!machine_->GetFaults().ServiceFails(call, &error)) return false;
    SetLastError(error);
    return true;
}

Handle SimPlatform::OpenSCManager(const char* m, const char* database, std::uint32_t access) {
    return ServiceFault("OpenSCManager") ? kNullHandle : LinuxPlatform::OpenSCManager(m, database, access);
}

Handle SimPlatform::CreateService(Handle manager, const char* name, const char* displayName, std::uint32_t access,
                                  std::uint32_t serviceType, std::uint32_t startType, std::uint32_t errorControl,
                                  const char* binaryPath) {
    if (ServiceFault("CreateService")) return kNullHandle;
    return LinuxPlatform::CreateService(manager, name, displayName, access, serviceType, startType, errorControl,
                                        binaryPath);
}

Handle SimPlatform::OpenService(Handle manager, const char* name, std::uint32_t access) {
    return ServiceFault("OpenService") ? kNullHandle : LinuxPlatform::OpenService(manager, name, access);
}

bool SimPlatform::StartService(Handle service) {
    return !ServiceFault("StartService") && LinuxPlatform::StartService(service);
}

// On an injected fault status is left as the caller passed it.
bool SimPlatform::ControlService(Handle service, std::uint32_t control, ServiceStatus& status) {
    return !ServiceFault("ControlService") && LinuxPlatform::ControlService(service, control, status);
}

bool SimPlatform::DeleteService(Handle service) {
    return !ServiceFault("DeleteService") && LinuxPlatform::DeleteService(service);
}

bool SimPlatform::StartKernelDriver(const std::string& /*serviceName*/, const std::string& binaryPath,
                                    std::uint32_t* error) {
    return CheckDriverImage(binaryPath, error);  // the machine needs no kernel interfaces
}

// Every device name gets the same backend. It belongs to this object, so the caller must neither
// delete it nor use it after the platform is gone.
driver::Hardware* SimPlatform::DeviceHardware(const std::string& /*deviceName*/, std::uint32_t* /*error*/) {
    return &hardware_;
}

}  // namespace sim
