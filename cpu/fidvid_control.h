// P-state controllers: a family's decoding of its frequency (FID) and voltage (VID)
// codes, its status and control registers, and the P-state table where it has one.
#pragma once

#include <cstdint>

#include "cpu/msr_register.h"

struct PStateEntry {
    int frequency = -1;  // MHz, -1 when not given
    int fid = -1;
    int vid = -1;
    int current = -1;    // amperes, -1 when not given
};

class FIDVID_Control {
public:
    FIDVID_Control(int statusIndex, int controlIndex);
    FIDVID_Control(const FIDVID_Control&) = delete;
    FIDVID_Control& operator=(const FIDVID_Control&) = delete;

    virtual float FIDToMultiplier(int fid);
    virtual float VIDToVoltage(int vid);
    virtual void Reserved();
    virtual ~FIDVID_Control();
    virtual int Setup();
    virtual int Refresh();
    virtual int SetMultiplier(float multiplier);
    virtual int SetVID(int vid);
    virtual int SetFID(int fid);

    float GetCurrentMultiplier() { return Multiplier(currentFID); }
    float GetMaxMultiplier() { return Multiplier(maxFID); }
    float GetMinMultiplier() { return Multiplier(minFID); }
    float GetCurrentVoltage() { return currentVID == -1 ? -1.0f : VIDToVoltage(currentVID); }
    int GetPStateCount() const { return pStateCount_; }
    int GetPState(int n, int& fid, int& vid, int& current) const;
    // Replaces the table with count entries copied from entries (none for count <= 0).
    void SetPStates(const PStateEntry* entries, int count);
    const PStateEntry* PStates() const { return pStates_; }
    // Highest multiplier first; a stable sort, so equal multipliers keep their order.
    void SortPStates();

    MSR_Register& Status() { return *status_; }
    MSR_Register& Control() { return *control_; }

    int currentFID = -1;
    int minFID = -1;
    int maxFID = -1;
    int startFID = -1;
    int targetFID = -1;
    int currentVID = -1;
    int minVID = -1;
    int maxVID = -1;
    int startVID = -1;

    // Reads the status register until (low & busyMask) is 0, at most 200 reads.
    int WaitWhileBusy(std::uint32_t busyMask);
    static void SleepAfterWrite();  // the 10 ms every register change waits
    // Clears bits hi..lo of word and ORs value in (codes are taken as the caller gives them).
    static void PlaceBits(std::uint32_t& word, int hi, int lo, std::uint32_t value) {
        std::uint32_t mask = (hi - lo >= 31 ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1u)) << lo;
        word = (word & ~mask) | value;
    }

protected:
    // Refresh of the kinds that decode one status read: kind.Decode (high, low).
    template <class Kind>
    int RefreshFromStatus(Kind& kind) {
        if (!status_->Read()) return 0;
        kind.Decode(status_->High(), status_->Low());
        return 1;
    }
    // The same after waiting (at most 200 reads) for (status low & busyMask) to be 0.
    template <class Kind>
    int RefreshWhenIdle(Kind& kind, std::uint32_t busyMask) {
        if (!WaitWhileBusy(busyMask)) return 0;
        kind.Decode(status_->High(), status_->Low());
        return 1;
    }
    // Clears control low bits hi..lo, ORs value in (as the caller gives it) and writes.
    int PlaceInControl(int hi, int lo, std::uint32_t value) {
        return ChangeControl([=](std::uint32_t&, std::uint32_t& low) { PlaceBits(low, hi, lo, value); });
    }
    float Multiplier(int fid) { return fid == -1 ? -1.0f : FIDToMultiplier(fid); }
    // Reads the control register, lets change() edit the low dword, writes both dwords
    // back and sleeps 10 ms; the write's result, 0 when the read fails.
    template <class Change>
    int ChangeControl(Change change) {
        if (!control_->Read()) return 0;
        std::uint32_t high = control_->High(), low = control_->Low();
        change(high, low);
        int written = control_->Write(high, low);
        SleepAfterWrite();
        return written;
    }

private:
    int pStateCount_ = 0;
    PStateEntry* pStates_ = nullptr;
    MSR_Register* status_;
    MSR_Register* control_;
};

// Bits hi..lo of a dword.
constexpr int Bits(std::uint32_t word, int hi, int lo) {
    return static_cast<int>((word >> lo) & ((hi - lo >= 31) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1u)));
}
