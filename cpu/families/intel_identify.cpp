// The Intel vendor level's Identify: the provisional name and the family object by
// combined family and model, as a table with one first-match lookup.
#include "cpu/families/intel_identify.h"

#include <new>

#include "access/text.h"
#include "cpu/class_codes.h"
#include "cpu/cpu_thread.h"
#include "cpu/families/intel_core2_infos.h"
#include "cpu/families/intel_cpu_infos.h"

namespace {

// Each model list ends with 0, so 0 can never be listed as a model. The lists share no number,
// which keeps the order of the family 6 rows free of effect; a model added to two lists would go
// to the earlier row.
constexpr int kP6Models[] = {1, 3, 5, 6, 7, 8, 10, 11, 0};
constexpr int kMobileModels[] = {9, 13, 0};
constexpr int kCoreModels[] = {14, 0};
constexpr int kCore2Models[] = {15, 21, 22, 23, 29, 0};
constexpr int kNehalemModels[] = {26, 30, 31, 37, 44, 46, 47, 0};
constexpr int kAtomModels[] = {28, 38, 54, 0};
constexpr int kSandyBridgeModels[] = {42, 45, 58, 62, 0};
constexpr int kHaswellModels[] = {60, 0};

constexpr IntelFamilyRow kRows[] = {
    {3, nullptr, "Intel i386", IntelFamily::kI386},
    {4, nullptr, "Intel i486", IntelFamily::kI486},
    {5, nullptr, "Intel P5", IntelFamily::kP5},
    {6, kP6Models, "Intel P6", IntelFamily::kP6},
    {6, kMobileModels, "Intel Mobile", IntelFamily::kMobile},
    {6, kCoreModels, "Intel Core", IntelFamily::kCore},
    {6, kCore2Models, "Intel Core 2", IntelFamily::kCore2},
    {6, kNehalemModels, "Intel Nehalem", IntelFamily::kNehalem},
    {6, kAtomModels, "Intel Atom", IntelFamily::kAtom},
    {6, kSandyBridgeModels, "Intel Sandy Bridge", IntelFamily::kSandyBridge},
    {6, kHaswellModels, "Intel Haswell", IntelFamily::kHaswell},
    {15, nullptr, "Intel Netburst", IntelFamily::kNetburst},
};

// A null list accepts any model, as for families 3, 4, 5 and 15. Model 0 never matches a real
// list, because the loop stops at the terminator before comparing.
bool HasModel(const int* models, int model) {
    if (models == nullptr) return true;
    for (; *models != 0; ++models)
        if (*models == model) return true;
    return false;
}

constexpr int kI486Package = 0x1002A;

}  // namespace

const IntelFamilyRow* FindIntelFamily(int combinedFamily, int combinedModel) {
    // Family 6 with model 23 passes the P6, Mobile and Core rows and stops at "Intel Core 2". The
    // returned pointer refers to the constant table, so it stays valid and must not be freed.
    for (const IntelFamilyRow& row : kRows)
        if (row.combinedFamily == combinedFamily && HasModel(row.models, combinedModel)) return &row;
    return nullptr;
}

CCPUInfos* CreateIntelFamilyInfos(IntelFamily family) {
    switch (family) {
    // Allocation failure also gives null, so the caller handles it just like a family without a
    // class. The caller owns the object until it is attached.
    case IntelFamily::kCore2: return new (std::nothrow) Intel_Core_2_Infos;
    default: return nullptr;  // the other families join as their classes land
    }
}

// Takes the plain model field, not the combined one. Models without a case, such as 0, 1 and 6,
// get the generic name.
I486Name NameI486(int model) {
    switch (model) {
    case 2: return {"Intel i486SX", "P23"};
    case 3: return {"Intel i486DX2", "P24"};
    case 4: return {"Intel i486SL", ""};
    case 5: return {"Intel i486SX2", ""};
    case 7: return {"Intel i486DX2 Enhanced", "P24D"};
    case 8: return {"Intel i486DX4", "P24C"};
    default: return {"Intel i486", ""};
    }
}

// Relies on the combined family and model that ScanFeatures sets. An i386 or i486 is finished here
// with name and class code; the other families need an object to take over.
void Intel_CPU_Infos::Identify(CCPUThread* t) {
    const IntelFamilyRow* row = FindIntelFamily(t->combinedFamily, t->combinedModel);
    if (row == nullptr) return;
    if (row->family == IntelFamily::kI386 || row->family == IntelFamily::kI486) {
        t->capabilities &= ~CCPUThread::kCapACPITimer;
        if (row->family == IntelFamily::kI386) {
            FormatText(t->name, CCPUThread::kTextSize, "%s", row->name);
            t->classCode = cpu_codes::kIntel386;
            return;
        }
        const I486Name n = NameI486(t->model);
        FormatText(t->name, CCPUThread::kTextSize, "%s", n.name);
        // An empty code name is written as well, so the field ends up blank for models that have
        // none.
        FormatText(t->codeName, CCPUThread::kTextSize, "%s", n.codeName);
        t->classCode = cpu_codes::kIntel486;
        t->packageCode = kI486Package;
        return;
    }
    // The object is created before the name is written, so a family that cannot be created leaves
    // the thread's name as it was.
    CCPUInfos* family = CreateIntelFamilyInfos(row->family);
    if (family == nullptr) return;  // as an unknown model: "Intel Processor", no object
    FormatText(t->name, CCPUThread::kTextSize, "%s", row->name);
    // Ownership passes to the thread only when attaching succeeds; a refused object must be
    // deleted here or it leaks. The provisional name stays in either case.
    if (!t->AttachFamilyInfos(family)) delete family;
}
