// The P-state controllers' decoding of FID and VID codes and status values, and the
// P-state table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/fidvid_amd.h"
#include "cpu/fidvid_intel.h"

namespace {

// Feeds raw FID and VID codes and register values to the P-state controllers and checks the
// multipliers, voltages and fields they produce; no driver is involved. Decode takes the high
// dword first, then the low one, and fills the FID and VID fields, which the getters turn into
// multipliers and volts by the rules of that controller kind. A code or field a kind does not know
// yields -1. The last test covers the P-state table: setting, sorting and bounded reading.
struct CodeCase {
    int code;
    float value;
};

template <class Control>
void ExpectMultipliers(Control& c, const std::vector<CodeCase>& cases) {
    for (const CodeCase& k : cases) EXPECT_FLOAT_EQ(c.FIDToMultiplier(k.code), k.value) << "FID " << k.code;
}

template <class Control>
void ExpectVoltages(Control& c, const std::vector<CodeCase>& cases) {
    for (const CodeCase& k : cases) EXPECT_FLOAT_EQ(c.VIDToVoltage(k.code), k.value) << "VID " << k.code;
}

// The K7 codes follow no numeric order (0 is 11.0, 4 is 5.0). K8 multipliers are 4 + code / 2, so
// 10 gives 9.0, and K8 voltages fall from 1.55 by 0.025 per code, so 30 gives 0.8. The AM2 kind
// uses the same steps up to code 31, then 0.0125 per code: 32 is 0.7625 and 63 is 0.375. The first
// code past each table is tested as well.
TEST(AmdControllers, CodeTables) {
    K7_FIDVID_Control k7;
    ExpectMultipliers(k7, {{0, 11.0f}, {3, 12.5f}, {4, 5.0f}, {15, 10.5f}, {16, 3.0f}, {17, 19.0f},
                           {23, 21.0f}, {31, 24.0f}, {32, -1.0f}, {-1, -1.0f}});
    ExpectVoltages(k7, {{0, 2.0f}, {14, 1.3f}, {15, -1.0f}, {16, 1.275f}, {30, 0.925f}, {31, -1.0f}});

    K8_FIDVID_Control k8;
    ExpectMultipliers(k8, {{0, 4.0f}, {10, 9.0f}, {42, 25.0f}, {43, -1.0f}, {-1, -1.0f}});
    ExpectVoltages(k8, {{0, 1.55f}, {30, 0.8f}, {31, -1.0f}});

    K8_AM2_FIDVID_Control am2;
    ExpectMultipliers(am2, {{42, 25.0f}, {43, -1.0f}});
    ExpectVoltages(am2, {{0, 1.55f}, {31, 0.775f}, {32, 0.7625f}, {63, 0.375f}, {64, -1.0f}});
}

// Status registers of real processors (dump MSR sections) against the multipliers the
// dumps' headers give.
struct DumpStatusCase {
    const char* dump;
    std::uint64_t status;
    float current, maximum, minimum;  // -1: not decoded by this kind
};

template <class Control>
void ExpectDumpStatus(const DumpStatusCase& c, Control& control) {
    // The upper half of the 64-bit status is the high dword, which Decode expects first. All three
    // multipliers are compared, so one that a kind does not decode must really be -1.
    control.Decode(static_cast<std::uint32_t>(c.status >> 32), static_cast<std::uint32_t>(c.status));
    EXPECT_FLOAT_EQ(control.GetCurrentMultiplier(), c.current) << c.dump;
    EXPECT_FLOAT_EQ(control.GetMaxMultiplier(), c.maximum) << c.dump;
    EXPECT_FLOAT_EQ(control.GetMinMultiplier(), c.minimum) << c.dump;
}

TEST(Controllers, StatusOfRealProcessors) {
    // C0010042 of three K8s: 9 x 200, 10 x 200, 16 x 200 (the Windsor is an AM2 part).
    K8_FIDVID_Control clawhammer, manchester;
    ExpectDumpStatus({"K8_Clawhammer", 0x00000200000A0A0Aull, 9.0f, 9.0f, -1.0f}, clawhammer);
    EXPECT_EQ(clawhammer.startVID, 2);
    EXPECT_EQ(clawhammer.maxVID, -1);  // field 0: not given
    EXPECT_EQ(clawhammer.minVID, -1);
    // The low dword 0x060C0C0C holds FID 12, and 4 + 12 / 2 = 10. The high dword 0x12060808 holds,
    // from its lowest byte up, the current, start, maximum and minimum VID; VID 8 is 1.55 - 8 x
    // 0.025 = 1.35 V.
    ExpectDumpStatus({"K8_Manchester", 0x12060808060C0C0Cull, 10.0f, 10.0f, -1.0f}, manchester);
    EXPECT_EQ(manchester.currentVID, 8);
    EXPECT_FLOAT_EQ(manchester.GetCurrentVoltage(), 1.35f);
    EXPECT_EQ(manchester.maxVID, 6);
    EXPECT_EQ(manchester.minVID, 0x12);
    K8_AM2_FIDVID_Control windsor;
    ExpectDumpStatus({"K8_Windsor", 0x3104120604180218ull, 16.0f, 16.0f, -1.0f}, windsor);
    EXPECT_EQ(windsor.startFID, 2);
    EXPECT_EQ(windsor.currentVID, 6);
    EXPECT_EQ(windsor.startVID, 0x12);
    EXPECT_EQ(windsor.maxVID, 4);
    EXPECT_EQ(windsor.minVID, -1);  // not read by this kind

    // 0x198: QX9650 9 x 333 (minimum ratio 6), T5600 at idle ratio 6 of 11, i5-2400 31 x 100,
    // i7-965 25 x 133.
    Core_2_FIDVID_Control yorkfield(0), merom(1);
    // The low dword 0x8600091F gives ratio 9, VID 0x1F and the minimum ratio in its top byte. That
    // byte is 0x86 but the ratio is 6, so its highest bit must be masked off.
    ExpectDumpStatus({"Yorkfield", 0x0616091F8600091Full, 9.0f, 9.0f, 6.0f}, yorkfield);
    EXPECT_EQ(yorkfield.currentVID, 0x1F);
    EXPECT_EQ(yorkfield.maxVID, 0x1F);
    ExpectDumpStatus({"Merom", 0x06130B2806000613ull, 6.0f, 11.0f, 6.0f}, merom);
    Sandy_Bridge_FIDVID_Control sandy;
    ExpectDumpStatus({"SandyBridge_i5_2400", 0x0000280800001F00ull, 31.0f, -1.0f, -1.0f}, sandy);
    // 0x2808 is 10248, and 10248 / 8192 is about 1.251 V.
    EXPECT_FLOAT_EQ(sandy.GetCurrentVoltage(), 0x2808 / 8192.0f);
    Nehalem_FIDVID_Control bloomfield;
    ExpectDumpStatus({"Bloomfield", 0x0000000000000019ull, 25.0f, -1.0f, -1.0f}, bloomfield);
}

TEST(Controllers, HalfRatioBitsAndControlTarget) {
    Core_2_FIDVID_Control mobile(1), desktop(0);
    // Codes of this kind count half ratios: the ratio byte 0x4A is 10 plus the half bit 0x40,
    // giving 10 x 2 + 1 = 21, or 10.5. The maximum 0x49 becomes 19, or 9.5.
    mobile.Decode(0x0616492B, 0x06004A00);  // ratio 10 with the half bit; maximum 9.5
    EXPECT_EQ(mobile.currentFID, 21);
    EXPECT_FLOAT_EQ(mobile.GetCurrentMultiplier(), 10.5f);
    EXPECT_FLOAT_EQ(mobile.GetMaxMultiplier(), 9.5f);
    mobile.DecodeControl(0x00004920);
    EXPECT_EQ(mobile.targetFID, 19);
    // The constructor argument selects the voltage scale: the same code 40 is 1.2125 V for mobile
    // and 1.325 V for desktop.
    EXPECT_FLOAT_EQ(mobile.VIDToVoltage(40), 1.2125f);
    EXPECT_FLOAT_EQ(desktop.VIDToVoltage(40), 1.325f);
    EXPECT_FLOAT_EQ(desktop.VIDToVoltage(-1), -1.0f);

    K7_FIDVID_Control k7;
    // From the lowest byte up, each dword holds the current, start and maximum code: FIDs 0x0D,
    // 0x0C and 0x12 in the low dword, VIDs 0x05, 0x0A and 0x13 in the high one.
    k7.Decode(0x00130A05, 0x00120C0D);
    EXPECT_EQ(k7.currentFID, 13);
    EXPECT_EQ(k7.startFID, 12);
    EXPECT_EQ(k7.maxFID, 18);
    EXPECT_EQ(k7.currentVID, 5);
    EXPECT_EQ(k7.startVID, 10);
    EXPECT_EQ(k7.maxVID, 19);
    EXPECT_EQ(k7.minFID, -1);  // never read
}

TEST(IntelControllers, VoltageFormulasAndStatusFields) {
    Netburst_FIDVID_Control netburst;
    EXPECT_FLOAT_EQ(netburst.VIDToVoltage(50), 1.5f);
    // The minimum codes 14 and 26 appear in neither dword; this kind supplies them itself.
    netburst.Decode(0x00001132, 0x0000112A);
    EXPECT_EQ(netburst.currentFID, 0x11);
    EXPECT_EQ(netburst.minFID, 14);
    EXPECT_EQ(netburst.minVID, 26);
    EXPECT_EQ(netburst.maxVID, 0x32);

    Mobile_FIDVID_Control mobileP;
    // The top byte of the low dword is 0, so the minimum of 6 is not read from there, unlike the
    // Core kind below, whose 0x06 in that byte is its minimum.
    mobileP.Decode(0x00000E30, 0x00000C20);
    EXPECT_EQ(mobileP.minFID, 6);
    EXPECT_EQ(mobileP.minVID, -1);
    EXPECT_EQ(mobileP.maxFID, 14);

    Core_FIDVID_Control core;
    core.Decode(0x00000C28, 0x06000A1F);
    EXPECT_EQ(core.currentFID, 10);
    EXPECT_EQ(core.minFID, 6);
    EXPECT_EQ(core.maxFID, 12);
    EXPECT_EQ(core.currentVID, 0x1F);
    EXPECT_EQ(core.maxVID, 0x28);

    Nehalem_FIDVID_Control nehalem;
    nehalem.Decode(0, 0x0000001A);
    EXPECT_EQ(nehalem.currentFID, 26);
    EXPECT_FLOAT_EQ(nehalem.GetCurrentMultiplier(), 26.0f);
    EXPECT_FLOAT_EQ(nehalem.VIDToVoltage(50), 1.3f);

    Sandy_Bridge_FIDVID_Control sandy;
    EXPECT_FLOAT_EQ(sandy.VIDToVoltage(8192), 1.0f);

    CNA_FIDVID_Control cna;
    // Here too a code counts half ratios, so 12 means 6.0. This kind has no voltage formula and
    // answers -1 for any VID tried here.
    EXPECT_FLOAT_EQ(cna.FIDToMultiplier(12), 6.0f);
    EXPECT_FLOAT_EQ(cna.VIDToVoltage(12), -1.0f);
    cna.Decode(0x00000E00, 0x08000C00);
    EXPECT_EQ(cna.currentFID, 12);
    EXPECT_EQ(cna.minFID, 8);
    EXPECT_EQ(cna.maxFID, 14);
    EXPECT_FLOAT_EQ(cna.GetCurrentVoltage(), -1.0f);
}

TEST(PStates, SortIsStableHighestFirstAndGetPStateBounded) {
    K8_FIDVID_Control k8;
    // Multipliers 8, 11, 11, 9 (FID = (m - 4) * 2), told apart by their VIDs.
    const PStateEntry table[] = {{-1, 8, 1, -1}, {-1, 14, 2, -1}, {-1, 14, 3, -1}, {-1, 10, 4, -1}};
    k8.SetPStates(table, 4);
    k8.SortPStates();
    // The two entries with FID 14 keep their order (VIDs 2, 3), then come FID 10 and FID 8.
    const int expectedVids[] = {2, 3, 4, 1};
    for (int i = 0; i < 4; ++i) {
        int fid = 0, vid = 0, current = 0;
        ASSERT_EQ(k8.GetPState(i, fid, vid, current), 1);
        EXPECT_EQ(vid, expectedVids[i]) << i;
        EXPECT_EQ(current, -1);
    }
    int fid = 0, vid = 0, current = 0;
    // Valid indexes are 0 to 3; the count itself and negative values are refused.
    EXPECT_EQ(k8.GetPState(4, fid, vid, current), 0);
    EXPECT_EQ(k8.GetPState(-1, fid, vid, current), 0);
    EXPECT_FLOAT_EQ(k8.FIDToMultiplier(k8.PStates()[3].fid), 8.0f);  // the lowest is last

    K8_FIDVID_Control empty;
    empty.SortPStates();
    EXPECT_EQ(empty.GetPStateCount(), 0);
    EXPECT_EQ(empty.GetPState(0, fid, vid, current), 0);
    EXPECT_FLOAT_EQ(empty.GetMaxMultiplier(), -1.0f);  // code -1: not known
}

}  // namespace
