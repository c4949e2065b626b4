// Which Intel family knows a processor: the dispatch table by combined family and model,
// and the i386/i486 names that need no family object.
#pragma once

class CCPUInfos;

enum class IntelFamily {
    kNone, kI386, kI486, kP5, kP6, kMobile, kCore, kCore2, kNehalem, kAtom, kSandyBridge, kHaswell, kNetburst
};

struct IntelFamilyRow {
    int combinedFamily;
    const int* models;  // zero-terminated; null: any model
    const char* name;   // the provisional name
    IntelFamily family;
};

// The row of a combined family and model; null when no row holds them (the name then
// stays "Intel Processor" and no family object is made).
const IntelFamilyRow* FindIntelFamily(int combinedFamily, int combinedModel);

// The family object of a family; null while that family's class is not part of the
// library, which leaves the processor as an unknown model would.
CCPUInfos* CreateIntelFamilyInfos(IntelFamily family);

// The i486 name and code name by the model field.
struct I486Name {
    const char* name;
    const char* codeName;  // "" for none
};
I486Name NameI486(int model);
