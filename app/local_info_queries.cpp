// The package queries: answers from the processor model Open built, which nothing
// changes afterwards except the bus clock.
#include "app/local_info_parser.h"

#include "cpu/cpu_interface.h"
#include "cpu/fidvid_control.h"
#include "cpu/processor.h"

// Each byte becomes one wide character of the same value. Going through unsigned char keeps bytes
// from 0x80 up positive, so 0xAE becomes 0x00AE rather than a sign-extended value. At most
// kTextSize - 1 characters are copied before the terminator, so out must have room for kTextSize
// of them. A null text gives an empty string.
void WidenText(const char* text, wchar_t* out) {
    if (out == nullptr) return;
    int n = 0;
    if (text != nullptr)
        for (; n < CLocalInfoParser::kTextSize - 1 && text[n] != '\0'; ++n)
            out[n] = wchar_t(static_cast<unsigned char>(text[n]));
    out[n] = L'\0';
}

namespace {

// get is a pointer to the CProcessor member that returns the text. Without a package the result is
// 0 and the caller's buffer is left as it was.
template <class Get>
int PackageText(CProcessor* package, wchar_t* text, Get get) {
    if (package == nullptr) return 0;
    WidenText((package->*get)(), text);
    return 1;
}

// The cache of (level, type) when the package lists one: the count of such caches, with
// the descriptor for the caller's values.
template <class Fill>
int CacheQuery(CProcessor* package, int level, int type, Fill fill) {
    // -1 tells a missing package from one that lists no such cache, which gives 0. In both cases
    // fill is not run and the caller's values stay untouched.
    if (package == nullptr) return -1;
    const int n = package->CountCacheDescriptors(level, type);
    if (n > 0)
        if (CCacheDescriptor* d = package->FindCacheDescriptor(level, type)) fill(*d);
    return n;
}

// The package's answer, or the answer for a missing package.
template <class R, class Get>
R Ask(CProcessor* package, Get get, R none) {
    // R is deduced from none alone, so float getters need -1.0f there: with a plain -1 an answer
    // of 1.4 would come back as 1.
    return package != nullptr ? (package->*get)() : none;
}

}  // namespace

// Null stands both for an absent m_pCPUInterface and for a package the interface does not find, so
// one test in the callers covers the two.
CProcessor* CLocalInfoParser::FindPackage(int package) const {
    return m_pCPUInterface != nullptr ? m_pCPUInterface->FindProcessor(package) : nullptr;
}

// Clears the low byte so that classes differing only there compare equal: 0x1020105 becomes
// 0x1020100. The turbo code chooses its register by this value.
int CLocalInfoParser::FirstThreadClass(int package) const {
    CProcessor* p = FindPackage(package);
    CCPUThread* first = p != nullptr ? p->GetFirstThread() : nullptr;
    return first != nullptr ? int(unsigned(first->classCode) & ~0xFFu) : -1;
}

// 0 without an interface, so a loop over the packages such as ClaimPackage's does not run at all.
int CLocalInfoParser::GetPackageCount() { return m_pCPUInterface ? m_pCPUInterface->GetPackageCount() : 0; }

int CLocalInfoParser::GetPackageId(int package) {
    CProcessor* p = FindPackage(package);
    return p ? p->index : -1;
}

// A missing package counts as one core, and below as one thread, not as -1 like most of the
// numeric queries.
int CLocalInfoParser::GetCoreCount(int package) { return Ask(FindPackage(package), &CProcessor::GetCoreCount, 1); }

int CLocalInfoParser::GetThreadCount(int package) { return Ask(FindPackage(package), &CProcessor::GetThreadCount, 1); }

// sizeKB may be null when only the count is wanted.
int CLocalInfoParser::GetCacheSize(int package, int level, int type, int* sizeKB) {
    return CacheQuery(FindPackage(package), level, type, [sizeKB](const CCacheDescriptor& d) {
        if (sizeKB) *sizeKB = d.sizeKB;
    });
}

// line and ways are optional independently of each other; the count comes back either way.
int CLocalInfoParser::GetCacheLineAndWays(int package, int level, int type, int* line, int* ways) {
    return CacheQuery(FindPackage(package), level, type, [line, ways](const CCacheDescriptor& d) {
        if (line) *line = d.lineSize;
        if (ways) *ways = d.ways;
    });
}

int CLocalInfoParser::GetProcessorName(int package, wchar_t* text) {
    return PackageText(FindPackage(package), text, &CProcessor::GetName);
}
int CLocalInfoParser::GetCodeName(int package, wchar_t* text) {
    return PackageText(FindPackage(package), text, &CProcessor::GetCodeName);
}
int CLocalInfoParser::GetSteppingName(int package, wchar_t* text) {
    return PackageText(FindPackage(package), text, &CProcessor::GetSteppingName);
}
int CLocalInfoParser::GetBrandString(int package, wchar_t* text) {
    return PackageText(FindPackage(package), text, &CProcessor::GetBrandString);
}
int CLocalInfoParser::GetPackageName(int package, wchar_t* text) {
    return PackageText(FindPackage(package), text, &CProcessor::GetPackageName);
}

int CLocalInfoParser::GetBrandID(int package) { return Ask(FindPackage(package), &CProcessor::GetBrandID, -1); }
float CLocalInfoParser::GetProcessSize(int package) { return Ask(FindPackage(package), &CProcessor::GetProcessSize, -1.0f); }
int CLocalInfoParser::GetStockClock(int package) { return Ask(FindPackage(package), &CProcessor::GetStockClock, -1); }
float CLocalInfoParser::GetRatedBusSpeed(int package) { return Ask(FindPackage(package), &CProcessor::GetRatedBusSpeed, -1.0f); }
// 0 for a missing package, as in GetFeature, so the answer reads as "no" rather than as an error
// value.
int CLocalInfoParser::IsEngineeringSample(int package) { return Ask(FindPackage(package), &CProcessor::IsEngineeringSample, 0); }
int CLocalInfoParser::GetFamily(int package) { return Ask(FindPackage(package), &CProcessor::GetFamily, -1); }
int CLocalInfoParser::GetModel(int package) { return Ask(FindPackage(package), &CProcessor::GetModel, -1); }
int CLocalInfoParser::GetStepping(int package) { return Ask(FindPackage(package), &CProcessor::GetStepping, -1); }
int CLocalInfoParser::GetExtendedFamily(int package) { return Ask(FindPackage(package), &CProcessor::GetExtendedFamily, -1); }
int CLocalInfoParser::GetExtendedModel(int package) { return Ask(FindPackage(package), &CProcessor::GetExtendedModel, -1); }
// Ask calls getters without arguments only, so the null test is written out for this one.
int CLocalInfoParser::GetFeature(int package, int feature) {
    CProcessor* p = FindPackage(package);
    return p ? p->GetFeature(feature) : 0;
}
int CLocalInfoParser::GetClassCode(int package) { return Ask(FindPackage(package), &CProcessor::GetClassCode, -1); }

// Belongs to the interface, not to a package. ComputeRanges uses a bus clock only above 0, so
// -1.0f counts there as unknown.
float CLocalInfoParser::GetBusClock() { return m_pCPUInterface ? m_pCPUInterface->GetBusClock() : -1.0f; }

// Core 0 answers for the whole package. A break anywhere in the chain from package to core to
// control gives -1.0f.
float CLocalInfoParser::GetCoreVoltage(int package) {
    CProcessor* p = FindPackage(package);
    CCPUCore* core = p ? p->FindCore(0) : nullptr;
    FIDVID_Control* control = core ? core->GetFIDVIDControl() : nullptr;
    return control ? control->GetCurrentVoltage() : -1.0f;
}

// Turns a thread's index within the package into its logicalNumber. ReadTurboState makes an
// affinity mask of it, and there -1 becomes mask 0, meaning no pinning.
int CLocalInfoParser::GetProcessorNumber(int package, int thread) {
    CProcessor* p = FindPackage(package);
    CCPUThread* t = p ? p->GetThread(thread) : nullptr;
    return t ? t->logicalNumber : -1;
}

// Finds the thread object first, then looks for that same pointer in the thread list of each core.
// The result is the core's position in the list: with two threads per core in list order, thread 2
// is found in the second core and gives 1.
int CLocalInfoParser::GetCoreOfThread(int package, int thread) {
    CProcessor* p = FindPackage(package);
    CCPUThread* wanted = p ? p->GetThread(thread) : nullptr;
    if (wanted == nullptr) return -1;
    int n = 0;
    for (CTListItem<CCPUCore>* core = p->cores.head; core != nullptr; core = core->next, ++n) {
        // The loop header still advances n here, so an item without a core keeps its position and
        // the later cores keep their numbers.
        if (core->element == nullptr) continue;
        for (CTListItem<CCPUThread>* t = core->element->threads.head; t != nullptr; t = t->next)
            if (t->element == wanted) return n;
    }
    // The package knows the thread but no core lists it; InitInstance then leaves that thread's
    // entry at -1.
    return -1;
}

float CLocalInfoParser::GetMeasuredCoreClock(int package, int core) {
    CProcessor* p = FindPackage(package);
    return p ? p->GetMeasuredClock(core) : -1.0f;
}
