// LinuxPlatform: construction, version and system records, handle closing and waiting,
// the identification instruction, clocks, firmware tables and power schemes.
#include <cpuid.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver/request_server.h"
#include "platform/linux_internal.h"

namespace platform {

namespace {

// Each State takes the next number by pre-increment, so the first one gets serial 1.
std::atomic<std::uint64_t> g_instances{0};

// A relative XDG_RUNTIME_DIR is ignored: it would depend on the current directory, and two
// processes could then miss each other's named mutexes. The fallback carries the effective user
// id, so user 1000 gets /tmp/verdanix-1000 and does not collide with other users in the shared
// folder.
std::string DefaultObjectDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/verdanix";
    return "/tmp/verdanix-" + std::to_string(geteuid());
}

// 6.1 build 7601 is Windows 7 with Service Pack 1. It is what GetVersionEx reports until
// SetVersion replaces it.
OsVersionInfo DefaultVersion() {
    OsVersionInfo v;
    v.majorVersion = 6;
    v.minorVersion = 1;
    v.buildNumber = 7601;
    v.platformId = kPlatformNT;
    std::strncpy(v.servicePack, "Service Pack 1", sizeof v.servicePack - 1);
    return v;
}

std::int64_t ClockNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    // The seconds are widened before the multiplication, so a 32-bit time_t cannot overflow it.
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Shared ending of the two performance counter calls: a null pointer fails with an error code, and
// success leaves the last error alone.
bool Answer(std::int64_t* out, std::int64_t value) {
    if (out == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    *out = value;
    return true;
}

// The time now, broken down by gmtime_r or localtime_r.
void NowAs(std::tm* (*breakDown)(const time_t*, std::tm*), SystemTime& out) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    // The callers pass the reentrant functions, which fill the local tm, so threads asking at the
    // same time share no static buffer.
    breakDown(&ts.tv_sec, &tm);
    // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2 and leaves as
    // 2024 and 3.
    out.year = std::uint16_t(tm.tm_year + 1900);
    out.month = std::uint16_t(tm.tm_mon + 1);
    out.dayOfWeek = std::uint16_t(tm.tm_wday);
    out.day = std::uint16_t(tm.tm_mday);
    out.hour = std::uint16_t(tm.tm_hour);
    out.minute = std::uint16_t(tm.tm_min);
    out.second = std::uint16_t(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // no leap second field
    // The division truncates, so 999999999 ns gives 999 and the field never reaches 1000.
    out.milliseconds = std::uint16_t(ts.tv_nsec / 1000000);
}

// Firmware tables are virtual files; none is anywhere near this size.
constexpr std::size_t kFirmwareTableLimit = 16u << 20;

}  // namespace

// hostCpus lists, in ascending order, the processors the constructing thread may run on. It stays
// empty when the affinity call fails.
LinuxPlatform::State::State(std::string objectDirectory)
    : serial(++g_instances), version(DefaultVersion()), mutexes(std::move(objectDirectory)) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) hostCpus.push_back(cpu);
}

// The body runs before any member is destroyed, so the handle table is emptied while the service
// registry, which each ServiceRef points to, still exists.
LinuxPlatform::State::~State() { handles.Clear(); }

LinuxPlatform::LinuxPlatform() : state_(std::make_unique<State>(DefaultObjectDirectory())) {}
// Defaulted here and not in the header, because unique_ptr needs the complete State type to delete
// it.
LinuxPlatform::~LinuxPlatform() = default;

const std::string& LinuxPlatform::ObjectDirectory() const { return state_->mutexes.Directory(); }

// ---- version and system ---------------------------------------------------------------

void LinuxPlatform::SetVersion(const OsVersionInfo& info, bool available) {
    // The same lock guards GetVersionEx, so a reader never sees the new version with the old
    // availability flag.
    std::lock_guard<std::mutex> lock(state_->versionMutex);
    state_->version = info;
    state_->versionAvailable = available;
}

bool LinuxPlatform::GetVersionEx(OsVersionInfo& info, bool /*extended*/) {
    std::lock_guard<std::mutex> lock(state_->versionMutex);
    if (!state_->versionAvailable) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    info = state_->version;
    return true;
}

void LinuxPlatform::GetSystemInfo(SystemInfo& info) {
#if defined(__x86_64__)
    info.processorArchitecture = kArchAMD64;
#elif defined(__i386__)
    info.processorArchitecture = kArchX86;
#else
    info.processorArchitecture = kArchUnknown;
#endif
    long page = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure; 4096 stands in for it.
    info.pageSize = page > 0 ? std::uint32_t(page) : 4096;
    info.activeProcessorMask = SystemMask();
    int count = MachineProcessorCount();
    // The count comes from a virtual hook, so a derived machine's number is reported. An override
    // that answers 0 or less still yields one processor.
    info.numberOfProcessors = std::uint32_t(count > 0 ? count : 1);
}

bool LinuxPlatform::IsWow64Process(bool& wow64) {
    wow64 = false;
    return true;
}

int LinuxPlatform::MachineProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1) return 1;
    // Affinity masks have 64 bits, one for each processor, so a machine with 96 processors reports
    // 64.
    return n > 64 ? 64 : int(n);
}

// ---- handles ----------------------------------------------------------------------------

bool LinuxPlatform::CloseHandle(Handle handle) {
    using detail::Kind;
    // Service and service manager handles are refused here; they are closed through
    // CloseServiceHandle.
    if (!state_->handles.Remove(handle, {Kind::kMutex, Kind::kFile, Kind::kDevice, Kind::kThread})) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    return true;
}

std::uint32_t LinuxPlatform::WaitForSingleObject(Handle handle, std::uint32_t timeoutMs) {
    using detail::Kind;
    auto object = state_->handles.Get(handle, {Kind::kMutex, Kind::kThread});
    if (!object) {
        SetLastError(kErrorInvalidHandle);
        return kWaitFailed;
    }
    // Only this branch can answer kWaitAbandoned; a thread wait ends as signalled or timed out.
    if (object->kind == Kind::kMutex) return detail::As<detail::MutexHandle>(object)->core->Wait(timeoutMs);

    auto record = detail::As<detail::ThreadHandle>(object)->record;
    std::unique_lock<std::mutex> lock(record->mutex);
    // Read under record->mutex. Waiting on this predicate makes a thread that has already finished
    // return at once and ignores spurious wakeups.
    auto done = [&] { return record->finished; };
    // wait_for would take kInfinite as a plain number of milliseconds, and 32 bits of those end
    // after about 49.7 days.
    if (timeoutMs == kInfinite) {
        record->changed.wait(lock, done);
        return kWaitObject0;
    }
    return record->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done) ? kWaitObject0
                                                                                       : kWaitTimeout;
}

// ---- identification instruction and clocks ---------------------------------------------

void LinuxPlatform::Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]) {
    // The instruction describes the core that executes it, so the thread must be on its effective
    // processor first.
    SyncHostAffinity();
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
}

std::uint64_t LinuxPlatform::ReadTimeStampCounter() {
    // The counter is read on the processor the caller's affinity selects, for the same reason as
    // in Cpuid.
    SyncHostAffinity();
    return __rdtsc();
}

// The counter runs at 10 MHz, as on current Windows.
bool LinuxPlatform::QueryPerformanceCounter(std::int64_t* count) {
    // One count is 100 ns, so 1.5 s gives 15000000. The divisor must stay in step with the
    // frequency reported below.
    return Answer(count, ClockNs(CLOCK_MONOTONIC) / 100);
}

bool LinuxPlatform::QueryPerformanceFrequency(std::int64_t* frequency) { return Answer(frequency, 10000000); }

std::uint32_t LinuxPlatform::GetTickCount() {
    // The boot clock also counts time spent suspended. Keeping the low 32 bits makes the value
    // wrap about every 49.7 days, so intervals need unsigned subtraction.
    return std::uint32_t(std::uint64_t(ClockNs(CLOCK_BOOTTIME) / 1000000));
}

void LinuxPlatform::GetSystemTime(SystemTime& utc) { NowAs(gmtime_r, utc); }

void LinuxPlatform::GetLocalTime(SystemTime& local) { NowAs(localtime_r, local); }

void LinuxPlatform::Sleep(std::uint32_t ms) {
    timespec rest{time_t(ms / 1000), long(ms % 1000) * 1000000};
    // An interrupted nanosleep writes the remaining time back to rest, so a signal neither
    // shortens the sleep nor restarts it in full.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// ---- firmware tables and power schemes ---------------------------------------------------

std::uint32_t LinuxPlatform::GetSystemFirmwareTable(std::uint32_t provider, std::uint32_t tableId,
                                                    void* buffer, std::uint32_t size) {
    if (provider != kFirmwareProviderAcpi) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    // The signature's bytes, first in memory first: 'FACP' is 0x50434146.
    char signature[5] = {};
    for (int i = 0; i < 4; ++i) {
        char ch = char((tableId >> (8 * i)) & 0xFF);
        bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                  ch == '_';
        if (!ok) {  // no such table, and never a path of our making
            SetLastError(kErrorFileNotFound);
            return 0;
        }
        // The fifth byte stays zero and ends the string.
        signature[i] = ch;
    }
    const std::string base = std::string("/sys/firmware/acpi/tables/") + signature;
    std::vector<unsigned char> data;
    std::uint32_t error = 0;
    bool ok = detail::ReadWholeFile(base, kFirmwareTableLimit, data, &error);
    // Linux numbers repeated tables (SSDT1, SSDT2...); Windows answers with the first.
    if (!ok && error == kErrorFileNotFound)
        ok = detail::ReadWholeFile(base + "1", kFirmwareTableLimit, data, &error);
    // An empty file is a successful read that set no error code, so it is reported as a missing
    // table.
    if (!ok || data.empty()) {
        SetLastError(ok ? kErrorFileNotFound : error);
        return 0;
    }
    const auto needed = std::uint32_t(data.size());
    // A short buffer is left untouched and the full size returned: a 244-byte table with size 100
    // answers 244. Callers must compare the result with their size before using the buffer.
    if (buffer == nullptr || needed > size) return needed;
    std::memcpy(buffer, data.data(), needed);
    return needed;
}

bool LinuxPlatform::EnumPowerSchemes(std::vector<PowerScheme>& schemes) {
    schemes.clear();
    SetLastError(kErrorModuleNotFound);  // Linux has no power-management library of that kind
    return false;
}

}  // namespace platform
