// New files staged in one folder, synced at once and then named (FileStagingRun).
#include "platform/win/filestage.h"

#include "platform/win/fileapi.h"
#include "platform/win/fileapi_internal.h"
#include "platform/win/hostfs.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {
namespace {

using files::kProveEveryNs;
using files::MonotonicNs;

// The names of staging folders and of the temporaries in them: nothing else is ever removed.
constexpr char kStagingPrefix[] = "~qx-restore-";
constexpr char kStagingSuffix[] = ".tmp";
constexpr char kStagedSuffix[] = ".part";

bool IsStagingName(const char* name) {
  const std::size_t n = std::strlen(name), p = sizeof kStagingPrefix - 1, x = sizeof kStagingSuffix - 1;
  return n > p + x && std::strncmp(name, kStagingPrefix, p) == 0 && std::strcmp(name + n - x, kStagingSuffix) == 0;
}

bool IsStagedName(const char* name) {
  const std::size_t n = std::strlen(name), x = sizeof kStagedSuffix - 1;
  if (n <= x || n > x + 10 || std::strcmp(name + n - x, kStagedSuffix) != 0)
    return false;
  for (std::size_t i = 0; i < n - x; ++i)
    if (name[i] < '0' || name[i] > '9')
      return false;
  return true;
}

// One staging folder of `parentFd`: our temporaries in it (plain files, never followed), then
// the folder when nothing else is left in it.
bool RemoveStagingFolder(int parentFd, const char* name) {
  UniqueFd opened(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened)
    return false;
  const int fd = opened.get();
  if (DIR* d = ::fdopendir(fd)) {
    (void)opened.release();   // the stream's now
    // Names first, removals after: the folder is not changed while it is read.
    std::vector<QByteArray> ours;
    while (const dirent* e = ::readdir(d)) {
      struct stat st;
      if (IsStagedName(e->d_name) && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ours.emplace_back(e->d_name);
    }
    for (const QByteArray& n : ours)
      ::unlinkat(fd, n.constData(), 0);
    ::closedir(d);
  } else {
    opened.reset();
  }
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

int RemoveStagingFoldersOf(int folderFd) {
  UniqueFd fd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* d = fd ? ::fdopendir(fd.get()) : nullptr;
  if (!d)
    return 0;
  (void)fd.release();   // the stream's now
  std::vector<QByteArray> left;
  while (const dirent* e = ::readdir(d)) {
    struct stat st;
    if (IsStagingName(e->d_name) && ::fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
      left.emplace_back(e->d_name);
  }
  ::closedir(d);
  int removed = 0;
  for (const QByteArray& n : left)
    removed += RemoveStagingFolder(folderFd, n.constData()) ? 1 : 0;
  return removed;
}

}  // namespace

FileStagingRun::FileStagingRun(FileCreateRun& names) : names_(names) {}

// A staging folder still here holds only temporaries; the next Begin into the folder removes it.
FileStagingRun::~FileStagingRun() = default;

int FileStagingRun::RemoveLeft(const QString& windowsFolder) {
  QString windows, host;
  const std::unique_ptr<HostEntry> entry = files::OpenRunFolder(windowsFolder, &windows, &host);
  if (!entry)
    return 0;
  const int removed = RemoveStagingFoldersOf(entry->folderFd());
  if (removed > 0)
    InvalidatePathCache(host);
  return removed;
}

bool FileStagingRun::Begin(const QString& windowsFolder) {
  Remove();
  QString windows, host;
  const std::unique_ptr<HostEntry> entry = files::OpenRunFolder(windowsFolder, &windows, &host);
  if (!entry)
    return false;
  // What a run that was killed or cut off left here goes first.
  RemoveStagingFoldersOf(entry->folderFd());
  // A descriptor of the folder itself, not a path one: syncfs refuses those.
  UniqueFd parentFd(::openat(entry->folderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd)
    return false;
  const int parent = parentFd.get();
  for (int tries = 0; tries < 100; ++tries) {
    const QByteArray name = QByteArray(kStagingPrefix) + QByteArray::number(::getpid()) + '-' +
                            QByteArray::number(std::uint64_t(MonotonicNs()) / 1000 % 1000000000u + unsigned(tries)) +
                            kStagingSuffix;
    if (::mkdirat(parent, name.constData(), 0700) != 0) {
      if (errno == EEXIST)
        continue;
      break;
    }
    UniqueFd fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
      break;
    }
    InvalidatePathCache(host);
    stagingFd_ = std::move(fd);
    parentFd_ = std::move(parentFd);
    stagingName_ = name;
    const QString leaf = QFile::decodeName(name);
    stagingWindows_ = WithBackslash(windows) + leaf;
    stagingHost_ = host + QLatin1Char('/') + leaf;
    parentHost_ = host;
    next_ = 0;
    return true;
  }
  return false;
}

HANDLE FileStagingRun::Create(QString* temporary) {
  if (!stagingFd_) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const QByteArray name = QByteArray::number(next_++) + kStagedSuffix;
  const QString host = stagingHost_ + QLatin1Char('/') + QFile::decodeName(name);
  UniqueFd fd(::openat(stagingFd_.get(), name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd) {
    SetLastError(files::ErrorFromErrno(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    fd.reset();
    ::unlinkat(stagingFd_.get(), name.constData(), 0);
    SetLastError(ERROR_WRITE_FAULT);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = files::NewFileHandle(fd.release(), st, GENERIC_WRITE, FILE_SHARE_READ, host);
  if (h == INVALID_HANDLE_VALUE) {
    ::unlinkat(stagingFd_.get(), name.constData(), 0);
    return h;
  }
  *temporary = stagingWindows_ + QLatin1Char('\\') + QFile::decodeName(name);
  return h;
}

bool FileStagingRun::SyncData() { return stagingFd_ && ::syncfs(stagingFd_.get()) == 0; }

BOOL FileStagingRun::Commit(const QString& temporary, const QString& path, bool replace) {
  const qsizetype tcut = temporary.lastIndexOf(QLatin1Char('\\'));
  const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
  if (!stagingFd_ || tcut < 0 || QStringView(temporary).left(tcut) != stagingWindows_ || cut < 2 ||
      cut + 1 >= path.size() || !files::IsFullWindowsPath(path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  auto slow = [&] {
    return MoveFileExW(reinterpret_cast<LPCWSTR>(temporary.utf16()), reinterpret_cast<LPCWSTR>(path.utf16()),
                       replace ? MOVEFILE_REPLACE_EXISTING : 0);
  };
  // Replacing someone's file goes through the whole check (in use, read-only).
  if (replace)
    return slow();
  if (names_.Exists(path)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  const QByteArray to = QFile::encodeName(path.mid(cut + 1));
  if (!IsWindowsName(to.constData()))
    return slow();
  const QStringView folder = QStringView(path).left(cut);
  if (!held_ || folder != heldWindows_) {
    QString windows, host;
    held_ = files::OpenRunFolder(folder, &windows, &host);
    heldWindows_ = held_ ? windows : QString();
    heldHost_ = host;
  }
  if (!held_)
    return slow();
  const QByteArray from = QFile::encodeName(temporary.mid(tcut + 1));
  if (::renameat2(stagingFd_.get(), from.constData(), held_->folderFd(), to.constData(), RENAME_NOREPLACE) != 0) {
    if (errno == EINVAL || errno == ENOSYS)  // a file system without the no-replace rename
      return slow();
    SetLastError(errno == EEXIST ? DWORD(ERROR_ALREADY_EXISTS)
                                 : files::ErrorFromErrno(errno, heldHost_ + QLatin1Char('/') + path.mid(cut + 1)));
    return FALSE;
  }
  // The folder's cached listing misses the new name: dropped, read again when next asked.
  InvalidatePathCache(heldHost_);
  return TRUE;
}

bool FileStagingRun::SyncNames() {
  // Targets lie below the staging folder's parent and no mount is crossed below a drive: one
  // file system.
  return parentFd_ && ::syncfs(parentFd_.get()) == 0;
}

void FileStagingRun::Remove() {
  held_.reset();
  heldWindows_.clear();
  if (!stagingFd_)
    return;
  stagingFd_.reset();
  RemoveStagingFolder(parentFd_.get(), stagingName_.constData());
  parentFd_.reset();
  InvalidatePathCache(parentHost_);
  stagingName_.clear();
}

}  // namespace win
