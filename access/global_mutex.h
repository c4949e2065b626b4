// Creation of the library's system-wide named mutexes, shared by the library object and
// the driver client (each carries it as its own CreateGlobalMutex).
#pragma once

#include "platform/platform.h"

namespace ravlo {

// Name rule by Windows version: the 9x family uses the name bare and unsecured; the NT
// family uses it bare up to 5.0 (NT 4, 2000) and as "Global\name" from 5.1 (XP) on, so
// that every logon session shares it. Null on any other platform id, or when the full
// name would not fit 255 characters. The last error is left as the creation left it
// (ERROR_ALREADY_EXISTS when the mutex existed).
platform::Handle CreateGlobalMutex(bool initialOwner, const char* name);

// The NT form: a mutex that only Administrators and LocalSystem may open. The Win32 layer
// builds that security descriptor; the platform layers here create their named objects
// owner-only, so what remains is the creation and keeping its last error for the caller.
platform::Handle CreateSecureMutex(bool initialOwner, const char* fullName);

// The full name the rule gives for a version record; false when there is none.
bool GlobalMutexName(const platform::OsVersionInfo& version, const char* name, char* fullName,
                     int size);

// GetVersionEx with the extended record, else the basic one; all zeros when both fail.
bool QueryVersion(platform::OsVersionInfo& version);

}  // namespace ravlo
