// Registers, leaves, ports, memory and PCI read back through the device as the dumps
// and the firmware tables have them.
#include <map>

#include "sim_fixture.h"

namespace {

using simtest::SimMachineTest;

TEST_F(SimMachineTest, SandyBridgeRegistersAndLeavesReadBackAsDumped) {
    Open("sandybridge");
    // The three registers are read on three different processors, so the dump has to be applied
    // beyond processor 0.
    EXPECT_EQ(Msr(0, 0xCE), 0x0000100078011F00ull);
    EXPECT_EQ(Msr(2, 0x1AD), 0x20212122ull);
    EXPECT_EQ(Msr(1, 0x1A2), 0x00631400ull);
    std::uint64_t v;
    EXPECT_FALSE(D().ReadMsr(0, 0x1AC, v));  // not in the dump: the read faults
    // Leaf 1 EBX carries each processor's APIC id: 0, 2, 4, 6 as dumped.
    const std::uint32_t ebx[] = {0x00100800, 0x02100800, 0x04100800, 0x06100800};
    // Cpuid takes no processor number and answers for the one the thread is pinned to, so each
    // round pins first. Leaf 0xB then has to give in EDX the same id as leaf 1 has in EBX bits
    // 31:24, for example 6 on processor 3.
    for (int cpu = 0; cpu < 4; ++cpu) {
        D().Pin(cpu);
        std::uint32_t r[4];
        P().Cpuid(1, 0, r);
        EXPECT_EQ(r[1], ebx[cpu]);
        P().Cpuid(0xB, 1, r);
        EXPECT_EQ(r[3], std::uint32_t(2 * cpu));
        P().Cpuid(4, 3, r);  // the L3 sub-leaf
        // Bits 4:0 are 3 (unified cache) and bits 7:5 are 3 (level 3).
        EXPECT_EQ(r[0], 0x1C03C163u);
    }
}

// Builds the machine directly from an edited profile, without platform or driver. With a single
// processor in the dump, the ids and counts in leaves 1, 4 and 0xB have to be worked out from the
// topology: 4 cores of 2 threads give 8 processors with ids 0 to 7, without the gaps of the
// four-processor dump.
TEST_F(SimMachineTest, OneDumpedProcessorIsSpreadOverTheTopology) {
    sim::Profile profile;
    std::string error;
    ASSERT_TRUE(sim::LoadProfile(simtest::MachinePath("sandybridge"), profile, &error)) << error;
    profile.cpuid.cpus.resize(1);  // as a dump of one logical processor
    profile.cores = 4, profile.threads = 2;
    auto machine = sim::Machine::Build(profile, true, &error);
    ASSERT_TRUE(machine) << error;
    ASSERT_EQ(machine->ProcessorCount(), 8);
    for (int cpu = 0; cpu < 8; ++cpu) {
        std::uint32_t r[4];
        machine->Cpuid(cpu, 1, 0, r);
        EXPECT_EQ(r[1] >> 24, std::uint32_t(cpu));
        EXPECT_EQ((r[1] >> 16) & 0xFF, 8u);
        machine->Cpuid(cpu, 4, 0, r);
        // The field holds the number of cores less one, hence 3.
        EXPECT_EQ(r[0] >> 26, 3u);  // four cores
        machine->Cpuid(cpu, 0xB, 0, r);
        // Sub-leaf 0 is the thread level, so EBX counts the two threads of a core.
        EXPECT_EQ(r[1], 2u);
        EXPECT_EQ(r[3], std::uint32_t(cpu));
    }
}

TEST_F(SimMachineTest, LeafLimitAndMicrocodeSideEffects) {
    Open("sandybridge");
    const std::uint64_t misc = Msr(0, 0x1A0);
    std::uint32_t r[4];
    // Bit 22 limits the highest basic leaf to 3. WriteMsr has pinned the thread to processor 0, so
    // the Cpuid call after it asks the processor whose register was changed; clearing the bit must
    // bring 0xD back.
    ASSERT_TRUE(D().WriteMsr(0, 0x1A0, misc | (1ull << 22)));
    P().Cpuid(0, 0, r);
    EXPECT_EQ(r[0], 3u);
    ASSERT_TRUE(D().WriteMsr(0, 0x1A0, misc & ~(1ull << 22)));
    P().Cpuid(0, 0, r);
    EXPECT_EQ(r[0], 0xDu);

    // Write 0x8B, run leaf 1, read the revision (the dump's high half, 6) back.
    ASSERT_TRUE(D().WriteMsr(1, 0x8B, 0));
    // The register has to stay 0 until leaf 1 runs. Msr leaves the thread pinned to processor 1,
    // so the Cpuid call below loads the revision there, in bits 63:32.
    EXPECT_EQ(Msr(1, 0x8B), 0u);
    P().Cpuid(1, 0, r);
    EXPECT_EQ(Msr(1, 0x8B), 0x0000000600000000ull);
}

TEST_F(SimMachineTest, FirmwareIsFoundWhereTheSystemLooks) {
    Open("sandybridge");
    std::vector<std::uint8_t> bios(0x20000);
    ASSERT_TRUE(D().ReadPhysical(0xE0000, bios.data(), std::uint32_t(bios.size())));
    std::uint64_t rsdt = 0;
    // Walks the BIOS area 0xE0000 to 0xFFFFF in steps of 16, the alignment ACPI prescribes for the
    // root pointer. The bound keeps the 20 bytes that are checksummed inside the buffer; they must
    // add up to 0 modulo 256, and the RSDT address lies at offset 16.
    for (std::size_t at = 0; at + 20 <= bios.size(); at += 16) {
        if (std::memcmp(&bios[at], "RSD PTR ", 8) != 0) continue;
        std::uint8_t sum = 0;
        for (int i = 0; i < 20; ++i) sum = std::uint8_t(sum + bios[at + i]);
        EXPECT_EQ(sum, 0);
        std::memcpy(&rsdt, &bios[at + 16], 4);
    }
    ASSERT_NE(rsdt, 0u);
    std::uint8_t header[36];
    // Only the 36-byte header is read at first, because the length of the whole table is in it, at
    // offset 4.
    ASSERT_TRUE(D().ReadPhysical(rsdt, header, 36));
    EXPECT_EQ(std::memcmp(header, "RSDT", 4), 0);
    // The FADT at an RSDT entry names the PM timer port the machine answers on.
    std::uint32_t length;
    std::memcpy(&length, header + 4, 4);
    std::vector<std::uint8_t> table(length);
    ASSERT_TRUE(D().ReadPhysical(rsdt, table.data(), length));
    bool sawFadt = false;
    // The RSDT's entries are 32-bit physical addresses that follow the header. 80 bytes of each
    // table are enough, as the timer port sits at offset 76 of the FADT.
    for (std::uint32_t at = 36; at + 4 <= length; at += 4) {
        std::uint32_t entry;
        std::memcpy(&entry, &table[at], 4);
        std::uint8_t fadt[80];
        ASSERT_TRUE(D().ReadPhysical(entry, fadt, sizeof fadt));
        if (std::memcmp(fadt, "FACP", 4) != 0) continue;
        sawFadt = true;
        std::uint32_t port;
        std::memcpy(&port, fadt + 76, 4);
        EXPECT_EQ(port, P().GetMachine().PmTimerPort());
    }
    EXPECT_TRUE(sawFadt);
    bool sawSmbios = false;
    // Offset 0x10000 of the buffer is address 0xF0000, where the search for the SMBIOS entry point
    // begins.
    for (std::size_t at = 0x10000; at + 4 <= bios.size(); at += 16) sawSmbios |= std::memcmp(&bios[at], "_SM_", 4) == 0;
    EXPECT_TRUE(sawSmbios);
}

TEST_F(SimMachineTest, PmTimerWrapsAt24Bits) {
    sim::Profile profile;
    std::string error;
    ASSERT_TRUE(sim::LoadProfile(simtest::MachinePath("sandybridge"), profile, &error)) << error;
    // 256 ticks short of the 24-bit wrap. One millisecond is about 3580 ticks, so the second read
    // comes after the wrap and is the smaller one; the masked difference still gives the time
    // elapsed.
    profile.pmTimerStart = 0xFFFF00;
    auto machine = sim::Machine::Build(profile, true, &error);
    ASSERT_TRUE(machine) << error;
    const std::uint16_t port = machine->PmTimerPort();
    std::uint32_t first = 0, second = 0;
    ASSERT_TRUE(machine->ReadPort(port, 4, first));
    machine->GetClock().Sleep(1);
    ASSERT_TRUE(machine->ReadPort(port, 4, second));
    EXPECT_LT(second, first);
    EXPECT_LE(second, 0xFFFFFFu);
    // 1 ms and one timer tick at 3579545 Hz, across the wrap.
    EXPECT_NEAR(double((second - first) & 0xFFFFFF), 3579.545 + 3.58, 2.0);
}

// ECAM, mechanism #1 and the driver's request see one store.
TEST_F(SimMachineTest, PciAccessPathsAgree) {
    Open("nehalem");
    const std::uint64_t ecam = P().GetMachine().EcamBase();
    ASSERT_NE(ecam, 0u);
    const std::uint32_t slots[][3] = {{0, 0, 0}, {0, 0x1F, 3}, {0xFF, 3, 0}};
    for (const auto& s : slots) {
        std::uint8_t byRequest[256] = {}, byEcam[256] = {}, byPorts[256] = {};
        ASSERT_EQ(D().ReadPci(s[0], s[1], s[2], 0, byRequest, 256), 256u);
        // Bus, device and function go to bits 20, 15 and 12: function 3 of device 0x1F on bus 0
        // lies 0xFB000 above the base.
        ASSERT_TRUE(D().ReadPhysical(ecam + (std::uint64_t(s[0]) << 20 | s[1] << 15 | s[2] << 12), byEcam, 256));
        for (std::uint32_t off = 0; off < 256; off += 4) {
            // The address is written to 0xCF8 before each dword is read at 0xCFC. For the same
            // function at offset 0 it is 0x8000FB00, with bit 31 as the enable.
            ASSERT_TRUE(D().WritePort(0xCF8, 0x80000000u | s[0] << 16 | s[1] << 11 | s[2] << 8 | off));
            std::uint32_t v = 0;
            ASSERT_TRUE(D().ReadPort(0xCFC, v));
            std::memcpy(byPorts + off, &v, 4);
        }
        EXPECT_EQ(std::memcmp(byRequest, byPorts, 256), 0);
        if (s[0] <= 0x3F) {
            EXPECT_EQ(std::memcmp(byRequest, byEcam, 256), 0);
        } else {  // the board's MCFG covers buses 0-0x3F only: nothing answers there
            EXPECT_EQ(byEcam[0], 0xFF);
            EXPECT_EQ(byEcam[255], 0xFF);
        }
    }
    std::uint8_t none[4];
    EXPECT_EQ(D().ReadPci(0, 0x1E, 7, 0, none, 4), 0u);  // no such function
}

TEST_F(SimMachineTest, AmdExtendedRegistersOnlyWhileF3x8CBit14IsSet) {
    Open("phenom2");
    // Reads through the ports with an extended address: register bits 11:8 go to address bits
    // 27:24, the low byte stays in place and is rounded down to a dword.
    auto readEcs = [&](std::uint32_t fn, std::uint32_t reg) {
        EXPECT_TRUE(D().WritePort(0xCF8, 0x80000000u | (reg & 0xF00) << 16 | 0x18 << 11 | fn << 8 | (reg & 0xFC)));
        std::uint32_t v = 0;
        EXPECT_TRUE(D().ReadPort(0xCFC, v));
        return v;
    };
    // Takes registers below 0x100 only, since the register number is not split; a larger one would
    // run into the function bits.
    auto writeConfig = [&](std::uint32_t fn, std::uint32_t reg, std::uint32_t v) {
        EXPECT_TRUE(D().WritePort(0xCF8, 0x80000000u | 0x18 << 11 | fn << 8 | reg));
        EXPECT_TRUE(D().WritePort(0xCFC, v));
    };
    // Register 0x1E8 of function 3 (address 0x8100C3E8): while the enable is clear the
    // bits 27:24 are ignored and the cycle lands on F3xE8 (the profile's 0x00003000).
    const std::uint32_t f3x8c = readEcs(3, 0x8C);
    // The test needs the enable clear at the start, or the first read of 0x1E8 would not show the
    // fallback to 0xE8.
    ASSERT_EQ(f3x8c & 0x4000, 0u);
    EXPECT_EQ(readEcs(3, 0x1E8), 0x00003000u);
    writeConfig(3, 0x8C, f3x8c | 0x4000);
    EXPECT_EQ(readEcs(3, 0x1E8), 0u);
    EXPECT_EQ(readEcs(4, 0x15C), 0u);
    std::uint8_t f4[4];
    // Shows that function 4 exists, so the 0 read from its register 0x15C comes from a function
    // that is present.
    ASSERT_EQ(D().ReadPci(0, 0x18, 4, 0, f4, 4), 4u);
    EXPECT_EQ(readEcs(4, 0x000), 0x12041022u);
    // Writing the old value back clears bit 14, and the same address must fall back to F3xE8
    // again.
    writeConfig(3, 0x8C, f3x8c);
    EXPECT_EQ(readEcs(3, 0x1E8), 0x00003000u);
}

}  // namespace
