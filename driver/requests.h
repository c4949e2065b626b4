// Device request codes and record layouts of the "zelk135" device, shared by the driver
// client and every driver that serves it. Records are little-endian 32-bit fields; a
// 64-bit address travels as two fields, high half first.
#pragma once

#include <cstdint>

namespace driver {

constexpr std::uint32_t kDriverVersion = 0x135;
constexpr char kServiceName[] = "zelk135";
constexpr char kDevicePath[] = "\\\\.\\zelk135";

// CTL_CODE(0x9C40, function, METHOD_BUFFERED, FILE_ANY_ACCESS), functions from 0x900.
constexpr std::uint32_t RequestCode(std::uint32_t function) { return 0x9C400000u + function * 4u; }

enum : std::uint32_t {
    kReadMsr = 0x9C402400,
    kReadPortByte = 0x9C402404,
    kWritePortByte = 0x9C402408,
    kReadPortWord = 0x9C40240C,
    kWritePortWord = 0x9C402410,
    kReadPortDword = 0x9C402414,
    kWritePortDword = 0x9C402418,
    kReadPhysicalMemory = 0x9C402420,
    kWriteMsr = 0x9C402424,
    kWritePhysicalDword = 0x9C402430,
    kGetDriverVersion = 0x9C402438,
    kReadIA64IdRegisters = 0x9C402440,
    kCallPal = 0x9C402444,
    kReadPciConfig = 0x9C402448,
    kWritePciConfig = 0x9C40244C,
    kReleaseMapping = 0x9C402460,
    kMeasureMsrRate = 0x9C402464,
};

// Windows 9x VxD codes (answers are 40-byte records).
enum : std::uint32_t {
    kVxdReadMsr = 1,
    kVxdReadPhysicalMemory = 2,
    kVxdWriteMsr = 3,
    kVxdWritePhysicalDword = 6,
    kVxdReadPortByte = 7,
    kVxdReadPortWord = 8,
    kVxdReadPortDword = 9,
    kVxdWritePortByte = 10,
    kVxdWritePortWord = 11,
    kVxdWritePortDword = 12,
};
constexpr std::uint32_t kVxdAnswerSize = 40;

// Marker words of the answers.
constexpr std::uint32_t kPortMarker = 0x87654321;
constexpr std::uint32_t kMappingReused = 0x11111111;
constexpr std::uint32_t kMappingFresh = 0x22222222;

// NT status the driver completes a short record with (buffer too small).
constexpr std::uint32_t kStatusBufferTooSmall = 0xC0000023;

// Input records.
struct MsrIn { std::uint32_t msr; };
struct MsrWriteIn { std::uint32_t msr, high, low; };
struct PortIn { std::uint32_t port; };
struct PortWriteIn { std::uint32_t port, value; };
struct PhysReadIn { std::uint32_t addressHigh, addressLow, size, bufferHigh, bufferLow; };
struct PhysWriteIn { std::uint32_t addressHigh, addressLow, value; };
struct PciConfigIn {
    std::uint32_t bus, device, function, offset, length, bufferHigh, bufferLow;
};
struct ReleaseMappingIn { std::uint32_t addressHigh, addressLow, size; };
struct MsrRateIn { std::uint32_t port, msr; };

// Output records.
struct MsrOut { std::uint32_t low, high; };
struct PortOut { std::uint32_t value, marker; };
struct PortWriteOut { std::uint32_t marker1, marker2; };
struct PhysOut { std::uint32_t mapping, value; };
struct VersionOut { std::uint32_t version; };
struct PciConfigOut { std::uint32_t transferred; };
struct MsrRateOut { std::uint32_t zero; float rateMhz; };

static_assert(sizeof(PhysReadIn) == 20 && sizeof(PciConfigIn) == 28 && sizeof(MsrRateOut) == 8);

constexpr std::uint64_t JoinAddress(std::uint32_t high, std::uint32_t low) {
    return (std::uint64_t{high} << 32) | low;
}

}  // namespace driver
