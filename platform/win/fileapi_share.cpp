#include "platform/win/fileapi_internal.h"
#include "platform/win/hostfs.h"

#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace win::files {
namespace {

struct OpenEntry {
  const void* owner;
  DWORD access;
  DWORD share;
};
QMutex g_shareMutex;
std::map<FileKey, std::vector<OpenEntry>> g_opens;

// Whether an open with `access`/`share` is compatible with every open handle of the file.
bool SharesWithOpenHandles(const FileKey& key, DWORD access, DWORD share) {
  const auto it = g_opens.find(key);
  if (it == g_opens.end())
    return true;
  for (const OpenEntry& e : it->second) {
    if ((Reads(access) && !(e.share & FILE_SHARE_READ)) || (Writes(access) && !(e.share & FILE_SHARE_WRITE)) ||
        (Deletes(access) && !(e.share & FILE_SHARE_DELETE)))
      return false;
    if ((Reads(e.access) && !(share & FILE_SHARE_READ)) || (Writes(e.access) && !(share & FILE_SHARE_WRITE)) ||
        (Deletes(e.access) && !(share & FILE_SHARE_DELETE)))
      return false;
  }
  return true;
}

}  // namespace

bool RegisterOpen(const FileKey& key, const void* owner, DWORD access, DWORD share) {
  QMutexLocker lock(&g_shareMutex);
  if (!SharesWithOpenHandles(key, access, share))
    return false;
  g_opens[key].push_back({owner, access, share});
  return true;
}

void UnregisterOpen(const FileKey& key, const void* owner) {
  QMutexLocker lock(&g_shareMutex);
  const auto it = g_opens.find(key);
  if (it == g_opens.end())
    return;
  auto& v = it->second;
  v.erase(std::remove_if(v.begin(), v.end(), [owner](const OpenEntry& e) { return e.owner == owner; }), v.end());
  if (v.empty())
    g_opens.erase(it);
}

bool LockedByOtherProcess(int fd, bool closedNext) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
    return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK;
  // The probe's own lock goes with the descriptor's close.
  if (!closedNext)
    ::flock(fd, LOCK_UN);
  return false;
}

DWORD InUseCodeOfFileClosedNext(int fd, const struct stat& st, DWORD access) {
  if (!S_ISREG(st.st_mode))
    return ERROR_SUCCESS;
  {
    QMutexLocker lock(&g_shareMutex);
    if (!SharesWithOpenHandles({st.st_dev, st.st_ino}, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
      return ERROR_SHARING_VIOLATION;
  }
  return access == DELETE && LockedByOtherProcess(fd, true) ? DWORD(ERROR_SHARING_VIOLATION) : DWORD(ERROR_SUCCESS);
}

namespace {
// Takes `fd` over.
DWORD InUseCodeOf(int fd, DWORD access) {
  const UniqueFd owned(fd);
  if (!owned)
    return ERROR_SUCCESS;
  struct stat st;
  return ::fstat(fd, &st) == 0 ? InUseCodeOfFileClosedNext(fd, st, access) : DWORD(ERROR_SUCCESS);
}
}  // namespace

DWORD InUseCode(const QString& host, DWORD access) { return InUseCodeOf(OpenHost(host, O_RDONLY | O_NONBLOCK), access); }

DWORD InUseCode(const win::HostEntry& entry, DWORD access) {
  return InUseCodeOf(entry.openLeaf(O_RDONLY | O_NONBLOCK), access);
}

}  // namespace win::files
