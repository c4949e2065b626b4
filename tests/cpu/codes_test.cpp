// Class codes, package names, nominal bus clocks and the records' initial values.
#include <gtest/gtest.h>

#include <string>

#include "cpu/class_codes.h"
#include "cpu/cpu_infos.h"
#include "cpu/cpu_thread.h"

namespace {

// Checks fixed tables and default values by direct calls, with no driver, timer or simulated
// machine behind them. Most checks run a list of inputs and expected answers through one lookup,
// including inputs just outside the known values. The last test creates fresh records and compares
// their fields with the defaults other code starts from. The tests share no state and can run in
// any order.
struct SameClassCase {
    int a, b;
    bool same;
};

// The low byte is left out of the comparison: 0x1020101 and 0x1020100 both reduce to 0x10201,
// while 0x1020005 reduces to 0x10200 and differs. The -1 case makes sure an unset code does not
// match class 0.
TEST(ClassCodes, SameClassComparesWithoutTheVariantByte) {
    const SameClassCase cases[] = {
        {0x1020101, 0x1020100, true},   // a Sandy Bridge i7 is Sandy Bridge
        {0x1020100, 0x1020100, true},   // a named Haswell carries the Sandy Bridge code
        {0x1020005, 0x1020100, false},  // Nehalem is not Sandy Bridge
        {0x1020200, 0x1020100, false},  // the Haswell family object's own code
        {0x2002005, 0x2002000, true},   // a named K8
        {0x2004000, 0x2002000, false},
        {0x1008006, 0x1008000, true},   // two-core Yonah with 1 MB L2
        {-1, 0, false},
    };
    for (const SameClassCase& c : cases)
        EXPECT_EQ(cpu_codes::SameClass(c.a, c.b), c.same) << std::hex << c.a << " " << c.b;
    // The vendor is the top byte of the code: 0x2020000 gives 0x02.
    EXPECT_EQ(cpu_codes::Vendor(0x2020000), 0x02);
    EXPECT_EQ(cpu_codes::Vendor(0x10000000), 0x10);
}

TEST(PackageNames, TableHasSixtyEightNamesInCodeOrder) {
    int named = 0;
    // Reading the first character relies on PackageName returning an empty string, not null, for a
    // code without a name. The two ranges hold 81 and 17 codes, of which 68 must be named.
    for (int code = 0x10000; code <= 0x10050; ++code) named += cpu_codes::PackageName(code)[0] != 0;
    for (int code = 0x20000; code <= 0x20010; ++code) named += cpu_codes::PackageName(code)[0] != 0;
    EXPECT_EQ(named, 68);

    struct Case {
        int code;
        const char* name;
    };
    // Includes gaps inside the ranges, such as 0x1003A and 0x10044: a gap must answer with an
    // empty string and not shift the names after it.
    const Case cases[] = {
        {0x10001, "Socket 4 (273)"},    {0x1001C, "Socket 775 LGA"},  {0x10039, "Socket FS1 (905)"},
        {0x1003A, ""},                  {0x1003F, ""},                {0x10040, "Socket 1150 LGA"},
        {0x10043, "Socket FP2 (904)"},  {0x10044, ""},                {0x10000, ""},
        {0x20000, ""},                  {0x20001, "Slot 1 SECC"},     {0x20007, "Slot A"},
        {0x20008, ""},                  {-1, ""},                     {0x1002D, "Socket 1155 LGA"},
        {0x10028, "Socket 1366 LGA"},   {0x10036, "Socket AM3+ (942)"}, {0x30001, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(cpu_codes::PackageName(c.code), c.name) << std::hex << c.code;
}

TEST(NominalBusClock, ExactValuesOfTheNominalOnes) {
    struct Case {
        int nominal;
        float exact;
    };
    // Only the listed nominal values are recognised. 267 and 334 lie one away from known ones and
    // still give -1, so a caller has to round to the nominal value first.
    const Case cases[] = {{25, 25.0f},   {33, 33.34f},   {50, 50.0f},    {66, 66.67f},  {100, 100.0f},
                          {133, 133.34f}, {166, 166.67f}, {200, 200.0f},  {266, 266.67f}, {333, 333.34f},
                          {400, 400.0f}, {267, -1.0f},   {0, -1.0f},     {-1, -1.0f},   {334, -1.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(CCPUThread::NominalBusClock(c.nominal), c.exact) << c.nominal;
}

// -1 stands for not known, but counts that are used as divisors or totals start at neutral values:
// sharedBy and the per-package counts at 1, the L2 size at 0.
TEST(Records, InitialValues) {
    CCacheDescriptor cache;
    EXPECT_EQ(cache.level, -1);
    EXPECT_EQ(cache.type, -1);
    EXPECT_EQ(cache.sizeKB, -1);
    EXPECT_EQ(cache.sharedBy, 1);
    EXPECT_EQ(cache.lineSize, -1);
    EXPECT_EQ(cache.ways, -1);
    EXPECT_EQ(cache.sets, -1);
    EXPECT_EQ(cache.partitions, -1);
    EXPECT_EQ(cache.descriptor, -1);

    // The base object must answer without touching the thread, hence the null arguments.
    CCPUInfos infos(CCPUInfos::kFamilyLevel, 0x1008000);
    EXPECT_EQ(infos.EnableCores(3), 0);
    EXPECT_FLOAT_EQ(infos.GetMultiplier(nullptr), -1.0f);
    EXPECT_FLOAT_EQ(infos.GetTemperature(nullptr), -1.0f);
    EXPECT_FLOAT_EQ(infos.GetPackagePower(nullptr), -1.0f);
    EXPECT_FLOAT_EQ(infos.MeasureCoreClock(nullptr, nullptr), -1.0f);
    EXPECT_FLOAT_EQ(infos.MeasureBusClock(nullptr), -1.0f);
    EXPECT_EQ(infos.GetFIDVIDControl(), nullptr);

    CCPUThread thread;
    EXPECT_STREQ(thread.name, "Unknown Processor");
    EXPECT_EQ(thread.classCode, 0);
    EXPECT_EQ(thread.apicId, -1);
    EXPECT_EQ(thread.logicalPerPackage, 1);
    EXPECT_EQ(thread.coresPerPackage, 1);
    EXPECT_EQ(thread.packageCode, -1);
    EXPECT_EQ(thread.GetL2CacheSize(), 0);
    EXPECT_EQ(thread.GetFIDVIDControl(), nullptr);
}

}  // namespace
