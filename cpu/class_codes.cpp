/*
 * Turns a numeric package code into a display name by table lookup. The upper 16 bits of the code
 * choose the table, sockets or slots, and the lower 16 bits are a 1-based position in it. A code
 * outside both ranges or past a table's end yields an empty string, so the result can be printed
 * without a null check.
 */
#include "cpu/class_codes.h"

namespace cpu_codes {
namespace {

// Sockets 0x10001..0x10043 (0x1003A..0x1003F have no name).
const char* const kSockets[] = {
    "Socket 4 (273)", "Socket 5 (296)", "TCP Mobile", "Socket 7 (321)", "Socket 8 (387)",
    "Socket A (462)", "Socket 754", "Socket 939", "Socket 940", "Socket AM2 (940)",
    "Socket S1 (638)", "Socket Fr4 (1207)", "Socket 370 CPGA", "Socket 370 PPGA",
    "Socket 370 FC-PGA", "Socket 370 FC-PGA2", "Socket 352 BGA", "Socket 474 BGA",
    "Socket 495 BGA", "Socket nanoBGA2", "Socket 479 FCBGA", "Socket 423 mPGA",
    "Socket 478 mPGA", "Socket 479 mPGA", "Socket 479 mBGA", "Socket 603 mPGA",
    "Socket 604 mPGA", "Socket 775 LGA", "Socket 771 LGA", "Socket P (478)", "Socket 481 BGU",
    "Socket 418 PAC", "Socket 611 FC-PGA4", "Socket AM2+ (940)", "Socket G34 (1974)",
    "Socket AM3 (938)", "Socket 441 FCBGA8", "Socket 437 FCBGA8", "Socket 1156 LGA",
    "Socket 1366 LGA", "Socket 989 rPGA", "Socket 196 PGA", "Socket Fr6 (1207)",
    "Socket 1567 LGA", "Socket 1155 LGA", "Socket 2011 LGA", "Socket FCMBA3",
    "Socket C32 (1207)", "Socket ASB2", "Socket 783 BGA", "Socket 592 BGA", "Socket FT1 BGA",
    "Socket 988B rPGA", "Socket AM3+ (942)", "Socket 559 FCBGA8", "Socket FM1 (905)",
    "Socket FS1 (905)", "", "", "", "", "", "", "Socket 1150 LGA", "Socket 947 rPGA",
    "Socket FM2 (904)", "Socket FP2 (904)",
};

// Slots 0x20001..0x20007. The position is the code, so entries must keep their order.
const char* const kSlots[] = {
    "Slot 1 SECC", "Slot 1 SECC2", "Slot 1 SEPP", "Slot 2 SECC", "MC", "MMC", "Slot A",
};

// N comes from the array itself, so the bound follows a table that grows.
template <int N>
const char* Lookup(const char* const (&table)[N], int number) {
    return number >= 1 && number <= N ? table[number - 1] : "";
}

}  // namespace

const char* PackageName(int packageCode) {
    // 0x20007 fails here, matches the slot range below and yields entry 6, "Slot A".
    if ((packageCode & ~0xFFFF) == 0x10000) return Lookup(kSockets, packageCode & 0xFFFF);
    if ((packageCode & ~0xFFFF) == 0x20000) return Lookup(kSlots, packageCode & 0xFFFF);
    return "";
}

}  // namespace cpu_codes
