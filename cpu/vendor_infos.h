// The one place where a logical processor gets its vendor-level knowledge object.
#pragma once

class CCPUInfos;

// Rows of the vendor table that have a vendor-level object.
enum class CpuVendor { kIntel, kAMD, kCyrix, kVIA, kTransmeta, kDMP };

// The vendor-level object of a vendor, or null while that level is not part of the
// library (the logical processor then answers with its missing-value marks).
CCPUInfos* CreateVendorInfos(CpuVendor vendor);
