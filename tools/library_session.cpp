/*
 * Runs one session of the library: it loads the driver client, hands it to the RavloSDK instance,
 * checks the driver's version and creates the interfaces. Open returns with both locks free, so a
 * caller brackets its reads with Lock and Unlock. Where both locks are held, the library's is
 * taken first and given back last. An Open that fails can leave the driver client in place until
 * the next Open or the destructor runs Close.
 */
#include "tools/library_session.h"

#include <new>

#include "access/km_driver.h"
#include "access/ravlo_sdk.h"
#include "cpu/cpu_interface.h"
#include "firmware/acpi_interface.h"
#include "res/driver_image.h"

namespace tools {

namespace {

// Open compares this for equality, so a newer driver is refused just as an older one is.
constexpr std::uint32_t kDriverVersion = 0x135;

// The makers of the interfaces that are part of the library, where the defaults have none.
void CompleteMakers() {
    // Starts from the defaults and fills only empty slots, so a maker that is already set is kept.
    ravlo::InterfaceMakers makers = ravlo::DefaultInterfaceMakers();
    if (makers.acpi == nullptr) makers.acpi = ravlo::MakeACPIInterface;
    if (makers.cpu == nullptr) makers.cpu = MakeCPUInterface;
    ravlo::SetInterfaceMakers(makers);
}

}  // namespace

LibrarySession::~LibrarySession() { Close(); }

int LibrarySession::Open(const char* tempFolder, int& code) {
    Close();
    res::LinkDriverImage();
    driver_ = new (std::nothrow) CKMDriver;
    if (driver_ == nullptr) return 0;
    driver_->SetImageIds(106, 107, res::kDriverImageX64, 109);
    if (!driver_->Load(tempFolder, code, 1)) return 0;

    CompleteMakers();
    library_ = RavloSDK::GetInstance();
    if (library_ == nullptr) return 0;
    library_->SetDriver(driver_);
    if (!library_->Lock(code, 4000)) return 0;
    // Kept apart from code, so a failed Acquire does not reach the caller; the version check below
    // decides the outcome.
    int driverCode = 0;
    driver_->Acquire(driverCode, 2000);  // a closed device shows as a wrong version
    std::uint32_t version = 0;
    if (!driver_->GetDriverVersion(version) || version != kDriverVersion) {
        driver_->Release();
        driver_->Unload(1, 1);
        library_->Unlock();
        code = 1;
        return 0;
    }
    // The board fingerprint comes from the DMI baseboard; without one both stay -1.
    library_->CreateDMIInterface();
    library_->CreatePCIInterface();
    library_->CreateACPIInterface(-1, -1, 0x7FFFFFFF);
    library_->CreateCPUInterface(0);
    driver_->Release();
    library_->Unlock();
    return 1;
}

int LibrarySession::Lock() {
    if (library_ == nullptr || driver_ == nullptr) return 0;
    int code = 0;
    if (!library_->Lock(code, 4000)) return 0;
    // Set before the driver lock is tried, so that Unlock on the failure path gives the library
    // lock back.
    libraryLocked_ = true;
    if (!driver_->Acquire(code, 2000)) {
        Unlock();
        return 0;
    }
    return 1;
}

void LibrarySession::Unlock() {
    if (driver_ != nullptr) driver_->Release();
    if (library_ != nullptr && libraryLocked_) library_->Unlock();
    libraryLocked_ = false;
}

void LibrarySession::Close() {
    if (library_ != nullptr) {
        int code = 0;
        // The library's own Close runs only under the driver lock. The instance is released either
        // way, and before the driver it points to is deleted.
        if (driver_ != nullptr && driver_->Acquire(code, 2000)) {
            library_->Close();
            driver_->Release();
        }
        RavloSDK::ReleaseInstance();
        library_ = nullptr;
    }
    if (driver_ != nullptr) {
        driver_->Release();
        driver_->Unload(1, 1);
        delete driver_;
        driver_ = nullptr;
    }
}

}  // namespace tools
