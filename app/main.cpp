// The monitor's entry: the timed run ("-timeout=N") without any window, else the window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/verdanix_app.h"
#include "app/window_entry.h"
#include "platform/platform.h"
#include "platform/select.h"
#include "res/driver_image.h"

namespace {

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
    std::string message;
    if (!platform::InstallDefault(&message)) {
        std::fprintf(stderr, "verdanix: %s\n", message.c_str());
        return 1;
    }
    res::LinkDriverImage();
    const std::string commandLine = JoinCommandLine(argc, argv);
    if (commandLine.find("-timeout=") != std::string::npos || !HasDisplay()) {
        // No window: InitInstance ends the timed run itself and, without one, stops
        // where the window would be made; its messages go to standard error.
        theApp.InitInstance(commandLine.c_str());
        theApp.ExitInstance();
        return theApp.ExitStatus();
    }
    return RunWindowed(argc, argv);
}
