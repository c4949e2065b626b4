// "lspci -xxxx" hex blocks: a function's header line "BB:DD.F text" or "DDDD:BB:DD.F text",
// the indented "-vvv" decode (ignored), then "00: xx xx ..." lines of 16 bytes up to "ff0:".
#include <set>
#include <tuple>

#include "sim/readers/dumps.h"
#include "sim/readers/text_scan.h"

namespace sim {
namespace {

using scan::FailAt;

// "DDDD:BB:DD.F" or "BB:DD.F", followed by the end of the line or a space.
bool FunctionHeader(std::string_view line, PciFunctionDump& f) {
    std::uint64_t domain = 0, bus = 0, device = 0;
    // A run of two digits is the bus, so a line without a domain falls through with domain 0.
    // "0000:03:00.0" has a run of 4 before the colon: it is taken as the domain and cut off,
    // leaving "03:00.0" for the checks below.
    std::size_t run = scan::HexRun(line);
    if (run >= 4 && run <= 8 && line.size() > run && line[run] == ':') {
        scan::ParseHex(line.substr(0, run), domain);
        line.remove_prefix(run + 1);
    }
    // The length test comes first because line[2], line[5] and line[6] are read without further
    // bounds checks.
    if (line.size() < 7 || line[2] != ':' || line[5] != '.') return false;
    if (scan::HexRun(line) != 2 || scan::HexRun(line.substr(3)) != 2) return false;
    if (line[6] < '0' || line[6] > '7' || (line.size() > 7 && line[7] != ' ')) return false;
    scan::ParseHex(line.substr(0, 2), bus);
    scan::ParseHex(line.substr(3, 2), device);
    // A PCI bus has 32 device numbers, so 1F is the highest. f is filled only past this point and
    // stays untouched when the line is no header.
    if (device > 0x1F) return false;
    f.domain = static_cast<std::uint32_t>(domain);
    f.bus = static_cast<std::uint32_t>(bus);
    f.device = static_cast<std::uint32_t>(device);
    f.function = static_cast<std::uint32_t>(line[6] - '0');
    return true;
}

std::string FunctionName(const PciFunctionDump& f) {
    return scan::HexText(f.domain, 4) + ":" + scan::HexText(f.bus, 2) + ":" + scan::HexText(f.device, 2) + "." +
           std::to_string(f.function);
}

// "off: b0 b1 ... b15" with exactly 16 bytes.
bool HexLine(std::string_view line, std::size_t& offset, std::uint8_t (&bytes)[16]) {
    const std::size_t run = scan::HexRun(line);
    std::uint64_t off = 0;
    // Two or three digits cover "00:" to "ff0:"; a run of four or more is left to be a domain.
    if (run < 2 || run > 3 || line.size() <= run || line[run] != ':' || !scan::ParseHex(line.substr(0, run), off))
        return false;
    std::string_view s = line.substr(run + 1);
    for (auto& b : bytes) {
        // Each byte uses up exactly one space and two digits, so a doubled space or a short line
        // fails here.
        if (s.size() < 3 || s[0] != ' ' || !scan::IsHexDigit(s[1]) || !scan::IsHexDigit(s[2])) return false;
        b = static_cast<std::uint8_t>(scan::HexDigitValue(s[1]) * 16 + scan::HexDigitValue(s[2]));
        s.remove_prefix(3);
    }
    // Trailing blanks are accepted, a seventeenth byte is not.
    if (!scan::TrimSpaces(s).empty()) return false;
    offset = static_cast<std::size_t>(off);
    return true;
}

bool CloseFunction(const PciFunctionDump* f, int headerLine, std::string* error) {
    // Null means that no function has been opened yet, as at the first header.
    if (!f) return true;
    const std::size_t n = f->config.size();
    if (n == 64 || n == 256 || n == 4096) return true;
    return FailAt(
        error, headerLine,
        "function " + FunctionName(*f) + " has " + std::to_string(n) + " configuration bytes (want 64, 256 or 4096)");
}

}  // namespace

bool ParseLspci(std::string_view text, std::vector<PciFunctionDump>& out, std::string* error) {
    // out is emptied at once and filled only on success, so a failed parse never leaves part of a
    // dump in it.
    out.clear();
    std::vector<PciFunctionDump> functions;
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> seen;
    int headerLine = 0;
    scan::LineReader lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (line.empty() || line[0] == '\t' || line[0] == ' ') continue;  // the "-vvv" decode
        PciFunctionDump header;
        // The header test can go first because a hex line never passes it: in "00: 86 80" a space
        // follows the colon where the device digits would be.
        if (FunctionHeader(line, header)) {
            // A function's size is known only once the next header arrives. headerLine still holds
            // the line of the function being closed, so the error points at that one.
            if (!CloseFunction(functions.empty() ? nullptr : &functions.back(), headerLine, error)) return false;
            if (!seen.insert({header.domain, header.bus, header.device, header.function}).second)
                return FailAt(error, lines.Number(), "function " + FunctionName(header) + " listed twice");
            functions.push_back(std::move(header));
            headerLine = lines.Number();
            continue;
        }
        std::size_t offset = 0;
        std::uint8_t bytes[16];
        if (!HexLine(line, offset, bytes))
            return FailAt(error, lines.Number(), "neither a function header nor 16 hex bytes: bad or truncated line");
        if (functions.empty()) return FailAt(error, lines.Number(), "configuration bytes before any function header");
        auto& config = functions.back().config;
        // Lines must follow on without gap, overlap or repeat. After "00:" and "10:" the block
        // holds 32 bytes, so "30:" is refused with "offset 030 where 020 was due".
        if (offset != config.size())
            return FailAt(
                error, lines.Number(),
                "offset " + scan::HexText(offset, 3) + " where " + scan::HexText(config.size(), 3) + " was due");
        if (config.size() + 16 > 4096) return FailAt(error, lines.Number(), "more than 4096 configuration bytes");
        config.insert(config.end(), bytes, bytes + 16);
    }
    if (functions.empty()) return scan::Fail(error, "no PCI functions in the dump");
    // No header follows the last function, so it is closed here.
    if (!CloseFunction(&functions.back(), headerLine, error)) return false;
    out = std::move(functions);
    return true;
}

}  // namespace sim
