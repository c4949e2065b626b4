// A query interface with scripted answers over the real named locks, and an application
// whose files and named objects stay inside the test's own folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "access/global_mutex.h"
#include "app/local_info_parser.h"
#include "app/verdanix_app.h"
#include "platform/platform.h"

namespace apptest {

// Named objects of this test process live in a folder of its own, so that parallel test
// processes do not see each other's "Verdanix0".
inline const std::string& ProcessFolder() {
    // Runs once, on the first call. That call must come before any named object is created, since
    // it sets the variable that places them; child processes inherit it too.
    static const std::string folder = [] {
        std::string f = std::string(::testing::TempDir()) + "vdx_app_" + std::to_string(::getpid());
        ::mkdir(f.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", f.c_str(), 1);
        return f;
    }();
    return folder;
}

// The defaults describe one package with 2 cores and 4 threads. With the 100 MHz bus, the
// multipliers mean 1600 to 3400 MHz, and 3800 MHz with turbo.
struct Script {
    int initOk = 1, openOk = 1, code = 0;
    int packages = 1, classCode = 0x1020101, cores = 2, threads = 4;
    int haveMultipliers = 1;
    float bus = 100.0f, max = 34.0f, min = 16.0f, turbo = 38.0f;
    int processorBase = 0;  // processor number of logical processor i: base + i
    int badNumberAt = -1;   // this index answers -1
    int turboSupported = 1, turboEnabled = 1;
};

class CFakeParser : public CLocalInfoParser {
public:
    explicit CFakeParser(const Script& s) : s_(s) {}
    // The mutex handle is released here and not in Close, and only if Open got as far as creating
    // it.
    ~CFakeParser() override {
        if (zelk_) platform::Current().CloseHandle(zelk_);
    }
    // The code is written on failure only; on success the caller's value stays.
    int Init(int* code) override {
        if (!s_.initOk) *code = s_.code;
        return s_.initOk;
    }
    int Open(int* code) override {
        if (!s_.openOk) {
            *code = 1;
            return 0;
        }
        // A successful Open uses the base class's library and a real named mutex, so locking
        // between instances is exercised for real.
        OpenLibrary();
        zelk_ = ravlo::CreateGlobalMutex(false, "zelk");
        return 1;
    }
    void Close() override {
        closed = 1;
        CLocalInfoParser::Close();
    }
    int LockDriver() override {
        // Open must have succeeded first. Any result other than kWaitObject0, such as a timeout
        // after 2 seconds, counts as not locked.
        std::uint32_t r = platform::Current().WaitForSingleObject(zelk_, 2000);
        return r == platform::kWaitObject0;
    }
    void UnlockDriver() override { platform::Current().ReleaseMutex(zelk_); }
    void Refresh() override { ++refreshes; }
    // The queries from here on ignore the package index, so every package gives the same answers.
    int GetPackageCount() override { return s_.packages; }
    int GetClassCode(int) override { return s_.classCode; }
    int GetCoreCount(int) override { return s_.cores; }
    int GetThreadCount(int) override { return s_.threads; }
    float GetBusClock() override { return s_.bus; }
    int GetMultipliers(int, float* max, float* min, float* turbo) override {
        if (!s_.haveMultipliers) return 0;
        *max = s_.max, *min = s_.min;
        // Without a positive turbo value the caller's variable is left untouched, as the Core 2
        // query does.
        if (s_.turbo > 0) *turbo = s_.turbo;
        return 1;
    }
    int GetProcessorNumber(int, int i) override { return i == s_.badNumberAt ? -1 : s_.processorBase + i; }
    int GetCoreOfThread(int, int i) override {
        // Rounds up: 4 threads on 2 cores give (4 + 2 - 1) / 2 = 2 per core, so threads 0 and 1
        // are on core 0, 2 and 3 on core 1. Zero cores would divide by zero, hence the fallback of
        // 1.
        int perCore = s_.cores > 0 ? (s_.threads + s_.cores - 1) / s_.cores : 1;
        return i / perCore;
    }
    int GetTurboState(int, int* supported, int* enabled) override {
        *supported = s_.turboSupported, *enabled = s_.turboEnabled;
        return 1;
    }
    int SetTurboState(int, int enable) override {
        ++turboWrites;
        // Kept in the script copy, so the next GetTurboState reports it; any value but 1 means
        // off.
        s_.turboEnabled = enable == 1;
        return 1;
    }
    // Logical processor i runs at 1000 + 100 i MHz, multiplier (1000 + 100 i) / 100;
    // the first sample of each answers -1.0 as the measurement does.
    float GetClock(int, int i, float* m) override {
        // Counted before the range check, so refused and priming calls are included.
        ++samples;
        // The limit is the size of primed_; the multiplier is not written here.
        if (i < 0 || i >= 32) return -1.0f;
        if (!primed_[i]) {
            primed_[i] = true;
            *m = -1.0f;
            return -1.0f;
        }
        *m = 10.0f + float(i);
        return 1000.0f + 100.0f * float(i);
    }

    std::atomic<int> samples{0}, refreshes{0}, turboWrites{0};
    int closed = 0;

private:
    Script s_;
    platform::Handle zelk_ = platform::kNullHandle;
    bool primed_[32] = {};
};

// An application with a console host that keeps its messages.
class RecordingHost : public CConsoleHost {
public:
    void ShowMessageBox(const char* text, const char* title) override {
        // Title and text are joined as "title|text", so one comparison covers both.
        messages.push_back(std::string(title) + "|" + text);
    }
    std::vector<std::string> messages;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Called first so that the parent folder exists and the environment is set before an
        // application starts.
        ProcessFolder();
        // Parameterised test names hold '/': keep the folder one level below ours.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        folder_ = ProcessFolder() + "/" + name;
        std::error_code ignored;
        // Clears what an earlier run left, since mkdir fails on an existing folder; an error here
        // is ignored because that check follows.
        std::filesystem::remove_all(folder_, ignored);
        ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0) << folder_;
    }
    void TearDown() override {
        // ExitInstance runs while the application and its host both still exist; a test that made
        // no application skips it.
        if (app_) app_->ExitInstance();
        app_.reset();
    }
    CVerdanixApp& MakeApp(const Script& s) {
        app_ = std::make_unique<CVerdanixApp>();
        std::snprintf(app_->m_szAppFolder, sizeof app_->m_szAppFolder, "%s", folder_.c_str());
        app_->SetHost(&host_);
        // The script is captured by value because the factory may run after MakeApp has returned.
        // Until it runs, parser_ stays null.
        app_->SetInfoParserFactory([this, s] {
            parser_ = new CFakeParser(s);
            return parser_;
        });
        return *app_;
    }
    // The CSV logs written so far.
    std::vector<std::string> Logs(const char* suffix = ".csv") {
        std::vector<std::string> names;
        DIR* d = ::opendir((folder_ + "/logs").c_str());
        // A missing logs folder means no logs, not an error.
        if (!d) return names;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            // A name must be longer than the suffix, so a bare ".csv" does not count. The names
            // come in directory order, unsorted.
            if (n.size() > std::strlen(suffix) && n.compare(n.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
                names.push_back(n);
        }
        ::closedir(d);
        return names;
    }
    std::string Read(const std::string& name) {
        // Binary mode keeps the CR LF line ends for the checks; a file that cannot be opened reads
        // as empty.
        std::ifstream f(folder_ + "/logs/" + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    std::string folder_;
    // Declared before app_, so it is destroyed after the application that holds its address.
    RecordingHost host_;
    std::unique_ptr<CVerdanixApp> app_;
    CFakeParser* parser_ = nullptr;
};

}  // namespace apptest
