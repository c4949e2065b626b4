/*
 * Supplies the neutral defaults of the knowledge contract, owns the two objects attached to it and
 * searches cache lists. A level that does not override a query answers -1, which ComputeBusClock
 * takes as a cue to try its next source.
 */
#include "cpu/cpu_infos.h"

#include "cpu/fidvid_control.h"

int CCPUInfos::EnableCores(unsigned int /*mask*/) { return 0; }
void CCPUInfos::ScanCaches(CCPUThread* /*thread*/) {}
void CCPUInfos::ScanFeatures(CCPUThread* /*thread*/) {}
void CCPUInfos::Identify(CCPUThread* /*thread*/) {}
float CCPUInfos::GetMultiplier(CCPUThread* /*thread*/) { return -1.0f; }
float CCPUInfos::GetTemperature(CCPUThread* /*thread*/) { return -1.0f; }
float CCPUInfos::GetPackagePower(CCPUThread* /*thread*/) { return -1.0f; }
float CCPUInfos::MeasureCoreClock(CCPUThread* /*thread*/, CTimer* /*reference*/) { return -1.0f; }
float CCPUInfos::MeasureBusClock(CCPUThread* /*thread*/) { return -1.0f; }
void CCPUInfos::Spare() {}
void CCPUInfos::DumpRaw(CReportWriter* /*writer*/) {}

CCPUInfos::~CCPUInfos() {
    delete control_;
    delete nodeDevices_;
}

void CCPUInfos::SetFIDVIDControl(FIDVID_Control* control) {
    // Setting the controller already held must not delete it; null just drops the old one.
    if (control_ != control) delete control_;
    control_ = control;
}

void CCPUInfos::SetNodeDevices(CTList<CDevice>* list) {
    if (nodeDevices_ != list) delete nodeDevices_;
    nodeDevices_ = list;
}

CCacheDescriptor* FindCacheIn(const CTList<CCacheDescriptor>& list, int level, int type) {
    for (CTListItem<CCacheDescriptor>* node = list.head; node != nullptr; node = node->next) {
        CCacheDescriptor* c = node->element;
        // Null elements are skipped. With kAnyCacheType, list order decides between two caches of
        // the same level.
        if (c != nullptr && c->level == level && (type == kAnyCacheType || c->type == type)) return c;
    }
    return nullptr;
}
