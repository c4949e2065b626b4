/*
 * Runs the monitor's start-up and shut-down around one processor package. InitInstance opens the
 * info parser, claims a package, and reads its counts, graph ranges and turbo state into members.
 * It then either records for a set time or has the host make a window, and starts the sampler
 * threads in both cases. ExitInstance ends the recording, waits for the threads and only then
 * frees the log, the parser and the claim. Messages and titles go through the host, so the same
 * path serves runs with and without a window.
 */
#include "app/verdanix_app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/local_info_parser.h"
#include "app/recording.h"
#include "app/window_entry.h"

std::atomic<int> g_bStopThreads{0};
// Holds the claim on the watched package for as long as the handle is open; null when nothing is
// claimed.
platform::Handle g_hPackageMutex = platform::kNullHandle;
CVerdanixApp theApp;

namespace {
constexpr const char* kErrorTitle = "Verdanix Error";
}

void CConsoleHost::ShowMessageBox(const char* text, const char* title) {
    std::fprintf(stderr, "%s: %s\n", title, text);
}

// The low byte is ignored, so 0x1020105 is accepted as 0x1020100. The -1 of a missing package
// matches no case and is refused.
bool IsAcceptedClass(int classCode) {
    switch (classCode & ~0xFF) {
    case 0x1008000:  // Intel Core 2
    case 0x1020000:  // Intel Nehalem
    case 0x1020100:  // Intel Sandy Bridge and Haswell
    case 0x2004000:  // AMD K10 (families 10h and 11h)
    case 0x2020000:  // AMD K15
        return true;
    default:
        return false;
    }
}

// Returns 1 whenever the option is present, even without digits: "-timeout=30" gives 30, while
// "-timeout=-5" and "-timeout=x" give 0. Without the option *seconds is not touched.
int ParseTimeout(const char* commandLine, int* seconds) {
    const char* at = commandLine ? std::strstr(commandLine, "-timeout=") : nullptr;
    if (at == nullptr) return 0;
    at += std::strlen("-timeout=");
    long long value = 0;
    bool negative = false;
    // As "%d" reads it: white space first, then an optional sign.
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\v' || *at == '\f') ++at;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    while (*at >= '0' && *at <= '9' && value <= kMaxTimeoutSeconds) value = value * 10 + (*at++ - '0');
    if (negative) value = 0;
    // The digit loop stops as soon as value passes the limit, so a very long number cannot
    // overflow before it is clamped here.
    if (value > kMaxTimeoutSeconds) value = kMaxTimeoutSeconds;
    *seconds = int(value);
    return 1;
}

// With bus 200, max 16 and turbo 18 the clock is first 3200, then 3600, and the multipliers are 16
// and 18. Without multipliers the defaults of GraphRanges stand.
GraphRanges ComputeRanges(int haveMultipliers, float bus, float max, float turbo) {
    GraphRanges r;
    if (!haveMultipliers) return r;
    if (bus > 0.0f && max > 0.0f) {
        r.turboMaxClock = int(bus * max);
        r.maxMultiplier = r.turboMaxMultiplier = max;
    } else {
        // Gives the multiplier graph a usable scale when the bus clock or the maximum is unknown.
        r.maxMultiplier = r.turboMaxMultiplier = 20.0f;
    }
    if (bus > 0.0f && turbo > 0.0f) {
        r.turboMaxClock = int(bus * turbo);
        r.turboMaxMultiplier = turbo;
    }
    return r;
}

// Quoting is lost: the arguments "-timeout=" and "30" join to "-timeout= 30", which ParseTimeout
// still reads as 30 because it skips white space.
std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

// A variable that is set but empty counts as no display.
bool HaveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Processor 3 gives 0x8. Shifting by 64 or more would be undefined, and callers take 0 as "do not
// pin".
std::uint64_t ProcessorMask(int number) {
    // A number the mask cannot hold pins nothing, rather than the wrong processor.
    return (number >= 0 && number < 64) ? std::uint64_t{1} << number : 0;
}

// -1 marks a slot without a sample, thread or core, since 0 is a valid index.
CVerdanixApp::CVerdanixApp() {
    for (int i = 0; i < kMaxThreads; ++i) {
        m_fClock[i].store(-1.0f);
        m_fMultiplier[i].store(-1.0f);
        m_nThreadIndex[i] = -1;
        m_nCoreOfThread[i] = -1;
    }
    g_bStopThreads.store(0);
    m_makeInfoParser = [] { return new CLocalInfoParser; };
}

CVerdanixApp::~CVerdanixApp() {
    delete m_pRecords;
    delete m_pInfoParser;
}

// Null brings back the console host; main relies on this to drop its local host object before that
// goes out of scope.
void CVerdanixApp::SetHost(CAppHost* host) { m_pHost = host ? host : &m_consoleHost; }

void CVerdanixApp::SetInfoParserFactory(std::function<CInfoParser*()> factory) {
    m_makeInfoParser = std::move(factory);
}

// The executable's folder, else the current directory. Filled at start-up rather than at
// construction, so that the platform is chosen before it is asked.
void CVerdanixApp::FillAppFolder() {
    if (m_szAppFolder[0] != '\0') return;
    platform::Platform& p = platform::Current();
    char path[512] = {};
    std::uint32_t n = p.GetModuleFileName(path, sizeof path);
    // A length that fills the buffer means a cut path, which is not used.
    char* cut = (n > 0 && n < sizeof path) ? std::strrchr(path, '/') : nullptr;
    if (cut == nullptr && n > 0 && n < sizeof path) cut = std::strrchr(path, '\\');
    // A separator at the very start would leave an empty folder, so "/verdanix" falls through to
    // the current directory.
    if (cut != nullptr && cut != path) {
        *cut = '\0';
        std::snprintf(m_szAppFolder, sizeof m_szAppFolder, "%s", path);
        return;
    }
    n = p.GetCurrentDirectory(path, sizeof path);
    if (n > 0 && n < sizeof path) std::snprintf(m_szAppFolder, sizeof m_szAppFolder, "%s", path);
}

// Also sets the exit status to 1, so a failed start shows in the process result and not only in
// the message.
void CVerdanixApp::ShowError(const char* text) {
    char message[256];
    std::snprintf(message, sizeof message, "%s", text);
    m_pHost->ShowMessageBox(message, kErrorTitle);
    m_nExitStatus = 1;
}

// Takes the first package whose named mutex did not exist yet. On a machine with two packages, a
// first run claims 0 and a second one 1; a third finds none and leaves m_nPackage unchanged.
void CVerdanixApp::ClaimPackage() {
    platform::Platform& p = platform::Current();
    const int count = m_pInfoParser->GetPackageCount();
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Verdanix%d", i);
        g_hPackageMutex = p.CreateMutex(false, name);
        if (g_hPackageMutex == platform::kNullHandle) continue;
        // CreateMutex also returns a handle when the name exists, and only the last error tells
        // the difference, so it is read before any other call. That extra handle is closed, or it
        // would keep the name taken after its owner ends.
        if (platform::GetLastError() == platform::kErrorAlreadyExists) {
            p.CloseHandle(g_hPackageMutex);
            g_hPackageMutex = platform::kNullHandle;
            continue;
        }
        m_nPackage = i;
        return;
    }
}

void CVerdanixApp::ReadRanges() {
    const float bus = m_pInfoParser->GetBusClock();
    float max = -1.0f, min = -1.0f, turbo = -1.0f;
    const int have = m_pInfoParser->GetMultipliers(m_nPackage, &max, &min, &turbo);
    const GraphRanges r = ComputeRanges(have, bus, max, turbo);
    m_nTurboMaxClock = r.turboMaxClock;
    m_fMaxMultiplier = r.maxMultiplier;
    m_fTurboMaxMultiplier = r.turboMaxMultiplier;
}

void CVerdanixApp::ReadTurboState() {
    const std::uint64_t mask = ProcessorMask(m_pInfoParser->GetProcessorNumber(m_nPackage, 0));
    if (mask == 0) return;  // the switch acts on the pinned processor: without one, none
    platform::Platform& p = platform::Current();
    // GetTurboState reads the processor it runs on, so this thread moves to the package's first
    // logical processor for the call.
    const std::uint64_t previous = p.SetThreadAffinityMask(p.GetCurrentThread(), mask);
    int supported = 0, enabled = 0;
    if (m_pInfoParser->GetTurboState(m_nPackage, &supported, &enabled)) {
        m_bTurboSupported = supported == 1;
        m_bTurboEnabled = enabled == 1;
    }
    // 0 means the pinning failed, so there is no earlier mask to put back.
    if (previous != 0) p.SetThreadAffinityMask(p.GetCurrentThread(), previous);
}

// Returns 1 only when a window was made. A finished timed run returns 0 just as a failure does,
// and the exit status tells them apart.
int CVerdanixApp::InitInstance(const char* commandLine) {
    FillAppFolder();
    m_nExitStatus = 0;
    if (commandLine == nullptr) commandLine = "";
    // Matches "-T" anywhere in the text; the lower-case "-timeout=" does not trigger it.
    if (std::strstr(commandLine, "-T") != nullptr) m_bPerThread = 1;
    m_pInfoParser = m_makeInfoParser ? m_makeInfoParser() : nullptr;
    if (m_pInfoParser == nullptr) {
        ShowError("This processor is not supported.");
        return 0;
    }
    int code = 0;
    // Open runs only after Init succeeded, so code comes from the step that failed.
    if (!m_pInfoParser->Init(&code) || !m_pInfoParser->Open(&code)) {
        char text[256];
        std::snprintf(text, sizeof text, "The error code 0x%X (%d) occured during initialization.", unsigned(code),
                      code);
        ShowError(text);
        return 0;
    }
    ClaimPackage();
    if (m_nPackage < 0) {
        m_nExitStatus = 1;  // every package is watched already: no message
        return 0;
    }
    if (!IsAcceptedClass(m_pInfoParser->GetClassCode(m_nPackage))) {
        ShowError("This processor is not supported.");
        return 0;
    }
    // The sample arrays hold 32 logical processors; a larger package is served in part.
    auto clamp = [](int n) { return n < 0 ? 0 : (n > kMaxThreads ? kMaxThreads : n); };
    m_nCores = clamp(m_pInfoParser->GetCoreCount(m_nPackage));
    m_nThreads = clamp(m_pInfoParser->GetThreadCount(m_nPackage));
    ReadRanges();
    ReadTurboState();
    for (int i = 0; i < m_nThreads; ++i) {
        const int c = m_pInfoParser->GetCoreOfThread(m_nPackage, i);
        // A core outside the clamped count leaves -1, so a stored core number is always below
        // m_nCores.
        if (c >= 0 && c < m_nCores) m_nCoreOfThread[i] = c;
    }
    if (ParseTimeout(commandLine, &m_nTimeout)) {
        // Recording is on before the samplers start, so their first samples can be logged. The log
        // gets its final name later, when ExitInstance stops the recording.
        SetRecording(1);
        StartSamplerThreads();
        platform::Current().Sleep(std::uint32_t(m_nTimeout) * 1000u);
        return 0;
    }
    if (!m_pHost->CreateMainWindow(*this)) {
        m_nExitStatus = 1;
        return 0;
    }
    std::snprintf(m_szTitle, sizeof m_szTitle, "Verdanix - CPU#%d", m_nPackage);
    m_pHost->SetMainWindowTitle(m_szTitle);
    StartSamplerThreads();
    return 1;
}

// Copes with a start-up that stopped early: handles and pointers that were never set are skipped.
int CVerdanixApp::ExitInstance() {
    SetRecording(0);
    g_bStopThreads.store(1);
    platform::Platform& p = platform::Current();
    auto join = [&p](platform::Handle& h) {
        if (h == platform::kNullHandle) return;
        p.WaitForSingleObject(h, platform::kInfinite);
        p.CloseHandle(h);
        h = platform::kNullHandle;
    };
    join(m_hRefreshThread);
    join(m_hRecorderThread);
    for (auto& h : m_hSamplerThreads) join(h);
    // Freed only after the waits above, so that no joined thread can still be using the log or the
    // parser.
    delete m_pRecords;
    m_pRecords = nullptr;
    if (m_pInfoParser) {
        m_pInfoParser->Close();
        delete m_pInfoParser;
        m_pInfoParser = nullptr;
    }
    // The process ends next, which frees the claim; closing it here does the same for a
    // host process that lives on.
    if (g_hPackageMutex != platform::kNullHandle) p.CloseHandle(g_hPackageMutex);
    g_hPackageMutex = platform::kNullHandle;
    return 0;
}

void CVerdanixApp::SetRecording(int on) {
    on = on ? 1 : 0;
    // Asking for the current state does nothing, so ExitInstance writes no log when nothing was
    // being recorded.
    if (on == m_bRecording.load()) return;
    if (on) {
        if (m_pRecords == nullptr) m_pRecords = new CRecordLog;
        m_pRecords->Start(m_szAppFolder, m_nPackage);
        // Set after Start, so that whoever sees the flag finds the log ready for rows.
        m_bRecording.store(1);
        if (m_pHost->HasMainWindow()) {
            char title[sizeof m_szTitle + 16];
            std::snprintf(title, sizeof title, "%s (recording)", m_szTitle);
            title[sizeof m_szTitle - 1] = '\0';  // titles hold 511 characters
            m_pHost->SetMainWindowTitle(title);
        }
        return;
    }
    // Cleared before the log is written; a row that still arrives after Write is refused by
    // Append.
    m_bRecording.store(0);
    WriteLogFile();
    if (m_pHost->HasMainWindow()) m_pHost->SetMainWindowTitle(m_szTitle);
}

void CVerdanixApp::WriteLogFile() {
    if (m_pRecords) m_pRecords->Write();
}
