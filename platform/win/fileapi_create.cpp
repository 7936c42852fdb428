// New files written with their folder held open for a run of files (FileCreateRun).
#include "platform/win/fileapi.h"
#include "platform/win/fileapi_internal.h"
#include "platform/win/hostfs.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {
namespace {

using files::kProveEveryNs;
using files::MonotonicNs;

}  // namespace

FileCreateRun::FileCreateRun() = default;
FileCreateRun::~FileCreateRun() {
  for (const int fd : std::as_const(nameless_))
    ::close(fd);
  if (syncFd_ >= 0)
    ::close(syncFd_);
}

void FileCreateRun::SyncCommitted() {
  if (syncFd_ >= 0)
    ::syncfs(syncFd_);
}

bool FileCreateRun::Hold(QStringView windowsFolder) {
  folder_.reset();
  names_.clear();
  ++resolutions_;
  QString windows, host;
  std::unique_ptr<HostEntry> entry = files::OpenRunFolder(windowsFolder, &windows, &host);
  if (!entry)
    return false;
  UniqueFd fd(::openat(entry->folderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* d = fd ? ::fdopendir(fd.get()) : nullptr;
  if (!d)
    return false;
  (void)fd.release();   // the stream's now
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
      continue;
    const QString name = QFile::decodeName(e->d_name);
    names_.insert(UpcaseName(name), name);
  }
  ::closedir(d);
  CountFolderRead();
  // Our changes leave the cached listing of the folder alone; it is dropped instead, and read
  // again when next asked.
  InvalidatePathCache(host);
  const PathCacheStats cache = PathCacheStatistics();
  cacheResets_ = cache.resets;
  cacheReads_ = cache.folderReads;
  windowsFolder_ = windows;
  hostFolder_ = host;
  provedAtNs_ = MonotonicNs();
  folder_ = std::move(entry);
  return true;
}

// The held folder of a path ("X:\folder\name"), resolved afresh when needed; `cut` is the
// position of the last backslash.
bool FileCreateRun::Held(const QString& path, qsizetype* cut) {
  *cut = path.lastIndexOf(QLatin1Char('\\'));
  if (*cut < 2 || *cut + 1 >= path.size() || !files::IsFullWindowsPath(path))
    return false;
  const QStringView folder = QStringView(path).left(*cut);
  if (!folder_ || folder != windowsFolder_ || MonotonicNs() - provedAtNs_ > kProveEveryNs ||
      PathCacheStatistics().resets != cacheResets_)
    return Hold(folder);
  return true;
}

// A listing of the folder read since our last change may miss it, under a change time the
// change need not have moved (the clock is coarse): dropped again.
void FileCreateRun::Changed() {
  const std::uint64_t reads = PathCacheStatistics().folderReads;
  if (reads != cacheReads_) {
    InvalidatePathCache(hostFolder_);
    cacheReads_ = PathCacheStatistics().folderReads;
  }
}

bool FileCreateRun::Exists(const QString& path) {
  qsizetype cut = 0;
  if (!Held(path, &cut))
    return GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.utf16())) != INVALID_FILE_ATTRIBUTES;
  return names_.contains(UpcaseName(path.mid(cut + 1)));
}

// A temporary name of the held folder that no entry has and that is not the target's.
QString FileCreateRun::FreeTemporaryName(const QString& target) {
  for (;;) {
    const QString name = QStringLiteral("~qx%1.part").arg(nextTemporary_++);
    const QString upper = UpcaseName(name);
    if (!names_.contains(upper) && upper != target && !nameless_.contains(name))
      return name;
  }
}

HANDLE FileCreateRun::CreateTemporary(const QString& path, QString* temporary, bool nameless) {
  qsizetype cut = 0;
  if (!Held(path, &cut)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const QString target = UpcaseName(path.mid(cut + 1));
  // Linking a nameless file in goes through /proc (or needs a privilege): without /proc, named.
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  if (nameless && procFds) {
    // A file of the folder without a name; the run keeps a second descriptor to link it in by.
    UniqueFd fd(::openat(folder_->folderFd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    UniqueFd kept(fd ? ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
    struct stat st;
    if (kept && ::fstat(fd.get(), &st) == 0) {
      const QString name = FreeTemporaryName(target);
      HANDLE h = files::NewFileHandle(fd.release(), st, GENERIC_WRITE, FILE_SHARE_READ,
                                      hostFolder_ + QLatin1Char('/') + name);
      if (h == INVALID_HANDLE_VALUE)
        return h;
      *temporary = path.left(cut + 1) + name;
      nameless_.insert(name, kept.release());   // the table's now, closed at commit or discard
      return h;
    }
    // A file system without nameless files: a named temporary instead.
  }
  for (int tries = 0; tries < 1000; ++tries) {
    const QString name = FreeTemporaryName(target);
    const QByteArray native = QFile::encodeName(name);
    UniqueFd fd(::openat(folder_->folderFd(), native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                         0666));
    if (!fd && errno == EEXIST)
      continue;
    if (!fd) {
      SetLastError(files::ErrorFromErrno(errno, hostFolder_ + QLatin1Char('/') + name));
      return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
      fd.reset();
      ::unlinkat(folder_->folderFd(), native.constData(), 0);
      SetLastError(ERROR_WRITE_FAULT);
      return INVALID_HANDLE_VALUE;
    }
    names_.insert(UpcaseName(name), name);
    Changed();
    HANDLE h = files::NewFileHandle(fd.release(), st, GENERIC_WRITE, FILE_SHARE_READ,
                                    hostFolder_ + QLatin1Char('/') + name);
    if (h == INVALID_HANDLE_VALUE) {
      ::unlinkat(folder_->folderFd(), native.constData(), 0);
      return h;
    }
    *temporary = path.left(cut + 1) + name;
    return h;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// Links a nameless temporary in: as the target, or (to replace an entry, or for a name the
// run does not write itself) under a temporary name that then takes the plain rename.
BOOL FileCreateRun::CommitNameless(int fd, const QString& temporary, const QString& path, bool replace) {
  qsizetype cut = 0;
  const qsizetype tcut = temporary.lastIndexOf(QLatin1Char('\\'));
  if (!Held(path, &cut) || tcut != cut || QStringView(temporary).left(tcut) != windowsFolder_) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const QString name = path.mid(cut + 1);
  const QString upper = UpcaseName(name);
  const QByteArray to = QFile::encodeName(name);
  const bool direct = !replace && IsWindowsName(to.constData());
  if (direct && names_.contains(upper)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  const QString linked = direct ? name : FreeTemporaryName(upper);
  const QByteArray native = direct ? to : QFile::encodeName(linked);
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
  if (::linkat(AT_FDCWD, self.constData(), folder_->folderFd(), native.constData(), AT_SYMLINK_FOLLOW) != 0 &&
      (errno != ENOENT || ::linkat(fd, "", folder_->folderFd(), native.constData(), AT_EMPTY_PATH) != 0)) {
    SetLastError(errno == EEXIST ? DWORD(ERROR_ALREADY_EXISTS)
                                 : files::ErrorFromErrno(errno, hostFolder_ + QLatin1Char('/') + linked));
    return FALSE;
  }
  names_.insert(UpcaseName(linked), linked);
  Changed();
  if (direct)
    return TRUE;
  const QString named = path.left(cut + 1) + linked;
  if (MoveFileExW(reinterpret_cast<LPCWSTR>(named.utf16()), reinterpret_cast<LPCWSTR>(path.utf16()),
                  replace ? MOVEFILE_REPLACE_EXISTING : 0))
    return TRUE;
  const DWORD error = GetLastError();
  Discard(named);
  SetLastError(error);
  return FALSE;
}

BOOL FileCreateRun::Commit(const QString& temporary, const QString& path, bool replace) {
  if (!CommitOnce(temporary, path, replace))
    return FALSE;
  // A file system of the run's names, for SyncCommitted.
  // The held folder's descriptor is a path one, which syncfs refuses: the folder is opened.
  if (syncFd_ < 0 && folder_)
    syncFd_ = ::openat(folder_->folderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return TRUE;
}

BOOL FileCreateRun::CommitOnce(const QString& temporary, const QString& path, bool replace) {
  const qsizetype named = temporary.lastIndexOf(QLatin1Char('\\'));
  if (const auto it = nameless_.constFind(temporary.mid(named + 1)); named >= 0 && it != nameless_.cend()) {
    const int fd = it.value();
    if (!CommitNameless(fd, temporary, path, replace))
      return FALSE;  // kept for Discard
    nameless_.remove(temporary.mid(named + 1));
    ::close(fd);
    return TRUE;
  }
  qsizetype cut = 0, tcut = temporary.lastIndexOf(QLatin1Char('\\'));
  auto slow = [&] {
    return MoveFileExW(reinterpret_cast<LPCWSTR>(temporary.utf16()), reinterpret_cast<LPCWSTR>(path.utf16()),
                       replace ? MOVEFILE_REPLACE_EXISTING : 0);
  };
  // Replacing someone's file goes through the whole check (in use, read-only).
  if (replace || !Held(path, &cut) || tcut != cut || QStringView(temporary).left(tcut) != windowsFolder_)
    return slow();
  const QString name = path.mid(cut + 1);
  const QString upper = UpcaseName(name);
  if (names_.contains(upper)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  const QByteArray from = QFile::encodeName(temporary.mid(tcut + 1)), to = QFile::encodeName(name);
  if (!IsWindowsName(to.constData()))
    return slow();
  if (::renameat2(folder_->folderFd(), from.constData(), folder_->folderFd(), to.constData(),
                  RENAME_NOREPLACE) != 0) {
    if (errno == EINVAL || errno == ENOSYS)  // a file system without the no-replace rename
      return slow();
    SetLastError(errno == EEXIST ? DWORD(ERROR_ALREADY_EXISTS)
                                 : files::ErrorFromErrno(errno, hostFolder_ + QLatin1Char('/') + name));
    return FALSE;
  }
  names_.remove(UpcaseName(temporary.mid(tcut + 1)));
  names_.insert(upper, name);
  Changed();
  return TRUE;
}

BOOL FileCreateRun::Discard(const QString& temporary) {
  const qsizetype named = temporary.lastIndexOf(QLatin1Char('\\'));
  if (const auto it = nameless_.constFind(temporary.mid(named + 1)); named >= 0 && it != nameless_.cend()) {
    ::close(it.value());  // the file goes with its last descriptor
    nameless_.remove(temporary.mid(named + 1));
    return TRUE;
  }
  qsizetype cut = 0;
  if (!Held(temporary, &cut))
    return DeleteFileW(reinterpret_cast<LPCWSTR>(temporary.utf16()));
  const QString name = temporary.mid(cut + 1);
  if (::unlinkat(folder_->folderFd(), QFile::encodeName(name).constData(), 0) != 0)
    return DeleteFileW(reinterpret_cast<LPCWSTR>(temporary.utf16()));
  names_.remove(UpcaseName(name));
  Changed();
  return TRUE;
}

}  // namespace win
