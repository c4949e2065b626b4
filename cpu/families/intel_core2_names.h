// Identification of the Intel Core 2 family (family 6, combined models 15, 21, 22, 23, 29):
// the platform-id decode of MSR 0x17, the stock clock from the brand string and MSR 0xCD,
// and the naming chain. Pure functions over plain records; the family class copies the
// results into its logical processor.
#pragma once

#include <cstdint>

namespace ravlo {

// ---- MSR 0x17 (platform id, package, TDP) ----

// Fields that the platform-id register decides; each keeps its value unless the register
// says otherwise, so the record starts at the logical processor's current values.
struct Core2Platform {
    int platformId = -1;
    int engineeringSample = 0;
    int mobile = 0;
    int xeon = 0;
    int packageCode = -1;
    int tdp = -1;                 // watts
    float minMultiplier = -1.0f;
};

// Applies MSR 0x17 (both dwords) for a processor of this combined model and stepping.
void DecodeCore2Platform(int model, int stepping, std::uint64_t msr17, Core2Platform& io);

// ---- stock clock ----

// Nominal FSB in whole MHz from MSR 0xCD bits 2:0; -1 for code 7 (unknown).
int Core2FsbFromCode(std::uint32_t msrCdLow);
// Stock clock in whole MHz from the brand string's clock text; -1 when none matches.
int Core2StockClockFromBrand(const char* brand);

// ---- naming ----

// Every fact the naming chain consults. Unknown numbers are -1 (cache sizes 0 when the
// cache does not exist); flags are 0 or 1.
struct Core2Facts {
    int model = -1;              // combined model
    int stepping = -1;
    int cores = -1;              // cores per package
    int logical = -1;            // logical processors per package
    int mobile = 0;
    int vmx = 0;                 // leaf 1 ECX bit 5
    const char* brand = "";      // brand string; null counts as empty
    int stockClock = -1;         // whole MHz
    int fsb = -1;                // nominal FSB, whole MHz
    int tdp = -1;                // watts
    int l2Kb = 0;
    int l3Kb = 0;
    int xeon = 0;
    int extreme = 0;
    int hasController = 0;       // a P-state controller exists
    int maxVid = -1;             // the controller's maximum VID code
    int hasVendorLevel = 1;
    int eist = 0;                // vendor level: leaf 1 ECX bit 7
    int smx = 0;                 // vendor level: leaf 1 ECX bit 6
    int platformId = -1;
    int packageCode = -1;        // as the platform decode left it
    int msrEeValid = 0;          // MSR 0xEE could be read
    std::uint32_t msrEeLow = 0;  // its low dword
};

// What the chain writes. Fields it does not set keep the values they enter with: the
// package code, Xeon flag and counts come from the facts, the texts start empty.
struct Core2Names {
    char name[128] = {};
    char codeName[128] = {};
    char steppingName[128] = {};
    int classCode = 0;
    float process = -1.0f;       // micrometres
    int busFactor = -1;
    int packageCode = -1;
    int xeon = 0;
    int cores = -1;
    int logical = -1;
};

constexpr int kCore2ClassCode = 0x1008000;

// Runs the whole chain: base name, branch and model-number tables, stepping name.
void NameCore2(const Core2Facts& facts, Core2Names& out);

}  // namespace ravlo
