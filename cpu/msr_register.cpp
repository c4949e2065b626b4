/*
 * Passes register reads and writes to the driver client and edits single bits by reading, changing
 * a copy and writing it back; an index of -1 or a missing driver makes a call return 0.
 */
#include "cpu/msr_register.h"

#include "access/km_driver.h"
#include "access/ravlo_sdk.h"

int MSR_Register::Read() {
    if (index_ == -1) return 0;
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    return driver->ReadMSR(static_cast<std::uint32_t>(index_), high_, low_);
}

int MSR_Register::Write(std::uint32_t high, std::uint32_t low) {
    if (index_ == -1) return 0;
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    return driver->WriteMSR(static_cast<std::uint32_t>(index_), high, low);
}

int MSR_Register::SetBit(int bit, int on) {
    if (bit < 0 || bit > 63 || !Read()) return 0;
    std::uint32_t high = high_, low = low_;
    std::uint32_t& word = bit < 32 ? low : high;
    // Bits 32 to 63 sit in the high dword: bit 34 becomes its bit 2.
    std::uint32_t mask = 1u << (bit & 31);
    word = on ? (word | mask) : (word & ~mask);
    return Write(high, low);
}

int MSR_Register::GetBit(int bit, int& flag) {
    if (bit < 0 || bit > 63 || !Read()) return 0;
    flag = static_cast<int>(((bit < 32 ? low_ : high_) >> (bit & 31)) & 1u);
    return 1;
}
