// The Core 2 naming chain as data: every table is a list of rows, a row is a condition and
// an effect, and one evaluator applies the first row that matches. An effect may name
// further tables, which run in order after it (branch, then its model numbers).
#include "cpu/families/intel_core2_names.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace ravlo {
namespace {

constexpr int kAny = -1000;  // no condition on this number
enum Tri : signed char { Any = 0, Yes, No };

struct When {
    int clock = kAny;
    int model = kAny;
    int stepping = kAny;
    int steppingNot = kAny;
    int cores = kAny;
    Tri mobile = Any;
    Tri xeon = Any;
    Tri extreme = Any;
    int l2[3] = {};  // any of these sizes; none listed means any size
    int l3 = kAny;
    int fsb = kAny;
    int tdp = kAny;
    Tri vmx = Any;
    Tri smx = Any;
    Tri eist = Any;
    Tri vendor = Any;       // the vendor-level object exists
    Tri lowVid = Any;       // a controller exists and its maximum VID code is at most 32
    Tri platformOdd = Any;  // -1 (unknown) counts as odd
    Tri eePair = Any;       // MSR 0xEE bits 2:1 = 1: a dual-core Tigerton package
    Tri eeBit0 = Any;       // MSR 0xEE bit 0
    int onClass = kAny;     // the class byte chosen so far
    const char* brand = nullptr;
};

struct Table;

struct Then {
    const char* name = nullptr;  // replaces the name field
    const char* codeName = nullptr;
    int classByte = -1;
    bool xeon = false;
    int packageCode = 0;
    float process = 0.0f;
    bool tigertonPairs = false;  // halve the 4-core counts of a dual-core package
    const char* suffix = nullptr;
    int number = 0;  // appended with " %d"
    const char* stepping = nullptr;
    const Table* next[2] = {};
};

struct Row {
    When when;
    Then then;
};

struct Table {
    const Row* rows;
    int count;
    template <int N>
    constexpr Table(const Row (&r)[N]) : rows(r), count(N) {}
};

// The common rows: a model number at a stock clock, with or without an L2 size.
constexpr Row At(int clock, const char* suffix) { return {{.clock = clock}, {.suffix = suffix}}; }
constexpr Row At(int clock, int number) { return {{.clock = clock}, {.number = number}}; }
constexpr Row AtL2(int clock, int l2, const char* suffix) {
    return {{.clock = clock, .l2 = {l2}}, {.suffix = suffix}};
}

// ---- shared model-number tables ----

const Row kTSuffixRows[] = {{{.tdp = 65}, {.suffix = "S"}}};
const Table kTdpS(kTSuffixRows);
const Row kKRows[] = {{{.extreme = Yes}, {.suffix = "K"}}};
const Table kExtremeK(kKRows);

// Celeron M: the 65 nm desktop-core parts go further up than the Merom ones.
const Row kCeleronMRows[] = {
    At(1600, 520), At(1733, 530), {{.clock = 1866, .model = 22}, {.number = 540}},
    {{.clock = 2000, .model = 22}, {.number = 550}}, {{.clock = 2133, .model = 22}, {.number = 560}},
};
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
const Table kA2(kA2Rows);

// Desktop Pentium with 1 MB L2 (model 22 has no E2200).
const Row kPentiumDesktopRows[] = {
    {{.clock = 1600, .fsb = 133}, {.suffix = " T2060"}}, {{.clock = 1600, .fsb = 200}, {.suffix = " E2140"}},
    At(1733, " T2080"), At(1800, " E2160"), At(1866, " T2130"), At(2000, " E2180"),
    {{.clock = 2200, .model = 15}, {.suffix = " E2200"}}, At(2400, " E2220"),
};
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
const Table kA1(kA1Rows);

const Row kMobileCeleronRows[] = {
    At(1733, " T1400"), At(1866, " T1500"),
};
const Table kMobileCeleron(kMobileCeleronRows);

const Row kWoodcrestRows[] = {
    At(1600, 5110), At(1866, 5120), At(2000, 5130), {{.clock = 2333, .lowVid = Yes}, {.number = 5148}},
    At(2333, 5140), At(2666, 5150), At(3000, 5160),
};
const Table kWoodcrest(kWoodcrestRows);

const Row kConroeXeonRows[] = {
    At(1866, 3040), At(2133, 3050), At(2400, 3060), {{.clock = 2666, .fsb = 266}, {.number = 3070}},
    {{.clock = 2666, .fsb = 333}, {.number = 3075}},
};
const Table kConroeXeon(kConroeXeonRows);

const Row kConroeExtremeRows[] = {
    At(2933, " X6800"), At(3200, " X6900"),
};
const Table kConroeExtreme(kConroeExtremeRows);

const Row kConroeCeleronRows[] = {
    At(1600, " E1200"), At(2000, " E1400"), At(2200, " E1500"), At(2400, " E1600"),
};
const Table kConroeCeleron(kConroeCeleronRows);

const Row kConroeCeleronTRows[] = {
    At(1600, " T1600"), At(1833, " T1700"),
};
const Table kConroeCeleronT(kConroeCeleronTRows);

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
const Table kA4(kA4Rows);

const Row kClovertownRows[] = {
    At(1600, " E5310"), At(1866, " E5320"), At(2000, " E5335"), At(2133, " E5330"), At(2333, " E5345"),
    At(2400, " X5340"), {{.clock = 2666, .fsb = 266}, {.suffix = " X5350"}},
    {{.clock = 2666, .fsb = 333}, {.suffix = " X5355"}}, At(3000, " X5365"),
};
const Table kClovertown(kClovertownRows);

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
const Table kA5(kA5Rows);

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
const Table kTableA(kTableARows);

// ---- table B: combined model 22 ----

const Row kConroeLRows[] = {
    At(1200, 220), At(1600, 420), At(1800, 430), At(2000, 440), At(2200, 450), At(2400, 460),
};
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
const Table kTableB(kTableBRows);


// ---- table C: combined model 23 ----

const Row kWolfdaleDpRows[] = {
    At(1866, " E5205"), At(3333, " E5260"), At(3400, " E5272"), At(3500, " X5270"),
};
const Table kWolfdaleDp(kWolfdaleDpRows);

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
const Table kC2Base(kC2BaseRows);

constexpr const char* kPentium = "Intel Pentium";
constexpr const char* kCeleron = "Intel Celeron";
constexpr const char* kExtreme = "Intel Core 2 Extreme";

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
const Table kC2(kC2Rows);

const Row kWolfdaleXeonRows[] = {
    At(3000, " E3110"), At(3166, " E3120"),
};
const Table kWolfdaleXeon(kWolfdaleXeonRows);

const Row kYorkfieldXeonRows[] = {
    At(2500, " X3320"), AtL2(2666, 3072, " X3330"), AtL2(2666, 6144, " X3350"), At(2833, " X3360"),
    At(3000, " X3370"),
};
const Table kYorkfieldXeon(kYorkfieldXeonRows);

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
const Table kC3(kC3Rows);

const Row kC4Rows[] = {
    AtL2(2000, 3072, " P7350"), AtL2(2333, 6144, " E8100"), AtL2(2533, 3072, " E7200"),
    AtL2(2666, 3072, " E7300"), AtL2(2800, 3072, " E7400"), AtL2(2933, 3072, " E7500"),
    AtL2(3066, 3072, " E7600"),
    {{.clock = 2666, .l2 = {6144}, .smx = No, .vendor = Yes}, {.suffix = " E8190"}},
    AtL2(2666, 6144, " E8200"), AtL2(3066, 6144, " E8435"), At(2833, " E8300"), At(3000, " E8400"),
    At(3166, " E8500"), At(3333, " E8600"), At(3500, " E8700"),
};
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
const Table kC5Clock(kC5ClockRows);

// MSR 0xEE bit 0 marks the two-socket Extreme; it has no model number table.
const Row kC5Rows[] = {
    {{.clock = 3200, .eeBit0 = Yes},
     {.name = "Intel Core 2 Extreme QX9775", .classByte = 0x02, .packageCode = 0x1001D}},
    {{.eeBit0 = Yes}, {}},
    {{.extreme = Yes}, {.name = kExtreme, .classByte = 0x02, .next = {&kC5Clock}}},
    {{}, {.name = "Intel Core 2 Quad", .classByte = 0x05, .next = {&kC5Clock}}},
};
const Table kC5(kC5Rows);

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
const Table kSteppings(kSteppingRows);

// ---- the evaluator ----

constexpr int kTextSize = 128;
constexpr int kMaxDepth = 8;  // the tables nest four deep; a bound keeps a bad edit finite

void PutText(char* field, const char* text) {
    std::snprintf(field, kTextSize, "%s", text);
}

void AddText(char* field, const char* text) {
    const std::size_t used = std::strlen(field);
    if (used + 1 < kTextSize) std::snprintf(field + used, kTextSize - used, "%s", text);
}

struct Chain {
    const Core2Facts& facts;
    Core2Names& out;
    int classByte = 0;
    bool eePair = false;
    bool eeBit0 = false;
    bool lowVid = false;
    bool platformOdd = false;
};

bool Holds(Tri t, bool value) { return t == Any || (t == Yes) == value; }
bool Equal(int want, int have) { return want == kAny || want == have; }

bool Matches(const When& w, const Chain& c) {
    const Core2Facts& f = c.facts;
    if (!Equal(w.clock, f.stockClock) || !Equal(w.model, f.model) || !Equal(w.stepping, f.stepping))
        return false;
    if (w.steppingNot != kAny && f.stepping == w.steppingNot) return false;
    if (!Equal(w.cores, f.cores) || !Equal(w.l3, f.l3Kb) || !Equal(w.fsb, f.fsb) || !Equal(w.tdp, f.tdp))
        return false;
    if (!Holds(w.mobile, f.mobile) || !Holds(w.xeon, f.xeon) || !Holds(w.extreme, f.extreme) ||
        !Holds(w.vmx, f.vmx) || !Holds(w.smx, f.smx) || !Holds(w.eist, f.eist) ||
        !Holds(w.vendor, f.hasVendorLevel) || !Holds(w.lowVid, c.lowVid) ||
        !Holds(w.platformOdd, c.platformOdd) || !Holds(w.eePair, c.eePair) || !Holds(w.eeBit0, c.eeBit0))
        return false;
    if (w.l2[0] != 0 && w.l2[0] != f.l2Kb && w.l2[1] != f.l2Kb && w.l2[2] != f.l2Kb) return false;
    if (!Equal(w.onClass, c.classByte)) return false;
    if (w.brand && !std::strstr(f.brand ? f.brand : "", w.brand)) return false;
    return true;
}

void Evaluate(const Table& table, Chain& c, int depth);

void Apply(const Then& t, Chain& c, int depth) {
    Core2Names& o = c.out;
    if (t.tigertonPairs && c.eePair) {
        if (o.cores == 4) o.cores = 2;
        if (o.logical == 4) o.logical = 2;
    }
    if (t.name) PutText(o.name, t.name);
    if (t.codeName) PutText(o.codeName, t.codeName);
    if (t.classByte >= 0) c.classByte = t.classByte;
    if (t.xeon) o.xeon = 1;
    if (t.packageCode) o.packageCode = t.packageCode;
    if (t.process > 0.0f) o.process = t.process;
    if (t.suffix) AddText(o.name, t.suffix);
    if (t.number) {
        char number[16];
        std::snprintf(number, sizeof number, " %d", t.number);
        AddText(o.name, number);
    }
    if (t.stepping) PutText(o.steppingName, t.stepping);
    for (const Table* next : t.next)
        if (next) Evaluate(*next, c, depth + 1);
}

// First match wins; no match keeps what is set so far.
void Evaluate(const Table& table, Chain& c, int depth) {
    if (depth > kMaxDepth) return;
    for (int i = 0; i < table.count; ++i) {
        if (Matches(table.rows[i].when, c)) {
            Apply(table.rows[i].then, c, depth);
            return;
        }
    }
}

}  // namespace

void NameCore2(const Core2Facts& facts, Core2Names& out) {
    out.packageCode = facts.packageCode;
    out.xeon = facts.xeon;
    out.cores = facts.cores;
    out.logical = facts.logical;
    PutText(out.name, "Intel Core 2");
    out.busFactor = 4;
    Chain c{facts, out};
    c.eePair = facts.msrEeValid && ((facts.msrEeLow >> 1) & 3) == 1;
    c.eeBit0 = facts.msrEeValid && (facts.msrEeLow & 1);
    c.lowVid = facts.hasController && facts.maxVid <= 32;
    c.platformOdd = (facts.platformId & 1) != 0;
    Evaluate(kModels, c, 0);
    Evaluate(kSteppings, c, 0);
    out.classCode = kCore2ClassCode + c.classByte;
}

// ---- platform id and stock clock ----

namespace {

struct PlatformRow {
    int model;
    unsigned ids;  // bit n: platform id n
    int xeon, mobile, packageCode;
};

constexpr unsigned Ids(std::initializer_list<int> list) {
    unsigned mask = 0;
    for (int id : list) mask |= 1u << id;
    return mask;
}

const PlatformRow kPlatformRows[] = {
    {15, Ids({0, 4}), 0, 0, 0x1001C},  // Socket 775 LGA
    {15, Ids({2, 6}), 1, 0, 0x1001D},  // Socket 771 LGA
    {15, Ids({3}), 1, 0, 0x1001B},     // Socket 604 mPGA
    {15, Ids({5}), 0, 1, 0x10018},     // Socket 479 mPGA
    {15, Ids({7}), 0, 1, 0x1001E},     // Socket P (478)
    {22, Ids({0}), 0, 0, 0x1001C},
    {22, Ids({2}), 0, 0, 0x10015},     // Socket 479 FCBGA
    {22, Ids({1, 3, 7}), 0, 1, 0x10018},
    {23, Ids({0, 4}), 0, 0, 0x1001C},
    {23, Ids({2, 6}), 1, 0, 0x1001D},
    {23, Ids({5, 7}), 0, 1, 0x1001E},
    {29, 0xFF, 1, 0, 0x1001D},
};

struct BrandClock {
    const char* mhz;
    const char* ghz;
    int clock;
};

const BrandClock kBrandClocks[] = {
    {"3200MHz", "3.20GHz", 3200}, {"3000MHz", "3.00GHz", 3000}, {"2933MHz", "2.93GHz", 2933},
    {"2667MHz", "2.66GHz", 2666}, {"2533MHz", "2.53GHz", 2533}, {"2500MHz", "2.50GHz", 2500},
    {"2400MHz", "2.40GHz", 2400}, {"2000MHz", "2.00GHz", 2000}, {"1800MHz", "1.80GHz", 1800},
    {"1600MHz", "1.60GHz", 1600},
};

}  // namespace

void DecodeCore2Platform(int model, int stepping, std::uint64_t msr17, Core2Platform& io) {
    const auto high = static_cast<std::uint32_t>(msr17 >> 32);
    const auto low = static_cast<std::uint32_t>(msr17);
    io.platformId = static_cast<int>((high >> 18) & 7);
    if (!(low & (1u << 27))) io.engineeringSample = 1;
    if (model == 15 && (stepping == 0 || stepping == 1)) io.engineeringSample = !io.engineeringSample;
    io.minMultiplier = 6.0f;
    if (model == 23) {
        // Bits 59:56 encode the TDP class of the 45 nm parts.
        const unsigned n = (high >> 24) & 0xF;
        int sum = (n & 1 ? 5 : 0) + (n & 2 ? 10 : 0) + (n & 4 ? 30 : 0) + (n & 8 ? 60 : 0);
        if (n == 12 || n == 13) sum += 5;
        if (sum) io.tdp = sum + 35;
    }
    for (const PlatformRow& row : kPlatformRows) {
        if (row.model != model || !(row.ids & (1u << io.platformId))) continue;
        if (row.xeon) io.xeon = 1;
        if (row.mobile) io.mobile = 1;
        io.packageCode = row.packageCode;
        return;
    }
}

int Core2FsbFromCode(std::uint32_t msrCdLow) {
    static const int kFsb[8] = {266, 133, 200, 166, 333, 100, 400, -1};
    return kFsb[msrCdLow & 7];
}

int Core2StockClockFromBrand(const char* brand) {
    if (!brand || !*brand) return -1;
    for (const BrandClock& row : kBrandClocks)
        if (std::strstr(brand, row.mhz) || std::strstr(brand, row.ghz)) return row.clock;
    return -1;
}

}  // namespace ravlo
