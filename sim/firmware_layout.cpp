/*
 * Turns a profile's ACPI, SMBIOS and raw memory dumps into regions of physical memory.
 * LayOutFirmware starts with two zeroed regions, then places the ACPI tables, the SMBIOS data and
 * last the memory blobs through Memory::Place, which writes into a region or adds one. Tables
 * without usable addresses are given new ones, and the pointers and checksums that depend on them
 * are rewritten. Device ports and base addresses are then read from the tables for the machine to
 * use. A failure stops the work with the output partly filled.
 */
#include "sim/firmware_layout.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Little-endian read that gives 0 past the end, so a field that a short table lacks looks the same
// as one that is not set.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 4 > b.size()) return 0;
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint64_t Get64(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint64_t(Get32(b, at)) | std::uint64_t(Get32(b, at + 4)) << 32;
}
// A write that would not fit is dropped whole; the buffer never grows here.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    if (at + 4 > b.size()) return;
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    Put32(b, at, std::uint32_t(v));
    Put32(b, at + 4, std::uint32_t(v >> 32));
}
// Sets the byte at `at` so that bytes [from, from + n) add up to 0.
void Checksum(std::vector<std::uint8_t>& b, std::size_t from, std::size_t n, std::size_t at) {
    if (from + n > b.size() || at >= b.size()) return;
    // The old checksum must not count in the sum. If the other bytes add up to 0xF0, the byte
    // becomes 0x10 and the total wraps to 0.
    b[at] = 0;
    std::uint8_t sum = 0;
    for (std::size_t i = from; i < from + n; ++i) sum = std::uint8_t(sum + b[i]);
    b[at] = std::uint8_t(-sum);
}

std::string Signature(const AcpiTableDump& t) {
    // The dump names the root pointer "RSD PTR" (acpidump writes "RSD"); "RSDT" is a table.
    if (t.signature == "RSD PTR" || t.signature == "RSD" || t.signature == "RSD PTR ") return "RSD PTR ";
    return t.bytes.size() >= 4 ? std::string(t.bytes.begin(), t.bytes.begin() + 4) : t.signature;
}

// Holds a reference to the layout's own region list, so what Place adds shows up in the result at
// once.
struct Memory {
    std::vector<FirmwareLayout::Region>& regions;
    std::string* error;
    // Writes bytes into the region that holds them, or adds a region.
    bool Place(std::uint64_t at, const std::vector<std::uint8_t>& bytes, const char* what) {
        if (bytes.empty()) return true;
        for (auto& r : regions) {
            // Bytes that fit wholly inside a region overwrite what is there; this is how tables
            // land in the zeroed BIOS area.
            if (at >= r.base && at + bytes.size() <= r.base + r.bytes.size()) {
                std::copy(bytes.begin(), bytes.end(), r.bytes.begin() + std::ptrdiff_t(at - r.base));
                return true;
            }
            // A partial overlap is refused, because adding a region for it would break the rule
            // that regions do not overlap.
            if (at < r.base + r.bytes.size() && r.base < at + bytes.size()) {
                if (error) *error = std::string(what) + ": overlaps other firmware in memory";
                return false;
            }
        }
        regions.push_back({at, bytes});
        return true;
    }
};

bool LayOutAcpi(const Profile& p, FirmwareLayout& out, Memory& memory) {
    if (p.acpi.empty()) return true;
    std::vector<FirmwareTable> tables;
    const AcpiTableDump* rsdp = nullptr;
    bool addressed = true;
    for (const auto& t : p.acpi) {
        std::string sig = Signature(t);
        if (sig == "RSD PTR ") { rsdp = &t; continue; }
        // 36 bytes is the standard ACPI table header; the FACS has no such header, so it is let
        // through.
        if (t.bytes.size() < 36 && sig != "FACS") continue;  // not a table
        tables.push_back({sig, t.hasAddress ? t.address : 0, t.bytes});
        // One table without an address is enough to have the whole set laid out anew.
        addressed &= t.hasAddress && t.address != 0;
    }
    // The pointer goes into the tables vector and is good only until the next push_back or erase.
    auto find = [&](const char* sig) -> FirmwareTable* {
        for (auto& t : tables)
            if (t.signature == sig) return &t;
        return nullptr;
    };
    if (!addressed || !find("RSDT")) {
        // No addresses in the dump: the tables go one after another from the base, and
        // an RSDT is made for them; the FADT learns where the FACS and DSDT went.
        tables.erase(std::remove_if(tables.begin(), tables.end(),
                                    [](const FirmwareTable& t) { return t.signature == "RSDT" || t.signature == "XSDT"; }),
                     tables.end());
        std::uint64_t at = p.acpiBase;
        for (auto& t : tables) {
            // Rounds up to 64 bytes, the alignment the FACS needs: 0x1001 becomes 0x1040, while
            // 0x1040 stays.
            at = (at + 63) & ~63ull;
            t.address = at;
            at += t.bytes.size();
        }
        FirmwareTable* fadt = find("FACP");
        FirmwareTable* facs = find("FACS");
        FirmwareTable* dsdt = find("DSDT");
        if (fadt) {
            auto& b = fadt->bytes;
            if (facs) {
                // The FADT can point to the FACS by a 64-bit field at 132 or a 32-bit one at 36.
                // The wide field is rewritten if it was in use, the narrow one if it was in use or
                // is the only one left to use.
                const bool wide = b.size() >= 140 && Get64(b, 132) != 0;
                if (wide) Put64(b, 132, facs->address);
                if (!wide || Get32(b, 36) != 0) Put32(b, 36, std::uint32_t(facs->address));
            }
            if (dsdt) {
                Put32(b, 40, std::uint32_t(dsdt->address));
                if (b.size() >= 148 && Get64(b, 140) != 0) Put64(b, 140, dsdt->address);
            }
            // Has to follow the pointer changes above, since they alter the sum.
            Checksum(b, 0, b.size(), 9);
        }
        std::vector<std::uint8_t> rsdt(36, 0);
        std::memcpy(rsdt.data(), "RSDT", 4);
        rsdt[8] = 1;
        // Bytes 10 to 35 are the OEM and creator fields of the header, copied so that the new
        // table matches its neighbours.
        if (fadt && fadt->bytes.size() >= 36) std::copy(fadt->bytes.begin() + 10, fadt->bytes.begin() + 36, rsdt.begin() + 10);
        for (const auto& t : tables) {
            // These two are reached through the FADT, not through the RSDT.
            if (t.signature == "FACS" || t.signature == "DSDT") continue;
            rsdt.resize(rsdt.size() + 4);
            Put32(rsdt, rsdt.size() - 4, std::uint32_t(t.address));
        }
        // The length counts toward the checksum, so it is set first. Three listed tables give 36 +
        // 3 * 4 = 48.
        Put32(rsdt, 4, std::uint32_t(rsdt.size()));
        Checksum(rsdt, 0, rsdt.size(), 9);
        at = (at + 63) & ~63ull;
        tables.push_back({"RSDT", at, rsdt});
    }
    for (const auto& t : tables)
        if (!memory.Place(t.address, t.bytes, t.signature.c_str())) return false;

    // The RSDP goes into the BIOS area, where the memory scan finds it.
    std::vector<std::uint8_t> ptr;
    // The recorded pointer is kept only when the tables stay at their recorded addresses;
    // otherwise it would lead to the old RSDT.
    if (rsdp && rsdp->bytes.size() >= 20 && addressed && find("RSDT")) {
        ptr.assign(rsdp->bytes.begin(), rsdp->bytes.begin() + std::min<std::size_t>(rsdp->bytes.size(), 36));
    } else {
        ptr.assign(20, 0);
        std::memcpy(ptr.data(), "RSD PTR ", 8);
        if (const FirmwareTable* f = find("FACP"); f && f->bytes.size() >= 16)
            std::copy(f->bytes.begin() + 10, f->bytes.begin() + 16, ptr.begin() + 9);
        // An RSDT is certain to exist here: either the dump had one or the branch above made it.
        Put32(ptr, 16, std::uint32_t(find("RSDT")->address));
        Checksum(ptr, 0, 20, 8);
    }
    if (!memory.Place(kRsdpAddress, ptr, "RSDP")) return false;
    tables.push_back({"RSD PTR ", kRsdpAddress, ptr});

    if (const FirmwareTable* f = find("FACP")) {
        out.pmTimerPort = std::uint16_t(Get32(f->bytes, 76));
        if (out.pmTimerPort == 0 && f->bytes.size() >= 220 && f->bytes[208] == 1)  // X_PM_TMR_BLK in I/O space
            out.pmTimerPort = std::uint16_t(Get64(f->bytes, 212));
    }
    // Byte 40 is the address space of the timer block; 0 means memory, the only kind that yields a
    // base here.
    if (const FirmwareTable* h = find("HPET"); h && h->bytes.size() >= 52 && h->bytes[40] == 0) {
        out.hpetBase = Get64(h->bytes, 44);
        out.hpetId = Get32(h->bytes, 36);
    }
    // Only the first allocation entry is used: base at 44, first bus at 54, last bus at 55.
    if (const FirmwareTable* mc = find("MCFG"); mc && mc->bytes.size() >= 56) {
        out.ecamBase = Get64(mc->bytes, 44);
        out.ecamStartBus = mc->bytes[54];
        // Keeps the bus range from ending before it starts.
        out.ecamEndBus = std::max<std::uint32_t>(mc->bytes[55], out.ecamStartBus);
    }
    out.tables = std::move(tables);
    return true;
}

bool LayOutSmbios(const Profile& p, FirmwareLayout& out, Memory& memory) {
    if (!p.hasSmbios) return true;
    const SmbiosDump& s = p.smbios;
    std::vector<std::uint8_t> entry = s.entryPoint;
    // The table stays where the entry point says unless nothing is recorded there.
    std::uint64_t at = s.tableAddress;
    // The fallback is 0xF0450 + 0x100 = 0xF0550, just above the entry point. The limit keeps the
    // table within reach of a 32-bit address field.
    if (at == 0 || at + s.table.size() > 0xFFFFFFFFull) at = kSmbiosEntryAddress + 0x100;
    if (!memory.Place(at, s.table, "DMI table")) return false;
    // The 64-bit entry point has its table address at 0x10 and one checksum, over the length in
    // byte 6.
    if (s.is64 && entry.size() >= 24) {
        Put64(entry, 0x10, at);
        Checksum(entry, 0, std::min<std::size_t>(entry[6], entry.size()), 5);
    } else if (entry.size() >= 31) {
        Put32(entry, 0x18, std::uint32_t(at));
        // The inner checksum comes first, because the outer one on the next line also sums the
        // inner bytes.
        Checksum(entry, 0x10, 15, 0x15);
        Checksum(entry, 0, std::min<std::size_t>(entry[5], entry.size()), 4);
    }
    if (!memory.Place(kSmbiosEntryAddress, entry, "SMBIOS entry point")) return false;
    // GetSystemFirmwareTable('RSMB'): calling method, major, minor, DMI revision, length, table.
    out.rawSmbios = {0, std::uint8_t(s.majorVersion), std::uint8_t(s.minorVersion), 0, 0, 0, 0, 0};
    Put32(out.rawSmbios, 4, std::uint32_t(s.table.size()));
    out.rawSmbios.insert(out.rawSmbios.end(), s.table.begin(), s.table.end());
    return true;
}

}  // namespace

bool LayOutFirmware(const Profile& profile, FirmwareLayout& out, std::string* error) {
    // Both regions exist before anything is placed, so that pieces inside them overwrite zeros
    // instead of becoming regions of their own.
    out.regions.push_back({0, std::vector<std::uint8_t>(0x1000, 0)});  // vectors and BIOS data
    out.regions.push_back({kBiosAreaBase, std::vector<std::uint8_t>(kBiosAreaSize, 0)});
    Memory memory{out.regions, error};
    if (!LayOutAcpi(profile, out, memory)) return false;
    if (!LayOutSmbios(profile, out, memory)) return false;
    // Blobs come last, so a profile can overwrite firmware bytes placed above, provided the blob
    // fits inside one region.
    for (const auto& m : profile.memory)
        if (!memory.Place(m.address, m.bytes, "memory blob")) return false;
    return true;
}

}  // namespace sim
