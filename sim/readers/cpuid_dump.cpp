// Identification-leaf and MSR text dumps. Four layouts occur in the collection:
//   "CPUID 00000004: EAX-EBX-ECX-EDX [decode]"    under "------[ Logical CPU #n ]------"
//   "CPUID 00000000  \tEAX-EBX-ECX-EDX"            under "CPUID Registers (CPU #n):"
//   "CPUID 00000000 EAX-EBX-ECX-EDX"               logical CPUs only split by leaf 0 repeating
//   "------[ CPUID Registers / Logical CPU #n ]------" with "MSR Registers / Logical CPU #n"
// Bracketed decodes after a value are the dumping tool's reading and are ignored.
#include <map>
#include <utility>

#include "sim/readers/dumps.h"
#include "sim/readers/text_scan.h"

namespace sim {
namespace {

using scan::FailAt;
using scan::HexText;

// Where the parser currently is. kMsr sends MSR lines to msrTarget_ and makes a CPUID line an
// error; kOther makes the next CPUID line start a new, unnumbered CPU.
enum class Section { kNone, kCpuid, kMsr, kOther };

// "------[ name ]------" -> name.
bool SectionName(std::string_view line, std::string_view& name) {
    if (!scan::StartsWith(line, "------[")) return false;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    // 7 is the length of "------[". The prefix holds no ']', so close is at least 7 and the
    // subtraction cannot wrap.
    name = scan::TrimSpaces(line.substr(7, close - 7));
    return true;
}

// "...#n..." -> n (decimal digits after the first '#').
bool CpuNumber(std::string_view s, int& number) {
    const std::size_t hash = s.find('#');
    if (hash == std::string_view::npos) return false;
    std::size_t i = hash + 1;
    int n = 0, digits = 0;
    // Six digits at most keep n below 1000000, so it cannot overflow. Text after the digits is
    // ignored, which lets "(CPU #2):" give 2.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 6) {
        n = n * 10 + (s[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0) return false;
    number = n;
    return true;
}

// "KEY   : value" for one of the header keys; false when line is another key.
bool HeaderValue(std::string_view line, std::string_view key, std::string& value) {
    if (!scan::StartsWith(line, key)) return false;
    std::string_view rest = line.substr(key.size());
    const std::size_t colon = rest.find(':');
    // Only blanks may stand between key and colon, so a longer key that merely starts with this
    // one is not taken for it.
    if (colon == std::string_view::npos || !scan::TrimSpaces(rest.substr(0, colon)).empty()) return false;
    value = std::string(scan::TrimSpaces(rest.substr(colon + 1)));
    return true;
}

// Reads "count" groups of "digits" hex digits separated by '-' from the start of s.
bool ReadGroups(std::string_view& s, int count, std::size_t digits, std::uint32_t* groups) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (s.empty() || s[0] != '-') return false;
            s.remove_prefix(1);
        }
        std::uint64_t v = 0;
        // The run must match exactly: with digits 8, both a 7-digit and a 9-digit group fail,
        // which exposes truncated or joined values.
        if (scan::HexRun(s) != digits || !scan::ParseHex(s.substr(0, digits), v)) return false;
        groups[i] = static_cast<std::uint32_t>(v);
        s.remove_prefix(digits);
    }
    return true;
}

// What may follow a value: nothing, or the tool's bracketed decodes.
bool OnlyDecodes(std::string_view rest) {
    rest = scan::TrimSpaces(rest);
    return rest.empty() || rest[0] == '[';
}

// "PREFIX xxxxxxxx" where the token after the prefix is all hex: a register line.
bool RegisterLine(std::string_view line, std::string_view prefix) {
    if (!scan::StartsWith(line, prefix)) return false;
    const std::string_view rest = line.substr(prefix.size());
    const std::size_t run = scan::HexRun(rest);
    return run > 0 && (run == rest.size() || rest[run] == ':' || rest[run] == ' ' || rest[run] == '\t');
}

// Builds one CpuidDump from lines fed in file order. Line sorts each line into section header,
// CPUID leaf, MSR or report key, and StartCpu opens the CPU that following leaves go to. Call
// Finish once, after the last line: it makes the final checks and moves the result out. After a
// false return the parser should not be fed further.
class CpuidParser {
public:
    bool Line(std::string_view line, int number, std::string* error);
    bool Finish(CpuidDump& out, std::string* error);

private:
    bool StartCpu(int cpuNumber, int line, std::string* error);
    bool Leaf(std::string_view line, int number, std::string* error);
    bool Msr(std::string_view line, int number, std::string* error);
    bool FlushEarlier(std::string* error);

    CpuidDump dump_;
    // Runs parallel to dump_.cpus; StartCpu appends to both.
    std::vector<int> cpuNumbers_;                          // the section number of each CPU, -1 when none
    std::map<int, std::size_t> cpuByNumber_;               // section number -> index in cpus
    std::map<std::uint32_t, std::uint32_t> subleafCount_;  // of the current CPU
    // Positions rather than pointers, because the msrs vectors grow. They stay valid since entries
    // are only appended.
    std::map<std::pair<std::size_t, std::uint32_t>, std::size_t> msrAt_;  // (cpu, index) -> position
    Section section_ = Section::kNone;
    // Index in dump_.cpus; used only while section_ is kMsr.
    std::size_t msrTarget_ = 0;
    // "[S200]" samples waiting for their plain sample.
    std::uint32_t earlierIndex_ = 0;
    std::vector<std::uint64_t> earlier_;
    int earlierLine_ = 0;
};

// Pending samples are checked first, because their plain sample has to come from the same CPU. The
// map takes the size of cpus before the new element is added, which is the index that element
// gets.
bool CpuidParser::StartCpu(int cpuNumber, int line, std::string* error) {
    if (!FlushEarlier(error)) return false;
    if (cpuNumber >= 0 && !cpuByNumber_.emplace(cpuNumber, dump_.cpus.size()).second)
        return FailAt(error, line, "logical CPU #" + std::to_string(cpuNumber) + " listed twice");
    dump_.cpus.emplace_back();
    cpuNumbers_.push_back(cpuNumber);
    // Subleaf numbers start again at 0 for each CPU.
    subleafCount_.clear();
    section_ = Section::kCpuid;
    return true;
}

// Discards nothing: it succeeds when no sample is waiting and otherwise fails, pointing at the
// first one. It is called wherever the matching plain sample can no longer follow: at a new CPU,
// another section, another MSR number or the end of the text.
bool CpuidParser::FlushEarlier(std::string* error) {
    if (earlier_.empty()) return true;
    return FailAt(error, earlierLine_,
                  "[S200] sample of MSR " + HexText(earlierIndex_, 8) + " has no plain sample after it");
}

bool CpuidParser::Line(std::string_view line, int number, std::string* error) {
    std::string_view name;
    if (SectionName(line, name)) {
        int cpu = -1;
        if (scan::StartsWith(name, "Logical CPU") || scan::StartsWith(name, "CPUID Registers")) {
            if (!CpuNumber(name, cpu)) return FailAt(error, number, "section without a CPU number");
            return StartCpu(cpu, number, error);
        }
        if (!FlushEarlier(error)) return false;
        // The exact name has to be tested before the prefix below. Without a CPU number the
        // section is credited to the first CPU, index 0.
        if (name == "MSR Registers") {
            if (dump_.cpus.empty()) return FailAt(error, number, "MSR section before any CPUID lines");
            section_ = Section::kMsr;
            msrTarget_ = 0;
            return true;
        }
        if (scan::StartsWith(name, "MSR Registers")) {
            if (!CpuNumber(name, cpu)) return FailAt(error, number, "section without a CPU number");
            // Works only for CPUs that already had a numbered section, so the CPUID part must come
            // first in the dump.
            const auto it = cpuByNumber_.find(cpu);
            if (it == cpuByNumber_.end())
                return FailAt(error, number,
                              "MSR section of logical CPU #" + std::to_string(cpu) + ", which has no CPUID section");
            msrTarget_ = it->second;
            dump_.msrsPerCpu = true;
            section_ = Section::kMsr;
            return true;
        }
        section_ = Section::kOther;
        return true;
    }
    if (scan::StartsWith(line, "CPUID Registers (")) {
        int cpu = -1;
        if (!CpuNumber(line, cpu)) return FailAt(error, number, "CPUID section without a CPU number");
        return StartCpu(cpu, number, error);
    }
    if (RegisterLine(line, "CPUID ")) return Leaf(line, number, error);
    if (RegisterLine(line, "MSR ")) return Msr(line, number, error);
    // The header keys; the first occurrence counts. Other report lines are the tool's own.
    const std::pair<std::string_view, std::string*> keys[] = {{"CPU Type", &dump_.cpuType},
                                                              {"CPU Alias", &dump_.cpuAlias},
                                                              {"CPU Platform", &dump_.cpuPlatform},
                                                              {"CPU Stepping", &dump_.cpuStepping}};
    for (const auto& [key, field] : keys) {
        std::string value;
        if (HeaderValue(line, key, value)) {
            // An empty field counts as not yet seen, so a key without a value does not block a
            // later one that has it.
            if (field->empty()) *field = std::move(value);
            break;
        }
    }
    return true;
}

bool CpuidParser::Leaf(std::string_view line, int number, std::string* error) {
    if (section_ == Section::kMsr) return FailAt(error, number, "CPUID line inside an MSR section");
    std::string_view s = line.substr(6);
    std::uint32_t leaf[1] = {0};
    if (!ReadGroups(s, 1, 8, leaf)) return FailAt(error, number, "bad CPUID leaf number");
    if (!s.empty() && s[0] == ':') s.remove_prefix(1);
    s = scan::TrimSpaces(s);
    std::uint32_t regs[4] = {0, 0, 0, 0};
    if (!ReadGroups(s, 4, 8, regs) || !OnlyDecodes(s))
        return FailAt(error, number, "bad or truncated CPUID registers (want EAX-EBX-ECX-EDX)");
    // A second leaf 0 marks the next CPU in dumps without headers. Right after a header the
    // current CPU has no leaves yet, so its own leaf 0 does not start another.
    const bool repeatOfLeaf0 = leaf[0] == 0 && !dump_.cpus.empty() && !dump_.cpus.back().leaves.empty();
    if (dump_.cpus.empty() || section_ == Section::kOther || repeatOfLeaf0) {
        if (!StartCpu(-1, number, error)) return false;
    }
    CpuidLeaf entry;
    entry.leaf = leaf[0];
    // The dump prints no subleaf number, so it is counted by repetition: three lines of leaf 4
    // become subleaves 0, 1 and 2. This must follow StartCpu, which clears the counts.
    entry.subleaf = subleafCount_[leaf[0]]++;
    entry.eax = regs[0];
    entry.ebx = regs[1];
    entry.ecx = regs[2];
    entry.edx = regs[3];
    dump_.cpus.back().leaves.push_back(entry);
    return true;
}

bool CpuidParser::Msr(std::string_view line, int number, std::string* error) {
    std::string_view s = line.substr(4);
    std::uint32_t index[1] = {0};
    if (!ReadGroups(s, 1, 8, index) || s.empty() || s[0] != ':')
        return FailAt(error, number, "bad MSR number (want MSR xxxxxxxx:)");
    s = scan::TrimSpaces(s.substr(1));
    if (dump_.cpus.empty()) return FailAt(error, number, "MSR line before any CPUID lines");
    // Outside an MSR section a register belongs to the logical CPU whose leaves precede it.
    const std::size_t target = section_ == Section::kMsr ? msrTarget_ : dump_.cpus.size() - 1;
    // Samples must be followed directly by the plain line of the same MSR; a different number in
    // between is an error.
    if (!earlier_.empty() && earlierIndex_ != index[0] && !FlushEarlier(error)) return false;

    MsrValue value;
    value.index = index[0];
    if (scan::StartsWith(s, "< FAILED >")) {
        value.failed = true;
        s.remove_prefix(10);
    } else {
        std::uint32_t words[4] = {0, 0, 0, 0};
        if (!ReadGroups(s, 4, 4, words))
            return FailAt(error, number, "bad or truncated MSR value (want hhhh-hhhh-llll-llll)");
        // The highest group comes first: 0000-0001-8000-0000 gives 0x180000000. The casts are
        // needed because shifting a 32-bit value by 32 or more is undefined.
        value.value = (static_cast<std::uint64_t>(words[0]) << 48) | (static_cast<std::uint64_t>(words[1]) << 32) |
                      (static_cast<std::uint64_t>(words[2]) << 16) | words[3];
    }
    if (!OnlyDecodes(s)) return FailAt(error, number, "unexpected text after the MSR value");
    // Only the bracketed decodes are left in s here. A marked sample is held back and joins its
    // MSR when the plain line arrives.
    if (s.find("[S200]") != std::string_view::npos) {
        if (value.failed) return FailAt(error, number, "[S200] sample that failed");
        earlierIndex_ = value.index;
        if (earlier_.empty()) earlierLine_ = number;
        earlier_.push_back(value.value);
        return true;
    }
    auto& msrs = dump_.cpus[target].msrs;
    // If this CPU already has the MSR, emplace changes nothing and at leads to the first entry;
    // otherwise it records the position the push_back below will fill.
    const auto [at, first] = msrAt_.emplace(std::make_pair(target, value.index), msrs.size());
    if (!first) {
        // A plain repeat becomes a later reading of the first entry. Repeats involving samples or
        // a failed read are refused, since a later reading is stored as a bare value.
        if (!earlier_.empty() || value.failed || msrs[at->second].failed)
            return FailAt(error, number, "MSR " + HexText(value.index, 8) + " listed again with samples or a fault");
        msrs[at->second].laterReadings.push_back(value.value);
        return true;
    }
    if (!earlier_.empty()) {
        value.hasEarlier = true;
        // The last sample is the one closest to the plain reading. It has to be copied before the
        // vector is moved away, and the clear afterwards gives FlushEarlier a vector known to be
        // empty.
        value.earlier = earlier_.back();
        value.earlierSamples = std::move(earlier_);
        earlier_.clear();
    }
    msrs.push_back(std::move(value));
    return true;
}

bool CpuidParser::Finish(CpuidDump& out, std::string* error) {
    if (!FlushEarlier(error)) return false;
    if (dump_.cpus.empty()) return scan::Fail(error, "no CPUID lines in the dump");
    for (std::size_t i = 0; i < dump_.cpus.size(); ++i) {
        // A section header opens a CPU before its leaves are seen, so an empty section shows up
        // only here. Unnumbered CPUs get a leaf as they are created, so the number printed is a
        // real one.
        if (dump_.cpus[i].leaves.empty())
            return scan::Fail(error, "logical CPU #" + std::to_string(cpuNumbers_[i]) + " has no CPUID lines");
    }
    out = std::move(dump_);
    return true;
}

}  // namespace

bool ParseCpuidDump(std::string_view text, CpuidDump& out, std::string* error) {
    // The parser collects into its own dump and hands it over only in Finish, so after a failure
    // out is left in this reset state.
    out = CpuidDump{};
    CpuidParser parser;
    scan::LineReader lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (!parser.Line(line, lines.Number(), error)) return false;
    }
    return parser.Finish(out, error);
}

}  // namespace sim
