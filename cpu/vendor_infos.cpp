#include "cpu/vendor_infos.h"

#include <new>

#include "cpu/families/intel_cpu_infos.h"

// Intel_CPU_Infos, AMD_CPU_Infos, Cyrix_CPU_Infos, VIA_CPU_Infos, Transmeta_CPU_Infos
// and DMP_CPU_Infos are created here as they join the library.
CCPUInfos* CreateVendorInfos(CpuVendor vendor) {
    switch (vendor) {
    case CpuVendor::kIntel: return new (std::nothrow) Intel_CPU_Infos;
    default: return nullptr;
    }
}
