// One thread per logical processor, all at once, through the device: counters stay
// monotonic per processor and the machine stays consistent (run under ThreadSanitizer).
#include <atomic>
#include <thread>

#include "sim_fixture.h"

namespace {

using simtest::SimMachineTest;

TEST_F(SimMachineTest, OneThreadPerLogicalProcessor) {
    Open("haswell");
    const int n = P().GetMachine().ProcessorCount();
    ASSERT_EQ(n, 8);
    // The threads only count their failures here; the total is checked once, after all of them
    // have joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int cpu = 0; cpu < n; ++cpu) {
        // cpu is copied because the loop goes on changing it; the rest is captured by reference,
        // which holds since the threads are joined before the test returns.
        threads.emplace_back([&, cpu] {
            D().Pin(cpu);
            driver::MsrOut out{};
            // The fields are register, high half, low half: 6 in the high half sets bits 33 and
            // 34, which enable fixed counters 1 and 2. The requests rely on the Pin above.
            driver::MsrWriteIn enable{0x38F, 6, 0};
            if (!D().Request(driver::kWriteMsr, enable, out)) ++failures;
            enable = {0x38D, 0, 0x330};
            if (!D().Request(driver::kWriteMsr, enable, out)) ++failures;
            std::uint64_t last = 0, lastAperf = 0;
            for (int i = 0; i < 2000; ++i) {
                std::uint64_t v = 0, a = 0;
                std::uint32_t pm = 0, r[4];
                if (!D().ReadMsr(cpu, 0x30A, v) || !D().ReadMsr(cpu, 0xE8, a)) ++failures;
                // Equal readings are allowed; only a step backwards counts as a failure.
                if (v < last || a < lastAperf) ++failures;
                last = v, lastAperf = a;
                if (!D().ReadPort(P().GetMachine().PmTimerPort(), pm)) ++failures;
                P().Cpuid(1, 0, r);
                if ((r[1] >> 24) != P().GetMachine().ApicId(cpu)) ++failures;
                if (i % 100 == 0) {
                    std::uint8_t cfg[4];
                    if (D().ReadPci(0, 0x1F, 0, 0, cfg, 4) != 4) ++failures;
                    // All threads write the same address here, and neither the value nor the
                    // result is checked: the calls add to the load.
                    D().WritePort(0xCF8, 0x80000000u | 0x1F << 11);
                    std::uint32_t dummy;
                    D().ReadPort(0xCFC, dummy);
                    std::uint64_t e;
                    D().ReadMsr(cpu, 0x611, e);
                }
                // Four times per thread, at i = 0, 500, 1000 and 1500.
                if (i % 500 == 0) P().Sleep(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
