// The Core 2 family on a simulated QX9650 (the Yorkfield dump): bus and core clock by
// performance counters against the workload's truth, multipliers, temperature, and the
// failure paths of the counter set-up, the leaf-limit workaround and endless walks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "cpu/cpu_thread.h"
#include "cpu/families/intel_core2_infos.h"
#include "cpu/families/intel_cpu_infos.h"
#include "driver/requests.h"
#include "tests/families/core2_machine.h"

namespace {

using families_test::Core2Machine;

// The Yorkfield dump on the Core 2 board, one steady step: ratio 9 of 333.33 MHz, busy.
std::string Yorkfield(const std::string& registers = "", const std::string& faults = "") {
    return R"({"processor": {"cpuid": "../cpuid/GenuineIntel/GenuineIntel0010676_Yorkfield_CPUID.txt",
        "topology": {"packages": 1, "cores": 4, "threads": 1}, "busMhz": 333.33, "nominalMhz": 3000.0,
        "registers": [)" + registers + R"(]},
      "workload": {"all": [{"ms": 600000, "multiplier": 9, "busy": 1.0}]},
      "acpi": {"dump": "../acpi/ConRoe1333-GLAN.acpidump", "base": "0x7FEE0000"},
      "faults": {"registers": [)" + faults + "]}}";
}

// The machine with hooks on the identification instruction and the register requests.
class ProbePlatform : public sim::SimPlatform {
public:
    ProbePlatform(std::unique_ptr<sim::Machine> machine, const sim::Profile& profile)
        : sim::SimPlatform(std::move(machine), profile) {}

    std::function<void(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4])> cpuid;
    // Reads of this register fail from the given read on (1: every read).
    std::uint32_t failMsr = 0;
    int failFromRead = 0;
    std::atomic<int> reads{0};
    std::map<std::uint32_t, int> writes;  // the test thread only

    void Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]) override {
        sim::SimPlatform::Cpuid(leaf, subleaf, regs);
        if (cpuid) cpuid(leaf, subleaf, regs);
    }
    bool DeviceIoControl(platform::Handle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* returned) override {
        if (code == driver::kReadMsr && inSize >= sizeof(driver::MsrIn) && failFromRead > 0) {
            driver::MsrIn request;
            std::memcpy(&request, in, sizeof request);
            if (request.msr == failMsr && ++reads >= failFromRead) {
                platform::SetLastError(31);
                return false;
            }
        }
        if (code == driver::kWriteMsr && inSize >= sizeof(driver::MsrWriteIn)) {
            driver::MsrWriteIn request;
            std::memcpy(&request, in, sizeof request);
            ++writes[request.msr];
        }
        return sim::SimPlatform::DeviceIoControl(device, code, in, inSize, out, outSize, returned);
    }
};

class Core2Family : public Core2Machine {
protected:
    ProbePlatform* OpenProbe(const std::string& json,
                             std::function<void(std::uint32_t, std::uint32_t, std::uint32_t[4])> cpuid = nullptr) {
        sim::Profile profile;
        auto machine = families_test::BuildMachineFromJson(json, profile);
        if (!machine) return nullptr;
        auto platform = std::make_unique<ProbePlatform>(std::move(machine), profile);
        ProbePlatform* probe = platform.get();
        probe->cpuid = std::move(cpuid);
        Open(std::move(platform));
        return probe;
    }
    Intel_Core_2_Infos* Family(int n) { return dynamic_cast<Intel_Core_2_Infos*>(Thread(n)->GetFamilyInfos()); }
    std::uint64_t Msr(int cpu, std::uint32_t index) {
        std::uint64_t v = 0;
        EXPECT_TRUE(P().GetMachine().ReadMsr(cpu, index, v)) << std::hex << index;
        return v;
    }
};

TEST_F(Core2Family, MeasuresTheCoreClockOfTheWorkload) {
    ASSERT_TRUE(OpenProbe(Yorkfield()));
    for (int n = 0; n < 4; ++n) {
        OnThread(n, [&](CCPUThread* t) {
            EXPECT_NEAR(t->MeasureCoreClock(), 9 * 333.33, 9 * 333.33 * 0.005) << "thread " << n;
        });
    }
    // The enables stay set: fixed counter 1 in both modes, all three fixed counters on.
    EXPECT_EQ(Msr(0, 0x38D) & 0x30, 0x30u);
    EXPECT_EQ((Msr(0, 0x38F) >> 32) & 7, 7u);
}

TEST_F(Core2Family, MeasuresTheBusClockOfTheWorkload) {
    ASSERT_TRUE(OpenProbe(Yorkfield()));
    OnThread(0, [&](CCPUThread* t) { EXPECT_NEAR(t->MeasureBusClock(), 333.33, 333.33 * 0.005); });
    // Event select 0 is left holding the unhalted-bus-cycle event, not enabled.
    EXPECT_EQ(Msr(0, 0x186), 0x0003013Cu);
}

TEST_F(Core2Family, TheMachineIsTheQX9650OfItsDump) {
    ASSERT_TRUE(OpenProbe(Yorkfield()));
    CCPUThread* t = Thread(0);
    EXPECT_STREQ(t->name, "Intel Core 2 Extreme QX9650");
    EXPECT_EQ(t->tdp, 130);
    EXPECT_FLOAT_EQ(t->maxMultiplier, 9.0f);
    EXPECT_FLOAT_EQ(t->minMultiplier, 6.0f);
    OnThread(0, [&](CCPUThread* thread) {
        EXPECT_FLOAT_EQ(thread->GetMultiplier(), 9.0f);  // the workload's ratio in 0x198
        // Extreme at 3000 MHz: TjMax 95, less the readout of 0x19C bits 22:16.
        const float temperature = thread->GetTemperature();
        const auto readout = static_cast<float>((Msr(0, 0x19C) >> 16) & 0x7F);
        EXPECT_FLOAT_EQ(temperature, 95.0f - readout);
    });
}

TEST_F(Core2Family, AHiddenMultiplierAnswersZeroAndTheChainFallsBack) {
    // 0xEE of the dump (0x877D4B00) with bit 27 set.
    ASSERT_TRUE(OpenProbe(Yorkfield(R"({"index": "0xEE", "value": "0x8F7D4B00"})")));
    EXPECT_EQ(Family(0)->multiplierHidden, 1);
    OnThread(0, [&](CCPUThread* t) {
        EXPECT_FLOAT_EQ(Family(0)->GetMultiplier(t), 0.0f);
        EXPECT_FLOAT_EQ(t->lastMultiplier, 9.0f);
        EXPECT_FLOAT_EQ(t->GetMultiplier(), -1.0f);  // the vendor level knows none
    });
}

TEST_F(Core2Family, KeepsTheMinimumMultiplierWhenTheControllerKnowsNone) {
    // The status register does not read: the controller's refresh fails.
    ASSERT_TRUE(OpenProbe(Yorkfield("", R"({"index": "0x198"})")));
    CCPUThread* t = Thread(0);
    ASSERT_NE(t->GetFIDVIDControl(), nullptr);
    EXPECT_FLOAT_EQ(t->minMultiplier, 6.0f);  // from the platform-id step
    EXPECT_FLOAT_EQ(t->maxMultiplier, -1.0f);
    EXPECT_EQ(Family(0)->extreme, 0);
    // Brand "3.00GHz" still gives the stock clock; 0x198 bit 31 unread, so no Extreme.
    EXPECT_EQ(t->stockClock, 3000);
    EXPECT_STREQ(t->name, "Intel Core 2 Quad Q9650");
}

// A read-modify-write whose read fails writes nothing and the measurement fails.
struct RmwCase {
    const char* id;
    bool bus;            // MeasureBusClock, else MeasureCoreClock
    std::uint32_t msr;
    int failFromRead;
    int writesLeft;      // writes of that register that still happen
};

void PrintTo(const RmwCase& c, std::ostream* os) { *os << c.id; }

class Core2Rmw : public Core2Family, public ::testing::WithParamInterface<RmwCase> {};

TEST_P(Core2Rmw, FailsWithoutWritingAllOnes) {
    const RmwCase& c = GetParam();
    ProbePlatform* probe = OpenProbe(Yorkfield());
    ASSERT_TRUE(probe);
    probe->writes.clear();
    probe->failMsr = c.msr;
    probe->failFromRead = c.failFromRead;
    OnThread(0, [&](CCPUThread* t) {
        Intel_Core_2_Infos* family = Family(0);
        EXPECT_FLOAT_EQ(c.bus ? family->MeasureBusClock(t) : family->MeasureCoreClock(t, nullptr), -1.0f);
    });
    EXPECT_EQ(probe->writes[c.msr], c.writesLeft);
    probe->failFromRead = 0;
    EXPECT_NE(Msr(0, c.msr), ~0ull);
}

const RmwCase kRmwCases[] = {
    {"BusFirstRead", true, 0x186, 1, 0},
    {"BusEnableRead", true, 0x186, 2, 1},
    {"BusDisableRead", true, 0x186, 3, 2},
    {"CoreGlobalControl", false, 0x38F, 1, 0},
    {"CoreFixedControl", false, 0x38D, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Counters, Core2Rmw, ::testing::ValuesIn(kRmwCases),
                         [](const ::testing::TestParamInfo<RmwCase>& param) { return std::string(param.param.id); });

// ---- identification walks ----

TEST_F(Core2Family, LiftsTheLeafLimitForTheDeterministicCachesAndSetsItAgain) {
    // 0x1A0 of the dump with bit 22 set: leaf 0 answers 3.
    ProbePlatform* probe = OpenProbe(Yorkfield(R"({"index": "0x1A0", "value": "0x4060C72489"})"));
    ASSERT_TRUE(probe);
    CCPUThread* t = Thread(0);
    EXPECT_EQ(t->maxStandardLeaf, 3u);
    EXPECT_EQ(t->coresPerPackage, 4);
    CCacheDescriptor* l2 = t->FindCacheDescriptor(2, CCacheDescriptor::kUnified);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(l2->sets, 4096);  // only leaf 4 tells the sets
    EXPECT_EQ(l2->sizeKB, 6144);
    EXPECT_EQ((Msr(0, 0x1A0) >> 22) & 1, 1u);
}

TEST_F(Core2Family, DoesNotWalkLeaf4WhenTheLiftedLimitStillHidesIt) {
    // Leaf 0 keeps answering 3 with the limit lifted: leaf 4 is garbage then.
    ProbePlatform* probe = OpenProbe(Yorkfield(R"({"index": "0x1A0", "value": "0x4060C72489"})"),
                                     [](std::uint32_t leaf, std::uint32_t, std::uint32_t regs[4]) {
                                         if (leaf == 0) regs[0] = 3;
                                         if (leaf == 4) regs[0] = 0xFFFFFFFFu, regs[1] = regs[2] = 0xFFFFFFFFu;
                                     });
    ASSERT_TRUE(probe);
    CCPUThread* t = Thread(0);
    EXPECT_EQ(t->coresPerPackage, 1);
    CCacheDescriptor* l2 = t->FindCacheDescriptor(2, CCacheDescriptor::kUnified);
    ASSERT_NE(l2, nullptr);  // from leaf 0x80000006
    EXPECT_EQ(l2->sets, -1);
    EXPECT_EQ((Msr(0, 0x1A0) >> 22) & 1, 1u);
}

TEST_F(Core2Family, Leaf2RunsAsOftenAsItsFirstAnswerSays) {
    // The first execution answers AL = 2, every later one AL = 5: two executions in all,
    // and the second one's descriptors count (0x2C is the only byte: its L1 data exists
    // already from leaf 4, so the list does not grow).
    int executions = 0;
    ProbePlatform* probe = OpenProbe(Yorkfield());
    ASSERT_TRUE(probe);
    probe->cpuid = [&executions](std::uint32_t leaf, std::uint32_t, std::uint32_t regs[4]) {
        if (leaf != 2) return;
        ++executions;
        regs[0] = executions == 1 ? 0x02u : 0x05u;
        regs[1] = regs[2] = 0;
        regs[3] = 0x2Cu;
    };
    OnThread(0, [&](CCPUThread* t) {
        const int before = t->CacheDescriptors().count;
        executions = 0;
        t->GetVendorInfos()->ScanCaches(t);
        EXPECT_EQ(executions, 2);
        EXPECT_EQ(t->CacheDescriptors().count, before);
    });
    probe->cpuid = nullptr;
}

TEST_F(Core2Family, EndlessSubleafWalksStopAtTheirBound) {
    // Leaf 4 never reports type 0 and leaf 0xB never EBX 0.
    ProbePlatform* probe = OpenProbe(Yorkfield(), [](std::uint32_t leaf, std::uint32_t sub, std::uint32_t regs[4]) {
        if (leaf == 0) regs[0] = 0xB;
        if (leaf == 4) regs[0] = 0x121 + ((sub & 3) << 5), regs[1] = 0x01C0003F, regs[2] = 0x3F;
        if (leaf == 0xB) regs[1] = 1, regs[2] = 0x100 | sub, regs[3] = 7;
    });
    ASSERT_TRUE(probe);
    CCPUThread* t = Thread(0);
    EXPECT_LE(t->CacheDescriptors().count, 16);
    auto* vendor = Intel_CPU_Infos::Of(t);
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->leafBLogical, -1);  // no core level among the sub-leaves
}

}  // namespace
