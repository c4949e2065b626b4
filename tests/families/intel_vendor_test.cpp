// The Intel vendor level on the real Core 2 machines: the cache descriptors each dump
// lists, the family dispatch, the leaf-limit workaround and walks that never end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu/cpu_infos.h"
#include "cpu/cpu_thread.h"
#include "cpu/families/intel_cpu_infos.h"
#include "cpu/families/intel_identify.h"
#include "tests/families/core2_machine.h"
#include "tests/sim_readers/fixture_files.h"

namespace {

using families_test::Core2Machine;

// The defaulted comparison takes in descriptor, so two caches of equal geometry still differ when
// one came from a leaf 2 descriptor byte and the other did not. In the tables below descriptor is
// -1 except for the Tigerton L1 instruction cache, which carries 0x30. Sizes are in KB, and type
// is 1 for data, 2 for instruction and 3 for unified.
struct Cache {
    int level, type, sizeKb, ways, line, descriptor;
    bool operator==(const Cache&) const = default;
};

void PrintTo(const Cache& c, std::ostream* os) {
    *os << "L" << c.level << " type " << c.type << " " << c.sizeKb << " KB " << c.ways << "-way " << c.line
        << "-byte, descriptor " << c.descriptor;
}

// Copies the thread's linked list into a vector from the head on, so a comparison with the
// expected table checks the order of the entries as well as their values.
std::vector<Cache> CachesOf(CCPUThread* t) {
    std::vector<Cache> out;
    for (CTListItem<CCacheDescriptor>* n = t->CacheDescriptors().head; n != nullptr; n = n->next)
        out.push_back({n->element->level, n->element->type, n->element->sizeKB, n->element->ways,
                       n->element->lineSize, n->element->descriptor});
    return out;
}

// The dump's own cache lines ("L2 Unified Cache:  4 MB, 16-way Associative, 64-byte Line")
// of its first logical processor; empty when it lists none.
std::vector<Cache> ListedCaches(const std::string& dumpFile) {
    const std::string text = readers_test::ReadText("cpuid/GenuineIntel/" + dumpFile);
    std::vector<Cache> out;
    std::size_t at = 0;
    // Each hit on " Cache:" is widened to its whole line and parsed. The search position moves
    // past the 7 matched characters before the parse, so a line that is skipped cannot be found
    // again and stall the loop.
    while ((at = text.find(" Cache:", at)) != std::string::npos) {
        // On the first line of the text rfind finds no newline and returns npos; adding 1 wraps
        // that to 0, the start of the text. A last line without a newline works too, because
        // substr clamps the count.
        const std::size_t start = text.rfind('\n', at) + 1;
        const std::string line = text.substr(start, text.find('\n', at) - start);
        at += 7;
        int level = 0, size = 0, ways = 0, bytes = 0;
        char kind[16] = {}, unit[3] = {};
        // All six fields must convert, otherwise the line is some other mention of a cache and is
        // passed over. The widths 15 and 2 leave room for the terminating zero in kind[16] and
        // unit[3], so they must change together with those arrays.
        if (std::sscanf(line.c_str(), "L%d %15s Cache: %d %2s, %d-way Associative, %d-byte", &level, kind, &size, unit,
                        &ways, &bytes) != 6)
            continue;
        const int type = std::string(kind) == "Data" ? 1 : std::string(kind) == "Instr." ? 2 : 3;
        // Sizes are brought to KB: "4 MB, 16-way Associative, 64-byte" becomes 4096, 16, 64. The
        // dump's text names no descriptor byte, so -1 is stored, the value the table uses for
        // caches that did not come from leaf 2.
        const Cache c{level, type, std::string(unit) == "MB" ? size * 1024 : size, ways, bytes, -1};
        bool seen = false;
        // Level and type alone decide a repeat. One processor's L1 data and L1 instruction caches
        // therefore both stay, while the second "L1 Data" ends the list.
        for (const Cache& o : out) seen = seen || (o.level == c.level && o.type == c.type);
        if (seen) break;  // the next logical processor's list
        out.push_back(c);
    }
    return out;
}

// One machine: profile is what the simulated machine is opened from, dump is the text file whose
// printed list backs up the expected caches.
struct CacheCase {
    const char* id;
    const char* profile;
    const char* dump;
    std::vector<Cache> caches;  // in the order the scans append them
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.id; }

// The 32 KB, 8-way, 64-byte L1 pair shared by the rows below. Its descriptor is -1, so a row whose
// L1 cache comes from a leaf 2 byte has to spell the entry out, as Tigerton does.
const Cache kL1d{1, 1, 32, 8, 64, -1}, kL1i{1, 2, 32, 8, 64, -1};

const CacheCase kCacheCases[] = {
    {"Conroe", "core2-conroe-x6800", "GenuineIntel00006F6_Conroe_CPUID.txt", {kL1d, kL1i, {2, 3, 4096, 16, 64, -1}}},
    {"Merom", "core2-merom-t5600", "GenuineIntel00006F6_Merom_CPUID.txt", {kL1d, kL1i, {2, 3, 2048, 8, 64, -1}}},
    {"Kentsfield", "core2-kentsfield-qx6700", "GenuineIntel00006F7_Kentsfield_DDR3_CPUID.txt",
     {kL1d, kL1i, {2, 3, 4096, 16, 64, -1}}},
    {"Yorkfield", "core2-yorkfield-qx9650", "GenuineIntel0010676_Yorkfield_CPUID.txt",
     {kL1d, kL1i, {2, 3, 6144, 24, 64, -1}}},
    // Lists no caches. Leaf 4 holds the L1 data cache only, leaf 0x80000006 ECX 0x08006040
    // the L2 (2048 KB, code 6: 8 ways, 64-byte lines); of leaf 2's EDX 0x2CB4307D, 0x2C and
    // 0x7D name pairs already there and 0x30 adds the L1 instruction cache.
    {"Tigerton", "core2-tigerton", "GenuineIntel00006F9_Tigerton_CPUID.txt",
     {kL1d, {2, 3, 2048, 8, 64, -1}, {1, 2, 32, 8, 64, 0x30}}},
    // Lists no caches; leaf 4: 0x04000121, 0x04000122, 0x04004143 with EBX 0x00C0003F and
    // ECX 0xFFF give a 1024 KB 4-way L2.
    {"Penryn", "core2-penryn", "GenuineIntel001067A_Penryn_CPUID.txt", {kL1d, kL1i, {2, 3, 1024, 4, 64, -1}}},
};

class IntelCaches : public Core2Machine, public ::testing::WithParamInterface<CacheCase> {};

// Checks in two steps: first the hand-written table against the dump's own text, then the detected
// caches against the table. A wrong table entry is thus told apart from a wrong detection.
TEST_P(IntelCaches, AreTheOnesTheDumpShows) {
    const CacheCase& c = GetParam();
    const std::vector<Cache> listed = ListedCaches(c.dump);
    // A dump that prints no cache list yields an empty vector, and then the table alone is the
    // reference. The first check does not stop the test, so detection is still compared when table
    // and dump disagree.
    if (!listed.empty()) {
        EXPECT_EQ(listed, c.caches) << "the table must be the dump's own list";
    }
    OpenProfile(c.profile);
    EXPECT_EQ(CachesOf(Thread(0)), c.caches);
}

// The id becomes part of the GoogleTest name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(RealDumps, IntelCaches, ::testing::ValuesIn(kCacheCases),
                         [](const ::testing::TestParamInfo<CacheCase>& param) { return std::string(param.param.id); });

// ---- dispatch ----

struct DispatchCase {
    int family, model;
    IntelFamily expected;  // kNone: no row
    const char* name;
};

// Covers neighbouring models that go to different families, such as 6/28 Atom between 6/26 Nehalem
// and 6/29 Core 2, so a lookup by plain ranges would fail here. Models without a row must give a
// null pointer and not the nearest family.
TEST(IntelDispatch, ChoosesTheFamilyByCombinedFamilyAndModel) {
    const DispatchCase cases[] = {
        {3, 0, IntelFamily::kI386, "Intel i386"},         {4, 8, IntelFamily::kI486, "Intel i486"},
        {5, 2, IntelFamily::kP5, "Intel P5"},             {6, 1, IntelFamily::kP6, "Intel P6"},
        {6, 11, IntelFamily::kP6, "Intel P6"},            {6, 9, IntelFamily::kMobile, "Intel Mobile"},
        {6, 13, IntelFamily::kMobile, "Intel Mobile"},    {6, 14, IntelFamily::kCore, "Intel Core"},
        {6, 15, IntelFamily::kCore2, "Intel Core 2"},     {6, 21, IntelFamily::kCore2, "Intel Core 2"},
        {6, 22, IntelFamily::kCore2, "Intel Core 2"},     {6, 23, IntelFamily::kCore2, "Intel Core 2"},
        {6, 29, IntelFamily::kCore2, "Intel Core 2"},     {6, 26, IntelFamily::kNehalem, "Intel Nehalem"},
        {6, 47, IntelFamily::kNehalem, "Intel Nehalem"},  {6, 28, IntelFamily::kAtom, "Intel Atom"},
        {6, 54, IntelFamily::kAtom, "Intel Atom"},        {6, 42, IntelFamily::kSandyBridge, "Intel Sandy Bridge"},
        {6, 62, IntelFamily::kSandyBridge, "Intel Sandy Bridge"}, {6, 60, IntelFamily::kHaswell, "Intel Haswell"},
        {15, 4, IntelFamily::kNetburst, "Intel Netburst"}, {6, 63, IntelFamily::kNone, nullptr},
        {6, 69, IntelFamily::kNone, nullptr},             {6, 2, IntelFamily::kNone, nullptr},
        {6, 0, IntelFamily::kNone, nullptr},              {7, 0, IntelFamily::kNone, nullptr},
        {16, 1, IntelFamily::kNone, nullptr},
    };
    for (const DispatchCase& c : cases) {
        const IntelFamilyRow* row = FindIntelFamily(c.family, c.model);
        if (c.expected == IntelFamily::kNone) {
            EXPECT_EQ(row, nullptr) << c.family << "/" << c.model;
            // There is no row to look into, so the remaining checks, which dereference it, are
            // passed over.
            continue;
        }
        ASSERT_NE(row, nullptr) << c.family << "/" << c.model;
        EXPECT_EQ(row->family, c.expected) << c.family << "/" << c.model;
        EXPECT_STREQ(row->name, c.name);
    }
}

// A dispatch row does not promise an object: 15/4 finds the Netburst row above, yet creating that
// family returns null. Callers have to check both results.
TEST(IntelDispatch, MakesTheCore2ObjectAndLeavesFamiliesNotYetPresent) {
    CCPUInfos* core2 = CreateIntelFamilyInfos(IntelFamily::kCore2);
    ASSERT_NE(core2, nullptr);
    EXPECT_EQ(core2->GetLevel(), CCPUInfos::kFamilyLevel);
    EXPECT_EQ(core2->GetClassCode(), 0x1008000);
    // The created object belongs to the caller, who deletes it through the base class.
    delete core2;
    EXPECT_EQ(CreateIntelFamilyInfos(IntelFamily::kNetburst), nullptr);
    EXPECT_EQ(CreateIntelFamilyInfos(IntelFamily::kNone), nullptr);
}

TEST(IntelDispatch, NamesTheI486ByItsModelField) {
    EXPECT_STREQ(NameI486(8).name, "Intel i486DX4");
    EXPECT_STREQ(NameI486(8).codeName, "P24C");
    EXPECT_STREQ(NameI486(4).codeName, "");
    EXPECT_STREQ(NameI486(1).name, "Intel i486");
}

}  // namespace
