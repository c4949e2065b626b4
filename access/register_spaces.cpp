// The register spaces reached through PCI configuration requests, mechanism #1 and the
// PCI Express window.
#include "access/register_spaces.h"

#include <new>

#include "access/io_space.h"
#include "access/km_driver.h"
#include "access/ravlo_sdk.h"

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

// Code 0x101 splits into group 0x100 and operation 1, a block read. The default code -1 gives
// 0xFFF0 and 0xF, which match no group or operation, so an unfilled request is refused.
int Group(const CIORequest& r) { return r.code & 0xFFF0; }
int Operation(const CIORequest& r) { return r.code & 0xF; }

void* BufferOf(const CIORequest& r) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.buffer)); }

// The PCI request behind a generic one, or null.
CPCIRequest* AsPCI(CIORequest* request) {
    if (request == nullptr || request->kind != CIORequest::kPCIRequest) return nullptr;
    return static_cast<CPCIRequest*>(request);
}

std::uint32_t U(int v) { return static_cast<std::uint32_t>(v); }

// The dword requests every PCI kind shares, through its own ReadConfig and WriteConfig.
int ExecuteDword(CPCIRegisterSpace& space, CPCIRequest& r) {
    if (Operation(r) == CIORequest::kRead) {
        std::uint32_t local = kAllOnes;
        // The virtual call picks the access method of the actual space, so CPCIRegisterSpace_2
        // reads by ports here. r.value changes only on success; a failed read leaves the request
        // as it was.
        const int result = space.ReadConfig(r.bus, r.device, r.function, r.offset, local);
        if (result != 0) r.value = local;
        return result;
    }
    if (Operation(r) == CIORequest::kWrite) return space.WriteConfig(r.bus, r.device, r.function, r.offset, r.value);
    return 0;
}

}  // namespace

int CRegisterSpace::GetAddressHigh() { return space_ != nullptr ? space_->GetAddressHigh() : -1; }
int CRegisterSpace::GetBase() { return space_ != nullptr ? space_->GetBase() : -1; }
int CRegisterSpace::GetSize() { return space_ != nullptr ? space_->GetSize() : -1; }
int CRegisterSpace::Execute(CIORequest* /*request*/) { return 0; }

// ---- driver requests -------------------------------------------------------------------

int CPCIRegisterSpace::ReadConfig(int bus, int device, int function, int offset, std::uint32_t& value) {
    // Set before the driver is looked up, so a call without a driver leaves all ones, which is
    // also what PCI reads give for an absent device.
    value = kAllOnes;
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    return driver->ReadPCIConfig(U(bus), U(device), U(function), U(offset), 4, &value);
}

int CPCIRegisterSpace::WriteConfig(int bus, int device, int function, int offset, std::uint32_t value) {
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    return driver->WritePCIConfig(U(bus), U(device), U(function), U(offset), 4, &value);
}

// r->value has two meanings: the data in a dword write, the byte count in a block request. Blocks
// go to the driver in one call, past ReadConfig and WriteConfig, so a derived class that reaches
// the registers another way needs its own Execute.
int CPCIRegisterSpace::Execute(CIORequest* request) {
    CPCIRequest* r = AsPCI(request);
    if (r == nullptr) return 0;
    if (Group(*r) == CIORequest::kGroupDword) return ExecuteDword(*this, *r);
    if (Group(*r) != CIORequest::kGroupBlock) return 0;
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    if (Operation(*r) == CIORequest::kRead)
        return driver->ReadPCIConfig(U(r->bus), U(r->device), U(r->function), U(r->offset), r->value, BufferOf(*r));
    if (Operation(*r) == CIORequest::kWrite)
        return driver->WritePCIConfig(U(r->bus), U(r->device), U(r->function), U(r->offset), r->value, BufferOf(*r));
    return 0;
}

// ---- mechanism #1 ----------------------------------------------------------------------

int CPCIRegisterSpace_2::ReadConfig(int bus, int device, int function, int offset, std::uint32_t& value) {
    value = kAllOnes;
    // The address register holds offsets 0 to 0xFF only; more would read another register.
    if (offset < 0 || offset > 0xFF) return 0;
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    return driver->ReadConfigByPorts(U(bus), U(device), U(function), U(offset), value);
}

int CPCIRegisterSpace_2::WriteConfig(int bus, int device, int function, int offset, std::uint32_t value) {
    // Writes take dword-aligned offsets only, while ReadConfig accepts any byte offset, which
    // Execute's byte loop depends on.
    if (offset < 0 || offset > 0xFF || (offset & 3) != 0) return 0;
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    return driver->WriteConfigByPorts(U(bus), U(device), U(function), U(offset), value);
}

int CPCIRegisterSpace_2::Execute(CIORequest* request) {
    CPCIRequest* r = AsPCI(request);
    if (r == nullptr) return 0;
    if (Group(*r) == CIORequest::kGroupDword) return ExecuteDword(*this, *r);
    if (Group(*r) != CIORequest::kGroupBlock || Operation(*r) != CIORequest::kRead || r->value == 0) return 0;
    auto* bytes = static_cast<std::uint8_t*>(BufferOf(*r));
    if (bytes == nullptr) return 0;
    int every = 1;
    // A failed byte does not stop the loop. A 4-byte block at 0xFE can fill bytes[0] and bytes[1];
    // offsets 0x100 and 0x101 are then refused, bytes[2] and bytes[3] stay as they were and the
    // result is 0.
    for (std::uint32_t i = 0; i < r->value; ++i) {
        std::uint32_t local = kAllOnes;
        if (ReadConfig(r->bus, r->device, r->function, r->offset + static_cast<int>(i), local) != 0)
            bytes[i] = static_cast<std::uint8_t>(local);
        else
            every = 0;  // the byte keeps what it held
    }
    return every;
}

// ---- PCI Express window ----------------------------------------------------------------

std::uint32_t CPCIExpressRegisterSpace::Location(int bus, int device, int function, int offset) {
    // Bus, device, function and offset occupy bits 27:20, 19:15, 14:12 and 11:0. Bus 1, device 2,
    // function 3, offset 0x10 gives 0x100000 + 0x10000 + 0x3000 + 0x10 = 0x113010. The masks keep
    // an oversized number from spilling into the next field.
    return (U(bus) & 0xFF) << 20 | (U(device) & 0x1F) << 15 | (U(function) & 7) << 12 | (U(offset) & 0xFFF);
}

int CPCIExpressRegisterSpace::ReadConfig(int bus, int device, int function, int offset, std::uint32_t& value) {
    value = kAllOnes;
    CIOSpace* window = GetIOSpace();
    if (window == nullptr) return 0;
    // The window is read in aligned dwords and the wanted byte is shifted to the bottom. Offset
    // 0x12 reads the dword at 0x10 and shifts by 16, so 0x11223344 becomes 0x1122; the upper half
    // is then zero, not the next register's bytes.
    const std::uint32_t a = Location(bus, device, function, offset);
    std::uint32_t dword = kAllOnes;
    const int result = window->ReadDword(static_cast<int>(a & ~3u), dword);
    if (result != 0) value = dword >> ((U(offset) & 3) * 8);
    return result;
}

int CPCIExpressRegisterSpace::WriteConfig(int bus, int device, int function, int offset, std::uint32_t value) {
    CIOSpace* window = GetIOSpace();
    const std::uint32_t a = Location(bus, device, function, offset);
    // No neighbouring bytes are merged in, so only a dword-aligned write is carried out; other
    // offsets return 0 with nothing written.
    if (window == nullptr || (a & 3) != 0) return 0;
    return window->WriteDword(static_cast<int>(a), value);
}

CPCIRequest* CPCIExpressRegisterSpace::CreateRequest() { return new (std::nothrow) CPCIRequest; }

// Dword requests return 0 here; dwords go through ReadConfig and WriteConfig directly. The int
// base is converted to unsigned before the sum: with base 0xE0000000, bus 0, device 31, function
// 3, the block is read from 0xE0000000 + 0xFB000 = 0xE00FB000.
int CPCIExpressRegisterSpace::Execute(CIORequest* request) {
    CPCIRequest* r = AsPCI(request);
    if (r == nullptr || Group(*r) != CIORequest::kGroupBlock || Operation(*r) != CIORequest::kRead) return 0;
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr || GetIOSpace() == nullptr) return 0;
    // The block starts at the function's first configuration byte: the whole location is
    // added to the window's base.
    const std::uint32_t address = U(GetBase()) + Location(r->bus, r->device, r->function, 0);
    return driver->ReadPhysicalMemory(U(GetAddressHigh()), address, r->value, BufferOf(*r));
}
