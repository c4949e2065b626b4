/*
 * Drives the driver client through Load, Acquire, Release and Unload on a fake platform that
 * records the calls it receives. A test first arranges the fake's state (services, files, error
 * codes, wait results), then calls the client and compares the return value, the code and the
 * fake's records. Load has to come before a successful Acquire, since it obtains the driver lock
 * that Unload gives up again. Tables whose rows need untouched state build a fresh fake and client
 * for each row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "access/km_driver.h"
#include "tests/access/fake_platform.h"

namespace {

// sizeof counts the terminating zero, so the registered resource is 30 bytes long: 29 characters
// and the zero.
const unsigned char kImage[] = "x64 kernel image of this test";
// The explicit length keeps that zero; a string made from the pointer alone would be one byte
// shorter and would not equal the image the fake saw started.
const std::string kImageText(reinterpret_cast<const char*>(kImage), sizeof kImage);
const std::string kFolder = "\\tmp\\zelk135";
const std::string kFile = kFolder + "\\zelk135_x64.sys";

class DriverClient : public ::testing::Test {
protected:
    // Ids 106 and 108 share the same bytes; 107 and 109 are handed to the client without a
    // resource being registered for them here. The third id is the x64 image, the one
    // LoadFailureCodes varies.
    void SetUp() override {
        platform::RegisterResource({106, platform::kRtRcData, kImage, sizeof kImage});
        platform::RegisterResource({108, platform::kRtRcData, kImage, sizeof kImage});
        client.SetImageIds(106, 107, 108, 109);
    }
    // Presetting code to -1 makes a later 0 prove that Load wrote it.
    int Load(int extract = 1) {
        code = -1;
        return client.Load("\\tmp\\", code, extract);
    }
    // Matches whole log lines, so a call logged with an argument is found only when that argument
    // is given too.
    bool Logged(const std::string& line) const {
        return std::find(p.log.begin(), p.log.end(), line) != p.log.end();
    }
    // rfind with position 0 can match only at the start of the line, which makes it a starts-with
    // test.
    bool LoggedPrefix(const std::string& prefix) const {
        return std::any_of(p.log.begin(), p.log.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    // Declared before the client, so the fake is constructed first and destroyed last and outlives
    // whatever the client's destructor does.
    fake::Installed fake;
    fake::FakePlatform& p = fake.p;
    CKMDriver client;
    int code = -1;
};

TEST_F(DriverClient, InstallsFromAPrivateFolderAndRemovesTheFile) {
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(p.mutexNames, std::vector<std::string>{"Global\\zelk"});
    EXPECT_EQ(p.startedImages, std::vector<std::string>{kImageText});
    EXPECT_EQ(p.services["zelk135"].binary, kFile);
    EXPECT_TRUE(p.services["zelk135"].running);
    // File and folder are gone right after the start; the device is closed again.
    EXPECT_TRUE(p.files.empty());
    EXPECT_EQ(p.dirs.count(kFolder), 0u);
    // Comparing the whole log fixes the order as well: the file may go only after StartService has
    // used it, and the folder only once the file in it is gone.
    EXPECT_EQ(p.log, (std::vector<std::string>{"CreateDirectory " + kFolder, "CreateFile " + kFile,
                                               "CreateService " + kFile, "StartService zelk135",
                                               "DeleteFile " + kFile, "RemoveDirectory " + kFolder,
                                               "CloseDevice"}));
    EXPECT_FALSE(client.IsDeviceOpen());
    EXPECT_TRUE(client.HasDriverLock());
    EXPECT_EQ(p.releases, 1);  // the transaction's Release

    client.Unload(1, 1);
    EXPECT_TRUE(p.services.empty());
    EXPECT_FALSE(client.HasDriverLock());
    EXPECT_EQ(p.mutexCloses, 1);
}

// The folder is in dirs but not in foreignDirs, so Load may reuse it. The started image shows that
// the leftover content was replaced before the start.
TEST_F(DriverClient, OwnStaleFolderGetsTheImageWrittenAgain) {
    p.dirs.insert(kFolder);
    p.files[kFile] = "left over from an earlier run";
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(p.startedImages, std::vector<std::string>{kImageText});
    EXPECT_TRUE(p.files.empty());
}

// Load has to fail rather than fall back on a file that already lies under the expected name.
// Nothing is started or registered, and the driver lock is given up again.
TEST_F(DriverClient, PlantedFilesAndLinksAreNeverInstalled) {
    struct Case {
        const char* what;
        bool foreignFolder;       // the folder is someone else's, or a link
        bool folderUncreatable;   // no folder of our own can be made
    };
    const Case cases[] = {{"planted folder or link", true, false},
                          {"file planted beside the folder", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::Installed local;
        // Present in both rows: it carries the driver's file name but sits directly in the base
        // folder, where a client without its own folder might look.
        local.p.files["\\tmp\\zelk135_x64.sys"] = "planted";
        if (c.foreignFolder) {
            local.p.foreignDirs.insert(kFolder);
            local.p.files[kFile] = "planted";
        }
        local.p.directoryCreationFails = c.folderUncreatable;
        CKMDriver other;
        other.SetImageIds(106, 107, 108, 109);
        int result = -1;
        EXPECT_EQ(other.Load("\\tmp\\", result, 1), 0);
        EXPECT_EQ(result, CKMDriver::kCodeImageNotWritten);
        EXPECT_TRUE(local.p.startedImages.empty());
        EXPECT_TRUE(local.p.services.empty());
        EXPECT_EQ(local.p.files["\\tmp\\zelk135_x64.sys"], "planted");  // not touched
        EXPECT_FALSE(other.HasDriverLock());
    }
}

// The service's registered path wins over the client's own image. The last check only requires
// that no extracted file remains, not that none was written in between.
TEST_F(DriverClient, ExistingServiceIsReusedWithItsBinary) {
    p.services["zelk135"].binary = "\\opt\\zelk.sys";
    p.files["\\opt\\zelk.sys"] = "the other program's image";
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(p.startedImages, std::vector<std::string>{"the other program's image"});
    EXPECT_FALSE(LoggedPrefix("CreateService"));
    EXPECT_EQ(p.files.count(kFile), 0u);
}

// This start error is turned into success with code 0, and the service entry stays, unlike any
// other start error (see the next test).
TEST_F(DriverClient, AlreadyRunningCountsAsStarted) {
    p.startError = platform::kErrorServiceAlreadyRunning;
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(p.services.count("zelk135"), 1u);
}

// The start error itself comes back as the code, and every earlier step is undone: service, file,
// folder and lock.
TEST_F(DriverClient, FailedStartDeletesTheServiceAndUnloads) {
    p.startError = platform::kErrorServiceDisabled;
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(code, static_cast<int>(platform::kErrorServiceDisabled));
    EXPECT_TRUE(Logged("DeleteService zelk135"));
    EXPECT_TRUE(p.services.empty());
    EXPECT_TRUE(p.files.empty());
    EXPECT_EQ(p.dirs.count(kFolder), 0u);
    EXPECT_FALSE(client.HasDriverLock());
}

TEST_F(DriverClient, LoadFailureCodes) {
    struct Case {
        const char* what;
        int x64Id;
        std::uint32_t managerError;
        std::uint32_t platformId;
        int expected;
    };
    // Each row spoils one thing in a setup that would otherwise load: the x64 id, the service
    // manager or the platform id. A system error is passed on unchanged, while the client's own
    // refusals use its kCode values.
    const Case cases[] = {
        {"image id missing", -1, 0, platform::kPlatformNT, CKMDriver::kCodeImageNotWritten},
        {"no such resource", 4242, 0, platform::kPlatformNT, CKMDriver::kCodeImageNotWritten},
        {"no administrator rights", 108, platform::kErrorAccessDenied, platform::kPlatformNT,
         static_cast<int>(platform::kErrorAccessDenied)},
        {"unknown platform", 108, 0, platform::kPlatformWin32s, CKMDriver::kCodeUnknownPlatform},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::Installed local;
        local.p.managerError = c.managerError;
        local.p.version.platformId = c.platformId;
        CKMDriver other;
        other.SetImageIds(106, 107, c.x64Id, 109);
        int result = -1;
        EXPECT_EQ(other.Load("\\tmp\\", result, 1), 0);
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(local.p.services.empty());
        EXPECT_TRUE(local.p.files.empty());
        EXPECT_FALSE(other.HasDriverLock());
    }
}

// deviceAlways lets the device open without a started service, so Load skips the installation.
// Unload still stops and deletes the service, although this client did not create it.
TEST_F(DriverClient, RunningDeviceIsOpenedWithoutInstallAndStillRemoved) {
    p.deviceAlways = true;
    p.services["zelk135"] = {"\\opt\\zelk.sys", true};
    ASSERT_EQ(Load(), 1);
    EXPECT_FALSE(LoggedPrefix("CreateDirectory"));
    EXPECT_FALSE(LoggedPrefix("CreateService"));
    client.Unload(1, 1);
    EXPECT_TRUE(Logged("StopService"));
    EXPECT_TRUE(p.services.empty());
}

// The length is checked before the file system is touched, hence no CreateDirectory in the log.
TEST_F(DriverClient, TooLongBaseFolderIsRefused) {
    const std::string longFolder(300, 'f');
    EXPECT_EQ(client.Load(longFolder.c_str(), code, 1), 0);
    EXPECT_EQ(code, static_cast<int>(platform::kErrorFilenameTooLong));
    EXPECT_FALSE(LoggedPrefix("CreateDirectory"));
}

TEST_F(DriverClient, AcquireWithoutDriverLockDoesNotWait) {
    EXPECT_EQ(client.Acquire(code, 2000), 0);
    EXPECT_EQ(code, CKMDriver::kCodeNoDriverLock);
    EXPECT_TRUE(p.waitTimeouts.empty());

    p.deviceAlways = true;
    ASSERT_EQ(Load(), 1);
    client.Unload(0, 0);
    // Load and Unload may have recorded waits of their own; clearing them leaves only what the
    // next Acquire does.
    p.waitTimeouts.clear();
    EXPECT_EQ(client.Acquire(code, 2000), 0);
    EXPECT_EQ(code, CKMDriver::kCodeNoDriverLock);
    EXPECT_TRUE(p.waitTimeouts.empty());
}

TEST_F(DriverClient, AcquireWaitResults) {
    p.deviceAlways = true;
    ASSERT_EQ(Load(), 1);
    struct Case {
        std::uint32_t wait;
        int result, code, releases;
    };
    // Only a plain wait success opens the device. An abandoned mutex does belong to the waiter, so
    // refusing it takes a release. Abandoned and timeout return the wait value as code, a failed
    // wait the system error.
    const Case cases[] = {
        {platform::kWaitObject0, 1, 0, 0},
        {platform::kWaitAbandoned, 0, 0x80, 1},
        {platform::kWaitTimeout, 0, 0x102, 1},
        {platform::kWaitFailed, 0, static_cast<int>(platform::kErrorInvalidHandle), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        // Load and the previous row's Release have already raised the counter.
        p.releases = 0;
        p.waitResults = {c.wait};
        EXPECT_EQ(client.Acquire(code, 2000), c.result);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(p.releases, c.releases);
        EXPECT_EQ(p.waitTimeouts.back(), 2000u);
        EXPECT_EQ(client.IsDeviceOpen(), c.result == 1);
        // Returns 1 even where Acquire failed, and leaves the device closed, so the next row can
        // start on the same client.
        EXPECT_EQ(client.Release(), 1);
        EXPECT_FALSE(client.IsDeviceOpen());
    }
}

TEST_F(DriverClient, UnloadActsOnlyOnAnObtainedLockAndReleasesAnAbandonedOne) {
    struct Case {
        std::uint32_t wait;
        bool removed;
        int releases;
    };
    // Removal needs a clean wait success. After an abandoned wait the mutex is released but the
    // service is left alone; after a timeout nothing is held, so nothing is released. In each row
    // the mutex handle is closed.
    const Case cases[] = {{platform::kWaitObject0, true, 1},
                          {platform::kWaitAbandoned, false, 1},
                          {platform::kWaitTimeout, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        fake::Installed local;
        local.p.deviceAlways = true;
        local.p.services["zelk135"] = {"\\opt\\zelk.sys", true};
        CKMDriver other;
        int result = -1;
        ASSERT_EQ(other.Load("\\tmp\\", result, 1), 1);
        local.p.releases = 0;
        local.p.waitResults = {c.wait};
        other.Unload(1, 1);
        // Unload brings its own timeout of 10 seconds; the caller cannot pass one as it does to
        // Acquire.
        EXPECT_EQ(local.p.waitTimeouts.back(), 10000u);
        EXPECT_EQ(local.p.services.empty(), c.removed);
        EXPECT_EQ(local.p.releases, c.releases);
        EXPECT_EQ(local.p.mutexCloses, 1);
        EXPECT_FALSE(other.HasDriverLock());
    }
}

// On this platform the mutex has no Global prefix, the names lose the 135, and no service is
// registered at all.
TEST_F(DriverClient, Windows9xWritesTheVxdUnderItsOwnNames) {
    p.version = {4, 10, 2222, platform::kPlatformWin9x, {}};
    p.architecture = platform::kArchX86;
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(p.mutexNames, std::vector<std::string>{"zelk"});
    EXPECT_STREQ(client.ServiceName(), "zelk");
    EXPECT_STREQ(client.DriverFileName(), "zelk.vxd");
    // The VxD is only written at Load (the first open loads it) and removed at Unload.
    EXPECT_EQ(p.files[kFolder + "\\zelk.vxd"], kImageText);
    EXPECT_TRUE(p.services.empty());
    client.Unload(1, 1);
    EXPECT_EQ(p.files.count(kFolder + "\\zelk.vxd"), 0u);
    EXPECT_EQ(p.dirs.count(kFolder), 0u);
}

// Expects the fake's default system, NT platform 2 with version 6.1 on AMD64, to be reported after
// Load.
TEST_F(DriverClient, DetectsThePlatform) {
    p.deviceAlways = true;
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(client.PlatformId(), 2);
    EXPECT_EQ(client.MajorVersion(), 6);
    EXPECT_EQ(client.MinorVersion(), 1);
    EXPECT_EQ(client.ProcessorArchitecture(), platform::kArchAMD64);
    EXPECT_EQ(client.IsWow64(), 0);
    EXPECT_EQ(client.IsIA64(), 0);
}

}  // namespace
