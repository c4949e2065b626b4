// P-state controllers of AMD K7 and K8 (family 0Fh): status 0xC0010042, control
// 0xC0010041 (AMD BIOS and Kernel Developer's Guides for those families).
#pragma once

#include "cpu/fidvid_control.h"

class K7_FIDVID_Control : public FIDVID_Control {
public:
    K7_FIDVID_Control() : FIDVID_Control(0xC0010042, 0xC0010041) {}
    float FIDToMultiplier(int fid) override;
    float VIDToVoltage(int vid) override;
    int Refresh() override;
    int SetVID(int vid) override;
    int SetFID(int fid) override;
    // The codes of a status value already read.
    void Decode(std::uint32_t high, std::uint32_t low);
};

class K8_FIDVID_Control : public FIDVID_Control {
public:
    K8_FIDVID_Control() : FIDVID_Control(0xC0010042, 0xC0010041) {}
    float FIDToMultiplier(int fid) override;
    float VIDToVoltage(int vid) override;
    int Refresh() override;
    int SetVID(int vid) override;
    int SetFID(int fid) override;
    void Decode(std::uint32_t high, std::uint32_t low);
};

// Family 0Fh with the 6-bit voltage codes of the AM2 generation.
class K8_AM2_FIDVID_Control : public FIDVID_Control {
public:
    K8_AM2_FIDVID_Control() : FIDVID_Control(0xC0010042, 0xC0010041) {}
    float FIDToMultiplier(int fid) override;
    float VIDToVoltage(int vid) override;
    int Refresh() override;
    int SetVID(int vid) override;
    int SetFID(int fid) override;
    void Decode(std::uint32_t high, std::uint32_t low);
};
