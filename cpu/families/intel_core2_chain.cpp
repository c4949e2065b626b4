// The Core 2 naming chain's evaluator (first matching row wins) and the pure decoders of
// MSR 0x17, MSR 0xCD and the brand string's clock text.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cpu/families/intel_core2_names.h"
#include "cpu/families/intel_core2_rows.h"

namespace ravlo {
namespace {

using namespace core2_rows;

// ---- the evaluator ----

constexpr int kTextSize = 128;
constexpr int kMaxDepth = 8;  // the tables nest four deep; a bound keeps a bad edit finite

// The field must be an array of at least kTextSize characters, since its size is assumed here and
// not passed. Longer text is cut.
void PutText(char* field, const char* text) {
    std::snprintf(field, kTextSize, "%s", text);
}

// Appends after the existing text and cuts whatever does not fit; a full field is left unchanged.
void AddText(char* field, const char* text) {
    const std::size_t used = std::strlen(field);
    if (used + 1 < kTextSize) std::snprintf(field + used, kTextSize - used, "%s", text);
}

// State shared by every table of one naming run. classByte is written by matching rows and tested
// by later ones through onClass, so the order of evaluation affects the result.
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

// Every condition a row sets must hold; kAny, Any, a zero first L2 size and a null brand leave
// that property untested.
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
    // The row lists up to three accepted L2 sizes, and matching one of them is enough.
    if (w.l2[0] != 0 && w.l2[0] != f.l2Kb && w.l2[1] != f.l2Kb && w.l2[2] != f.l2Kb) return false;
    if (!Equal(w.onClass, c.classByte)) return false;
    if (w.brand && !std::strstr(f.brand ? f.brand : "", w.brand)) return false;
    return true;
}

void Evaluate(const Table& table, Chain& c, int depth);

// The order matters: the name is replaced first, then the suffix and the number are appended to
// it. Nested tables run last, so they see the new class byte and can extend or replace what this
// row wrote.
void Apply(const Then& t, Chain& c, int depth) {
    Core2Names& o = c.out;
    // When the pair flag is set, counts of 4 are halved to 2; other counts stay as they are.
    if (t.tigertonPairs && c.eePair) {
        if (o.cores == 4) o.cores = 2;
        if (o.logical == 4) o.logical = 2;
    }
    if (t.name) PutText(o.name, t.name);
    if (t.codeName) PutText(o.codeName, t.codeName);
    // The test is for a negative value because 0 is a valid class byte. For the other fields zero
    // or null means the row leaves them alone.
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
            // The search ends even if the row's nested tables match nothing, so a specific row
            // must stand above a more general one.
            return;
        }
    }
}

}  // namespace

// Defaults are written first, so a processor that matches no row still gets a usable name. The
// model tables run before the stepping tables on the same chain, and the class code is formed
// last, when the class byte is final.
void NameCore2(const Core2Facts& facts, Core2Names& out) {
    out.packageCode = facts.packageCode;
    out.xeon = facts.xeon;
    out.cores = facts.cores;
    out.logical = facts.logical;
    PutText(out.name, "Intel Core 2");
    out.busFactor = 4;
    Chain c{facts, out};
    // Tests that bits 2:1 are 01: a low word of 2 or 3 passes, 4 or 6 does not. Both flags stay
    // false when the register was not read.
    c.eePair = facts.msrEeValid && ((facts.msrEeLow >> 1) & 3) == 1;
    c.eeBit0 = facts.msrEeValid && (facts.msrEeLow & 1);
    // maxVid counts only when a controller is present.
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

// Turns a list of ids into a bit mask: {0, 4} gives 0x11. Ids must lie between 0 and 31 for the
// shift to be defined.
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
    // Bits 52:50 of the register, which are bits 20:18 of its high half; the result is 0 to 7 and
    // so indexes the id masks below.
    io.platformId = static_cast<int>((high >> 18) & 7);
    if (!(low & (1u << 27))) io.engineeringSample = 1;
    // For model 15, steppings 0 and 1, the meaning is inverted. If the flag enters as 0, a set bit
    // 27 then yields 1 and a clear one yields 0.
    if (model == 15 && (stepping == 0 || stepping == 1)) io.engineeringSample = !io.engineeringSample;
    io.minMultiplier = 6.0f;
    if (model == 23) {
        // Bits 59:56 encode the TDP class of the 45 nm parts.
        const unsigned n = (high >> 24) & 0xF;
        // Each bit adds its own weight to a base of 35: n = 3 gives 5 + 10 + 35 = 50, and n = 12
        // gives 30 + 60 + 5 + 35 = 130. With n = 0 the caller's tdp is kept.
        int sum = (n & 1 ? 5 : 0) + (n & 2 ? 10 : 0) + (n & 4 ? 30 : 0) + (n & 8 ? 60 : 0);
        if (n == 12 || n == 13) sum += 5;
        if (sum) io.tdp = sum + 35;
    }
    for (const PlatformRow& row : kPlatformRows) {
        // The ids of one model do not overlap between rows, so at most one row applies. If none
        // does, packageCode and the flags keep the caller's values.
        if (row.model != model || !(row.ids & (1u << io.platformId))) continue;
        // The row can only raise these flags; a 1 set earlier by the caller is never cleared.
        if (row.xeon) io.xeon = 1;
        if (row.mobile) io.mobile = 1;
        io.packageCode = row.packageCode;
        return;
    }
}

int Core2FsbFromCode(std::uint32_t msrCdLow) {
    static const int kFsb[8] = {266, 133, 200, 166, 333, 100, 400, -1};
    // The mask keeps the index within the eight entries; code 7 yields -1 for unknown.
    return kFsb[msrCdLow & 7];
}

int Core2StockClockFromBrand(const char* brand) {
    if (!brand || !*brand) return -1;
    // Either spelling gives the same clock: "2667MHz" and "2.66GHz" both return 2666. The match is
    // on exact text, so a speed not listed gives -1.
    for (const BrandClock& row : kBrandClocks)
        if (std::strstr(brand, row.mhz) || std::strstr(brand, row.ghz)) return row.clock;
    return -1;
}

}  // namespace ravlo
