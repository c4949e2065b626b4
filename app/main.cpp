// Placeholder entry point: the monitor's window and timed run are not built yet.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/select.h"

int main() {
    std::string message;
    if (!platform::InstallDefault(&message)) {
        std::fprintf(stderr, "verdanix: %s\n", message.c_str());
        return 1;
    }
    platform::SystemInfo info;
    platform::Current().GetSystemInfo(info);
    const std::string& machine = platform::MachineName();
    std::printf("verdanix: %s with %u logical processors is ready; the monitor itself is not built yet.\n",
                machine.empty() ? "this host" : ("simulated machine '" + machine + "'").c_str(),
                info.numberOfProcessors);
    return 0;
}
