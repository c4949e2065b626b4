// Processor class codes and package codes: the vocabulary in which the library names
// whose processor it is, which family knows it, and which socket it sits in.
#pragma once

namespace cpu_codes {

// Class code: vendor in bits 31-24, one generation bit (or the Nehalem/Itanium
// sub-generation number) in bits 23-8, the variant in bits 7-0.
enum : int {
    kNotIdentified = 0,
    kNoProcessor = -1,

    kIntel = 0x1000000,
    kIntel386 = 0x1000100,
    kIntel486 = 0x1000200,
    kIntelP5 = 0x1000400,
    kIntelP6 = 0x1000800,
    kIntelNetburst = 0x1001000,
    kIntelMobile = 0x1002000,
    kIntelCore = 0x1004000,
    kIntelCore2 = 0x1008000,
    kIntelAtom = 0x1010000,
    kIntelNehalem = 0x1020000,
    kIntelSandyBridge = 0x1020100,
    kIntelHaswell = 0x1020200,
    kIntelItanium = 0x1100000,
    kIntelItanium2 = 0x1100100,

    kAmd = 0x2000000,
    kAmd486 = 0x2000200,
    kAmdK5 = 0x2000400,
    kAmdK6 = 0x2000800,
    kAmdK7 = 0x2001000,
    kAmdK8 = 0x2002000,
    kAmdK10 = 0x2004000,
    kAmdK14 = 0x2010000,
    kAmdK15 = 0x2020000,
    kAmdK12 = 0x2040000,

    kCyrix = 0x4000000,
    kVia = 0x8000000,
    kViaC7 = 0x8001000,
    kViaCna = 0x8002000,
    kTransmeta = 0x10000000,
    kDmp = 0x20000000,
};

// Two codes are one class when they agree with the variant byte cleared.
constexpr bool SameClass(int a, int b) {
    return (static_cast<unsigned>(a) & 0xFFFFFF00u) == (static_cast<unsigned>(b) & 0xFFFFFF00u);
}

// Vendor byte (bits 31-24).
constexpr int Vendor(int code) { return static_cast<int>((static_cast<unsigned>(code) >> 24) & 0xFF); }

// Display name of a package code; "" for a code without a name (never null).
const char* PackageName(int packageCode);

}  // namespace cpu_codes
