#pragma once
// The attributes Windows keeps beside the data (hidden, system, archive, a folder's read-only):
// on an ntfs-3g mount the NTFS attribute itself (extended attribute "system.ntfs_attrib"),
// elsewhere a small side store in the extended attribute "user.<name>.attrib" with the
// program's name (platform/win/hostnames.h), or, on a file system without user extended
// attributes, in memory for the run.
#include "platform/win/wintypes.h"

#include <QString>

#include <cstdint>

namespace win {

inline constexpr std::uint64_t kUnknownDevice = ~std::uint64_t(0);

// The stored attribute bits of a host path, or `fallback` when none are stored. `ntfsVolume`
// (when known: 0 or 1) skips asking for the attribute that the volume cannot have; `dev` (the
// path's device, when known) lets a file system without the NTFS attribute be asked only once.
DWORD StoredAttributes(const QString& hostPath, DWORD fallback, int ntfsVolume = -1,
                       std::uint64_t dev = kUnknownDevice);
// The same for a file whose identity and change time are known (from a directory walk): a
// repeated question about an unchanged file is answered without asking the file system,
// since every change of the stored bits moves the change time.
DWORD StoredAttributesOf(const QString& hostPath, std::uint64_t dev, std::uint64_t ino, std::int64_t ctimeNs,
                         DWORD fallback, int ntfsVolume);
// The same for a file open for reading (`fd`, not O_PATH): the remembered answer, else read
// through the descriptor, never through a path.
DWORD StoredAttributesOfOpen(int fd, std::uint64_t dev, std::uint64_t ino, std::int64_t ctimeNs, DWORD fallback);
// Only the remembered answer for an unchanged file; false when the file system must be asked.
bool RememberedAttributes(std::uint64_t dev, std::uint64_t ino, std::int64_t ctimeNs, DWORD fallback, DWORD* bits);
// Stores the bits; false when neither the NTFS attribute nor the side store took them.
bool StoreAttributes(const QString& hostPath, DWORD attributes);
// Extended-attribute reads made so far, for tests and benchmarks.
struct AttributeStats {
  std::uint64_t ntfsReads = 0;   // of the NTFS attribute
  std::uint64_t sideReads = 0;   // of the side store
};
AttributeStats AttributeStatistics();
// Whether the path lies on an ntfs-3g mount (the NTFS attribute is readable).
bool HasNtfsAttribute(const QString& hostPath);

}  // namespace win
