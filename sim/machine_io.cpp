// Ports, PCI configuration space and physical memory of the simulated machine.
#include <algorithm>
#include <cstring>

#include "sim/machine.h"
#include "sim/machine_internal.h"

namespace sim {

namespace {

// The ACPI power management timer's rate in ticks per second. PmTimerCount relies on it being a
// whole number per second.
constexpr std::uint32_t kPmTimerHz = 3579545;
constexpr std::uint32_t kHpetPeriodFs = 69841279;  // 14.31818 MHz
// Upper bound for one ReadPhysical call, 16 MiB; a larger request is refused before the buffer is
// touched.
constexpr std::uint32_t kReadLimit = 16u << 20;

// Widths of 4 and up take their own branch because shifting a 32-bit value by 32 is undefined.
// Width 2 gives (1 << 16) - 1 = 0xFFFF.
std::uint32_t WidthMask(int width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// Copies the part of [srcBase, srcBase + n) that overlaps [dst, dst + size).
void Overlay(std::uint64_t dst, std::uint8_t* out, std::uint32_t size, std::uint64_t srcBase,
             const std::uint8_t* src, std::uint64_t n) {
    // With dst 0x1000, size 0x10 and a source at 0x1008 of 0x100 bytes, lo is 0x1008 and hi
    // 0x1010, so 8 bytes land at out + 8. Bytes outside the overlap keep what an earlier layer put
    // there.
    std::uint64_t lo = std::max(dst, srcBase), hi = std::min(dst + size, srcBase + n);
    if (lo >= hi) return;
    std::memcpy(out + (lo - dst), src + (lo - srcBase), std::size_t(hi - lo));
}

}  // namespace

// ---- ports ------------------------------------------------------------------------------

std::uint32_t Machine::PmTimerCount() {
    std::uint64_t ns = clock_.TimerReadNs();
    // Whole seconds and the remainder are scaled apart, since ns * 3579545 would overflow 64 bits
    // after about 86 minutes. At 1.5 s this gives 3579545 + 1789772 = 5369317 ticks.
    std::uint64_t ticks = (ns / 1000000000u) * kPmTimerHz + (ns % 1000000000u) * kPmTimerHz / 1000000000u;
    // The count is 24 bits wide and wraps about every 4.7 seconds, so users must take differences
    // modulo 2^24.
    return std::uint32_t((ticks + pmStart_) & 0xFFFFFF);
}

// False means the access itself failed, and value is then left untouched. A port that nothing
// answers is a success that reads all ones.
bool Machine::ReadPort(std::uint16_t port, int width, std::uint32_t& value) {
    if (width != 1 && width != 2 && width != 4) return false;
    if (faults_.PortFails(port, width)) return false;
    value = WidthMask(width);
    if (pmPort_ != 0 && port >= pmPort_ && port < pmPort_ + 4) {
        // Narrow reads pick their bytes out of the count: one byte at pmPort_ + 1 returns bits
        // 15:8. Each call samples the clock again, so a count pieced together from byte reads can
        // mix two moments.
        value = (PmTimerCount() >> (8 * (port - pmPort_))) & WidthMask(width);
        return true;
    }
    // The address latch answers dword accesses alone; a narrower one at 0xCF8 goes on to the
    // checks below.
    if (port == 0xCF8 && width == 4) {
        value = cf8_.load(std::memory_order_acquire);
        return true;
    }
    if (port >= 0xCFC && port <= 0xCFF) return ConfigDataPort(port, width, value, false);
    if (port == superIoPort_ || port == superIoPort_ + 1) {
        std::lock_guard<std::mutex> lock(superIoMutex_);
        // An index and data pair: the byte last written to the first port selects which register
        // the second one reaches. Both live under one mutex, but selecting and then accessing are
        // two calls, so callers sharing the pair must serialise them.
        value = port == superIoPort_ ? superIoIndex_ : superIo_[superIoIndex_];
        return true;
    }
    return true;  // nothing decodes the port: the bus floats high
}

bool Machine::WritePort(std::uint16_t port, int width, std::uint32_t value) {
    if (width != 1 && width != 2 && width != 4) return false;
    if (faults_.PortFails(port, width)) return false;
    value &= WidthMask(width);
    if (port == 0xCF8 && width == 4) {
        cf8_.store(value, std::memory_order_release);
        return true;
    }
    if (port >= 0xCFC && port <= 0xCFF) return ConfigDataPort(port, width, value, true);
    if (port == superIoPort_ || port == superIoPort_ + 1) {
        std::lock_guard<std::mutex> lock(superIoMutex_);
        if (port == superIoPort_) superIoIndex_ = std::uint8_t(value);
        else superIo_[superIoIndex_] = std::uint8_t(value);
        return true;
    }
    return true;
}

// Configuration mechanism #1. On AMD the address bits 27:24 select extended registers
// only while the northbridge's F3x8C bit 14 (EnableCf8ExtCfg as the system sets it) is on.
bool Machine::ConfigDataPort(std::uint16_t port, int width, std::uint32_t& value, bool write) {
    std::uint32_t address = cf8_.load(std::memory_order_acquire);
    // Bit 31 of the latched address enables configuration cycles. Without it reads give all ones
    // and writes are dropped, yet both count as successful.
    if (!(address & 0x80000000u)) {
        if (!write) value = WidthMask(width);
        return true;
    }
    // Address 0x80001810 selects bus 0, device 3, function 0, offset 0x10; going through port
    // 0xCFE makes the offset 0x12.
    std::uint32_t offset = (address & 0xFC) | (port & 3);
    std::uint32_t extended = (address >> 24) & 0xF;
    if (extended && vendor_ == Vendor::kAmd) {
        std::uint32_t nb[1] = {0};
        // This lookup takes pciMutex_ itself, so ConfigDataPort must be entered without it.
        // Anything short of a full dword read leaves the extended bits unused.
        if (ReadPciConfig(0, 0x18, 3, 0x8C, nb, 4) == 4 && (nb[0] & 0x4000)) offset |= extended << 8;
    }
    const std::uint32_t bus = (address >> 16) & 0xFF, dev = (address >> 11) & 0x1F, fn = (address >> 8) & 7;
    // An access stops at the end of the dword: width 4 at port 0xCFE moves 2 bytes, and on a read
    // the upper half of value stays zero.
    std::uint32_t length = std::min<std::uint32_t>(std::uint32_t(width), 4 - (port & 3));
    if (write) {
        std::uint8_t bytes[4];
        for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(value >> (8 * i));
        WritePciConfig(bus, dev, fn, offset, bytes, length);
        return true;
    }
    // Preset to ones because ReadPciConfig leaves the buffer alone when the function is absent,
    // which is how a missing device shows itself.
    std::uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ReadPciConfig(bus, dev, fn, offset, bytes, length);
    value = 0;
    for (std::uint32_t i = 0; i < length; ++i) value |= std::uint32_t(bytes[i]) << (8 * i);
    value &= WidthMask(width);
    return true;
}

// ---- PCI --------------------------------------------------------------------------------

Machine::PciFunction* Machine::FindPci(std::uint32_t key) {
    // Needs pci_ sorted by key, where key is bus << 8 | device << 3 | function. The returned
    // pointer goes into the vector, so it is valid just as long as pci_ isn't changed.
    auto it = std::lower_bound(pci_.begin(), pci_.end(), key,
                               [](const PciFunction& f, std::uint32_t k) { return f.key < k; });
    return it != pci_.end() && it->key == key ? &*it : nullptr;
}

// Callers hold pciMutex_, and the processor's mutex is taken inside it; code that holds a
// processor's mutex must therefore not enter configuration space.
void Machine::RefreshNorthbridge(PciFunction& f) {
    // F3xA4 Reported Temperature Control: CurTmp in bits 31:21, 1/8 degree steps.
    if (vendor_ != Vendor::kAmd || (f.key & 0xFF) < ((0x18 << 3) | 3) || (f.key & 7) != 3) return;
    // Device 0x18 stands for package 0, 0x19 for package 1 and so on. The first processor of that
    // package supplies the temperature.
    int node = int(((f.key >> 3) & 0x1F) - 0x18);
    SimCpu* first = nullptr;
    for (auto& c : cpus_)
        if (c->package == node) { first = c.get(); break; }
    if (!first) return;
    double t;
    {
        std::lock_guard<std::mutex> lock(first->mutex);
        t = Temperature(*first, clock_.NowNs());
    }
    std::uint32_t v;
    std::memcpy(&v, &f.config[0xA4], 4);
    // The low 21 bits survive. At 70 degrees the field becomes 70 * 8 = 560, placed from bit 21
    // up.
    v = (v & 0x1FFFFF) | (std::uint32_t(t * 8.0) & 0x7FF) << 21;
    std::memcpy(&f.config[0xA4], &v, 4);
}

std::uint32_t Machine::ReadPciConfig(std::uint32_t bus, std::uint32_t dev, std::uint32_t fn,
                                     std::uint32_t offset, void* buffer, std::uint32_t length) {
    if (bus > 255 || dev > 31 || fn > 7 || !buffer) return 0;
    PciFunction* f = FindPci(bus << 8 | dev << 3 | fn);
    if (!f || offset >= f->config.size()) return 0;
    // A read across the end is shortened, and the return value tells how many bytes were copied; 0
    // means no such function or offset.
    std::uint32_t n = std::min<std::uint32_t>(length, std::uint32_t(f->config.size()) - offset);
    std::lock_guard<std::mutex> lock(pciMutex_);
    // True when the range touches bytes 0xA4 to 0xA7: one byte at 0xA7 triggers it, a dword at
    // 0xA0 does not.
    if (offset < 0xA8 && offset + n > 0xA4) RefreshNorthbridge(*f);
    std::memcpy(buffer, &f->config[offset], n);
    return n;
}

std::uint32_t Machine::WritePciConfig(std::uint32_t bus, std::uint32_t dev, std::uint32_t fn,
                                      std::uint32_t offset, const void* buffer, std::uint32_t length) {
    if (bus > 255 || dev > 31 || fn > 7 || !buffer) return 0;
    PciFunction* f = FindPci(bus << 8 | dev << 3 | fn);
    if (!f || offset >= f->config.size()) return 0;
    // The count returned includes bytes that are skipped below: 8 bytes written at offset 0 change
    // just bytes 4 to 7 but still return 8.
    std::uint32_t n = std::min<std::uint32_t>(length, std::uint32_t(f->config.size()) - offset);
    std::lock_guard<std::mutex> lock(pciMutex_);
    // The identification dword is fixed in hardware.
    for (std::uint32_t i = 0; i < n; ++i)
        if (offset + i >= 4) f->config[offset + i] = static_cast<const std::uint8_t*>(buffer)[i];
    return n;
}

// ---- physical memory --------------------------------------------------------------------

bool Machine::ReadPhysical(int cpu, std::uint64_t address, void* buffer, std::uint32_t size) {
    // The last test catches wraparound; it also refuses a range that ends exactly at 2^64. The
    // overlap checks below depend on address + size not wrapping.
    if (size == 0 || size > kReadLimit || !buffer || address + size < address) return false;
    if (faults_.MemoryFails(address, size)) return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::memset(out, 0xFF, size);  // unbacked addresses read as all ones
    std::uint64_t hpetConfig = 0;
    {
        std::lock_guard<std::mutex> lock(memoryMutex_);
        // The answer is built in layers: ones, then memory ranges, then timer, APIC and
        // configuration window. A later layer wins where they overlap.
        for (const auto& r : memory_) Overlay(address, out, size, r.base, r.bytes.data(), r.bytes.size());
        hpetConfig = hpetConfig_;
    }
    if (hpetBase_ && address < hpetBase_ + 0x400 && hpetBase_ < address + size) {
        std::uint8_t regs[0x400] = {};
        std::uint64_t caps = (std::uint64_t(kHpetPeriodFs) << 32) | hpetId_;
        // One nanosecond is 10^6 femtoseconds, so 64 bits would overflow after about five hours.
        // After 1 ms the counter is 10^12 / 69841279 = 14318.
        unsigned __int128 fs = (unsigned __int128)clock_.TimerReadNs() * 1000000u;
        std::uint64_t counter = std::uint64_t(fs / kHpetPeriodFs);
        std::memcpy(regs, &caps, 8);
        std::memcpy(regs + 0x10, &hpetConfig, 8);
        std::memcpy(regs + 0xF0, &counter, 8);
        Overlay(address, out, size, hpetBase_, regs, sizeof regs);
    }
    if (address < apicBase_ + 0x1000 && apicBase_ < address + size) {
        std::uint8_t regs[0x1000] = {};
        // The APIC ID sits in bits 31:24, so ID 5 reads as 0x05000000. The same address gives a
        // different answer for each asking processor, which is why cpu is passed in.
        std::uint32_t id = ApicId(cpu) << 24, version = vendor_ == Vendor::kAmd ? 0x80050010u : 0x00050014u;
        std::memcpy(regs + 0x20, &id, 4);
        std::memcpy(regs + 0x30, &version, 4);
        Overlay(address, out, size, apicBase_, regs, sizeof regs);
    }
    if (ecamBase_) {
        const std::uint64_t lo = ecamBase_ + (std::uint64_t(ecamStartBus_) << 20);
        const std::uint64_t hi = ecamBase_ + (std::uint64_t(ecamEndBus_ + 1) << 20);
        if (address < hi && lo < address + size) {
            std::lock_guard<std::mutex> lock(pciMutex_);
            for (auto& f : pci_) {
                std::uint32_t bus = f.key >> 8;
                if (bus < ecamStartBus_ || bus > ecamEndBus_) continue;
                // Shifting the key by 12 puts bus, device and function at bits 20, 15 and 12.
                // ecamBase_ is the address of bus 0 even if the window starts at a later bus.
                std::uint64_t at = ecamBase_ + (std::uint64_t(f.key) << 12);
                if (at >= address + size || at + 0x1000 <= address) continue;
                RefreshNorthbridge(f);
                std::uint8_t page[0x1000] = {};
                // A function with less than 4 KiB of configuration data reads as zeros past its
                // end, whereas an absent function keeps the earlier layers' bytes.
                std::memcpy(page, f.config.data(), std::min<std::size_t>(f.config.size(), sizeof page));
                Overlay(address, out, size, at, page, sizeof page);
            }
        }
    }
    return true;
}

bool Machine::WritePhysicalDword(int /*cpu*/, std::uint64_t address, std::uint32_t value) {
    if (faults_.MemoryFails(address, 4)) return false;
    if (ecamBase_ && address >= ecamBase_ + (std::uint64_t(ecamStartBus_) << 20) &&
        address < ecamBase_ + (std::uint64_t(ecamEndBus_ + 1) << 20)) {
        std::uint64_t rel = address - ecamBase_;
        std::uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        // Splits the offset the way ReadPhysical places the pages. Going through WritePciConfig
        // keeps the identification dword fixed here too.
        WritePciConfig(std::uint32_t(rel >> 20), std::uint32_t(rel >> 15) & 0x1F, std::uint32_t(rel >> 12) & 7,
                       std::uint32_t(rel & 0xFFF), bytes, 4);
        return true;
    }
    if (hpetBase_ && address >= hpetBase_ + 0x10 && address < hpetBase_ + 0x18) {
        std::lock_guard<std::mutex> lock(memoryMutex_);
        int shift = int(address - hpetBase_ - 0x10) * 8;
        // The 64-bit configuration register takes writes to either half: base + 0x14 gives shift
        // 32 and replaces the upper one. Unaligned writes are accepted without effect.
        if (shift == 0 || shift == 32)
            hpetConfig_ = (hpetConfig_ & ~(0xFFFFFFFFull << shift)) | (std::uint64_t(value) << shift);
        return true;
    }
    std::lock_guard<std::mutex> lock(memoryMutex_);
    for (auto& r : memory_) {
        // The dword must lie wholly inside one range; one that straddles an edge is dropped.
        if (address < r.base || address + 4 > r.base + r.bytes.size()) continue;
        std::memcpy(&r.bytes[address - r.base], &value, 4);
        return true;
    }
    return true;  // nothing there: the write goes nowhere
}

}  // namespace sim
