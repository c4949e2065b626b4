// The index/data pair and its system-wide lock.
#include <gtest/gtest.h>

#include <thread>

#include "access/io_space.h"
#include "access/ravlo_sdk.h"
#include "access/register_spaces.h"
#include "tests/access/sim_library.h"

namespace {

// Sets up an index/data pair at offsets 0 and 1 of a port space based at 0x2E. Open comes first,
// since the library must be up before its lists are used. Both spaces are added to those lists,
// which is how FindRegisterSpace can return the pair.
class IndexDataPair : public SimLibrary {
protected:
    void SetUp() override {
        Open("sandybridge");
        space_ = new CPortIOSpace(0x2E, -1);
        RavloSDK::GetInstance()->GetIOSpaceList()->Add(space_);
        pair_ = new CLPCRegisterSpace(space_, 0, 1);
        RavloSDK::GetInstance()->GetRegisterSpaceList()->Add(pair_);
    }
    CPortIOSpace* space_ = nullptr;
    CLPCRegisterSpace* pair_ = nullptr;
};

TEST_F(IndexDataPair, WritesAndReadsRegistersThroughIndexAndData) {
    EXPECT_EQ(pair_->GetKind(), CRegisterSpace::kIndexData);
    EXPECT_EQ(pair_->GetBase(), 0x2E);
    EXPECT_EQ(RavloSDK::GetInstance()->FindRegisterSpace(0, 0x2E, CRegisterSpace::kIndexData), pair_);
    EXPECT_EQ(pair_->WriteRegister(0x07, 0x0B), 1);
    std::uint8_t v = 0;
    EXPECT_EQ(pair_->ReadRegister(0x07, v), 1);
    EXPECT_EQ(v, 0x0B);
    // Requests: a read replaces only the value's low byte.
    CIORequest r;
    // Only the offset's low byte selects the register, so 0x107 reaches 0x07, and 0x12345600
    // becomes 0x1234560B.
    r.code = CIORequest::kRead, r.offset = 0x107, r.value = 0x12345600;
    EXPECT_EQ(pair_->Execute(&r), 1);
    EXPECT_EQ(r.value, 0x1234560Bu);
    // A dword write also stores just the low byte: 0xFF01 leaves 0x01 in the register.
    r.code = CIORequest::kWriteDword, r.offset = 0x30, r.value = 0xFF01;
    EXPECT_EQ(pair_->Execute(&r), 1);
    EXPECT_EQ(pair_->ReadRegister(0x30, v), 1);
    EXPECT_EQ(v, 0x01);
    r.code = 0x43;
    EXPECT_EQ(pair_->Execute(&r), 0);
}

TEST_F(IndexDataPair, GivesUpWhileAnotherThreadHoldsThePairLock) {
    // "Global\" because the platform presents itself as NT 6.1.
    ASSERT_TRUE(P().HoldMutex("Global\\Access_ISABUS.HTP.Method", 1600));
    std::uint8_t v = 0x5A;
    // The read gives up after about 1000 of the 1600 ms and leaves v untouched.
    EXPECT_EQ(pair_->ReadRegister(0x07, v), 0);
    EXPECT_EQ(v, 0x5A);
    // The holder lets go some 600 ms later; the next access waits for it and goes through.
    EXPECT_EQ(pair_->WriteRegister(0x07, 0x03), 1);
    EXPECT_EQ(pair_->ReadRegister(0x07, v), 1);
    EXPECT_EQ(v, 0x03);
}

TEST_F(IndexDataPair, TwoThreadsNeverMixTheirIndexAndData) {
    ASSERT_EQ(pair_->WriteRegister(0x10, 0x10), 1);
    ASSERT_EQ(pair_->WriteRegister(0x20, 0x20), 1);
    int wrong[2] = {0, 0};
    // Each register holds its own index. If the other thread changed the index between this
    // thread's index write and data read, 0x10 would return 0x20 and be counted.
    auto worker = [&](int which) {
        const std::uint8_t index = which == 0 ? 0x10 : 0x20;
        for (int i = 0; i < 200; ++i) {
            std::uint8_t v = 0;
            if (pair_->ReadRegister(index, v) != 1 || v != index) ++wrong[which];
        }
    };
    // Each thread counts in its own element, read only after both joins, so the counters need no
    // atomics.
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

}  // namespace
