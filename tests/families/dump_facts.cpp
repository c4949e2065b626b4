/*
 * Turns a recorded CPUID and MSR dump into the facts that the Core 2 naming chain takes. LoadDump
 * reads and parses the text, FindLeaf and FindMsr look up single records, and Regs turns a missing
 * leaf into zeros so that decoding needs no null checks. GatherFacts combines these for the first
 * logical processor, with cache sizes from CachesOf and the clock from the brand string or,
 * failing that, from bus and multiplier.
 */
#include "tests/families/dump_facts.h"

#include <gtest/gtest.h>

#include "tests/sim_readers/fixture_files.h"

namespace families_test {

// Uses EXPECT because ASSERT does not compile in a function that returns a value; after a failure
// the caller still gets a dump, perhaps without processors.
sim::CpuidDump LoadDump(const std::string& relative) {
    sim::CpuidDump dump;
    std::string error;
    const std::string text = readers_test::ReadText(relative);
    EXPECT_FALSE(text.empty()) << relative;
    EXPECT_TRUE(sim::ParseCpuidDump(text, dump, &error)) << relative << ": " << error;
    return dump;
}

const sim::CpuidLeaf* FindLeaf(const sim::LogicalCpuDump& cpu, std::uint32_t leaf, std::uint32_t subleaf) {
    for (const auto& l : cpu.leaves)
        if (l.leaf == leaf && l.subleaf == subleaf) return &l;
    return nullptr;
}

// A failed read is treated like a missing one, so GatherFacts leaves the facts that depend on it
// unset.
const sim::MsrValue* FindMsr(const sim::LogicalCpuDump& cpu, std::uint32_t index) {
    for (const auto& m : cpu.msrs)
        if (m.index == index && !m.failed) return &m;
    return nullptr;
}

ravlo::CpuidRegs Regs(const sim::CpuidLeaf* leaf) {
    if (!leaf) return {};
    return {leaf->eax, leaf->ebx, leaf->ecx, leaf->edx};
}

ravlo::CacheList CachesOf(const sim::LogicalCpuDump& cpu) {
    ravlo::CacheList list;
    int code = 0;
    // A dump stops at the last cache; the processor answers type 0 after it.
    ravlo::WalkDeterministicCaches(
        [&](std::uint32_t n, ravlo::CpuidRegs& r) {
            r = Regs(FindLeaf(cpu, 4, n));
            return true;
        },
        list, code);
    const ravlo::CpuidRegs l1 = Regs(FindLeaf(cpu, 1));
    const int logical = (l1.edx >> 28) & 1 ? static_cast<int>((l1.ebx >> 16) & 0xFF) : 1;
    const int cores = ravlo::CoresFromLeaf4(Regs(FindLeaf(cpu, 4)).eax);
    ravlo::AddExtendedL2(Regs(FindLeaf(cpu, 0x80000006)).ecx, logical, cores, list);
    ravlo::AddLeaf2Caches(Regs(FindLeaf(cpu, 2)), list, code);
    return list;
}

namespace {

// The exact bus clock of a nominal one (one thirds end in 4, two thirds in 7).
float ExactBus(int fsb) {
    switch (fsb) {
        case 100: return 100.0f;
        case 133: return 133.34f;
        case 166: return 166.67f;
        case 200: return 200.0f;
        case 266: return 266.67f;
        case 333: return 333.34f;
        case 400: return 400.0f;
        default: return -1.0f;
    }
}

int CacheSize(ravlo::CacheList& list, int level) {
    const ravlo::CacheRecord* r = list.Find(level, 3);
    return r ? r->sizeKb : 0;
}

}  // namespace

void GatherFacts(const sim::CpuidDump& dump, DumpFacts& out) {
    ASSERT_FALSE(dump.cpus.empty());
    const sim::LogicalCpuDump& cpu = dump.cpus[0];
    ravlo::Core2Facts& f = out.facts;
    const ravlo::CpuidRegs l1 = Regs(FindLeaf(cpu, 1));
    // The extended model is the high hex digit: signature 0x10676 gives 1 * 16 + 7 = 23, with
    // stepping 6.
    f.model = static_cast<int>(((l1.eax >> 16) & 0xF) * 16 + ((l1.eax >> 4) & 0xF));
    f.stepping = static_cast<int>(l1.eax & 0xF);
    f.vmx = (l1.ecx >> 5) & 1;
    f.smx = (l1.ecx >> 6) & 1;
    f.eist = (l1.ecx >> 7) & 1;
    f.logical = (l1.edx >> 28) & 1 ? static_cast<int>((l1.ebx >> 16) & 0xFF) : -1;
    f.cores = ravlo::CoresFromLeaf4(Regs(FindLeaf(cpu, 4)).eax);

    ravlo::CacheList caches = CachesOf(cpu);
    f.l2Kb = CacheSize(caches, 2);
    f.l3Kb = CacheSize(caches, 3);

    const ravlo::CpuidRegs brandLeaves[3] = {Regs(FindLeaf(cpu, 0x80000002)), Regs(FindLeaf(cpu, 0x80000003)),
                                             Regs(FindLeaf(cpu, 0x80000004))};
    char brand[128];
    ravlo::AssembleBrandString(brandLeaves, brand, sizeof brand);
    out.brand = brand;
    // Points into out.brand, so a copy of out still refers to the original's string, and changing
    // or destroying that string invalidates the pointer.
    f.brand = out.brand.c_str();

    if (const sim::MsrValue* m = FindMsr(cpu, 0x17)) {
        ravlo::DecodeCore2Platform(f.model, f.stepping, m->value, out.platform);
        f.platformId = out.platform.platformId;
        f.mobile = out.platform.mobile;
        f.xeon = out.platform.xeon;
        f.packageCode = out.platform.packageCode;
        f.tdp = out.platform.tdp;
    }
    if (const sim::MsrValue* m = FindMsr(cpu, 0xCD)) f.fsb = ravlo::Core2FsbFromCode(static_cast<std::uint32_t>(m->value));
    if (const sim::MsrValue* m = FindMsr(cpu, 0xEE)) {
        f.msrEeValid = 1;
        f.msrEeLow = static_cast<std::uint32_t>(m->value);
    }
    float maxMultiplier = -1.0f;
    f.hasController = f.eist;
    if (const sim::MsrValue* m = FindMsr(cpu, 0x198); m && f.eist) {
        const auto high = static_cast<std::uint32_t>(m->value >> 32);
        f.extreme = static_cast<int>((m->value >> 31) & 1);
        f.maxVid = static_cast<int>(high & 0x3F);
        // Bits 12:8 of the upper half hold the whole multiplier and bit 14 adds a half: 0x4A00
        // gives (10 * 2 + 1) * 0.5 = 10.5.
        maxMultiplier = (((high >> 8) & 0x1F) * 2 + ((high >> 14) & 1)) * 0.5f;
    }
    f.stockClock = ravlo::Core2StockClockFromBrand(f.brand);
    // The exact bus clock matters because the product is truncated: bus 333 with multiplier 7
    // gives 333.34 * 7 = 2333, a clock the naming tests use, where 333 * 7 would give 2331.
    if (f.stockClock < 0 && maxMultiplier > 0 && ExactBus(f.fsb) > 0)
        f.stockClock = static_cast<int>(ExactBus(f.fsb) * maxMultiplier);
}

}  // namespace families_test
