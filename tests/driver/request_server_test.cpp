// The device's request records, checked byte by byte against a small fake machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "driver/request_server.h"

namespace {

using driver::JoinAddress;

// Sends raw request records to ServeRequest and compares the answer bytes and the resulting
// hardware calls with fixed expectations. Serve packs the input words, pre-fills the answer with
// marker values and returns everything in an Answer. FakeHardware stands behind the server: it
// answers from small maps, logs writes and can be told to fail. For the rate tests it has a clock
// of its own that moves only when the timer port is read, so the results don't depend on real
// time. Each test or table case starts with a new fake, which keeps the logs separate.
constexpr std::uint32_t kTimedMsr = 0xE8;  // counts ratio x PM timer ticks
constexpr std::uint16_t kTimerPort = 0x808;

// The state is public so that tests can prepare and inspect it. Register, port and memory writes
// are only logged and don't change what a later read returns, while PCI writes do change config.
class FakeHardware : public driver::Hardware {
public:
    // One log entry serves for registers, ports and memory: target is the register number, port or
    // physical address, and width is in bytes, 8 for a register.
    struct Write {
        std::uint64_t target;
        int width;
        std::uint64_t value;
        // The defaulted comparison lets a whole log be compared with an expected list.
        bool operator==(const Write&) const = default;
    };

    bool ReadMsr(int cpu, std::uint32_t msr, std::uint64_t& value) override {
        lastCpu = cpu;
        if (msr == kTimedMsr) {
            // Computed from the current timer, so the register and the timer stay in step without
            // any waiting.
            value = timer * ratio;
            return true;
        }
        const auto it = msrs.find(msr);
        // An unlisted register fails like a faulting one; the tests use 0x3A for this.
        if (it == msrs.end()) return false;
        value = it->second;
        return true;
    }
    bool WriteMsr(int cpu, std::uint32_t msr, std::uint64_t value) override {
        lastCpu = cpu;
        writes.push_back({msr, 8, value});
        return true;
    }
    bool ReadPort(std::uint16_t port, int width, std::uint32_t& value) override {
        lastWidth = width;
        // With timerFails set, the read falls through to the map, which has no entry for this
        // port, and so fails.
        if (port == kTimerPort && !timerFails) {
            // Only the low 24 bits are shown, as on a 24-bit PM timer. The field itself counts on
            // in 64 bits, so the timed register doesn't wrap together with the timer.
            value = static_cast<std::uint32_t>(timer & 0xFFFFFF);
            // Moves after the value is taken, so the first read returns the starting value.
            timer += step;
            return true;
        }
        const auto it = ports.find(port);
        if (it == ports.end()) return false;
        value = it->second;  // unmasked: the request keeps the width's bits
        return true;
    }
    bool WritePort(std::uint16_t port, int width, std::uint32_t value) override {
        writes.push_back({port, width, value});
        return true;
    }
    bool ReadPhysical(std::uint64_t address, void* buffer, std::uint32_t size) override {
        // The test for an address below the base comes first, since the subtraction would wrap
        // otherwise. A read has to fit completely: the 8 bytes at 0xF0000 can be read, but nothing
        // at 0x100000.
        if (address < memoryBase || address - memoryBase + size > memory.size()) return false;
        std::memcpy(buffer, memory.data() + (address - memoryBase), size);
        return true;
    }
    bool WritePhysicalDword(std::uint64_t address, std::uint32_t value) override {
        writes.push_back({address, 4, value});
        return true;
    }
    std::uint32_t ReadPciConfig(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                                std::uint32_t offset, void* buffer, std::uint32_t length) override {
        // Logged before the function is checked, so tests can tell "asked and found nothing" from
        // "never asked".
        pciCalls.push_back({bus, device, function, offset, length});
        if (bus != 0 || device != 3 || function != 0 || offset >= config.size()) return 0;
        // The offset is known to be inside config, so the difference can't wrap. A read at 0xF8 is
        // cut to the last 8 of the 256 bytes.
        const std::uint32_t n = std::min<std::uint32_t>(length, config.size() - offset);
        std::memcpy(buffer, config.data() + offset, n);
        return n;
    }
    std::uint32_t WritePciConfig(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                                 std::uint32_t offset, const void* buffer,
                                 std::uint32_t length) override {
        // Unlike a read, a write that would run past the end is not shortened but transfers
        // nothing.
        if (bus != 0 || device != 3 || function != 0 || offset + length > config.size()) return 0;
        std::memcpy(config.data() + offset, buffer, length);
        return length;
    }
    std::uint32_t Version() override { return version; }
    std::uint32_t LastError() override { return error; }

    // The halves of register 0x10 differ, so an answer with high and low swapped is noticed.
    std::map<std::uint32_t, std::uint64_t> msrs{
        {0x10, 0x0000000A12345678}, {0x1A0, 0x850089}, {0x199, 0xFFFFFFFFFFFFFFFF}};
    // The bits above the low word are set, so an answer not cut to the requested width is noticed
    // too.
    std::map<std::uint16_t, std::uint32_t> ports{{0x70, 0x1234ABCD}};
    std::vector<Write> writes;
    std::vector<std::array<std::uint32_t, 5>> pciCalls;
    std::uint64_t memoryBase = 0xF0000;
    std::vector<unsigned char> memory = {'_', 'S', 'M', '_', 0x1F, 0x02, 0x07, 0x00};
    std::vector<unsigned char> config = std::vector<unsigned char>(256, 0);
    // ratio is how far the timed register moves per timer tick, and step how many ticks pass with
    // each timer read. Both are 0 until a rate test sets them.
    std::uint64_t timer = 0, ratio = 0;
    std::uint32_t step = 0;
    bool timerFails = false;
    std::uint32_t version = driver::kDriverVersion;
    // What the server asks for after a failed access. Tests change it to see whether it is passed
    // on.
    std::uint32_t error = driver::kErrorGenFailure;
    int lastCpu = -1, lastWidth = 0;
};

// bytes is four longer than the answer buffer the server was told about, and those four must keep
// their filling.
struct Answer {
    bool ok;
    std::uint32_t error, returned;
    std::vector<unsigned char> bytes;
    std::uint32_t Word(std::size_t i) const {
        const unsigned char* p = bytes.data() + 4 * i;
        // Built from single bytes, so the result doesn't depend on the host's byte order or on
        // alignment.
        return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
    }
    std::vector<std::uint32_t> Words() const {
        std::vector<std::uint32_t> words;
        // Goes by the returned size and not the buffer's, so an answer of the wrong length has the
        // wrong number of words.
        for (std::size_t i = 0; i < returned / 4; ++i) words.push_back(Word(i));
        return words;
    }
};

// Serves one request whose input record is `in`, written little-endian byte by byte.
Answer Serve(driver::Hardware& hw, std::uint32_t code, const std::vector<std::uint32_t>& in,
             std::uint32_t outSize = 8, std::uint32_t inSize = ~0u, int cpu = 0) {
    std::vector<unsigned char> input;
    for (std::uint32_t w : in)
        for (int i = 0; i < 4; ++i) input.push_back(static_cast<unsigned char>(w >> (8 * i)));
    // The default stands for the real length of the record. Passing a smaller number announces a
    // short record while the bytes behind it still exist.
    if (inSize == ~0u) inSize = static_cast<std::uint32_t>(input.size());
    // The result fields and the buffer start with marker values, so whatever the server leaves
    // unwritten stands out.
    Answer a{false, 0xDEAD, 0xDEAD, std::vector<unsigned char>(outSize + 4, 0xAA)};
    // A request without input passes a null pointer, as the version query does.
    a.ok = driver::ServeRequest(hw, cpu, code, input.empty() ? nullptr : input.data(), inSize,
                                a.bytes.data(), outSize, &a.returned, &a.error);
    return a;
}

std::uint32_t High(const void* p) {
    // Buffer addresses travel as two 32-bit words, and High and Low split them. The shift by 32
    // needs a 64-bit pointer type.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p) >> 32);
}
std::uint32_t Low(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The input and the expected answer are both lists of 32-bit words. outSize is in bytes and must
// be four times the number of answer words, as the returned size is compared with it.
struct LayoutCase {
    const char* name;
    std::uint32_t code;
    std::vector<std::uint32_t> in;
    std::uint32_t outSize;
    std::vector<std::uint32_t> answer;
};

TEST(RequestRecords, AnswerWithTheTablesLayout) {
    // The register write takes the high half before the low one, but the answers give low before
    // high. The words 0x87654321 and 0x22222222 come from the server and are not leftovers,
    // because the buffer was filled with 0xAA.
    const LayoutCase cases[] = {
        {"ReadMsr low then high", driver::kReadMsr, {0x10}, 8, {0x12345678, 0x0000000A}},
        {"WriteMsr echoes low, high",
         driver::kWriteMsr,
         {0x1A0, 0x4, 0x850089},
         8,
         {0x850089, 0x4}},
        {"ReadPortByte", driver::kReadPortByte, {0x70}, 8, {0xCD, 0x87654321}},
        {"ReadPortWord", driver::kReadPortWord, {0x70}, 8, {0xABCD, 0x87654321}},
        {"ReadPortDword", driver::kReadPortDword, {0x70}, 8, {0x1234ABCD, 0x87654321}},
        {"WritePortByte", driver::kWritePortByte, {0x80, 0x55}, 8, {0x87654321, 0x87654321}},
        {"WritePortWord", driver::kWritePortWord, {0x80, 0x5566}, 8, {0x87654321, 0x87654321}},
        {"WritePortDword",
         driver::kWritePortDword,
         {0xCF8, 0x80001800},
         8,
         {0x87654321, 0x87654321}},
        {"WritePhysicalDword",
         driver::kWritePhysicalDword,
         {0x1, 0xFEE00000, 0xDEADBEEF},
         8,
         {0x22222222, 0xDEADBEEF}},
        {"GetDriverVersion takes no input", driver::kGetDriverVersion, {}, 4, {0x135}},
        {"ReleaseMapping", driver::kReleaseMapping, {0, 0xF0000, 16}, 8, {0, 0}},
        // A register of all ones is answered as read: the client decides.
        {"ReadMsr all ones", driver::kReadMsr, {0x199}, 8, {0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHardware hw;
        const Answer a = Serve(hw, c.code, c.in, c.outSize);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.returned, c.outSize);
        EXPECT_EQ(a.Words(), c.answer);
        // The first byte after the announced size.
        EXPECT_EQ(a.bytes[c.outSize], 0xAA) << "wrote past the answer";
    }
}

TEST(RequestRecords, WritesReachTheHardwareAsSent) {
    FakeHardware hw;
    // The last argument is the processor, which has to arrive unchanged at the backend.
    ASSERT_TRUE(Serve(hw, driver::kWriteMsr, {0x1A0, 0x4, 0x850089}, 8, ~0u, 3).ok);
    EXPECT_EQ(hw.lastCpu, 3);
    // A byte write keeps the low 8 bits, so 0x1FF arrives as 0xFF.
    ASSERT_TRUE(Serve(hw, driver::kWritePortByte, {0x80, 0x1FF}).ok);
    ASSERT_TRUE(Serve(hw, driver::kWritePortWord, {0x12080, 0x5566}).ok);  // 16-bit port number
    ASSERT_TRUE(Serve(hw, driver::kWritePhysicalDword, {0x1, 0xFEE00000, 0xDEADBEEF}).ok);
    // In order of the calls. The two register halves are joined to 0x0000000400850089, port
    // 0x12080 is cut to 0x2080, and the address halves 0x1 and 0xFEE00000 form 0x1FEE00000.
    const std::vector<FakeHardware::Write> expected = {{0x1A0, 8, 0x0000000400850089},
                                                       {0x80, 1, 0xFF},
                                                       {0x2080, 2, 0x5566},
                                                       {0x1FEE00000, 4, 0xDEADBEEF}};
    EXPECT_EQ(hw.writes, expected);
    ASSERT_TRUE(Serve(hw, driver::kReadPortWord, {0x70}).ok);
    EXPECT_EQ(hw.lastWidth, 2);
}

TEST(RequestRecords, VersionComesFromTheBackend) {
    FakeHardware hw;
    // Differs from the driver's own constant 0x135, so answering with that constant would fail.
    hw.version = 0x134;
    EXPECT_EQ(Serve(hw, driver::kGetDriverVersion, {}, 4).Words(),
              std::vector<std::uint32_t>{0x134});
}

TEST(RequestRecords, ShortRecordsFailWithInsufficientBuffer) {
    // The smallest input and output sizes, in bytes, that each request accepts.
    struct Size {
        std::uint32_t code, in, out;
    };
    const Size sizes[] = {{driver::kReadMsr, 4, 8},
                          {driver::kWriteMsr, 12, 8},
                          {driver::kReadPortByte, 4, 8},
                          {driver::kWritePortByte, 8, 8},
                          {driver::kReadPortWord, 4, 8},
                          {driver::kWritePortWord, 8, 8},
                          {driver::kReadPortDword, 4, 8},
                          {driver::kWritePortDword, 8, 8},
                          {driver::kReadPhysicalMemory, 20, 8},
                          {driver::kWritePhysicalDword, 12, 8},
                          {driver::kGetDriverVersion, 0, 4},
                          {driver::kReadPciConfig, 28, 4},
                          {driver::kWritePciConfig, 28, 4},
                          {driver::kReleaseMapping, 12, 8},
                          {driver::kMeasureMsrRate, 8, 8}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << std::hex << s.code);
        FakeHardware hw;
        // One word more than the record needs, so the memory is always long enough and only the
        // announced size is short. The fill value 0x10 names a register the fake has, so a bad
        // register can't be the reason for the failure.
        const std::vector<std::uint32_t> in(s.in / 4 + 1, 0x10);
        // The version query has no input, and 0 - 1 would wrap to the largest size.
        if (s.in != 0) {
            const Answer shortIn = Serve(hw, s.code, in, s.out, s.in - 1);
            EXPECT_FALSE(shortIn.ok);
            EXPECT_EQ(shortIn.error, driver::kErrorInsufficientBuffer);
            EXPECT_EQ(shortIn.returned, 0u);
        }
        const Answer shortOut = Serve(hw, s.code, in, s.out - 1, s.in);
        EXPECT_FALSE(shortOut.ok);
        EXPECT_EQ(shortOut.error, driver::kErrorInsufficientBuffer);
        EXPECT_EQ(shortOut.returned, 0u);
        // The sizes have to be checked before anything is accessed, or a failed request would
        // still have had an effect.
        EXPECT_TRUE(hw.writes.empty() && hw.pciCalls.empty()) << "short request reached hardware";
    }
}

TEST(RequestRecords, UnservedCodesFailAsInvalidFunction) {
    const std::uint32_t codes[] = {driver::kReadIA64IdRegisters,
                                   driver::kCallPal,
                                   driver::RequestCode(0x907),
                                   driver::RequestCode(0x91A),
                                   0,
                                   driver::kVxdReadMsr};
    for (std::uint32_t code : codes) {
        FakeHardware hw;
        // Seven words are the longest record any served request takes, so the failure comes from
        // the code and not from the size.
        const Answer a = Serve(hw, code, {0, 0, 0, 0, 0, 0, 0}, 8);
        EXPECT_FALSE(a.ok) << std::hex << code;
        EXPECT_EQ(a.error, driver::kErrorInvalidFunction);
    }
}

TEST(RequestRecords, HardwareFaultsFailWithTheBackendsError) {
    FakeHardware hw;
    Answer a = Serve(hw, driver::kReadMsr, {0x3A});  // no such register
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, driver::kErrorGenFailure);
    // A backend error other than the default has to reach the client unchanged.
    hw.error = 5;
    a = Serve(hw, driver::kReadPortDword, {0x60});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, 5u);
    hw.error = 0;  // a backend that says nothing still makes a failure
    a = Serve(hw, driver::kReadMsr, {0x3A});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, driver::kErrorGenFailure);
}

TEST(PhysicalRead, CopiesIntoTheCallersBuffer) {
    FakeHardware hw;
    std::array<unsigned char, 8> buffer{};
    // The record is address high, address low, size, buffer high, buffer low. The data goes
    // straight to that buffer and not into the answer.
    const Answer a = Serve(hw, driver::kReadPhysicalMemory,
                           {0, 0xF0000, 8, High(buffer.data()), Low(buffer.data())});
    ASSERT_TRUE(a.ok) << a.error;
    // The answer carries a fixed word and the low half of the buffer's address, not the bytes
    // read.
    EXPECT_EQ(a.Words(), (std::vector<std::uint32_t>{0x22222222, Low(buffer.data())}));
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.end()), hw.memory);
}

TEST(PhysicalRead, RefusesEmptyOrNullOrFaultingReads) {
    FakeHardware hw;
    std::array<unsigned char, 8> buffer{};
    // The wrapping case starts at 0xFFFFFFFFFFFFFFFE, where 4 more bytes would end at 2.
    const std::vector<std::vector<std::uint32_t>> bad = {
        {0, 0xF0000, 0, High(buffer.data()), Low(buffer.data())},              // size 0
        {0, 0xF0000, 4, 0, 0},                                                 // null buffer
        {0xFFFFFFFF, 0xFFFFFFFE, 4, High(buffer.data()), Low(buffer.data())},  // wraps
        {0, 0x100000, 4, High(buffer.data()), Low(buffer.data())},             // not mapped
    };
    for (const auto& in : bad) {
        const Answer a = Serve(hw, driver::kReadPhysicalMemory, in);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.returned, 0u);
    }
}

TEST(PciConfig, ReadsWritesAndReportsMissingFunctions) {
    FakeHardware hw;
    hw.config[0] = 0x86, hw.config[1] = 0x80, hw.config[2] = 0x57, hw.config[3] = 0x0D;
    std::array<unsigned char, 4> id{};
    Answer a =
        Serve(hw, driver::kReadPciConfig, {0, 3, 0, 0, 4, High(id.data()), Low(id.data())}, 4);
    ASSERT_TRUE(a.ok);
    // The answer is the number of bytes transferred; the configuration bytes themselves go to the
    // caller's buffer.
    EXPECT_EQ(a.Words(), std::vector<std::uint32_t>{4});
    EXPECT_EQ(id, (std::array<unsigned char, 4>{0x86, 0x80, 0x57, 0x0D}));

    const std::array<unsigned char, 2> command{0x07, 0x01};
    a = Serve(hw, driver::kWritePciConfig,
              {0, 3, 0, 4, 2, High(command.data()), Low(command.data())}, 4);
    EXPECT_EQ(a.Words(), std::vector<std::uint32_t>{2});
    EXPECT_EQ(hw.config[4], 0x07);
    EXPECT_EQ(hw.config[5], 0x01);

    // No such function: the request succeeds with nothing transferred.
    id.fill(0x5A);
    a = Serve(hw, driver::kReadPciConfig, {0, 4, 0, 0, 4, High(id.data()), Low(id.data())}, 4);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.Words(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(id[0], 0x5A);
}

TEST(PciConfig, BoundsTheRangeAndRejectsANullBuffer) {
    FakeHardware hw;
    std::array<unsigned char, 16> buffer{};
    // Device and function go into the slot number's bit fields.
    Answer a = Serve(hw, driver::kReadPciConfig,
                     {0, 0x23, 8, 0xF8, 0xFFFFFFF0, High(buffer.data()), Low(buffer.data())}, 4);
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(hw.pciCalls.size(), 1u);
    // The slot number has 5 bits for the device and 3 for the function, so 0x23 becomes 3 and 8
    // becomes 0. The length is cut to what is left of 4096 bytes after 0xF8, which is 3848.
    EXPECT_EQ(hw.pciCalls[0], (std::array<std::uint32_t, 5>{0, 3, 0, 0xF8, 4096 - 0xF8}));
    EXPECT_EQ(a.Words(), std::vector<std::uint32_t>{8});  // the store ends at 256
    // Outside a function's 4 KiB, or a bus the slot cannot name: nothing, and no call.
    for (const std::vector<std::uint32_t>& in :
         {std::vector<std::uint32_t>{0, 3, 0, 4096, 4, High(buffer.data()), Low(buffer.data())},
          std::vector<std::uint32_t>{256, 3, 0, 0, 4, High(buffer.data()), Low(buffer.data())}}) {
        a = Serve(hw, driver::kReadPciConfig, in, 4);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.Words(), std::vector<std::uint32_t>{0});
    }
    // Still the one call from above: both ranges were dropped before the backend was asked.
    EXPECT_EQ(hw.pciCalls.size(), 1u);
    a = Serve(hw, driver::kWritePciConfig, {0, 3, 0, 0, 4, 0, 0}, 4);
    EXPECT_FALSE(a.ok);
    // A null buffer is an error, unlike a missing function, which succeeds with 0 bytes.
    EXPECT_EQ(a.error, driver::kErrorInvalidParameter);
}

float RateOf(const Answer& a) {
    float rate;
    // The second answer word holds the bits of a float. Copying them avoids reading the bytes
    // through a pointer of another type.
    std::memcpy(&rate, a.bytes.data() + 4, sizeof rate);
    return rate;
}

TEST(MeasureMsrRate, GivesTheRegistersRateAgainstThePmTimer) {
    // The register counts 1000 per PM timer tick: 1000 x 3.579545 MHz. The timer moves
    // 1000 ticks a read: start, 15 polls to 15000, final read at 16000.
    FakeHardware hw;
    hw.ratio = 1000;
    hw.step = 1000;
    // Far enough below 0xFFFFFF that the 16000 ticks of the measurement don't wrap.
    hw.timer = 0x123456;
    const Answer a = Serve(hw, driver::kMeasureMsrRate, {kTimerPort, kTimedMsr});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.returned, 8u);
    EXPECT_EQ(a.Word(0), 0u);
    // 16000 ticks move the register by 16,000,000, and 16,000,000 / 16000 x 3.579545 = 3579.545.
    EXPECT_FLOAT_EQ(RateOf(a), 3579.545f);
    // The timer has to be read as a full dword.
    EXPECT_EQ(hw.lastWidth, 4);
}

TEST(MeasureMsrRate, CorrectsAWrapOfTheTimer) {
    // Starting 5000 ticks before the 24-bit wrap: a reading below the start gets 0xFFFFFF
    // added, one tick short of the period, so 17000 true ticks measure as 16999 (the poll
    // needs one more read to pass 15000 after the wrap).
    FakeHardware hw;
    hw.ratio = 1000;
    hw.step = 1000;
    hw.timer = 0xFFFFFF - 5000;
    const Answer a = Serve(hw, driver::kMeasureMsrRate, {kTimerPort, kTimedMsr});
    ASSERT_TRUE(a.ok) << a.error;
    // The register really moved by 17000 x 1000, but it is divided by 16999 ticks, so about
    // 3579.756 comes out instead of 3579.545.
    EXPECT_FLOAT_EQ(RateOf(a), static_cast<float>(17000.0 * 1000 / 16999 * 3.579545));
}

TEST(MeasureMsrRate, FailsInsteadOfHanging) {
    struct Case {
        const char* name;
        std::uint32_t step;
        bool timerFails;
        std::uint32_t msr;
    };
    // With a step of 0 the measurement can never reach its 15000 ticks, so the server must stop
    // polling by itself. The other two cases fail on a read, the last one because the fake has no
    // register 0x3A.
    const Case cases[] = {{"timer stands still", 0, false, kTimedMsr},
                          {"timer read fails", 1000, true, kTimedMsr},
                          {"register read fails", 1000, false, 0x3A}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHardware hw;
        hw.step = c.step;
        hw.timerFails = c.timerFails;
        // The steady clock is not affected by changes to the system time.
        const auto begin = std::chrono::steady_clock::now();
        const Answer a = Serve(hw, driver::kMeasureMsrRate, {kTimerPort, c.msr});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error, driver::kErrorGenFailure);
        // A generous upper limit. It checks that the request ends, not how fast it is.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    }
}

}  // namespace
