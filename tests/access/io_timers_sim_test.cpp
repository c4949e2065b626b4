// I/O spaces and timers on the simulated machine, whose virtual clock makes the
// calibrations exact up to the reads' own steps.
#include <gtest/gtest.h>

#include "access/io_space.h"
#include "access/ravlo_sdk.h"
#include "access/timers.h"
#include "tests/access/sim_library.h"

namespace {

class OnSim : public SimLibrary {
protected:
    void SetUp() override { Open("fx8350"); }
    // The window offset of the node's F3 registers.
    static constexpr int kF3 = (0x18 << 15) | (3 << 12);
    CMemoryIOSpace* Ecam() {
        auto* s = new CMemoryIOSpace(0, static_cast<int>(M().EcamBase()), -1);
        RavloSDK::GetInstance()->GetIOSpaceList()->Add(s);
        return s;
    }
    std::uint32_t F3(std::uint32_t offset) {
        std::uint32_t v = 0;
        EXPECT_EQ(Driver().ReadPCIConfig(0, 0x18, 3, offset, 4, &v), 1);
        return v;
    }
};

TEST_F(OnSim, PortSpaceReachesPortsFromItsBase) {
    CPortIOSpace pair(0x2E, 2);  // the machine's index/data pair
    EXPECT_EQ(pair.WriteByte(0, 0x20), 1);
    EXPECT_EQ(pair.WriteByte(1, 0x5C), 1);
    std::uint8_t index = 0, data = 0;
    EXPECT_EQ(pair.ReadByte(0, index), 1);
    EXPECT_EQ(pair.ReadByte(1, data), 1);
    EXPECT_EQ(index, 0x20);
    EXPECT_EQ(data, 0x5C);
    // A failed read leaves the caller's byte as it was.
    P().GetFaults().FailPort(0x2F);
    data = 0x11;
    EXPECT_EQ(pair.ReadByte(1, data), 0);
    EXPECT_EQ(data, 0x11);
}

TEST_F(OnSim, MemorySpaceReadsAndWritesDwordsAndBytesButNoWords) {
    CMemoryIOSpace* ecam = Ecam();
    std::uint32_t id = 0;
    EXPECT_EQ(ecam->ReadDword(kF3, id), 1);
    EXPECT_EQ(id, 0x16031022u);
    std::uint16_t word = 0x77;
    EXPECT_EQ(ecam->ReadWord(kF3, word), 0);
    EXPECT_EQ(word, 0x77);
    EXPECT_EQ(ecam->WriteWord(kF3 + 0xE8, 0x1234), 0);
    EXPECT_EQ(F3(0xE8), 0x00003000u);
    // A byte write replaces the low byte of the dword there.
    EXPECT_EQ(ecam->WriteByte(kF3 + 0xE8, 0x55), 1);
    EXPECT_EQ(F3(0xE8), 0x00003055u);
    EXPECT_EQ(ecam->WriteDword(kF3 + 0xE8, 0x00003000), 1);
    EXPECT_EQ(F3(0xE8), 0x00003000u);
}

TEST_F(OnSim, MemorySpaceWritesNothingWhenItsReadFails) {
    CMemoryIOSpace* ecam = Ecam();
    P().GetFaults().FailMemory(M().EcamBase() + kF3 + 0xE8, 4);
    std::uint32_t v = 0xABCD;
    EXPECT_EQ(ecam->ReadDword(kF3 + 0xE8, v), 0);
    EXPECT_EQ(v, 0xABCDu);
    EXPECT_EQ(ecam->WriteByte(kF3 + 0xE8, 0x55), 0);
    EXPECT_EQ(F3(0xE8), 0x00003000u);
}

TEST_F(OnSim, CalibrateFindsTheTimeStampCounterClock) {
    // The machine's counter runs at its nominal 4000 MHz.
    CWin32PerformanceTimer perf;
    ASSERT_GT(perf.GetFrequency(), 0.0);
    CACPITimer pm(M().PmTimerPort());
    ASSERT_GT(pm.Read(), 0.0);
    struct Case {
        const char* name;
        CTimer* reference;
        int periods;
    } cases[] = {{"performance counter, 5 ms", &perf, 0},
                 {"performance counter, 100 ms", &perf, 20},
                 {"performance counter, 100 ms sleep", &perf, -1},
                 {"PM timer, 5 ms", &pm, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTSCCounter tsc;
        const double hz = tsc.Calibrate(c.reference, 1, c.periods);
        EXPECT_NEAR(hz, 4.0e9, 4.0e9 * 1e-3);
        EXPECT_EQ(tsc.GetFrequency(), hz);
    }
}

TEST_F(OnSim, HPETCountsAtItsPeriod) {
    ASSERT_NE(M().HpetBase(), 0u);
    auto* space = new CMemoryIOSpace(static_cast<int>(M().HpetBase() >> 32), static_cast<int>(M().HpetBase()), 1024);
    RavloSDK::GetInstance()->GetIOSpaceList()->Add(space);
    CHPETTimer hpet(space);
    std::uint32_t period = 0;
    ASSERT_EQ(space->ReadDword(4, period), 1);
    ASSERT_GT(period, 0u);
    CWin32PerformanceTimer perf;
    EXPECT_NEAR(hpet.Calibrate(&perf, 0, 20), 1e15 / period, 1e15 / period * 1e-3);
    EXPECT_EQ(hpet.GetFrequency(), 14318620.0);  // only a stored calibration changes it
    P().GetFaults().FailMemory(M().HpetBase() + 0xF0, 4);
    EXPECT_EQ(hpet.Read(), -1.0);
}

TEST_F(OnSim, StoppedReferenceEndsTheCalibration) {
    // A PM timer at a port where nothing counts reads all ones, masked to 0xFFFFFF, for ever.
    CACPITimer dead(0x1F0);
    CTSCCounter tsc;
    EXPECT_EQ(tsc.Calibrate(&dead, 1, 0), -1.0);
    EXPECT_EQ(tsc.GetFrequency(), -1.0);
}

}  // namespace
