/*
 * Checks what the driver client sends for each request and how it turns the answer into a result.
 * The base fixture loads the client and acquires the device, the fake records each call, and a
 * replaceable answer function plays the driver. Release in the middle of a test creates the state
 * without a device, and Acquire has to follow before requests go out again. A derived fixture
 * answers port requests from a 256-byte configuration space read from a dump, and a further one
 * runs the client under the Windows 9x platform id, where codes and records differ.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "access/km_driver.h"
#include "driver/requests.h"
#include "tests/access/fake_platform.h"

namespace {

using Fields = std::vector<std::uint32_t>;
// What a failed dword read leaves behind. Tests also send it as a genuine answer, to pin down when
// the client still counts it as success.
constexpr std::uint32_t kOnes = 0xFFFFFFFFu;

// A client inside its transaction on the fake device.
class Requests : public ::testing::Test {
protected:
    void SetUp() override { Open(platform::kPlatformNT); }
    // The platform id has to be set before Load, because the client member already exists by then
    // and takes its platform from the fake during Load. With deviceAlways the device opens at
    // once, so extract can be 0 and no image ids are needed.
    void Open(std::uint32_t platformId) {
        p.version.platformId = platformId;
        p.deviceAlways = true;
        int code = -1;
        ASSERT_EQ(client.Load("\\tmp\\", code, 0), 1);
        ASSERT_EQ(client.Acquire(code, 2000), 1);
        ASSERT_TRUE(client.IsDeviceOpen());
    }
    // Every request answers these two fields.
    void AnswerWith(Fields answer) {
        // The answer is captured by value, since the function runs long after AnswerWith has
        // returned. The copy is cut to the caller's output size: two dwords answered to a 4-byte
        // request deliver only the first.
        p.answer = [answer](const fake::Call& c, void* out) {
            std::memcpy(out, answer.data(), std::min<std::size_t>(answer.size() * 4, c.outSize));
            return true;
        };
    }
    // Without an answer function a request fails, but the fake still records it in calls. This is
    // also the state a test of the base fixture starts in.
    void FailEveryRequest() { p.answer = nullptr; }

    fake::Installed fake;
    fake::FakePlatform& p = fake.p;
    CKMDriver client;
};

// Requests carry a pointer as two dwords, high half first: 0x00007FFC12345678 goes out as 0x7FFC
// and 0x12345678. The shift by 32 needs a 64-bit host.
std::uint32_t High(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer) >> 32);
}
std::uint32_t Low(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Fixes the exact request behind each client method: control code, input dwords and output size.
// The codes are written as numbers, so they do not follow a change to the constants in
// driver/requests.h.
TEST_F(Requests, CodesAndRecords) {
    unsigned char buffer[16];
    struct Case {
        const char* what;
        std::function<int(CKMDriver&)> run;
        std::uint32_t code;
        Fields in;
        std::uint32_t outSize;
    };
    std::uint32_t high = 0, low = 0, dword = 0;
    std::uint16_t word = 0;
    std::uint8_t byte = 0;
    int count = 0;
    // Some arguments are chosen to show a conversion. WritePortByte cuts 0x1234 to 0x34,
    // WritePortWord cuts 0x12345678 to 0x5678, and ReleaseMapping splits 0x1FED00000 into 0x1 and
    // 0xFED00000. WriteMSR sends the high half before the low one.
    const Case cases[] = {
        {"ReadMSR", [&](CKMDriver& c) { return c.ReadMSR(0x1A0, high, low); }, 0x9C402400, {0x1A0}, 8},
        {"WriteMSR", [](CKMDriver& c) { return c.WriteMSR(0x199, 0x12, 0x1F00); }, 0x9C402424,
         {0x199, 0x12, 0x1F00}, 8},
        {"ReadPortByte", [&](CKMDriver& c) { return c.ReadPortByte(0x70, byte); }, 0x9C402404, {0x70}, 8},
        {"ReadPortWord", [&](CKMDriver& c) { return c.ReadPortWord(0x808, word); }, 0x9C40240C, {0x808}, 8},
        {"ReadPortDword", [&](CKMDriver& c) { return c.ReadPortDword(0x808, dword); }, 0x9C402414,
         {0x808}, 8},
        {"WritePortByte", [](CKMDriver& c) { return c.WritePortByte(0x80, 0x1234); }, 0x9C402408,
         {0x80, 0x34}, 8},
        {"WritePortWord", [](CKMDriver& c) { return c.WritePortWord(0x80, 0x12345678); }, 0x9C402410,
         {0x80, 0x5678}, 8},
        {"WritePortDword", [](CKMDriver& c) { return c.WritePortDword(0xCF8, 0x80000000); },
         0x9C402418, {0xCF8, 0x80000000}, 8},
        {"ReadPhysicalMemory",
         [&](CKMDriver& c) { return c.ReadPhysicalMemory(0x1, 0xFED00000, 16, buffer); }, 0x9C402420,
         {0x1, 0xFED00000, 16, High(buffer), Low(buffer)}, 8},
        {"WritePhysicalDword", [](CKMDriver& c) { return c.WritePhysicalDword(0, 0xFED000F0, 7); },
         0x9C402430, {0, 0xFED000F0, 7}, 8},
        {"GetDriverVersion", [&](CKMDriver& c) { return c.GetDriverVersion(dword); }, 0x9C402438, {}, 4},
        {"ReadPCIConfig", [&](CKMDriver& c) { return c.ReadPCIConfig(0xFF, 3, 4, 0x40, 16, buffer); },
         0x9C402448, {0xFF, 3, 4, 0x40, 16, High(buffer), Low(buffer)}, 4},
        {"WritePCIConfig", [&](CKMDriver& c) { return c.WritePCIConfig(0, 0x18, 3, 0x8C, 4, buffer); },
         0x9C40244C, {0, 0x18, 3, 0x8C, 4, High(buffer), Low(buffer)}, 4},
        {"ReleaseMapping", [](CKMDriver& c) { return c.ReleaseMapping(0x1FED00000ull, 0x400); },
         0x9C402460, {0x1, 0xFED00000, 0x400}, 8},
        {"ReadIA64IdRegisters", [&](CKMDriver& c) { return c.ReadIA64IdRegisters(0x2000, count); },
         0x9C402440, {0x2000}, 8},
        {"CallPAL", [](CKMDriver& c) { return c.CallPAL(0x3000); }, 0x9C402444, {0x3000}, 8},
        {"MeasureMSRRate", [](CKMDriver& c) { return c.MeasureMSRRate(3579545.0, 0x808, 0xE7) > 0; },
         0x9C402464, {0x808, 0xE7}, 8},
    };
    // The second answered dword doubles as a float for MeasureMSRRate, whose row needs a rate
    // above 0. 100.0f has the bits 0x42C80000, which the other reads simply take as a number.
    float rate = 100.0f;
    std::uint32_t rateBits;
    std::memcpy(&rateBits, &rate, 4);
    AnswerWith({0x11223344, rateBits});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so that a size of 1 means exactly one request for one method call.
        p.calls.clear();
        EXPECT_EQ(c.run(client), 1);
        ASSERT_EQ(p.calls.size(), 1u);
        EXPECT_EQ(p.calls[0].code, c.code);
        EXPECT_EQ(p.calls[0].in, c.in);
        EXPECT_EQ(p.calls[0].outSize, c.outSize);
    }
    // The lambdas wrote into these shared variables. The first answered dword is the low half of
    // an MSR and the second the high half; narrower reads keep the low bits, so 0x11223344 gives
    // 0x44 as a byte and 0x3344 as a word.
    EXPECT_EQ(low, 0x11223344u);
    EXPECT_EQ(high, rateBits);
    EXPECT_EQ(byte, 0x44);
    EXPECT_EQ(word, 0x3344);
    EXPECT_EQ(dword, 0x11223344u);  // the version, read last
    EXPECT_EQ(count, 4);
}

// A read into a T, seen through a 64-bit value that carries the caller's sentinel in.
template <class T, class F>
std::function<int(CKMDriver&, std::uint64_t&)> Widened(F read) {
    // The sentinel 0x5A fits every T used here, so an untouched value comes back as 0x5A. A preset
    // comes back zero-extended: a byte read yields 0xFF, not 64 one bits, which is why the table
    // lists the ones for each width.
    return [read](CKMDriver& c, std::uint64_t& v) {
        T narrow = static_cast<T>(v);
        const int r = read(c, narrow);
        v = narrow;
        return r;
    };
}

// Reads by presets: without a device the caller's value stays (except the helpers that
// preset first); a failing request leaves all ones.
TEST_F(Requests, PresetsMatrix) {
    struct Case {
        const char* what;
        std::function<int(CKMDriver&, std::uint64_t&)> read;
        std::uint64_t ones;
        bool presetWithoutDevice;
    };
    const Case cases[] = {
        {"ReadMSR",
         [](CKMDriver& c, std::uint64_t& v) {
             // The two halves of the MSR travel in one 64-bit value, so the sentinel arrives as
             // high 0 and low 0x5A, and a failure has to turn both halves into ones.
             std::uint32_t h = static_cast<std::uint32_t>(v >> 32), l = static_cast<std::uint32_t>(v);
             const int r = c.ReadMSR(0x10, h, l);
             v = std::uint64_t{h} << 32 | l;
             return r;
         },
         ~0ull, false},
        {"ReadPortByte", Widened<std::uint8_t>([](CKMDriver& c, auto& v) { return c.ReadPortByte(0x71, v); }),
         0xFF, false},
        {"ReadPortWord", Widened<std::uint16_t>([](CKMDriver& c, auto& v) { return c.ReadPortWord(0x71, v); }),
         0xFFFF, false},
        {"ReadPortDword", Widened<std::uint32_t>([](CKMDriver& c, auto& v) { return c.ReadPortDword(0x71, v); }),
         kOnes, false},
        {"GetDriverVersion", Widened<std::uint32_t>([](CKMDriver& c, auto& v) { return c.GetDriverVersion(v); }),
         kOnes, false},
        {"ReadPhysicalByte",
         Widened<std::uint8_t>([](CKMDriver& c, auto& v) { return c.ReadPhysicalByte(0, 0xF0000, 0x10, v); }),
         0xFF, true},
        {"ReadPhysicalDword",
         Widened<std::uint32_t>([](CKMDriver& c, auto& v) { return c.ReadPhysicalDword(0, 0xF0000, 0x10, v); }),
         kOnes, true},
        {"ReadConfigByPorts",
         Widened<std::uint32_t>([](CKMDriver& c, auto& v) { return c.ReadConfigByPorts(0, 0, 0, 0, v); }),
         kOnes, true},
    };
    // Each row runs twice: with the device open and the request failing, then with the device
    // closed. The second pass must also send nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailEveryRequest();
        std::uint64_t value = 0x5A;
        EXPECT_EQ(c.read(client, value), 0);
        EXPECT_EQ(value, c.ones) << "failing request";

        client.Release();  // no device
        p.calls.clear();
        value = 0x5A;
        EXPECT_EQ(c.read(client, value), 0);
        EXPECT_EQ(value, c.presetWithoutDevice ? c.ones : 0x5Au) << "no device";
        EXPECT_TRUE(p.calls.empty());
        int code = -1;
        // Opens the device again for the next row, whose first pass would otherwise test the case
        // without a device.
        ASSERT_EQ(client.Acquire(code, 2000), 1);
    }
}

// A successful device call alone is not enough: the client also judges the answer. A register
// whose low half is all ones is still valid as long as its high half is not, so ReadMSR fails only
// when both are.
TEST_F(Requests, AllOnesSuccessRules) {
    std::uint32_t high = 0, low = 0;
    AnswerWith({kOnes, kOnes});
    EXPECT_EQ(client.ReadMSR(0x17, high, low), 0);  // both halves all ones
    EXPECT_EQ(client.WriteMSR(0x199, 0, kOnes), 0);  // the echoed low half is all ones
    AnswerWith({kOnes, 0});
    EXPECT_EQ(client.ReadMSR(0x17, high, low), 1);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, kOnes);
    // The PCI requests answer with a byte count, and a count of 0 is failure even though the call
    // itself went through.
    AnswerWith({0, 0});  // no bytes transferred
    unsigned char buffer[4];
    EXPECT_EQ(client.ReadPCIConfig(0, 0, 0, 0, 4, buffer), 0);
    EXPECT_EQ(client.WritePCIConfig(0, 0, 0, 0, 4, buffer), 0);
}

// The fake stands ready to answer, so the result 0 together with the empty call list shows that
// the size is refused before a request is built.
TEST_F(Requests, ZeroSizeFailsWithoutARequest) {
    AnswerWith({0x22222222, 0});
    unsigned char buffer[4];
    EXPECT_EQ(client.ReadPhysicalMemory(0, 0xF0000, 0, buffer), 0);
    EXPECT_EQ(client.ReleaseMapping(0xF0000, 0), 0);
    EXPECT_TRUE(p.calls.empty());
}

// A driver whose ports 0xCF8/0xCFC reach one real function's configuration space.
class Mechanism1 : public Requests {
protected:
    // Serve takes over only after the base fixture has loaded and acquired, so trace holds nothing
    // but the test's own calls.
    void SetUp() override {
        Requests::SetUp();
        LoadConfig(std::string(VDX_FIXTURES) + "/access/x58-00-10.0.lspci");
        p.answer = [this](const fake::Call& c, void* out) { return Serve(c, static_cast<std::uint32_t*>(out)); };
    }
    void LoadConfig(const std::string& path) {
        std::ifstream file(path);
        ASSERT_TRUE(file) << path;
        std::string line;
        std::getline(file, line);  // the function's title
        while (std::getline(file, line)) {
            std::istringstream row(line);
            unsigned offset = 0, b = 0;
            char colon = 0;
            // std::hex stays set on the stream, so it applies to the bytes as well as to the
            // offset. A line without a leading hex offset puts the stream into its failed state,
            // and the loop below then stores nothing.
            row >> std::hex >> offset >> colon;
            // A row such as "00: 86 80 25 34" fills config[0] to config[3]. The bound drops rows
            // at offset 0x100 and above, and a short row ends the loop early.
            for (unsigned i = 0; i < 16 && row >> b && offset + i < sizeof config; ++i)
                config[offset + i] = static_cast<std::uint8_t>(b);
        }
    }
    // Plays the two ports: 0xCF8 reads and writes the latch, 0xCFC reads and writes the dword the
    // latch points to. It accepts the NT codes and the VxD codes alike, so both platforms can
    // share it.
    bool Serve(const fake::Call& c, std::uint32_t* out) {
        trace.push_back(c);
        // failAt is a zero-based call index, and the call is recorded before the check: with 2 the
        // third call fails and trace holds three entries.
        if (failAt >= 0 && static_cast<int>(trace.size()) == failAt + 1) return false;
        const bool read = c.code == driver::kReadPortDword || c.code == driver::kVxdReadPortDword;
        const bool write = c.code == driver::kWritePortDword || c.code == driver::kVxdWritePortDword;
        const std::uint32_t port = c.in.at(0);
        // Only the register bits of the latch count; bus, device and function are ignored, so any
        // address reaches the one function loaded. 0x8000F8AC selects offset 0xAC.
        std::uint32_t* data = reinterpret_cast<std::uint32_t*>(config + (latch & 0xFC));
        if (read) {
            out[0] = port == 0xCF8 ? latch : port == 0xCFC ? *data : kOnes;
            out[1] = driver::kPortMarker;
            return true;
        }
        // Any request other than a dword port access fails, which exposes a client that takes
        // another way.
        if (!write) return false;
        if (port == 0xCF8) latch = c.in.at(1);
        if (port == 0xCFC) *data = c.in.at(1);
        out[0] = out[1] = driver::kPortMarker;
        return true;
    }

    // Serve accesses the bytes through a dword pointer, so the array has to be aligned to 4.
    alignas(4) std::uint8_t config[256] = {};
    std::uint32_t latch = 0x8000F8AC;  // another user's address, left in the latch
    std::vector<fake::Call> trace;
    int failAt = -1;
};

TEST_F(Mechanism1, ReadsTheDwordAtTheAlignedAddressShifted) {
    std::uint32_t value = 0;
    // 00:10.0 of an X58 board: 8086:3425; 0x0C holds cache line 0x10, header type 0x80.
    ASSERT_EQ(client.ReadConfigByPorts(0, 0x10, 0, 0, value), 1);
    EXPECT_EQ(value, 0x34258086u);
    trace.clear();
    // Register 0x0E is read as the dword at 0x0C, which is 0x00800010, and shifted right by 8 * 2
    // bits, leaving 0x0080.
    ASSERT_EQ(client.ReadConfigByPorts(0, 0x10, 0, 0x0E, value), 1);
    EXPECT_EQ(value & 0xFF, 0x80u);       // header type: multi-function
    EXPECT_EQ(value >> 8 & 0xFF, 0x00u);  // BIST
    EXPECT_EQ(value, 0x0080u);
    // The sequence is save the latch, write the new address, read the data, put the saved address
    // back. Device 0x10 shifted by 11 gives 0x8000, hence 0x8000800C; the data port is read as a
    // whole at 0xCFC, not at 0xCFE.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0].in, (Fields{0xCF8}));
    EXPECT_EQ(trace[1].in, (Fields{0xCF8, 0x8000800C}));
    EXPECT_EQ(trace[2].in, (Fields{0xCFC}));
    EXPECT_EQ(trace[3].in, (Fields{0xCF8, 0x8000F8AC}));
    EXPECT_EQ(latch, 0x8000F8ACu);
}

TEST_F(Mechanism1, ConfigAddressMasksEveryField) {
    // Each field is cut to its width: bus 0xFF, device 0x1F, function 7, register 0xFE. The
    // register keeps bit 1, so aligning it to a dword is left to the callers.
    EXPECT_EQ(CKMDriver::ConfigAddress(0x1FF, 0x3F, 0xF, 0x1FE), 0x80FFFFFEu);
    // 0x18 << 11 is 0xC000 and 3 << 8 is 0x300; with register 0x8C and the enable bit that makes
    // 0x8000C38C.
    EXPECT_EQ(CKMDriver::ConfigAddress(0, 0x18, 3, 0x8C), 0x8000C38Cu);
}

TEST_F(Mechanism1, AFailedStepStopsTheSequence) {
    failAt = 2;  // the data read
    std::uint32_t value = 0;
    EXPECT_EQ(client.ReadConfigByPorts(0, 0x10, 0, 0, value), 0);
    EXPECT_EQ(value, kOnes);
    EXPECT_EQ(trace.size(), 3u);  // the saved address is not written back
}

// Offset 0x42 is refused before the ports are touched. The write at 0x40 takes the same four steps
// as a read, with the data write in third place.
TEST_F(Mechanism1, WritesOnlyAlignedDwordsAndRestoresTheLatch) {
    EXPECT_EQ(client.WriteConfigByPorts(0, 0x10, 0, 0x42, 0xAB), 0);
    EXPECT_TRUE(trace.empty());
    ASSERT_EQ(client.WriteConfigByPorts(0, 0x10, 0, 0x40, 0xCAFEF00D), 1);
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[2].in, (Fields{0xCFC, 0xCAFEF00D}));
    EXPECT_EQ(latch, 0x8000F8ACu);
    std::uint32_t stored;
    std::memcpy(&stored, config + 0x40, 4);
    EXPECT_EQ(stored, 0xCAFEF00Du);
}

TEST_F(Requests, MeasureMSRRate) {
    // Going through the driver's record type ties the order of the dwords, port then MSR, to its
    // field names.
    const driver::MsrRateIn expected{0x808, 0xE7};
    EXPECT_EQ(client.MeasureMSRRate(3579545.0, 0x808, 0xE7), -1.0f);  // failing request
    ASSERT_EQ(p.calls.size(), 1u);
    EXPECT_EQ(p.calls[0].in, (Fields{expected.port, expected.msr}));

    // The client scales the driver's figure by the caller's timer frequency over the nominal
    // 3579545 Hz. With 3579000 Hz, 3400 becomes about 3399.48.
    const float driverRate = 3400.0f;  // MHz against the nominal timer
    std::uint32_t bits;
    std::memcpy(&bits, &driverRate, 4);
    AnswerWith({0, bits});
    EXPECT_NEAR(client.MeasureMSRRate(3579545.0, 0x808, 0xE7), 3400.0f, 0.01f);
    // A timer running slower than nominal makes the same tick count mean more time.
    EXPECT_NEAR(client.MeasureMSRRate(3579000.0, 0x808, 0xE7), 3400.0 * 3579000.0 / 3579545.0,
                0.01);
    // The shift of about 0.52 is far above the tolerance of 0.01, so an unscaled figure fails the
    // check above as well; this line fixes the direction.
    EXPECT_LT(client.MeasureMSRRate(3579000.0, 0x808, 0xE7), 3400.0f);

    client.Release();
    p.calls.clear();
    EXPECT_EQ(client.MeasureMSRRate(3579545.0, 0x808, 0xE7), -1.0f);  // no device
    EXPECT_TRUE(p.calls.empty());
}

TEST_F(Requests, PhysicalByteAndDwordHelpers) {
    std::map<std::uint32_t, std::uint32_t> memory{{0x4, 0x11223344}, {0x1000, 0xAABBCCDD}};
    std::vector<Fields> writes;
    // A small memory of two dwords. Reads look up only the low address half and have to ask for
    // exactly 4 bytes, so a byte read must fetch the whole dword. Writes are only noted down and
    // do not change the memory.
    p.answer = [&](const fake::Call& c, void* out) {
        auto* answer = static_cast<std::uint32_t*>(out);
        if (c.code == driver::kReadPhysicalMemory) {
            const auto m = memory.find(c.in[1]);
            if (m == memory.end() || c.in[2] != 4) return false;
            // The data does not come back in the answer: the request carries the caller's buffer
            // address in two halves, and the driver's side writes straight into it.
            auto* target = reinterpret_cast<std::uint32_t*>(
                static_cast<std::uintptr_t>(driver::JoinAddress(c.in[3], c.in[4])));
            *target = m->second;
            answer[0] = driver::kMappingFresh;
            return true;
        }
        if (c.code != driver::kWritePhysicalDword) return false;
        writes.push_back(c.in);
        answer[0] = driver::kMappingFresh;
        return true;
    };
    std::uint8_t byte = 0;
    std::uint32_t dword = 0;
    ASSERT_EQ(client.ReadPhysicalByte(0, 0xFFFFFFFC, 8, byte), 1);  // base + offset wraps to 4
    EXPECT_EQ(byte, 0x44);
    ASSERT_EQ(client.ReadPhysicalDword(0, 0xFF0, 0x10, dword), 1);
    EXPECT_EQ(dword, 0xAABBCCDDu);
    // A byte write is a read, a change and a dword write: 0xAABBCCDD at 0x1000 gets its low byte
    // replaced by 0xEE, the low byte of 0x1EE.
    ASSERT_EQ(client.WritePhysicalByte(0, 0x800, 0x800, 0x1EE), 1);
    EXPECT_EQ(writes, (std::vector<Fields>{{0, 0x1000, 0xAABBCCEE}}));
    EXPECT_EQ(client.WritePhysicalByte(0, 0x2000, 0, 0x12), 0);  // unreadable: no write
    EXPECT_EQ(writes.size(), 1u);
    // The high address half is passed through and only the low half gets the offset. 0x1020 is not
    // in the map, so success shows that a dword write does not depend on a read.
    ASSERT_EQ(client.WritePhysicalDwordAt(2, 0x1000, 0x20, 5), 1);
    EXPECT_EQ(writes.back(), (Fields{2, 0x1020, 5}));
}

class Requests9x : public Mechanism1 {
protected:
    // Does not call the base SetUp, which would load the client as NT first. Serve is not
    // installed here either; a test that needs the ports sets it itself.
    void SetUp() override {
        Open(platform::kPlatformWin9x);
        LoadConfig(std::string(VDX_FIXTURES) + "/access/x58-00-10.0.lspci");
    }
};

// The VxD records carry only 32-bit addresses: the high half 0x1 given to both physical memory
// calls never reaches the request, and the buffer is passed as a single dword.
TEST_F(Requests9x, VxdCodesRecordsAndLocalAnswers) {
    AnswerWith({0x0000C0DE, 0x1});
    std::uint32_t high = 0, low = 0, version = 0;
    unsigned char buffer[8];
    ASSERT_EQ(client.ReadMSR(0x2A, high, low), 1);
    EXPECT_EQ(client.ReadPhysicalMemory(0x1, 0xF0000, 8, buffer), 1);
    EXPECT_EQ(client.WritePhysicalDword(0x1, 0xF0010, 9), 1);
    AnswerWith({kOnes, kOnes});
    EXPECT_EQ(client.WriteMSR(0x2A, 0, 5), 1);  // on 9x the call's success is enough
    // Counts all four requests since the start of the test; the indexes below follow the order of
    // the calls above.
    ASSERT_EQ(p.calls.size(), 4u);
    EXPECT_EQ(p.calls[0].code, driver::kVxdReadMsr);
    EXPECT_EQ(p.calls[0].outSize, 40u);
    EXPECT_EQ(p.calls[1].code, driver::kVxdReadPhysicalMemory);
    EXPECT_EQ(p.calls[1].in, (Fields{0xF0000, 8, Low(buffer)}));
    EXPECT_EQ(p.calls[1].outSize, 8u);
    EXPECT_EQ(p.calls[2].code, driver::kVxdWritePhysicalDword);
    EXPECT_EQ(p.calls[2].in, (Fields{0xF0010, 9}));
    EXPECT_EQ(p.calls[3].code, driver::kVxdWriteMsr);

    // From here on nothing may reach the device: the version comes from a constant in the client's
    // build, and the requests the VxD does not offer fail at once.
    p.calls.clear();
    int count = 0;
    EXPECT_EQ(client.GetDriverVersion(version), 1);
    EXPECT_EQ(version, driver::kDriverVersion);
    EXPECT_EQ(client.MeasureMSRRate(3579545.0, 0x808, 0x10), -1.0f);
    EXPECT_EQ(client.ReleaseMapping(0xF0000, 16), 0);
    EXPECT_EQ(client.ReadIA64IdRegisters(0x1000, count), 0);
    EXPECT_EQ(client.CallPAL(0x1000), 0);
    EXPECT_TRUE(p.calls.empty());
}

TEST_F(Requests9x, PciConfigWalksDwordsThroughThePorts) {
    p.answer = [this](const fake::Call& c, void* out) { return Serve(c, static_cast<std::uint32_t*>(out)); };
    unsigned char buffer[8];
    // The filler shows whether the read goes past the 6 bytes asked for; the last two must still
    // be 0xEE.
    std::memset(buffer, 0xEE, sizeof buffer);
    // 6 bytes: the second dword is cut to what the caller asked for.
    ASSERT_EQ(client.ReadPCIConfig(0, 0x10, 0, 0x08, 6, buffer), 1);
    const unsigned char expected[8] = {0x12, 0x00, 0x00, 0x08, 0x10, 0x00, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
    // Two dwords, at 0x08 and 0x0C, with four port calls each.
    EXPECT_EQ(trace.size(), 8u);
    EXPECT_EQ(trace[0].code, driver::kVxdReadPortDword);

    trace.clear();
    const std::uint32_t values[2] = {0x01020304, 0x05060708};
    EXPECT_EQ(client.WritePCIConfig(0, 0x10, 0, 0x40, 8, values), 1);
    EXPECT_EQ(std::memcmp(config + 0x40, values, 8), 0);
    // The ports are written in whole dwords, and 6 bytes would leave half of the second one
    // without data.
    EXPECT_EQ(client.WritePCIConfig(0, 0x10, 0, 0x40, 6, values), 0);  // partial dword refused
}

}  // namespace
