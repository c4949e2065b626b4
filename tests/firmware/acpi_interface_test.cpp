// The ACPI interface on the real machines' tables, through the firmware-table provider and
// through the RSDP scan of physical memory, with the board quirks and hostile tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "access/io_space.h"
#include "access/ravlo_sdk.h"
#include "access/timers.h"
#include "firmware/acpi_interface.h"
#include "firmware/acpi_tables.h"
#include "tests/firmware/acpi_machine.h"

namespace {

using namespace acpitest;
using Bytes = std::vector<std::uint8_t>;
namespace acpi = ravlo::acpi;

// The simulated HPET's counter period (femtoseconds) in its capabilities register.
constexpr double kSimHpetHz = 1e15 / 69841279.0;
constexpr std::uint32_t kSatelliteRsdt = 0x9FBC70C4u;  // the notebook's RSDT, where its dump has it

// ---- the real boards, by both roads -------------------------------------------------

struct Board {
    // In each row pmPort is pm1a + 8. Both are expected values, to be matched by what the
    // interface reads from the board's FADT.
    const char* name;
    std::uint32_t pmPort, pm1a;
    bool tamg;
};
const Board kBoards[] = {
    {"ConRoe1333-GLAN", 0x808, 0x800, false}, {"EX58-UD5", 0x408, 0x400, true},
    {"SABERTOOTH-P67", 0x408, 0x400, false},  {"990FXA-UD3", 0x808, 0x800, false},
    {"Satellite-C70D-B", 0x408, 0x400, false},
};

// The parameter pairs a board with the road to its tables: true for the firmware-table provider,
// false for the scan of physical memory.
class RealBoards : public AcpiMachine, public ::testing::WithParamInterface<std::tuple<Board, bool>> {};

// Both roads must end in the same state: one timer of each kind, the same addresses and the same
// RSDT bytes. They may differ only in whether an RSDP was found and what the provider was asked
// for, which the branch on provider checks.
TEST_P(RealBoards, RegisterBothTimersOnceAndKeepTheAddresses) {
    const auto& [board, provider] = GetParam();
    Open(BoardProfile(board.name));
    P().provider = provider;
    RavloSDK* sdk = RavloSDK::GetInstance();
    CACPIInterface acpi(RavloSDK::RotatingHash(board.name), RavloSDK::CharSum(board.name), kAllFlags);
    EXPECT_EQ(acpi.Init(), 1);

    EXPECT_EQ(TimerCount(1), 1);
    ASSERT_NE(acpi.GetPMTimer(), nullptr);
    // The cast to the base class lets the interface's own pointer be compared with the one the SDK
    // finds, so both must be a single object and not two timers on one port.
    EXPECT_EQ(static_cast<CTimer*>(acpi.GetPMTimer()), sdk->FindACPITimer());
    CIOSpace* port = sdk->FindIOSpace(0, int(board.pmPort), CIOSpace::kPort);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(acpi.GetPMTimer()->GetIOSpace(), port);
    EXPECT_EQ(board.pmPort, M().PmTimerPort());  // the machine counts at the FADT's port
    EXPECT_GT(acpi.GetPMTimer()->Read(), 0.0);

    EXPECT_EQ(TimerCount(6), 1);
    ASSERT_NE(sdk->FindHPETTimer(), nullptr);
    // The simulated period gives about 14,318,180 Hz, while the timer's default is 14,318,620 Hz.
    // An exact match therefore shows that the period was read from the register.
    EXPECT_DOUBLE_EQ(sdk->FindHPETTimer()->GetFrequency(), kSimHpetHz);
    EXPECT_EQ(MemorySpacesAt(kHpetBase), 1);
    EXPECT_EQ(static_cast<CHPETTimer*>(sdk->FindHPETTimer())->GetIOSpace(),
              sdk->FindIOSpace(0, static_cast<int>(kHpetBase), CIOSpace::kMemory));

    EXPECT_EQ(acpi.GetPM1aEventBlock(), board.pm1a);
    const sim::FirmwareTable* facs = MachineTable("FACS");
    ASSERT_NE(facs, nullptr);
    EXPECT_EQ(acpi.GetFirmwareControl(), facs->address);

    const sim::FirmwareTable* rsdt = MachineTable("RSDT");
    ASSERT_NE(rsdt, nullptr);
    ASSERT_NE(acpi.GetRSDT(), nullptr);
    // The interface keeps a copy of at most kRsdtCopySize bytes, so the comparison stops at the
    // shorter of the table and that copy.
    const std::size_t same = std::min<std::size_t>(rsdt->bytes.size(), acpi::kRsdtCopySize);
    EXPECT_EQ(0, std::memcmp(acpi.GetRSDT(), rsdt->bytes.data(), same));
    if (provider) {
        EXPECT_EQ(acpi.GetRSDP(), nullptr);  // the scan of memory did not run
        // Pins the number and the order of the requests: one for each table, RSDT first. TAMG is
        // asked for on all the boards, including those that have none, so its absence must be
        // harmless.
        EXPECT_EQ(P().asked, (std::vector<std::uint32_t>{acpi::TableId("RSDT"), acpi::TableId("FACP"),
                                                          acpi::TableId("TAMG"), acpi::TableId("HPET")}));
    } else {
        ASSERT_NE(acpi.GetRSDP(), nullptr);
        EXPECT_EQ(0, std::memcmp(acpi.GetRSDP(), MachineTable("RSD PTR ")->bytes.data(), 20));
        std::uint32_t at = 0;
        // Offset 16 of the RSDP holds the 32-bit RSDT address. It must lead to the very table
        // whose bytes were compared above.
        acpi::ReadDword(acpi.GetRSDP(), 20, 16, at);
        EXPECT_EQ(at, rsdt->address);
        // With the provider off the interface must not ask it for anything, not even as a first
        // try.
        EXPECT_TRUE(P().asked.empty());
    }

    if (board.tamg) {
        const sim::FirmwareTable* tamg = MachineTable("TAMG");
        ASSERT_NE(tamg, nullptr);
        ASSERT_NE(acpi.GetESDT(), nullptr);
        // The dump's TAMG holds "ESDT" at byte 34.
        EXPECT_EQ(0, std::memcmp(acpi.GetESDT(), tamg->bytes.data() + 34, 48));
    } else {
        EXPECT_EQ(acpi.GetESDT(), nullptr);
    }
}

// Runs every board by both roads. GoogleTest names allow no hyphens, so "EX58-UD5" turns into
// "EX58_UD5_Firmware" and "EX58_UD5_Memory".
INSTANTIATE_TEST_SUITE_P(FirmwareAndMemory, RealBoards,
                         ::testing::Combine(::testing::ValuesIn(kBoards), ::testing::Bool()),
                         [](const auto& test) {
                             std::string n = std::get<0>(test.param).name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n + (std::get<1>(test.param) ? "_Firmware" : "_Memory");
                         });

// Uses the profile that keeps the tables at their dumped addresses, so the addresses themselves
// can be checked. The length 0x78 is 120 bytes, and (120 - 36) / 4 gives the 21 entries, more than
// the 17 the walk visits.
TEST_F(AcpiMachine, SatelliteRootTablesAtTheirDumpAddresses) {
    Open(AddressedProfile("Satellite-C70D-B"));
    P().provider = false;
    CACPIInterface acpi(-1, 0, kAllFlags);
    ASSERT_EQ(acpi.FindRSDP(), 1);
    std::uint32_t rsdt = 0;
    acpi::ReadDword(acpi.GetRSDP(), 20, 16, rsdt);
    EXPECT_EQ(rsdt, kSatelliteRsdt);  // not the XSDT at 0x9FBC7188
    EXPECT_EQ(acpi.ScanTablesFromMemory(), 1);
    std::uint32_t length = 0, first = 0;
    acpi::ReadDword(acpi.GetRSDT(), acpi::kRsdtCopySize, 4, length);
    acpi::ReadDword(acpi.GetRSDT(), acpi::kRsdtCopySize, 36, first);
    EXPECT_EQ(length, 0x78u);        // 21 entries
    EXPECT_EQ(first, 0x9FBFC000u);   // the FACP
    EXPECT_EQ(acpi.GetFirmwareControl(), 0x9FB5F000u);
}

TEST_F(AcpiMachine, TheLibraryMakesAndKeepsTheInterface) {
    Open(BoardProfile("EX58-UD5"));
    ravlo::InterfaceMakers makers = ravlo::DefaultInterfaceMakers();
    makers.acpi = &ravlo::MakeACPIInterface;
    // The makers are global state, so the previous set is kept and put back right after the call.
    // That happens before the first ASSERT, which could leave the test early and pass the changed
    // makers on to later tests.
    const ravlo::InterfaceMakers previous = ravlo::SetInterfaceMakers(makers);
    RavloSDK* sdk = RavloSDK::GetInstance();
    EXPECT_EQ(sdk->CreateACPIInterface(RavloSDK::RotatingHash("EX58-UD5"), RavloSDK::CharSum("EX58-UD5"), kAllFlags),
              1);
    ravlo::SetInterfaceMakers(previous);
    ASSERT_NE(sdk->GetACPIInterface(), nullptr);
    EXPECT_EQ(sdk->GetACPIInterface()->GetKind(), 4);
    // Creating the interface must enter it in the SDK's list exactly once.
    EXPECT_EQ(sdk->GetInterfaceList()->count, 1);
    EXPECT_EQ(TimerCount(1), 1);
    EXPECT_EQ(TimerCount(6), 1);
    sdk->Close();  // Close does nothing to the interface or its timers
    EXPECT_EQ(TimerCount(1), 1);
    EXPECT_EQ(sdk->GetACPIInterface()->Init(), 1);  // a second pass registers no second timer
    EXPECT_EQ(TimerCount(1), 1);
    EXPECT_EQ(TimerCount(6), 1);
}

// ---- board quirks and flags ---------------------------------------------------------

TEST_F(AcpiMachine, BoardHashesAndFlags) {
    // The first two hashes keep the tables from being read at all, the next two suppress only the
    // power-management timer. The last rows show that kFlagPmTimer governs that timer alone:
    // clearing it leaves the HPET, and setting nothing else still registers the HPET.
    const struct {
        int hash, flags;
        bool tablesRead, pmTimer, hpet;
    } cases[] = {
        {218496, kAllFlags, false, false, false},
        {5670304, kAllFlags, false, false, false},
        {static_cast<int>(0x8014E67Au), kAllFlags, true, false, true},
        {static_cast<int>(0xA758B28Au), kAllFlags, true, false, true},
        {RavloSDK::RotatingHash("EX58-UD5"), kAllFlags, true, true, true},
        {-1, kAllFlags, true, true, true},
        {-1, kAllFlags & ~CACPIInterface::kFlagPmTimer, true, false, true},
        {-1, CACPIInterface::kFlagPmTimer, true, true, true},
    };
    for (const auto& c : cases) {
        // A quirk belongs to the board and not to the way its tables are reached, so both roads
        // share one set of expectations.
        for (bool provider : {true, false}) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.hash << " flags " << c.flags << " provider "
                                              << provider);
            Open(BoardProfile("EX58-UD5"));
            P().provider = provider;
            {
                // The board sum 7 is an arbitrary value that matches none of the strings; it is
                // checked only to come back unchanged from GetBoardSum.
                CACPIInterface acpi(c.hash, 7, c.flags);
                EXPECT_EQ(acpi.Init(), 1);
                EXPECT_EQ(TimerCount(1), c.pmTimer ? 1 : 0);
                EXPECT_EQ(acpi.GetPMTimer() != nullptr, c.pmTimer);
                EXPECT_EQ(TimerCount(6), c.hpet ? 1 : 0);
                EXPECT_EQ(acpi.GetPM1aEventBlock(), c.tablesRead ? 0x400u : kNone);
                EXPECT_EQ(acpi.GetESDT() != nullptr, c.tablesRead);
                EXPECT_EQ(acpi.GetRSDT() != nullptr, c.tablesRead);
                EXPECT_EQ(acpi.GetBoardSum(), 7);
                // For a board whose tables are left alone neither road may start: the provider is
                // not asked and no RSDP is looked for.
                if (!c.tablesRead) {
                    EXPECT_TRUE(P().asked.empty());
                    EXPECT_EQ(acpi.GetFirmwareControl(), kNone);
                    EXPECT_EQ(acpi.GetRSDP(), nullptr);
                }
            }
            TearDown();
        }
    }
}

// ---- the confirming read of the power-management timer ------------------------------

TEST_F(AcpiMachine, PmTimerConfirmedOnlyOnTheFirmwareRoad) {
    // Port 1032 is 0x408, this board's timer port. The start value 16777213 is 2^24 - 3, three
    // counts before a 24-bit counter wraps to 0, which sets up the zero reading. The firmware road
    // takes a zero as no working timer, just like a failed read; the memory road registers the
    // timer without that check.
    const struct {
        const char* what;
        std::string extra;
        bool provider;
        int timers;
    } cases[] = {
        {"port read fails, firmware road", R"("faults": {"ports": [1032]})", true, 0},
        {"port read fails, memory road", R"("faults": {"ports": [1032]})", false, 1},
        {"first reading is 0, firmware road", R"("pmTimerStart": 16777213)", true, 0},
        {"first reading is 0, memory road", R"("pmTimerStart": 16777213)", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(BoardProfile("SABERTOOTH-P67", c.extra));
        P().provider = c.provider;
        {
            CACPIInterface acpi(-1, 0, kAllFlags);
            acpi.Init();
            EXPECT_EQ(TimerCount(1), c.timers);
            EXPECT_EQ(acpi.GetPMTimer() != nullptr, c.timers == 1);
            EXPECT_EQ(acpi.GetPM1aEventBlock(), 0x400u);  // the addresses are kept either way
            // The HPET is registered on its own account, so losing the power-management timer must
            // not cost it.
            EXPECT_EQ(TimerCount(6), 1);
        }
        TearDown();
    }
}

}  // namespace
