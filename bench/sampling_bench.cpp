// Sampling of the monitor on simulated Core 2 machines of 4, 8 and 16 logical processors,
// on the real clock: the share of 50 ms sampling slots that produced a sample, the
// process's CPU time per second, and its resident memory while recording.
//
//   sampling_bench [--seconds=N]   each machine for N s of recording (default 20)
//   sampling_bench --long          the 8-processor machine for 5 min: memory at 1 and 5 min
//
// The CPU time is the whole process's: the samplers, the refresh and recorder threads,
// and the simulated driver and machine, which run in-process on the samplers' threads.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "app/recording.h"
#include "app/verdanix_app.h"
#include "bench/sampling_probe.h"
#include "res/driver_image.h"
#include "sim/sim_platform.h"

namespace {

// No window is drawn; "making" one lets InitInstance start the samplers and return, so
// that the benchmark decides when recording starts and stops.
class CBenchHost : public CConsoleHost {
public:
    bool CreateMainWindow(CVerdanixApp&) override { return true; }
};

struct Machine {
    int lps;
    const char* profile;  // below the source tree
};

constexpr Machine kMachines[] = {
    {4, "sim/machines/core2.json"},
    {8, "bench/machines/core2_8lp.json"},
    {16, "bench/machines/core2_16lp.json"},
};

struct Snapshot {
    std::int64_t ns = 0, cpuNs = 0, samples = 0, missed = 0, refreshCpuNs = 0;
    std::int64_t samplerCpuNs = 0;  // -1 when a sampler's time could not be read
    std::int64_t calls = 0, callNs = 0, slowCalls = 0, slowNs = 0;
    std::int64_t refreshCalls = 0, refreshNs = 0, refreshSlow = 0, refreshSlowNs = 0;
    long rssKb = 0;
    std::size_t rows = 0;
};

Snapshot Take(const bench::Probe& probe, int lps, CVerdanixApp& app) {
    Snapshot s;
    s.ns = bench::NowNs();
    s.cpuNs = bench::ProcessCpuNs();
    for (int i = 0; i < lps; ++i) {
        s.samples += probe.lp[i].samples.load();
        s.missed += probe.lp[i].missed.load();
        s.calls += probe.lp[i].calls.load();
        s.callNs += probe.lp[i].callNs.load();
        s.slowCalls += probe.lp[i].slowCalls.load();
        s.slowNs += probe.lp[i].slowNs.load();
        const std::int64_t t = bench::ThreadCpuNs(probe.lp[i].tid.load());
        s.samplerCpuNs = (t < 0 || s.samplerCpuNs < 0) ? -1 : s.samplerCpuNs + t;
    }
    s.refreshCpuNs = bench::ThreadCpuNs(probe.refreshTid.load());
    s.refreshCalls = probe.refreshCalls.load();
    s.refreshNs = probe.refreshNs.load();
    s.refreshSlow = probe.refreshSlow.load();
    s.refreshSlowNs = probe.refreshSlowNs.load();
    s.rssKb = bench::ResidentKb();
    s.rows = app.m_pRecords ? app.m_pRecords->RowCount() : 0;
    return s;
}

struct Run {
    int lps = 0, sampled = 0;  // logical processors, of them with a sampler that produced samples
    Snapshot a, b;
    std::int64_t maxGapNs = 0;
    long rssAt1MinKb = -1;
};

// Starts the monitor on the machine, records for a warm-up second and then for the
// window, and stops it. False with a message when the machine or the monitor fails.
bool Measure(const Machine& m, const std::string& folder, int seconds, bool longRun, Run& run) {
    std::string error;
    auto sim = sim::SimPlatform::FromProfile(std::string(VDX_SOURCE_DIR) + "/" + m.profile, false, &error);
    if (!sim) {
        std::fprintf(stderr, "%s: %s\n", m.profile, error.c_str());
        return false;
    }
    platform::SetCurrent(sim.get());
    auto probe = std::make_unique<bench::Probe>();
    CBenchHost host;
    bool ok = false;
    {
        auto app = std::make_unique<CVerdanixApp>();
        std::snprintf(app->m_szAppFolder, sizeof app->m_szAppFolder, "%s", folder.c_str());
        app->SetHost(&host);
        app->SetInfoParserFactory([&probe] { return new bench::CCountingParser(*probe); });
        if (app->InitInstance("") != 1 || app->m_nThreads != m.lps) {
            std::fprintf(stderr, "%s: the monitor did not start (%d logical processors)\n", m.profile,
                         app->m_nThreads);
        } else {
            app->SetRecording(1);
            std::this_thread::sleep_for(std::chrono::seconds(1));  // the first sample only primes
            for (int i = 0; i < m.lps; ++i) probe->lp[i].maxGapNs.store(0);
            run.lps = m.lps;
            run.a = Take(*probe, m.lps, *app);
            if (longRun) {
                std::this_thread::sleep_for(std::chrono::minutes(1));
                run.rssAt1MinKb = bench::ResidentKb();
                std::this_thread::sleep_for(std::chrono::minutes(4));
            } else {
                std::this_thread::sleep_for(std::chrono::seconds(seconds));
            }
            run.b = Take(*probe, m.lps, *app);
            for (int i = 0; i < m.lps; ++i) {
                run.maxGapNs = std::max(run.maxGapNs, probe->lp[i].maxGapNs.load());
                run.sampled += probe->lp[i].samples.load() > 0;
            }
            ok = true;
        }
        app->ExitInstance();
    }
    platform::SetCurrent(nullptr);
    return ok;
}

double Ms(std::int64_t ns) { return double(ns) / 1e6; }

void PrintRun(const Run& r) {
    const double window = double(r.b.ns - r.a.ns);
    const double slots = double(r.lps) * window / double(bench::kPeriodNs);
    const std::int64_t samples = r.b.samples - r.a.samples, missed = r.b.missed - r.a.missed;
    const double perSample = samples > 0 ? window * r.lps / double(samples) : 0.0;
    const double cpu = 100.0 * double(r.b.cpuNs - r.a.cpuNs) / window;
    const double samplers =
        r.a.samplerCpuNs < 0 || r.b.samplerCpuNs < 0 ? -1.0 : 100.0 * double(r.b.samplerCpuNs - r.a.samplerCpuNs) / window;
    const double refresh = 100.0 * double(r.b.refreshCpuNs - r.a.refreshCpuNs) / window;
    std::printf("%4d %6.1f %8.0f %8lld %6.2f %6.2f %7.2f %7.1f %6.3f %6.3f %6.3f %8ld %8ld %6zu\n", r.lps, window / 1e9,
                slots, static_cast<long long>(samples), 100.0 * double(samples) / slots,
                100.0 * (1.0 - double(missed) / slots), Ms(std::int64_t(perSample)), Ms(r.maxGapNs), cpu, samplers,
                refresh, r.a.rssKb, r.b.rssKb, r.b.rows - r.a.rows);
    if (r.sampled != r.lps) std::printf("     only %d of %d samplers produced samples\n", r.sampled, r.lps);
}

// Where the samplers' and the refresh thread's time goes: wall time inside their calls
// into the query interface, split into calls under 1 ms and slow ones.
void PrintTimeSplit(const Run& r) {
    const double window = double(r.b.ns - r.a.ns) / 1e9;
    auto split = [window](const char* who, int n, std::int64_t calls, std::int64_t ns, std::int64_t slow,
                          std::int64_t slowNs) {
        const std::int64_t fast = calls - slow;
        std::printf("%4d %-8s %8.1f %9.3f %8.2f %9.3f %8.3f\n", n, who, double(calls) / window / n,
                    fast > 0 ? Ms((ns - slowNs) / fast) : 0.0, double(slow) / window / n,
                    slow > 0 ? Ms(slowNs / slow) : 0.0, 100.0 * double(ns) / 1e9 / window / n);
    };
    split("GetClock", r.lps, r.b.calls - r.a.calls, r.b.callNs - r.a.callNs, r.b.slowCalls - r.a.slowCalls,
          r.b.slowNs - r.a.slowNs);
    split("Refresh", 1, r.b.refreshCalls - r.a.refreshCalls, r.b.refreshNs - r.a.refreshNs,
          r.b.refreshSlow - r.a.refreshSlow, r.b.refreshSlowNs - r.a.refreshSlowNs);
}

void PrintSplitHeader() {
    std::printf("\n%4s %-8s %8s %9s %8s %9s %8s\n", "thr", "call", "calls/s", "fast ms", "slow/s", "slow ms", "busy%");
}

void PrintHeader() {
    std::printf("%4s %6s %8s %8s %6s %6s %7s %7s %6s %6s %6s %8s %8s %6s\n", "LPs", "s", "slots", "samples", "share",
                "slot%", "period", "maxgap", "cpu%", "smpl%", "refr%", "rss0KB", "rss1KB", "rows");
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20;
    bool longRun = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--long") == 0) {
            longRun = true;
        } else if (std::strncmp(argv[i], "--seconds=", 10) == 0 && std::atoi(argv[i] + 10) > 0) {
            seconds = std::atoi(argv[i] + 10);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds=N | --long]\n", argv[0]);
            return 2;
        }
    }
    // The instance's named objects and its logs stay in a folder of this run.
    char base[] = "/tmp/vdx_sampling_XXXXXX";
    if (::mkdtemp(base) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("XDG_RUNTIME_DIR", base, 1);
    res::LinkDriverImage();

    std::printf("sampling_bench: build %s, host %u logical processors, %s\n", VDX_BUILD_TYPE,
                std::thread::hardware_concurrency(), longRun ? "5 min on 8 LPs" : "each machine recording");
    int status = 0;
    if (longRun) {
        Run r;
        const std::string folder = std::string(base) + "/long";
        ::mkdir(folder.c_str(), 0700);
        if (!Measure(kMachines[1], folder, 0, true, r)) {
            status = 1;
        } else {
            PrintHeader();
            PrintRun(r);
            PrintSplitHeader();
            PrintTimeSplit(r);
            std::printf("VmRSS after 1 s %ld KB, after 1 min %ld KB, after 5 min %ld KB: %+ld KB from 1 to 5 min\n",
                        r.a.rssKb, r.rssAt1MinKb, r.b.rssKb, r.b.rssKb - r.rssAt1MinKb);
        }
    } else {
        PrintHeader();
        Run runs[std::size(kMachines)];
        for (std::size_t i = 0; i < std::size(kMachines); ++i) {
            const Machine& m = kMachines[i];
            Run& r = runs[i];
            const std::string folder = std::string(base) + "/lp" + std::to_string(m.lps);
            ::mkdir(folder.c_str(), 0700);
            if (!Measure(m, folder, seconds, false, r)) {
                status = 1;
                continue;
            }
            PrintRun(r);
        }
        PrintSplitHeader();
        for (const Run& r : runs)
            if (r.lps > 0) PrintTimeSplit(r);
    }
    std::printf(
        "slots: LPs x window / 50 ms; share: samples / slots; slot%%: slots not skipped (a gap of n periods\n"
        "skips n-1); period: mean time between samples of one LP; cpu%%: whole process user+sys per wall\n"
        "second (the simulated driver runs in-process); smpl%%/refr%%: the sampler / refresh threads' share\n"
        "of it; rss0/rss1: VmRSS at the window's start/end; rows: rows recorded in the window.\n"
        "thr: threads making the call; per thread: calls/s, mean wall ms of calls under 1 ms, slow calls/s,\n"
        "their mean wall ms, and busy%%: wall time inside the call per wall second.\n");
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return status;
}
