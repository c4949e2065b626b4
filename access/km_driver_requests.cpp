// The device requests: one DeviceIoControl each, with the records of driver/requests.h.
#include <cstdint>
#include <cstring>

#include "access/km_driver.h"
#include "driver/requests.h"

using platform::Current;

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr float kNominalPmTimerMhz = 3.579545f;

// Room for the longest answer (the 9x VxD's 40-byte record), preset to all ones so that
// a short answer leaves no stale bytes behind.
struct Answer {
    Answer() { std::memset(field, 0xFF, sizeof field); }
    std::uint32_t field[driver::kVxdAnswerSize / 4];
};

// Splits an address into the two halves that the request records carry: 0x123456000 becomes high 1
// and low 0x23456000. In a 32-bit process high is 0.
void SplitPointer(const void* p, std::uint32_t& high, std::uint32_t& low) {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    high = static_cast<std::uint32_t>(address >> 32);
    low = static_cast<std::uint32_t>(address);
}

}  // namespace

// The number of bytes returned is not handed on, so a caller can notice a short answer only by the
// all-ones preset left in Answer.
bool CKMDriver::Request(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                        std::uint32_t outSize) {
    if (device_ == platform::kInvalidHandle) return false;
    std::uint32_t returned = 0;
    return Current().DeviceIoControl(device_, code, in, inSize, out, outSize, &returned);
}

// Picks the request code for the running system. A vxdCode of 0 makes the call fail on Windows 9x
// without reaching the driver. NT is given the exact size of the expected record, but the VxD is
// offered kVxdAnswerSize, so answer must have room for that many bytes whatever ntOutSize says.
bool CKMDriver::Send(std::uint32_t ntCode, std::uint32_t vxdCode, const void* in,
                     std::uint32_t inSize, void* answer, std::uint32_t ntOutSize) {
    if (IsNT()) return Request(ntCode, in, inSize, answer, ntOutSize);
    if (Is9x() && vxdCode != 0) return Request(vxdCode, in, inSize, answer, driver::kVxdAnswerSize);
    return false;
}

// With the device closed, high and low stay untouched; once it is open they are all ones until a
// good answer replaces them. The answer holds the low half first, the reverse of the order in the
// write record.
int CKMDriver::ReadMSR(std::uint32_t msr, std::uint32_t& high, std::uint32_t& low) {
    if (!IsDeviceOpen()) return 0;
    high = low = kAllOnes;
    Answer a;
    const driver::MsrIn in{msr};
    if (!Send(driver::kReadMsr, driver::kVxdReadMsr, &in, sizeof in, a.field, sizeof(driver::MsrOut)))
        return 0;
    // A register reading all ones in both halves is taken for a failed read.
    if (a.field[0] == kAllOnes && a.field[1] == kAllOnes) return 0;
    low = a.field[0];
    high = a.field[1];
    return 1;
}

int CKMDriver::WriteMSR(std::uint32_t msr, std::uint32_t high, std::uint32_t low) {
    if (!IsDeviceOpen()) return 0;
    Answer a;
    const driver::MsrWriteIn in{msr, high, low};
    if (!Send(driver::kWriteMsr, driver::kVxdWriteMsr, &in, sizeof in, a.field, sizeof(driver::MsrOut)))
        return 0;
    // The NT driver echoes the written low half; all ones there means it failed.
    return IsNT() && a.field[0] == kAllOnes ? 0 : 1;
}

// Shared body of the three port reads, with T setting the width. The cast cuts the all-ones preset
// to that width, so a failed byte read leaves 0xFF and a failed word read 0xFFFF. The answer is a
// dword of which only the low part is kept.
template <class T>
int CKMDriver::ReadPortAs(std::uint32_t ntCode, std::uint32_t vxdCode, std::uint32_t port,
                          T& value) {
    if (!IsDeviceOpen()) return 0;
    value = static_cast<T>(kAllOnes);
    Answer a;
    const driver::PortIn in{port};
    if (!Send(ntCode, vxdCode, &in, sizeof in, a.field, sizeof(driver::PortOut))) return 0;
    value = static_cast<T>(a.field[0]);
    return 1;
}

int CKMDriver::ReadPortByte(std::uint32_t port, std::uint8_t& value) {
    return ReadPortAs(driver::kReadPortByte, driver::kVxdReadPortByte, port, value);
}

int CKMDriver::ReadPortWord(std::uint32_t port, std::uint16_t& value) {
    return ReadPortAs(driver::kReadPortWord, driver::kVxdReadPortWord, port, value);
}

int CKMDriver::ReadPortDword(std::uint32_t port, std::uint32_t& value) {
    return ReadPortAs(driver::kReadPortDword, driver::kVxdReadPortDword, port, value);
}

// Needs no open check of its own, as Request refuses a closed device. The value is sent unchanged,
// so the byte and word callers must cut it to the port's width first.
int CKMDriver::WritePort(std::uint32_t ntCode, std::uint32_t vxdCode, std::uint32_t port,
                         std::uint32_t value) {
    Answer a;
    const driver::PortWriteIn in{port, value};
    return Send(ntCode, vxdCode, &in, sizeof in, a.field, sizeof(driver::PortWriteOut)) ? 1 : 0;
}

// Bits above the port's width are dropped: 0x1FF is sent as 0xFF.
int CKMDriver::WritePortByte(std::uint32_t port, std::uint32_t value) {
    return WritePort(driver::kWritePortByte, driver::kVxdWritePortByte, port, value & 0xFFu);
}

int CKMDriver::WritePortWord(std::uint32_t port, std::uint32_t value) {
    return WritePort(driver::kWritePortWord, driver::kVxdWritePortWord, port, value & 0xFFFFu);
}

int CKMDriver::WritePortDword(std::uint32_t port, std::uint32_t value) {
    return WritePort(driver::kWritePortDword, driver::kVxdWritePortDword, port, value);
}

// The data do not come back through the answer record. The request carries the address of buffer
// for the driver to fill, so buffer must have room for size bytes and stay valid during the call.
int CKMDriver::ReadPhysicalMemory(std::uint32_t addressHigh, std::uint32_t addressLow,
                                  std::uint32_t size, void* buffer) {
    if (size == 0 || buffer == nullptr) return 0;
    Answer a;
    driver::PhysReadIn in{addressHigh, addressLow, size, 0, 0};
    SplitPointer(buffer, in.bufferHigh, in.bufferLow);
    if (IsNT()) return Request(driver::kReadPhysicalMemory, &in, sizeof in, a.field, sizeof(driver::PhysOut));
    if (!Is9x()) return 0;
    // The VxD takes a shorter record of three dwords with 32-bit addresses, so addressHigh is not
    // passed on.
    const std::uint32_t in9x[3] = {addressLow, size, in.bufferLow};
    return Request(driver::kVxdReadPhysicalMemory, in9x, sizeof in9x, a.field, sizeof(driver::PhysOut));
}

int CKMDriver::WritePhysicalDword(std::uint32_t addressHigh, std::uint32_t addressLow,
                                  std::uint32_t value) {
    Answer a;
    if (IsNT()) {
        const driver::PhysWriteIn in{addressHigh, addressLow, value};
        return Request(driver::kWritePhysicalDword, &in, sizeof in, a.field, sizeof(driver::PhysOut));
    }
    if (!Is9x()) return 0;
    const std::uint32_t in9x[2] = {addressLow, value};
    return Request(driver::kVxdWritePhysicalDword, in9x, sizeof in9x, a.field, sizeof(driver::PhysOut));
}

// On Windows 9x no request is made and the version constant built into the library is reported. On
// NT a failed request leaves version at all ones.
int CKMDriver::GetDriverVersion(std::uint32_t& version) {
    if (!IsDeviceOpen()) return 0;
    version = kAllOnes;
    if (Is9x()) {
        version = driver::kDriverVersion;
        return 1;
    }
    Answer a;
    if (!IsNT() || !Request(driver::kGetDriverVersion, nullptr, 0, a.field, sizeof(driver::VersionOut)))
        return 0;
    version = a.field[0];
    return 1;
}

// Works on NT only. The address travels in halves, so 0x100002000 is sent as 1 and 0x2000.
int CKMDriver::ReleaseMapping(std::uint64_t address, std::uint32_t size) {
    if (size == 0 || !IsNT()) return 0;
    Answer a;
    const driver::ReleaseMappingIn in{static_cast<std::uint32_t>(address >> 32),
                                      static_cast<std::uint32_t>(address), size};
    return Request(driver::kReleaseMapping, &in, sizeof in, a.field, 8);
}

// The rate is the second dword of the answer, copied as raw float bits. The frequency is in Hz:
// 3600000 gives 3.6 / 3.579545, about 1.0057, so a rate of 2000 becomes about 2011.4. A failed
// request is scaled too, from -1, so callers should test for a negative result and not for exactly
// -1.
float CKMDriver::MeasureMSRRate(double frequency, std::uint32_t port, std::uint32_t msr) {
    if (!IsDeviceOpen()) return -1.0f;
    float value = -1.0f;
    Answer a;
    const driver::MsrRateIn in{port, msr};
    if (IsNT() && Request(driver::kMeasureMsrRate, &in, sizeof in, a.field, sizeof(driver::MsrRateOut)))
        std::memcpy(&value, &a.field[1], sizeof value);
    // The driver's rate assumes the nominal timer; scale it to the timer's real frequency.
    const float mhz = static_cast<float>(frequency / 1000000.0);
    return mhz * (value / kNominalPmTimerMhz);
}

// The count is a fixed 4, set only on success; on failure the caller's variable is left as it was.
int CKMDriver::ReadIA64IdRegisters(std::uint32_t bufferAddress, int& count) {
    if (!IsNT()) return 0;
    Answer a;
    if (!Request(driver::kReadIA64IdRegisters, &bufferAddress, sizeof bufferAddress, a.field, 8))
        return 0;
    count = 4;
    return 1;
}

int CKMDriver::CallPAL(std::uint32_t recordAddress) {
    if (!IsNT()) return 0;
    Answer a;
    return Request(driver::kCallPal, &recordAddress, sizeof recordAddress, a.field, 8) ? 1 : 0;
}
