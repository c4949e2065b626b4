// SMBIOS entry points (DMTF DSP0134): "_SM_" 2.1+ (with its "_DMI_" intermediate part at 0x10),
// the legacy "_DMI_" 2.0 one, and "_SM3_" 3.x; then the structure table they describe.
#include <algorithm>
#include <numeric>

#include "sim/readers/dumps.h"
#include "sim/readers/text_scan.h"

namespace sim {
namespace {

using scan::Fail;

bool Anchor(const std::vector<std::uint8_t>& b, std::size_t at, std::string_view anchor) {
    if (b.size() < at + anchor.size()) return false;
    for (std::size_t i = 0; i < anchor.size(); ++i)
        if (b[at + i] != static_cast<std::uint8_t>(anchor[i])) return false;
    return true;
}

bool SumsToZero(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t count) {
    const unsigned sum = std::accumulate(b.begin() + static_cast<std::ptrdiff_t>(from),
                                         b.begin() + static_cast<std::ptrdiff_t>(from + count), 0u);
    return (sum & 0xFF) == 0;
}

// The legacy 15-byte "_DMI_" structure at "at": checksum, table length, address, count, BCD revision.
bool ReadLegacy(const std::vector<std::uint8_t>& ep, std::size_t at, SmbiosDump& d, std::string* error) {
    if (ep.size() < at + 15) return Fail(error, "truncated _DMI_ entry point");
    if (!SumsToZero(ep, at, 15)) return Fail(error, "bad _DMI_ entry point checksum");
    d.tableLength = scan::Le16(&ep[at + 6]);
    d.tableAddress = scan::Le32(&ep[at + 8]);
    d.structureCount = scan::Le16(&ep[at + 12]);
    if (at == 0) {  // the bare 2.0 entry point: the version is only its BCD revision
        d.majorVersion = ep[at + 14] >> 4;
        d.minorVersion = ep[at + 14] & 0x0F;
    }
    return true;
}

// The entry point's own length byte (at lengthAt) must cover minLength and fit the buffer,
// and its bytes must sum to zero.
bool CheckEntry(const std::vector<std::uint8_t>& ep, std::string_view anchor, std::size_t lengthAt,
                std::size_t minLength, std::string* error) {
    const std::string name(anchor);
    if (ep.size() < std::max<std::size_t>(minLength, lengthAt + 1))
        return Fail(error, "truncated " + name + " entry point");
    const std::size_t length = ep[lengthAt];
    if (length < minLength || length > ep.size())
        return Fail(error, name + " entry point length " + std::to_string(length) + " does not fit its " +
                               std::to_string(ep.size()) + " bytes");
    if (!SumsToZero(ep, 0, length)) return Fail(error, "bad " + name + " entry point checksum");
    return true;
}

bool ReadEntryPoint(const std::vector<std::uint8_t>& ep, SmbiosDump& d, std::string* error) {
    if (Anchor(ep, 0, "_SM3_")) {
        if (!CheckEntry(ep, "_SM3_", 6, 0x18, error)) return false;
        d.is64 = true;
        d.majorVersion = ep[7];
        d.minorVersion = ep[8];
        d.tableLength = scan::Le32(&ep[0x0C]);
        d.tableAddress = scan::Le64(&ep[0x10]);
        return true;
    }
    if (Anchor(ep, 0, "_SM_")) {
        // 0x1F per the standard; some 2.1 firmware records 0x1E, as an early text said. The
        // "_DMI_" part up to 0x1F is needed either way.
        if (ep.size() < 0x1F) return Fail(error, "truncated _SM_ entry point");
        if (!CheckEntry(ep, "_SM_", 5, 0x1E, error)) return false;
        if (!Anchor(ep, 0x10, "_DMI_")) return Fail(error, "_SM_ entry point without its _DMI_ part");
        d.majorVersion = ep[6];
        d.minorVersion = ep[7];
        return ReadLegacy(ep, 0x10, d, error);
    }
    if (Anchor(ep, 0, "_DMI_")) return ReadLegacy(ep, 0, d, error);
    return Fail(error, "no _SM_, _SM3_ or _DMI_ anchor at the start of the entry point");
}

}  // namespace

bool ParseSmbios(const std::vector<std::uint8_t>& entryPoint, const std::vector<std::uint8_t>& table, SmbiosDump& out,
                 std::string* error) {
    out = SmbiosDump{};
    SmbiosDump d;
    if (!ReadEntryPoint(entryPoint, d, error)) return false;
    if (table.empty()) return Fail(error, "empty DMI table");
    if (d.is64) {
        if (table.size() > d.tableLength)
            return Fail(error, "DMI table holds " + std::to_string(table.size()) +
                                   " bytes, more than the entry point's maximum of " + std::to_string(d.tableLength));
    } else if (table.size() != d.tableLength) {
        return Fail(error, "DMI table holds " + std::to_string(table.size()) + " bytes, the entry point says " +
                               std::to_string(d.tableLength));
    }
    d.entryPoint = entryPoint;
    d.table = table;
    out = std::move(d);
    return true;
}

}  // namespace sim
