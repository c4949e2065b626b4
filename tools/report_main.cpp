// vdx_report: the machine report of the current platform (the simulated machine named by
// VERDANIX_MACHINE, else the real host) on standard output. "--stable" leaves out the
// values that move with time, as the golden reports do.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/select.h"
#include "tools/machine_report.h"

int main(int argc, char** argv) {
    bool stable = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stable") == 0) {
            stable = true;
        } else {
            std::fprintf(stderr, "usage: vdx_report [--stable]\n");
            return 2;
        }
    }
    std::string message;
    if (!platform::InstallDefault(&message)) {
        std::fprintf(stderr, "vdx_report: %s\n", message.c_str());
        return 1;
    }
    char temp[512] = {};
    platform::Current().GetTempPath(temp, sizeof temp);
    std::vector<std::string> lines;
    int code = 0;
    if (!tools::MachineReport(temp, stable, lines, code)) {
        std::fprintf(stderr, "vdx_report: the library did not open (code 0x%X)\n", static_cast<unsigned>(code));
        return 1;
    }
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return 0;
}
