/*
 * Gathers clock, multiplier and temperature readings per core and answers identification questions
 * about a package from its first logical processor. The package Update hands its bus clock to each
 * core and then updates that core, which pins to its own first logical processor, takes the
 * multiplier and works out the clocks from it. Identification getters go through GetFirstThread,
 * which caches what it finds, and return a fallback value when there is none. Multiplier limits
 * come from the logical processor itself or, failing that, from its FID/VID controller.
 */
#include "cpu/processor.h"

#include <cmath>

#include "access/ravlo_sdk.h"
#include "access/text.h"
#include "cpu/class_codes.h"
#include "cpu/fidvid_control.h"

// ---- CCPUCore ----

FIDVID_Control* CCPUCore::GetFIDVIDControl() const {
    CCPUThread* first = GetFirstThread();
    return first != nullptr ? first->GetFIDVIDControl() : nullptr;
}

void CCPUCore::Update() {
    CCPUThread* first = GetFirstThread();
    // Unpinned, the readings would be another processor's.
    if (first == nullptr || !first->PinToProcessor(0)) return;
    multiplier = first->GetMultiplier();
    // Must follow the multiplier reading: UpdateClocks computes the clock from it, or derives a
    // multiplier when the reading is not above 0.
    UpdateClocks(first);
    temperature = first->GetTemperature();
}

float CCPUCore::Snap(CCPUThread* thread, float ratio) {
    // Core 2 class processors of combined model 23 and up snap to half steps: 9.4 gives floor(18.8
    // + 0.5) * 0.5 = 9.5. The rest snap to whole numbers.
    if (thread != nullptr && cpu_codes::SameClass(thread->classCode, cpu_codes::kIntelCore2) &&
        thread->combinedModel >= 23)
        return std::floor(2.0f * ratio + 0.5f) * 0.5f;
    return static_cast<float>(RoundToInt(ratio));
}

// For clock, multiplier times bus clock comes first, then the measured core clock, then the TSC
// clock, which in that last case replaces measuredClock too.
void CCPUCore::UpdateClocks(CCPUThread* thread) {
    if (thread == nullptr) return;
    float bus = busClock;
    measuredClock = thread->MeasureCoreClock();
    if (bus > 0.0f && multiplier > 0.0f) {
        clock = multiplier * bus;
    } else {
        clock = measuredClock;
        if (!(clock > 0.0f)) measuredClock = clock = thread->MeasureTSCClock();
    }
    // A known multiplier ends the work here and leaves measuredClock as measured, unsnapped.
    if (multiplier > 0.0f) return;
    if (bus > 0.0f && clock > 0.0f) {
        // With a bus clock of 200 and a clock of 1890 the ratio is 9.45; on a half-step processor
        // it snaps to 9.5 and the clock becomes 1900.
        multiplier = Snap(thread, clock / bus);
        clock = bus * multiplier;
        multiplier = clock / bus;
    }
    if (bus > 0.0f && measuredClock > 0.0f) measuredClock = Snap(thread, measuredClock / bus) * bus;
}

// ---- CProcessor: lists ----

CCPUCore* CProcessor::FindCore(int coreId) const {
    for (CTListItem<CCPUCore>* node = cores.head; node != nullptr; node = node->next)
        if (node->element != nullptr && node->element->coreId == coreId) return node->element;
    return nullptr;
}

CCPUCore* CProcessor::GetCore(int n) const { return NthElement(cores, n); }
CCPUThread* CProcessor::GetThread(int n) const { return NthElement(threads, n); }

CCPUThread* CProcessor::GetFirstThread() {
    // An empty list is not remembered, so a call made before the list is filled does not spoil
    // later ones. Once found, the pointer stays, even if the head of the list changes.
    if (firstThread_ == nullptr) firstThread_ = NthElement(threads, 0);
    return firstThread_;
}

CCacheDescriptor* CProcessor::FindCacheDescriptor(int level, int type) const {
    // The wildcard type is refused, so a caller has to name the type it wants.
    return type == kAnyCacheType ? nullptr : FindCacheIn(caches, level, type);
}

int CProcessor::CountCacheDescriptors(int level, int type) const {
    int count = 0;
    for (CTListItem<CCacheDescriptor>* node = caches.head; node != nullptr; node = node->next)
        if (node->element != nullptr && node->element->level == level && node->element->type == type) ++count;
    return count;
}

// ---- CProcessor: identification from the first logical processor ----

namespace {
// Covers both a missing logical processor and a null text with the SDK's empty text.
const char* TextOr(const char* text) { return text != nullptr ? text : RavloSDK::GetEmptyText(); }
}  // namespace

const char* CProcessor::GetName() { return TextOr(GetFirstThread() ? GetFirstThread()->name : nullptr); }
const char* CProcessor::GetCodeName() { return TextOr(GetFirstThread() ? GetFirstThread()->codeName : nullptr); }
const char* CProcessor::GetBrandString() {
    return TextOr(GetFirstThread() ? GetFirstThread()->brandString : nullptr);
}
const char* CProcessor::GetSteppingName() {
    return TextOr(GetFirstThread() ? GetFirstThread()->steppingName : nullptr);
}
int CProcessor::GetClassCode() { return GetFirstThread() ? GetFirstThread()->classCode : -1; }
int CProcessor::IsEngineeringSample() { return GetFirstThread() ? GetFirstThread()->engineeringSample : 0; }
int CProcessor::GetBrandID() { return GetFirstThread() ? GetFirstThread()->brandId : -1; }
int CProcessor::GetFamily() { return GetFirstThread() ? GetFirstThread()->family : -1; }
int CProcessor::GetModel() { return GetFirstThread() ? GetFirstThread()->model : -1; }
int CProcessor::GetStepping() { return GetFirstThread() ? GetFirstThread()->stepping : -1; }
int CProcessor::GetExtendedFamily() { return GetFirstThread() ? GetFirstThread()->combinedFamily : -1; }
int CProcessor::GetExtendedModel() { return GetFirstThread() ? GetFirstThread()->combinedModel : -1; }
int CProcessor::GetStockClock() { return GetFirstThread() ? GetFirstThread()->stockClock : -1; }
float CProcessor::GetProcessSize() { return GetFirstThread() ? GetFirstThread()->processSize : -1.0f; }

// The numbers are the callers' own numbering, not indexes into features. 10, 11, 15 and numbers
// outside 1 to 22 give 0, as does a package without a logical processor.
int CProcessor::GetFeature(int number) {
    CCPUThread* first = GetFirstThread();
    if (first == nullptr) return 0;
    switch (number) {
        case 1: return first->features[CCPUThread::kMMX];
        case 2: return first->features[CCPUThread::kAMDMMX];
        case 3: return first->features[CCPUThread::k3DNow];
        case 4: return first->features[CCPUThread::k3DNowExt];
        case 5: return first->features[CCPUThread::kSSE];
        case 6: return first->features[CCPUThread::kSSE2];
        case 7: return first->features[CCPUThread::kSSE3];
        case 8: return first->features[CCPUThread::kSSSE3];
        case 9: return first->features[CCPUThread::kSSE41];
        case 12: return first->features[CCPUThread::kSSE42];
        case 13: return first->features[CCPUThread::kSSE4A];
        case 14: return first->features[CCPUThread::kXOP];
        case 16: return first->features[CCPUThread::kX8664];
        case 17: return first->nx;
        case 18: return first->hardwareVirtualization;
        case 19: return first->features[CCPUThread::kAES];
        case 20: return first->features[CCPUThread::kAVX];
        case 21: return first->features[CCPUThread::kAVX2];
        case 22: return first->features[CCPUThread::kFMA3];
        default: return 0;
    }
}

// The text is filled in once a logical processor is found and then reused. The returned pointer
// refers to this object's own buffer, so it must not outlive the object.
const char* CProcessor::GetPackageName() {
    if (packageName[0] == 0 && GetFirstThread() != nullptr)
        FormatText(packageName, kNameSize, "%s", cpu_codes::PackageName(GetFirstThread()->packageCode));
    return packageName;
}

float CProcessor::GetRatedBusSpeed() {
    CCPUThread* first = GetFirstThread();
    // The negated comparison rejects an unset bus clock of -1 and NaN alike. A factor of 4 on a
    // bus clock of 200 gives 800.
    if (first == nullptr || first->busSpeedFactor == -1 || !(busClock > 0.0f)) return -1.0f;
    return static_cast<float>(first->busSpeedFactor) * busClock;
}

// ---- CProcessor: per core ----

float CProcessor::GetMeasuredClock(int n) const {
    CCPUCore* core = GetCore(n);
    return core != nullptr ? core->measuredClock : -1.0f;
}

// The first logical processor's own value when above 0, else its controller's.
float CProcessor::CoreMultiplier(int n, float CCPUThread::*own, float (FIDVID_Control::*fromControl)()) const {
    CCPUCore* core = GetCore(n);
    CCPUThread* first = core != nullptr ? core->GetFirstThread() : nullptr;
    if (first == nullptr) return -1.0f;
    if (first->*own > 0.0f) return first->*own;
    // The controller's getter gives -1 while its FID code is unknown, so a missing limit reads as
    // -1 on this path too.
    FIDVID_Control* control = first->GetFIDVIDControl();
    return control != nullptr ? (control->*fromControl)() : -1.0f;
}

float CProcessor::GetMaxMultiplier(int n) const {
    return CoreMultiplier(n, &CCPUThread::maxMultiplier, &FIDVID_Control::GetMaxMultiplier);
}

float CProcessor::GetMinMultiplier(int n) const {
    return CoreMultiplier(n, &CCPUThread::minMultiplier, &FIDVID_Control::GetMinMultiplier);
}

void CProcessor::Update(int /*flags*/) {
    for (CTListItem<CCPUCore>* node = cores.head; node != nullptr; node = node->next) {
        if (node->element == nullptr) continue;
        // Must precede the core's Update, which computes its clocks from this copy.
        node->element->busClock = busClock;
        node->element->Update();
    }
    if (CCPUThread* first = GetFirstThread()) packagePower = first->GetPackagePower();
}
