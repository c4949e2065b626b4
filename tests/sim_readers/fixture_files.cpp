/*
 * Turns paths relative to the VDX_FIXTURES folder into file contents or sorted file lists for the
 * reader tests.
 */
#include "tests/sim_readers/fixture_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace readers_test {

std::string FixturePath(const std::string& relative) {
    return std::string(VDX_FIXTURES) + "/" + relative;
}

std::string ReadText(const std::string& relative) {
    // Binary mode keeps CR LF and raw table bytes unchanged.
    std::ifstream in(FixturePath(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> ReadBytes(const std::string& relative) {
    const std::string s = ReadText(relative);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::vector<std::string> FilesBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path root(VDX_FIXTURES);
    // The error_code overloads end the walk instead of throwing, so a missing folder gives an
    // empty list.
    for (fs::recursive_directory_iterator it(root / folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), root).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace readers_test
