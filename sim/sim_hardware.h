// The simulated driver: the device's backend over the machine, so that the request
// decoder serves it exactly as it serves the host.
#pragma once

#include <functional>

#include "driver/request_server.h"
#include "sim/machine.h"

namespace sim {

// Forwards each hardware request to the one Machine and hands its result back unchanged, keeping
// no state of its own. MSR and spin calls name their processor themselves, while physical memory
// calls don't, so these ask currentCpu for it.
class SimHardware : public driver::Hardware {
public:
    // currentCpu names the logical processor of the caller (for its local APIC).
    SimHardware(Machine& machine, std::function<int()> currentCpu)
        : machine_(machine), currentCpu_(std::move(currentCpu)) {}

    // Pairs with EndSpin: the processor stays marked as spinning in the machine until that call,
    // so a missing EndSpin leaves the mark set.
    void BeginSpin(int cpu) override { machine_.SetSpinning(cpu, true); }
    void EndSpin(int cpu) override { machine_.SetSpinning(cpu, false); }
    bool ReadMsr(int cpu, std::uint32_t msr, std::uint64_t& value) override {
        return machine_.ReadMsr(cpu, msr, value);
    }
    bool WriteMsr(int cpu, std::uint32_t msr, std::uint64_t value) override {
        return machine_.WriteMsr(cpu, msr, value);
    }
    bool ReadPort(std::uint16_t port, int width, std::uint32_t& value) override {
        return machine_.ReadPort(port, width, value);
    }
    bool WritePort(std::uint16_t port, int width, std::uint32_t value) override {
        return machine_.WritePort(port, width, value);
    }
    // currentCpu_ is asked anew on every access, so the answer follows the caller of the moment.
    // It must hold a callable: an empty std::function would throw here.
    bool ReadPhysical(std::uint64_t address, void* buffer, std::uint32_t size) override {
        return machine_.ReadPhysical(currentCpu_(), address, buffer, size);
    }
    bool WritePhysicalDword(std::uint64_t address, std::uint32_t value) override {
        return machine_.WritePhysicalDword(currentCpu_(), address, value);
    }
    std::uint32_t ReadPciConfig(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                                std::uint32_t offset, void* buffer, std::uint32_t length) override {
        return machine_.ReadPciConfig(bus, device, function, offset, buffer, length);
    }
    std::uint32_t WritePciConfig(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                                 std::uint32_t offset, const void* buffer, std::uint32_t length) override {
        return machine_.WritePciConfig(bus, device, function, offset, buffer, length);
    }
    std::uint32_t Version() override { return machine_.DriverVersion(); }

private:
    // Not owned: the machine must outlive this object.
    Machine& machine_;
    // Called on whichever thread makes the physical access, so it must be fit to run on any of
    // them.
    std::function<int()> currentCpu_;
};

}  // namespace sim
