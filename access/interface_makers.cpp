// The makers of the library's four interfaces. An area whose interface exists fills in
// its entry here (one line) and the library links that area.
#include "access/ravlo_sdk.h"

namespace ravlo {

const InterfaceMakers& DefaultInterfaceMakers() {
    static const InterfaceMakers defaults{};
    return defaults;
}

}  // namespace ravlo
