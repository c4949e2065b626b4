// The AMD PowerNow! BIOS table (K7 and K8) and the power schemes.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "access/km_driver.h"
#include "access/ravlo_sdk.h"
#include "cpu/cpu_interface.h"
#include "cpu/fidvid_control.h"
#include "platform/platform.h"

namespace {
constexpr std::uint32_t kChunkSize = 0x10000;
constexpr char kSignature[] = "AMDK7PNOW!";
constexpr std::uint32_t kSignatureSize = 10;
}  // namespace

int CCPUInterface::FindPowerNowTable() {
    // A result of 0 means there is no driver. Every other outcome returns 1, including no table
    // found, so a caller learns of success from powerNowHeader_ being set.
    CKMDriver* driver = ravlo::Driver();
    if (driver == nullptr) return 0;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunkSize]);
    if (!buffer) return 1;
    // Covers 0xC0000 to 0xFFFFF in four 64 KB reads; a block that cannot be read is passed over.
    for (std::uint32_t base = 0xC0000; base <= 0xF0000; base += kChunkSize) {
        if (!driver->ReadPhysicalMemory(0, base, kChunkSize, buffer.get())) continue;
        // Candidates lie on 16-byte boundaries. The bound keeps a full header inside the buffer,
        // so reading table[23] below stays in range.
        for (std::uint32_t at = 0; at + kPowerNowHeaderSize <= kChunkSize; at += 16) {
            const unsigned char* table = buffer.get() + at;
            if (std::memcmp(table, kSignature, kSignatureSize) != 0) continue;
            // Byte 23 counts two-byte pairs. With 5 pairs, a header at 0xFFD0 ends at 65522 and
            // fits in 65536, while one at 0xFFE0 would end at 65538 and is passed over.
            std::uint32_t pairBytes = 2u * table[23];
            // A table whose pairs run past the bytes read is not used.
            if (at + kPowerNowHeaderSize + pairBytes > kChunkSize) continue;
            auto* header = new (std::nothrow) unsigned char[kPowerNowHeaderSize];
            auto* pairs = new (std::nothrow) unsigned char[pairBytes > 0 ? pairBytes : 1];
            // Both copies exist before the old ones are released, so a failed allocation leaves an
            // earlier table intact.
            if (header == nullptr || pairs == nullptr) {
                delete[] header;
                delete[] pairs;
                return 1;
            }
            std::memcpy(header, table, kPowerNowHeaderSize);
            if (pairBytes > 0) std::memcpy(pairs, table + kPowerNowHeaderSize, pairBytes);
            delete[] powerNowHeader_;
            delete[] powerNowPairs_;
            powerNowHeader_ = header;
            powerNowPairs_ = pairs;
            return 1;
        }
    }
    return 1;
}

void CCPUInterface::ApplyPowerNowTable() {
    if (powerNowHeader_ == nullptr) return;
    int count = GetPowerNowPairCount();
    std::vector<PStateEntry> entries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Pairs are stored interleaved, fid first: entry 3 comes from bytes 6 and 7.
        entries[static_cast<std::size_t>(i)].fid = powerNowPairs_[2 * i];
        entries[static_cast<std::size_t>(i)].vid = powerNowPairs_[2 * i + 1];
    }
    // Threads without a controller are skipped; the others all get the same entries.
    for (CTListItem<CCPUThread>* node = threads_.head; node != nullptr; node = node->next)
        if (FIDVID_Control* control = node->element->GetFIDVIDControl()) control->SetPStates(entries.data(), count);
}

int CCPUInterface::EnumPowerSchemes() {
    std::vector<platform::PowerScheme> schemes;
    if (!platform::Current().EnumPowerSchemes(schemes)) return 0;
    for (const platform::PowerScheme& s : schemes) {
        auto* scheme = new (std::nothrow) CPowerScheme;
        // Running out of memory keeps the schemes added so far and still reports success.
        if (scheme == nullptr) break;
        scheme->index = static_cast<int>(s.index);
        // Copies at most 144 bytes; a shorter policy leaves the rest at the zeros set by the
        // initialiser.
        std::memcpy(scheme->policy, s.policy.data(),
                    s.policy.size() < sizeof scheme->policy ? s.policy.size() : sizeof scheme->policy);
        if (powerSchemes_.Add(scheme) == nullptr) delete scheme;
    }
    return 1;
}
