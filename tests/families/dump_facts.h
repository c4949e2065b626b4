// The Core 2 facts of a real dump, gathered the way the vendor and family levels gather
// them on a processor: leaf 1, the leaf-4 walk, leaf 0x80000006, leaf 2, the brand
// string, MSRs 0x17, 0xCD, 0xEE and the controller's status register 0x198.
#pragma once

#include <cstdint>
#include <string>

#include "cpu/families/intel_cache_tables.h"
#include "cpu/families/intel_core2_names.h"
#include "sim/readers/dumps.h"

namespace families_test {

// Names parameterised cases after their "id" field.
struct CaseId {
    template <class Info>
    std::string operator()(const Info& info) const {
        return info.param.id;
    }
};

sim::CpuidDump LoadDump(const std::string& relative);  // fails the test when unreadable
const sim::CpuidLeaf* FindLeaf(const sim::LogicalCpuDump& cpu, std::uint32_t leaf,
                               std::uint32_t subleaf = 0);
const sim::MsrValue* FindMsr(const sim::LogicalCpuDump& cpu, std::uint32_t index);
ravlo::CpuidRegs Regs(const sim::CpuidLeaf* leaf);  // zeros when missing

// Leaf 4, then 0x80000006, then leaf 2, in that order of precedence.
ravlo::CacheList CachesOf(const sim::LogicalCpuDump& cpu);

struct DumpFacts {
    ravlo::Core2Facts facts;
    std::string brand;  // facts.brand points here
    ravlo::Core2Platform platform;
};

// Fills facts for the first logical processor; the MSRs from the dump's MSR section.
void GatherFacts(const sim::CpuidDump& dump, DumpFacts& out);

}  // namespace families_test
