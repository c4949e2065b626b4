/*
 * Keeps lists of the operations told to fail and answers whether a given one is on them. The Fail
 * methods append under the mutex and then raise an atomic flag; the query methods test the flag
 * first and take the mutex to walk their list only when it is up. Clear empties the lists and
 * lowers the flag.
 */
#include "sim/faults.h"

namespace sim {

void Faults::FailRequest(std::uint32_t code, std::uint32_t error) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({code, error});
    // Without the flag RequestFails would return early and miss the new entry.
    any_.store(true, std::memory_order_release);
}

void Faults::FailRegister(int cpu, std::uint32_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    registers_.push_back({cpu, index});
    any_.store(true, std::memory_order_release);
}

void Faults::FailPort(std::uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    ports_.push_back(port);
    any_.store(true, std::memory_order_release);
}

void Faults::FailMemory(std::uint64_t address, std::uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    memory_.push_back({address, size});
    any_.store(true, std::memory_order_release);
}

void Faults::FailService(const std::string& call, std::uint32_t error) {
    std::lock_guard<std::mutex> lock(mutex_);
    services_.push_back({call, error});
    any_.store(true, std::memory_order_release);
}

void Faults::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    registers_.clear();
    ports_.clear();
    memory_.clear();
    services_.clear();
    any_.store(false, std::memory_order_release);
}

bool Faults::RequestFails(std::uint32_t code, std::uint32_t* error) const {
    if (!any_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Entries are tried in the order they were added, so with duplicate codes the first one's
    // error is returned.
    for (const auto& r : requests_) {
        if (r.code != code) continue;
        if (error) *error = r.error;
        return true;
    }
    return false;
}

bool Faults::RegisterFails(int cpu, std::uint32_t index) const {
    if (!any_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative cpu in an entry matches whichever processor asks.
    for (const auto& r : registers_)
        if (r.index == index && (r.cpu < 0 || r.cpu == cpu)) return true;
    return false;
}

bool Faults::PortFails(std::uint16_t port, int width) const {
    if (!any_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // A 4-byte access at 0x2C covers 0x2C to 0x2F, so a fault on 0x2E hits it. The sum is an int
    // and does not wrap at 0xFFFF.
    for (auto p : ports_)
        if (p >= port && p < port + width) return true;
    return false;
}

bool Faults::MemoryFails(std::uint64_t address, std::uint64_t size) const {
    if (!any_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Ranges are half-open: a fault at 0x1000 of size 0x10 hits a 4-byte access at 0x100E but not
    // one at 0x1010.
    for (const auto& r : memory_)
        if (address < r.address + r.size && r.address < address + size) return true;
    return false;
}

bool Faults::ServiceFails(const char* call, std::uint32_t* error) const {
    if (!any_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& s : services_) {
        if (s.call != call) continue;
        if (error) *error = s.error;
        return true;
    }
    return false;
}

}  // namespace sim
