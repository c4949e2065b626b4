// One model-specific register of the logical processor the calling thread runs on.
#pragma once

#include <cstdint>

class MSR_Register {
public:
    explicit MSR_Register(int index) : index_(index) {}
    virtual ~MSR_Register() = default;
    MSR_Register(const MSR_Register&) = delete;
    MSR_Register& operator=(const MSR_Register&) = delete;

    // Reads both dwords through the driver client; 0 for index -1 or a failed request.
    int Read();
    // Writes both dwords; the cached dwords stay as they were read.
    int Write(std::uint32_t high, std::uint32_t low);
    // Read, change one bit (0-63) of a copy, write the copy back.
    int SetBit(int bit, int on);
    // Read, then flag := the bit (0 or 1).
    int GetBit(int bit, int& flag);

    int GetIndex() const { return index_; }
    std::uint32_t High() const { return high_; }
    std::uint32_t Low() const { return low_; }
    std::uint64_t Value() const { return (std::uint64_t{high_} << 32) | low_; }

private:
    int index_;
    std::uint32_t high_ = 0xFFFFFFFFu;
    std::uint32_t low_ = 0xFFFFFFFFu;
};
