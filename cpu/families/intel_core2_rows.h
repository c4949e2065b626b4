// The rows of the Core 2 naming chain: a row is a condition and an effect, a table is a
// list of rows evaluated first match wins. Shared by the table files and the evaluator.
#pragma once

namespace ravlo::core2_rows {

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

// Tables that other files reach.
extern const Table kTdpS;      // "S" after a 65 W model number
extern const Table kExtremeK;  // "K" on an Extreme part
extern const Table kTableA;    // combined model 15
extern const Table kTableB;    // combined model 22
extern const Table kModels;    // the chain's entry, by combined model
extern const Table kSteppings;

}  // namespace ravlo::core2_rows
