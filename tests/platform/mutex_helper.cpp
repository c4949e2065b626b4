// A second process for the mutex tests. "hold NAME" takes the named mutex, reports
// "held <create error> <wait result>" and waits to be killed; "try NAME" reports
// "tried <create error> <wait result>" for a wait of 0 ms and ends.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/linux_platform.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    platform::LinuxPlatform os;
    platform::Handle m = os.CreateMutex(false, argv[2]);
    unsigned created = platform::GetLastError();
    if (m == platform::kNullHandle) {
        std::printf("failed %u\n", created);
        return 1;
    }
    bool hold = std::strcmp(argv[1], "hold") == 0;
    unsigned result = os.WaitForSingleObject(m, hold ? platform::kInfinite : 0);
    std::printf("%s %u %u\n", hold ? "held" : "tried", created, result);
    std::fflush(stdout);
    if (!hold) return 0;
    for (;;) pause();
}
