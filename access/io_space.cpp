/*
 * Carries port and memory accesses to the library's driver client. Port spaces add the offset to
 * the base themselves; memory spaces hand over high half, base and offset, and the client does the
 * sum. ReadInto and WriteWith answer 0 when there is no client and otherwise pass its result on.
 * Nothing here takes the driver lock or opens the device, so callers place their accesses between
 * the client's Acquire and Release.
 */
#include "access/io_space.h"

#include "access/km_driver.h"
#include "access/ravlo_sdk.h"

namespace {

// Runs one read into a value of its own, so that a failed read leaves the caller's alone.
template <class T, class Read>
int ReadInto(T& value, Read read) {
    // Looked up on each access, so a space keeps no client pointer that could go stale.
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    // Needed because the client presets its output: ReadPhysicalByte, for one, stores 0xFF before
    // it tries the read.
    T local{};
    const int result = read(*driver, local);
    if (result != 0) value = local;
    return result;
}

template <class Write>
int WriteWith(Write write) {
    CKMDriver* driver = ravlo::Driver();
    return driver != nullptr ? write(*driver) : 0;
}

}  // namespace

int CPortIOSpace::ReadByte(int offset, std::uint8_t& value) {
    // At wraps in 32 bits, so negative offsets work: base 0x100 with offset -1 gives port 0xFF.
    return ReadInto(value, [&](CKMDriver& d, std::uint8_t& v) { return d.ReadPortByte(At(offset), v); });
}

int CPortIOSpace::ReadWord(int offset, std::uint16_t& value) {
    return ReadInto(value, [&](CKMDriver& d, std::uint16_t& v) { return d.ReadPortWord(At(offset), v); });
}

int CPortIOSpace::ReadDword(int offset, std::uint32_t& value) {
    return ReadInto(value, [&](CKMDriver& d, std::uint32_t& v) { return d.ReadPortDword(At(offset), v); });
}

int CPortIOSpace::WriteByte(int offset, std::uint8_t value) {
    return WriteWith([&](CKMDriver& d) { return d.WritePortByte(At(offset), value); });
}

int CPortIOSpace::WriteWord(int offset, std::uint16_t value) {
    return WriteWith([&](CKMDriver& d) { return d.WritePortWord(At(offset), value); });
}

int CPortIOSpace::WriteDword(int offset, std::uint32_t value) {
    return WriteWith([&](CKMDriver& d) { return d.WritePortDword(At(offset), value); });
}

int CMemoryIOSpace::ReadByte(int offset, std::uint8_t& value) {
    // A base of 0xFED00000 is negative as an int; the cast brings back the same 32 bits.
    const auto high = static_cast<std::uint32_t>(GetAddressHigh()), base = static_cast<std::uint32_t>(GetBase());
    return ReadInto(value, [&](CKMDriver& d, std::uint8_t& v) {
        return d.ReadPhysicalByte(high, base, static_cast<std::uint32_t>(offset), v);
    });
}

int CMemoryIOSpace::ReadWord(int /*offset*/, std::uint16_t& /*value*/) { return 0; }

int CMemoryIOSpace::ReadDword(int offset, std::uint32_t& value) {
    const auto high = static_cast<std::uint32_t>(GetAddressHigh()), base = static_cast<std::uint32_t>(GetBase());
    return ReadInto(value, [&](CKMDriver& d, std::uint32_t& v) {
        return d.ReadPhysicalDword(high, base, static_cast<std::uint32_t>(offset), v);
    });
}

// Touches four bytes, not one: the three above the target are written back as they were just read.
int CMemoryIOSpace::WriteByte(int offset, std::uint8_t value) {
    const auto high = static_cast<std::uint32_t>(GetAddressHigh()), base = static_cast<std::uint32_t>(GetBase());
    return WriteWith([&](CKMDriver& d) {
        return d.WritePhysicalByte(high, base, static_cast<std::uint32_t>(offset), value);
    });
}

int CMemoryIOSpace::WriteWord(int /*offset*/, std::uint16_t /*value*/) { return 0; }

int CMemoryIOSpace::WriteDword(int offset, std::uint32_t value) {
    const auto high = static_cast<std::uint32_t>(GetAddressHigh()), base = static_cast<std::uint32_t>(GetBase());
    return WriteWith([&](CKMDriver& d) {
        return d.WritePhysicalDwordAt(high, base, static_cast<std::uint32_t>(offset), value);
    });
}

void CMemoryMap::Unmap() {
    // Zero marks the map as unmapped, so a second call sends no second release.
    if (mappedAddress_ == 0) return;
    // The request goes by physical address and size, not by the mapped address.
    if (CKMDriver* driver = ravlo::Driver()) driver->ReleaseMapping(physicalAddress_, size_);
    mappedAddress_ = 0;
}
