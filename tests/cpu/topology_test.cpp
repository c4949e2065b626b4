// Packages, cores, SMT siblings and cache instances from APIC ids and per-package counts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "access/ravlo_sdk.h"
#include "cpu/cpu_interface.h"
#include "cpu/topology.h"

namespace {

// Drives BuildTopology with hand-made logical processors and checks the packages, cores, SMT ids
// and cache instances it derives. Build fills a fresh interface's thread list, runs BuildTopology
// and hands the interface back, after which a test reads the results by logical number through
// Thread or by package through FindProcessor. The cache test fills the list itself, because a
// descriptor has to hang on a processor before the topology is built. The RavloSDK instance is
// shared by the whole process and its device list counts the packages, so TearDown releases it.
// The later tests need no fixture: they call the bit arithmetic and a single CProcessor directly.
class Topology : public ::testing::Test {
protected:
    void TearDown() override {
        cpus_.reset();
        RavloSDK::ReleaseInstance();
    }
    // Logical processors in order with these APIC ids and counts, then BuildTopology.
    CCPUInterface& Build(const std::vector<int>& apicIds, int logical, int cores) {
        // A second call in one test, as in the table loops, builds the new interface before the
        // old one is destroyed. References returned by an earlier Build end here.
        cpus_ = std::make_unique<CCPUInterface>(0);
        // Counts list positions, so that a processor's logicalNumber equals the index that Thread
        // takes.
        int number = 0;
        for (int apic : apicIds) {
            auto* t = new CCPUThread;
            t->logicalNumber = number++;
            t->apicId = apic;
            // Each processor gets the same counts, so a test describes a machine of equal
            // packages.
            t->logicalPerPackage = logical;
            t->coresPerPackage = cores;
            cpus_->Threads().Add(t);
        }
        cpus_->BuildTopology();
        return *cpus_;
    }
    CCPUThread* Thread(int n) { return NthElement(cpus_->Threads(), n); }

    std::unique_ptr<CCPUInterface> cpus_;
};

// The three id vectors must be as long as apicIds, since the loop indexes them with the same i.
// coreIds restart at 0 in each package while coreCount covers the machine: L6C6_gaps expects ids 0
// to 5 twice but 12 cores.
struct IdsCase {
    const char* name;
    std::vector<int> apicIds;
    int logical, cores;
    int packages, coreCount;                  // whole machine
    std::vector<int> packageIds, coreIds, smtIds;  // per logical processor
};

TEST_F(Topology, IdsPackagesAndCoresFromApicIds) {
    // The expected ids follow from splitting each APIC id into bit fields. In L8C4, 8 / 4 = 2
    // threads per core take one bit and 8 logical processors take three in all, so id 5 (binary
    // 101) is SMT 1, core 2, package 0.
    const IdsCase cases[] = {
        {"L8C4", {0, 1, 2, 3, 4, 5, 6, 7}, 8, 4, 1, 4,
         {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 1, 0, 1, 0, 1, 0, 1}},
        // Six cores in an 8-id space: id 8 starts package 1.
        {"L6C6_gaps", {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}, 6, 6, 2, 12,
         {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Repeated ids are replaced by the list positions before anything is derived.
        {"duplicates", {3, 3, 5, 6}, 4, 2, 1, 2, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 0, 1}},
        {"one_processor", {0}, 1, 1, 1, 1, {0}, {0}, {0}},
        // Without a knowledge object every logical processor is a package of its own.
        {"no_knowledge", {0, 1, 2}, 1, 1, 3, 3, {0, 1, 2}, {0, 0, 0}, {0, 0, 0}},
        // Cores per package 0 counts as 1 instead of dividing by zero.
        {"zero_cores", {0, 1, 2, 3}, 4, 0, 1, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 2, 3}},
        // More cores than logical processors: T = 0, every id its own core.
        {"cores_above_logical", {0, 1}, 2, 4, 1, 2, {0, 0}, {0, 1}, {0, 0}},
    };
    for (const IdsCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCPUInterface& cpus = Build(c.apicIds, c.logical, c.cores);
        EXPECT_EQ(cpus.GetPackageCount(), c.packages);
        EXPECT_EQ(cpus.Packages().count, c.packages);
        EXPECT_EQ(cpus.Cores().count, c.coreCount);
        for (int i = 0; i < static_cast<int>(c.apicIds.size()); ++i) {
            EXPECT_EQ(Thread(i)->packageId, c.packageIds[i]) << i;
            EXPECT_EQ(Thread(i)->coreId, c.coreIds[i]) << i;
            EXPECT_EQ(Thread(i)->smtId, c.smtIds[i]) << i;
        }
        // Packages are numbered in order of first appearance; each lists its processors.
        int listed = 0;
        for (int p = 0; p < c.packages; ++p) {
            CProcessor* package = cpus.FindProcessor(p);
            // Fatal, because the lines below dereference the pointer.
            ASSERT_NE(package, nullptr);
            EXPECT_EQ(package->index, p);
            // FindProcessor takes the position and FindProcessorByPackage the package id, so this
            // closes the circle between the two lookups.
            EXPECT_EQ(cpus.FindProcessorByPackage(package->packageId), package);
            listed += package->GetThreadCount();
        }
        // A processor left out of its package would lower the sum. For L6C6_gaps it is 6 + 6 = 12.
        EXPECT_EQ(listed, static_cast<int>(c.apicIds.size()));
        EXPECT_EQ(cpus.FindProcessor(c.packages), nullptr);
    }
}

TEST_F(Topology, DuplicateIdsAreRenumbered) {
    // Counts of 1 show that the renumbering doesn't depend on the package layout. The stored
    // apicId itself changes, here from 3, 3, 5, 6 to 0, 1, 2, 3.
    Build({3, 3, 5, 6}, 1, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Thread(i)->apicId, i);
}

TEST_F(Topology, CoresListTheirSiblingsInOrder) {
    CCPUInterface& cpus = Build({0, 1, 2, 3, 4, 5, 6, 7}, 8, 4);
    CProcessor* package = cpus.FindProcessor(0);
    ASSERT_EQ(package->GetCoreCount(), 4);
    CCPUCore* core2 = package->GetCore(2);
    ASSERT_NE(core2, nullptr);
    EXPECT_EQ(core2->coreId, 2);
    ASSERT_EQ(core2->threads.count, 2);
    // The SMT bit is the lowest one, so core 2 holds ids 4 and 5, and the lower id comes first.
    EXPECT_EQ(core2->GetFirstThread(), Thread(4));
    EXPECT_EQ(package->GetFirstThread(), Thread(0));
    // Valid core indexes are 0 to 3. One past the end gives null here and -1 for the multiplier
    // below.
    EXPECT_EQ(package->GetCore(4), nullptr);
    EXPECT_FLOAT_EQ(package->GetMaxMultiplier(4), -1.0f);
    // The constant is above the largest int, so it is cast to compare with the signed result.
    EXPECT_EQ(package->GetKind(), static_cast<int>(0x80000004u));
}

TEST_F(Topology, RebuildingReplacesThePackages) {
    CCPUInterface& cpus = Build({0, 1}, 1, 1);
    ASSERT_EQ(cpus.GetPackageCount(), 2);
    // With two logical processors per package the package number starts one bit higher, so ids 0
    // and 1, two packages before, now share package 0.
    for (int i = 0; i < 2; ++i) Thread(i)->logicalPerPackage = 2;
    cpus.BuildTopology();
    EXPECT_EQ(cpus.GetPackageCount(), 1);
    // The two packages of the first build must have left the device list. Had they stayed, the
    // count would be 3.
    EXPECT_EQ(RavloSDK::GetInstance()->GetDeviceList()->count, 1);
}

TEST_F(Topology, AtMostThirtyTwoPackages) {
    std::vector<int> ids;
    // With counts of 1 each id asks for its own package, 40 in all, which is 8 above the limit.
    for (int i = 0; i < 40; ++i) ids.push_back(i);
    CCPUInterface& cpus = Build(ids, 1, 1);
    EXPECT_EQ(cpus.GetPackageCount(), topology::kMaxPackages);
    // Ids 0 to 31 use up the limit, so id 32 is the first without a package.
    EXPECT_EQ(cpus.FindProcessorByPackage(32), nullptr);
    // Each package has one core here, so the processors beyond the limit add no cores either.
    EXPECT_EQ(cpus.Cores().count, topology::kMaxPackages);
}

// sharedBy is the number of logical processors behind one cache, and instances the count expected
// in a package of four. For 2 the mask is 1, so ids 0 to 3 fall into the groups {0, 1} and {2, 3}.
// For 3 the mask grows to 3 and one group is left.
struct CacheCase {
    const char* name;
    int sharedBy;
    int instances;
};

TEST_F(Topology, CacheInstancesPerPackage) {
    const CacheCase cases[] = {
        {"private", 1, 4}, {"pairs", 2, 2}, {"three_rounds_to_four", 3, 1}, {"whole_package", 4, 1},
    };
    for (const CacheCase& c : cases) {
        SCOPED_TRACE(c.name);
        cpus_ = std::make_unique<CCPUInterface>(0);
        for (int i = 0; i < 4; ++i) {
            auto* t = new CCPUThread;
            t->logicalNumber = t->apicId = i;
            t->logicalPerPackage = 4;
            t->coresPerPackage = 4;
            cpus_->Threads().Add(t);
        }
        // Only the first processor gets a descriptor, yet the count expected below is for the
        // whole package.
        CCacheDescriptor* l2 = Thread(0)->AddCacheDescriptor(2, CCacheDescriptor::kUnified);
        ASSERT_NE(l2, nullptr);
        // Has to be set before BuildTopology, which works out the instances from it.
        l2->sharedBy = c.sharedBy;
        // A second request for the same level and type returns the existing descriptor instead of
        // adding another.
        EXPECT_EQ(Thread(0)->AddCacheDescriptor(2, CCacheDescriptor::kUnified), l2);
        cpus_->BuildTopology();
        CProcessor* package = cpus_->FindProcessor(0);
        ASSERT_NE(package, nullptr);
        EXPECT_EQ(package->CountCacheDescriptors(2, CCacheDescriptor::kUnified), c.instances);
        EXPECT_EQ(package->FindCacheDescriptor(2, CCacheDescriptor::kUnified), l2);
        EXPECT_EQ(package->CountCacheDescriptors(1, CCacheDescriptor::kData), 0);
        // TearDown runs once after the last case, so the loop releases the instance itself and no
        // case starts with the devices of the one before.
        RavloSDK::ReleaseInstance();
    }
}

TEST(TopologyArithmetic, ShiftsMasksAndAffinityBits) {
    // ShiftFor gives the bits needed to number n items, rounded up: 6 items need 3 bits, 9 need 4,
    // and 0 or 1 need none. CacheMask sets that many low bits, so 3 sharers give binary 11.
    EXPECT_EQ(topology::ShiftFor(0), 0);
    EXPECT_EQ(topology::ShiftFor(1), 0);
    EXPECT_EQ(topology::ShiftFor(2), 1);
    EXPECT_EQ(topology::ShiftFor(6), 3);
    EXPECT_EQ(topology::ShiftFor(8), 3);
    EXPECT_EQ(topology::ShiftFor(9), 4);
    EXPECT_EQ(topology::CacheMask(1), 0);
    EXPECT_EQ(topology::CacheMask(2), 1);
    EXPECT_EQ(topology::CacheMask(3), 3);
    EXPECT_EQ(topology::CacheMask(16), 15);
    EXPECT_EQ(topology::CacheMask(0), 0);
    EXPECT_EQ(topology::AffinityBit(63), 0x8000000000000000ull);  // a 64-bit shift
    // Positions outside 0 to 63 give an empty mask, as shifting a 64-bit value by them is
    // undefined in C++.
    EXPECT_EQ(topology::AffinityBit(64), 0u);
    EXPECT_EQ(topology::AffinityBit(-1), 0u);
}

}  // namespace

namespace {

TEST(PackageAnswers, FromTheFirstLogicalProcessorOrTheMissingMarks) {
    // Without a logical processor there is nothing to ask, so numbers come back as -1, strings as
    // empty but not null, and features as 0.
    CProcessor empty(0, 0);
    EXPECT_EQ(empty.GetClassCode(), -1);
    EXPECT_STREQ(empty.GetName(), "");
    EXPECT_STREQ(empty.GetPackageName(), "");
    EXPECT_EQ(empty.GetFeature(1), 0);
    EXPECT_FLOAT_EQ(empty.GetRatedBusSpeed(), -1.0f);
    EXPECT_FLOAT_EQ(empty.GetMeasuredClock(0), -1.0f);

    CCPUThread t;
    t.classCode = 0x1020103;
    t.packageCode = 0x1001C;
    t.busSpeedFactor = 4;
    t.features[CCPUThread::kSSE42] = 1;
    t.features[CCPUThread::kPOPCNT] = 1;
    t.nx = 1;
    // Declared after t and so destroyed before it, which keeps the pointer in its list valid
    // throughout.
    CProcessor package(0, 0);
    package.threads.Add(&t);
    EXPECT_EQ(package.GetClassCode(), 0x1020103);
    EXPECT_STREQ(package.GetName(), "Unknown Processor");
    EXPECT_STREQ(package.GetPackageName(), "Socket 775 LGA");
    t.packageCode = 0x1002D;
    EXPECT_STREQ(package.GetPackageName(), "Socket 775 LGA");  // kept once filled
    EXPECT_FLOAT_EQ(package.GetRatedBusSpeed(), -1.0f);      // no bus clock yet
    package.busClock = 266.67f;
    // The rated speed is the bus clock times the processor's factor: 266.67 x 4 = 1066.68.
    EXPECT_NEAR(package.GetRatedBusSpeed(), 1066.68f, 0.001f);
    EXPECT_EQ(package.GetFeature(12), 1);
    EXPECT_EQ(package.GetFeature(17), 1);
    EXPECT_EQ(package.GetFeature(10), 0);  // POPCNT has no feature number
    EXPECT_EQ(package.GetFeature(15), 0);
}

}  // namespace
