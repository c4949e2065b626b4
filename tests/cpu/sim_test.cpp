// Identification and enumeration on simulated machines built from real dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "access/ravlo_sdk.h"
#include "cpu/class_codes.h"
#include "cpu/cpu_interface.h"
#include "sim/sim_platform.h"
#include "tests/sim_readers/fixture_files.h"

namespace {

// Checks processor identification and enumeration against data read from CPUID dumps and machine
// profiles. The first test parses each dump a second time on its own and compares the leaves with
// what Detect finds on a machine built from the same file. The second runs the full
// CCPUInterface::Init on the built-in machines and compares counts, ids and clocks with the
// simulated machine. Both install the machine as the current platform first and release the
// library before the next machine takes its place. Where a thread has a vendor level, the
// expectations change, as that level names and groups processors itself.
struct Leaf {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Tells a leaf that is absent from one that holds zeros, which DumpLeaf alone cannot do.
bool HasLeaf(const sim::LogicalCpuDump& cpu, std::uint32_t leaf) {
    for (const sim::CpuidLeaf& l : cpu.leaves)
        if (l.leaf == leaf && l.subleaf == 0) return true;
    return false;
}

Leaf DumpLeaf(const sim::LogicalCpuDump& cpu, std::uint32_t leaf) {
    for (const sim::CpuidLeaf& l : cpu.leaves)
        if (l.leaf == leaf && l.subleaf == 0) return Leaf{l.eax, l.ebx, l.ecx, l.edx};
    // An absent leaf reads as zeros, so every feature bit taken from it is expected to be 0.
    return Leaf{};
}

int Bit(std::uint32_t word, int bit) { return static_cast<int>((word >> bit) & 1u); }

// Returns null with the reason in *error if the profile does not parse or the machine cannot be
// built. File names in the profile are relative to the fixtures folder.
std::unique_ptr<sim::SimPlatform> MachineOf(const std::string& profileJson, std::string* error) {
    sim::Profile profile;
    if (!sim::ParseProfile(profileJson, std::string(VDX_FIXTURES), profile, error)) return nullptr;
    std::unique_ptr<sim::Machine> machine = sim::Machine::Build(profile, true, error);
    if (!machine) return nullptr;
    return std::make_unique<sim::SimPlatform>(std::move(machine), profile);
}

class OnSim : public ::testing::Test {
protected:
    void TearDown() override {
        // The order matters: the interface goes first, while library and platform are still there,
        // then the library, and last the platform pointer, since sim_ itself is destroyed only
        // after TearDown.
        cpus_.reset();
        RavloSDK::ReleaseInstance();
        platform::SetCurrent(nullptr);
    }
    // sim_ owns the machine and the platform layer gets only a raw pointer. Assigning destroys the
    // previous machine, so the library must have been released before.
    void Install(std::unique_ptr<sim::SimPlatform> machine) {
        sim_ = std::move(machine);
        platform::SetCurrent(sim_.get());
    }
    std::unique_ptr<sim::SimPlatform> sim_;
    std::unique_ptr<CCPUInterface> cpus_;
};

// Null means the vendor has no name of its own; the test then expects the vendor string followed
// by "Processor".
const char* NameOfVendor(const std::string& vendor) {
    if (vendor == "GenuineIntel") return "Intel Processor";
    if (vendor == "AuthenticAMD") return "AMD Processor";
    if (vendor == "CyrixInstead") return "Cyrix Processor";
    if (vendor == "CentaurHauls") return "VIA Processor";
    if (vendor == "GenuineTMx86") return "Transmeta Processor";
    if (vendor == "Vortex86 SoC") return "DM&P Processor";
    return nullptr;
}

// Every real dump: Detect on each of its logical processors reads what the dump holds.
TEST_F(OnSim, DetectOnEveryRealDump) {
    // Counts the dumps really tested, so that a missing or empty folder fails at the end instead
    // of passing with no checks.
    int dumps = 0;
    for (const std::string& file : readers_test::FilesBelow("cpuid")) {
        if (file.find("_CPUID") == std::string::npos) continue;
        SCOPED_TRACE(file);
        sim::CpuidDump dump = readers_test::ParseFixture<sim::CpuidDump>(
            file, [](std::string_view t, sim::CpuidDump& o, std::string* e) { return sim::ParseCpuidDump(t, o, e); });
        ASSERT_FALSE(dump.cpus.empty());
        std::string error;
        auto machine = MachineOf("{\"processor\": {\"cpuid\": \"" + file + "\"}}", &error);
        ASSERT_TRUE(machine) << error;
        Install(std::move(machine));
        ++dumps;
        // The affinity mask has 64 bits, so processors from 64 up cannot be selected, and shifting
        // by 64 would be undefined.
        for (int n = 0; n < static_cast<int>(dump.cpus.size()) && n < 64; ++n) {
            const sim::LogicalCpuDump& cpu = dump.cpus[static_cast<std::size_t>(n)];
            // CPUID answers for the processor the code runs on, so the mask must name processor n
            // before Detect is called.
            ASSERT_TRUE(sim_->SetProcessAffinityMask(1ull << n));
            CCPUThread t;
            t.logicalNumber = n;
            ASSERT_EQ(t.Detect(), 1);

            Leaf l0 = DumpLeaf(cpu, 0), l1 = DumpLeaf(cpu, 1), e0 = DumpLeaf(cpu, 0x80000000);
            // Twelve characters and the terminating zero; the vendor string lies in EBX, EDX, ECX,
            // in that order.
            char vendor[13] = {};
            std::memcpy(vendor, &l0.ebx, 4);
            std::memcpy(vendor + 4, &l0.edx, 4);
            std::memcpy(vendor + 8, &l0.ecx, 4);
            EXPECT_STREQ(t.vendor, vendor);
            const char* name = NameOfVendor(vendor);
            if (t.GetVendorInfos() != nullptr) {
                // A vendor level names the processor itself and sets its own class.
                ASSERT_NE(name, nullptr);
                EXPECT_NE(cpu_codes::Vendor(t.classCode), 0);
            } else {
                EXPECT_STREQ(t.name, name != nullptr ? name : (std::string(vendor) + " Processor").c_str());
                // Cyrix gets its class code even without a vendor level; for the others it stays
                // 0.
                EXPECT_EQ(t.classCode, std::string(vendor) == "CyrixInstead" ? cpu_codes::kCyrix : 0);
            }
            EXPECT_EQ(t.maxStandardLeaf, l0.eax);
            // The plain four-bit fields without the extended family and model: an EAX of 0x1067A
            // would give family 6, model 7, stepping 10 and signature 0x67A.
            EXPECT_EQ(t.family, static_cast<int>((l1.eax >> 8) & 0xF));
            EXPECT_EQ(t.model, static_cast<int>((l1.eax >> 4) & 0xF));
            EXPECT_EQ(t.stepping, static_cast<int>(l1.eax & 0xF));
            EXPECT_EQ(t.signature, static_cast<int>(l1.eax & 0xFFF));
            EXPECT_EQ(t.leaf1Edx, static_cast<int>(l1.edx));
            EXPECT_EQ(t.localApicFlag, Bit(l1.edx, 9));
            EXPECT_EQ(t.tscTimer != nullptr, Bit(l1.edx, 4) == 1);
            // A processor without extended leaves answers them with other data, never with
            // an extended range.
            if (HasLeaf(cpu, 0x80000000)) {
                EXPECT_EQ(t.maxExtendedLeaf, e0.eax);
            } else {
                EXPECT_LT(t.maxExtendedLeaf, 0x80000001u);
            }

            // The leaf must be in the dump and its range must reach 0x80000001; otherwise e1 stays
            // all zeros. Then extendedEdx is expected to be -1, for not read, while nx and the
            // extended features are expected to be 0.
            bool extended = HasLeaf(cpu, 0x80000000) && e0.eax >= 0x80000001u;
            Leaf e1 = extended ? DumpLeaf(cpu, 0x80000001) : Leaf{};
            Leaf l7 = l0.eax >= 7 ? DumpLeaf(cpu, 7) : Leaf{};
            EXPECT_EQ(t.extendedEdx, extended ? static_cast<int>(e1.edx) : -1);
            EXPECT_EQ(t.nx, Bit(e1.edx, 20));
            // The order is that of the thread's features array, so a new or moved feature there
            // needs the same change here.
            const int expected[CCPUThread::kFeatureCount] = {
                Bit(l1.edx, 23), Bit(e1.edx, 22), Bit(e1.edx, 31), Bit(e1.edx, 30), Bit(l1.edx, 25),
                Bit(l1.edx, 26), Bit(l1.ecx, 0),  Bit(l1.ecx, 9),  Bit(l1.ecx, 19), Bit(l1.ecx, 20),
                Bit(e1.ecx, 6),  Bit(e1.ecx, 11), Bit(e1.edx, 29), Bit(l1.ecx, 23), Bit(l1.ecx, 25),
                Bit(l1.ecx, 28), Bit(l7.ebx, 5),  Bit(l1.ecx, 12)};
            for (int f = 0; f < CCPUThread::kFeatureCount; ++f) EXPECT_EQ(t.features[f], expected[f]) << "feature " << f;
            if (t.GetVendorInfos() == nullptr) {  // what a processor without knowledge answers
                EXPECT_FLOAT_EQ(t.GetMultiplier(), -1.0f);
                EXPECT_EQ(t.GetFIDVIDControl(), nullptr);
            }
        }
        // Releases the library before the next dump's machine replaces this one, so that nothing
        // recorded here carries over.
        RavloSDK::ReleaseInstance();
    }
    EXPECT_GE(dumps, 51);
}

struct ProfileCase {
    const char* profile;
    int logical, cores;  // the profile's topology: one package
    const char* name;    // what Detect names it without a vendor level
};

// Enumeration by pinning: one object per logical processor, identified on itself. With a
// vendor level the packages and cores are the machine's, with the APIC ids the dump's
// leaves give; without one each logical processor is a package of its own, its APIC id
// its number, and its core clock the time-stamp counter's rate.
TEST_F(OnSim, EnumerationOfTheBuiltInMachines) {
    const ProfileCase cases[] = {
        {"core2", 4, 4, "Intel Processor"},       {"nehalem", 8, 4, "Intel Processor"},
        {"sandybridge", 4, 4, "Intel Processor"}, {"haswell", 8, 4, "Intel Processor"},
        {"phenom2", 4, 4, "AMD Processor"},       {"fx8350", 8, 8, "AMD Processor"},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.profile);
        std::string error;
        auto machine = sim::SimPlatform::FromProfile(
            std::string(VDX_SOURCE_DIR) + "/sim/machines/" + c.profile + ".json", true, &error);
        ASSERT_TRUE(machine) << error;
        Install(std::move(machine));
        sim::Machine& m = sim_->GetMachine();
        std::uint64_t before = 0, system = 0;
        // The mask before enumeration is kept because Init pins itself to one processor after
        // another and must put it back.
        ASSERT_TRUE(sim_->GetProcessAffinityMask(&before, &system));

        // Held in the fixture and not in a local, so that TearDown still drops it in the right
        // order when an ASSERT leaves the test early.
        cpus_ = std::make_unique<CCPUInterface>(0);
        ASSERT_EQ(cpus_->Init(), 1);
        EXPECT_EQ(cpus_->GetLogicalCount(), c.logical);
        ASSERT_EQ(cpus_->Threads().count, c.logical);
        // The first thread decides which set of expectations applies to the whole machine.
        bool known = NthElement(cpus_->Threads(), 0)->GetVendorInfos() != nullptr;
        EXPECT_EQ(cpus_->GetPackageCount(), known ? 1 : c.logical);
        EXPECT_EQ(cpus_->Cores().count, known ? c.cores : c.logical);
        for (int i = 0; i < c.logical; ++i) {
            CCPUThread* t = NthElement(cpus_->Threads(), i);
            EXPECT_EQ(t->logicalNumber, i);
            if (known) {
                EXPECT_EQ(t->apicId, static_cast<int>(m.ApicId(i))) << i;
                EXPECT_EQ(t->packageId, 0);
                continue;
            }
            EXPECT_EQ(t->apicId, i);
            EXPECT_STREQ(t->name, c.name);
            CProcessor* package = cpus_->FindProcessor(i);
            ASSERT_NE(package, nullptr);
            EXPECT_EQ(package->GetFirstThread(), t);
            // Measured, not read from a table, so 1 % of deviation is allowed.
            EXPECT_NEAR(package->GetCore(0)->clock, m.NominalMhz(), m.NominalMhz() * 0.01);
        }
        if (known) {
            CProcessor* package = cpus_->FindProcessor(0);
            ASSERT_NE(package, nullptr);
            EXPECT_EQ(package->GetThreadCount(), c.logical);
            EXPECT_EQ(package->GetCoreCount(), c.cores);
            // Threads per core: 8 / 4 = 2 for nehalem, 8 / 8 = 1 for fx8350.
            EXPECT_EQ(package->GetCore(0)->threads.count, c.logical / c.cores);
        }
        // A bus clock, where one is found, is the machine's.
        if (cpus_->GetBusClock() > 0) {
            EXPECT_NEAR(cpus_->GetBusClock(), m.BusMhz(), m.BusMhz() * 0.01);
        }
        std::uint64_t after = 0;
        ASSERT_TRUE(sim_->GetProcessAffinityMask(&after, &system));
        EXPECT_EQ(after, before);  // the process mask is restored
        cpus_.reset();
        RavloSDK::ReleaseInstance();
    }
}

}  // namespace
