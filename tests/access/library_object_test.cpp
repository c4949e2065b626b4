// The library object's lists, lookups, interface creation, Close and destructor orders,
// with stub objects that record what happens to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/commands.h"
#include "access/devices.h"
#include "access/io_space.h"
#include "access/ravlo_sdk.h"
#include "access/register_spaces.h"
#include "access/sensors.h"
#include "access/timers.h"

namespace {

// The stubs append here in the order things happen, and tests compare the whole list, so one
// extra, missing or misplaced event fails them. It is global because destructors must still reach
// it while the library object is being destroyed.
std::vector<std::string> events;

// Both events carry the name, which lets a test tell several commands in one list apart.
struct StubCommand : CCommand {
    explicit StubCommand(std::string n) : name(std::move(n)) {}
    ~StubCommand() override { events.push_back("delete command " + name); }
    int Restore() override {
        events.push_back("restore " + name);
        return 1;
    }
    std::string name;
};

// Init returns the value given to the constructor and records nothing, so a successful creation
// leaves events empty. The events show the kind as a decimal number: 1 for kPCI, 4 for kACPI and
// 4096 for kDMI.
struct StubInterface : CInterface {
    StubInterface(int kind, int init) : CInterface(kind), initResult(init) {}
    ~StubInterface() override { events.push_back("delete interface " + std::to_string(GetKind())); }
    int Init() override { return initResult; }
    void Close() override { events.push_back("close interface " + std::to_string(GetKind())); }
    int initResult;
};

// Unmap records the physical address in decimal, so a map at 0x2000 is reported as "unmap 8192".
// Deletion has its own event, which keeps unmapping and deleting distinguishable.
struct StubMap : CMemoryMap {
    explicit StubMap(std::uint64_t at) : CMemoryMap(at, 0, 4096) {}
    ~StubMap() override { events.push_back("delete map"); }
    void Unmap() override { events.push_back("unmap " + std::to_string(GetPhysicalAddress())); }
};

struct StubDevice : CDevice {
    StubDevice() : CDevice(kPCIFunction) {}
    ~StubDevice() override { events.push_back("delete device"); }
    void Refresh() override {}
};

struct StubSpace : CPortIOSpace {
    explicit StubSpace(int base) : CPortIOSpace(base, 4) {}
    ~StubSpace() override { events.push_back("delete I/O space"); }
};

struct StubRegisterSpace : CPCIRegisterSpace {
    ~StubRegisterSpace() override { events.push_back("delete register space"); }
};

// The kind in the event comes from the timer's own numbering: "delete timer 1" is kACPI and
// "delete timer 4" is kTSC, unrelated to the interface kinds with the same numbers.
struct StubTimer : CTimer {
    explicit StubTimer(int kind) : CTimer(kind, 1000.0, 0.0) {}
    ~StubTimer() override { events.push_back("delete timer " + std::to_string(GetKind())); }
};

struct StubSensor : CTemperatureSensor {
    StubSensor() : CTemperatureSensor(0) {}
    ~StubSensor() override { events.push_back("delete sensor"); }
};

// Gives each test a library object and frees whatever it left in the lists. Objects added to the
// library's lists belong to the library, so tests create them with new and do not delete them.
class LibraryObject : public ::testing::Test {
protected:
    void SetUp() override {
        // Needed each time, because the previous test's TearDown deletes its leftover stubs and so
        // adds events after that test's last check.
        events.clear();
        sdk_ = RavloSDK::GetInstance();
        ASSERT_NE(sdk_, nullptr);
    }
    void TearDown() override {
        // Some tests have already released the instance themselves, so this call must also work
        // when none exists.
        RavloSDK::ReleaseInstance();
        // The makers are not part of the library object and would otherwise stay replaced for the
        // tests that follow.
        ravlo::SetInterfaceMakers(ravlo::DefaultInterfaceMakers());
    }
    RavloSDK* sdk_ = nullptr;
};

TEST_F(LibraryObject, IsOneObjectUntilReleasedThenANewEmptyOne) {
    EXPECT_EQ(RavloSDK::GetInstance(), sdk_);
    sdk_->GetTimerList()->Add(new StubTimer(CTimer::kTSC));
    // From here sdk_ points to a deleted object and must not be used again in this test.
    RavloSDK::ReleaseInstance();
    EXPECT_EQ(events, std::vector<std::string>{"delete timer 4"});
    // The new object may be given the old one's address, so comparing pointers would prove
    // nothing; the checks look at its contents instead.
    RavloSDK* fresh = RavloSDK::GetInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetTimerList()->count, 0);
    EXPECT_EQ(fresh->GetDriver(), nullptr);
    EXPECT_EQ(RavloSDK::GetEmptyText()[0], '\0');
}

TEST_F(LibraryObject, DestructorDeletesTheListsInTheirOrder) {
    // Appended in the reverse of the deletion order, so that only the order of the lists
    // can give the expected sequence.
    sdk_->GetMemoryMapList()->Add(new StubMap(0x1000));
    sdk_->GetCommandList()->Add(new StubCommand("nb"));
    sdk_->GetSensorList()->Add(new StubSensor);
    sdk_->GetTimerList()->Add(new StubTimer(CTimer::kACPI));
    sdk_->GetInterfaceList()->Add(new StubInterface(CInterface::kPCI, 1));
    sdk_->GetRegisterSpaceList()->Add(new StubRegisterSpace);
    sdk_->GetIOSpaceList()->Add(new StubSpace(0x808));
    sdk_->GetDeviceList()->Add(new StubDevice);
    // Released inside the test, since TearDown would delete the objects too late for the
    // comparison.
    RavloSDK::ReleaseInstance();
    const std::vector<std::string> expected{"delete device",      "delete I/O space", "delete register space",
                                            "delete interface 1", "delete timer 1",   "delete sensor",
                                            "delete command nb",  "delete map"};
    EXPECT_EQ(events, expected);
}

// Two stubs per list show that each list is walked from its first element on: the kDMI interface
// was added first and closes first, although its number 4096 is the larger. The commands are
// restored while the maps and interfaces are still open.
TEST_F(LibraryObject, CloseRestoresUnmapsAndClosesInOrderAndDeletesNothing) {
    sdk_->GetInterfaceList()->Add(new StubInterface(CInterface::kDMI, 1));
    sdk_->GetInterfaceList()->Add(new StubInterface(CInterface::kACPI, 1));
    sdk_->GetMemoryMapList()->Add(new StubMap(0x2000));
    sdk_->GetMemoryMapList()->Add(new StubMap(0x3000));
    sdk_->GetCommandList()->Add(new StubCommand("first"));
    sdk_->GetCommandList()->Add(new StubCommand("second"));
    sdk_->Close();
    const std::vector<std::string> expected{"restore first", "restore second",    "unmap 8192",
                                            "unmap 12288",   "close interface 4096", "close interface 4"};
    // Also proves that nothing was deleted, since a deletion would add an event of its own. The
    // stubs go later, in TearDown.
    EXPECT_EQ(events, expected);
    EXPECT_EQ(sdk_->GetCommandList()->count, 2);
    EXPECT_EQ(sdk_->GetInterfaceList()->count, 2);
}

TEST_F(LibraryObject, CloseOnAnEmptyLibraryDoesNothing) {
    sdk_->Close();
    EXPECT_TRUE(events.empty());
}

// ---- interface creation ----------------------------------------------------------------

int initResult = 1;
// Filled by the stub ACPI maker, so that a test can check which values reached it and in which
// order.
int acpiArguments[3] = {};
CInterface* seenDuringScan = nullptr;

// The lambdas capture nothing and read the global initResult when they run, so a test may set it
// after installing the makers.
ravlo::InterfaceMakers StubMakers() {
    ravlo::InterfaceMakers m;
    m.pci = [] () -> CInterface* { return new StubInterface(CInterface::kPCI, initResult); };
    m.acpi = [](int hash, int sum, int flags) -> CInterface* {
        acpiArguments[0] = hash, acpiArguments[1] = sum, acpiArguments[2] = flags;
        return new StubInterface(CInterface::kACPI, initResult);
    };
    m.cpu = [](int) -> CInterface* { return new StubInterface(CInterface::kCPU, initResult); };
    // This stub's Init would return 0, yet creation is expected to succeed when the scan returns
    // 1: for DMI the scan's result decides.
    m.dmi = [] () -> CInterface* { return new StubInterface(CInterface::kDMI, 0); };
    m.dmiScan = [](CInterface*) {
        // Asks the library itself, not the argument, which shows whether the interface is already
        // registered at this moment.
        seenDuringScan = RavloSDK::GetInstance()->GetDMIInterface();
        return initResult;
    };
    return m;
}

// One row per interface: a call that creates it, the getter that should then return it, and the
// expected kind. The lambdas in the table hide the differing parameter lists, so one loop can
// serve all four.
struct CreateCase {
    const char* name;
    int (*create)(RavloSDK&);
    CInterface* (RavloSDK::*get)() const;
    int kind;
};

const CreateCase kCreateCases[] = {
    {"PCI", [](RavloSDK& s) { return s.CreatePCIInterface(); }, &RavloSDK::GetPCIInterface, CInterface::kPCI},
    {"ACPI", [](RavloSDK& s) { return s.CreateACPIInterface(7, -3, 0x7FFFFFFF); }, &RavloSDK::GetACPIInterface,
     CInterface::kACPI},
    {"CPU", [](RavloSDK& s) { return s.CreateCPUInterface(0); }, &RavloSDK::GetCPUInterface, CInterface::kCPU},
    {"DMI", [](RavloSDK& s) { return s.CreateDMIInterface(); }, &RavloSDK::GetDMIInterface, CInterface::kDMI},
};

TEST_F(LibraryObject, AnInterfaceThatInitsIsListedAndKept) {
    ravlo::SetInterfaceMakers(StubMakers());
    initResult = 1;
    for (const CreateCase& c : kCreateCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.create(*sdk_), 1);
        CInterface* kept = (sdk_->*c.get)();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->GetKind(), c.kind);
    }
    EXPECT_EQ(sdk_->GetInterfaceList()->count, 4);
    // A stub deleted by mistake, for instance when a later one is created, would have left an
    // event here.
    EXPECT_TRUE(events.empty());
    // Three different values, one of them negative and one the largest 32-bit int, so swapped or
    // narrowed arguments would show.
    EXPECT_EQ(acpiArguments[0], 7);
    EXPECT_EQ(acpiArguments[1], -3);
    EXPECT_EQ(acpiArguments[2], 0x7FFFFFFF);
    // The DMI interface is the library's already while it scans.
    EXPECT_EQ(seenDuringScan, sdk_->GetDMIInterface());
}

TEST_F(LibraryObject, AnInterfaceWhoseInitFailsIsDeletedAtOnce) {
    ravlo::SetInterfaceMakers(StubMakers());
    initResult = 0;
    for (const CreateCase& c : kCreateCases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so the comparison below sees the single deletion that belongs to
        // this interface.
        events.clear();
        EXPECT_EQ(c.create(*sdk_), 0);
        // The getter must give null again, or it would hand out the stub that was just deleted.
        EXPECT_EQ((sdk_->*c.get)(), nullptr);
        EXPECT_EQ(events, std::vector<std::string>{"delete interface " + std::to_string(c.kind)});
    }
    EXPECT_EQ(sdk_->GetInterfaceList()->count, 0);
    EXPECT_NE(seenDuringScan, nullptr);  // it was set for the scan, and cleared after
}

// The makers are left at their defaults here, and creation must then return 0 and leave both the
// getter and the list empty.
TEST_F(LibraryObject, AnInterfaceWithoutAMakerCountsAsAFailedInit) {
    ravlo::SetInterfaceMakers(ravlo::InterfaceMakers{});
    for (const CreateCase& c : kCreateCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.create(*sdk_), 0);
        EXPECT_EQ((sdk_->*c.get)(), nullptr);
    }
    EXPECT_EQ(sdk_->GetInterfaceList()->count, 0);
}

// ---- lookups ---------------------------------------------------------------------------

TEST_F(LibraryObject, FindIOSpaceMatchesAddressBaseAndKind) {
    auto* port = new CPortIOSpace(0x808, 4);
    auto* memory = new CMemoryIOSpace(0, 0x808, -1);
    auto* high = new CMemoryIOSpace(1, 0xFED00000, 1024);
    sdk_->GetIOSpaceList()->Add(port);
    sdk_->GetIOSpaceList()->Add(memory);
    sdk_->GetIOSpaceList()->Add(high);
    // Kind -1 accepts either kind, so of the two spaces at 0x808 the one added first is found; the
    // next line needs the kind to reach the second.
    EXPECT_EQ(sdk_->FindIOSpace(0, 0x808, -1), port);
    EXPECT_EQ(sdk_->FindIOSpace(0, 0x808, CIOSpace::kMemory), memory);
    EXPECT_EQ(sdk_->FindIOSpace(1, static_cast<int>(0xFED00000), CIOSpace::kMemory), high);
    // The same low half as the space above but with high half 0: both halves of the address must
    // match.
    EXPECT_EQ(sdk_->FindIOSpace(0, static_cast<int>(0xFED00000), -1), nullptr);
    // 0x80C is the first port after the four that start at 0x808, and no space has it as its base.
    EXPECT_EQ(sdk_->FindIOSpace(0, 0x80C, -1), nullptr);
}

TEST_F(LibraryObject, FindRegisterSpaceUsesMinusOneForSpacesWithoutWindow) {
    auto* window = new CMemoryIOSpace(0, static_cast<int>(0xE0000000), 0x10000000);
    sdk_->GetIOSpaceList()->Add(window);
    auto* pci = new CPCIRegisterSpace;
    // The library deletes its I/O spaces before its register spaces, so this object's destructor
    // runs when the window is already gone.
    auto* express = new CPCIExpressRegisterSpace(window);
    sdk_->GetRegisterSpaceList()->Add(pci);
    sdk_->GetRegisterSpaceList()->Add(express);
    EXPECT_EQ(sdk_->FindRegisterSpace(-1, -1, CRegisterSpace::kPCI), pci);
    EXPECT_EQ(sdk_->FindRegisterSpace(0, static_cast<int>(0xE0000000), -1), express);
    // The express space has a window at 0xE0000000, so -1 for both address halves does not match
    // it even though the kind does.
    EXPECT_EQ(sdk_->FindRegisterSpace(-1, -1, CRegisterSpace::kPCIExpress), nullptr);
}

TEST_F(LibraryObject, LookupsStopAtTheFirstNullElement) {
    // The null comes first, so the ACPI timer behind it stays out of reach for the finder and the
    // count alike.
    sdk_->GetTimerList()->Add(nullptr);
    sdk_->GetTimerList()->Add(new StubTimer(CTimer::kACPI));
    EXPECT_EQ(sdk_->FindACPITimer(), nullptr);
    EXPECT_EQ(sdk_->CollectTimers(CTimer::kACPI, nullptr), 0);
}

TEST_F(LibraryObject, FindersGiveTheFirstTimerOfTheirKind) {
    auto* tsc = new StubTimer(CTimer::kTSC);
    auto* pm = new StubTimer(CTimer::kACPI);
    auto* pm2 = new StubTimer(CTimer::kACPI);
    auto* perf = new StubTimer(CTimer::kPerformance);
    for (CTimer* t : {static_cast<CTimer*>(tsc), static_cast<CTimer*>(pm), static_cast<CTimer*>(pm2),
                      static_cast<CTimer*>(perf)})
        sdk_->GetTimerList()->Add(t);
    // Two ACPI timers are listed, and the earlier one wins.
    EXPECT_EQ(sdk_->FindACPITimer(), pm);
    EXPECT_EQ(sdk_->FindPerformanceTimer(), perf);
    EXPECT_EQ(sdk_->FindHPETTimer(), nullptr);
}

TEST_F(LibraryObject, CollectTimersEmptiesTheOutListWithoutDeleting) {
    // Lives on the stack, so a CollectTimers that deleted old entries would destroy it wrongly;
    // the event from its destructor would reveal that.
    StubTimer stale(CTimer::kHPET);  // not the library's
    CTList<CTimer> out;
    out.Add(&stale);
    // No PM timer yet.
    EXPECT_EQ(sdk_->CollectTimers(CTimer::kACPI, &out), 0);
    // The list is emptied even when nothing matches, so a caller never keeps results of an earlier
    // search.
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(events.empty());

    auto* a = new StubTimer(CTimer::kTSC);
    auto* b = new StubTimer(CTimer::kTSC);
    sdk_->GetTimerList()->Add(a);
    sdk_->GetTimerList()->Add(new StubTimer(CTimer::kTickCount));
    sdk_->GetTimerList()->Add(b);
    out.Add(&stale);
    EXPECT_EQ(sdk_->CollectTimers(CTimer::kTSC, &out), 2);
    ASSERT_EQ(out.count, 2);
    // Matches keep the library's order, with the tick-count timer between them left out.
    EXPECT_EQ(out.head->element, a);
    EXPECT_EQ(out.head->next->element, b);
    // With a null list the call only counts.
    EXPECT_EQ(sdk_->CollectTimers(CTimer::kTSC, nullptr), 2);
    // Drops the entries without deleting them; a and b still belong to the library's list.
    out.RemoveAll();
    EXPECT_TRUE(events.empty());
}

TEST_F(LibraryObject, CollectRegisterSpacesCountsOneKind) {
    sdk_->GetRegisterSpaceList()->Add(new CPCIRegisterSpace);
    sdk_->GetRegisterSpaceList()->Add(new AMD_K10_ECS_RegisterSpace(0, 0x18));
    sdk_->GetRegisterSpaceList()->Add(new CPCIRegisterSpace_2);
    CTList<CRegisterSpace> out;
    // The first and third spaces both have kind kPCI, so the count is 2.
    EXPECT_EQ(sdk_->CollectRegisterSpaces(CRegisterSpace::kPCI, &out), 2);
    EXPECT_EQ(out.count, 2);
    // Reusing the list replaces its two entries with one and does not append.
    EXPECT_EQ(sdk_->CollectRegisterSpaces(CRegisterSpace::kAMDExtended, &out), 1);
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(sdk_->CollectRegisterSpaces(CRegisterSpace::kIndexData, nullptr), 0);
}

// ---- devices ---------------------------------------------------------------------------

TEST(CompositeDevice, CarriesTheCompositeBitAndLeavesItsChildrenAlive) {
    // These tests have no fixture, so they must clear the events left by earlier tests themselves.
    events.clear();
    // Declared before the package and kept on the stack, so it outlives the package and must not
    // be deleted by it.
    StubDevice child;
    auto* package = new CCompositeDevice(4);
    // The composite bit is the top one: 0x80000000 combined with kind 4 gives 0x80000004. The cast
    // avoids comparing a negative int.
    EXPECT_EQ(static_cast<unsigned>(package->GetKind()), 0x80000004u);
    // There is no child list until the first AddChild, so callers must expect null here.
    EXPECT_EQ(package->GetChildren(), nullptr);
    EXPECT_EQ(package->GetName(), nullptr);
    ASSERT_NE(package->AddChild(&child), nullptr);
    ASSERT_NE(package->GetChildren(), nullptr);
    EXPECT_EQ(package->GetChildren()->count, 1);
    delete package;
    EXPECT_TRUE(events.empty());  // the child was not deleted
    EXPECT_EQ(child.GetKind(), CDevice::kPCIFunction);
    EXPECT_EQ(child.GetName(), nullptr);
}

// Covers the destructor when the child list was never created and its pointer is still null.
TEST(CompositeDevice, WithoutChildrenDeletesNothing) {
    events.clear();
    delete new CCompositeDevice(4);
    EXPECT_TRUE(events.empty());
}

}  // namespace
