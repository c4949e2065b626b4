// P-state controllers on the performance-status register 0x198 and the
// performance-control register 0x199 (Intel SDM vol. 3, IA32_PERF_STATUS/CTL; VIA Nano).
#pragma once

#include "cpu/fidvid_control.h"

// Each kind's Decode applies a status value already read.
class Netburst_FIDVID_Control : public FIDVID_Control {
public:
    Netburst_FIDVID_Control() : FIDVID_Control(0x198, 0x199) {}
    int Refresh() override { return RefreshFromStatus(*this); }
    float FIDToMultiplier(int fid) override;
    float VIDToVoltage(int vid) override;
    int SetVID(int vid) override;
    int SetFID(int fid) override;
    void Decode(std::uint32_t high, std::uint32_t low);
};

class Mobile_FIDVID_Control : public FIDVID_Control {
public:
    Mobile_FIDVID_Control() : FIDVID_Control(0x198, 0x199) {}
    int Refresh() override { return RefreshFromStatus(*this); }
    float FIDToMultiplier(int fid) override;
    float VIDToVoltage(int vid) override;
    int SetVID(int vid) override;
    int SetFID(int fid) override;
    void Decode(std::uint32_t high, std::uint32_t low);
};

class Core_FIDVID_Control : public FIDVID_Control {
public:
    Core_FIDVID_Control() : FIDVID_Control(0x198, 0x199) {}
    int Refresh() override { return RefreshFromStatus(*this); }
    float FIDToMultiplier(int fid) override;
    float VIDToVoltage(int vid) override;
    int SetVID(int vid) override;
    int SetFID(int fid) override;
    void Decode(std::uint32_t high, std::uint32_t low);
};

// FID codes are ratio x 2 + the half-ratio bit.
class Core_2_FIDVID_Control : public FIDVID_Control {
public:
    // selector: not 0 for the mobile voltage formula (the Atom level passes 1).
    explicit Core_2_FIDVID_Control(int selector) : FIDVID_Control(0x198, 0x199), selector_(selector) {}
    float FIDToMultiplier(int fid) override;
    float VIDToVoltage(int vid) override;
    int Setup() override;
    int Refresh() override;
    int SetMultiplier(float multiplier) override;
    int SetVID(int vid) override;
    int SetFID(int fid) override;
    void Decode(std::uint32_t high, std::uint32_t low);
    // Target FID of a control low dword.
    void DecodeControl(std::uint32_t low);
    int GetSelector() const { return selector_; }

private:
    int selector_;
};

class Nehalem_FIDVID_Control : public FIDVID_Control {
public:
    Nehalem_FIDVID_Control() : FIDVID_Control(0x198, 0x199) {}
    int Refresh() override { return RefreshFromStatus(*this); }
    float FIDToMultiplier(int fid) override;
    float VIDToVoltage(int vid) override;
    int SetFID(int fid) override;
    void Decode(std::uint32_t high, std::uint32_t low);
};

class Sandy_Bridge_FIDVID_Control : public FIDVID_Control {
public:
    Sandy_Bridge_FIDVID_Control() : FIDVID_Control(0x198, 0x199) {}
    int Refresh() override { return RefreshFromStatus(*this); }
    float FIDToMultiplier(int fid) override;
    float VIDToVoltage(int vid) override;
    void Decode(std::uint32_t high, std::uint32_t low);
};

// VIA Nano: FID codes count half steps; no voltage decoding.
class CNA_FIDVID_Control : public FIDVID_Control {
public:
    CNA_FIDVID_Control() : FIDVID_Control(0x198, 0x199) {}
    int Refresh() override { return RefreshFromStatus(*this); }
    float FIDToMultiplier(int fid) override;
    void Decode(std::uint32_t high, std::uint32_t low);
};
