/*
 * Manages the life of the kernel driver and the hardware library behind the parser. Init loads the
 * driver, Open checks its version and has the library build its interfaces, Refresh renews the bus
 * clock, and Close takes everything down. Where both locks are taken, the SDK lock comes first and
 * is released last; keep that order to avoid deadlocks.
 */
#include "app/local_info_parser.h"

#include "access/km_driver.h"
#include "access/ravlo_sdk.h"
#include "cpu/cpu_interface.h"
#include "firmware/acpi_interface.h"
#include "platform/platform.h"

namespace {
// Compared for equality, so a newer driver is refused as well.
constexpr std::uint32_t kDriverVersion = 0x135;
}  // namespace

CLocalInfoParser::CLocalInfoParser() : m_pDriver(new CKMDriver) {}

CLocalInfoParser::~CLocalInfoParser() = default;

int CLocalInfoParser::Init(int* code) {
    int local = 0;
    int& error = code ? *code : local;
    char temp[512] = {};
    std::uint32_t n = platform::Current().GetTempPath(temp, sizeof temp);
    // A result of 0 is a failure and one of 512 or more did not fit, so the path is left empty.
    if (n == 0 || n >= sizeof temp) temp[0] = '\0';
    m_pDriver->SetImageIds(106, 107, 108, 109);
    return m_pDriver->Load(temp, error, 1);
}

int CLocalInfoParser::OpenLibrary() {
    if (m_pLibrary == nullptr) m_pLibrary = RavloSDK::GetInstance();
    if (m_pLibrary) m_pLibrary->SetDriver(m_pDriver);
    return m_pLibrary != nullptr;
}

int CLocalInfoParser::Open(int* code) {
    int local = 0;
    int& error = code ? *code : local;
    OpenLibrary();
    // Also fails when there is no library, so m_pLibrary is not null below. This path leaves the
    // code untouched; a wrong driver version sets it to 1.
    if (!LockSDK(4000)) return 0;
    LockDriver();  // without the device the version stays unread and counts as wrong
    std::uint32_t version = 0xFFFFFFFFu;
    if (!m_pDriver->GetDriverVersion(version) || version != kDriverVersion) {
        UnlockDriver();
        m_pDriver->Unload(1, 1);
        UnlockSDK();
        error = 1;
        return 0;
    }
    // The board fingerprint needs the DMI baseboard's product name; the library has no
    // DMI interface yet, so the creation fails and both values stay -1.
    m_nBoardHash = m_nBoardSum = -1;
    m_pLibrary->CreateDMIInterface();
    // No PCI interface is made by the library yet either: the bus scan follows it.
    m_pLibrary->CreatePCIInterface();
    // If creation or the cast fails the pointer stays null and Open still succeeds, so users must
    // test it, as Refresh does.
    if (m_pLibrary->CreateACPIInterface(m_nBoardHash, m_nBoardSum, 0x7FFFFFFF))
        m_pACPIInterface = dynamic_cast<CACPIInterface*>(m_pLibrary->GetACPIInterface());
    if (m_pLibrary->CreateCPUInterface(0))
        m_pCPUInterface = dynamic_cast<CCPUInterface*>(m_pLibrary->GetCPUInterface());
    UnlockDriver();
    UnlockSDK();
    return 1;
}

void CLocalInfoParser::Close() {
    if (m_pLibrary) {
        if (LockDriver()) {
            m_pLibrary->Close();
            UnlockDriver();
        }
        // These point into the library and must not outlive the instance released next.
        m_pCPUInterface = nullptr;
        m_pACPIInterface = nullptr;
        RavloSDK::ReleaseInstance();
        m_pLibrary = nullptr;
    }
    if (m_pDriver) {
        m_pDriver->Release();
        m_pDriver->Unload(1, 1);
        delete m_pDriver;
        // Only the constructor makes a driver object, so Init must not be called after Close.
        m_pDriver = nullptr;
    }
}

void CLocalInfoParser::Refresh() {
    // Waits only briefly: a missed refresh just leaves the previous bus clock in place.
    if (!LockSDK(100)) return;
    LockDriver();
    if (m_pCPUInterface) m_pCPUInterface->RefreshBusClock();
    UnlockDriver();
    UnlockSDK();
}

int CLocalInfoParser::LockSDK(int timeoutMs) {
    if (m_pLibrary == nullptr) return 0;
    int code = 0;
    return m_pLibrary->Lock(code, timeoutMs);
}

void CLocalInfoParser::UnlockSDK() {
    if (m_pLibrary) m_pLibrary->Unlock();
}

int CLocalInfoParser::LockDriver() {
    int code = 0;
    return m_pDriver ? m_pDriver->Acquire(code, 2000) : 0;
}

void CLocalInfoParser::UnlockDriver() {
    if (m_pDriver) m_pDriver->Release();
}
