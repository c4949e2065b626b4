// Worker threads, the shared samples, the recorder's rows and the turbo switch.
#include "app/local_info_parser.h"
#include "app/recording.h"
#include "app/verdanix_app.h"

namespace {

// Runs until g_bStopThreads is set, since RunRefreshLoop returns only then. The raw argument is
// the application itself, which must outlive the thread.
std::uint32_t RefreshThreadProc(void* argument) {
    static_cast<CVerdanixApp*>(argument)->RunRefreshLoop();
    return 0;
}

std::uint32_t RecorderThreadProc(void* argument) {
    static_cast<CVerdanixApp*>(argument)->RunRecorderLoop();
    return 0;
}

// Unlike the other two procedures it needs an index as well as the application, so its argument is
// a SamplerArg. Both that element and the index it points to are read on the new thread, after
// StartSamplerThreads may have returned.
std::uint32_t SamplerThreadProc(void* argument) {
    auto* start = static_cast<CVerdanixApp::SamplerArg*>(argument);
    start->app->RunSamplerLoop(*start->index);
    return 0;
}

// The thread is created suspended so that its priority and affinity are set before it runs its
// first instruction. The caller must resume it. A null handle comes back when creation fails.
platform::Handle CreateWorker(platform::ThreadProc proc, void* argument, std::uint64_t mask) {
    platform::Platform& p = platform::Current();
    platform::Handle h = p.CreateThread(proc, argument, platform::kCreateSuspended);
    if (h == platform::kNullHandle) return h;
    p.SetThreadPriority(h, platform::kThreadPriorityNormal);
    p.SetThreadAffinityMask(h, mask);
    return h;
}

}  // namespace

// Creates the workers that have no handle yet, then resumes them: refresh first, samplers next,
// recorder last. A slot whose processor has no mask, or whose creation failed, stays null and is
// passed over when resuming.
int CVerdanixApp::StartSamplerThreads() {
    platform::Platform& p = platform::Current();
    std::uint64_t processMask = 0, systemMask = 0;
    // A thread's affinity must lie within the process's mask, so the process is widened to all
    // system processors before any worker is pinned.
    if (p.GetProcessAffinityMask(&processMask, &systemMask)) p.SetProcessAffinityMask(systemMask);
    if (m_hRefreshThread == platform::kNullHandle) m_hRefreshThread = CreateWorker(RefreshThreadProc, this, 1);
    if (m_hRecorderThread == platform::kNullHandle) m_hRecorderThread = CreateWorker(RecorderThreadProc, this, 1);
    for (int i = 0; i < m_nThreads && i < kMaxThreads; ++i) {
        if (m_hSamplerThreads[i] != platform::kNullHandle) continue;
        // A processor without a usable number would be measured on the wrong one.
        const std::uint64_t mask = ProcessorMask(m_pInfoParser->GetProcessorNumber(m_nPackage, i));
        if (mask == 0) continue;
        m_nThreadIndex[i] = i;
        // The argument lives in a member array because the thread reads it later; a local variable
        // would be gone by then.
        m_samplerArgs[i] = SamplerArg{this, &m_nThreadIndex[i]};
        m_hSamplerThreads[i] = CreateWorker(SamplerThreadProc, &m_samplerArgs[i], mask);
    }
    if (m_hRefreshThread) p.ResumeThread(m_hRefreshThread);
    for (platform::Handle h : m_hSamplerThreads)
        if (h) p.ResumeThread(h);
    if (m_hRecorderThread) p.ResumeThread(m_hRecorderThread);
    return 1;
}

// Runs work once per pass while holding the package mutex, so refresh, sampling and recording
// never overlap. A wait that times out skips the work for that pass. The stop flag is tested once
// per pass, so a refresh worker can take about 100 + 500 ms, plus its work, to notice it.
template <class Work>
void CVerdanixApp::WorkerLoop(std::uint32_t waitMs, std::uint32_t sleepMs, Work work) {
    platform::Platform& p = platform::Current();
    while (!g_bStopThreads.load()) {
        const std::uint32_t r = p.WaitForSingleObject(g_hPackageMutex, waitMs);
        if (r == platform::kWaitObject0) {
            work();
            p.ReleaseMutex(g_hPackageMutex);
        } else if (r == platform::kWaitAbandoned) {
            p.ReleaseMutex(g_hPackageMutex);
        }
        // Sleeping comes after the release, which gives the other workers their turn at the mutex.
        p.Sleep(sleepMs);
    }
}

void CVerdanixApp::RunRefreshLoop() {
    WorkerLoop(100, 500, [this] { RefreshProcessorInfo(); });
}

void CVerdanixApp::RunSamplerLoop(int index) {
    WorkerLoop(10, 50, [this, index] { SampleLogicalProcessor(m_nPackage, index); });
}

void CVerdanixApp::RunRecorderLoop() {
    WorkerLoop(100, 50, [this] { AppendRecord(); });
}

// Takes the SDK lock, then the driver lock, and releases them in reverse order. When either lock
// is not obtained, the previous sample stays in place. The result is 1 in every case, so it does
// not tell whether a sample was taken.
int CVerdanixApp::SampleLogicalProcessor(int package, int index) {
    if (index < 0 || index >= m_nThreads || index >= kMaxThreads) return 1;
    auto* local = dynamic_cast<CLocalInfoParser*>(m_pInfoParser);
    if (local == nullptr || !local->LockSDK(5)) return 1;
    if (local->LockDriver()) {
        // Seeded with the last value, so a GetClock call that leaves the multiplier untouched
        // keeps the old one.
        float multiplier = m_fMultiplier[index].load();
        const float clock = m_pInfoParser->GetClock(package, index, &multiplier);
        m_fClock[index].store(clock);
        m_fMultiplier[index].store(multiplier);
        local->UnlockDriver();
    }
    local->UnlockSDK();
    return 1;
}

int CVerdanixApp::RefreshProcessorInfo() {
    if (m_pInfoParser) m_pInfoParser->Refresh();
    return 1;
}

float CVerdanixApp::GetThreadClock(int i) const { return (i >= 0 && i < kMaxThreads) ? m_fClock[i].load() : -1.0f; }

float CVerdanixApp::GetThreadMultiplier(int i) const {
    return (i >= 0 && i < kMaxThreads) ? m_fMultiplier[i].load() : -1.0f;
}

// Gives -1 when no thread belongs to the core. If threads 2 and 3 map to core 1 and hold 2400 and
// 2800, core 1 gives 2800.
float CVerdanixApp::MaxOverCore(const std::atomic<float>* values, int core) const {
    float best = -1.0f;
    for (int j = 0; j < m_nThreads && j < kMaxThreads; ++j) {
        if (m_nCoreOfThread[j] != core) continue;
        const float v = values[j].load();
        if (v > best) best = v;
    }
    return best;
}

float CVerdanixApp::GetMaxCoreClock(int core) const { return MaxOverCore(m_fClock, core); }

float CVerdanixApp::GetMaxCoreMultiplier(int core) const { return MaxOverCore(m_fMultiplier, core); }

void CVerdanixApp::AppendRecord() {
    if (!m_bRecording.load() || m_pRecords == nullptr) return;
    // Chosen once per row, so a view change midway cannot mix clocks and multipliers in it.
    const std::atomic<float>* values = m_nViewMode.load() == 1 ? m_fMultiplier : m_fClock;
    CTRecordItem row;
    if (m_bPerThread) {
        for (int i = 0; i < m_nThreads && i < CTRecordItem::kCells; ++i) row.m_fValues[i] = values[i].load();
    } else {
        for (int c = 0; c < m_nCores && c < CTRecordItem::kCells; ++c) row.m_fValues[c] = MaxOverCore(values, c);
    }
    m_pRecords->Append(row);
}

int CVerdanixApp::SetTurbo(int enable) {
    if (enable == m_bTurboEnabled) return 1;
    // A null query interface gives -1, hence mask 0, and the return below keeps it from being
    // dereferenced.
    const std::uint64_t mask = ProcessorMask(m_pInfoParser ? m_pInfoParser->GetProcessorNumber(m_nPackage, 0) : -1);
    if (mask == 0) return 1;  // the register is written on the pinned processor: none known
    platform::Platform& p = platform::Current();
    const std::uint64_t previous = p.SetThreadAffinityMask(p.GetCurrentThread(), mask);
    if (m_pInfoParser->SetTurboState(m_nPackage, enable)) {
        int supported = 0, enabled = 0;
        // The fields take the state read back, not the requested one.
        if (m_pInfoParser->GetTurboState(m_nPackage, &supported, &enabled)) {
            m_bTurboSupported = supported == 1;
            m_bTurboEnabled = enabled == 1;
        }
    }
    // The caller's thread gets its old affinity back; 0 means the pinning failed and there is
    // nothing to restore.
    if (previous != 0) p.SetThreadAffinityMask(p.GetCurrentThread(), previous);
    return 1;
}
