// A fresh folder per test, removed afterwards; the platform's named objects go below it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vdx_test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vdx-platform-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Points the object folder of platforms constructed afterwards into dir.
inline void UseRuntimeDir(const std::string& dir) { setenv("XDG_RUNTIME_DIR", dir.c_str(), 1); }

// A fresh folder that platforms constructed afterwards keep their named objects in:
// declare it before the platform.
class RuntimeDir : public TempDir {
public:
    RuntimeDir() { UseRuntimeDir(Path()); }
};

}  // namespace vdx_test
