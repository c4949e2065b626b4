// The processor part of the machine report: the processor interface's packages and
// cores, and each logical processor with its knowledge objects, caches and controller.
#include <cstdio>
#include <string>

#include "access/ravlo_sdk.h"
#include "access/sensors.h"
#include "cpu/cpu_interface.h"
#include "cpu/cpu_thread.h"
#include "cpu/families/intel_core2_infos.h"
#include "cpu/families/intel_cpu_infos.h"
#include "cpu/fidvid_control.h"
#include "platform/platform.h"
#include "tools/machine_report.h"

namespace tools {

namespace {

// A code in hex, or -1 where it is unknown.
std::string Code(int value) {
    // Without this case the cast below would print an unknown code as 0xFFFFFFFF.
    if (value == -1) return "-1";
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

const char* CacheType(int type) {
    switch (type) {
    case CCacheDescriptor::kData: return "data";
    case CCacheDescriptor::kInstruction: return "instruction";
    case CCacheDescriptor::kUnified: return "unified";
    case CCacheDescriptor::kTrace: return "trace";
    default: return "unknown";
    }
}

// Serves both packages and logical processors; the prefix, such as "package.0" or "thread.03",
// keeps their keys apart. The count comes from the list itself, so it can exceed the number of
// cache lines if a node is empty.
void ReportCaches(const std::string& prefix, const CTList<CCacheDescriptor>& caches, Report& r) {
    r.Add(prefix + ".caches", "%d", caches.count);
    int n = 0;
    for (CTListItem<CCacheDescriptor>* node = caches.head; node != nullptr; node = node->next, ++n) {
        const CCacheDescriptor* c = node->element;
        if (c == nullptr) continue;
        // Each cache becomes a single line, for example "thread.00.cache.01 = L1 data, 32 KB, 8
        // ways, ...". The figures are printed as the descriptor stores them; sets is not worked
        // out here from size, ways and line size.
        r.Add(prefix + Key(".cache.%02d", n), "L%d %s, %d KB, %d ways, line %d, sets %d, partitions %d, shared by %d, descriptor %d",
              c->level, CacheType(c->type), c->sizeKB, c->ways, c->lineSize, c->sets, c->partitions, c->sharedBy,
              c->descriptor);
    }
}

// Feature numbers as CProcessor::GetFeature answers them.
struct FeatureName {
    // The number is passed to GetFeature and the name becomes the end of the key, so {12, "sse42"}
    // yields "package.0.feature.sse42". Changing a name changes a report key and any golden report
    // that holds it.
    int number;
    const char* name;
};
// The numbers are not contiguous (10, 11 and 15 are absent), so an entry's position in the table
// cannot stand in for its number. The order of entries does not show in the report, which is
// sorted by key.
constexpr FeatureName kFeatures[] = {
    {1, "mmx"},     {2, "amd_mmx"}, {3, "3dnow"}, {4, "3dnow_ext"}, {5, "sse"},  {6, "sse2"},
    {7, "sse3"},    {8, "ssse3"},   {9, "sse41"}, {12, "sse42"},    {13, "sse4a"}, {14, "xop"},
    {16, "x86_64"}, {17, "nx"},     {18, "vt"},   {19, "aes"},      {20, "avx"}, {21, "avx2"}, {22, "fma3"},
};

// Writes the range and the table of performance states of one logical processor. A processor
// without a control object gets the single line "pstate = none" under its prefix, so its absence
// is visible in the report.
void ReportControl(const std::string& prefix, FIDVID_Control* c, Report& r) {
    if (c == nullptr) {
        r.Add(prefix + ".pstate", "none");
        return;
    }
    r.Add(prefix + ".pstate.fid", "min %d, max %d", c->minFID, c->maxFID);
    r.Add(prefix + ".pstate.vid", "min %d, max %d", c->minVID, c->maxVID);
    r.Add(prefix + ".pstate.multiplier", "min %.1f, max %.1f", c->GetMinMultiplier(), c->GetMaxMultiplier());
    r.Add(prefix + ".pstate.count", "%d", c->GetPStateCount());
    // The key carries the state's index, not a running count. If GetPState refuses index 1 of 3,
    // the report has .pstate.00 and .pstate.02 while .pstate.count still says 3.
    for (int i = 0; i < c->GetPStateCount(); ++i) {
        int fid = -1, vid = -1, current = -1;
        if (c->GetPState(i, fid, vid, current))
            r.Add(prefix + Key(".pstate.%02d", i), "fid %d, vid %d, current %d", fid, vid, current);
    }
    // The current state changes with load, unlike the limits and the table above, so it is kept
    // out of stable reports.
    r.AddMeasured(prefix + ".pstate.current", "fid %d, vid %d, %.1f", c->currentFID, c->currentVID,
                  c->GetCurrentMultiplier());
}

// Reports what the vendor and family objects add to a logical processor. Either may be null, which
// is written as "none". The details of a particular class follow only when the object really is of
// that class.
void ReportKnowledge(const std::string& prefix, CCPUThread* t, Report& r) {
    CCPUInfos* vendor = t->GetVendorInfos();
    CCPUInfos* family = t->GetFamilyInfos();
    r.Add(prefix + ".vendor_level", "%s", vendor != nullptr ? "yes" : "none");
    r.Add(prefix + ".family_level", "%s", family != nullptr ? "yes" : "none");
    if (vendor != nullptr) r.Add(prefix + ".vendor_level.class_code", "0x%X", vendor->GetClassCode());
    if (family != nullptr) r.Add(prefix + ".family_level.class_code", "0x%X", family->GetClassCode());
    // dynamic_cast gives null both for a null pointer and for an object of another class, so one
    // test covers a missing vendor level and a different vendor. The family cast below works the
    // same way.
    if (auto* intel = dynamic_cast<Intel_CPU_Infos*>(vendor)) {
        r.Add(prefix + ".intel.processor_type", "%d", intel->processorType);
        r.Add(prefix + ".intel.flags", "eist %d, thermal sensor %d, hardware feedback %d, smx %d", intel->eist,
              intel->thermalSensor, intel->hardwareFeedback, intel->smx);
        r.Add(prefix + ".intel.leaf_b", "cores %d, logical %d", intel->leafBCores, intel->leafBLogical);
    }
    if (auto* core2 = dynamic_cast<Intel_Core_2_Infos*>(family)) {
        r.Add(prefix + ".core2.flags", "xeon %d, extreme %d, ratio locked %d, multiplier hidden %d", core2->xeon,
              core2->extreme, core2->ratioLocked, core2->multiplierHidden);
    }
    ReportControl(prefix, t->GetFIDVIDControl(), r);
    // The member is cast before use because GetOffset is called on the temperature sensor class;
    // for such a sensor the offset is what is reported as tjmax. A missing sensor and one of
    // another class both come out as "none".
    if (auto* sensor = dynamic_cast<CTemperatureSensor*>(t->temperatureSensor))
        r.Add(prefix + ".temperature_sensor.tjmax", "%.1f", sensor->GetOffset());
    else r.Add(prefix + ".temperature_sensor", "none");
}

// Writes one logical processor from its stored fields, then passes the same prefix to ReportCaches
// and ReportKnowledge, so that sorting brings all of its lines together. Nothing here pins the
// calling thread; the queries that need this are in ReportQueries.
void ReportThread(int n, CCPUThread* t, Report& r) {
    // Two digits keep textual order equal to numeric order up to thread.99; thread.100 would sort
    // between thread.10 and thread.11.
    const std::string p = Key("thread.%02d", n);
    r.Add(p + ".ids", "logical %d, apic %d, package %d, core %d, smt %d, compute unit %d", t->logicalNumber,
          t->apicId, t->packageId, t->coreId, t->smtId, t->computeUnitId);
    r.AddText(p + ".vendor", t->vendor);
    r.AddText(p + ".name", t->name);
    r.AddText(p + ".brand", t->brandString);
    r.AddText(p + ".code_name", t->codeName);
    r.AddText(p + ".stepping_name", t->steppingName);
    r.Add(p + ".class_code", "0x%X", t->classCode);
    // Goes through Code because this value can be unknown, as can the microcode revision below;
    // the temporary string lives until the Add call has finished.
    r.Add(p + ".package_code", "%s", Code(t->packageCode).c_str());
    r.Add(p + ".platform_id", "%d", t->platformId);
    r.Add(p + ".signature", "0x%X (family %d, model %d, stepping %d)", t->signature, t->family, t->model, t->stepping);
    r.Add(p + ".combined", "family %d, model %d", t->combinedFamily, t->combinedModel);
    r.Add(p + ".leaves", "standard 0x%X, extended 0x%X", t->maxStandardLeaf, t->maxExtendedLeaf);
    // Padded to eight digits so that every bit keeps its place when two reports are compared: a
    // value of 1 prints as 0x00000001.
    r.Add(p + ".leaf1", "ecx 0x%08X, edx 0x%08X", static_cast<unsigned>(t->leaf1Ecx), static_cast<unsigned>(t->leaf1Edx));
    r.Add(p + ".leaf80000001", "ecx 0x%08X, edx 0x%08X", static_cast<unsigned>(t->extendedEcx),
          static_cast<unsigned>(t->extendedEdx));
    r.Add(p + ".brand_id", "%d", t->brandId);
    r.Add(p + ".per_package", "cores %d, logical %d", t->coresPerPackage, t->logicalPerPackage);
    r.Add(p + ".flags", "local apic %d, engineering sample %d, multi-threading %d, mobile %d, vmx %d, vmx control %d, nx %d",
          t->localApicFlag, t->engineeringSample, t->multiThreading, t->mobile, t->hardwareVirtualization,
          t->virtualizationControl, t->nx);
    r.Add(p + ".capabilities", "0x%X", t->capabilities);
    r.Add(p + ".microcode", "%s", Code(t->microcodeRevision).c_str());
    r.Add(p + ".clocks", "stock %d MHz, nominal bus %d MHz, bus factor %d", t->stockClock, t->nominalBusClock,
          t->busSpeedFactor);
    r.Add(p + ".multipliers", "min %.1f, max %.1f", t->minMultiplier, t->maxMultiplier);
    r.Add(p + ".process", "%.3f", t->processSize);
    r.Add(p + ".tdp", "%d", t->tdp);
    r.Add(p + ".model_number", "%d", t->modelNumber);
    std::string features;
    // One character per feature with index 0 leftmost, so features 1 and 2 alone give "0110...". A
    // change in kFeatureCount changes the length of this line in every report.
    for (int f = 0; f < CCPUThread::kFeatureCount; ++f) features += t->features[f] ? '1' : '0';
    r.Add(p + ".features", "%s", features.c_str());
    ReportCaches(p, t->CacheDescriptors(), r);
    ReportKnowledge(p, t, r);
    // These two are values the thread object already holds. ReportQueries adds freshly queried
    // ones under the same ".measured" prefix.
    r.AddMeasured(p + ".measured.tsc_rate", "%.2f", t->measuredTSCRate);
    r.AddMeasured(p + ".measured.last_multiplier", "%.1f", t->lastMultiplier);
}

// Writes one package: its identity, features and caches, then its cores. Multiplier limits are
// stable lines, while clocks, current multipliers and temperatures go through AddMeasured.
void ReportPackage(int n, CProcessor* c, Report& r) {
    const std::string p = Key("package.%d", n);
    r.Add(p + ".ids", "index %d, package %d", c->index, c->packageId);
    r.Add(p + ".counts", "cores %d, threads %d", c->GetCoreCount(), c->GetThreadCount());
    r.AddText(p + ".name", c->GetName());
    r.AddText(p + ".code_name", c->GetCodeName());
    r.AddText(p + ".brand", c->GetBrandString());
    r.AddText(p + ".stepping_name", c->GetSteppingName());
    r.AddText(p + ".socket", c->GetPackageName());
    r.Add(p + ".class_code", "0x%X", c->GetClassCode());
    r.Add(p + ".engineering_sample", "%d", c->IsEngineeringSample());
    r.Add(p + ".brand_id", "%d", c->GetBrandID());
    r.Add(p + ".identification", "family %d, model %d, stepping %d, extended family %d, extended model %d",
          c->GetFamily(), c->GetModel(), c->GetStepping(), c->GetExtendedFamily(), c->GetExtendedModel());
    r.Add(p + ".stock_clock", "%d", c->GetStockClock());
    r.Add(p + ".process", "%.3f", c->GetProcessSize());
    for (const FeatureName& f : kFeatures) r.Add(p + ".feature." + f.name, "%d", c->GetFeature(f.number));
    ReportCaches(p, c->caches, r);
    // The index i numbers the key and selects the core for the multiplier calls; core->coreId is
    // reported separately, as the two need not be equal. A core that GetCore does not return is
    // skipped and leaves a gap in the numbering.
    for (int i = 0; i < c->GetCoreCount(); ++i) {
        CCPUCore* core = c->GetCore(i);
        if (core == nullptr) continue;
        const std::string k = p + Key(".core.%02d", i);
        r.Add(k + ".id", "%d", core->coreId);
        r.Add(k + ".threads", "%d", core->threads.count);
        r.Add(k + ".multipliers", "min %.1f, max %.1f", c->GetMinMultiplier(i), c->GetMaxMultiplier(i));
        r.AddMeasured(k + ".measured", "clock %.1f, measured clock %.1f, multiplier %.1f, bus %.2f, temperature %.1f",
                      core->clock, core->measuredClock, core->multiplier, core->busClock, core->temperature);
    }
    r.AddMeasured(p + ".measured.bus_clock", "%.2f", c->busClock);
    r.AddMeasured(p + ".measured.rated_bus", "%.2f", c->GetRatedBusSpeed());
}

// The live queries of each logical processor, pinned to it; the process mask is restored.
void ReportQueries(CCPUInterface* cpu, Report& r) {
    std::uint64_t processMask = 0, systemMask = 0;
    // The pinning below changes the process affinity, so the mask is read first. If it cannot be
    // read, nothing is restored at the end, since processMask would still be 0.
    const bool saved = platform::Current().GetProcessAffinityMask(&processMask, &systemMask);
    int n = 0;
    for (CTListItem<CCPUThread>* node = cpu->Threads().head; node != nullptr; node = node->next, ++n) {
        CCPUThread* t = node->element;
        // A logical processor that cannot be pinned is left out altogether, because its queries
        // would otherwise run on some other processor and be reported under the wrong key. n still
        // advances, so the keys match those of ReportThread.
        if (t == nullptr || !CCPUInterface::PinToThread(t, 0)) continue;
        const std::string p = Key("thread.%02d", n) + ".measured";
        // The calls in this block run as the arguments are evaluated, while the calling thread is
        // still pinned to t; the next pass moves it on.
        r.AddMeasured(p + ".multiplier", "%.1f", t->GetMultiplier());
        r.AddMeasured(p + ".temperature", "%.1f", t->GetTemperature());
        r.AddMeasured(p + ".bus_clock", "%.2f", t->MeasureBusClock());
        r.AddMeasured(p + ".core_clock", "%.1f", t->MeasureCoreClock());
    }
    if (saved) CCPUInterface::SetProcessAffinity(processMask);
}

}  // namespace

// Walks the packages first and then the logical processors, and last runs the live queries. It
// expects the caller to hold the library and driver locks, as MachineReport does.
void ReportProcessors(RavloSDK* library, Report& r) {
    // The library hands out a general interface pointer. If there is none, or it is of another
    // class, no processor lines are written, and only "library.interface.cpu" tells whether one
    // exists.
    auto* cpu = dynamic_cast<CCPUInterface*>(library->GetCPUInterface());
    if (cpu == nullptr) return;
    r.Add("cpu.counts", "packages %d, logical %d", cpu->GetPackageCount(), cpu->GetLogicalCount());
    r.Add("cpu.power_schemes", "%d", cpu->PowerSchemes().count);
    r.AddMeasured("cpu.measured.bus_clock", "%.2f", cpu->GetBusClock());
    for (int i = 0; i < cpu->GetPackageCount(); ++i)
        if (CProcessor* package = cpu->FindProcessor(i)) ReportPackage(i, package, r);
    int n = 0;
    for (CTListItem<CCPUThread>* node = cpu->Threads().head; node != nullptr; node = node->next, ++n)
        if (node->element != nullptr) ReportThread(n, node->element, r);
    // AddMeasured would drop these lines from a stable report anyway; the test here also avoids
    // the measurements themselves and the changes of affinity.
    if (!r.Stable()) ReportQueries(cpu, r);
}

}  // namespace tools
