// Decoders for the few ACPI table fields the library uses (layouts as the public ACPI
// documents give the RSDP, the table header and the FADT, and the IA-PC HPET document its
// table). Pure functions over bytes: every field is read only when it lies inside the
// given size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ravlo::acpi {

constexpr std::uint32_t kHeaderSize = 36;
constexpr std::uint32_t kRsdpCopySize = 20;
constexpr std::uint32_t kRsdtCopySize = 104;
constexpr std::uint32_t kEsdtBlockSize = 48;
constexpr std::uint32_t kMaxTableSize = 4096;
// The RSDT copy holds the entries in bytes 36-103.
constexpr int kMaxRsdtEntries = int((kRsdtCopySize - kHeaderSize) / 4);

// The table ids of the firmware-table provider: the signature read as a little-endian dword.
constexpr std::uint32_t TableId(const char (&sig)[5]) {
    return std::uint32_t(std::uint8_t(sig[0])) | std::uint32_t(std::uint8_t(sig[1])) << 8 |
           std::uint32_t(std::uint8_t(sig[2])) << 16 | std::uint32_t(std::uint8_t(sig[3])) << 24;
}

// The little-endian dword at `at`; false (value untouched) when it does not fit in size.
bool ReadDword(const std::uint8_t* bytes, std::size_t size, std::size_t at, std::uint32_t& value);

// The bytes a table rule may look at: the header's length, bounded by the bytes held.
// 0 when not even the length field is there.
std::uint32_t TableExtent(const std::uint8_t* bytes, std::size_t held);

// True when the 20 bytes at bytes[0] start with "RSD PTR " and add up to 0 modulo 256.
bool IsRsdp(const std::uint8_t* bytes, std::size_t size);

// What the FADT rule takes from a table of `size` bytes.
struct FadtFields {
    bool used = false;  // revision below 3 or length below 300, and long enough to hold the fields
    std::uint32_t firmwareControl = 0;  // bytes 36-39 (FIRMWARE_CTRL)
    std::uint32_t pm1aEventBlock = 0;   // bytes 56-59 (PM1a_EVT_BLK)
    std::uint32_t pmTimerBlock = 0;     // bytes 76-79 (PM_TMR_BLK, an I/O port)
};
FadtFields DecodeFadt(const std::uint8_t* table, std::size_t size);

// What the HPET rule takes: the base address when it lies in system memory.
struct HpetFields {
    bool usable = false;  // address low not 0 and address space id with bit 0 clear
    std::uint32_t addressLow = 0;   // bytes 44-47
    std::uint32_t addressHigh = 0;  // bytes 48-51
};
HpetFields DecodeHpet(const std::uint8_t* table, std::size_t size);

// The first position in buffer[0, length) where all of text's characters match; null
// when there is none (a match must lie wholly inside the buffer).
const std::uint8_t* FindText(const std::uint8_t* buffer, std::size_t length, const char* text);

}  // namespace ravlo::acpi
