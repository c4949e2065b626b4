// The monitor's application object: start-up and shutdown, the package claim, the worker
// threads and their shared samples, recording and turbo switching. Plain C++: the window
// run plugs in through CAppHost, so the timed run needs no display.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/info_parser.h"
#include "platform/platform.h"

class CRecordLog;
class CVerdanixApp;

constexpr int kMaxThreads = 32;  // logical processors a package is served with
constexpr int kMaxGraphs = 16;

// What the window run supplies; the headless host answers without a window.
class CAppHost {
public:
    virtual ~CAppHost() = default;
    // A warning message box with an OK button and no owner.
    virtual void ShowMessageBox(const char* text, const char* title) = 0;
    // Start-up step 13: frame, document, view and graph page; false when none can be made.
    virtual bool CreateMainWindow(CVerdanixApp& app) = 0;
    virtual bool HasMainWindow() = 0;
    virtual void SetMainWindowTitle(const char* text) = 0;
};

// No window: message boxes go to standard error.
class CConsoleHost : public CAppHost {
public:
    void ShowMessageBox(const char* text, const char* title) override;
    bool CreateMainWindow(CVerdanixApp&) override { return false; }
    bool HasMainWindow() override { return false; }
    void SetMainWindowTitle(const char*) override {}
};

// Set once at shutdown to end every worker loop.
extern std::atomic<int> g_bStopThreads;
// The claimed package's mutex "Verdanix%d": the instance's claim and the workers' lock.
extern platform::Handle g_hPackageMutex;

class CVerdanixApp {
public:
    CVerdanixApp();
    virtual ~CVerdanixApp();
    CVerdanixApp(const CVerdanixApp&) = delete;
    CVerdanixApp& operator=(const CVerdanixApp&) = delete;

    // Not owned; null gives the console host. Set before InitInstance.
    void SetHost(CAppHost* host);
    // Makes the query interface (default: a CLocalInfoParser). Set before InitInstance.
    void SetInfoParserFactory(std::function<CInfoParser*()> factory);

    // 1 to enter the window's message loop, 0 to end (ExitInstance follows either way).
    int InitInstance(const char* commandLine);
    int ExitInstance();
    // The process's exit status after ExitInstance: 0, or 1 when start-up failed.
    int ExitStatus() const { return m_nExitStatus; }

    int StartSamplerThreads();
    int SampleLogicalProcessor(int package, int index);
    int RefreshProcessorInfo();
    float GetThreadClock(int i) const;
    float GetThreadMultiplier(int i) const;
    float GetMaxCoreClock(int core) const;
    float GetMaxCoreMultiplier(int core) const;

    void SetRecording(int on);
    void AppendRecord();
    void WriteLogFile();

    int SetTurbo(int enable);

    CInfoParser* InfoParser() { return m_pInfoParser; }
    CAppHost& Host() { return *m_pHost; }

    // Worker loops (their thread procedures call these).
    void RunRefreshLoop();
    void RunSamplerLoop(int index);
    void RunRecorderLoop();

    // ---- fields (the frame and the graph page read them directly) ----
    platform::Handle m_hSamplerThreads[kMaxThreads] = {};
    platform::Handle m_hRefreshThread = platform::kNullHandle;
    platform::Handle m_hRecorderThread = platform::kNullHandle;
    CInfoParser* m_pInfoParser = nullptr;
    std::atomic<int> m_bRecording{0};
    char m_szAppFolder[512] = {};
    char m_szTitle[512] = {};
    int m_bPerThread = 0;
    std::atomic<int> m_nViewMode{0};
    int m_bTurboSupported = 0;
    int m_bTurboEnabled = 0;
    int m_nPackage = -1;
    int m_nCores = 0;
    int m_nThreads = 0;
    int m_nTurboMaxClock = 4000;
    float m_fMaxMultiplier = -1.0f;
    float m_fTurboMaxMultiplier = -1.0f;
    std::atomic<float> m_fClock[kMaxThreads];
    std::atomic<float> m_fMultiplier[kMaxThreads];
    int m_nThreadIndex[kMaxThreads];
    int m_nCoreOfThread[kMaxThreads];
    CRecordLog* m_pRecords = nullptr;  // the recorded rows, streamed to the log

    // Seconds of the timed run, -1 without one (read from "-timeout=").
    int m_nTimeout = -1;

    // What a sampler thread starts with: the application and its element of m_nThreadIndex.
    struct SamplerArg {
        CVerdanixApp* app;
        int* index;
    };

private:
    void FillAppFolder();
    void ShowError(const char* text);
    void ClaimPackage();
    void ReadRanges();
    void ReadTurboState();
    template <class Work>
    void WorkerLoop(std::uint32_t waitMs, std::uint32_t sleepMs, Work work);
    float MaxOverCore(const std::atomic<float>* values, int core) const;

    CConsoleHost m_consoleHost;
    CAppHost* m_pHost = &m_consoleHost;
    std::function<CInfoParser*()> m_makeInfoParser;
    SamplerArg m_samplerArgs[kMaxThreads] = {};
    int m_nExitStatus = 0;
};

// The program's one application object.
extern CVerdanixApp theApp;

// Accepted processor classes (low byte cleared).
bool IsAcceptedClass(int classCode);
// "-timeout=" in a command line: 1 with the seconds (0 when no number follows or the
// value is negative; values beyond kMaxTimeoutSeconds give that), 0 when it is absent.
constexpr int kMaxTimeoutSeconds = 4294966;  // the longest wait in 32-bit milliseconds
int ParseTimeout(const char* commandLine, int* seconds);
// The graphs' ranges from bus and multipliers (start-up step 9).
struct GraphRanges {
    int turboMaxClock = 4000;
    float maxMultiplier = -1.0f;
    float turboMaxMultiplier = -1.0f;
};
GraphRanges ComputeRanges(int haveMultipliers, float bus, float max, float turbo);
// The program's arguments as one command line, separated by spaces.
std::string JoinCommandLine(int argc, char** argv);
// Affinity mask of a processor number; 0 for numbers outside 0..63.
std::uint64_t ProcessorMask(int number);
