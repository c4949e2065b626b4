// Cost per request of the simulated driver: an MSR read and a PM-timer port read through
// DeviceIoControl, as the monitor's samplers send them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "driver/requests.h"
#include "res/driver_image.h"
#include "sim/sim_platform.h"

namespace {

// Brings up a simulated machine with the driver's service running and its device open, and takes
// it all down again at destruction. p stays null when the profile cannot be loaded, and the
// destructor then has nothing to undo.
struct Bench {
    std::unique_ptr<sim::SimPlatform> p;
    platform::Handle device = platform::kInvalidHandle;
    platform::Handle manager = 0, service = 0;
    std::string image;

    Bench() {
        std::string error;
        p = sim::SimPlatform::FromProfile(std::string(VDX_SOURCE_DIR) + "/sim/machines/sandybridge.json", false, &error);
        if (!p) return;
        // The process id in the name keeps benchmark processes running side by side from
        // overwriting each other's image.
        image = "/tmp/vdx_sim_bench_" + std::to_string(getpid()) + ".sys";
        unsigned char header[16] = {};
        std::memcpy(header, res::kDriverImageMark, 8);
        header[8] = 0x35, header[9] = 0x01, header[12] = 1;
        FILE* f = std::fopen(image.c_str(), "wb");
        std::fwrite(header, 1, 16, f);
        std::fwrite("x", 1, 1, f);
        std::fclose(f);
        manager = p->OpenSCManager(nullptr, nullptr, platform::kScManagerAllAccess);
        service = p->CreateService(manager, driver::kServiceName, driver::kServiceName, platform::kServiceAllAccess,
                                   platform::kServiceKernelDriver, platform::kServiceDemandStart,
                                   platform::kServiceErrorNormal, image.c_str());
        // The service is started before the device is opened, because the device path belongs to
        // the driver that the service loads.
        p->StartService(service);
        device = p->CreateFile(driver::kDevicePath, platform::kGenericRead, 0, platform::kOpenExisting, 0);
        // Mask 1 pins the benchmark thread to processor 0, so every request is issued from the
        // same logical processor.
        p->SetThreadAffinityMask(p->GetCurrentThread(), 1);
    }
    // Undoes the set-up in order: the device is closed before the driver is stopped, and the image
    // file goes last, once the service no longer needs it.
    ~Bench() {
        if (!p) return;
        p->CloseHandle(device);
        platform::ServiceStatus s;
        p->ControlService(service, platform::kServiceControlStop, s);
        p->DeleteService(service);
        p->CloseServiceHandle(service);
        p->CloseServiceHandle(manager);
        std::remove(image.c_str());
    }
};

Bench& Machine() {
    // Built on the first call and shared by both benchmarks, so the set-up is paid once and stays
    // outside the timed loops.
    static Bench b;
    return b;
}

void ReadMsrRequest(benchmark::State& state) {
    Bench& b = Machine();
    const std::uint32_t msr = std::uint32_t(state.range(0));
    // The request is filled once before the loop, leaving only the DeviceIoControl call to be
    // timed.
    driver::MsrIn in{msr};
    driver::MsrOut out{};
    std::uint32_t returned = 0;
    for (auto _ : state) {
        if (!b.p->DeviceIoControl(b.device, driver::kReadMsr, &in, sizeof in, &out, sizeof out, &returned))
            state.SkipWithError("request failed");
        // Makes the compiler treat the reply as used, so it cannot drop the work that produces it.
        benchmark::DoNotOptimize(out);
    }
}
// Each Arg registers a separate run, and its value reaches the function as state.range(0).
BENCHMARK(ReadMsrRequest)->Arg(0xCE)->Arg(0x30A)->Arg(0xE8);

void ReadPmTimerRequest(benchmark::State& state) {
    Bench& b = Machine();
    // The port number is asked of the simulated machine, so it follows the loaded profile.
    driver::PortIn in{b.p->GetMachine().PmTimerPort()};
    driver::PortOut out{};
    std::uint32_t returned = 0;
    for (auto _ : state) {
        if (!b.p->DeviceIoControl(b.device, driver::kReadPortDword, &in, sizeof in, &out, sizeof out, &returned))
            state.SkipWithError("request failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(ReadPmTimerRequest);

}  // namespace

BENCHMARK_MAIN();
