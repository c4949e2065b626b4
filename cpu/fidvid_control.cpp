/*
 * Holds what P-state controllers have in common: the status and control registers, an owned table
 * of P-states and a bounded wait on status bits. The conversion and setter defaults report
 * failure, so a derived controller overrides what its hardware supports. Sorting depends on the
 * derived FIDToMultiplier, so the table has to be filled before it is sorted.
 */
#include "cpu/fidvid_control.h"

#include <new>
#include <utility>

#include "platform/platform.h"

FIDVID_Control::FIDVID_Control(int statusIndex, int controlIndex)
    : status_(new MSR_Register(statusIndex)), control_(new MSR_Register(controlIndex)) {}

FIDVID_Control::~FIDVID_Control() {
    delete status_;
    delete control_;
    delete[] pStates_;
}

float FIDVID_Control::FIDToMultiplier(int /*fid*/) { return -1.0f; }
float FIDVID_Control::VIDToVoltage(int /*vid*/) { return -1.0f; }
void FIDVID_Control::Reserved() {}
int FIDVID_Control::Setup() { return 0; }
int FIDVID_Control::Refresh() { return 0; }
int FIDVID_Control::SetMultiplier(float /*multiplier*/) { return 0; }
int FIDVID_Control::SetVID(int /*vid*/) { return 0; }
int FIDVID_Control::SetFID(int /*fid*/) { return 0; }

int FIDVID_Control::GetPState(int n, int& fid, int& vid, int& current) const {
    // On failure the three outputs are left as they were, so the caller must check the result
    // before using them.
    if (pStates_ == nullptr || n < 0 || n >= pStateCount_) return 0;
    fid = pStates_[n].fid;
    vid = pStates_[n].vid;
    current = pStates_[n].current;
    return 1;
}

void FIDVID_Control::SetPStates(const PStateEntry* entries, int count) {
    // The old table goes first, so entries must not point into it. The count is set only after the
    // copy, which leaves an empty table when the input is empty or the allocation fails.
    delete[] pStates_;
    pStates_ = nullptr;
    pStateCount_ = 0;
    if (count <= 0 || entries == nullptr) return;
    pStates_ = new (std::nothrow) PStateEntry[count];
    if (pStates_ == nullptr) return;
    for (int i = 0; i < count; ++i) pStates_[i] = entries[i];
    pStateCount_ = count;
}

void FIDVID_Control::SortPStates() {
    if (pStates_ == nullptr || pStateCount_ < 2) return;
    // Bubble passes: only a strictly lower multiplier moves down, so ties stay in order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < pStateCount_; ++i) {
            // Sorts from the highest multiplier down, so 5, 10, 8 becomes 10, 8, 5. Codes whose
            // multiplier is -1 sink to the end.
            if (FIDToMultiplier(pStates_[i].fid) < FIDToMultiplier(pStates_[i + 1].fid)) {
                std::swap(pStates_[i], pStates_[i + 1]);
                swapped = true;
            }
        }
    }
}

int FIDVID_Control::WaitWhileBusy(std::uint32_t busyMask) {
    // At most 200 reads with no pause between them. A failed read and a bit that stays set both
    // return 0, so callers cannot tell them apart.
    for (int reads = 0; reads < 200; ++reads) {
        if (!status_->Read()) return 0;
        if ((status_->Low() & busyMask) == 0) return 1;
    }
    return 0;
}

void FIDVID_Control::SleepAfterWrite() { platform::Current().Sleep(10); }
