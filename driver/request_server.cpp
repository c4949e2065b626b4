/*
 * Decodes one device request into fixed-size records, carries it out on a Hardware backend and
 * writes one answer record. ServeRequest looks up the record sizes, refuses unknown codes and
 * short buffers, and only then builds a Request, whose Serve picks the handler for the code. Each
 * handler that needs input copies its record out of the input buffer before it stores an answer. A
 * handler ends in Answer, which sets the byte count, or in Fail, which sets the error code.
 * ServeRequest passes one or the other back to the caller.
 */
#include "driver/request_server.h"

#include <chrono>
#include <cstring>

namespace driver {
namespace {

// Record sizes of a request, in bytes.
struct Shape {
    std::uint32_t in, out;
};

// 0 in `in`: the request is not served.
Shape ShapeOf(std::uint32_t code) {
    // The sizes are minimums: ServeRequest accepts larger buffers. An input size of 0, as for the
    // version request, means that no input record is needed, so a null input pointer is accepted
    // there.
    switch (code) {
        case kReadMsr: return {sizeof(MsrIn), sizeof(MsrOut)};
        case kWriteMsr: return {sizeof(MsrWriteIn), sizeof(MsrOut)};
        case kReadPortByte:
        case kReadPortWord:
        case kReadPortDword: return {sizeof(PortIn), sizeof(PortOut)};
        case kWritePortByte:
        case kWritePortWord:
        case kWritePortDword: return {sizeof(PortWriteIn), sizeof(PortWriteOut)};
        case kReadPhysicalMemory: return {sizeof(PhysReadIn), sizeof(PhysOut)};
        case kWritePhysicalDword: return {sizeof(PhysWriteIn), sizeof(PhysOut)};
        case kGetDriverVersion: return {0, sizeof(VersionOut)};
        case kReadPciConfig:
        case kWritePciConfig: return {sizeof(PciConfigIn), sizeof(PciConfigOut)};
        case kReleaseMapping: return {sizeof(ReleaseMappingIn), 8};
        case kMeasureMsrRate: return {sizeof(MsrRateIn), sizeof(MsrRateOut)};
        // An input size of ~0u marks a code that is not served; ServeRequest tests for it before
        // it compares any sizes.
        default: return {~0u, 0};  // the IA-64 requests too: the x64 driver has none
    }
}

// The default covers the dword codes, so this must be called with port codes only.
int PortWidth(std::uint32_t code) {
    switch (code) {
        case kReadPortByte:
        case kWritePortByte: return 1;
        case kReadPortWord:
        case kWritePortWord: return 2;
        default: return 4;
    }
}

// Width 4 has its own case because shifting a 32-bit value by 32 is undefined. Width 2 gives (1 <<
// 16) - 1 = 0xFFFF.
std::uint32_t WidthMask(int width) { return width == 4 ? 0xFFFFFFFFu : (1u << (width * 8)) - 1; }

// The caller's memory at a 64-bit address of this process; null when it cannot be one.
void* CallerBuffer(std::uint32_t high, std::uint32_t low) {
    const std::uint64_t address = JoinAddress(high, low);
    // Where pointers have 32 bits, an address with a nonzero high half is refused here instead of
    // being cut down to some other address.
    if (address == 0 || address > UINTPTR_MAX) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
}

// One request in flight: its records and the answer being built.
class Request {
public:
    Request(Hardware& hardware, int cpu, const void* in, void* out)
        : hw_(hardware), cpu_(cpu), in_(in), out_(out) {}

    // False with error() set when the request fails.
    bool Serve(std::uint32_t code);
    std::uint32_t error() const { return error_; }
    std::uint32_t answered() const { return answered_; }

private:
    // Copying the bytes puts no alignment demand on the caller's buffer. The size was already
    // checked against ShapeOf, so the record type here must be the one listed there.
    template <class T>
    T Input() const {
        T record;
        std::memcpy(&record, in_, sizeof(T));
        return record;
    }
    // T must be no larger than the output size ShapeOf gives for the code, since only that much
    // room was checked.
    template <class T>
    bool Answer(const T& record) {
        std::memcpy(out_, &record, sizeof(T));
        answered_ = sizeof(T);
        return true;
    }
    bool Fail(std::uint32_t error) {
        error_ = error;
        return false;
    }
    // Call this right after the failing backend call, before another one can change the thread's
    // last error. A zero error is replaced because ServeRequest tells failure from success by a
    // nonzero code; passing 0 on would report the failed request as served.
    bool HardwareFault() {
        const std::uint32_t error = hw_.LastError();
        return Fail(error != 0 ? error : kErrorGenFailure);
    }

    bool ReadMsr();
    bool WriteMsr();
    bool ReadPort(int width);
    bool WritePort(int width);
    bool ReadPhysical();
    bool WritePhysical();
    bool PciConfig(bool write);
    bool MeasureMsrRate();
    bool ReadTimer(std::uint16_t port, std::uint32_t& ticks);

    Hardware& hw_;
    int cpu_;
    const void* in_;
    void* out_;
    std::uint32_t error_ = 0;
    std::uint32_t answered_ = 0;
};

bool Request::Serve(std::uint32_t code) {
    switch (code) {
        case kReadMsr: return ReadMsr();
        case kWriteMsr: return WriteMsr();
        case kReadPortByte:
        case kReadPortWord:
        case kReadPortDword: return ReadPort(PortWidth(code));
        case kWritePortByte:
        case kWritePortWord:
        case kWritePortDword: return WritePort(PortWidth(code));
        case kReadPhysicalMemory: return ReadPhysical();
        case kWritePhysicalDword: return WritePhysical();
        case kGetDriverVersion: return Answer(VersionOut{hw_.Version()});
        case kReadPciConfig: return PciConfig(false);
        case kWritePciConfig: return PciConfig(true);
        // PortWriteOut serves here only as two zero dwords, which fill the 8 bytes ShapeOf asks
        // for.
        case kReleaseMapping: return Answer(PortWriteOut{0, 0});  // no mapping is ever kept
        case kMeasureMsrRate: return MeasureMsrRate();
        default: return Fail(kErrorInvalidFunction);
    }
}

bool Request::ReadMsr() {
    std::uint64_t value = 0;
    if (!hw_.ReadMsr(cpu_, Input<MsrIn>().msr, value)) return HardwareFault();
    // The answer puts the low half first, while the write request's input record carries the high
    // half first.
    return Answer(
        MsrOut{static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)});
}

bool Request::WriteMsr() {
    const auto in = Input<MsrWriteIn>();
    if (!hw_.WriteMsr(cpu_, in.msr, JoinAddress(in.high, in.low))) return HardwareFault();
    // The answer repeats the halves that were requested; the register is not read back.
    return Answer(MsrOut{in.low, in.high});
}

bool Request::ReadPort(int width) {
    std::uint32_t value = 0;
    if (!hw_.ReadPort(static_cast<std::uint16_t>(Input<PortIn>().port), width, value))
        return HardwareFault();
    // The mask clears whatever a backend leaves above the access width: a byte read that yields
    // 0x1234 is answered as 0x34.
    return Answer(PortOut{value & WidthMask(width), kPortMarker});
}

bool Request::WritePort(int width) {
    const auto in = Input<PortWriteIn>();
    if (!hw_.WritePort(static_cast<std::uint16_t>(in.port), width, in.value & WidthMask(width)))
        return HardwareFault();
    return Answer(PortWriteOut{kPortMarker, kPortMarker});
}

bool Request::ReadPhysical() {
    const auto in = Input<PhysReadIn>();
    void* buffer = CallerBuffer(in.bufferHigh, in.bufferLow);
    const std::uint64_t address = JoinAddress(in.addressHigh, in.addressLow);
    // The sum is smaller than the address when the range runs past the top of 64 bits:
    // 0xFFFFFFFFFFFFF000 plus 0x2000 wraps to 0x1000 and is refused.
    if (in.size == 0 || buffer == nullptr || address + in.size < address)
        return Fail(kErrorInvalidParameter);
    if (!hw_.ReadPhysical(address, buffer, in.size)) return HardwareFault();
    // The data went straight into the caller's buffer; the record carries only the marker and the
    // low half of that buffer's address.
    return Answer(PhysOut{kMappingFresh, in.bufferLow});
}

bool Request::WritePhysical() {
    const auto in = Input<PhysWriteIn>();
    if (!hw_.WritePhysicalDword(JoinAddress(in.addressHigh, in.addressLow), in.value))
        return HardwareFault();
    return Answer(PhysOut{kMappingFresh, in.value});
}

bool Request::PciConfig(bool write) {
    constexpr std::uint32_t kConfigSpace = 4096;
    const auto in = Input<PciConfigIn>();
    void* buffer = CallerBuffer(in.bufferHigh, in.bufferLow);
    if (buffer == nullptr) return Fail(kErrorInvalidParameter);
    // The bus-data service takes a slot of device bits 4:0 and function bits 7:5, and
    // transfers nothing outside a function's 4 KiB.
    std::uint32_t done = 0;
    // A bus or offset out of range is no error: the request succeeds with 0 bytes transferred. The
    // offset test also keeps the subtraction below from going under zero.
    if (in.bus <= 0xFF && in.offset < kConfigSpace) {
        // Clips the transfer at the end of the space: offset 4090 with length 16 leaves 6 bytes.
        const std::uint32_t length =
            in.length < kConfigSpace - in.offset ? in.length : kConfigSpace - in.offset;
        const std::uint32_t device = in.device & 0x1F, function = in.function & 7;
        if (length != 0) {
            done = write ? hw_.WritePciConfig(in.bus, device, function, in.offset, buffer, length)
                         : hw_.ReadPciConfig(in.bus, device, function, in.offset, buffer, length);
        }
        // The count reported to the caller never exceeds the clipped length, whatever the backend
        // returns.
        if (done > length) done = length;
    }
    return Answer(PciConfigOut{done});
}

bool Request::ReadTimer(std::uint16_t port, std::uint32_t& ticks) {
    std::uint32_t value = 0;
    if (!hw_.ReadPort(port, 4, value)) return false;
    // Keeps the low 24 bits, the range TicksSince works in, even if the timer delivers 32.
    ticks = value & 0xFFFFFF;
    return true;
}

// Ticks from start to now of the 24-bit PM timer, a reading below the start counted as wrapped.
std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) {
    return (now < start ? now + 0xFFFFFF : now) - start;
}

// The processor runs the polling loop from the first register read to the last.
class SpinScope {
public:
    SpinScope(Hardware& hw, int cpu) : hw_(hw), cpu_(cpu) { hw_.BeginSpin(cpu_); }
    ~SpinScope() { hw_.EndSpin(cpu_); }
    SpinScope(const SpinScope&) = delete;
    SpinScope& operator=(const SpinScope&) = delete;

private:
    Hardware& hw_;
    int cpu_;
};

// Measures how fast a register counts, using the PM timer as the clock. Register and timer are
// read in the same order at both ends, so the delay between the two reads largely cancels out.
bool Request::MeasureMsrRate() {
    const auto in = Input<MsrRateIn>();
    SpinScope spin(hw_, cpu_);
    const auto port = static_cast<std::uint16_t>(in.port);
    std::uint64_t first = 0, last = 0;
    std::uint32_t start = 0, now = 0;
    if (!hw_.ReadMsr(cpu_, in.msr, first) || !ReadTimer(port, start)) return HardwareFault();

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRateWallLimitMs);
    // The target is tested before the limits, so a reading that reaches kRateTicks counts even
    // when the deadline has just passed.
    for (std::uint32_t polls = 0;; ++polls) {
        if (!ReadTimer(port, now)) return HardwareFault();
        if (TicksSince(start, now) >= kRateTicks) break;
        if (polls >= kRatePollLimit || std::chrono::steady_clock::now() > deadline)
            return Fail(kErrorGenFailure);
    }
    // The timer is read again after the register, so the span divided by is the one that belongs
    // to this last reading and not the one that ended the loop.
    if (!hw_.ReadMsr(cpu_, in.msr, last) || !ReadTimer(port, now)) return HardwareFault();
    const std::uint32_t ticks = TicksSince(start, now);
    // Guards the division below.
    if (ticks == 0) return Fail(kErrorGenFailure);
    // Counts per tick times the timer's 3.579545 MHz gives MHz: 15,000,000 counts in 15,000 ticks
    // are 1000 per tick, or 3579.545 MHz.
    const double rate = static_cast<double>(last - first) / ticks * 3.579545;
    return Answer(MsrRateOut{0, static_cast<float>(rate)});
}

}  // namespace

// The byte count is written on both outcomes, as 0 on failure, while *error is written only on
// failure and otherwise keeps its old value. Both pointers may be null.
bool ServeRequest(Hardware& hardware, int cpu, std::uint32_t code, const void* in,
                  std::uint32_t inSize, void* out, std::uint32_t outSize, std::uint32_t* returned,
                  std::uint32_t* error) {
    std::uint32_t failure = 0;
    std::uint32_t answered = 0;
    const Shape shape = ShapeOf(code);
    if (shape.in == ~0u) {
        failure = kErrorInvalidFunction;
    } else if ((shape.in != 0 && (in == nullptr || inSize < shape.in)) || out == nullptr ||
               outSize < shape.out) {
        failure = kErrorInsufficientBuffer;
    } else {
        Request request(hardware, cpu, in, out);
        if (request.Serve(code))
            answered = request.answered();
        else
            failure = request.error();
    }
    if (returned != nullptr) *returned = answered;
    if (failure != 0 && error != nullptr) *error = failure;
    return failure == 0;
}

}  // namespace driver
