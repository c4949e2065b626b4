/*
 * Picks single fields out of raw ACPI table bytes without reading past the size the caller gives.
 * ReadDword does the bounds check and the little-endian assembly that TableExtent, DecodeFadt and
 * DecodeHpet build on. The two decoders return a struct whose flag stays false when the table is
 * too short, so a caller tests the flag before using the addresses. Nothing here keeps state
 * between calls.
 */
#include "firmware/acpi_tables.h"

#include <algorithm>
#include <cstring>

namespace ravlo::acpi {

namespace {

// The FADT and HPET rules read up to these offsets (exclusive).
constexpr std::size_t kFadtFieldsEnd = 80;
constexpr std::size_t kHpetFieldsEnd = 52;

}  // namespace

bool ReadDword(const std::uint8_t* bytes, std::size_t size, std::size_t at, std::uint32_t& value) {
    // Testing at > size first keeps size - at from wrapping; with size 6 and at 4 only 2 bytes
    // remain and the read fails.
    if (bytes == nullptr || at > size || size - at < 4) return false;
    value = std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
            std::uint32_t(bytes[at + 3]) << 24;
    return true;
}

std::uint32_t TableExtent(const std::uint8_t* bytes, std::size_t held) {
    std::uint32_t length = 0;
    if (!ReadDword(bytes, held, 4, length)) return 0;
    // A header that claims 244 bytes while 100 are held gives 100.
    return std::uint32_t(std::min<std::size_t>(length, held));
}

bool IsRsdp(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size < kRsdpCopySize || std::memcmp(bytes, "RSD PTR ", 8) != 0) return false;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < kRsdpCopySize; ++i) sum = std::uint8_t(sum + bytes[i]);
    return sum == 0;
}

FadtFields DecodeFadt(const std::uint8_t* table, std::size_t size) {
    FadtFields f;
    std::uint32_t length = 0;
    // ReadDword also rejects a null table, so table[8] is reached only with at least 80 bytes
    // behind it.
    if (size < kFadtFieldsEnd || !ReadDword(table, size, 4, length)) return f;
    // Newer FADTs (revision 3 and up, 300 bytes and more) are left alone.
    if (!(table[8] < 3 || length < 300)) return f;
    f.used = ReadDword(table, size, 36, f.firmwareControl) && ReadDword(table, size, 56, f.pm1aEventBlock) &&
             ReadDword(table, size, 76, f.pmTimerBlock);
    return f;
}

HpetFields DecodeHpet(const std::uint8_t* table, std::size_t size) {
    HpetFields h;
    if (size < kHpetFieldsEnd || !ReadDword(table, size, 44, h.addressLow) ||
        !ReadDword(table, size, 48, h.addressHigh))
        return h;
    // Byte 40 is the address space id: 0 system memory, 1 system I/O.
    h.usable = h.addressLow != 0 && (table[40] & 1) == 0;
    return h;
}

const std::uint8_t* FindText(const std::uint8_t* buffer, std::size_t length, const char* text) {
    if (buffer == nullptr || text == nullptr) return nullptr;
    const std::size_t n = std::strlen(text);
    if (n > length) return nullptr;
    // With length 10 and 8 characters, at takes 0, 1 and 2.
    for (std::size_t at = 0; at + n <= length; ++at)
        if (std::memcmp(buffer + at, text, n) == 0) return buffer + at;
    return nullptr;
}

}  // namespace ravlo::acpi
