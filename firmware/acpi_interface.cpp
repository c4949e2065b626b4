/*
 * Gathers data from the ACPI tables and registers the timers they describe with the library. Init
 * first asks the platform's firmware-table service and falls back to walking physical memory from
 * the RSDP through the RSDT. Both routes feed the same three rules, which take the
 * power-management timer and two block addresses from the FADT, an ESDT block from the TAMG table
 * and a timer from the HPET table. The RSDP, RSDT and ESDT copies belong to this object; timers
 * and I/O spaces pass to the library's lists, and the timer pointers kept here do not own them.
 */
#include "firmware/acpi_interface.h"

#include <cstring>
#include <memory>
#include <new>

#include "access/io_space.h"
#include "access/km_driver.h"
#include "access/ravlo_sdk.h"
#include "access/timers.h"
#include "firmware/acpi_tables.h"
#include "platform/platform.h"

namespace acpi = ravlo::acpi;

namespace {

// Boards whose firmware misbehaves when its tables or timers are touched: every ACPI
// read is off on the first two, the power-management timer on the other two.
constexpr std::uint32_t kBoardsWithoutAcpi[] = {0x35580u, 0x5685A0u};
constexpr std::uint32_t kBoardsWithoutPmTimer[] = {0x8014E67Au, 0xA758B28Au};

// The hash arrives signed, so it is compared as unsigned: 0x8014E67A is a negative int and still
// matches its entry.
template <std::size_t N>
bool Listed(const std::uint32_t (&list)[N], int hash) {
    for (std::uint32_t h : list)
        if (h == static_cast<std::uint32_t>(hash)) return true;
    return false;
}

// The caller owns the array and must release it with delete[]. Null means the allocation failed;
// from must hold at least size readable bytes.
std::uint8_t* CopyOf(const std::uint8_t* from, std::size_t size) {
    auto* copy = new (std::nothrow) std::uint8_t[size];
    if (copy != nullptr) std::memcpy(copy, from, size);
    return copy;
}

// Returns 0 when there is no driver, so the callers treat a missing driver like a failed read.
int ReadPhysical(std::uint32_t address, std::uint32_t size, void* buffer) {
    CKMDriver* driver = ravlo::Driver();
    return driver != nullptr ? driver->ReadPhysicalMemory(0, address, size, buffer) : 0;
}

// Hands object over to the library's list; deletes it when the list cannot take it.
template <class T, class U>
bool Adopt(CTList<T>* list, U* object) {
    // After false the object is already gone, so the caller must drop its pointer and must not
    // delete it again.
    if (list != nullptr && list->Add(object) != nullptr) return true;
    delete object;
    return false;
}

}  // namespace

CInterface* ravlo::MakeACPIInterface(int boardHash, int boardSum, int flags) {
    return new (std::nothrow) CACPIInterface(boardHash, boardSum, flags);
}

// Only stores its arguments; no table is touched until Init.
CACPIInterface::CACPIInterface(int boardHash, int boardSum, int flags)
    : CInterface(kACPI), boardHash_(boardHash), boardSum_(boardSum), flags_(flags) {}

CACPIInterface::~CACPIInterface() {
    // The timers and I/O spaces belong to the library's lists.
    delete[] rsdp_;
    delete[] rsdt_;
    delete[] esdt_;
}

// Returns 1 in every case, also for a listed board and when neither route finds a table, so the
// result does not tell whether any data was gathered.
int CACPIInterface::Init() {
    if (Listed(kBoardsWithoutAcpi, boardHash_)) return 1;
    // The fallback runs only when the firmware route could not start, for want of the service or
    // of a buffer. A table missing from the firmware's answers does not trigger it.
    if (ScanTablesFromFirmware() == 0) ScanTablesFromMemory();
    return 1;
}

int CACPIInterface::ScanTablesFromFirmware() {
    platform::Platform& p = platform::Current();
    if (!p.HasSystemFirmwareTable()) return 0;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[acpi::kMaxTableSize]);
    if (!buffer) return 0;
    constexpr std::uint32_t kRsdt = acpi::TableId("RSDT"), kFacp = acpi::TableId("FACP"),
                            kTamg = acpi::TableId("TAMG"), kHpet = acpi::TableId("HPET");
    for (std::uint32_t id : {kRsdt, kFacp, kTamg, kHpet}) {
        // The buffer is shared by all four requests; clearing it keeps bytes of an earlier, longer
        // table from trailing a shorter one.
        std::memset(buffer.get(), 0, acpi::kMaxTableSize);
        const std::uint32_t got = p.GetSystemFirmwareTable(platform::kFirmwareProviderAcpi, id, buffer.get(),
                                                           acpi::kMaxTableSize);
        if (got == 0) continue;
        // A table larger than the buffer was not copied: its rule sees no bytes.
        const std::uint32_t size = acpi::TableExtent(buffer.get(), got <= acpi::kMaxTableSize ? got : 0);
        if (id == kRsdt) {
            delete[] rsdt_;
            // The copy has a fixed size, so a shorter RSDT is followed by the zeros set above.
            // This route only keeps the copy; it does not walk its entries.
            rsdt_ = CopyOf(buffer.get(), acpi::kRsdtCopySize);
        } else if (id == kFacp) {
            FadtRule(buffer.get(), size, Path::kFirmware);
        } else if (id == kTamg) {
            TamgRule(buffer.get(), size);
        } else {
            HpetRule(buffer.get(), size);
        }
    }
    return 1;
}

int CACPIInterface::ScanTablesFromMemory() {
    platform::Platform& p = platform::Current();
    platform::SystemInfo info;
    p.GetSystemInfo(info);
    // Overwrites the first answer where the native query exists, so that the architecture test
    // below judges the machine and not an emulated environment.
    if (p.HasNativeSystemInfo()) p.GetNativeSystemInfo(info);
    if (info.processorArchitecture == platform::kArchIA64) return 0;
    if (FindRSDP() == 0) return 0;

    std::uint32_t rsdtAddress = 0;
    // Offset 16 of the RSDP holds the 32-bit physical address of the RSDT.
    acpi::ReadDword(rsdp_, acpi::kRsdpCopySize, 16, rsdtAddress);
    delete[] rsdt_;
    rsdt_ = new (std::nothrow) std::uint8_t[acpi::kRsdtCopySize]();
    if (rsdt_ == nullptr) return 0;
    // The buffer is dropped on a failed read or a wrong signature, so rsdt_ does not keep bytes
    // that are no RSDT.
    if (ReadPhysical(rsdtAddress, acpi::kRsdtCopySize, rsdt_) == 0 || std::memcmp(rsdt_, "RSDT", 4) != 0) {
        delete[] rsdt_;
        rsdt_ = nullptr;
        return 0;
    }
    std::uint32_t length = 0;
    acpi::ReadDword(rsdt_, acpi::kRsdtCopySize, 4, length);
    // Signed 64-bit arithmetic makes a length below the header size come out as zero or negative
    // instead of huge. With the standard 36-byte header, a length of 56 gives (56 - 36) / 4 = 5
    // entries.
    const std::int64_t entries = (std::int64_t(length) - std::int64_t(acpi::kHeaderSize)) / 4;
    if (entries <= 0) return 1;
    // The length field comes from the table itself, so the walk is capped whatever it claims.
    const int walk = entries < acpi::kMaxRsdtEntries ? int(entries) : acpi::kMaxRsdtEntries;

    for (int i = 0; i < walk; ++i) {
        std::uint32_t address = 0;
        acpi::ReadDword(rsdt_, acpi::kRsdtCopySize, acpi::kHeaderSize + 4u * std::uint32_t(i), address);
        std::uint8_t header[acpi::kHeaderSize] = {};
        // An entry that cannot be read, or has an unusable length, is skipped and the walk goes on
        // with the next.
        if (ReadPhysical(address, sizeof header, header) == 0) continue;
        std::uint32_t tableLength = 0;
        acpi::ReadDword(header, sizeof header, 4, tableLength);
        // This check must come before the allocation, whose size is taken from the table's own
        // length field.
        if (tableLength == 0 || tableLength > acpi::kMaxTableSize) continue;
        std::unique_ptr<std::uint8_t[]> table(new (std::nothrow) std::uint8_t[tableLength + 4]());
        if (!table || ReadPhysical(address, tableLength, table.get()) == 0) continue;
        // The header read decides the kind; the table read gives the bytes the rule sees.
        // RSDT, XSDT and every table not named here are passed over.
        if (std::memcmp(header, "FACP", 4) == 0)
            FadtRule(table.get(), acpi::TableExtent(table.get(), tableLength), Path::kMemory);
        else if (std::memcmp(header, "TAMG", 4) == 0)
            TamgRule(table.get(), acpi::TableExtent(table.get(), tableLength));
        else if (std::memcmp(header, "HPET", 4) == 0)
            HpetRule(table.get(), acpi::TableExtent(table.get(), tableLength));
    }
    return 1;
}

int CACPIInterface::FindRSDP() {
    // The first kilobyte, then the BIOS area 0xE0000-0xFFFFF.
    if (SearchRSDPWindow(0x0, 0x400) != 0) return 1;
    return SearchRSDPWindow(0xE0000, 0x20000);
}

// Returns 1 with rsdp_ set to the first match in the window, or 0 when the window is unreadable or
// holds none. In the 0x400-byte window the last offset tried is 0x3E0, since 0x3F0 + 20 would pass
// the end.
int CACPIInterface::SearchRSDPWindow(std::uint32_t base, std::uint32_t size) {
    if (size == 0 || size > 0x100000) return 0;
    std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[std::size_t(size) + 4]());
    if (!window || ReadPhysical(base, size, window.get()) == 0) return 0;
    // The RSDP sits on a 16-byte boundary; all of its 20 bytes must lie in the window.
    for (std::uint32_t at = 0; at + acpi::kRsdpCopySize <= size; at += 16) {
        if (!acpi::IsRsdp(window.get() + at, size - at)) continue;
        std::uint8_t* copy = CopyOf(window.get() + at, acpi::kRsdpCopySize);
        if (copy == nullptr) return 0;
        // The old copy is released only once the new one exists, so a failed allocation leaves
        // rsdp_ as it was.
        delete[] rsdp_;
        rsdp_ = copy;
        return 1;
    }
    return 0;
}

// The match points into buffer and is valid only as long as that buffer lives.
const std::uint8_t* CACPIInterface::FindSignature(const std::uint8_t* buffer, std::uint32_t length,
                                                  const char* text) {
    return acpi::FindText(buffer, length, text);
}

bool CACPIInterface::PmTimerAllowed() const {
    return (flags_ & kFlagPmTimer) != 0 && !Listed(kBoardsWithoutPmTimer, boardHash_);
}

// May run more than once when memory lists several FADTs. The first timer kept stays, while the
// two block addresses come from the last table that decodes as used.
void CACPIInterface::FadtRule(const std::uint8_t* table, std::uint32_t size, Path path) {
    const acpi::FadtFields f = acpi::DecodeFadt(table, size);
    if (!f.used) return;
    if (f.pmTimerBlock != 0 && PmTimerAllowed() && pmTimer_ == nullptr) {
        RavloSDK* sdk = RavloSDK::GetInstance();
        auto* timer = new (std::nothrow) CACPITimer(static_cast<int>(f.pmTimerBlock));
        // The firmware path confirms that the port counts before it keeps the timer.
        if (timer != nullptr && path == Path::kFirmware && !(timer->Read() > 0.0)) {
            delete timer;
            timer = nullptr;
        }
        // Adopt has already deleted a timer the list refused; clearing the pointer keeps pmTimer_
        // from dangling and lets a later FADT try again.
        if (timer != nullptr && !Adopt(sdk->GetTimerList(), timer)) timer = nullptr;
        pmTimer_ = timer;
    }
    // These are stored even when the board or the flags rule the timer out.
    firmwareControl_ = f.firmwareControl;
    pm1aEventBlock_ = f.pm1aEventBlock;
}

void CACPIInterface::TamgRule(const std::uint8_t* table, std::uint32_t size) {
    const std::uint8_t* match = FindSignature(table, size, "ESDT");
    if (match == nullptr) return;
    // A block cut off by the table's end is not kept.
    const std::size_t behind = std::size_t(table + size - match);
    if (behind < acpi::kEsdtBlockSize) return;
    std::uint8_t* copy = CopyOf(match, acpi::kEsdtBlockSize);
    if (copy == nullptr) return;
    delete[] esdt_;
    esdt_ = copy;
}

void CACPIInterface::HpetRule(const std::uint8_t* table, std::uint32_t size) {
    const acpi::HpetFields h = acpi::DecodeHpet(table, size);
    // The first HPET timer registered is kept, and later tables are ignored.
    if (!h.usable || hpetTimer_ != nullptr) return;
    RavloSDK* sdk = RavloSDK::GetInstance();
    const int high = static_cast<int>(h.addressHigh), low = static_cast<int>(h.addressLow);
    // An I/O space already listed for this address is reused, so that no second one is registered
    // for it.
    CIOSpace* space = sdk->FindIOSpace(high, low, CIOSpace::kMemory);
    if (space == nullptr) {
        space = new (std::nothrow) CMemoryIOSpace(high, low, -1);
        if (space == nullptr || !Adopt(sdk->GetIOSpaceList(), space)) return;
    }
    auto* timer = new (std::nothrow) CHPETTimer(space);
    // A space added above stays with the library's list even if no timer comes of it.
    if (timer == nullptr) return;
    // General Capabilities and ID: the upper dword is the counter period in femtoseconds.
    // Without a usable period the timer keeps its default frequency.
    std::uint32_t caps = 0, period = 0;
    space->ReadDword(0, caps);
    // The signed test rejects 0, which would divide by zero, and values from 0x80000000 up. A
    // period of 69841279 fs gives 1e15 / 69841279, about 14.318 MHz.
    if (space->ReadDword(4, period) != 0 && static_cast<std::int32_t>(period) > 0)
        timer->SetFrequency(1e15 / static_cast<std::int32_t>(period));
    // The pointer is set only after the list has taken the timer, so a refused one leaves
    // hpetTimer_ null.
    if (Adopt(sdk->GetTimerList(), timer)) hpetTimer_ = timer;
}
