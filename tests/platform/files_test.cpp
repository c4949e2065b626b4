// Files and folders with the Windows results.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/linux_platform.h"
#include "temp_dir.h"

using namespace platform;

namespace {

// Gives each test a folder and a platform object of its own. Calls under test get backslash paths
// from Win, while Put and Contents go through the standard library, so a fault in the platform's
// path handling cannot hide itself. os_ is declared last and is therefore destroyed before dir_.
class Files : public ::testing::Test {
protected:
    // The system writes its paths with backslashes.
    std::string Win(const std::string& name) const { return dir_.Path() + "\\" + name; }
    Handle Open(const std::string& name, std::uint32_t access, std::uint32_t share, std::uint32_t disposition) {
        return os_.CreateFile(Win(name).c_str(), access, share, disposition, kFileAttributeNormal);
    }
    std::string Contents(const std::string& name) {
        // A missing file reads as an empty string too, so tests that care about the difference
        // also ask whether the file exists.
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream is closed at the end of the statement, so the text is in the file when
    // Put returns.
    void Put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    vdx_test::TempDir dir_;
    LinuxPlatform os_;
};

TEST_F(Files, WriteThenReadBack) {
    Handle f = Open("image.sys", kGenericRead | kGenericWrite, 0, kCreateAlways);
    ASSERT_NE(f, kInvalidHandle);
    // A successful create must also set the last error, not leave an older value behind.
    EXPECT_EQ(GetLastError(), kErrorSuccess);
    std::uint32_t written = 0;
    ASSERT_TRUE(os_.WriteFile(f, "driver", 6, &written));
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(os_.FlushFileBuffers(f));
    EXPECT_TRUE(os_.CloseHandle(f));
    // Looked at after the handle is closed and through another route than ReadFile.
    EXPECT_EQ(Contents("image.sys"), "driver");

    f = Open("image.sys", kGenericRead, kFileShareRead, kOpenExisting);
    char buffer[16] = {};
    std::uint32_t read = 0;
    ASSERT_TRUE(os_.ReadFile(f, buffer, sizeof buffer, &read));
    // Asking for 16 bytes of a 6 byte file succeeds with a count of 6; the end of the file is not
    // an error.
    EXPECT_EQ(read, 6u);
    EXPECT_EQ(std::string(buffer, read), "driver");
    EXPECT_FALSE(os_.WriteFile(f, "x", 1, &written));  // opened for reading only
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    os_.CloseHandle(f);
}

// Sharing has to hold in both directions: the first handle must allow the second one's access, and
// the second must allow the access already held. That is why "shared then exclusive" is refused
// although the first handle permits reading.
TEST_F(Files, ShareModes) {
    Put("held", "keep");
    const struct {
        const char* what;
        std::uint32_t firstShare, secondShare;
        bool secondOpens;
    } cases[] = {
        {"exclusive then exclusive", 0, 0, false},
        {"exclusive then shared", 0, kFileShareRead, false},
        {"shared then exclusive", kFileShareRead, 0, false},
        {"shared then shared", kFileShareRead, kFileShareRead | kFileShareWrite, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Handle first = Open("held", kGenericRead, c.firstShare, kOpenExisting);
        ASSERT_NE(first, kInvalidHandle);
        Handle second = Open("held", kGenericRead, c.secondShare, kOpenExisting);
        EXPECT_EQ(second != kInvalidHandle, c.secondOpens);
        if (second == kInvalidHandle) EXPECT_EQ(GetLastError(), kErrorSharingViolation);
        else os_.CloseHandle(second);
        // Releases the file, or the next row would be refused because of this one.
        os_.CloseHandle(first);
    }
}

TEST_F(Files, HeldFileIsNotTruncatedByARefusedCreate) {
    Put("held", "keep");
    Handle first = Open("held", kGenericRead, 0, kOpenExisting);
    ASSERT_NE(first, kInvalidHandle);
    // The refusal must come before the file is emptied. An implementation that opened with O_TRUNC
    // and checked the sharing afterwards would return the right error and still lose "keep".
    EXPECT_EQ(Open("held", kGenericRead | kGenericWrite, 0, kCreateAlways), kInvalidHandle);
    EXPECT_EQ(GetLastError(), kErrorSharingViolation);
    EXPECT_EQ(Contents("held"), "keep");
    os_.CloseHandle(first);
}

// The rows run in order on the same folder and build on each other: "there" keeps its text until
// kCreateAlways empties it, and "new1" and "new2" must not exist before their rows.
TEST_F(Files, Dispositions) {
    Put("there", "old");
    const struct {
        const char* name;
        std::uint32_t disposition;
        bool opens;
        std::uint32_t error;
        const char* after;  // contents afterwards, null when the file is absent
    } cases[] = {
        {"there", kCreateNew, false, kErrorFileExists, "old"},
        {"new1", kCreateNew, true, kErrorSuccess, ""},
        {"there", kOpenExisting, true, kErrorSuccess, "old"},
        {"absent", kOpenExisting, false, kErrorFileNotFound, nullptr},
        {"nofolder\\absent", kOpenExisting, false, kErrorPathNotFound, nullptr},
        {"there", kOpenAlways, true, kErrorAlreadyExists, "old"},
        {"new2", kOpenAlways, true, kErrorSuccess, ""},
        {"there", kCreateAlways, true, kErrorAlreadyExists, ""},
        {"there", kTruncateExisting, true, kErrorSuccess, ""},
        {"absent", kTruncateExisting, false, kErrorFileNotFound, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.disposition));
        // The kCreateAlways row has left the file empty, so without fresh text the truncation
        // would have nothing to show.
        if (c.disposition == kTruncateExisting) Put("there", "old");
        Handle f = Open(c.name, kGenericRead | kGenericWrite, 0, c.disposition);
        EXPECT_EQ(f != kInvalidHandle, c.opens);
        // Checked for rows that open as well, and before CloseHandle can change the last error.
        EXPECT_EQ(GetLastError(), c.error);
        if (f != kInvalidHandle) os_.CloseHandle(f);
        std::string host = c.name;
        // The standard library on Linux takes a backslash as part of a name, so "nofolder\absent"
        // has to become "nofolder/absent" for the check.
        std::replace(host.begin(), host.end(), '\\', '/');
        EXPECT_EQ(std::filesystem::exists(dir_ / host), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(Contents(host), c.after);
        }
    }
}

TEST_F(Files, DeleteMoveAndFolders) {
    EXPECT_FALSE(os_.DeleteFile(Win("absent").c_str()));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);

    ASSERT_TRUE(os_.CreateDirectory(Win("zelk135").c_str()));
    EXPECT_FALSE(os_.CreateDirectory(Win("zelk135").c_str()));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    // A missing parent folder gives a different error from a missing file, and callers can tell
    // the two apart.
    EXPECT_FALSE(os_.CreateDirectory(Win("no\\such").c_str()));
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);

    Put("zelk135/a", "A");
    Put("b", "B");
    EXPECT_FALSE(os_.RemoveDirectory(Win("zelk135").c_str()));
    EXPECT_EQ(GetLastError(), kErrorDirNotEmpty);
    // Without the replace flag the move must fail and leave the target's "A" in place; with the
    // flag the same move puts "B" there.
    EXPECT_FALSE(os_.MoveFileEx(Win("b").c_str(), Win("zelk135\\a").c_str(), 0));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    EXPECT_EQ(Contents("zelk135/a"), "A");
    EXPECT_TRUE(os_.MoveFileEx(Win("b").c_str(), Win("zelk135\\a").c_str(), kMoveFileReplaceExisting));
    EXPECT_EQ(Contents("zelk135/a"), "B");
    // The folder has to be emptied first, as RemoveDirectory refused it above while it held a
    // file.
    EXPECT_TRUE(os_.DeleteFile(Win("zelk135\\a").c_str()));
    EXPECT_TRUE(os_.RemoveDirectory(Win("zelk135").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "zelk135"));
}

TEST_F(Files, DeleteOnClose) {
    // Access 0 asks for neither reading nor writing. The file must be visible while the handle is
    // open and go when it is closed.
    Handle f = os_.CreateFile(Win("temp.vxd").c_str(), 0, 0, kCreateNew, kFileFlagDeleteOnClose);
    ASSERT_NE(f, kInvalidHandle);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "temp.vxd"));
    os_.CloseHandle(f);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.vxd"));
}

TEST_F(Files, FullDiskIsReported) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    // Linux lets /dev/full be opened, but a write to it fails with "no space left", which gives a
    // full disk without filling one.
    Handle f = os_.CreateFile("/dev/full", kGenericWrite, kFileShareWrite, kOpenExisting, 0);
    ASSERT_NE(f, kInvalidHandle);
    // Starts at 1 so that the 0 expected below must have been stored by the failed call.
    std::uint32_t written = 1;
    EXPECT_FALSE(os_.WriteFile(f, "data", 4, &written));
    EXPECT_EQ(GetLastError(), kErrorDiskFull);
    EXPECT_EQ(written, 0u);
    os_.CloseHandle(f);
}

TEST_F(Files, FolderIsNoFile) {
    // Linux itself would open a folder for reading, so the refusal has to come from the platform
    // layer.
    EXPECT_EQ(os_.CreateFile(dir_.Path().c_str(), kGenericRead, kFileShareRead, kOpenExisting, 0), kInvalidHandle);
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
}

TEST_F(Files, ProgramPaths) {
    char buffer[4096];
    std::uint32_t n = os_.GetTempPath(buffer, sizeof buffer);
    ASSERT_GT(n, 0u);
    // The path ends in a separator so that a file name can be appended directly, and the returned
    // length leaves out the terminator.
    EXPECT_EQ(buffer[n - 1], '/');
    EXPECT_EQ(std::strlen(buffer), n);

    // Too small: nothing written, the size with the terminator returned.
    char small[2] = {'x', 'x'};
    // One more than the length returned above, as the terminator counts when the size needed is
    // reported.
    EXPECT_EQ(os_.GetTempPath(small, sizeof small), n + 1);
    EXPECT_EQ(small[0], 'x');

    n = os_.GetModuleFileName(buffer, sizeof buffer);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::filesystem::path(buffer), std::filesystem::canonical("/proc/self/exe"));

    n = os_.GetCurrentDirectory(buffer, sizeof buffer);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::filesystem::path(buffer), std::filesystem::current_path());

    char host[256] = {};
    // One byte less than the array, whose zeros then end the name even if it was cut off.
    gethostname(host, sizeof host - 1);
    // size goes both ways: the capacity on entry, the length without terminator on success and the
    // size needed with it on failure. For a host called "box" that is 3, then 4.
    std::uint32_t size = sizeof buffer;
    ASSERT_TRUE(os_.GetComputerName(buffer, &size));
    EXPECT_STREQ(buffer, host);
    EXPECT_EQ(size, std::strlen(host));
    size = 1;
    EXPECT_FALSE(os_.GetComputerName(buffer, &size));
    EXPECT_EQ(GetLastError(), kErrorBufferOverflow);
    EXPECT_EQ(size, std::strlen(host) + 1);
}

TEST_F(Files, WrongHandles) {
    // A mutex is a valid handle of the wrong kind, which must be refused just like an invalid one.
    Handle m = os_.CreateMutex(false, nullptr);
    char buffer[4];
    std::uint32_t n = 9;
    EXPECT_FALSE(os_.ReadFile(m, buffer, sizeof buffer, &n));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    // The count is reset from 9 even though nothing was read.
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(os_.WriteFile(kInvalidHandle, buffer, sizeof buffer, &n));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    os_.CloseHandle(m);
}

}  // namespace

namespace {

// The driver image goes only into a folder nobody else can replace it in.
TEST_F(Files, PrivateDirectoryIsAnOwnedFolderNoOtherUserWrites) {
    ASSERT_TRUE(os_.CreateDirectory(Win("mine").c_str()));
    EXPECT_TRUE(os_.IsPrivateDirectory(Win("mine").c_str()));

    // chmod sets the mode exactly, whereas a mode given at creation would be cut by the umask.
    ASSERT_EQ(chmod((dir_ / "mine").c_str(), 0777), 0);
    EXPECT_FALSE(os_.IsPrivateDirectory(Win("mine").c_str()));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);

    // Goes back to 0700 first, so that the link is the only reason left for the refusal below.
    ASSERT_EQ(chmod((dir_ / "mine").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir_ / "mine").c_str(), (dir_ / "planted").c_str()), 0);
    EXPECT_FALSE(os_.IsPrivateDirectory(Win("planted").c_str()));

    Put("file", "x");
    EXPECT_FALSE(os_.IsPrivateDirectory(Win("file").c_str()));
    // A missing path gets the not-found error and not the access error of a folder that others can
    // write to.
    EXPECT_FALSE(os_.IsPrivateDirectory(Win("missing").c_str()));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

}  // namespace
