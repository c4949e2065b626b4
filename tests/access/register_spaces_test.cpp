// The register spaces against the simulated machine's PCI store: the driver's request,
// mechanism #1 and the PCI Express window must agree. The host bridge at 0:0.0 is the
// real RD890 of the pciutils sample (vendor 1002, device 5a13, header type 0x80).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "access/io_space.h"
#include "access/ravlo_sdk.h"
#include "access/register_spaces.h"
#include "tests/access/sim_library.h"

namespace {

class RegisterSpaces : public SimLibrary {
protected:
    void SetUp() override {
        Open("fx8350");
        ASSERT_NE(M().EcamBase(), 0u);
        window_ = new CMemoryIOSpace(static_cast<int>(M().EcamBase() >> 32), static_cast<int>(M().EcamBase()), -1);
        RavloSDK::GetInstance()->GetIOSpaceList()->Add(window_);
        express_ = std::make_unique<CPCIExpressRegisterSpace>(window_);
    }
    std::uint32_t ByRequest(int bus, int dev, int fn, int offset) {
        std::uint32_t v = 0;
        EXPECT_EQ(request_.ReadConfig(bus, dev, fn, offset, v), 1);
        return v;
    }

    CMemoryIOSpace* window_ = nullptr;
    CPCIRegisterSpace request_;
    CPCIRegisterSpace_2 ports_;
    std::unique_ptr<CPCIExpressRegisterSpace> express_;
};

TEST_F(RegisterSpaces, AllThreeRoadsReadTheSameHeader) {
    struct Case {
        int offset;
        std::uint32_t expected;  // from the dump; bits beyond the dword's end are not compared
        std::uint32_t mask;
    } cases[] = {
        {0x00, 0x5A131002, 0xFFFFFFFF},
        {0x08, 0x06000002, 0xFFFFFFFF},
        {0x0C, 0x00800000, 0xFFFFFFFF},
        {0x0E, 0x80, 0xFF},  // the header type, the dword at 0x0C shifted by 16
        {0x2C, 0xA71115D9, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset);
        std::uint32_t byPorts = 0, byWindow = 0;
        const std::uint32_t byRequest = ByRequest(0, 0, 0, c.offset);
        EXPECT_EQ(ports_.ReadConfig(0, 0, 0, c.offset, byPorts), 1);
        EXPECT_EQ(express_->ReadConfig(0, 0, 0, c.offset, byWindow), 1);
        EXPECT_EQ(byPorts & c.mask, c.expected);
        EXPECT_EQ(byWindow & c.mask, c.expected);
        EXPECT_EQ(byRequest & c.mask, c.expected);
    }
}

TEST_F(RegisterSpaces, ExtendedOffsetsNeedTheRequestOrTheWindow) {
    // F4x15C of the profile's node: 0x00000008.
    EXPECT_EQ(ByRequest(0, 0x18, 4, 0x15C), 0x8u);
    std::uint32_t v = 0;
    EXPECT_EQ(express_->ReadConfig(0, 0x18, 4, 0x15C, v), 1);
    EXPECT_EQ(v, 0x8u);
    // Mechanism #1 has eight offset bits: more must fail, not read F4x5C.
    v = 0;
    EXPECT_EQ(ports_.ReadConfig(0, 0x18, 4, 0x15C, v), 0);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_EQ(ports_.WriteConfig(0, 0x18, 4, 0x15C, 1), 0);
    EXPECT_EQ(ByRequest(0, 0x18, 4, 0x15C), 0x8u);
}

TEST_F(RegisterSpaces, UnalignedWritesFailAndWriteNothing) {
    const std::uint32_t before = ByRequest(0, 0x18, 3, 0xE8);
    EXPECT_EQ(ports_.WriteConfig(0, 0x18, 3, 0xE9, 0xFFFFFFFF), 0);
    EXPECT_EQ(express_->WriteConfig(0, 0x18, 3, 0xEA, 0xFFFFFFFF), 0);
    EXPECT_EQ(ByRequest(0, 0x18, 3, 0xE8), before);
    // Aligned ones land, whichever road.
    EXPECT_EQ(express_->WriteConfig(0, 0x18, 3, 0xE8, 0x00003011), 1);
    EXPECT_EQ(ByRequest(0, 0x18, 3, 0xE8), 0x00003011u);
    EXPECT_EQ(ports_.WriteConfig(0, 0x18, 3, 0xE8, 0x00003022), 1);
    EXPECT_EQ(ByRequest(0, 0x18, 3, 0xE8), 0x00003022u);
}

TEST_F(RegisterSpaces, ExtendedConfigurationByPortsOnceTheNorthbridgeAllowsIt) {
    AMD_K10_ECS_RegisterSpace ecs(0, 0x18);
    EXPECT_EQ(ecs.GetKind(), CRegisterSpace::kAMDExtended);
    EXPECT_EQ(ecs.Address(3, 0x1E4), 0x8100C3E4u);
    EXPECT_EQ(ecs.GetBase(), -1);
    std::uint32_t v = 0;
    // F3x8C bit 14 clear: the machine ignores the extended bits.
    EXPECT_EQ(ecs.ReadRegister(4, 0x15C, v), 1);
    EXPECT_EQ(v, ByRequest(0, 0x18, 4, 0x5C));
    const std::uint32_t control = ByRequest(0, 0x18, 3, 0x8C);
    ASSERT_EQ(request_.WriteConfig(0, 0x18, 3, 0x8C, control | 0x4000), 1);
    // F4x15C and F4x1B8 of the profile.
    EXPECT_EQ(ecs.ReadRegister(4, 0x15C, v), 1);
    EXPECT_EQ(v, 0x8u);
    EXPECT_EQ(ecs.ReadRegister(4, 0x1B8, v), 1);
    EXPECT_EQ(v, 0x00BE00FAu);
    EXPECT_EQ(ecs.WriteRegister(4, 0x15E, 0), 0);
    EXPECT_EQ(ecs.WriteRegister(4, 0x15C, 0x9), 1);
    EXPECT_EQ(ByRequest(0, 0x18, 4, 0x15C), 0x9u);
    // Mechanism #1 keeps its address register for its other users.
    std::uint32_t cf8 = 0;
    ASSERT_EQ(Driver().ReadPortDword(0xCF8, cf8), 1);
    EXPECT_EQ(cf8 & 0x80000000u, 0u);
}

TEST_F(RegisterSpaces, DwordRequestsGoThroughEachKindsOwnReads) {
    CPCIRequest r;
    EXPECT_EQ(r.kind, CIORequest::kPCIRequest);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.offset, -1);
    EXPECT_EQ(r.bus, -1);
    r.bus = 0, r.device = 0x18, r.function = 4, r.offset = 0x15C, r.code = CIORequest::kReadDword;
    EXPECT_EQ(request_.Execute(&r), 1);
    EXPECT_EQ(r.value, 0x8u);
    r.value = 0x1234;
    EXPECT_EQ(ports_.Execute(&r), 0);  // past 0xFF: the value stays
    EXPECT_EQ(r.value, 0x1234u);
    EXPECT_EQ(express_->Execute(&r), 0);  // the window does no dword requests
    r.offset = 0xE8, r.function = 3, r.code = CIORequest::kWriteDword, r.value = 0x3044;
    EXPECT_EQ(ports_.Execute(&r), 1);
    EXPECT_EQ(ByRequest(0, 0x18, 3, 0xE8), 0x3044u);
    r.code = 0x43;
    EXPECT_EQ(request_.Execute(&r), 0);
}

TEST_F(RegisterSpaces, BlockReadsOfAFunctionAgree) {
    // 0:18.4 lies 0xC4000 into the window: the whole location must be added to the base.
    std::unique_ptr<CPCIRequest> r(express_->CreateRequest());
    ASSERT_NE(r, nullptr);
    std::uint8_t byRequest[64], byPorts[64], byWindow[64];
    std::memset(byRequest, 0, sizeof byRequest);
    std::memset(byPorts, 0, sizeof byPorts);
    std::memset(byWindow, 0, sizeof byWindow);
    r->bus = 0, r->device = 0x18, r->function = 4, r->offset = 0, r->code = CIORequest::kReadBlock, r->value = 64;
    r->buffer = reinterpret_cast<std::uintptr_t>(byRequest);
    EXPECT_EQ(request_.Execute(r.get()), 1);
    r->buffer = reinterpret_cast<std::uintptr_t>(byPorts);
    EXPECT_EQ(ports_.Execute(r.get()), 1);
    r->buffer = reinterpret_cast<std::uintptr_t>(byWindow);
    r->offset = 0x40;  // the window's block starts at the function's first byte whatever the offset
    EXPECT_EQ(express_->Execute(r.get()), 1);
    EXPECT_EQ(std::memcmp(byRequest, byPorts, 64), 0);
    EXPECT_EQ(std::memcmp(byRequest, byWindow, 64), 0);
    std::uint32_t id = 0;
    std::memcpy(&id, byWindow, 4);
    EXPECT_EQ(id, 0x16041022u);
    // The port road writes no blocks.
    r->code = CIORequest::kWriteBlock;
    EXPECT_EQ(ports_.Execute(r.get()), 0);
    EXPECT_EQ(express_->Execute(r.get()), 0);
}

TEST_F(RegisterSpaces, PortBlockReadKeepsTheBytesItCouldNotRead) {
    std::uint8_t bytes[8];
    std::memset(bytes, 0xAB, sizeof bytes);
    CPCIRequest r;
    r.bus = 0, r.device = 0, r.function = 0, r.offset = 0xFC, r.code = CIORequest::kReadBlock, r.value = 8;
    r.buffer = reinterpret_cast<std::uintptr_t>(bytes);
    EXPECT_EQ(ports_.Execute(&r), 0);  // offsets 0x100 to 0x103 are beyond mechanism #1
    const std::uint32_t last = ByRequest(0, 0, 0, 0xFC);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], std::uint8_t(last >> (8 * i))) << i;
    for (int i = 4; i < 8; ++i) EXPECT_EQ(bytes[i], 0xAB) << i;
}

}  // namespace
