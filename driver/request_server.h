// The request side of the "zelk135" device: decodes a device request's records, checks
// their sizes, and carries it out on a Hardware backend (the real host, or the simulated
// machine). Both drivers share this one decoder so that they answer exactly alike.
#pragma once

#include <cstdint>

#include "driver/requests.h"

namespace driver {

// Windows error codes a failed request reports.
constexpr std::uint32_t kErrorInvalidFunction = 1;
constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;  // for status 0xC0000023

// MeasureMSRRate polls the PM timer for at least this many ticks, and gives up (the request
// fails) after kRatePollLimit reads or kRateWallLimitMs of wall time, whichever comes first,
// so that a timer that stands still cannot hang the caller.
constexpr std::uint32_t kRateTicks = 15000;
constexpr std::uint32_t kRatePollLimit = 1u << 22;
constexpr int kRateWallLimitMs = 100;

class Hardware {
public:
    virtual ~Hardware() = default;
    // Model-specific registers of logical processor cpu (the one running the caller).
    virtual bool ReadMsr(int cpu, std::uint32_t msr, std::uint64_t& value) = 0;
    virtual bool WriteMsr(int cpu, std::uint32_t msr, std::uint64_t value) = 0;
    // width is 1, 2 or 4 bytes.
    virtual bool ReadPort(std::uint16_t port, int width, std::uint32_t& value) = 0;
    virtual bool WritePort(std::uint16_t port, int width, std::uint32_t value) = 0;
    virtual bool ReadPhysical(std::uint64_t address, void* buffer, std::uint32_t size) = 0;
    virtual bool WritePhysicalDword(std::uint64_t address, std::uint32_t value) = 0;
    // Bytes transferred; 0 when there is no such function.
    virtual std::uint32_t ReadPciConfig(std::uint32_t bus, std::uint32_t device,
                                        std::uint32_t function, std::uint32_t offset,
                                        void* buffer, std::uint32_t length) = 0;
    virtual std::uint32_t WritePciConfig(std::uint32_t bus, std::uint32_t device,
                                         std::uint32_t function, std::uint32_t offset,
                                         const void* buffer, std::uint32_t length) = 0;
    virtual std::uint32_t Version() { return kDriverVersion; }
    // The driver's own polling loop runs on cpu between these calls. Real hardware needs
    // nothing; a simulated processor counts those cycles as unhalted, as a real one does.
    virtual void BeginSpin(int cpu) { (void)cpu; }
    virtual void EndSpin(int cpu) { (void)cpu; }
    // Windows error code for the call that just failed on this thread.
    virtual std::uint32_t LastError() { return kErrorGenFailure; }
};

// Serves one request as DeviceIoControl on the device would. Returns false with a
// Windows error code in *error when the request fails.
bool ServeRequest(Hardware& hardware, int cpu, std::uint32_t code, const void* in,
                  std::uint32_t inSize, void* out, std::uint32_t outSize,
                  std::uint32_t* returned, std::uint32_t* error);

}  // namespace driver
