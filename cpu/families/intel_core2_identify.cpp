// The Core 2 family's Identify: the facts of the thread and both knowledge levels go
// through the naming chain, and its results go back into the thread.
#include "access/text.h"
#include "cpu/cpu_thread.h"
#include "cpu/families/intel_core2_infos.h"
#include "cpu/families/intel_cpu_infos.h"
#include "cpu/fidvid_control.h"

// Collects what is known about a processor into one flat record, passes it to NameCore2 and stores
// the answers back in the thread. The facts come from the thread, from this family object and from
// the vendor level. A source that is absent leaves its defaults, for instance maxVid at -1 without
// a controller. ScanFeatures has to run before this, because it creates the controller and sets
// stockClock, extreme and xeon.
ravlo::Core2Facts Intel_Core_2_Infos::GatherFacts(CCPUThread* t) {
    ravlo::Core2Facts f;
    f.model = t->combinedModel;
    f.stepping = t->stepping;
    f.cores = t->coresPerPackage;
    f.logical = t->logicalPerPackage;
    f.mobile = t->mobile;
    f.vmx = t->hardwareVirtualization;
    f.brand = t->brandString;
    f.stockClock = t->stockClock;
    f.fsb = t->nominalBusClock;
    f.tdp = t->tdp;
    f.l2Kb = t->GetL2CacheSize();
    f.l3Kb = t->GetL3CacheSize();
    f.xeon = xeon;
    f.extreme = extreme;
    if (FIDVID_Control* control = GetFIDVIDControl()) {
        f.hasController = 1;
        f.maxVid = control->maxVID;
    }
    // Absence of the vendor level is a fact of its own: smx is 0 in that case too, and the E8190
    // row must tell the two apart.
    const Intel_CPU_Infos* vendor = Intel_CPU_Infos::Of(t);
    f.hasVendorLevel = vendor != nullptr;
    f.eist = vendor != nullptr ? vendor->eist : 0;
    f.smx = vendor != nullptr ? vendor->smx : 0;
    f.platformId = t->platformId;
    f.packageCode = t->packageCode;
    if (MSR_Register* ee = t->GetMSR(0xEE)) {
        f.msrEeValid = 1;
        f.msrEeLow = ee->Low();
    }
    return f;
}

void Intel_Core_2_Infos::Identify(CCPUThread* t) {
    const ravlo::Core2Facts facts = GatherFacts(t);
    ravlo::Core2Names names;
    ravlo::NameCore2(facts, names);
    FormatText(t->name, CCPUThread::kTextSize, "%s", names.name);
    FormatText(t->codeName, CCPUThread::kTextSize, "%s", names.codeName);
    FormatText(t->steppingName, CCPUThread::kTextSize, "%s", names.steppingName);
    t->classCode = names.classCode;
    t->processSize = names.process;
    t->busSpeedFactor = names.busFactor;
    t->packageCode = names.packageCode;
    t->coresPerPackage = names.cores;
    t->logicalPerPackage = names.logical;
    xeon = names.xeon;
}
