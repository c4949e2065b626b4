// MSR 0x17 (platform id, package, engineering sample, TDP), MSR 0xCD and the brand-string clock.
#include <gtest/gtest.h>

#include <cstdint>

#include "cpu/families/intel_core2_names.h"

namespace {

using ravlo::Core2Platform;

// Puts the id in bits 52:50 of the MSR value. The cast comes before the shift because shifting a
// 32-bit int by 50 is undefined; id 3 gives 0x000C000000000000.
constexpr std::uint64_t PlatformBits(int id) { return static_cast<std::uint64_t>(id) << 50; }

struct PackageCase {
    int model;
    int platformId;
    int xeon, mobile, packageCode;
};

class Core2PlatformIds : public ::testing::TestWithParam<PackageCase> {};

TEST_P(Core2PlatformIds, SetPackageAndFlags) {
    const PackageCase& c = GetParam();
    Core2Platform p;
    // Bit 27 is set beside the id because at stepping 6 a clear bit would mark an engineering
    // sample, as the 15/6 rows further down show.
    ravlo::DecodeCore2Platform(c.model, 6, PlatformBits(c.platformId) | (1u << 27), p);
    EXPECT_EQ(p.platformId, c.platformId);
    EXPECT_EQ(p.xeon, c.xeon);
    EXPECT_EQ(p.mobile, c.mobile);
    EXPECT_EQ(p.packageCode, c.packageCode);
    EXPECT_FLOAT_EQ(p.minMultiplier, 6.0f);
}

// The same id means different things per model: 3 is a Xeon package on model 15 but a mobile one
// on model 22, and 5 is mobile on 15 but Xeon on 29. Pairs without an entry, such as id 1 on model
// 23, expect both flags 0 and package -1.
INSTANTIATE_TEST_SUITE_P(ByModel, Core2PlatformIds,
                         ::testing::Values(PackageCase{15, 4, 0, 0, 0x1001C}, PackageCase{15, 6, 1, 0, 0x1001D},
                                           PackageCase{15, 3, 1, 0, 0x1001B}, PackageCase{15, 5, 0, 1, 0x10018},
                                           PackageCase{15, 7, 0, 1, 0x1001E}, PackageCase{15, 1, 0, 0, -1},
                                           PackageCase{22, 0, 0, 0, 0x1001C}, PackageCase{22, 2, 0, 0, 0x10015},
                                           PackageCase{22, 3, 0, 1, 0x10018}, PackageCase{22, 4, 0, 0, -1},
                                           PackageCase{23, 0, 0, 0, 0x1001C}, PackageCase{23, 2, 1, 0, 0x1001D},
                                           PackageCase{23, 7, 0, 1, 0x1001E}, PackageCase{23, 1, 0, 0, -1},
                                           PackageCase{29, 5, 1, 0, 0x1001D}, PackageCase{21, 0, 0, 0, -1}));

// The codes are not a linear scale: 4 means 65 and 8 means 95. Code 0 yields -1, the value for
// unknown.
TEST(Core2Platform, TdpOfModel23FromBits59To56) {
    const struct {
        int nibble;
        int tdp;
    } cases[] = {{0, -1}, {2, 45}, {4, 65}, {8, 95}, {12, 130}, {13, 135}};
    for (const auto& c : cases) {
        Core2Platform p;
        ravlo::DecodeCore2Platform(23, 6, static_cast<std::uint64_t>(c.nibble) << 56, p);
        EXPECT_EQ(p.tdp, c.tdp) << c.nibble;
    }
    Core2Platform other;
    ravlo::DecodeCore2Platform(15, 6, std::uint64_t{12} << 56, other);
    EXPECT_EQ(other.tdp, -1);  // only the 45 nm parts carry it
}

// The meaning of bit 27 flips with the stepping. On model 15 at stepping 1 a set bit marks a
// sample; at stepping 6 a clear bit does. Model 23 follows the second rule already at stepping 1,
// so the exception does not extend to it.
TEST(Core2Platform, EngineeringSampleFlag) {
    const struct {
        int model, stepping;
        bool bit27;
        int flag;
    } cases[] = {{15, 1, false, 0}, {15, 1, true, 1}, {15, 0, false, 0}, {15, 6, false, 1},
                 {15, 6, true, 0}, {23, 1, false, 1}};
    for (const auto& c : cases) {
        Core2Platform p;
        ravlo::DecodeCore2Platform(c.model, c.stepping, c.bit27 ? (1u << 27) : 0, p);
        EXPECT_EQ(p.engineeringSample, c.flag) << c.model << "/" << c.stepping << "/" << c.bit27;
    }
    Core2Platform kept;
    kept.engineeringSample = 1;  // a set flag is never cleared by bit 27
    ravlo::DecodeCore2Platform(23, 6, 1u << 27, kept);
    EXPECT_EQ(kept.engineeringSample, 1);
}

TEST(Core2StockClock, FsbCodes) {
    const int expected[8] = {266, 133, 200, 166, 333, 100, 400, -1};
    for (std::uint32_t code = 0; code < 8; ++code) {
        EXPECT_EQ(ravlo::Core2FsbFromCode(code), expected[code]) << code;
        // Only bits 2:0 may count, since GatherFacts passes the low 32 bits of the MSR unmasked.
        // Code 7 has no clock and gives -1.
        EXPECT_EQ(ravlo::Core2FsbFromCode(0xFFFFFFF8u | code), expected[code]) << "upper bits ignored";
    }
}

// The result is a nominal clock, so 2.66GHz and 2667MHz both give 2666. A -1 makes GatherFacts
// fall back to bus clock times multiplier.
TEST(Core2StockClock, FromBrandText) {
    const struct {
        const char* brand;
        int clock;
    } cases[] = {
        {"Intel(R) Core(TM)2 CPU         X6800  @ 2.93GHz", 2933},
        {"Intel(R) Core(TM)2 Quad CPU           @ 2.66GHz", 2666},
        {"Intel(R) Pentium(R) 4 CPU 2667MHz", 2666},
        {"Intel(R) Core(TM)2 Duo CPU     E6550  @ 2.33GHz", -1},  // derived from the multiplier
        {"Genuine Intel(R) CPU            @ 2.13GHz", -1},
        {"x 3.00GHz and 3200MHz", 3200},  // the table's order decides, not the text's
        {"", -1},
        {nullptr, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ravlo::Core2StockClockFromBrand(c.brand), c.clock) << (c.brand ? c.brand : "null");
}

}  // namespace
