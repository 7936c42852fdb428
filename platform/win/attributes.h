#pragma once
// The attributes Windows keeps beside the data (hidden, system, archive, a folder's read-only):
// on an ntfs-3g mount the NTFS attribute itself (extended attribute "system.ntfs_attrib"),
// elsewhere a small side store in the extended attribute "user.quintrel.attrib" (or, on a file
// system without user extended attributes, in memory for the run).
#include "platform/win/wintypes.h"

#include <QString>

namespace win {

// The stored attribute bits of a host path, or `fallback` when none are stored.
DWORD StoredAttributes(const QString& hostPath, DWORD fallback);
// Stores the bits; false when neither the NTFS attribute nor the side store took them.
bool StoreAttributes(const QString& hostPath, DWORD attributes);
// Whether the path lies on an ntfs-3g mount (the NTFS attribute is readable).
bool HasNtfsAttribute(const QString& hostPath);

}  // namespace win
