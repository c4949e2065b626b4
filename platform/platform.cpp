/*
 * Keeps the process-wide platform pointer, a last-error value for each thread and a locked table
 * of embedded resources. Current() returns the installed platform, or builds a LinuxPlatform on
 * first need and installs that. The default module and resource calls of Platform rest on the
 * table: GetModuleHandle hands out the pseudo handle that FindResource requires before it looks up
 * an id and type.
 */
#include "platform/platform.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/linux_platform.h"

namespace platform {

namespace {

thread_local std::uint32_t t_lastError = 0;

std::atomic<Platform*> g_current{nullptr};
std::mutex g_defaultMutex;

// Function-local statics are built on first use, so resources can be registered from other files'
// initializers before main.
std::mutex& ResourceMutex() {
    static std::mutex m;
    return m;
}
std::vector<Resource>& Resources() {
    static std::vector<Resource> r;
    return r;
}

// Pseudo module handle of the program itself.
constexpr Handle kSelfModule = 0x1000;

}  // namespace

std::uint32_t GetLastError() { return t_lastError; }
void SetLastError(std::uint32_t code) { t_lastError = code; }

Platform& Current() {
    Platform* p = g_current.load(std::memory_order_acquire);
    if (p) return *p;
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    // Read again under the lock, since another thread may have installed a platform in between.
    p = g_current.load(std::memory_order_acquire);
    if (!p) {
        static LinuxPlatform host;
        p = &host;
        g_current.store(p, std::memory_order_release);
    }
    return *p;
}

// After a null, the next Current() reinstalls the same static host object.
void SetCurrent(Platform* p) { g_current.store(p, std::memory_order_release); }

void RegisterResource(const Resource& resource) {
    std::lock_guard<std::mutex> lock(ResourceMutex());
    for (auto& r : Resources()) {
        if (r.id == resource.id && r.type == resource.type) {
            // A repeated id and type replaces the earlier entry, so each pair occurs once.
            r = resource;
            return;
        }
    }
    Resources().push_back(resource);
}

const Resource* LookupResource(int id, int type) {
    std::lock_guard<std::mutex> lock(ResourceMutex());
    for (const auto& r : Resources())
        if (r.id == id && r.type == type) return &r;
    return nullptr;
}

Handle Platform::GetModuleHandle(const char* name) {
    if (name == nullptr || name[0] == '\0') return kSelfModule;
    SetLastError(126);  // ERROR_MOD_NOT_FOUND: the program carries no other modules
    return kNullHandle;
}

const Resource* Platform::FindResource(Handle module, int id, int type) {
    if (module != kSelfModule) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    const Resource* r = LookupResource(id, type);
    if (!r) SetLastError(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND / not found
    return r;
}

}  // namespace platform
