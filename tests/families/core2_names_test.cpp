// The Core 2 naming chain against the rules of its tables, one case per rule that matters.
#include <gtest/gtest.h>

#include <string>

#include "cpu/families/intel_core2_names.h"
#include "tests/families/dump_facts.h"

namespace {

using ravlo::Core2Facts;
using ravlo::Core2Names;

// One table row: the facts given to NameCore2 and the results expected. Facts that a row leaves
// out keep the defaults of Core2Facts, and designated initialisers must follow that struct's
// declaration order, so reordering its fields breaks these rows.
struct NameCase {
    // Becomes part of the test's name through CaseId, so it must be unique within its
    // instantiation and hold only letters, digits and underscores.
    const char* id;
    Core2Facts facts;
    const char* name;
    const char* codeName;
    const char* stepping;
    // Only the part added to 0x1008000: a row with 0x05 expects classCode 0x1008005.
    int classByte;
};

// GoogleTest finds this overload through the namespace of NameCase and uses it to print a
// parameter; without it the report would show the struct's raw bytes, pointers included.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.id; }

class Core2Naming : public ::testing::TestWithParam<NameCase> {};

// Runs once per row of each instantiation below. The checks are EXPECTs, so one wrong field still
// lets the others report, which shows whether a wrong row was taken or just one value differs.
TEST_P(Core2Naming, NameCodeNameSteppingClass) {
    const NameCase& c = GetParam();
    Core2Names out;
    ravlo::NameCore2(c.facts, out);
    // EXPECT_STREQ compares characters, not addresses, and a null pointer does not match a
    // literal, so NameCore2 has to set all three strings.
    EXPECT_STREQ(out.name, c.name);
    EXPECT_STREQ(out.codeName, c.codeName);
    EXPECT_STREQ(out.steppingName, c.stepping);
    EXPECT_EQ(out.classCode, 0x1008000 + c.classByte);
    // Not a column of the table because each row expects the same factor, whatever the model.
    EXPECT_EQ(out.busFactor, 4);
}

// The examples the chain's own description gives.
const NameCase kExamples[] = {
    {"Wolfdale_E8400", {.model = 23, .stepping = 10, .cores = 2, .stockClock = 3000, .l2Kb = 6144},
     "Intel Core 2 Duo E8400", "Wolfdale", "E0", 0x01},
    {"Wolfdale_unknown_clock", {.model = 23, .stepping = 10, .cores = 2, .stockClock = 2900, .l2Kb = 6144},
     "Intel Core 2 Duo", "Wolfdale", "E0", 0x01},
    {"Yorkfield_Q9550S", {.model = 23, .stepping = 7, .cores = 4, .stockClock = 2833, .tdp = 65, .l2Kb = 6144},
     "Intel Core 2 Quad Q9550S", "Yorkfield", "C1", 0x05},
    {"Yorkfield_1MB_no_S", {.model = 23, .stepping = 10, .cores = 4, .stockClock = 2833, .tdp = 65, .l2Kb = 1024},
     "Intel Core 2 Quad", "Yorkfield", "R0", 0x05},
    {"Vermillion", {.model = 21, .stepping = 1, .cores = 1, .stockClock = 1200},
     "Intel LE80578", "Vermillion", "", 0x00},
    {"Penryn_solo_T7400", {.model = 23, .stepping = 6, .cores = 1, .mobile = 1, .stockClock = 1733, .l2Kb = 3072},
     "Intel Mobile Core 2 Solo T7400", "Penryn", "M0", 0x08},
    {"Merom_4MB_T7400", {.model = 15, .stepping = 6, .cores = 2, .mobile = 1, .stockClock = 2166, .l2Kb = 4096},
     "Intel Mobile Core 2 Duo T7400", "Merom", "B2", 0x01},
};
// Several rows are contrasts. 3000 MHz finds the E8400, while 2900 MHz with the same cache matches
// no model number and leaves just Intel Core 2 Duo. Both Yorkfield rows have 2833 MHz and a TDP of
// 65, but the one with 1024 KB of L2 gets no number. T7400 appears twice, for a one-core Penryn at
// 1733 MHz and a two-core Merom at 2166 MHz, so a number alone does not identify a part.
INSTANTIATE_TEST_SUITE_P(Examples, Core2Naming, ::testing::ValuesIn(kExamples), families_test::CaseId());

// Model 15 (table A and its sub-tables).
const NameCase kModel15[] = {
    {"desktop_single_core", {.model = 15, .stepping = 2, .cores = 1, .stockClock = 1600},
     "Intel Core 2", "", "L2", 0x00},
    {"Celeron_M_520", {.model = 15, .cores = 1, .mobile = 1, .stockClock = 1600, .l2Kb = 1024},
     "Intel Celeron M 520", "Merom", "", 0x04},
    {"Celeron_M_model22_row_skipped", {.model = 15, .cores = 1, .mobile = 1, .stockClock = 2133, .l2Kb = 512},
     "Intel Celeron M", "Merom", "", 0x04},
    {"solo_skips_two_core_row", {.model = 15, .cores = 1, .mobile = 1, .stockClock = 1200, .l2Kb = 2048},
     "Intel Mobile Core 2 Duo", "Merom", "", 0x01},
    {"solo_T5270", {.model = 15, .cores = 1, .mobile = 1, .stockClock = 1400, .l2Kb = 2048},
     "Intel Mobile Core 2 Duo T5270", "Merom", "", 0x01},
    {"dual_U7600", {.model = 15, .cores = 2, .mobile = 1, .stockClock = 1200, .l2Kb = 2048},
     "Intel Mobile Core 2 Duo U7600", "Merom", "", 0x01},
    {"T5550_without_VMX", {.model = 15, .cores = 2, .mobile = 1, .vmx = 0, .stockClock = 1833, .l2Kb = 2048},
     "Intel Mobile Core 2 Duo T5550", "Merom", "", 0x01},
    {"T5870_by_brand", {.model = 15, .cores = 2, .mobile = 1, .brand = "Intel(R) Core(TM)2 Duo CPU T5870 @ 2.00GHz",
                        .stockClock = 2000, .fsb = 200, .l2Kb = 2048},
     "Intel Mobile Core 2 Duo T5870", "Merom", "", 0x01},
    {"Merom_XE_X7800", {.model = 15, .stepping = 11, .cores = 2, .mobile = 1, .stockClock = 2600, .l2Kb = 4096,
                        .extreme = 1},
     "Intel Mobile Core 2 Duo X7800", "Merom XE", "G0", 0x02},
    {"mobile_Celeron_T1400", {.model = 15, .cores = 2, .mobile = 1, .stockClock = 1733, .l2Kb = 512},
     "Intel Celeron T1400", "", "", 0x07},
    {"A2_Celeron_T1700", {.model = 15, .cores = 2, .mobile = 1, .stockClock = 1833, .l2Kb = 1024},
     "Intel Celeron T1700", "Merom", "", 0x07},
    {"Woodcrest_5148_low_vid", {.model = 15, .cores = 2, .stockClock = 2333, .l2Kb = 4096, .xeon = 1,
                                .hasController = 1, .maxVid = 30},
     "Intel Xeon 5148", "Woodcrest", "", 0x03},
    {"Woodcrest_5148_unknown_vid", {.model = 15, .cores = 2, .stockClock = 2333, .l2Kb = 4096, .xeon = 1,
                                    .hasController = 1, .maxVid = -1},
     "Intel Xeon 5148", "Woodcrest", "", 0x03},
    {"Woodcrest_5140_high_vid", {.model = 15, .cores = 2, .stockClock = 2333, .l2Kb = 4096, .xeon = 1,
                                 .hasController = 1, .maxVid = 40},
     "Intel Xeon 5140", "Woodcrest", "", 0x03},
    {"Woodcrest_5140_no_controller", {.model = 15, .cores = 2, .stockClock = 2333, .l2Kb = 4096, .xeon = 1},
     "Intel Xeon 5140", "Woodcrest", "", 0x03},
    {"Conroe_Xeon_3070_by_brand", {.model = 15, .cores = 2, .brand = "Intel(R) Xeon(R) CPU 3070 @ 2.66GHz",
                                   .stockClock = 2666, .fsb = 266, .l2Kb = 4096},
     "Intel Xeon 3070", "Conroe", "", 0x03},
    {"Pentium_E2200", {.model = 15, .cores = 2, .stockClock = 2200, .fsb = 200, .l2Kb = 1024},
     "Intel Pentium E2200", "Conroe", "", 0x06},
    {"Celeron_T1600_FSB166", {.model = 15, .cores = 2, .stockClock = 1600, .fsb = 166, .l2Kb = 1024},
     "Intel Celeron T1600", "Conroe", "", 0x07},
    {"E6300_stepping_1", {.model = 15, .stepping = 1, .cores = 2, .stockClock = 1866, .l2Kb = 4096},
     "Intel Core 2 Duo E6300", "Conroe", "A1", 0x01},
    {"E6320_later_stepping", {.model = 15, .stepping = 13, .cores = 2, .stockClock = 1866, .l2Kb = 4096},
     "Intel Core 2 Duo E6320", "Conroe", "M0", 0x01},
    {"E6500_2MB_FSB266", {.model = 15, .cores = 2, .stockClock = 2400, .fsb = 266, .l2Kb = 2048},
     "Intel Core 2 Duo E6500", "Conroe", "", 0x01},
    {"Tigerton_unknown_platform", {.model = 15, .cores = 4, .stockClock = 2400, .l2Kb = 4096, .xeon = 1},
     "Intel Xeon E7340", "Tigerton", "", 0x03},
    {"Clovertown_even_platform", {.model = 15, .cores = 4, .stockClock = 2666, .fsb = 333, .l2Kb = 4096, .xeon = 1,
                                  .platformId = 2},
     "Intel Xeon X5355", "Clovertown", "", 0x03},
    {"Kentsfield_Xeon_by_brand", {.model = 15, .cores = 4, .brand = "Intel(R) Xeon(R) CPU X3220 @ 2.40GHz",
                                  .stockClock = 2400, .l2Kb = 4096},
     "Intel Xeon X3220", "Kentsfield", "", 0x03},
    {"Kentsfield_QX_by_brand", {.model = 15, .cores = 4, .brand = "Intel(R) Core(TM)2 Extreme CPU QX6850 @ 3.00GHz",
                                .stockClock = 3000, .l2Kb = 4096},
     "Intel Core 2 Extreme QX6850", "Kentsfield", "", 0x02},
    {"Kentsfield_Q6850", {.model = 15, .cores = 4, .stockClock = 3000, .l2Kb = 4096},
     "Intel Core 2 Quad Q6850", "Kentsfield", "", 0x05},
    {"three_cores", {.model = 15, .cores = 3, .stockClock = 2400}, "Intel Core 2", "", "", 0x00},
};
// Neighbouring rows show which fact decides. At 2333 MHz with 4 MB, a Xeon with a controller is a
// 5148 for maxVid 30 and for the unknown value -1, but a 5140 for maxVid 40 or when hasController
// is not given. Stepping 1 makes the 1866 MHz part an E6300, stepping 13 an E6320. With 1 MB of
// L2, bus 200 at 2200 MHz is a Pentium E2200 and bus 166 at 1600 MHz a Celeron T1600. The Xeon and
// QX rows ending in by_brand leave xeon and extreme unset, so the brand text has to supply the
// class.
INSTANTIATE_TEST_SUITE_P(Model15, Core2Naming, ::testing::ValuesIn(kModel15), families_test::CaseId());

// Models 22, 23 and 29 (tables B, C, D), and models the chain does not know.
const NameCase kLaterModels[] = {
    {"ConroeL_Celeron_420", {.model = 22, .stepping = 1, .cores = 1, .stockClock = 1600, .l2Kb = 512},
     "Intel Celeron 420", "Conroe-L", "A1", 0x04},
    {"ConroeL_Celeron_M_560", {.model = 22, .cores = 1, .mobile = 1, .stockClock = 2133, .l2Kb = 1024},
     "Intel Celeron M 560", "Conroe-L", "", 0x04},
    {"ConroeL_desktop_no_E2200", {.model = 22, .stepping = 0, .cores = 2, .stockClock = 2200, .l2Kb = 1024},
     "Intel Pentium", "Conroe-L", "A0", 0x06},
    {"ConroeL_mobile_no_T2390", {.model = 22, .cores = 2, .mobile = 1, .stockClock = 1866, .l2Kb = 1024},
     "Intel Pentium", "Conroe-L", "", 0x06},
    {"model22_2MB", {.model = 22, .cores = 2, .stockClock = 2400, .l2Kb = 2048}, "Intel Core 2", "Conroe", "", 0x00},
    {"Harpertown_L5420_by_brand", {.model = 23, .cores = 4, .brand = "Intel(R) Xeon(R) CPU L5420 @ 2.50GHz",
                                   .stockClock = 2500, .l2Kb = 6144, .xeon = 1},
     "Intel Xeon L5420", "Harpertown", "", 0x03},
    {"Harpertown_E5472", {.model = 23, .cores = 4, .stockClock = 3000, .fsb = 400, .l2Kb = 6144, .xeon = 1},
     "Intel Xeon E5472", "Harpertown", "", 0x03},
    {"Yorkfield_Xeon_X3350", {.model = 23, .stepping = 7, .cores = 4, .brand = "Intel(R) Xeon(R) CPU X3350 @ 2.66GHz",
                              .stockClock = 2666, .l2Kb = 6144},
     "Intel Xeon X3350", "Yorkfield", "C1", 0x03},
    {"Wolfdale_whole_name_E2210", {.model = 23, .cores = 2, .stockClock = 2200, .l2Kb = 1024},
     "Intel Pentium E2210", "Wolfdale", "", 0x06},
    {"Wolfdale_Celeron_E3200", {.model = 23, .stepping = 10, .cores = 2, .stockClock = 2400, .l2Kb = 1024},
     "Intel Celeron E3200", "Wolfdale", "R0", 0x07},
    {"Wolfdale_E6500K", {.model = 23, .cores = 2, .stockClock = 2933, .l2Kb = 2048, .extreme = 1},
     "Intel Pentium E6500K", "Wolfdale", "", 0x06},
    {"Wolfdale_E8190_without_SMX", {.model = 23, .cores = 2, .stockClock = 2666, .l2Kb = 6144, .smx = 0},
     "Intel Core 2 Duo E8190", "Wolfdale", "", 0x01},
    {"Wolfdale_E8200_with_SMX", {.model = 23, .cores = 2, .stockClock = 2666, .l2Kb = 6144, .smx = 1},
     "Intel Core 2 Duo E8200", "Wolfdale", "", 0x01},
    {"Wolfdale_E8200_no_vendor_level", {.model = 23, .cores = 2, .stockClock = 2666, .l2Kb = 6144,
                                        .hasVendorLevel = 0},
     "Intel Core 2 Duo E8200", "Wolfdale", "", 0x01},
    {"Yorkfield_QX9775", {.model = 23, .cores = 4, .stockClock = 3200, .l2Kb = 6144, .extreme = 1,
                          .msrEeValid = 1, .msrEeLow = 1},
     "Intel Core 2 Extreme QX9775", "Yorkfield", "", 0x02},
    {"Yorkfield_EE_bit0_other_clock", {.model = 23, .cores = 4, .stockClock = 3000, .l2Kb = 6144, .extreme = 1,
                                       .msrEeValid = 1, .msrEeLow = 1},
     "Intel Core 2", "Yorkfield", "", 0x00},
    {"Yorkfield_EE_unreadable", {.model = 23, .cores = 4, .stockClock = 3000, .l2Kb = 6144, .extreme = 1,
                                 .msrEeValid = 0, .msrEeLow = 1},
     "Intel Core 2 Extreme QX9650", "Yorkfield", "", 0x02},
    {"Penryn_T4200_EIST", {.model = 23, .cores = 2, .mobile = 1, .stockClock = 2000, .l2Kb = 1024, .eist = 1},
     "Intel Pentium T4200", "Penryn", "", 0x06},
    {"Penryn_T3300_no_EIST", {.model = 23, .cores = 2, .mobile = 1, .stockClock = 2000, .l2Kb = 1024},
     "Intel Celeron T3300", "Penryn", "", 0x07},
    {"Penryn_Celeron_723", {.model = 23, .cores = 1, .mobile = 1, .stockClock = 1200, .l2Kb = 1024},
     "Intel Celeron 723", "Penryn", "", 0x04},
    {"Penryn_Celeron_900", {.model = 23, .cores = 1, .mobile = 1, .stockClock = 2200, .l2Kb = 1024},
     "Intel Celeron 900", "Penryn", "", 0x04},
    {"Penryn_P7570_VMX", {.model = 23, .cores = 2, .mobile = 1, .vmx = 1,
                          .brand = "Intel(R) Core(TM)2 Duo CPU P7570 @ 2.26GHz", .stockClock = 2266, .l2Kb = 3072},
     "Intel Mobile Core 2 Duo P7570", "Penryn", "", 0x01},
    {"Penryn_QX9300_Extreme", {.model = 23, .cores = 4, .mobile = 1, .stockClock = 2533, .l2Kb = 6144, .extreme = 1},
     "Intel Core 2 Extreme QX9300", "Penryn", "", 0x02},
    {"Penryn_quad_QX9300_plain", {.model = 23, .cores = 4, .mobile = 1, .stockClock = 2533, .l2Kb = 6144},
     "Intel Mobile Core 2 Quad QX9300", "Penryn", "", 0x05},
    {"Penryn_X9100", {.model = 23, .cores = 2, .mobile = 1, .stockClock = 3066, .l2Kb = 6144, .extreme = 1},
     "Intel Core 2 Extreme X9100", "Penryn", "", 0x02},
    {"Dunnington_X7470", {.model = 29, .stepping = 1, .cores = 6, .stockClock = 2666, .l3Kb = 16384},
     "Intel Xeon X7470", "Dunnington", "", 0x03},
    {"Dunnington_wrong_L3", {.model = 29, .cores = 4, .stockClock = 2133, .l3Kb = 16384},
     "Intel Xeon", "Dunnington", "", 0x03},
    {"model_14_not_named", {.model = 14, .stepping = 8, .cores = 2, .stockClock = 2000},
     "Intel Core 2", "", "", 0x00},
};
// For the 2666 MHz Wolfdale with 6 MB, smx 0 names the E8190; smx 1, or hasVendorLevel 0, names
// the E8200. On the extreme Yorkfield, bit 0 of msrEeLow counts only when msrEeValid is 1: then
// 3200 MHz is the QX9775 and 3000 MHz falls back to Intel Core 2, while with msrEeValid 0 the bit
// is ignored and 3000 MHz gives the QX9650. On the two-core Penryn at 2000 MHz, eist separates the
// T4200 from the T3300.
INSTANTIATE_TEST_SUITE_P(LaterModels, Core2Naming, ::testing::ValuesIn(kLaterModels), families_test::CaseId());

// The values are in micrometres: 0.065 is 65 nm and 0.045 is 45 nm. Model 21 expects -1 although
// the chain can name it, so having a name does not imply a known process.
TEST(Core2NamingFields, ProcessNodeByModel) {
    const struct {
        int model;
        float process;
    } cases[] = {{15, 0.065f}, {22, 0.065f}, {23, 0.045f}, {29, 0.045f}, {21, -1.0f}, {14, -1.0f}};
    for (const auto& c : cases) {
        // A fresh result for each model, so a value left from the row before cannot hide one that
        // was not set.
        Core2Names out;
        ravlo::NameCore2({.model = c.model, .cores = 2}, out);
        EXPECT_FLOAT_EQ(out.process, c.process) << c.model;
    }
}

// Bits 2:1 of msrEeLow select the dual-core part: 0x2 gives (2 >> 1) & 3 = 1, and the four cores
// and four logical processors given are reported as two each. The facts keep their counts of 4;
// only the result carries the halved ones.
TEST(Core2NamingFields, TigertonDualCorePackageHalvesItsCounts) {
    Core2Facts f{.model = 15, .stepping = 11, .cores = 4, .logical = 4, .stockClock = 2400, .l2Kb = 4096,
                 .xeon = 1, .platformId = 3, .packageCode = 0x1001B, .msrEeValid = 1, .msrEeLow = 0x2};
    Core2Names out;
    ravlo::NameCore2(f, out);
    EXPECT_STREQ(out.name, "Intel Xeon E7210");
    EXPECT_EQ(out.cores, 2);
    EXPECT_EQ(out.logical, 2);
    EXPECT_EQ(out.packageCode, 0x1001B);  // kept from the platform decode

    f.msrEeLow = 0x4;  // bits 2:1 = 2: not the dual-core part
    // out still holds the counts of 2 from the call before, so the check for 4 also proves that
    // NameCore2 writes cores anew instead of keeping an old value.
    ravlo::NameCore2(f, out);
    EXPECT_STREQ(out.name, "Intel Xeon E7340");
    EXPECT_EQ(out.cores, 4);

    // Back to the dual-core value, now with eight logical processors: cores still drop from 4 to
    // 2, but logical passes through.
    f.msrEeLow = 0x2;
    f.logical = 8;  // only a count of 4 is halved
    ravlo::NameCore2(f, out);
    EXPECT_EQ(out.cores, 2);
    EXPECT_EQ(out.logical, 8);
}

TEST(Core2NamingFields, XeonFlagAndPackageCodeOnlyWhereTheTablesSetThem) {
    Core2Names out;
    // Two cores at 3000 MHz with 6144 KB name the E8400 among the examples. Here xeon is not given
    // either, so it is the brand text that turns the part into a Xeon and sets the flag, while the
    // package code passes through.
    ravlo::NameCore2({.model = 23, .cores = 2, .brand = "Intel(R) Xeon(R) CPU E3110 @ 3.00GHz", .stockClock = 3000,
                      .l2Kb = 6144, .packageCode = 0x1001C},
                     out);
    EXPECT_STREQ(out.name, "Intel Xeon E3110");
    EXPECT_EQ(out.xeon, 1);
    EXPECT_EQ(out.packageCode, 0x1001C);

    // A valid bit 0 of msrEeLow with four cores at 3200 MHz picks the QX9775, which replaces the
    // given 0x1001C. The xeon flag must be 0 although out held 1 from the call before, so a reused
    // result may not leak its old flag.
    ravlo::NameCore2({.model = 23, .cores = 4, .stockClock = 3200, .l2Kb = 6144, .packageCode = 0x1001C,
                      .msrEeValid = 1, .msrEeLow = 1},
                     out);
    EXPECT_EQ(out.packageCode, 0x1001D);  // the QX9775 sits in Socket 771
    EXPECT_EQ(out.xeon, 0);
}

TEST(Core2NamingFields, NullBrandCountsAsEmpty) {
    Core2Names out;
    // Searching a null pointer for text would be undefined behaviour, so the chain has to handle
    // it first. The name then comes from the other facts: two cores, 2933 MHz and 4096 KB give the
    // E6800.
    ravlo::NameCore2({.model = 15, .cores = 2, .brand = nullptr, .stockClock = 2933, .l2Kb = 4096}, out);
    EXPECT_STREQ(out.name, "Intel Core 2 Duo E6800");
}

}  // namespace
