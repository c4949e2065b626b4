// What the sampling benchmark watches: the samples each sampler thread produced and the
// gaps between them, the threads' ids, and the process's CPU time and resident memory.
#pragma once

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/local_info_parser.h"

namespace bench {

constexpr std::int64_t kPeriodNs = 50000000;  // the samplers' period
constexpr int kMaxLps = 32;

inline std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline int ThreadId() { return int(::syscall(SYS_gettid)); }

// Per logical processor, written by its own sampler thread only.
struct LpStats {
    std::atomic<std::int64_t> samples{0};  // GetClock calls that gave a clock
    std::atomic<std::int64_t> calls{0};    // every GetClock call, the priming one included
    std::atomic<std::int64_t> missed{0};   // 50 ms slots skipped between two samples
    std::atomic<std::int64_t> maxGapNs{0};
    std::atomic<std::int64_t> lastNs{0};
    std::atomic<int> tid{0};
    // Wall time inside GetClock, and of the calls of 1 ms or more among them.
    std::atomic<std::int64_t> callNs{0}, slowCalls{0}, slowNs{0};
};

// Wall time of one call, added to a total and, from 1 ms on, to the slow ones.
inline void CountCall(std::int64_t ns, std::atomic<std::int64_t>& total, std::atomic<std::int64_t>& slow,
                      std::atomic<std::int64_t>& slowNs) {
    total.fetch_add(ns);
    if (ns >= 1000000) slow.fetch_add(1), slowNs.fetch_add(ns);
}

struct Probe {
    LpStats lp[kMaxLps];
    std::atomic<int> refreshTid{0};
    std::atomic<std::int64_t> refreshCalls{0}, refreshNs{0}, refreshSlow{0}, refreshSlowNs{0};
};

// The real query interface, counting what the samplers get from it.
class CCountingParser : public CLocalInfoParser {
public:
    explicit CCountingParser(Probe& probe) : probe_(probe) {}

    float GetClock(int package, int thread, float* multiplier) override {
        const std::int64_t begin = NowNs();
        const float clock = CLocalInfoParser::GetClock(package, thread, multiplier);
        if (thread < 0 || thread >= kMaxLps) return clock;
        LpStats& s = probe_.lp[thread];
        CountCall(NowNs() - begin, s.callNs, s.slowCalls, s.slowNs);
        if (s.tid.load() == 0) s.tid.store(ThreadId());
        s.calls.fetch_add(1);
        if (clock == -1.0f) return clock;
        const std::int64_t now = NowNs(), last = s.lastNs.exchange(now);
        if (last != 0) {
            const std::int64_t gap = now - last;
            // A gap of n periods (rounded) holds n - 1 slots without a sample.
            const std::int64_t slots = (gap + kPeriodNs / 2) / kPeriodNs;
            if (slots > 1) s.missed.fetch_add(slots - 1);
            if (gap > s.maxGapNs.load()) s.maxGapNs.store(gap);
        }
        s.samples.fetch_add(1);
        return clock;
    }
    void Refresh() override {
        if (probe_.refreshTid.load() == 0) probe_.refreshTid.store(ThreadId());
        const std::int64_t begin = NowNs();
        CLocalInfoParser::Refresh();
        probe_.refreshCalls.fetch_add(1);
        CountCall(NowNs() - begin, probe_.refreshNs, probe_.refreshSlow, probe_.refreshSlowNs);
    }

private:
    Probe& probe_;
};

// User plus system CPU time of the whole process, in nanoseconds.
inline std::int64_t ProcessCpuNs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto ns = [](const timeval& t) { return std::int64_t(t.tv_sec) * 1000000000 + std::int64_t(t.tv_usec) * 1000; };
    return ns(u.ru_utime) + ns(u.ru_stime);
}

// User plus system CPU time of one thread of this process from /proc, in nanoseconds;
// -1 when the thread is gone or unknown. Clock-tick resolution (usually 10 ms).
inline std::int64_t ThreadCpuNs(int tid) {
    if (tid <= 0) return -1;
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t paren = text.rfind(')');  // the name may hold spaces
    if (paren == std::string::npos) return -1;
    unsigned long long utime = 0, stime = 0;
    // Fields after the name: state (3) ... utime (14), stime (15).
    if (std::sscanf(text.c_str() + paren + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return -1;
    const long hz = ::sysconf(_SC_CLK_TCK);
    return std::int64_t((utime + stime) * 1000000000ull / std::uint64_t(hz > 0 ? hz : 100));
}

// VmRSS of this process in KiB, -1 when unreadable.
inline long ResidentKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace bench
