// The makers of the library's four interfaces. An area whose interface exists fills in
// its entry here (one line) and the library links that area.
#include "access/ravlo_sdk.h"
#include "cpu/cpu_interface.h"
#include "firmware/acpi_interface.h"

namespace ravlo {

const InterfaceMakers& DefaultInterfaceMakers() {
    static const InterfaceMakers defaults = [] {
        InterfaceMakers m;
        m.acpi = &MakeACPIInterface;
        m.cpu = &MakeCPUInterface;
        return m;
    }();
    return defaults;
}

}  // namespace ravlo
