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

// Without a display the start-up still runs, so that its errors are told; where the
// window would be made it says why there is none.
class CNoDisplayHost : public CConsoleHost {
public:
    bool CreateMainWindow(CVerdanixApp&) override {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string message;
    if (!platform::InstallDefault(&message)) {
        std::fprintf(stderr, "verdanix: %s\n", message.c_str());
        return 1;
    }
    res::LinkDriverImage();
    const std::string commandLine = JoinCommandLine(argc, argv);
    if (commandLine.find("-timeout=") != std::string::npos || !HaveDisplay()) {
        // No window: InitInstance ends the timed run itself and, without one, stops
        // where the window would be made; its messages go to standard error.
        CNoDisplayHost noDisplay;
        theApp.SetHost(&noDisplay);
        theApp.InitInstance(commandLine.c_str());
        theApp.ExitInstance();
        theApp.SetHost(nullptr);
        return theApp.ExitStatus();
    }
    return RunWindowed(argc, argv);
}
