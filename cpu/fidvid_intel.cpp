/*
 * Turns values of the performance-status register into frequency and voltage codes, and requested
 * codes into changes of the performance-control register. Refresh reads the status through the
 * base class helpers and hands both dwords to the kind's Decode, which fills the shared code
 * fields; the conversion overrides turn such codes into multipliers and volts on demand. Setters
 * replace their own bits of the control low dword and write the rest back as read. The Core 2 kind
 * also waits for a running transition to end before it decodes or writes.
 */
#include "cpu/fidvid_intel.h"

namespace {

std::uint32_t U(int code) { return static_cast<std::uint32_t>(code); }

float Ratio(int fid) { return fid == -1 ? -1.0f : static_cast<float>(fid); }
float HalfSteps(int fid) { return fid == -1 ? -1.0f : static_cast<float>(fid) * 0.5f; }
// The code counts 16 mV steps above 700 mV: 26 gives 416 + 700 = 1116 mV, so 1.116 V. The unknown
// mark -1 passes through unconverted.
float NetburstVolts(int vid) { return vid == -1 ? -1.0f : (16.0f * static_cast<float>(vid) + 700.0f) * 0.001f; }
float CoreVolts(int vid, float offset) {
    return vid == -1 ? -1.0f : (12.5f * static_cast<float>(vid) + offset) * 0.001f;
}

constexpr std::uint32_t kCore2Busy = 0x3000;  // status bits 13-12: a transition in progress

}  // namespace

// ---- Netburst and Pentium M: ratio and VID in bytes ----

float Netburst_FIDVID_Control::FIDToMultiplier(int fid) { return Ratio(fid); }
float Netburst_FIDVID_Control::VIDToVoltage(int vid) { return NetburstVolts(vid); }

// The high dword supplies the maximum codes and the low dword the current ones; the minimums are
// fixed here, not read.
void Netburst_FIDVID_Control::Decode(std::uint32_t high, std::uint32_t low) {
    currentFID = Bits(low, 15, 8);
    minFID = 14;
    maxFID = Bits(high, 15, 8);
    currentVID = Bits(low, 7, 0);
    minVID = 26;
    maxVID = Bits(high, 7, 0);
}

int Netburst_FIDVID_Control::SetVID(int vid) {
    return PlaceInControl(7, 0, U(vid));
}
int Netburst_FIDVID_Control::SetFID(int fid) {
    // PlaceBits ORs the value in without shifting or masking it, so the code is moved up to bit 8
    // here and must fit in eight bits; 14 becomes 0x0E00.
    return PlaceInControl(15, 8, U(fid) << 8);
}

float Mobile_FIDVID_Control::FIDToMultiplier(int fid) { return Ratio(fid); }
float Mobile_FIDVID_Control::VIDToVoltage(int vid) { return NetburstVolts(vid); }

void Mobile_FIDVID_Control::Decode(std::uint32_t high, std::uint32_t low) {
    currentFID = Bits(low, 15, 8);
    minFID = 6;
    maxFID = Bits(high, 15, 8);
    currentVID = Bits(low, 7, 0);
    maxVID = Bits(high, 7, 0);
}

int Mobile_FIDVID_Control::SetVID(int vid) {
    return PlaceInControl(7, 0, U(vid));
}
int Mobile_FIDVID_Control::SetFID(int fid) {
    return PlaceInControl(15, 8, U(fid) << 8);
}

// ---- Core Solo/Duo ----

float Core_FIDVID_Control::FIDToMultiplier(int fid) { return Ratio(fid); }
float Core_FIDVID_Control::VIDToVoltage(int vid) { return CoreVolts(vid, 712.5f); }

void Core_FIDVID_Control::Decode(std::uint32_t high, std::uint32_t low) {
    currentFID = Bits(low, 12, 8);
    minFID = Bits(low, 28, 24);
    maxFID = Bits(high, 12, 8);
    currentVID = Bits(low, 5, 0);
    maxVID = Bits(high, 5, 0);
}

int Core_FIDVID_Control::SetVID(int vid) {
    return PlaceInControl(5, 0, U(vid));
}
int Core_FIDVID_Control::SetFID(int fid) {
    return PlaceInControl(12, 8, U(fid) << 8);
}

// ---- Core 2 and Atom: FID = ratio x 2 + half-ratio bit ----

float Core_2_FIDVID_Control::FIDToMultiplier(int fid) { return HalfSteps(fid); }
float Core_2_FIDVID_Control::VIDToVoltage(int vid) { return CoreVolts(vid, selector_ != 0 ? 712.5f : 825.0f); }

void Core_2_FIDVID_Control::Decode(std::uint32_t high, std::uint32_t low) {
    // A ratio field of 9 with bit 14 set gives 9 * 2 + 1 = 19, which HalfSteps turns into 9.5.
    currentFID = Bits(low, 12, 8) * 2 + Bits(low, 14, 14);
    minFID = Bits(low, 28, 24) * 2 + Bits(low, 30, 30);
    maxFID = Bits(high, 12, 8) * 2 + Bits(high, 14, 14);
    currentVID = Bits(low, 5, 0);
    maxVID = Bits(high, 5, 0);
}

void Core_2_FIDVID_Control::DecodeControl(std::uint32_t low) { targetFID = Bits(low, 12, 8) * 2 + Bits(low, 14, 14); }

int Core_2_FIDVID_Control::Refresh() {
    if (!RefreshWhenIdle(*this, kCore2Busy)) return 0;
    // A failed control read still counts as a good refresh; targetFID then keeps its former value.
    if (Control().Read()) DecodeControl(Control().Low());
    return 1;
}

namespace {
// The ratio of a half-step code n into bits 12-8 and its half bit into bit 14.
void PlaceHalfRatio(std::uint32_t& low, std::uint32_t n) {
    // For n = 19, n << 7 is 0x980; the mask drops the half bit that landed in bit 7, outside the
    // ratio field, and leaves 0x900, ratio 9. Bit 14 then takes the half bit, which gives 0x4900.
    FIDVID_Control::PlaceBits(low, 12, 8, (n << 7) & ~0xFFu);
    low = (low & ~(1u << 14)) | ((n & 1u) << 14);
}
}  // namespace

int Core_2_FIDVID_Control::SetVID(int vid) {
    if (!WaitWhileBusy(kCore2Busy)) return 0;
    return PlaceInControl(5, 0, U(vid));
}

int Core_2_FIDVID_Control::SetFID(int fid) {
    if (!WaitWhileBusy(kCore2Busy)) return 0;
    return ChangeControl([fid](std::uint32_t&, std::uint32_t& low) { PlaceHalfRatio(low, U(fid)); });
}

int Core_2_FIDVID_Control::SetMultiplier(float multiplier) {
    // Without a known maximum VID the request would carry all ones in its VID field.
    if (maxVID == -1 || !(multiplier > 0.0f) || multiplier > 64.0f) return 0;
    if (!WaitWhileBusy(kCore2Busy)) return 0;
    // The cast rounds down to a half step: 9.7 becomes 19, that is 9.5.
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<int>(multiplier * 2.0f));
    int vid = maxVID;
    // VID and ratio go out in a single write, so the new ratio is not requested with the old VID.
    return ChangeControl([n, vid](std::uint32_t&, std::uint32_t& low) {
        FIDVID_Control::PlaceBits(low, 5, 0, U(vid));
        PlaceHalfRatio(low, n);
    });
}

// Clears 0x1A0 bit 25 when it is set.
int Core_2_FIDVID_Control::Setup() {
    MSR_Register misc(0x1A0);
    if (misc.Read() && (misc.Low() & (1u << 25)) != 0) {
        misc.Write(misc.High(), misc.Low() & ~(1u << 25));
        SleepAfterWrite();
    }
    return 1;
}

// ---- Nehalem, Sandy Bridge, VIA Nano ----

float Nehalem_FIDVID_Control::FIDToMultiplier(int fid) { return Ratio(fid); }
float Nehalem_FIDVID_Control::VIDToVoltage(int vid) {
    // Voltage falls as the code rises, 6.25 mV a step: code 64 gives 1.6125 - 0.4 = 1.2125 V.
    return vid == -1 ? -1.0f : 1.6125f - 0.00625f * static_cast<float>(vid);
}
void Nehalem_FIDVID_Control::Decode(std::uint32_t /*high*/, std::uint32_t low) { currentFID = Bits(low, 15, 0); }
int Nehalem_FIDVID_Control::SetFID(int fid) {
    return PlaceInControl(15, 0, U(fid));
}

float Sandy_Bridge_FIDVID_Control::FIDToMultiplier(int fid) { return Ratio(fid); }
float Sandy_Bridge_FIDVID_Control::VIDToVoltage(int vid) {
    // 8192 steps make one volt, so code 10240 gives 1.25 V.
    return vid == -1 ? -1.0f : static_cast<float>(vid) / 8192.0f;
}
void Sandy_Bridge_FIDVID_Control::Decode(std::uint32_t high, std::uint32_t low) {
    currentFID = Bits(low, 15, 8);
    currentVID = Bits(high, 15, 0);
}

float CNA_FIDVID_Control::FIDToMultiplier(int fid) { return HalfSteps(fid); }
void CNA_FIDVID_Control::Decode(std::uint32_t high, std::uint32_t low) {
    currentFID = Bits(low, 12, 8);
    minFID = Bits(low, 28, 24);
    maxFID = Bits(high, 12, 8);
}
