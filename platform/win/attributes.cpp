#include "platform/win/attributes.h"

#include "platform/win/hostfs.h"
#include "platform/win/hostnames.h"

#include <QFile>
#include <QMutex>

#include <atomic>
#include <map>
#include <unordered_set>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/xattr.h>
#include <cerrno>

namespace win {
namespace {
constexpr const char* kNtfsAttr = "system.ntfs_attrib";
constexpr const char* kSideAttr = win::kHostAttributeXattr;

QMutex g_memoryMutex;
std::map<std::pair<dev_t, ino_t>, DWORD> g_memory;

struct Seen {
  std::int64_t ctimeNs;
  bool stored;
  DWORD bits;
};
struct KeyHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const {
    return std::hash<std::uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
  }
};
std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, Seen, KeyHash> g_seen;   // under g_memoryMutex
constexpr std::size_t kMaxSeen = 1'000'000;

std::atomic<std::uint64_t> g_ntfsReads{0}, g_sideReads{0};

// File systems that answered that they have no NTFS attribute at all (ext4, tmpfs ...): the
// answer holds for every file on them, so it is asked once per device, not once per file.
QMutex g_noNtfsMutex;
std::unordered_set<std::uint64_t> g_noNtfsDevices;   // under g_noNtfsMutex

bool NtfsAttributeUnsupported(std::uint64_t dev) {
  if (dev == kUnknownDevice)
    return false;
  QMutexLocker lock(&g_noNtfsMutex);
  return g_noNtfsDevices.count(dev) != 0;
}

// Reads one attribute through `get` (a getxattr call of the caller's kind) and keeps the
// per-device answer of a file system without the NTFS attribute.
template <typename Get>
bool ReadBitsWith(Get&& get, const char* name, DWORD* bits, std::uint64_t dev) {
  const bool ntfs = name == kNtfsAttr;
  if (ntfs && NtfsAttributeUnsupported(dev))
    return false;
  ++(ntfs ? g_ntfsReads : g_sideReads);
  unsigned char b[4];
  if (get(name, b, sizeof b) != 4) {
    // Only "not supported" speaks for the whole file system; "no such attribute" or a vanished
    // file say nothing about the next one.
    if (ntfs && dev != kUnknownDevice && (errno == EOPNOTSUPP || errno == ENOTSUP)) {
      QMutexLocker lock(&g_noNtfsMutex);
      g_noNtfsDevices.insert(dev);
    }
    return false;
  }
  *bits = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
  return true;
}

// `viaDescriptor`: the path is a /proc descriptor name, to be followed to the opened file.
bool ReadBits(const QByteArray& path, const char* name, DWORD* bits, bool viaDescriptor = false,
              std::uint64_t dev = kUnknownDevice) {
  return ReadBitsWith(
      [&](const char* n, void* b, std::size_t size) {
        return viaDescriptor ? ::getxattr(path.constData(), n, b, size) : ::lgetxattr(path.constData(), n, b, size);
      },
      name, bits, dev);
}

bool WriteBits(const QByteArray& path, const char* name, DWORD bits) {
  const unsigned char b[4] = {BYTE(bits), BYTE(bits >> 8), BYTE(bits >> 16), BYTE(bits >> 24)};
  return ::setxattr(path.constData(), name, b, sizeof b, 0) == 0;
}

bool Key(const QByteArray& path, std::pair<dev_t, ino_t>* key) {
  struct stat st;
  if (::lstat(path.constData(), &st) != 0)
    return false;
  *key = {st.st_dev, st.st_ino};
  return true;
}
}  // namespace

bool HasNtfsAttribute(const QString& hostPath) {
  DWORD bits;
  return ReadBits(QFile::encodeName(hostPath), kNtfsAttr, &bits);
}

AttributeStats AttributeStatistics() { return {g_ntfsReads.load(), g_sideReads.load()}; }

DWORD StoredAttributes(const QString& hostPath, DWORD fallback, int ntfsVolume, std::uint64_t dev) {
  const QByteArray p = QFile::encodeName(hostPath);
  DWORD bits;
  if ((ntfsVolume != 0 && ReadBits(p, kNtfsAttr, &bits, false, dev)) || (ntfsVolume != 1 && ReadBits(p, kSideAttr, &bits)))
    return bits;
  std::pair<dev_t, ino_t> key;
  QMutexLocker lock(&g_memoryMutex);
  if (!g_memory.empty() && Key(p, &key)) {
    const auto it = g_memory.find(key);
    if (it != g_memory.end())
      return it->second;
  }
  return fallback;
}

bool RememberedAttributes(std::uint64_t dev, std::uint64_t ino, std::int64_t ctimeNs, DWORD fallback, DWORD* bits) {
  QMutexLocker lock(&g_memoryMutex);
  const auto it = g_seen.find({dev, ino});
  if (it == g_seen.end() || it->second.ctimeNs != ctimeNs)
    return false;
  if (it->second.stored) {
    *bits = it->second.bits;
  } else {
    const auto m = g_memory.find({dev_t(dev), ino_t(ino)});
    *bits = m != g_memory.end() ? m->second : fallback;
  }
  return true;
}

DWORD StoredAttributesOf(const QString& hostPath, std::uint64_t dev, std::uint64_t ino, std::int64_t ctimeNs,
                         DWORD fallback, int ntfsVolume) {
  const std::pair<std::uint64_t, std::uint64_t> key{dev, ino};
  DWORD remembered;
  if (RememberedAttributes(dev, ino, ctimeNs, fallback, &remembered))
    return remembered;
  const QByteArray p = QFile::encodeName(hostPath);
  DWORD bits = 0;
  const bool stored =
      (ntfsVolume != 0 && ReadBits(p, kNtfsAttr, &bits, false, dev)) || (ntfsVolume != 1 && ReadBits(p, kSideAttr, &bits));
  QMutexLocker lock(&g_memoryMutex);
  if (g_seen.size() > kMaxSeen)
    g_seen.clear();
  g_seen[key] = {ctimeNs, stored, bits};
  if (stored)
    return bits;
  const auto m = g_memory.find({dev_t(dev), ino_t(ino)});
  return m != g_memory.end() ? m->second : fallback;
}

DWORD StoredAttributesOfOpen(int fd, std::uint64_t dev, std::uint64_t ino, std::int64_t ctimeNs, DWORD fallback) {
  DWORD bits;
  if (RememberedAttributes(dev, ino, ctimeNs, fallback, &bits))
    return bits;
  const auto get = [fd](const char* n, void* b, std::size_t size) { return ::fgetxattr(fd, n, b, size); };
  if (ReadBitsWith(get, kNtfsAttr, &bits, dev) || ReadBitsWith(get, kSideAttr, &bits, dev))
    return bits;
  QMutexLocker lock(&g_memoryMutex);
  const auto m = g_memory.find({dev_t(dev), ino_t(ino)});
  return m != g_memory.end() ? m->second : fallback;
}

bool StoreAttributes(const QString& hostPath, DWORD attributes) {
  // Written through the entry itself, opened without passing a link on the way, so a planted
  // link never carries the change elsewhere.
  HostEntry entry;
  if (!entry.open(hostPath))
    return false;
  const UniqueFd opened(::openat(entry.folderFd(), entry.leaf(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!opened)
    return false;
  const int fd = opened.get();
  const QByteArray p = "/proc/self/fd/" + QByteArray::number(fd);
  DWORD old;
  // NTFS's own bits (folder, compressed, sparse ...) stay as they are.
  constexpr DWORD kSettable = 0x1 | 0x2 | 0x4 | 0x20 | 0x100 | 0x2000;
  bool ok = false;
  if (ReadBits(p, kNtfsAttr, &old, true))
    ok = WriteBits(p, kNtfsAttr, (old & ~kSettable) | (attributes & kSettable));
  else if (WriteBits(p, kSideAttr, attributes))
    ok = true;
  else if (errno == ENOTSUP || errno == EPERM || errno == EOPNOTSUPP) {
    // Symlinks and file systems without user extended attributes keep them for the run.
    struct stat st;
    if (::fstat(fd, &st) == 0) {
      QMutexLocker lock(&g_memoryMutex);
      g_memory[{st.st_dev, st.st_ino}] = attributes;
      ok = true;
    }
  }
  return ok;
}

}  // namespace win
