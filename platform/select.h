// Start-up choice of the process-wide platform.
#pragma once

#include <string>

namespace platform {

// Installs the platform the process runs on: the simulated machine named by the
// environment variable VERDANIX_MACHINE (a profile path or a built-in profile's name),
// else the real host. Returns false with a message when the named machine cannot be
// built. Idempotent.
bool InstallDefault(std::string* message = nullptr);

// The built-in profile's name or path in use, empty on the real host.
const std::string& MachineName();

}  // namespace platform
