// Every test process gets a folder of its own for the platform's named objects and its
// temporary files, so that test processes running side by side do not share
// "Global\RavloSDK", "Global\zelk", the index/data pair lock or the driver's folder.
// Child processes a test starts inherit the folder, so cross-process cases still meet
// each other. A test may point the folder elsewhere itself.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct IsolatedObjectFolder {
    std::string path;
    pid_t owner = 0;

    IsolatedObjectFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vdx-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        path = pattern;
        owner = getpid();
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        // The driver client's base folder (the temporary folder) is per process too.
        setenv("TMPDIR", path.c_str(), 1);
        setenv("TEST_TMPDIR", path.c_str(), 1);
    }
    ~IsolatedObjectFolder() {
        // A forked child that exits normally must not take the parent's folder with it.
        if (path.empty() || getpid() != owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

IsolatedObjectFolder g_folder;

}  // namespace
