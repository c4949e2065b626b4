// The base of the four interfaces through which the library discovers hardware (PCI,
// ACPI, processor, DMI). The library object creates, initialises, closes and deletes them.
#pragma once

class CInterface {
public:
    // Interface kind words.
    enum : int { kPCI = 1, kACPI = 4, kCPU = 8, kDMI = 0x1000 };

    explicit CInterface(int kind) : kind_(kind) {}
    // 1 success / 0 failure.
    virtual int Init() = 0;
    // Called for every interface when the library closes.
    virtual void Close() = 0;
    virtual ~CInterface() = default;
    CInterface(const CInterface&) = delete;
    CInterface& operator=(const CInterface&) = delete;

    int GetKind() const { return kind_; }

private:
    int kind_;
};
