// The ACPI interface: reads the machine's ACPI tables, through the operating system's
// firmware-table provider or by finding the RSDP in physical memory and walking the RSDT,
// and registers the power-management timer (FADT) and the HPET in the library's lists.
#pragma once

#include <cstdint>

#include "access/interface.h"

class CACPITimer;
class CHPETTimer;

class CACPIInterface : public CInterface {
public:
    enum : int { kFlagPmTimer = 0x4000 };  // flags bit 14 allows the power-management timer

    CACPIInterface(int boardHash, int boardSum, int flags);
    ~CACPIInterface() override;
    CACPIInterface(const CACPIInterface&) = delete;
    CACPIInterface& operator=(const CACPIInterface&) = delete;

    // Always 1: the library keeps the interface also when no table was found.
    int Init() override;
    void Close() override {}

    // 1 when the firmware-table provider exists (whatever it returned), else 0.
    int ScanTablesFromFirmware();
    // 1 when the RSDT was walked, 0 when the walk cannot start.
    int ScanTablesFromMemory();
    int FindRSDP();
    int SearchRSDPWindow(std::uint32_t base, std::uint32_t size);
    // The first position in buffer[0, length) where text matches, or null.
    static const std::uint8_t* FindSignature(const std::uint8_t* buffer, std::uint32_t length, const char* text);

    // For the library's users: null or the owned copies, -1 when not found.
    const std::uint8_t* GetRSDP() const { return rsdp_; }
    const std::uint8_t* GetRSDT() const { return rsdt_; }
    std::uint32_t GetFirmwareControl() const { return firmwareControl_; }
    std::uint32_t GetPM1aEventBlock() const { return pm1aEventBlock_; }
    CACPITimer* GetPMTimer() const { return pmTimer_; }
    const std::uint8_t* GetESDT() const { return esdt_; }
    int GetBoardHash() const { return boardHash_; }
    int GetBoardSum() const { return boardSum_; }
    int GetFlags() const { return flags_; }

private:
    enum class Path { kFirmware, kMemory };
    // The rules on one table of `size` readable bytes (bounded by its header's length).
    void FadtRule(const std::uint8_t* table, std::uint32_t size, Path path);
    void TamgRule(const std::uint8_t* table, std::uint32_t size);
    void HpetRule(const std::uint8_t* table, std::uint32_t size);
    bool PmTimerAllowed() const;

    std::uint8_t* rsdp_ = nullptr;
    std::uint8_t* rsdt_ = nullptr;
    std::uint32_t firmwareControl_ = 0xFFFFFFFFu;
    std::uint32_t pm1aEventBlock_ = 0xFFFFFFFFu;
    CACPITimer* pmTimer_ = nullptr;
    std::uint8_t* esdt_ = nullptr;
    int boardHash_;
    int boardSum_;
    int flags_;
    // A table named twice in one walk registers its timer once.
    CHPETTimer* hpetTimer_ = nullptr;
};

namespace ravlo {
// The library object's maker of the ACPI interface (InterfaceMakers::acpi).
CInterface* MakeACPIInterface(int boardHash, int boardSum, int flags);
}  // namespace ravlo
