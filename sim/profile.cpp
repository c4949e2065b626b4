/*
 * Turns a JSON machine profile and the dump files it names into a filled Profile. LoadProfile
 * reads the file, records its name and path and hands the text to ParseProfile, which runs one
 * reader per section: processor, workload, PCI, board, then faults. A Context carries the base
 * folder and the caller's error slot through them, and the first problem ends the run with a
 * message and false. The readers append to lists such as registers, pci and faults without
 * clearing them, so pass a fresh Profile and expect a partly filled one after a failure.
 */
#include "sim/profile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace sim {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// 64 MiB, or 67108864 bytes. A file of exactly that size still passes; one byte more makes the
// read count as failed.
constexpr std::size_t kFileLimit = 64u << 20;

// Binary mode matters because the SMBIOS files also come through here, and newline translation
// would change their bytes. An empty file is a successful read; the parser that gets the text
// decides whether that is acceptable.
bool ReadFileBytes(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && out.size() <= kFileLimit;
}

// A number as JSON number or as text ("0x1A0", "416").
bool Number(const json& j, std::uint64_t& out) {
    if (j.is_number_unsigned() || j.is_number_integer()) {
        out = j.get<std::uint64_t>();
        return true;
    }
    if (!j.is_string()) return false;
    const std::string text = j.get<std::string>();
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x1A0" is hex and gives 416, "416" is decimal, and a leading
    // zero means octal, so "010" gives 8. The check on end then refuses text that was only partly
    // used, such as "416 MHz".
    out = std::strtoull(text.c_str(), &end, 0);
    return end && *end == '\0';
}

constexpr double kMhzLimit = 100000.0;      // 100 GHz
constexpr double kMultiplierLimit = 1000.0;
constexpr double kStepMsLimit = 1e9;        // about 11 days
constexpr double kWattsLimit = 100000.0;

// A number within [0, limit]: clocks, durations and counts far beyond any machine's would
// overflow the counters built from them.
bool Real(const json& j, double& out, double limit = kMhzLimit) {
    if (!j.is_number()) return false;
    const double v = j.get<double>();
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused too. On failure out keeps its old value, usually a default.
    if (!(v >= 0.0 && v <= limit)) return false;
    out = v;
    return true;
}

// "bb:dd.f" as lspci writes it.
bool Slot(const std::string& text, std::uint32_t& bus, std::uint32_t& dev, std::uint32_t& fn) {
    unsigned b = 0, d = 0, f = 0;
    char tail = 0;
    // The %c is there to catch trailing text: "00:1f.3" fills three fields and passes as bus 0,
    // device 31, function 3, while "00:1f.3x" fills four and fails. A leading domain as in
    // "0000:00:1f.3" stops at the second colon and fails as well.
    if (std::sscanf(text.c_str(), "%x:%x.%x%c", &b, &d, &f, &tail) != 3) return false;
    // The PCI address widths: 8 bits of bus, 5 of device, 3 of function. The outputs are written
    // only after this check.
    if (b > 255 || d > 31 || f > 7) return false;
    bus = b, dev = d, fn = f;
    return true;
}

// What the section readers share: the folder that relative file names start from, and the caller's
// error string, which is not owned here and may be null.
struct Context {
    fs::path base;
    std::string* error;
    // Returns false every time, so a reader can report and leave in one statement: return
    // c.Fail(...).
    bool Fail(const std::string& message) {
        if (error) *error = message;
        return false;
    }
    // An absolute name replaces base, as path's operator/ defines. The ".." parts are folded in
    // the text alone, without looking at the disk: "profiles" with "../dumps/a.txt" gives
    // "dumps/a.txt".
    std::string Resolve(const std::string& rel) const { return (base / rel).lexically_normal().string(); }
    // A missing key reaches this as a JSON null, since callers pass json() as the default, and so
    // gets the same "file name is expected" message as a wrong type.
    bool Load(const json& j, const char* what, std::string& text) {
        if (!j.is_string()) return Fail(std::string(what) + ": a file name is expected");
        const std::string path = Resolve(j.get<std::string>());
        if (!ReadFileBytes(path, text)) return Fail(std::string(what) + ": cannot read " + path);
        return true;
    }
};

// Appends one entry per step, in list order. Keys left out keep the defaults of WorkloadStep.
bool Steps(Context& c, const json& j, std::vector<WorkloadStep>& out) {
    if (!j.is_array()) return c.Fail("workload: a list of steps is expected");
    for (const auto& s : j) {
        WorkloadStep step;
        if (!s.is_object()) return c.Fail("workload: a step is an object");
        if (s.contains("ms") && !Real(s["ms"], step.durationMs, kStepMsLimit)) return c.Fail("workload: bad ms");
        if (s.contains("mhz") && !Real(s["mhz"], step.mhz, kMhzLimit)) return c.Fail("workload: bad mhz");
        if (s.contains("multiplier") && !Real(s["multiplier"], step.multiplier, kMultiplierLimit))
            return c.Fail("workload: bad multiplier");
        if (s.contains("busy") && !Real(s["busy"], step.busy, 1.0)) return c.Fail("workload: bad busy");
        // One positive value is enough to give the step a clock: mhz 0 with multiplier 20 passes,
        // both at 0 fails.
        if (step.mhz <= 0.0 && step.multiplier <= 0.0) return c.Fail("workload: a step needs mhz or multiplier");
        out.push_back(step);
    }
    return true;
}

// The CPUID dump is the one required part. Other keys override a Profile default only when
// present, because defaults such as 0 or -1 tell later code to take the value from the dump or the
// registers.
bool Processor(Context& c, const json& p, Profile& out) {
    std::string text;
    if (!c.Load(p.value("cpuid", json()), "processor.cpuid", text)) return false;
    std::string why;
    if (!ParseCpuidDump(text, out.cpuid, &why) || out.cpuid.cpus.empty())
        return c.Fail("processor.cpuid: " + why);
    if (p.contains("topology")) {
        const auto& t = p["topology"];
        out.packages = t.value("packages", 1);
        // Zero leaves the core count to the dump. The limit below counts it as 1, so 2 packages, 0
        // cores and 2 threads make 4, while 2 x 32 x 2 makes 128 and is refused.
        out.cores = t.value("cores", 0);
        out.threads = t.value("threads", 1);
        // Each factor is bounded first, so that the product cannot overflow.
        if (out.packages < 1 || out.threads < 1 || out.cores < 0 || out.packages > 64 ||
            out.threads > 64 || out.cores > 64 || out.packages * std::max(out.cores, 1) * out.threads > 64)
            return c.Fail("processor.topology: at most 64 logical processors");
    }
    if (p.contains("busMhz") && !Real(p["busMhz"], out.busMhz, kMhzLimit)) return c.Fail("processor.busMhz");
    if (p.contains("nominalMhz") && !Real(p["nominalMhz"], out.nominalMhz, kMhzLimit)) return c.Fail("processor.nominalMhz");
    if (p.contains("maxNonTurboMultiplier") && !Real(p["maxNonTurboMultiplier"], out.maxNonTurboMultiplier, kMultiplierLimit))
        return c.Fail("processor.maxNonTurboMultiplier");
    // Three states: without the key the field stays -1, "from the dump". A value that is not a
    // JSON boolean makes get throw, which ParseProfile turns into a message.
    if (p.contains("turboCapable")) out.turboCapable = p["turboCapable"].get<bool>() ? 1 : 0;
    if (p.contains("tdpWatts") && !Real(p["tdpWatts"], out.tdpWatts, kWattsLimit)) return c.Fail("processor.tdpWatts");
    if (p.contains("kernelShare") && (!Real(p["kernelShare"], out.kernelShare, 1.0) || out.kernelShare < 0.0))
        return c.Fail("processor.kernelShare: a fraction from 0 to 1");
    for (const auto& r : p.value("registers", json::array())) {
        RegisterSetting entry;
        std::uint64_t index = 0;
        if (!Number(r.value("index", json()), index) || index > 0xFFFFFFFFu)
            return c.Fail("processor.registers: bad index");
        entry.index = std::uint32_t(index);
        entry.cpu = r.value("cpu", -1);
        entry.fault = r.value("fault", false);
        // A faulting register has nothing to return, so its value may be left out and stays 0.
        if (!entry.fault && !Number(r.value("value", json()), entry.value))
            return c.Fail("processor.registers: bad value");
        out.registers.push_back(entry);
    }
    return true;
}

// An entry has one of two forms: "lspci" imports functions from a dump, optionally narrowed by
// "only", and "at" describes a single function by hand. If both keys are present, "lspci" wins.
bool Pci(Context& c, const json& list, Profile& out) {
    for (const auto& e : list) {
        if (e.contains("lspci")) {
            std::string text, why;
            if (!c.Load(e["lspci"], "pci.lspci", text)) return false;
            std::vector<PciFunctionDump> functions;
            if (!ParseLspci(text, functions, &why)) return c.Fail("pci.lspci: " + why);
            std::vector<std::string> only = e.value("only", std::vector<std::string>{});
            for (const auto& f : functions) {
                // PciEntry has no domain field, so a function from another domain would be
                // mistaken for the one at the same slot in domain 0. Dumps shorter than the
                // 64-byte standard header are passed over.
                if (f.domain != 0 || f.config.size() < 64) continue;
                if (!only.empty()) {
                    bool wanted = false;
                    for (const auto& s : only) {
                        std::uint32_t b, d, fn;
                        if (!Slot(s, b, d, fn)) return c.Fail("pci.only: bad slot " + s);
                        // The loop does not stop at a match, so a malformed slot later in the list
                        // is still reported.
                        wanted |= b == f.bus && d == f.device && fn == f.function;
                    }
                    if (!wanted) continue;
                }
                PciEntry entry{f.bus, f.device, f.function, f.config};
                // Brings config to one of the two sizes PciEntry promises: a 64-byte dump is
                // padded with zeros to 256, and anything above 256 becomes 4096.
                entry.config.resize(f.config.size() > 256 ? 4096 : 256, 0);
                out.pci.push_back(std::move(entry));
            }
            continue;
        }
        PciEntry entry;
        if (!Slot(e.value("at", std::string()), entry.bus, entry.device, entry.function))
            return c.Fail("pci: an entry needs \"lspci\" or \"at\"");
        entry.config.assign(e.value("size", 256) > 256 ? 4096 : 256, 0);
        // Kept in a named variable because items() only refers to the object; iterating over a
        // temporary would leave the loop with a dangling reference.
        const json dwords = e.value("dwords", json::object());
        for (const auto& [key, value] : dwords.items()) {
            std::uint64_t offset = 0, v = 0;
            if (!Number(json(key), offset) || offset % 4 || offset + 4 > entry.config.size() || !Number(value, v))
                return c.Fail("pci.dwords: bad entry " + key);
            // Configuration space is little-endian: 0x12378086 at offset 0 is stored as 86 80 37
            // 12.
            for (int i = 0; i < 4; ++i) entry.config[offset + i] = std::uint8_t(v >> (8 * i));
        }
        out.pci.push_back(std::move(entry));
    }
    return true;
}

// Each list fills only the FaultEntry fields its kind uses; the others keep their defaults. Ports
// are plain numbers, the other lists hold objects.
bool FaultList(Context& c, const json& f, Profile& out) {
    for (const auto& r : f.value("requests", json::array())) {
        FaultEntry s{FaultEntry::kRequest};
        std::uint64_t code = 0;
        if (!Number(r.value("code", json()), code)) return c.Fail("faults.requests: bad code");
        s.code = std::uint32_t(code);
        // The default when a profile names a request but no error; service calls below default to
        // 5 instead.
        s.error = r.value("error", 31u);
        out.faults.push_back(s);
    }
    for (const auto& r : f.value("registers", json::array())) {
        FaultEntry s{FaultEntry::kRegister};
        std::uint64_t index = 0;
        if (!Number(r.value("index", json()), index)) return c.Fail("faults.registers: bad index");
        s.code = std::uint32_t(index);
        s.cpu = r.value("cpu", -1);
        out.faults.push_back(s);
    }
    for (const auto& r : f.value("ports", json::array())) {
        FaultEntry s{FaultEntry::kPort};
        std::uint64_t port = 0;
        if (!Number(r, port) || port > 0xFFFF) return c.Fail("faults.ports: bad port");
        s.code = std::uint32_t(port);
        out.faults.push_back(s);
    }
    for (const auto& r : f.value("memory", json::array())) {
        FaultEntry s{FaultEntry::kMemory};
        if (!Number(r.value("address", json()), s.address) || !Number(r.value("size", json()), s.size))
            return c.Fail("faults.memory: bad range");
        out.faults.push_back(s);
    }
    for (const auto& r : f.value("services", json::array())) {
        FaultEntry s{FaultEntry::kService};
        s.name = r.value("call", std::string());
        s.error = r.value("error", 5u);
        out.faults.push_back(s);
    }
    for (const auto& r : f.value("locks", json::array())) {
        FaultEntry s{FaultEntry::kLock};
        s.name = r.value("name", std::string());
        s.holdMs = r.value("ms", 1000u);
        out.faults.push_back(s);
    }
    return true;
}

// Reads the optional parts outside the processor: ACPI tables, SMBIOS, memory contents and Super
// I/O registers. A part that is absent leaves its Profile defaults in place.
bool Board(Context& c, const json& j, Profile& out) {
    if (j.contains("acpi")) {
        const auto& a = j["acpi"];
        std::string text, why;
        if (!c.Load(a.value("dump", json()), "acpi.dump", text)) return false;
        if (!ParseAcpidump(text, out.acpi, &why)) return c.Fail("acpi.dump: " + why);
        if (a.contains("base") && !Number(a["base"], out.acpiBase)) return c.Fail("acpi.base");
    }
    if (j.contains("dmi")) {
        const auto& d = j["dmi"];
        std::string entry, table, why;
        if (!c.Load(d.value("entryPoint", json()), "dmi.entryPoint", entry)) return false;
        if (!c.Load(d.value("table", json()), "dmi.table", table)) return false;
        if (!ParseSmbios(std::vector<std::uint8_t>(entry.begin(), entry.end()),
                         std::vector<std::uint8_t>(table.begin(), table.end()), out.smbios, &why))
            return c.Fail("dmi: " + why);
        // Set only after both files were read and parsed, so the flag implies a filled smbios.
        out.hasSmbios = true;
    }
    for (const auto& m : j.value("memory", json::array())) {
        MemoryBlob entry;
        if (!Number(m.value("address", json()), entry.address)) return c.Fail("memory: bad address");
        // The first form present wins: text, then file, then a list of byte values. Text is stored
        // without a terminating zero, so "ABC" gives 3 bytes.
        if (m.contains("text")) {
            std::string t = m["text"].get<std::string>();
            entry.bytes.assign(t.begin(), t.end());
        } else if (m.contains("file")) {
            std::string bytes;
            if (!c.Load(m["file"], "memory.file", bytes)) return false;
            entry.bytes.assign(bytes.begin(), bytes.end());
        } else {
            for (const auto& b : m.value("bytes", json::array())) {
                std::uint64_t v = 0;
                if (!Number(b, v) || v > 255) return c.Fail("memory: bad byte");
                entry.bytes.push_back(std::uint8_t(v));
            }
        }
        out.memory.push_back(std::move(entry));
    }
    if (j.contains("superio")) {
        const auto& s = j["superio"];
        std::uint64_t port = 0x2E;
        // Stopping at 0xFFFE keeps the next port, the data half of the usual index/data pair,
        // within 16 bits.
        if (s.contains("index") && (!Number(s["index"], port) || port > 0xFFFE)) return c.Fail("superio.index");
        out.superIoIndexPort = std::uint16_t(port);
        const json registers = s.value("registers", json::object());
        for (const auto& [key, value] : registers.items()) {
            std::uint64_t r = 0, v = 0;
            if (!Number(json(key), r) || r > 255 || !Number(value, v) || v > 255)
                return c.Fail("superio.registers: bad entry " + key);
            out.superIoRegisters.push_back({std::uint8_t(r), std::uint8_t(v)});
        }
    }
    return true;
}

}  // namespace

bool ParseProfile(const std::string& text, const std::string& baseDir, Profile& out, std::string* error) {
    Context c{fs::path(baseDir), error};
    // With exceptions switched off here, malformed text comes back as a discarded value, which the
    // next line turns into a message.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return c.Fail("not a JSON object");
    try {  // the library reports wrong types by throwing; a profile error is a message here
        if (!j.contains("processor")) return c.Fail("no processor");
        if (!Processor(c, j["processor"], out)) return false;
        if (j.contains("workload")) {
            const auto& w = j["workload"];
            if (w.contains("all") && !Steps(c, w["all"], out.workloadAll)) return false;
            const json perCpu = w.value("perCpu", json::object());
            for (const auto& [key, steps] : perCpu.items()) {
                std::uint64_t cpu = 0;
                // 63 is the highest number possible under the limit of 64 logical processors in
                // the topology check.
                if (!Number(json(key), cpu) || cpu > 63) return c.Fail("workload.perCpu: bad processor " + key);
                std::vector<WorkloadStep> list;
                if (!Steps(c, steps, list)) return false;
                out.workloadPerCpu.push_back({int(cpu), std::move(list)});
            }
        }
        if (!Pci(c, j.value("pci", json::array()), out)) return false;
        if (!Board(c, j, out)) return false;
        if (!FaultList(c, j.value("faults", json::object()), out)) return false;
        std::uint64_t v = 0x135;
        if (j.contains("driverVersion") && !Number(j["driverVersion"], v)) return c.Fail("driverVersion");
        out.driverVersion = std::uint32_t(v);
        // The PM timer count is kept to 24 bits: a start of 0x1234567 becomes 0x234567. Since v
        // still holds the driver version when the key is absent, the field is assigned only when
        // the key exists.
        if (j.contains("pmTimerStart") && !Number(j["pmTimerStart"], v)) return c.Fail("pmTimerStart");
        else if (j.contains("pmTimerStart")) out.pmTimerStart = std::uint32_t(v & 0xFFFFFF);
    } catch (const json::exception& e) {
        return c.Fail(std::string("bad value: ") + e.what());
    }
    return true;
}

// For "machines/a.json" the name is "a" and dump paths start at "machines". A bare file name has
// an empty parent, so its dumps are looked up from the working directory.
bool LoadProfile(const std::string& path, Profile& out, std::string* error) {
    std::string text;
    if (!ReadFileBytes(path, text)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    fs::path p(path);
    out.path = path;
    out.name = p.stem().string();
    return ParseProfile(text, p.parent_path().string(), out, error);
}

}  // namespace sim
