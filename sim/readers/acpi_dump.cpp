// "acpidump" text: "SIG @ 0xADDRESS", then "  0000: 46 41 43 50 ...  FACP...." lines of up to
// 16 bytes with an ASCII column. Address 0 means the dump did not record one.
#include "sim/readers/dumps.h"
#include "sim/readers/text_scan.h"

namespace sim {
namespace {

using scan::FailAt;

// "SIG @ 0xADDRESS" -> signature and address.
bool TableHeader(std::string_view line, std::string& signature, std::uint64_t& address) {
    const std::size_t at = line.find(" @ 0x");
    if (at == std::string_view::npos || line.empty() || line[0] == ' ' || line[0] == '\t') return false;
    const std::string_view sig = scan::TrimSpaces(line.substr(0, at));
    if (sig.empty() || sig.size() > 8) return false;
    if (!scan::ParseHex(scan::TrimSpaces(line.substr(at + 5)), address)) return false;
    // acpidump names the root pointer "RSD"; its bytes say "RSD PTR ".
    signature = sig == "RSD" ? "RSD PTR" : std::string(sig);
    return true;
}

// "  0000: b0 b1 ...  ascii": the offset and 1..16 bytes. Bytes are single-space separated and
// the ASCII column follows after at least two spaces.
bool HexLine(std::string_view line, std::uint64_t& offset, std::vector<std::uint8_t>& bytes) {
    const std::string_view s0 = scan::TrimSpaces(line);
    const std::size_t run = scan::HexRun(s0);
    if (run < 4 || run > 8 || s0.size() <= run || s0[run] != ':') return false;
    scan::ParseHex(s0.substr(0, run), offset);
    std::string_view s = s0.substr(run + 1);
    bytes.clear();
    while (bytes.size() < 16 && s.size() >= 3 && s[0] == ' ' && scan::IsHexDigit(s[1]) && scan::IsHexDigit(s[2]) &&
           (s.size() == 3 || s[3] == ' ')) {
        bytes.push_back(static_cast<std::uint8_t>(scan::HexDigitValue(s[1]) * 16 + scan::HexDigitValue(s[2])));
        s.remove_prefix(3);
    }
    if (bytes.empty()) return false;
    return s.empty() || scan::StartsWith(s, "  ");
}

// The length the table's own header records; false when the bytes are too few to hold it.
bool RecordedLength(const AcpiTableDump& t, std::uint64_t& length) {
    const auto& b = t.bytes;
    if (t.signature == "RSD PTR") {
        if (b.size() < 20) return false;
        if (b[15] < 2) {  // ACPI 1.0 root pointer: 20 bytes, no length field
            length = 20;
            return true;
        }
        if (b.size() < 24) return false;
        length = scan::Le32(&b[20]);
        return true;
    }
    if (b.size() < 8) return false;
    length = scan::Le32(&b[4]);
    return true;
}

bool CheckTable(const AcpiTableDump& t, int headerLine, std::string* error) {
    std::uint64_t length = 0;
    if (!RecordedLength(t, length))
        return FailAt(
            error, headerLine,
            t.signature + ": " + std::to_string(t.bytes.size()) + " bytes, too few to hold the table's length field");
    if (length != t.bytes.size())
        return FailAt(error, headerLine,
                      t.signature + ": length field says " + std::to_string(length) + " bytes, the dump holds " +
                          std::to_string(t.bytes.size()));
    return true;
}

// A table whose header line is missing from the dump (seen in real dumps) is named by its bytes.
bool SignatureFromBytes(const std::vector<std::uint8_t>& b, std::string& signature) {
    if (b.size() < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (b[i] < 0x20 || b[i] > 0x7E) return false;
    signature.assign(b.begin(), b.begin() + 4);
    return true;
}

}  // namespace

bool ParseAcpidump(std::string_view text, std::vector<AcpiTableDump>& out, std::string* error) {
    out.clear();
    std::vector<AcpiTableDump> tables;
    bool named = false;  // the current table came with a header line
    int headerLine = 0, lastHexLine = 0;
    std::vector<std::uint8_t> bytes;
    auto close = [&]() {
        if (tables.empty()) return true;
        auto& t = tables.back();
        if (t.bytes.empty()) return FailAt(error, headerLine, t.signature + " has no bytes");
        if (!named && !SignatureFromBytes(t.bytes, t.signature))
            return FailAt(error, headerLine, "table without a header line or a readable signature");
        return CheckTable(t, headerLine, error);
    };
    scan::LineReader lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (scan::TrimSpaces(line).empty()) continue;
        AcpiTableDump header;
        if (TableHeader(line, header.signature, header.address)) {
            if (!close()) return false;
            header.hasAddress = header.address != 0;
            tables.push_back(std::move(header));
            named = true;
            headerLine = lines.Number();
            continue;
        }
        std::uint64_t offset = 0;
        if (!HexLine(line, offset, bytes))
            return FailAt(error, lines.Number(), "neither a table header nor a hex line: bad or truncated line");
        if (offset == 0 && (tables.empty() || !tables.back().bytes.empty())) {
            if (!close()) return false;
            tables.emplace_back();
            named = false;
            headerLine = lines.Number();
        }
        auto& t = tables.back();
        if (t.bytes.size() % 16 != 0) return FailAt(error, lastHexLine, "short hex line inside a table");
        if (offset != t.bytes.size())
            return FailAt(
                error, lines.Number(),
                "offset " + scan::HexText(offset, 4) + " where " + scan::HexText(t.bytes.size(), 4) + " was due");
        t.bytes.insert(t.bytes.end(), bytes.begin(), bytes.end());
        lastHexLine = lines.Number();
    }
    if (tables.empty()) return scan::Fail(error, "no ACPI tables in the dump");
    if (!close()) return false;
    out = std::move(tables);
    return true;
}

}  // namespace sim
