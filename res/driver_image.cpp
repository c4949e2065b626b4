// The x64 kernel-driver image. On Linux the driver is the kernel's own interfaces, so the
// image only marks itself and its version for the service manager.
#include "res/driver_image.h"

#include <mutex>

#include "driver/requests.h"
#include "platform/platform.h"

namespace res {

namespace {

constexpr char kText[] = "zelk135 host driver: msr, pci and mem interfaces of the Linux kernel";
constexpr std::size_t kTextLength = sizeof kText - 1;

struct Image {
    unsigned char bytes[kDriverImageHeader + kTextLength];
};

constexpr void PutDword(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr Image MakeImage() {
    Image image{};
    for (std::size_t i = 0; i < sizeof kDriverImageMark; ++i) image.bytes[i] = kDriverImageMark[i];
    PutDword(image.bytes + 8, driver::kDriverVersion);
    PutDword(image.bytes + 12, std::uint32_t(kTextLength));
    for (std::size_t i = 0; i < kTextLength; ++i)
        image.bytes[kDriverImageHeader + i] = static_cast<unsigned char>(kText[i]);
    return image;
}

constexpr Image kImage = MakeImage();

// Registered before main too, for programs that link the object anyway.
const bool kRegistered = (LinkDriverImage(), true);

}  // namespace

void LinkDriverImage() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::RegisterResource(platform::Resource{kDriverImageX64, platform::kRtRcData, kImage.bytes,
                                                      std::uint32_t(sizeof kImage.bytes)});
    });
}

}  // namespace res
