// The turbo switch: one bit of one register on the processor the caller runs on (the
// caller pins itself to the package's first logical processor).
#include "access/km_driver.h"
#include "app/local_info_parser.h"
#include "cpu/class_codes.h"
#include "platform/platform.h"

namespace {

struct TurboBit {
    std::uint32_t msr = 0;
    std::uint32_t highMask = 0, lowMask = 0;  // the disable bit; both 0: no switch
};

// Intel SDM vol. 4: IA32_MISC_ENABLE (0x1A0) bit 38 disables turbo. AMD BKDG for families
// 10h-15h: HWCR (0xC0010015) bit 25 disables core performance boost.
TurboBit TurboBitOf(int cls) {
    switch (cls) {
    case cpu_codes::kIntelNehalem:
    case cpu_codes::kIntelSandyBridge: return {0x1A0, 1u << 6, 0};
    case cpu_codes::kAmdK10:
    case cpu_codes::kAmdK12:
    case cpu_codes::kAmdK14:
    case cpu_codes::kAmdK15: return {0xC0010015, 0, 1u << 25};
    default: return {};
    }
}

bool IsAmd(int cls) { return cpu_codes::Vendor(cls) == cpu_codes::Vendor(cpu_codes::kAmd); }

// Leaf 0x80000007 EDX bit 9: core performance boost, on the calling processor.
bool HasCoreBoost() {
    std::uint32_t regs[4] = {};
    platform::Current().Cpuid(0x80000000u, 0, regs);
    if (regs[0] < 0x80000007u) return false;
    platform::Current().Cpuid(0x80000007u, 0, regs);
    return (regs[3] >> 9) & 1u;
}

// The Nehalem and Sandy Bridge family objects answer whether the processor can turbo;
// until they join the library no such object exists, and the switch shows as absent.
bool IntelTurboCapable(int /*package*/) { return false; }

}  // namespace

int CLocalInfoParser::GetTurboState(int package, int* supported, int* enabled) {
    int localSupported = 0, localEnabled = 0;
    int& s = supported ? *supported : localSupported;
    int& e = enabled ? *enabled : localEnabled;
    s = e = 0;
    const int cls = FirstThreadClass(package);
    const TurboBit bit = TurboBitOf(cls);
    if (bit.msr == 0) return 1;
    s = IsAmd(cls) ? HasCoreBoost() : IntelTurboCapable(package);
    if (!s) return 1;
    if (!LockSDK(4000)) return 1;
    LockDriver();  // a failed read follows from a lock not obtained
    std::uint32_t high = 0, low = 0;
    if (m_pDriver && m_pDriver->ReadMSR(bit.msr, high, low))
        e = ((high & bit.highMask) | (low & bit.lowMask)) == 0 ? 1 : 0;
    UnlockDriver();
    UnlockSDK();
    return 1;
}

int CLocalInfoParser::SetTurboState(int package, int enable) {
    const int cls = FirstThreadClass(package);
    const TurboBit bit = TurboBitOf(cls);
    if (bit.msr == 0) return 1;
    if (IsAmd(cls) && !HasCoreBoost()) return 1;
    if (!LockSDK(4000)) return 1;
    LockDriver();
    std::uint32_t high = 0, low = 0;
    if (m_pDriver && m_pDriver->ReadMSR(bit.msr, high, low)) {
        if (enable == 1) {
            high &= ~bit.highMask;
            low &= ~bit.lowMask;
        } else {
            high |= bit.highMask;
            low |= bit.lowMask;
        }
        m_pDriver->WriteMSR(bit.msr, high, low);
    }
    UnlockDriver();
    UnlockSDK();
    return 1;
}
