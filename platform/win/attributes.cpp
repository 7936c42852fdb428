#include "platform/win/attributes.h"

#include <QFile>
#include <QMutex>

#include <map>
#include <utility>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <cerrno>

namespace win {
namespace {
constexpr const char* kNtfsAttr = "system.ntfs_attrib";
constexpr const char* kSideAttr = "user.quintrel.attrib";

QMutex g_memoryMutex;
std::map<std::pair<dev_t, ino_t>, DWORD> g_memory;

bool ReadBits(const QByteArray& path, const char* name, DWORD* bits) {
  unsigned char b[4];
  if (::lgetxattr(path.constData(), name, b, sizeof b) != 4)
    return false;
  *bits = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
  return true;
}

bool WriteBits(const QByteArray& path, const char* name, DWORD bits) {
  const unsigned char b[4] = {BYTE(bits), BYTE(bits >> 8), BYTE(bits >> 16), BYTE(bits >> 24)};
  return ::lsetxattr(path.constData(), name, b, sizeof b, 0) == 0;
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

DWORD StoredAttributes(const QString& hostPath, DWORD fallback) {
  const QByteArray p = QFile::encodeName(hostPath);
  DWORD bits;
  if (ReadBits(p, kNtfsAttr, &bits) || ReadBits(p, kSideAttr, &bits))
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

bool StoreAttributes(const QString& hostPath, DWORD attributes) {
  const QByteArray p = QFile::encodeName(hostPath);
  DWORD old;
  if (ReadBits(p, kNtfsAttr, &old))
    return WriteBits(p, kNtfsAttr, attributes);
  if (WriteBits(p, kSideAttr, attributes))
    return true;
  // Symlinks and file systems without user extended attributes keep them for the run.
  if (errno != ENOTSUP && errno != EPERM && errno != EOPNOTSUPP)
    return false;
  std::pair<dev_t, ino_t> key;
  if (!Key(p, &key))
    return false;
  QMutexLocker lock(&g_memoryMutex);
  g_memory[key] = attributes;
  return true;
}

}  // namespace win
