/*
 * Serves MSR, port, physical memory and PCI configuration requests through device and sysfs files
 * whose locations come from HostPaths. The configuration ports are emulated: a write to the
 * address port is just stored, and a data port access is decoded from that stored address and
 * becomes a file access to the function's configuration space. The power-management timer is the
 * one port read with real port I/O, and its number is taken from the FADT at construction. MSR
 * writes are limited to a fixed list, and physical memory writes are refused.
 */
#include "driver/host_hardware.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VDX_HAVE_PORT_IO 1
#endif

namespace driver {
namespace {

constexpr std::uint16_t kConfigAddressPort = 0xCF8;
constexpr std::uint16_t kConfigDataPort = 0xCFC;
constexpr std::uint32_t kFadtReadLimit = 4096;

// Builds the value low byte first from single bytes, so p needs no alignment; the cast before the
// shift by 24 keeps the top bit out of a signed int.
std::uint32_t Dword(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Closes on every path out.
class Fd {
public:
    Fd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    bool ok() const { return fd_ >= 0; }
    int get() const { return fd_; }

private:
    int fd_;
};

// pread/pwrite until done, end of file or an error; the bytes transferred.
template <class Buffer, class Op>
std::uint32_t TransferAt(int fd, Buffer* buffer, std::uint32_t size, std::uint64_t offset, Op op) {
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t n = op(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error ends the loop with a short count, so callers have to compare the
        // result with the size they asked for.
        if (n <= 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

std::uint32_t ReadAt(int fd, void* buffer, std::uint32_t size, std::uint64_t offset) {
    return TransferAt(fd, static_cast<char*>(buffer), size, offset,
                      [](int f, char* p, std::size_t n, off_t at) { return ::pread(f, p, n, at); });
}

std::uint32_t WriteAt(int fd, const void* buffer, std::uint32_t size, std::uint64_t offset) {
    return TransferAt(
        fd, static_cast<const char*>(buffer), size, offset,
        [](int f, const char* p, std::size_t n, off_t at) { return ::pwrite(f, p, n, at); });
}

// The registers the system writes (Intel SDM vol. 4, AMD BKDG): IA32_MISC_ENABLE (0x1A0),
// IA32_BIOS_SIGN_ID (0x8B), IA32_PERFEVTSEL0 (0x186), IA32_FIXED_CTR_CTRL (0x38D),
// IA32_PERF_GLOBAL_CTRL (0x38F), PerfEvtSel0 (0xC0010000) and HWCR (0xC0010015).
bool WritableMsr(std::uint32_t msr) {
    switch (msr) {
        case 0x1A0:
        case 0x8B:
        case 0x186:
        case 0x38D:
        case 0x38F:
        case 0xC0010000:
        case 0xC0010015: return true;
        default: return false;
    }
}

bool IsConfigPort(std::uint16_t port) {
    return port == kConfigAddressPort || (port >= kConfigDataPort && port < kConfigDataPort + 4);
}

// Returns 0 for no usable port, which ReadPort takes as having no timer. A four-port block that
// touches 0xCF8 to 0xCFF is dropped, which rules out starts from 0xCF5 to 0xCFF.
std::uint16_t ReadFadtPort(const std::string& path) {
    Fd fd(path, O_RDONLY);
    if (!fd.ok()) return 0;
    unsigned char table[kFadtReadLimit];
    const std::uint32_t size = ReadAt(fd.get(), table, sizeof table, 0);
    std::uint16_t port = 0;
    if (!PmTimerPortFromFadt(table, size, port)) return 0;
    // A timer block over the configuration ports would put real cycles on them.
    if (port + 4u > kConfigAddressPort && port < kConfigDataPort + 4u) return 0;
    return port;
}

}  // namespace

// True means the data is a FADT long enough to hold the legacy field; port can still be 0 when it
// names no usable I/O port.
bool PmTimerPortFromFadt(const void* data, std::size_t size, std::uint16_t& port) {
    constexpr std::size_t kPmTimerBlock = 76, kXPmTimerBlock = 208, kGasSize = 12;
    constexpr unsigned char kSystemIo = 1;
    const auto* table = static_cast<const unsigned char*>(data);
    port = 0;
    if (table == nullptr || size < kPmTimerBlock + 4 || std::memcmp(table, "FACP", 4) != 0)
        return false;
    // The table's own length bounds what is read, and the buffer bounds the length.
    std::size_t length = Dword(table + 4);
    if (length > size) length = size;
    if (length < kPmTimerBlock + 4) return false;
    const std::uint32_t legacy = Dword(table + kPmTimerBlock);
    if (legacy != 0) {
        // A nonzero legacy address decides alone: above 0xFFFF it leaves port at 0, and the
        // extended block is not tried.
        if (legacy <= 0xFFFF) port = static_cast<std::uint16_t>(legacy);
        return true;
    }
    // The extended block is a 12-byte address structure, so the table must reach byte 220; the
    // 64-bit address starts 4 bytes into it.
    if (length >= kXPmTimerBlock + kGasSize && table[kXPmTimerBlock] == kSystemIo) {
        const std::uint64_t address = Dword(table + kXPmTimerBlock + 4) |
                                      std::uint64_t{Dword(table + kXPmTimerBlock + 8)} << 32;
        if (address <= 0xFFFF) port = static_cast<std::uint16_t>(address);
    }
    return true;
}

HostHardware::HostHardware() : HostHardware(HostPaths{}) {}

// ReadFadtPort uses paths_.fadt, so paths_ has to be declared before pmTimerPort_ in the class:
// members are initialized in declaration order.
HostHardware::HostHardware(HostPaths paths)
    : paths_(std::move(paths)), pmTimerPort_(ReadFadtPort(paths_.fadt)) {}

std::string HostHardware::MsrPath(int cpu) const {
    return paths_.cpuDevices + "/" + std::to_string(cpu) + "/msr";
}

std::string HostHardware::ConfigPath(std::uint32_t bus, std::uint32_t device,
                                     std::uint32_t function) const {
    // Bus 0, device 31, function 3 gives /0000:00:1f.3/config; the PCI domain is fixed at 0000.
    char name[32];
    std::snprintf(name, sizeof name, "/0000:%02x:%02x.%x/config", bus & 0xFF, device & 0x1F,
                  function & 7);
    return paths_.pciDevices + name;
}

bool HostHardware::ReadMsr(int cpu, std::uint32_t msr, std::uint64_t& value) {
    if (cpu < 0) return false;
    Fd fd(MsrPath(cpu), O_RDONLY);
    std::uint64_t read = 0;
    // The register number serves as the file offset. The caller's value changes only after all
    // eight bytes have arrived.
    if (!fd.ok() || ReadAt(fd.get(), &read, sizeof read, msr) != sizeof read) return false;
    value = read;
    return true;
}

bool HostHardware::WriteMsr(int cpu, std::uint32_t msr, std::uint64_t value) {
    if (cpu < 0 || !WritableMsr(msr)) return false;
    Fd fd(MsrPath(cpu), O_WRONLY);
    return fd.ok() && WriteAt(fd.get(), &value, sizeof value, msr) == sizeof value;
}

bool HostHardware::ReadPort(std::uint16_t port, int width, std::uint32_t& value) {
    if (width != 1 && width != 2 && width != 4) return false;
    if (port == kConfigAddressPort) {
        if (width != 4) return false;
        // Answered from the stored address, with no port cycle.
        value = configAddress_.load();
        return true;
    }
    if (IsConfigPort(port)) return ConfigData(port, width, value, false);
    if (pmTimerPort_ == 0 || port != pmTimerPort_) return false;
#ifdef VDX_HAVE_PORT_IO
    // The I/O permission bitmap is per thread; ask once per thread (needs root).
    thread_local std::uint32_t granted = 0x10000;
    // The starting value 0x10000 lies beyond any 16-bit port, so a thread's first read asks for
    // permission. Four ports are requested because a read may be a dword wide.
    if (granted != port) {
        if (::ioperm(port, 4, 1) != 0) return false;
        granted = port;
    }
    value = width == 4 ? ::inl(port) : width == 2 ? ::inw(port) : ::inb(port);
    return true;
#else
    return false;
#endif
}

bool HostHardware::WritePort(std::uint16_t port, int width, std::uint32_t value) {
    if (port == kConfigAddressPort) {
        // Only a whole dword is the address; byte cycles here reach 0xCF9, the reset register.
        if (width != 4) return false;
        configAddress_.store(value);
        return true;
    }
    if (IsConfigPort(port) && (width == 1 || width == 2 || width == 4))
        return ConfigData(port, width, value, true);
    return false;
}

bool HostHardware::ConfigData(std::uint16_t port, int width, std::uint32_t& value, bool write) {
    const std::uint32_t lane = port - kConfigDataPort;
    // An access may not run past port 0xCFF: two bytes at 0xCFE pass, four bytes there fail.
    if (lane + width > 4) return false;
    const std::uint32_t address = configAddress_.load();
    const bool enabled = (address & 0x80000000u) != 0;
    // Address 0x8000FB40 with an access at port 0xCFE selects bus 0, device 31, function 3 and
    // offset 0x40 + 2 = 0x42.
    const std::uint32_t bus = (address >> 16) & 0xFF, device = (address >> 11) & 0x1F,
                        function = (address >> 8) & 7, offset = (address & 0xFC) + lane;
    unsigned char bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const auto size = static_cast<std::uint32_t>(width);
    if (write) {
        for (std::uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        // Without the enable bit a write fails, while a read succeeds with all ones.
        return enabled && WritePciConfig(bus, device, function, offset, bytes, size) == size;
    }
    // A function that is not there, or bytes sysfs does not show, read as all ones.
    if (enabled) ReadPciConfig(bus, device, function, offset, bytes, size);
    value = 0;
    for (std::uint32_t i = 0; i < size; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
    return true;
}

bool HostHardware::ReadPhysical(std::uint64_t address, void* buffer, std::uint32_t size) {
    // Keeps address + size within the signed range of a 64-bit file offset; subtracting size from
    // the limit avoids a sum that could wrap.
    if (buffer == nullptr || address > static_cast<std::uint64_t>(INT64_MAX) - size) return false;
    Fd fd(paths_.physicalMemory, O_RDONLY);
    // When this fails on a short read, buffer may already hold the first bytes.
    return fd.ok() && ReadAt(fd.get(), buffer, size, address) == size;
}

bool HostHardware::WritePhysicalDword(std::uint64_t, std::uint32_t) {
    return false;  // physical memory is read-only here
}

std::uint32_t HostHardware::ReadPciConfig(std::uint32_t bus, std::uint32_t device,
                                          std::uint32_t function, std::uint32_t offset,
                                          void* buffer, std::uint32_t length) {
    // ConfigPath masks its arguments, so without this check bus 0x100 would address bus 0.
    if (bus > 0xFF || device > 0x1F || function > 7 || buffer == nullptr) return 0;
    Fd fd(ConfigPath(bus, device, function), O_RDONLY);
    return fd.ok() ? ReadAt(fd.get(), buffer, length, offset) : 0;
}

std::uint32_t HostHardware::WritePciConfig(std::uint32_t bus, std::uint32_t device,
                                           std::uint32_t function, std::uint32_t offset,
                                           const void* buffer, std::uint32_t length) {
    if (bus > 0xFF || device > 0x1F || function > 7 || buffer == nullptr) return 0;
    Fd fd(ConfigPath(bus, device, function), O_WRONLY);
    // The count can fall short of length, so callers compare the two, as ConfigData does.
    return fd.ok() ? WriteAt(fd.get(), buffer, length, offset) : 0;
}

}  // namespace driver
