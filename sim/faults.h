// Failures on demand: requests, registers, ports, memory ranges and service calls that
// a profile or a test tells to fail. Checking costs one relaxed load while none is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class Faults {
public:
    // A device request of this code fails with this Windows error.
    void FailRequest(std::uint32_t code, std::uint32_t error);
    // A register read and write faults on one logical processor (cpu -1: on all).
    void FailRegister(int cpu, std::uint32_t index);
    void FailPort(std::uint16_t port);
    void FailMemory(std::uint64_t address, std::uint64_t size);
    // A service-manager call ("OpenSCManager", "CreateService", "OpenService",
    // "StartService", "ControlService", "DeleteService") answers this error.
    void FailService(const std::string& call, std::uint32_t error);
    void Clear();

    bool RequestFails(std::uint32_t code, std::uint32_t* error) const;
    bool RegisterFails(int cpu, std::uint32_t index) const;
    bool PortFails(std::uint16_t port, int width) const;
    bool MemoryFails(std::uint64_t address, std::uint64_t size) const;
    bool ServiceFails(const char* call, std::uint32_t* error) const;

private:
    struct Request { std::uint32_t code, error; };
    struct Register { int cpu; std::uint32_t index; };
    struct Range { std::uint64_t address, size; };
    struct Service { std::string call; std::uint32_t error; };

    std::atomic<bool> any_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<Register> registers_;
    std::vector<std::uint16_t> ports_;
    std::vector<Range> memory_;
    std::vector<Service> services_;
};

}  // namespace sim
