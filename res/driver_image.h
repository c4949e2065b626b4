// The kernel-driver image the program carries as resource 108 (RT_RCDATA). On Linux the
// driver is the kernel's own interfaces, so the image is a small marked blob that the
// platform's service manager recognises before it starts the service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace res {

constexpr int kDriverImageX64 = 108;

// Layout: the 8-byte mark, the driver version and the length of the text that follows,
// both little-endian dwords, then the text.
constexpr unsigned char kDriverImageMark[8] = {'V', 'D', 'X', 'D', 'R', 'V', '1', 0};
constexpr std::size_t kDriverImageHeader = 16;

inline std::uint32_t ImageDword(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// True when the bytes are a whole driver image; version gets its driver version.
inline bool IsDriverImage(const unsigned char* data, std::size_t size, std::uint32_t* version) {
    if (data == nullptr || size < kDriverImageHeader) return false;
    if (std::memcmp(data, kDriverImageMark, sizeof kDriverImageMark) != 0) return false;
    if (ImageDword(data + 12) != size - kDriverImageHeader) return false;
    if (version) *version = ImageDword(data + 8);
    return true;
}

// Registers the images with the platform's resources. Call it once from the program, so
// that the linker keeps them.
void LinkDriverImage();

}  // namespace res
