// Hostile and odd firmware: tables cut short or claiming more than they hold, RSDT entries
// pointing nowhere, at the RSDT itself or at one table twice, failed reads, the RSDP rules.
#include <gtest/gtest.h>

#include <map>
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

// The notebook's tables at the addresses of its dump.
constexpr std::uint32_t kRsdt = 0x9FBC70C4u, kEntries = kRsdt + 36;
// Where the FADT and the HPET table start. The cases patch the length field at offset 4 of a
// table's header, or write these addresses into RSDT entries.
constexpr std::uint32_t kFacp = 0x9FBFC000u, kHpet = 0x9FBFB000u;

// An RSDP naming rsdt whose 20 bytes add up to 0, or to 1 when broken.
Bytes Rsdp(std::uint32_t rsdt, bool broken = false) {
    // The 16 bytes are the signature (8), the checksum at index 8, a six-character OEM id and
    // revision 0. The RSDT address follows at offset 16 in little-endian order and makes 20 bytes.
    Bytes b = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' ', 0, 'V', 'D', 'X', 'T', 'S', 'T', 0};
    const Bytes a = Dwords({rsdt});
    b.insert(b.end(), a.begin(), a.end());
    // The sum is taken while byte 8 is still 0, so its negation modulo 256 is the right checksum:
    // a sum of 0x34 gives 0xCC, and together they wrap to 0.
    std::uint8_t sum = 0;
    for (auto c : b) sum = std::uint8_t(sum + c);
    b[8] = std::uint8_t(-sum + (broken ? 1 : 0));
    return b;
}
// ---- the RSDT walk on the notebook's tables in memory -------------------------------

TEST_F(AcpiMachine, RsdtWalk) {
    // Each blob overlays bytes of the notebook's memory. Entry n, counted from 1, lies at kEntries
    // + 4 * (n - 1), so the 17th is at +64 and the 18th at +68. Zeroing the entry at +8 removes
    // the real HPET pointer, which is why the HPET is found again through +64 but not through +68.
    // A length of 78 ends inside PM_TMR_BLK (bytes 76 to 79), and 50 ends inside the HPET address
    // (bytes 44 to 51).
    const struct {
        const char* what;
        std::vector<std::string> blobs;
        int result, pmTimers, hpets;
        std::uint32_t pm1a;
    } cases[] = {
        // Three of the real RSDT's entries point at tables the dump left out.
        {"the real RSDT", {}, 1, 1, 1, 0x400},
        {"the 17th entry is walked", {Blob(kEntries + 8, Dwords({0})), Blob(kEntries + 64, Dwords({kHpet}))}, 1, 1, 1,
         0x400},
        {"the 18th entry is not", {Blob(kEntries + 8, Dwords({0})), Blob(kEntries + 68, Dwords({kHpet}))}, 1, 1, 0,
         0x400},
        {"the XSDT is never followed", {Blob(kEntries, Dwords({0, 0, 0}))}, 1, 0, 0, kNone},
        {"the RSDT itself and tables named twice",
         {Blob(kEntries, Dwords({kFacp, kRsdt, kFacp, kHpet, kHpet, kRsdt}))}, 1, 1, 1, 0x400},
        {"an FADT claiming 8 KB is skipped", {Blob(kFacp + 4, Dwords({0x2000}))}, 1, 0, 1, kNone},
        {"an FADT of length 0 is skipped", {Blob(kFacp + 4, Dwords({0}))}, 1, 0, 1, kNone},
        {"an FADT cut before PM_TMR_BLK is ignored", {Blob(kFacp + 4, Dwords({78}))}, 1, 0, 1, kNone},
        {"an FADT claiming 4 KB is read whole and too new", {Blob(kFacp + 4, Dwords({0x1000}))}, 1, 0, 1, kNone},
        {"an HPET cut before its address is ignored", {Blob(kHpet + 4, Dwords({50}))}, 1, 1, 0, 0x400},
        {"an RSDT of no entries", {Blob(kRsdt + 4, Dwords({36}))}, 1, 0, 0, kNone},
        {"an RSDT claiming less than its header", {Blob(kRsdt + 4, Dwords({20}))}, 1, 0, 0, kNone},
        {"an RSDT claiming 4 GB walks 17 entries", {Blob(kRsdt + 4, Dwords({kNone}))}, 1, 1, 1, 0x400},
        {"a wrong RSDT signature", {Blob(kRsdt, {'X', 'S', 'D', 'T'})}, 0, 0, 0, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(AddressedProfile("Satellite-C70D-B", c.blobs));
        // Turns the firmware-table provider off so that the tables can only come from physical
        // memory. It has to follow Open, which sets up the machine that P() refers to.
        P().provider = false;
        {
            // The inner block destroys the interface before TearDown takes the machine away.
            CACPIInterface acpi(-1, 0, kAllFlags);
            EXPECT_EQ(acpi.ScanTablesFromMemory(), c.result);
            EXPECT_EQ(TimerCount(1), c.pmTimers);
            EXPECT_EQ(TimerCount(6), c.hpets);
            // A rejected HPET table must leave no memory space behind, and one that is named twice
            // must not map the same registers twice.
            EXPECT_EQ(MemorySpacesAt(kHpetBase), c.hpets);
            EXPECT_EQ(acpi.GetPM1aEventBlock(), c.pm1a);
            EXPECT_EQ(acpi.GetRSDT() != nullptr, c.result == 1);
        }
        // Each case needs a fresh machine, so the fixture is torn down by hand. GoogleTest runs
        // TearDown once more after the test body, so it must bear being called on a machine that
        // is already closed.
        TearDown();
    }
}

// Three ways for the memory scan to give up before any table is used. The failing dword at RSDT
// offset 100 is the 17th entry, (100 - 36) / 4 = 16 counted from 0, so an error at the far end of
// the walked part still loses the whole RSDT and not just that entry.
TEST_F(AcpiMachine, MemoryRoadCannotStart) {
    const struct {
        const char* what;
        std::string profile;
        std::uint16_t architecture;
        std::uint32_t failAt;  // a memory read touching this dword fails
    } cases[] = {
        {"no ACPI tables", MachineProfile(""), platform::kArchAMD64, 0},
        {"the RSDT read fails", AddressedProfile("Satellite-C70D-B"), platform::kArchAMD64, kRsdt + 100},
        {"IA-64", AddressedProfile("Satellite-C70D-B"), platform::kArchIA64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.profile);
        P().provider = false;
        P().architecture = c.architecture;
        // A failAt of 0 means that the case injects no fault.
        if (c.failAt != 0) P().GetFaults().FailMemory(c.failAt, 4);
        {
            CACPIInterface acpi(-1, 0, kAllFlags);
            EXPECT_EQ(acpi.ScanTablesFromMemory(), 0);
            EXPECT_EQ(acpi.Init(), 1);  // the library keeps the interface all the same
            EXPECT_EQ(acpi.GetRSDT(), nullptr);
            EXPECT_EQ(TimerCount(1) + TimerCount(6), 0);
        }
        TearDown();
    }
}

TEST_F(AcpiMachine, RsdpSearchWindows) {
    // The address 0xFFFE0 is the last usable boundary: 20 bytes from there end at 0xFFFF4, while
    // from 0xFFFF0 they would run past 1 MB. 0xE1238 is aligned to 8 bytes only, and 0x9FC00 lies
    // between the two searched windows.
    const struct {
        const char* what;
        std::uint32_t at;
        bool broken, found;
    } cases[] = {
        {"16-byte boundary in the BIOS area", 0xE1230, false, true},
        {"last boundary of the BIOS area", 0xFFFE0, false, true},
        {"not on a 16-byte boundary", 0xE1238, false, false},
        {"sum not 0", 0xE1230, true, false},
        {"first kilobyte", 0x200, false, true},
        {"above the first kilobyte, below the BIOS area", 0x9FC00, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Memory holds just this RSDP and no table at the address it names. That is enough because
        // FindRSDP is the only step called here.
        const Bytes rsdp = Rsdp(0x12345670u, c.broken);
        Open(MachineProfile(Memory({Blob(c.at, rsdp)})));
        {
            CACPIInterface acpi(-1, 0, kAllFlags);
            EXPECT_EQ(acpi.FindRSDP(), c.found ? 1 : 0);
            // Stops the test on a mismatch, since the next check reads 20 bytes through the
            // pointer.
            ASSERT_EQ(acpi.GetRSDP() != nullptr, c.found);
            if (c.found) {
                EXPECT_EQ(Bytes(acpi.GetRSDP(), acpi.GetRSDP() + 20), rsdp);
            }
        }
        TearDown();
    }
}

// ---- hostile answers of the firmware-table provider ---------------------------------

Bytes WithDword(Bytes b, std::size_t at, std::uint32_t v) {
    // Writes the value in little-endian order, as ACPI tables store it. Nothing checks the range,
    // so at + 4 must not exceed the table's size. The table is taken by value, and the caller's
    // copy stays as it was.
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
    return b;
}

TEST_F(AcpiMachine, ProviderAnswers) {
    // The board is opened once just to copy its real tables, which the cases then damage. The
    // copies outlive the TearDown below, and the size check makes sure that cutting the FADT at 78
    // really shortens it.
    Open(BoardProfile("EX58-UD5"));
    const Bytes facp = MachineTable("FACP")->bytes, hpet = MachineTable("HPET")->bytes;
    const Bytes tamg = MachineTable("TAMG")->bytes;
    ASSERT_EQ(facp.size(), 116u);
    TearDown();
    const std::uint32_t kFacpId = acpi::TableId("FACP"), kHpetId = acpi::TableId("HPET");
    const std::uint32_t kTamgId = acpi::TableId("TAMG");
    Bytes hpetIo = hpet;
    // Byte 40 is the address space id of the HPET's base address, where 1 stands for I/O space and
    // 0 for memory.
    hpetIo[40] = 1;
    // tables replaces the bytes handed out for an id, with an empty entry for a failed call, and
    // answers replaces the length that is reported. Tables a case does not name stay the board's
    // own, so a bad FADT still leaves one HPET. The 48 bytes of ESDT start at offset 34 of the
    // TAMG: a length of 81 cuts off the last byte, 82 just holds them.
    const struct {
        const char* what;
        std::map<std::uint32_t, Bytes> tables;
        std::map<std::uint32_t, std::uint32_t> answers;
        int pmTimers, hpets;
        std::uint32_t pm1a;
        bool esdt;
    } cases[] = {
        {"every call fails", {{kFacpId, {}}, {kHpetId, {}}, {kTamgId, {}}, {acpi::TableId("RSDT"), {}}}, {}, 0, 0,
         kNone, false},
        {"a FADT longer than the buffer", {}, {{kFacpId, 5000}}, 0, 1, kNone, true},
        {"a FADT claiming more than it holds", {{kFacpId, WithDword(facp, 4, 0xFFFF)}}, {}, 1, 1, 0x400, true},
        {"a FADT cut before PM_TMR_BLK", {{kFacpId, Bytes(facp.begin(), facp.begin() + 78)}}, {}, 0, 1, kNone, true},
        {"an HPET in I/O space", {{kHpetId, hpetIo}}, {}, 1, 0, 0x400, true},
        {"an HPET at address 0", {{kHpetId, WithDword(hpet, 44, 0)}}, {}, 1, 0, 0x400, true},
        {"an HPET cut before its address", {{kHpetId, Bytes(hpet.begin(), hpet.begin() + 48)}}, {}, 1, 0, 0x400, true},
        {"ESDT too close to the TAMG's end", {{kTamgId, WithDword(tamg, 4, 34 + 47)}}, {}, 1, 1, 0x400, false},
        {"ESDT just fits", {{kTamgId, WithDword(tamg, 4, 34 + 48)}}, {}, 1, 1, 0x400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(BoardProfile("EX58-UD5"));
        P().tables = c.tables;
        P().answers = c.answers;
        {
            CACPIInterface acpi(-1, 0, kAllFlags);
            EXPECT_EQ(acpi.ScanTablesFromFirmware(), 1);
            // Init runs on the same object after the direct scan, and the counts below are taken
            // after both, so a timer registered a second time would show up as 2.
            EXPECT_EQ(acpi.Init(), 1);
            EXPECT_EQ(acpi.GetRSDP(), nullptr);  // a provider that answers nothing still counts
            EXPECT_EQ(TimerCount(1), c.pmTimers);
            EXPECT_EQ(TimerCount(6), c.hpets);
            EXPECT_EQ(acpi.GetPM1aEventBlock(), c.pm1a);
            EXPECT_EQ(acpi.GetESDT() != nullptr, c.esdt);
        }
        TearDown();
    }
}

// ---- the HPET's memory space and period ---------------------------------------------

TEST_F(AcpiMachine, HpetReusesARegisteredSpace) {
    Open(BoardProfile("990FXA-UD3"));
    RavloSDK* sdk = RavloSDK::GetInstance();
    // The space is in the SDK's list before the interface exists, so the HPET code has to find it
    // there. The list is handed the raw pointer and this test never deletes it.
    auto* space = new CMemoryIOSpace(0, static_cast<int>(kHpetBase), 0x400);
    ASSERT_NE(sdk->GetIOSpaceList()->Add(space), nullptr);
    CACPIInterface acpi(-1, 0, kAllFlags);
    acpi.Init();
    EXPECT_EQ(MemorySpacesAt(kHpetBase), 1);
    EXPECT_EQ(sdk->FindIOSpace(0, static_cast<int>(kHpetBase), CIOSpace::kMemory), space);
    ASSERT_EQ(TimerCount(6), 1);
    // Comparing pointers proves that the timer uses the registered space itself and not a second
    // mapping of the same address.
    EXPECT_EQ(static_cast<CHPETTimer*>(sdk->FindHPETTimer())->GetIOSpace(), space);
    EXPECT_GT(sdk->FindHPETTimer()->Read(), 0.0);  // it counts through the shared space
}

TEST_F(AcpiMachine, HpetWithoutAReadablePeriodKeepsItsDefaultFrequency) {
    // The address 4275044356 is 0xFED00004, the upper half of the HPET's capabilities register,
    // which holds the counter period. With that dword unreadable the timer is still registered,
    // but on its built-in frequency.
    Open(BoardProfile("ConRoe1333-GLAN", R"("faults": {"memory": [{"address": 4275044356, "size": 4}]})"));
    CACPIInterface acpi(-1, 0, kAllFlags);
    acpi.Init();
    ASSERT_EQ(TimerCount(6), 1);
    EXPECT_DOUBLE_EQ(RavloSDK::GetInstance()->FindHPETTimer()->GetFrequency(), 14318620.0);
}

}  // namespace
