// The program built without its window: the start-up runs to the point where a window
// would be made, so its errors still reach standard error, and the run fails there.
#include <string>

#include "app/verdanix_app.h"
#include "app/window_entry.h"

int RunWindowed(int argc, char** argv) {
    const std::string commandLine = JoinCommandLine(argc, argv);
    const int run = theApp.InitInstance(commandLine.c_str());
    theApp.ExitInstance();
    return run ? 0 : (theApp.ExitStatus() ? theApp.ExitStatus() : 1);
}
