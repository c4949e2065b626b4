// The Core 2 naming chain as data, 65 nm parts: the shared model-number tables and
// tables A (combined model 15) and B (combined model 22). Every table is a list of rows;
// an effect may name further tables, which run in order after it (branch, then its
// model numbers).
#include "cpu/families/intel_core2_rows.h"

namespace ravlo::core2_rows {

// ---- shared model-number tables ----

const Row kTSuffixRows[] = {{{.tdp = 65}, {.suffix = "S"}}};
// Joined straight onto a number, hence no leading space: a 2833 MHz quad with 6144 KB gets "
// Q9550" and, at 65 W, ends as "Q9550S". An unknown TDP is -1 and leaves the number bare.
const Table kTdpS(kTSuffixRows);
const Row kKRows[] = {{{.extreme = Yes}, {.suffix = "K"}}};
// Follows the 2933 MHz Pentium row, so " E6500" becomes " E6500K" when the multiplier is unlocked.
const Table kExtremeK(kKRows);

// Celeron M: the 65 nm desktop-core parts go further up than the Merom ones.
const Row kCeleronMRows[] = {
    At(1600, 520), At(1733, 530), {{.clock = 1866, .model = 22}, {.number = 540}},
    {{.clock = 2000, .model = 22}, {.number = 550}}, {{.clock = 2133, .model = 22}, {.number = 560}},
};
// Both table A and table B lead here, and the model condition keeps them apart: 2000 MHz gives 550
// on model 22, while a model 15 part at that clock finds no row and stays a plain "Intel Celeron
// M".
const Table kCeleronM(kCeleronMRows);

// Merom mobile with 1 MB L2 (model 22 knows only the first three Pentiums).
const Row kA2Rows[] = {
    At(1466, " T2310"), At(1600, " T2330"),
    {{.clock = 1666, .model = 15}, {.name = "Intel Celeron", .classByte = 0x07, .suffix = " T1600"}},
    At(1733, " T2370"),
    {{.clock = 1833, .model = 15}, {.name = "Intel Celeron", .classByte = 0x07, .suffix = " T1700"}},
    {{.clock = 1866, .model = 15}, {.suffix = " T2390"}},
    {{.clock = 2000, .model = 15}, {.suffix = " T3200"}},
    {{.clock = 2166, .model = 15}, {.suffix = " T3400"}},
};
// The branch has already written "Intel Pentium" and class byte 0x06. The 1666 and 1833 MHz rows
// replace both, so a model 15 part at 1833 MHz ends as "Intel Celeron T1700" with 0x07. Change
// name and class byte together, or the two will disagree.
const Table kA2(kA2Rows);

// Desktop Pentium with 1 MB L2 (model 22 has no E2200).
const Row kPentiumDesktopRows[] = {
    {{.clock = 1600, .fsb = 133}, {.suffix = " T2060"}}, {{.clock = 1600, .fsb = 200}, {.suffix = " E2140"}},
    At(1733, " T2080"), At(1800, " E2160"), At(1866, " T2130"), At(2000, " E2180"),
    {{.clock = 2200, .model = 15}, {.suffix = " E2200"}}, At(2400, " E2220"),
};
// At 1600 MHz only the bus clock separates the two parts, so a bus that is neither 133 nor 200
// gets no number. Table A sends 1 MB parts with a 166 MHz bus to kConroeCeleronT before they can
// reach this table.
const Table kPentiumDesktop(kPentiumDesktopRows);

// ---- table A: combined model 15 ----

// Merom mobile dual-core; the single-core branch skips the rows that need two cores.
const Row kA1Rows[] = {
    {{.clock = 1066, .cores = 2, .l2 = {2048}}, {.suffix = " U7500"}},
    {{.clock = 1200, .cores = 2, .l2 = {2048}}, {.suffix = " U7600"}},
    {{.clock = 1200, .cores = 2, .l2 = {4096}}, {.suffix = " L7100"}},
    {{.clock = 1333, .cores = 2, .l2 = {2048}}, {.suffix = " U7700"}},
    {{.clock = 1333, .cores = 2, .l2 = {4096}}, {.suffix = " L7200"}}, AtL2(1400, 2048, " T5270"),
    AtL2(1400, 4096, " L7300"), {{.clock = 1500, .cores = 2, .l2 = {2048}}, {.suffix = " T5250"}},
    {{.clock = 1500, .cores = 2, .l2 = {4096}}, {.suffix = " L7400"}},
    {{.clock = 1600, .fsb = 133}, {.suffix = " T5200"}},
    {{.clock = 1600, .l2 = {2048}, .fsb = 200}, {.suffix = " T5470"}},
    {{.clock = 1600, .l2 = {4096}, .fsb = 200}, {.suffix = " L7500"}},
    AtL2(1666, 2048, " T5500"), AtL2(1666, 4096, " T5500P"),
    {{.clock = 1800, .brand = "T7100"}, {.suffix = " T7100"}}, At(1800, " T5670"),
    {{.clock = 1833, .vmx = Yes}, {.suffix = " T5600"}}, At(1833, " T5550"),
    {{.clock = 2000, .l2 = {2048}, .fsb = 166}, {.suffix = " T5750"}},
    {{.clock = 2000, .l2 = {4096}, .fsb = 166}, {.suffix = " T7200"}},
    {{.clock = 2000, .l2 = {2048}, .fsb = 200, .brand = "T5870"}, {.suffix = " T5870"}},
    {{.clock = 2000, .l2 = {2048}, .fsb = 200, .brand = "T5800"}, {.suffix = " T5800"}},
    {{.clock = 2000, .l2 = {2048}, .fsb = 200}, {.suffix = " T7250"}},
    {{.clock = 2000, .l2 = {4096}, .fsb = 200}, {.suffix = " T7300"}},
    AtL2(2166, 2048, " T5850"), AtL2(2166, 4096, " T7400"), At(2200, " T7500"), At(2400, " T7700"),
    {{.clock = 2333, .extreme = Yes}, {.suffix = " T7600G"}}, At(2333, " T7600"),
    {{.clock = 2600, .extreme = Yes}, {.codeName = "Merom XE", .classByte = 0x02, .suffix = " X7800"}},
    At(2600, " T7800"),
    {{.clock = 2800, .extreme = Yes}, {.codeName = "Merom XE", .classByte = 0x02, .suffix = " X7900"}},
};
// Where rows share a clock, the narrower one stands first and the plain one takes the rest. At
// 2000 MHz with 2048 KB and a 200 MHz bus, the brand text picks T5870 or T5800, and what remains
// is T7250; with that last row moved up, the other two could not be reached. The 2800 MHz row has
// no plain partner, so a locked part at that clock gets no number.
const Table kA1(kA1Rows);

const Row kMobileCeleronRows[] = {
    At(1733, " T1400"), At(1866, " T1500"),
};
const Table kMobileCeleron(kMobileCeleronRows);

// Two parts share 2333 MHz. The lowVid row has to precede the plain one, otherwise 5140 would take
// both.
const Row kWoodcrestRows[] = {
    At(1600, 5110), At(1866, 5120), At(2000, 5130), {{.clock = 2333, .lowVid = Yes}, {.number = 5148}},
    At(2333, 5140), At(2666, 5150), At(3000, 5160),
};
const Table kWoodcrest(kWoodcrestRows);

// Clocks and bus speeds are whole MHz with the fraction dropped, 2666 and not 2667, in line with
// the cast to int in DetectStockClock. A rounded value in a row would miss the part.
const Row kConroeXeonRows[] = {
    At(1866, 3040), At(2133, 3050), At(2400, 3060), {{.clock = 2666, .fsb = 266}, {.number = 3070}},
    {{.clock = 2666, .fsb = 333}, {.number = 3075}},
};
const Table kConroeXeon(kConroeXeonRows);

// Reached by the brand text "X6", not by the extreme flag. A 2933 MHz part with 4096 KB but
// without that text goes on to kA3 and becomes " E6800".
const Row kConroeExtremeRows[] = {
    At(2933, " X6800"), At(3200, " X6900"),
};
const Table kConroeExtreme(kConroeExtremeRows);

const Row kConroeCeleronRows[] = {
    At(1600, " E1200"), At(2000, " E1400"), At(2200, " E1500"), At(2400, " E1600"),
};
const Table kConroeCeleron(kConroeCeleronRows);

// Selected by 1024 KB together with a 166 MHz bus. Table A must ask this before its plain 1024 KB
// row, which would call the part a Pentium.
const Row kConroeCeleronTRows[] = {
    At(1600, " T1600"), At(1833, " T1700"),
};
const Table kConroeCeleronT(kConroeCeleronTRows);

// Several clocks need a second fact. At 1866 MHz a part with 4096 KB and a stepping other than 1
// is E6320, and the rest are E6300. At 2333 MHz smx gives E6550, so a processor without the vendor
// level, whose smx reads 0, is named E6540.
const Row kA3Rows[] = {
    {{.clock = 1600, .fsb = 200}, {.suffix = " E4200"}}, {{.clock = 1600, .fsb = 266}, {.suffix = " E6200"}},
    {{.clock = 1800, .l2 = {2048}, .fsb = 200}, {.suffix = " E4300"}},
    {{.clock = 2000, .l2 = {2048}, .fsb = 200}, {.suffix = " E4400"}},
    {{.clock = 2200, .l2 = {2048}, .fsb = 200}, {.suffix = " E4500"}},
    {{.clock = 2600, .l2 = {2048}, .fsb = 200}, {.suffix = " E4700"}},
    {{.clock = 1866, .steppingNot = 1, .l2 = {4096}}, {.suffix = " E6320"}}, At(1866, " E6300"),
    {{.clock = 2133, .steppingNot = 1, .l2 = {4096}}, {.suffix = " E6420"}},
    At(2133, " E6400"), {{.clock = 2333, .smx = Yes}, {.suffix = " E6550"}}, At(2333, " E6540"),
    {{.clock = 2400, .l2 = {2048}, .fsb = 200}, {.suffix = " E4600"}},
    AtL2(2400, 2048, " E6500"), AtL2(2400, 4096, " E6600"),
    {{.clock = 2666, .fsb = 266}, {.suffix = " E6700"}}, {{.clock = 2666, .fsb = 333}, {.suffix = " E6750"}},
    At(2933, " E6800"), At(3000, " E6850"), At(3200, " E6900"),
};
const Table kA3(kA3Rows);

const Row kA4Rows[] = {
    At(1600, " E7310"), At(1866, " L7345"), At(2133, " E7320"),
    {{.clock = 2400, .eePair = Yes}, {.suffix = " E7210"}}, AtL2(2400, 3072, " E7330"),
    AtL2(2400, 4096, " E7340"), {{.clock = 2933, .eePair = Yes}, {.suffix = " E7220"}}, At(2933, " X7350"),
};
// At 2400 MHz the eePair row comes before the cache rows: with the pair the part is E7210 whatever
// its L2, and without it 3072 KB means E7330 and 4096 KB means E7340.
const Table kA4(kA4Rows);

const Row kClovertownRows[] = {
    At(1600, " E5310"), At(1866, " E5320"), At(2000, " E5335"), At(2133, " E5330"), At(2333, " E5345"),
    At(2400, " X5340"), {{.clock = 2666, .fsb = 266}, {.suffix = " X5350"}},
    {{.clock = 2666, .fsb = 333}, {.suffix = " X5355"}}, At(3000, " X5365"),
};
const Table kClovertown(kClovertownRows);

// For parts recognised as Xeon by brand text alone. Four-core parts that arrive with the xeon flag
// set are taken earlier, by the Tigerton and Clovertown rows.
const Row kKentsfieldXeonRows[] = {
    At(2133, " X3210"), At(2400, " X3220"), At(2666, " X3230"),
};
const Table kKentsfieldXeon(kKentsfieldXeonRows);

// Kentsfield; the extreme branch is the one that chose class byte 0x02.
const Row kA5Rows[] = {
    At(1600, " Q6200"), At(1866, " Q6300"), At(2133, " Q6400"), At(2400, " Q6600"),
    {{.clock = 2666, .onClass = 0x02}, {.suffix = " QX6700"}}, At(2666, " Q6700"), At(2933, " QX6800"),
    {{.clock = 3000, .onClass = 0x02}, {.suffix = " QX6850"}}, At(3000, " Q6850"), At(3200, " QX6900"),
};
// Three branches share this table, and onClass reads the class byte that the branch has just
// written, so the branch's effect must be applied before these rows are tested. At 2666 MHz, 0x02
// gives QX6700 and 0x05 gives Q6700.
const Table kA5(kA5Rows);

// Order carries meaning here. The empty effect for two-core mobile parts is a stop: without it, a
// mobile part with an unlisted L2 size would fall through to the desktop rows and be called a
// Conroe. It also lets those later rows leave out a mobile test. Among them the xeon flag is asked
// first, then the brand text, then the L2 size, because a Xeon may have the same cache as a Core 2
// Duo.
const Row kTableARows[] = {
    {{.cores = 1, .mobile = No}, {}}, {{.cores = 1, .mobile = Yes, .l2 = {512, 1024}},
     {.name = "Intel Celeron M", .codeName = "Merom", .classByte = 0x04, .next = {&kCeleronM}}},
    {{.cores = 1, .mobile = Yes},
     {.name = "Intel Mobile Core 2 Duo", .codeName = "Merom", .classByte = 0x01, .next = {&kA1}}},
    {{.cores = 2, .mobile = Yes, .l2 = {512}},
     {.name = "Intel Celeron", .classByte = 0x07, .next = {&kMobileCeleron}}},
    {{.cores = 2, .mobile = Yes, .l2 = {1024}},
     {.name = "Intel Pentium", .codeName = "Merom", .classByte = 0x06, .next = {&kA2}}},
    {{.cores = 2, .mobile = Yes, .l2 = {2048, 4096}},
     {.name = "Intel Mobile Core 2 Duo", .codeName = "Merom", .classByte = 0x01, .next = {&kA1}}},
    {{.cores = 2, .mobile = Yes}, {}},
    // The remaining two-core rows are the desktop and server parts.
    {{.cores = 2, .xeon = Yes},
     {.name = "Intel Xeon", .codeName = "Woodcrest", .classByte = 0x03, .next = {&kWoodcrest}}},
    {{.cores = 2, .brand = "Xeon"},
     {.name = "Intel Xeon", .codeName = "Conroe", .classByte = 0x03, .xeon = true, .next = {&kConroeXeon}}},
    {{.cores = 2, .brand = "X6"},
     {.name = "Intel Core 2 Extreme", .codeName = "Conroe", .classByte = 0x02, .next = {&kConroeExtreme}}},
    {{.cores = 2, .l2 = {512}},
     {.name = "Intel Celeron", .codeName = "Conroe", .classByte = 0x07, .next = {&kConroeCeleron}}},
    {{.cores = 2, .l2 = {1024}, .fsb = 166},
     {.name = "Intel Celeron", .codeName = "Conroe", .classByte = 0x07, .next = {&kConroeCeleronT}}},
    {{.cores = 2, .l2 = {1024}},
     {.name = "Intel Pentium", .codeName = "Conroe", .classByte = 0x06, .next = {&kPentiumDesktop}}},
    {{.cores = 2, .l2 = {2048, 4096}},
     {.name = "Intel Core 2 Duo", .codeName = "Conroe", .classByte = 0x01, .next = {&kA3}}},
    {{.cores = 2}, {.name = "Intel Core 2 Duo", .codeName = "Conroe", .classByte = 0x01}},
    {{.cores = 4, .xeon = Yes, .platformOdd = Yes},
     {.name = "Intel Xeon", .codeName = "Tigerton", .classByte = 0x03, .tigertonPairs = true,
      .next = {&kA4}}},
    {{.cores = 4, .xeon = Yes},
     {.name = "Intel Xeon", .codeName = "Clovertown", .classByte = 0x03, .next = {&kClovertown}}},
    {{.cores = 4, .brand = "Xeon"},
     {.name = "Intel Xeon", .codeName = "Kentsfield", .classByte = 0x03, .xeon = true,
      .next = {&kKentsfieldXeon}}},
    {{.cores = 4, .brand = "QX"},
     {.name = "Intel Core 2 Extreme", .codeName = "Kentsfield", .classByte = 0x02, .next = {&kA5}}},
    {{.cores = 4, .extreme = Yes},
     {.name = "Intel Core 2 Extreme", .codeName = "Kentsfield", .classByte = 0x02, .next = {&kA5}}},
    {{.cores = 4},
     {.name = "Intel Core 2 Quad", .codeName = "Kentsfield", .classByte = 0x05, .next = {&kA5}}},
    {{}, {}},
};
// The Kentsfield Extreme is tested twice, by brand "QX" and by the extreme flag, because the flag
// stays 0 when ScanFeatures has no controller or its refresh fails. The closing empty row accepts
// other core counts and leaves the name blank.
const Table kTableA(kTableARows);

// ---- table B: combined model 22 ----

const Row kConroeLRows[] = {
    At(1200, 220), At(1600, 420), At(1800, 430), At(2000, 440), At(2200, 450), At(2400, 460),
};
// Serves single-core parts with 512 KB. The desktop 1024 KB row of table B names no further table,
// so such a part stays "Intel Celeron" without a number.
const Table kConroeL(kConroeLRows);

const Row kTableBRows[] = {
    {{.cores = 1, .l2 = {512}},
     {.name = "Intel Celeron", .codeName = "Conroe-L", .classByte = 0x04, .next = {&kConroeL}}},
    {{.cores = 1, .mobile = No, .l2 = {1024}},
     {.name = "Intel Celeron", .codeName = "Conroe-L", .classByte = 0x04}},
    {{.cores = 1, .mobile = Yes, .l2 = {1024}},
     {.name = "Intel Celeron M", .codeName = "Conroe-L", .classByte = 0x04, .next = {&kCeleronM}}},
    {{.cores = 2, .mobile = Yes, .l2 = {1024}},
     {.name = "Intel Pentium", .codeName = "Conroe-L", .classByte = 0x06, .next = {&kA2}}},
    {{.cores = 2, .mobile = No, .l2 = {1024}},
     {.name = "Intel Pentium", .codeName = "Conroe-L", .classByte = 0x06, .next = {&kPentiumDesktop}}},
    {{.cores = 2, .l2 = {2048}}, {.codeName = "Conroe"}}, {{}, {}},
};
// The shared tables are reused with a different code name: a two-core mobile part with 1024 KB at
// 1733 MHz becomes "Intel Pentium T2370" as on model 15, but with Conroe-L instead of Merom. Two
// cores with 2048 KB receive a code name and no base name.
const Table kTableB(kTableBRows);

}  // namespace ravlo::core2_rows
