// PCI configuration space (by the driver's request, or by mechanism #1 through the ports
// 0xCF8/0xCFC) and physical memory by byte and dword.
#include <cstdint>
#include <cstring>

#include "access/km_driver.h"
#include "driver/requests.h"

namespace {

// What a PCI read yields when no device answers, so a failed read looks like an empty slot to
// callers that skip the result.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr std::uint32_t kConfigAddressPort = 0xCF8;
constexpr std::uint32_t kConfigDataPort = 0xCFC;

driver::PciConfigIn ConfigRecord(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                                 std::uint32_t offset, std::uint32_t length, const void* buffer) {
    // The record carries the buffer's address, not its bytes, split into halves: 0x123456780
    // travels as 1 and 0x23456780. The buffer must stay valid until the request returns.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer));
    return {bus, device, function, offset, length, static_cast<std::uint32_t>(address >> 32),
            static_cast<std::uint32_t>(address)};
}

}  // namespace

// On 9x the offset should be a multiple of 4. At offset 2, ReadConfigByAddress shifts each dword
// down by 16 bits, and the upper two bytes of every group of four come out as 0.
int CKMDriver::ReadPCIConfig(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                             std::uint32_t offset, std::uint32_t length, void* buffer) {
    if (buffer == nullptr) return 0;
    if (Is9x()) {
        // No request on 9x: dword by dword through mechanism #1. Only the bytes within
        // length are stored, so a length that is not a multiple of 4 stays in the buffer.
        auto* bytes = static_cast<unsigned char*>(buffer);
        // The index has 64 bits because a 32-bit one would wrap for lengths close to 4 GB and
        // never end. A length of 6 copies 4 bytes at i = 0 and 2 at i = 4.
        for (std::uint64_t i = 0; i < length; i += 4) {
            std::uint32_t value = kAllOnes;
            // A dword that cannot be read stays all ones in the buffer and the loop goes on; the
            // 9x path answers 1 either way.
            ReadConfigByPorts(bus, device, function, offset + static_cast<std::uint32_t>(i), value);
            const std::uint64_t n = length - i < 4 ? length - i : 4;
            std::memcpy(bytes + i, &value, static_cast<std::size_t>(n));
        }
        return 1;
    }
    if (!IsNT()) return 0;
    const driver::PciConfigIn in = ConfigRecord(bus, device, function, offset, length, buffer);
    driver::PciConfigOut out{0};
    if (!Request(driver::kReadPciConfig, &in, sizeof in, &out, sizeof out)) return 0;
    // A request can go through and still move nothing, which counts as failure.
    return out.transferred != 0 ? 1 : 0;
}

int CKMDriver::WritePCIConfig(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                              std::uint32_t offset, std::uint32_t length, const void* buffer) {
    if (buffer == nullptr) return 0;
    if (Is9x()) {
        // Whole dwords only: a partial tail would write bytes from beyond the caller's
        // buffer, so it is left unwritten and reported.
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        std::uint64_t i = 0;
        // With length 6 one dword is written, i stops at 4 and the answer is 0; with length 8 both
        // are written and it is 1.
        for (; i + 4 <= length; i += 4) {
            std::uint32_t value;
            std::memcpy(&value, bytes + i, sizeof value);
            WriteConfigByPorts(bus, device, function, offset + static_cast<std::uint32_t>(i), value);
        }
        return i == length ? 1 : 0;
    }
    if (!IsNT()) return 0;
    const driver::PciConfigIn in = ConfigRecord(bus, device, function, offset, length, buffer);
    driver::PciConfigOut out{0};
    if (!Request(driver::kWritePciConfig, &in, sizeof in, &out, sizeof out)) return 0;
    return out.transferred != 0 ? 1 : 0;
}

std::uint32_t CKMDriver::ConfigAddress(std::uint32_t bus, std::uint32_t device,
                                       std::uint32_t function, std::uint32_t offset) {
    // Bit 31 enables the configuration cycle. Bus 0, device 31, function 3, offset 0x40 gives
    // 0x8000FB40. Fields are masked, not checked: offset 0x100 wraps to 0. The low two offset bits
    // are kept for ReadConfigByAddress, which picks the byte with them.
    return 0x80000000u | (bus & 0xFFu) << 16 | (device & 0x1Fu) << 11 | (function & 7u) << 8 |
           (offset & 0xFFu);
}

int CKMDriver::ReadConfigByAddress(std::uint32_t address, std::uint32_t& value) {
    value = kAllOnes;
    std::uint32_t saved = 0;
    std::uint32_t data = 0;
    // Address and data are separate requests, so the driver lock must be held throughout;
    // otherwise another client could change 0xCF8 in between.
    if (!ReadPortDword(kConfigAddressPort, saved)) return 0;
    // The address port selects whole dwords, so the byte position is cleared here and applied to
    // the data below.
    if (!WritePortDword(kConfigAddressPort, address & ~3u)) return 0;
    if (!ReadPortDword(kConfigDataPort, data)) return 0;
    // Gives back the address another user of the ports may have left there.
    if (!WritePortDword(kConfigAddressPort, saved)) return 0;
    // Brings the addressed byte down to bit 0: for offset 0x0A the shift is 16, and 0x06040001
    // becomes 0x0604. The bits above are zero, so at offset 3 a single byte is left.
    value = data >> ((address & 3u) * 8);
    return 1;
}

int CKMDriver::ReadConfigByPorts(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                                 std::uint32_t offset, std::uint32_t& value) {
    return ReadConfigByAddress(ConfigAddress(bus, device, function, offset), value);
}

int CKMDriver::WriteConfigByAddress(std::uint32_t address, std::uint32_t value) {
    if ((address & 3u) != 0) return 0;  // whole, aligned dwords only
    std::uint32_t saved = 0;
    if (!ReadPortDword(kConfigAddressPort, saved)) return 0;
    if (!WritePortDword(kConfigAddressPort, address)) return 0;
    if (!WritePortDword(kConfigDataPort, value)) return 0;
    // Success includes putting the old address back, so a 0 from here can follow a data write that
    // did take place.
    return WritePortDword(kConfigAddressPort, saved);
}

int CKMDriver::WriteConfigByPorts(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                                  std::uint32_t offset, std::uint32_t value) {
    return WriteConfigByAddress(ConfigAddress(bus, device, function, offset), value);
}

int CKMDriver::ReadPhysicalByte(std::uint32_t addressHigh, std::uint32_t base, std::uint32_t offset,
                                std::uint8_t& value) {
    value = 0xFF;
    std::uint32_t dword = kAllOnes;
    // Reads four bytes starting at the wanted one, which is therefore the low byte of the
    // little-endian dword. The three bytes after it are read as well.
    if (!ReadPhysicalMemory(addressHigh, base + offset, sizeof dword, &dword)) return 0;
    value = static_cast<std::uint8_t>(dword);
    return 1;
}

int CKMDriver::ReadPhysicalDword(std::uint32_t addressHigh, std::uint32_t base,
                                 std::uint32_t offset, std::uint32_t& value) {
    value = kAllOnes;
    std::uint32_t dword = kAllOnes;
    if (!ReadPhysicalMemory(addressHigh, base + offset, sizeof dword, &dword)) return 0;
    value = dword;
    return 1;
}

int CKMDriver::WritePhysicalByte(std::uint32_t addressHigh, std::uint32_t base,
                                 std::uint32_t offset, std::uint32_t value) {
    std::uint32_t dword = 0;
    // Stopping here matters: going on would write zeros over the three neighbouring bytes.
    if (!ReadPhysicalMemory(addressHigh, base + offset, sizeof dword, &dword)) return 0;
    // With 0x11223344 in memory and value 0x1AB, 0x112233AB is written; bits of value above the
    // low eight are dropped.
    dword = (dword & ~0xFFu) | (value & 0xFFu);
    return WritePhysicalDword(addressHigh, base + offset, dword);
}

int CKMDriver::WritePhysicalDwordAt(std::uint32_t addressHigh, std::uint32_t base,
                                    std::uint32_t offset, std::uint32_t value) {
    return WritePhysicalDword(addressHigh, base + offset, value);
}
