// The Core 2 naming chain as data, 45 nm parts and the entry: tables C (combined model
// 23) and D (combined model 29), the rows by combined model, and the stepping names.
#include "cpu/families/intel_core2_rows.h"

namespace ravlo::core2_rows {

// ---- table C: combined model 23 ----

const Row kWolfdaleDpRows[] = {
    At(1866, " E5205"), At(3333, " E5260"), At(3400, " E5272"), At(3500, " X5270"),
};
// A clock that is not listed leaves the branch's "Intel Xeon" standing without a number.
const Table kWolfdaleDp(kWolfdaleDpRows);

// At 2333, 2500 and 2666 MHz an L part and an E part have the same clock, and only the brand text
// separates them. The L row therefore comes first, and the E row takes whatever is left, including
// parts with an empty brand string. At 3000 MHz the bus decides: 333 gives E5450, 400 gives E5472.
const Row kC1Rows[] = {
    At(2000, " E5405"), {{.clock = 2333, .brand = "L5410"}, {.suffix = " L5410"}}, At(2333, " E5410"),
    {{.clock = 2500, .brand = "L5420"}, {.suffix = " L5420"}}, At(2500, " E5420"),
    {{.clock = 2666, .brand = "L5430"}, {.suffix = " L5430"}}, At(2666, " E5430"), At(2800, " E5462"),
    At(2833, " E5440"), {{.clock = 3000, .fsb = 333}, {.suffix = " E5450"}},
    {{.clock = 3000, .fsb = 400}, {.suffix = " E5472"}}, At(3166, " X5460"), At(3333, " X5470"),
};
const Table kC1(kC1Rows);

// Penryn mobile: the base name by core count and L2 first, then the clock rows.
const Row kC2BaseRows[] = {
    {{.cores = 4}, {.name = "Intel Mobile Core 2 Quad", .classByte = 0x05}},
    {{.cores = 2, .l2 = {1024}, .eist = Yes}, {.name = "Intel Pentium", .classByte = 0x06}},
    {{.cores = 2, .l2 = {1024}}, {.name = "Intel Celeron M", .classByte = 0x07}},
    {{.cores = 2}, {.name = "Intel Mobile Core 2 Duo", .classByte = 0x01}},
    {{.cores = 1}, {.name = "Intel Mobile Core 2 Solo", .classByte = 0x08}},
};
// Kept apart from the clock rows so that a part whose clock is missing from kC2 still has a base
// name. With two cores and 1024 KB, eist decides between Pentium and Celeron M, so that row must
// stay above the plain 1024 KB one, and both above the general two-core row.
const Table kC2Base(kC2BaseRows);

// These are complete base names. A clock row that uses one replaces what kC2Base wrote, and so
// sets the class byte as well.
constexpr const char* kPentium = "Intel Pentium";
constexpr const char* kCeleron = "Intel Celeron";
constexpr const char* kExtreme = "Intel Core 2 Extreme";

// Runs after kC2Base and either extends its name or replaces it. At 1300 MHz, two cores with 3072
// KB keep "Intel Mobile Core 2 Duo" and add " SU7300", whereas two cores with 2048 KB turn into
// "Intel Pentium SU4100" with class byte 0x06. Rows such as "Intel Celeron 743" hold the number
// inside the name and need no suffix.
const Row kC2Rows[] = {
    {{.clock = 1200, .cores = 1, .l2 = {1024}}, {.name = "Intel Celeron 723", .classByte = 0x04}},
    {{.clock = 1200, .cores = 1, .l2 = {3072}}, {.suffix = " SU3300"}},
    {{.clock = 1200, .cores = 2, .l2 = {1024}}, {.name = "Intel Celeron SU2300", .classByte = 0x04}},
    {{.clock = 1200, .cores = 2, .l2 = {3072}}, {.suffix = " SU9300"}},
    {{.clock = 1300, .cores = 1, .l2 = {1024}}, {.name = "Intel Celeron 743", .classByte = 0x04}},
    {{.clock = 1300, .cores = 1, .l2 = {2048}}, {.name = kPentium, .classByte = 0x06, .suffix = " SU2700"}},
    {{.clock = 1300, .cores = 2, .l2 = {2048}}, {.name = kPentium, .classByte = 0x06, .suffix = " SU4100"}},
    {{.clock = 1300, .cores = 2, .l2 = {3072}}, {.suffix = " SU7300"}},
    {{.clock = 1400, .cores = 1}, {.suffix = " SU3500"}},
    {{.clock = 1400, .cores = 2, .l2 = {2048}}, {.name = kPentium, .classByte = 0x06, .suffix = " SU2800"}},
    {{.clock = 1400, .cores = 2, .l2 = {3072}}, {.suffix = " SU9400"}}, At(1600, " SL9300"),
    At(1733, " T7400"), At(1866, " SL9400"), At(2600, " T9500"),
    {{.clock = 1800}, {.name = kCeleron, .classByte = 0x07, .suffix = " T3000"}},
    {{.clock = 1900}, {.name = kCeleron, .classByte = 0x07, .suffix = " T3100"}},
    {{.clock = 2000, .cores = 4}, {.suffix = " Q9000"}},
    {{.clock = 2000, .l2 = {1024}, .eist = Yes}, {.name = kPentium, .classByte = 0x06, .suffix = " T4200"}},
    {{.clock = 2000, .l2 = {1024}}, {.name = kCeleron, .classByte = 0x07, .suffix = " T3300"}},
    AtL2(2000, 2048, " T6400"), AtL2(2000, 3072, " P7350"),
    {{.clock = 2100, .cores = 2, .l2 = {1024}, .eist = Yes},
     {.name = kPentium, .classByte = 0x06, .suffix = " T4300"}},
    {{.clock = 2100, .cores = 2, .l2 = {1024}}, {.name = kCeleron, .classByte = 0x07, .suffix = " T3500"}},
    {{.clock = 2100, .cores = 2, .l2 = {2048}, .brand = "T6500"}, {.suffix = " T6500"}},
    {{.clock = 2100, .cores = 2, .l2 = {2048}}, {.suffix = " T6570"}},
    {{.clock = 2100, .cores = 2, .l2 = {3072}}, {.suffix = " T8100"}},
    {{.clock = 2133, .cores = 2, .l2 = {3072}}, {.suffix = " P7450"}},
    {{.clock = 2200, .cores = 1, .l2 = {1024}}, {.name = kCeleron, .classByte = 0x04, .number = 900}},
    {{.clock = 2200, .cores = 2, .l2 = {1024}}, {.name = kPentium, .classByte = 0x06, .suffix = " T4400"}},
    {{.clock = 2200, .cores = 2, .l2 = {2048}, .brand = "T6600"}, {.suffix = " T6600"}},
    {{.clock = 2200, .cores = 2, .l2 = {2048}}, {.suffix = " T6670"}},
    {{.clock = 2266, .cores = 4, .extreme = Yes}, {.name = kExtreme, .classByte = 0x02, .suffix = " QX9100"}},
    {{.clock = 2266, .cores = 4}, {.suffix = " Q9100"}},
    {{.clock = 2266, .l2 = {3072}, .vmx = Yes, .brand = "P75"}, {.suffix = " P7570"}},
    {{.clock = 2266, .l2 = {3072}, .brand = "P75"}, {.suffix = " P7550"}},
    AtL2(2266, 3072, " P8400"), AtL2(2266, 6144, " SP9300"),
    {{.clock = 2300, .cores = 1, .l2 = {1024}}, {.name = "Intel Celeron 925", .classByte = 0x04}},
    {{.clock = 2300, .cores = 2, .l2 = {1024}}, {.name = kPentium, .classByte = 0x06, .suffix = " T4500"}},
    {{.clock = 2300, .cores = 2, .l2 = {2048}}, {.suffix = " T6700"}},
    {{.clock = 2400, .l2 = {2048}, .vmx = Yes}, {.suffix = " T6870"}},
    AtL2(2400, 2048, " T6800"),
    {{.clock = 2400, .l2 = {3072}, .vmx = Yes, .brand = "P76"}, {.suffix = " P7670"}},
    {{.clock = 2400, .l2 = {3072}, .brand = "P76"}, {.suffix = " P7650"}},
    {{.clock = 2400, .l2 = {3072}, .fsb = 200}, {.suffix = " T8300"}},
    {{.clock = 2400, .l2 = {3072}, .fsb = 266}, {.suffix = " P8600"}},
    AtL2(2400, 6144, " SP9400"),
    {{.clock = 2500, .l2 = {2048}, .vmx = Yes}, {.suffix = " T6970"}},
    AtL2(2500, 2048, " T6900"), AtL2(2500, 6144, " T9300"),
    {{.clock = 2533, .cores = 4, .extreme = Yes}, {.name = kExtreme, .classByte = 0x02, .suffix = " QX9300"}},
    {{.clock = 2533, .cores = 4}, {.suffix = " QX9300"}}, AtL2(2533, 3072, " P8700"),
    {{.clock = 2533, .l2 = {6144}, .brand = "P9500"}, {.suffix = " P9500"}},
    {{.clock = 2533, .l2 = {6144}, .brand = "SP9600"}, {.suffix = " SP9600"}},
    AtL2(2533, 6144, " T9400"), AtL2(2666, 3072, " P8800"),
    {{.clock = 2666, .extreme = No, .l2 = {6144}, .brand = "P9600"}, {.suffix = " P9600"}},
    {{.clock = 2666, .extreme = No, .l2 = {6144}, .brand = "E8135"}, {.suffix = " E8135"}},
    {{.clock = 2666, .extreme = No, .l2 = {6144}}, {.suffix = " T9550"}},
    {{.clock = 2800, .extreme = Yes}, {.name = kExtreme, .classByte = 0x02, .suffix = " X9000"}},
    {{.clock = 2800, .brand = "P9700"}, {.suffix = " P9700"}},
    {{.clock = 2800, .brand = "E8235"}, {.suffix = " E8235"}}, At(2800, " T9600"),
    {{.clock = 3066, .extreme = Yes}, {.name = kExtreme, .classByte = 0x02, .suffix = " X9100"}},
    At(3066, " T9900"),
};
// Four-core rows stand above the L2 rows of the same clock because those do not ask for the core
// count: at 2533 MHz a quad with 6144 KB would otherwise become T9400. Brand rows likewise stand
// above the bus rows. At 2400 MHz with 3072 KB, "P76" gives P7670 with vmx and P7650 without, and
// only then does the bus choose between T8300 at 200 and P8600 at 266.
const Table kC2(kC2Rows);

const Row kWolfdaleXeonRows[] = {
    At(3000, " E3110"), At(3166, " E3120"),
};
const Table kWolfdaleXeon(kWolfdaleXeonRows);

// The 2666 MHz parts differ in cache only: 3072 KB is X3330 and 6144 KB is X3350. Another size
// matches neither and gets no number.
const Row kYorkfieldXeonRows[] = {
    At(2500, " X3320"), AtL2(2666, 3072, " X3330"), AtL2(2666, 6144, " X3350"), At(2833, " X3360"),
    At(3000, " X3370"),
};
const Table kYorkfieldXeon(kYorkfieldXeonRows);

// The 2200 MHz part arrives as a Celeron with class byte 0x07, because the branch looks only at
// cores and cache. Its row corrects both to Pentium and 0x06 and carries the number in the name.
const Row kWolfdaleCeleronRows[] = {
    {{.clock = 2200}, {.name = "Intel Pentium E2210", .classByte = 0x06}},
    At(2400, " E3200"), At(2500, " E3300"), At(2600, " E3400"), At(2700, " E3500"),
};
const Table kWolfdaleCeleron(kWolfdaleCeleronRows);

const Row kC3Rows[] = {
    At(2500, " E5200"), At(2600, " E5300"), At(2700, " E5400"),
    {{.clock = 2800, .fsb = 200}, {.suffix = " E5500"}}, {{.clock = 2800, .fsb = 266}, {.suffix = " E6300"}},
    {{.clock = 2933}, {.suffix = " E6500", .next = {&kExtremeK}}},
    {{.clock = 3000, .fsb = 200}, {.suffix = " E5700"}}, At(3066, " E6600"),
    {{.clock = 3200, .fsb = 200}, {.suffix = " E5800"}}, {{.clock = 3200, .fsb = 266}, {.suffix = " E6700"}},
    At(3333, " E6800"),
};
// Equal clocks are told apart by the bus: 2800 MHz is E5500 at 200 and E6300 at 266, and 3200 MHz
// is E5800 at 200 and E6700 at 266. The 3000 MHz row accepts only a 200 MHz bus, so the same clock
// on another bus gets no number.
const Table kC3(kC3Rows);

const Row kC4Rows[] = {
    AtL2(2000, 3072, " P7350"), AtL2(2333, 6144, " E8100"), AtL2(2533, 3072, " E7200"),
    AtL2(2666, 3072, " E7300"), AtL2(2800, 3072, " E7400"), AtL2(2933, 3072, " E7500"),
    AtL2(3066, 3072, " E7600"),
    {{.clock = 2666, .l2 = {6144}, .smx = No, .vendor = Yes}, {.suffix = " E8190"}},
    AtL2(2666, 6144, " E8200"), AtL2(3066, 6144, " E8435"), At(2833, " E8300"), At(3000, " E8400"),
    At(3166, " E8500"), At(3333, " E8600"), At(3500, " E8700"),
};
// E8190 and E8200 share clock and cache, and the missing smx marks the former. The vendor
// condition is needed because GatherFacts reports smx as 0 when there is no vendor level; without
// it every such E8200 would be called E8190. With it, an unknown smx falls through to E8200.
const Table kC4(kC4Rows);

// Yorkfield desktop; the numbers at 2333, 2666 and 2833 take an "S" at 65 W.
const Row kC5ClockRows[] = {
    {{.clock = 2333, .l2 = {2048}}, {.suffix = " Q8200", .next = {&kTdpS}}},
    {{.clock = 2333, .l2 = {3072}}, {.suffix = " Q9100", .next = {&kTdpS}}}, AtL2(2500, 2048, " Q8300"),
    AtL2(2500, 3072, " Q9300"), {{.clock = 2666, .l2 = {2048}}, {.suffix = " Q8400", .next = {&kTdpS}}},
    {{.clock = 2666, .l2 = {3072}}, {.suffix = " Q9400", .next = {&kTdpS}}},
    {{.clock = 2666, .l2 = {6144}}, {.suffix = " Q9450", .next = {&kTdpS}}}, AtL2(2700, 1024, " Q7600"),
    {{.clock = 2833, .l2 = {3072}, .brand = "Q9505"}, {.suffix = " Q9505", .next = {&kTdpS}}},
    {{.clock = 2833, .l2 = {3072}}, {.suffix = " Q9500", .next = {&kTdpS}}},
    {{.clock = 2833, .l2 = {6144}}, {.suffix = " Q9550", .next = {&kTdpS}}},
    {{.clock = 3000, .extreme = Yes}, {.suffix = " QX9650"}}, At(3000, " Q9650"),
    {{.clock = 3200, .extreme = Yes}, {.suffix = " QX9770"}},
};
// Both the Extreme and the Quad branch of kC5 use these rows. At 3000 MHz the extreme flag gives
// QX9650 and its absence Q9650, so the flagged row stands first. At 3200 MHz there is only a
// flagged row, and a locked part gets no number. The Q9505 brand row must precede Q9500, which has
// the same clock and cache.
const Table kC5Clock(kC5ClockRows);

// MSR 0xEE bit 0 marks the two-socket Extreme; it has no model number table.
const Row kC5Rows[] = {
    {{.clock = 3200, .eeBit0 = Yes},
     {.name = "Intel Core 2 Extreme QX9775", .classByte = 0x02, .packageCode = 0x1001D}},
    {{.eeBit0 = Yes}, {}},
    {{.extreme = Yes}, {.name = kExtreme, .classByte = 0x02, .next = {&kC5Clock}}},
    {{}, {.name = "Intel Core 2 Quad", .classByte = 0x05, .next = {&kC5Clock}}},
};
// The bit 0 rows come first, so such a part never reaches kC5Clock, where an unlocked one at 3200
// MHz would be called QX9770. At 3200 MHz the row also replaces the package code left by the
// platform decode, and Identify copies the new one into the thread. At other clocks the empty
// effect leaves the base name blank, with just the code name Yorkfield.
const Table kC5(kC5Rows);

// The xeon flag is tested before mobile, and mobile before the brand text, so a flagged part is
// named Xeon even if it is mobile. After the two- and four-core rows, a general Xeon row catches
// other core counts with a bare name. The mobile row lists two tables, and their order matters:
// kC2Base must write the base name before kC2 adds to it or replaces it.
const Row kTableCRows[] = {
    {{.cores = 2, .xeon = Yes},
     {.name = "Intel Xeon", .codeName = "Wolfdale-DP", .classByte = 0x03, .next = {&kWolfdaleDp}}},
    {{.cores = 4, .xeon = Yes},
     {.name = "Intel Xeon", .codeName = "Harpertown", .classByte = 0x03, .next = {&kC1}}},
    {{.xeon = Yes}, {.name = "Intel Xeon", .classByte = 0x03}},
    {{.mobile = Yes}, {.codeName = "Penryn", .next = {&kC2Base, &kC2}}},
    {{.cores = 2, .brand = "Xeon"},
     {.name = "Intel Xeon", .codeName = "Wolfdale", .classByte = 0x03, .xeon = true,
      .next = {&kWolfdaleXeon}}},
    {{.cores = 4, .brand = "Xeon"},
     {.name = "Intel Xeon", .codeName = "Yorkfield", .classByte = 0x03, .xeon = true,
      .next = {&kYorkfieldXeon}}},
    {{.brand = "Xeon"}, {.name = "Intel Xeon", .classByte = 0x03, .xeon = true}},
    {{.cores = 2, .l2 = {1024}},
     {.name = kCeleron, .codeName = "Wolfdale", .classByte = 0x07, .next = {&kWolfdaleCeleron}}},
    {{.cores = 2, .l2 = {2048}},
     {.name = kPentium, .codeName = "Wolfdale", .classByte = 0x06, .next = {&kC3}}},
    {{.cores = 2}, {.name = "Intel Core 2 Duo", .codeName = "Wolfdale", .classByte = 0x01, .next = {&kC4}}},
    {{.cores = 4}, {.codeName = "Yorkfield", .next = {&kC5}}}, {{}, {}},
};
// For two-core desktop parts the L2 size picks the brand: 1024 KB is a Celeron, 2048 KB a Pentium,
// and any other size falls to Core 2 Duo. The four-core row sets only the code name, since kC5 has
// to look at MSR 0xEE and the extreme flag before it can choose the base name.
const Table kTableC(kTableCRows);

// ---- table D: combined model 29 ----

const Row kTableDRows[] = {
    {{.clock = 2133, .cores = 4, .l3 = 8192}, {.suffix = " E7420"}},
    {{.clock = 2133, .cores = 4, .l3 = 12288}, {.suffix = " E7430"}},
    {{.clock = 2133, .cores = 6, .l3 = 12288}, {.suffix = " L7455"}},
    {{.clock = 2400, .cores = 4, .l3 = 16384}, {.suffix = " E7440"}},
    {{.clock = 2400, .cores = 6, .l3 = 12288}, {.suffix = " E7450"}},
    {{.clock = 2666, .cores = 6, .l3 = 16384}, {.suffix = " X7470"}},
};
// Clock, core count and L3 size must agree together, and L3 is an exact size in KB: at 2133 MHz
// four cores with 8192 are E7420, four with 12288 are E7430, and six with 12288 are L7455. A part
// outside the list remains "Intel Xeon", the name given by the model row.
const Table kTableD(kTableDRows);

// ---- the chain's entry: by combined model ----

const Row kModelRows[] = {
    {{.model = 21}, {.name = "Intel LE80578", .codeName = "Vermillion", .classByte = 0x00}},
    {{.model = 15}, {.process = 0.065f, .next = {&kTableA}}},
    {{.model = 22}, {.process = 0.065f, .next = {&kTableB}}},
    {{.model = 23}, {.process = 0.045f, .next = {&kTableC}}},
    {{.model = 29},
     {.name = "Intel Xeon", .codeName = "Dunnington", .classByte = 0x03, .process = 0.045f,
      .next = {&kTableD}}},
};
// Each model row sets what its whole branch shares and then hands over. A model 15 quad at 2400
// MHz with no Xeon, QX or extreme mark takes 0.065 here, "Intel Core 2 Quad" from table A and "
// Q6600" from kA5. Model 21 sets no process, so that field keeps its -1.
const Table kModels(kModelRows);

// ---- table E: stepping names ----

const Row kSteppingRows[] = {
    {{.model = 15, .stepping = 1}, {.stepping = "A1"}}, {{.model = 15, .stepping = 2}, {.stepping = "L2"}},
    {{.model = 15, .stepping = 4}, {.stepping = "B0"}}, {{.model = 15, .stepping = 5}, {.stepping = "B1"}},
    {{.model = 15, .stepping = 6}, {.stepping = "B2"}}, {{.model = 15, .stepping = 7}, {.stepping = "B3"}},
    {{.model = 15, .stepping = 9}, {.stepping = "E0"}}, {{.model = 15, .stepping = 10}, {.stepping = "E1"}},
    {{.model = 15, .stepping = 11}, {.stepping = "G0"}}, {{.model = 15, .stepping = 13}, {.stepping = "M0"}},
    {{.model = 22, .stepping = 0}, {.stepping = "A0"}}, {{.model = 22, .stepping = 1}, {.stepping = "A1"}},
    {{.model = 23, .stepping = 4}, {.stepping = "B1"}},
    {{.model = 23, .stepping = 6, .l2 = {2048, 3072}}, {.stepping = "M0"}},
    {{.model = 23, .stepping = 6, .l2 = {6144}}, {.stepping = "C0"}},
    {{.model = 23, .stepping = 7, .l2 = {2048, 3072}}, {.stepping = "M1"}},
    {{.model = 23, .stepping = 7, .l2 = {6144}}, {.stepping = "C1"}},
    {{.model = 23, .stepping = 10, .l2 = {1024, 2048, 3072}}, {.stepping = "R0"}},
    {{.model = 23, .stepping = 10, .l2 = {6144}}, {.stepping = "E0"}},
};
// On model 23 the stepping number is not enough: stepping 6 is C0 with 6144 KB of L2 but M0 with
// 2048 or 3072. The size lists are exact, and 1024 KB appears only for stepping 10, so a 1024 KB
// part of stepping 6 or 7 gets no stepping name. Models 21 and 29 have no rows at all.
const Table kSteppings(kSteppingRows);

}  // namespace ravlo::core2_rows
