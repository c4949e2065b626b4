// Threads and affinity. Masks are kept in software so that a simulated machine may be
// larger than the host: a thread runs on the lowest processor of its effective mask (its
// own mask AND the process mask, or the process mask when that is empty). When that mask
// names one processor, the real OS thread is pinned to it as well.
#include <pthread.h>
#include <sched.h>

#include <bit>

#include "platform/linux_internal.h"

namespace platform {

namespace {

// Never stored in the handle table, so ThreadOf has to test for it before any lookup.
constexpr Handle kCurrentThreadPseudo = ~Handle{1};  // what Windows answers: (HANDLE)-2

// The calling thread's record with each platform instance, and the processor its OS
// thread is pinned to (-1: not pinned by us).
struct Binding {
    // Serial of the platform instance, matched by BindingOf, so one OS thread can hold a separate
    // record for each instance.
    std::uint64_t platform;
    std::shared_ptr<detail::ThreadRecord> record;
    int pinned = -1;
};
thread_local std::vector<Binding> t_bindings;

// Finds the calling thread's binding or adds one with a fresh record, so threads not started by
// CreateThread get a record on first use. The reference points into a vector: a later push_back on
// this thread can invalidate it.
Binding& BindingOf(std::uint64_t platform) {
    for (auto& b : t_bindings)
        if (b.platform == platform) return b;
    t_bindings.push_back(Binding{platform, std::make_shared<detail::ThreadRecord>()});
    return t_bindings.back();
}

// Carries what the new thread needs from CreateThread to ThreadStart, which takes ownership and
// frees it.
struct StartContext {
    LinuxPlatform* platform;
    std::uint64_t serial;
    std::shared_ptr<detail::ThreadRecord> record;
};

// Accepts -2 to 2 plus the two extremes 15 and -15; 3, for example, is refused.
bool ValidPriority(int priority) {
    return (priority >= kThreadPriorityLowest && priority <= kThreadPriorityHighest) || priority == 15 ||
           priority == -15;  // THREAD_PRIORITY_TIME_CRITICAL and _IDLE
}

}  // namespace

std::uint64_t LinuxPlatform::SystemMask() {
    int n = MachineProcessorCount();
    // Shifting a 64-bit value by 64 is undefined, so 64 or more processors give all ones here.
    // Below that, 4 processors give (1 << 4) - 1 = 0xF, and a count under 1 still yields processor
    // 0.
    if (n >= 64) return ~std::uint64_t{0};
    return n < 1 ? 1 : (std::uint64_t{1} << n) - 1;
}

std::uint64_t LinuxPlatform::ProcessMask() {
    // A stored 0 means no process mask is set, and the whole system mask applies.
    std::uint64_t mask = state_->processMask.load();
    return mask ? mask : SystemMask();
}

std::uint64_t LinuxPlatform::EffectiveMask(const detail::ThreadRecord& thread) {
    const std::uint64_t process = ProcessMask();
    // Thread mask 0b1100 with process mask 0b0110 gives 0b0100. Thread mask 0b1000 with process
    // mask 0b0111 shares no bit, so the process mask is used; the result is therefore never 0.
    const std::uint64_t both = thread.mask.load() & process;
    return both ? both : process;
}

// Counts the zeros below the lowest set bit: mask 0b0100 gives processor 2. EffectiveMask never
// returns 0, so the answer stays below 64.
int LinuxPlatform::EffectiveProcessor() { return std::countr_zero(EffectiveMask(*CurrentThreadRecord())); }

std::shared_ptr<detail::ThreadRecord> LinuxPlatform::CurrentThreadRecord() {
    return BindingOf(state_->serial).record;
}

// On failure the last error is already set, so callers only return their own failure value.
std::shared_ptr<detail::ThreadRecord> LinuxPlatform::ThreadOf(Handle thread) {
    if (thread == kCurrentThreadPseudo) return CurrentThreadRecord();
    auto object = state_->handles.Get(thread, {detail::Kind::kThread});
    if (!object) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    return detail::As<detail::ThreadHandle>(object)->record;
}

// Brings the calling OS thread's real affinity in line with its effective mask. It works on the
// caller alone, because both helpers act on pthread_self().
void LinuxPlatform::SyncHostAffinity() {
    Binding& binding = BindingOf(state_->serial);
    const std::uint64_t mask = EffectiveMask(*binding.record);
    // One set bit means pin: mask 0b0100 gives 2, while 0b0110 gives -1 and leaves the choice to
    // the host scheduler.
    const int want = std::popcount(mask) == 1 ? std::countr_zero(mask) : -1;
    // The cached value spares a system call when nothing has changed.
    if (want == binding.pinned) return;
    if (want >= 0)
        ApplyHostAffinity(want);
    else
        ReleaseHostAffinity();
    binding.pinned = want;
}

void LinuxPlatform::ApplyHostAffinity(int processor) {
    if (processor < 0 || processor >= CPU_SETSIZE) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);  // a refusal leaves it unpinned
}

void LinuxPlatform::ReleaseHostAffinity() {
    // With no recorded host processors there is no set to restore, and the affinity stays as it
    // is.
    if (state_->hostCpus.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : state_->hostCpus) CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

bool LinuxPlatform::GetProcessAffinityMask(std::uint64_t* processMask, std::uint64_t* systemMask) {
    if (processMask == nullptr || systemMask == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    *processMask = ProcessMask();
    *systemMask = SystemMask();
    return true;
}

bool LinuxPlatform::SetProcessAffinityMask(std::uint64_t mask) {
    // Bits outside the system mask are refused: with 4 processors 0xF passes and 0x10 fails.
    if (mask == 0 || (mask & ~SystemMask()) != 0) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    state_->processMask.store(mask);
    SyncHostAffinity();
    return true;
}

std::uint64_t LinuxPlatform::SetThreadAffinityMask(Handle thread, std::uint64_t mask) {
    auto record = ThreadOf(thread);
    if (!record) return 0;
    if (mask == 0 || (mask & ~SystemMask()) != 0) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    // The exchange reads the old mask and stores the new one in a single atomic step.
    std::uint64_t previous = record->mask.exchange(mask);
    if (record == CurrentThreadRecord()) SyncHostAffinity();
    // 0 is the failure result, so an old mask of 0 is reported as the process mask.
    return previous ? previous : ProcessMask();
}

Handle LinuxPlatform::GetCurrentThread() { return kCurrentThreadPseudo; }

int LinuxPlatform::GetCurrentProcessorNumber() { return EffectiveProcessor(); }

void* LinuxPlatform::ThreadStart(void* context) {
    // Ownership passes here once pthread_create has succeeded; the context is freed on return.
    std::unique_ptr<StartContext> start(static_cast<StartContext*>(context));
    auto record = start->record;
    {
        std::unique_lock<std::mutex> lock(record->mutex);
        // A suspended start is held here until ResumeThread brings the count to 0. The predicate
        // is tested before sleeping, so a resume that came earlier is not lost.
        record->changed.wait(lock, [&] { return record->suspendCount == 0; });
    }
    // Must precede SyncHostAffinity and proc: otherwise BindingOf would create a second record,
    // and masks set through the thread's handle would not reach it.
    t_bindings.push_back(Binding{start->serial, record});
    start->platform->SyncHostAffinity();
    const std::uint32_t code = record->proc(record->argument);
    // From here on the platform may be gone: touch only the record.
    std::lock_guard<std::mutex> lock(record->mutex);
    // Exit code and finished flag change under one lock, so GetExitCodeThread never sees the flag
    // without its code.
    record->exitCode = code;
    record->finished = true;
    record->changed.notify_all();
    return nullptr;
}

Handle LinuxPlatform::CreateThread(ThreadProc proc, void* argument, std::uint32_t flags) {
    if (proc == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return kNullHandle;
    }
    auto record = std::make_shared<detail::ThreadRecord>();
    record->proc = proc;
    record->argument = argument;
    // Set before the thread exists, so no lock is needed yet.
    record->suspendCount = (flags & kCreateSuspended) ? 1 : 0;
    auto* start = new StartContext{this, state_->serial, record};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The OS thread is never joined through pthreads; its end is announced through the record's
    // finished flag and condition variable.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    int rc = pthread_create(&id, &attr, &LinuxPlatform::ThreadStart, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // ThreadStart never ran, so the context is still owned here.
        delete start;
        SetLastError(kErrorNotEnoughMemory);
        return kNullHandle;
    }
    // The new thread holds its own reference through the context, so the record outlives whichever
    // of handle and thread goes first.
    return state_->handles.Add(std::make_shared<detail::ThreadHandle>(std::move(record)));
}

bool LinuxPlatform::SetThreadPriority(Handle thread, int priority) {
    auto record = ThreadOf(thread);
    if (!record) return false;
    if (!ValidPriority(priority)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    // The priority is only noted in the record; no host scheduling call is made here.
    std::lock_guard<std::mutex> lock(record->mutex);
    record->priority = priority;
    return true;
}

std::uint32_t LinuxPlatform::ResumeThread(Handle thread) {
    auto record = ThreadOf(thread);
    if (!record) return ~0u;
    std::lock_guard<std::mutex> lock(record->mutex);
    const std::uint32_t previous = record->suspendCount;
    // A count of 1 drops to 0, wakes ThreadStart and returns 1. A count of 0 is left alone, which
    // keeps the unsigned value from wrapping.
    if (previous > 0 && --record->suspendCount == 0) record->changed.notify_all();
    return previous;
}

bool LinuxPlatform::GetExitCodeThread(Handle thread, std::uint32_t* code) {
    if (code == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    auto record = ThreadOf(thread);
    if (!record) return false;
    // A thread whose own exit code is 259 cannot be told from a running one by this call.
    std::lock_guard<std::mutex> lock(record->mutex);
    *code = record->finished ? record->exitCode : 259;  // STILL_ACTIVE
    return true;
}

}  // namespace platform
