/*
 * Translates the frequency (FID) and voltage (VID) codes of AMD K7 and K8 processors into
 * multipliers and volts, and requests new codes through the control register. Each class has a
 * Decode that splits the two status dwords into the code fields kept in the object, and
 * conversions that answer -1 for codes they do not know. A K7 change only replaces bits in the
 * control value. Both K8 classes go through one shared routine that waits for the hardware before
 * and after the write, and they differ in the width and scale of their voltage codes.
 */
#include "cpu/fidvid_amd.h"

namespace {

constexpr std::uint32_t kChangePending = 0x80000000u;  // status bit 31
constexpr std::uint32_t kInitiateChange = 1u << 16;    // control bit 16

// Half steps from 4.0 up: code 10 gives 9.0 and the last accepted code, 42, gives 25.0.
float K8Multiplier(int fid) { return fid >= 0 && fid <= 42 ? static_cast<float>(4.0 + 0.5 * fid) : -1.0f; }

// Waits for no pending change, places the 6-bit code at shift, starts the change and
// waits for it to finish.
int K8Change(FIDVID_Control& c, int code, int shift) {
    // A change still pending must finish before the next one is written; a failed read or a wait
    // that runs out gives up with the control register untouched.
    if (!c.WaitWhileBusy(kChangePending)) return 0;
    if (code == -1 || !c.Control().Read()) return 0;
    std::uint32_t low = c.Control().Low();
    // Only the six bits at shift are replaced, so the other code in the dword is kept. Code 10 at
    // shift 8 turns 0x0C02 into 0x0A02, and the initiate bit makes it 0x10A02.
    low = (low & ~(0x3Fu << shift)) | ((static_cast<std::uint32_t>(code) & 0x3Fu) << shift);
    int written = c.Control().Write(c.Control().High(), low | kInitiateChange);
    FIDVID_Control::SleepAfterWrite();
    // Success needs both the write and the end of the change. A 0 therefore does not prove that
    // nothing was written.
    return c.WaitWhileBusy(kChangePending) ? written : 0;
}

// Current, start and maximum FID of a K8 status low dword.
void K8Fids(FIDVID_Control& c, std::uint32_t low) {
    c.currentFID = Bits(low, 5, 0);
    c.startFID = Bits(low, 13, 8);
    c.maxFID = Bits(low, 21, 16);
}

}  // namespace

// ---- K7 ----

float K7_FIDVID_Control::FIDToMultiplier(int fid) {
    // Indexed directly by the code, and the order is not monotonic: code 3 is 12.5 but code 4 is
    // 5.0. Codes must be compared by multiplier, not by number.
    static const float kTable[32] = {11.0f, 11.5f, 12.0f, 12.5f, 5.0f,  5.5f,  6.0f,  6.5f,
                                     7.0f,  7.5f,  8.0f,  8.5f,  9.0f,  9.5f,  10.0f, 10.5f,
                                     3.0f,  19.0f, 4.0f,  20.0f, 13.0f, 13.5f, 14.0f, 21.0f,
                                     15.0f, 22.0f, 16.0f, 16.5f, 17.0f, 18.0f, 23.0f, 24.0f};
    return fid >= 0 && fid < 32 ? kTable[fid] : -1.0f;
}

float K7_FIDVID_Control::VIDToVoltage(int vid) {
    // Two scales meet around code 15, which has no voltage, as is the case for 31. Code 14 gives
    // 1.3 V, code 16 gives 1.275 V and code 30 gives 0.925 V.
    if (vid >= 0 && vid <= 14) return static_cast<float>(2.0 - 0.05 * vid);
    if (vid >= 16 && vid <= 30) return static_cast<float>(1.275 - 0.025 * (vid - 16));
    return -1.0f;
}

void K7_FIDVID_Control::Decode(std::uint32_t high, std::uint32_t low) {
    currentFID = Bits(low, 4, 0);
    startFID = Bits(low, 12, 8);
    maxFID = Bits(low, 20, 16);
    currentVID = Bits(high, 4, 0);
    startVID = Bits(high, 12, 8);
    maxVID = Bits(high, 20, 16);
}

int K7_FIDVID_Control::Refresh() { return RefreshFromStatus(*this); }

// The K7 places its codes in bits 4-0 of the low (FID) or high (VID) dword, without a
// change bit.
int K7_FIDVID_Control::SetFID(int fid) {
    if (fid == -1) return 0;
    // The callback edits the low dword alone and keeps its upper 27 bits; SetVID does the same
    // with the high dword.
    return ChangeControl([fid](std::uint32_t&, std::uint32_t& low) {
        low = (low & ~0x1Fu) | (static_cast<std::uint32_t>(fid) & 0x1Fu);
    });
}

int K7_FIDVID_Control::SetVID(int vid) {
    if (vid == -1) return 0;
    return ChangeControl([vid](std::uint32_t& high, std::uint32_t&) {
        high = (high & ~0x1Fu) | (static_cast<std::uint32_t>(vid) & 0x1Fu);
    });
}

// ---- K8, 5-bit VID ----

float K8_FIDVID_Control::FIDToMultiplier(int fid) { return K8Multiplier(fid); }

float K8_FIDVID_Control::VIDToVoltage(int vid) {
    // Code 0 is 1.55 V and code 30 is 0.8 V; code 31 has no voltage here, unlike in the 6-bit
    // variant.
    return vid >= 0 && vid <= 30 ? static_cast<float>(1.55 - 0.025 * vid) : -1.0f;
}

void K8_FIDVID_Control::Decode(std::uint32_t high, std::uint32_t low) {
    K8Fids(*this, low);
    currentVID = Bits(high, 4, 0);
    startVID = Bits(high, 12, 8);
    maxVID = Bits(high, 20, 16);
    // A limit of 0 is stored as -1, the value that VIDToVoltage also turns into -1, instead of
    // being read as 1.55 V. The minimum below is treated alike.
    if (maxVID == 0) maxVID = -1;
    minVID = Bits(high, 28, 24);
    if (minVID == 0) minVID = -1;
}

int K8_FIDVID_Control::Refresh() { return RefreshWhenIdle(*this, kChangePending); }

int K8_FIDVID_Control::SetFID(int fid) { return K8Change(*this, fid, 0); }
int K8_FIDVID_Control::SetVID(int vid) { return K8Change(*this, vid, 8); }

// ---- K8, 6-bit VID ----

float K8_AM2_FIDVID_Control::FIDToMultiplier(int fid) { return K8Multiplier(fid); }

float K8_AM2_FIDVID_Control::VIDToVoltage(int vid) {
    // The step halves at code 32: code 31 gives 0.775 V, code 32 gives 0.7625 V and code 63 gives
    // 0.375 V.
    if (vid >= 0 && vid <= 31) return static_cast<float>(1.55 - 0.025 * vid);
    if (vid >= 32 && vid <= 63) return static_cast<float>(0.7625 - 0.0125 * (vid - 32));
    return -1.0f;
}

// The voltage fields are six bits wide here, and a maximum of 0 is kept as a code. minVID is not
// set by this variant.
void K8_AM2_FIDVID_Control::Decode(std::uint32_t high, std::uint32_t low) {
    K8Fids(*this, low);
    currentVID = Bits(high, 5, 0);
    startVID = Bits(high, 13, 8);
    maxVID = Bits(high, 21, 16);
}

int K8_AM2_FIDVID_Control::Refresh() { return RefreshWhenIdle(*this, kChangePending); }

int K8_AM2_FIDVID_Control::SetFID(int fid) { return K8Change(*this, fid, 0); }
int K8_AM2_FIDVID_Control::SetVID(int vid) { return K8Change(*this, vid, 8); }
