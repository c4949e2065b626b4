// Windows of I/O ports or physical memory, read and written in bytes, words and dwords at
// offsets from their base through the library's driver client. Spaces are shared: the
// library's I/O-space list owns every one of them.
#pragma once

#include <cstdint>

class CIOSpace {
public:
    enum : int { kPort = 0x1000000, kMemory = 0x2000000 };

    CIOSpace(int kind, int addressHigh, int base, int size)
        : kind_(kind), addressHigh_(addressHigh), base_(base), size_(size) {}
    virtual ~CIOSpace() = default;
    CIOSpace(const CIOSpace&) = delete;
    CIOSpace& operator=(const CIOSpace&) = delete;

    virtual int GetAddressHigh() { return addressHigh_; }
    virtual int GetBase() { return base_; }
    // -1 when not known; the accesses do not check it.
    virtual int GetSize() { return size_; }
    // Reads leave value unchanged when they fail.
    virtual int ReadByte(int offset, std::uint8_t& value) = 0;
    virtual int ReadWord(int offset, std::uint16_t& value) = 0;
    virtual int ReadDword(int offset, std::uint32_t& value) = 0;
    virtual int WriteByte(int offset, std::uint8_t value) = 0;
    virtual int WriteWord(int offset, std::uint16_t value) = 0;
    virtual int WriteDword(int offset, std::uint32_t value) = 0;

    int GetKind() const { return kind_; }

protected:
    // base + offset as an unsigned 32-bit sum.
    std::uint32_t At(int offset) const {
        return static_cast<std::uint32_t>(base_) + static_cast<std::uint32_t>(offset);
    }

private:
    int kind_;
    int addressHigh_;
    int base_;
    int size_;
};

class CPortIOSpace : public CIOSpace {
public:
    CPortIOSpace(int basePort, int size) : CIOSpace(kPort, 0, basePort, size) {}

    int ReadByte(int offset, std::uint8_t& value) override;
    int ReadWord(int offset, std::uint16_t& value) override;
    int ReadDword(int offset, std::uint32_t& value) override;
    int WriteByte(int offset, std::uint8_t value) override;
    int WriteWord(int offset, std::uint16_t value) override;
    int WriteDword(int offset, std::uint32_t value) override;
};

class CMemoryIOSpace : public CIOSpace {
public:
    CMemoryIOSpace(int addressHigh, int base, int size) : CIOSpace(kMemory, addressHigh, base, size) {}

    int ReadByte(int offset, std::uint8_t& value) override;
    // Memory is not reached by words: both word accesses fail.
    int ReadWord(int offset, std::uint16_t& value) override;
    int ReadDword(int offset, std::uint32_t& value) override;
    // Read the dword, replace its low byte, write it back.
    int WriteByte(int offset, std::uint8_t value) override;
    int WriteWord(int offset, std::uint16_t value) override;
    int WriteDword(int offset, std::uint32_t value) override;
};

// A driver-side mapping of physical memory, released when the library closes.
class CMemoryMap {
public:
    CMemoryMap(std::uint64_t physicalAddress, std::uint64_t mappedAddress, std::uint32_t size)
        : physicalAddress_(physicalAddress), mappedAddress_(mappedAddress), size_(size) {}
    virtual ~CMemoryMap() = default;
    CMemoryMap(const CMemoryMap&) = delete;
    CMemoryMap& operator=(const CMemoryMap&) = delete;

    // Releases the mapping when there is one; afterwards the map is unmapped whatever the
    // request answered.
    virtual void Unmap();

    std::uint64_t GetPhysicalAddress() const { return physicalAddress_; }
    std::uint64_t GetMappedAddress() const { return mappedAddress_; }
    std::uint32_t GetSize() const { return size_; }

private:
    std::uint64_t physicalAddress_;
    std::uint64_t mappedAddress_;
    std::uint32_t size_;
};
