// Start-up choice of the platform: a simulated machine when VERDANIX_MACHINE names one,
// else the real host.
#include "platform/select.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/platform.h"
#include "sim/sim_platform.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Guards the variables below, which InstallDefault fills in at most once.
std::mutex g_mutex;
bool g_done = false;
bool g_ok = true;
std::string g_message;
std::string g_name;
std::unique_ptr<sim::SimPlatform> g_machine;

// Folders that may hold the built-in profiles: the source tree the build came from, and
// the tree around the executable.
std::vector<fs::path> ProfileFolders() {
    std::vector<fs::path> folders;
#ifdef VDX_SIM_MACHINES
    // Listed first, so a profile here wins over one of the same name near the executable.
    folders.emplace_back(VDX_SIM_MACHINES);
#endif
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path dir = exe.parent_path();
        // Tries the executable's folder and up to three parents: /a/b/c/d/app gives /a/b/c/d,
        // /a/b/c, /a/b and /a, each with sim/machines appended.
        for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.parent_path())
            folders.push_back(dir / "sim" / "machines");
    }
    return folders;
}

std::string FindProfile(const std::string& name) {
    std::error_code ec;
    // A slash or a .json ending makes the name a path, used as given; a plain name such as box is
    // searched for as box.json in each folder. An empty result means not found.
    const bool looksLikePath = name.find('/') != std::string::npos || fs::path(name).extension() == ".json";
    if (looksLikePath) return fs::is_regular_file(name, ec) ? name : std::string();
    for (const auto& folder : ProfileFolders()) {
        fs::path candidate = folder / (name + ".json");
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return std::string();
}

}  // namespace

bool InstallDefault(std::string* message) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_done) {
        // Set before the attempt, so a failure is remembered and not retried; later calls return
        // the same result and message.
        g_done = true;
        const char* wanted = std::getenv("VERDANIX_MACHINE");
        if (wanted && *wanted) {
            const std::string path = FindProfile(wanted);
            std::string error;
            if (path.empty()) error = std::string("no machine profile named ") + wanted;
            else g_machine = sim::SimPlatform::FromProfile(path, false, &error);
            if (g_machine) {
                g_name = wanted;
                // g_machine keeps ownership, as SetCurrent stores only the raw pointer.
                SetCurrent(g_machine.get());
            } else {
                g_ok = false;
                g_message = error;
            }
        } else {
            Current();  // the real host
        }
    }
    // The message is written only on failure and may be null.
    if (!g_ok && message) *message = g_message;
    return g_ok;
}

// Empty until InstallDefault has installed a simulated machine, and still empty when the real host
// is used or the profile failed.
const std::string& MachineName() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_name;
}

}  // namespace platform
