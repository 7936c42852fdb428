#include "platform/win/hostfs.h"

#include "platform/win/debugout.h"
#include "platform/win/machine.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace win {
namespace {

constexpr std::uint64_t kContained = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
// Below the host's path limit, so that one resolution step never meets ENAMETOOLONG.
constexpr qsizetype kStepLimit = 3800;

// The drive folder that holds `host` (longest match), with the rest of the path after it.
bool SplitAtDrive(const QString& host, QByteArray* root, QByteArray* rel) {
  const DriveMapping* best = nullptr;
  for (const DriveMapping& d : Machine().drives) {
    const QString& r = d.hostRoot;
    if (r.isEmpty() || r == QLatin1String("/") || (best && best->hostRoot.size() >= r.size()))
      continue;
    if (host.size() == r.size() ? host == r
                                : host.size() > r.size() && host.at(r.size()) == QLatin1Char('/') && host.startsWith(r))
      best = &d;
  }
  if (!best)
    return false;
  *root = QFile::encodeName(best->hostRoot);
  QString rest = host.mid(best->hostRoot.size());
  while (rest.startsWith(QLatin1Char('/')))
    rest.remove(0, 1);
  *rel = rest.isEmpty() ? QByteArray(".") : QFile::encodeName(rest);
  return true;
}

// Tells once per thread and path that a link or a mount on the way refused it.
void NoteRefused(const QByteArray& root, const QByteArray& rel) {
  thread_local QByteArray last;
  const QByteArray path = root + '/' + rel;
  if (path == last)
    return;
  last = path;
  DebugLine(QStringLiteral("***Refused: a link or mount point lies on the way to ") + QFile::decodeName(path));
}

long Openat2(int dirfd, const char* rel, int flags, mode_t mode) {
  open_how how{};
  how.flags = std::uint64_t(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = kContained;
  long r;
  do
    r = ::syscall(SYS_openat2, dirfd, rel, &how, sizeof how);
  while (r < 0 && errno == EAGAIN);
  return r;
}

// The same walk one component at a time, for kernels without openat2.
int WalkOpen(int rootFd, const QByteArray& rel, int flags, mode_t mode) {
  struct stat rootSt;
  if (::fstat(rootFd, &rootSt) != 0)
    return -1;
  UniqueFd dir(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  const QList<QByteArray> parts = rel.split('/');
  for (qsizetype i = 0; i < parts.size() && dir; ++i) {
    const QByteArray& part = parts.at(i);
    if (part.isEmpty() || part == ".")
      continue;
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    bool last = true;
    for (qsizetype j = i + 1; j < parts.size(); ++j)
      last = last && (parts.at(j).isEmpty() || parts.at(j) == ".");
    UniqueFd f(last ? ::openat(dir.get(), part.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                    : ::openat(dir.get(), part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    dir.reset();
    if (!f)
      return -1;
    struct statx sx;
    if (::statx(f.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 &&
        (makedev(sx.stx_dev_major, sx.stx_dev_minor) != rootSt.st_dev ||
         ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)))) {
      errno = EXDEV;
      return -1;
    }
    if (last)
      return f.release();
    dir = std::move(f);
  }
  if (dir && !(flags & O_PATH))
    return ::openat(dir.get(), ".", flags | O_CLOEXEC, mode);
  return dir.release();
}

// Opens `rel` below the open root, in steps below the path limit.
int OpenBelow(int rootFd, const QByteArray& rel, int flags, mode_t mode) {
  static bool noOpenat2 = false;
  if (noOpenat2)
    return WalkOpen(rootFd, rel, flags, mode);
  int dir = rootFd;
  qsizetype at = 0;
  UniqueFd owned;
  while (rel.size() - at > kStepLimit) {
    qsizetype cut = rel.lastIndexOf('/', at + kStepLimit);
    if (cut <= at)
      cut = rel.indexOf('/', at + 1);
    if (cut < 0)
      break;
    const QByteArray step = rel.mid(at, cut - at);
    const long f = Openat2(dir, step.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (f < 0)
      return -1;
    owned.reset(int(f));
    dir = owned.get();
    at = cut + 1;
  }
  const QByteArray tail = at == 0 ? rel : rel.mid(at);
  const long f = Openat2(dir, tail.isEmpty() ? "." : tail.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (f < 0 && errno == ENOSYS && !owned) {
    noOpenat2 = true;
    return WalkOpen(rootFd, rel, flags, mode);
  }
  return int(f);
}

// Opens the path; below a drive, contained (resolution refusals become ELOOP).
int OpenResolved(const QString& host, int flags, mode_t mode, bool* contained) {
  QByteArray root, rel;
  *contained = SplitAtDrive(host, &root, &rel);
  if (!*contained)
    return ::open(QFile::encodeName(host).constData(), flags | O_CLOEXEC, mode);
  UniqueFd rootFd(::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd)
    return -1;
  const int fd = rel == "." ? ::openat(rootFd.get(), ".", (flags & ~O_NOFOLLOW) | O_CLOEXEC, mode)
                            : OpenBelow(rootFd.get(), rel, flags, mode);
  int e = errno;
  rootFd.reset();
  if (fd < 0 && (e == EXDEV || e == ELOOP)) {
    // ELOOP also answers a link at the end: that, too, is refused.
    NoteRefused(root, rel);
    e = ELOOP;
  }
  errno = e;
  return fd;
}

bool IsMountRoot(int dirFd, const char* leaf) {
  struct statx sx;
  return ::statx(dirFd, leaf, AT_SYMLINK_NOFOLLOW, 0, &sx) == 0 && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
         (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

}  // namespace

bool HostEntry::open(const QString& hostPath) {
  fd_.reset();
  QString path = hostPath;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  QByteArray root, rel;
  contained_ = SplitAtDrive(path, &root, &rel);
  if (contained_ && rel == ".") {
    fd_.reset(::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    leaf_ = ".";
    return bool(fd_);
  }
  const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
  if (cut < 0 || path == QLatin1String("/")) {
    fd_.reset(::open(cut < 0 ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    leaf_ = cut < 0 ? QFile::encodeName(path) : QByteArray(".");
    return bool(fd_);
  }
  leaf_ = QFile::encodeName(path.mid(cut + 1));
  bool contained;
  fd_.reset(OpenResolved(cut == 0 ? QStringLiteral("/") : path.left(cut), O_PATH | O_DIRECTORY, 0, &contained));
  return bool(fd_);
}

bool HostEntry::openFolder(const QString& hostFolder) {
  fd_.reset();
  QString path = hostFolder;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  leaf_ = ".";
  fd_.reset(OpenResolved(path, O_PATH | O_DIRECTORY | O_NOFOLLOW, 0, &contained_));
  return bool(fd_);
}

bool HostEntry::stat(struct stat* st) const {
  if (!fd_) {
    errno = EBADF;
    return false;
  }
  if (::fstatat(fd_.get(), leaf(), st, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (contained_ && !isRoot() && S_ISDIR(st->st_mode) && IsMountRoot(fd_.get(), leaf())) {
    errno = ELOOP;
    return false;
  }
  return true;
}

int HostEntry::openLeaf(int flags) const {
  if (!fd_) {
    errno = EBADF;
    return -1;
  }
  if (!contained_ || isRoot())
    return ::openat(fd_.get(), leaf(), (isRoot() ? flags & ~O_NOFOLLOW : flags | O_NOFOLLOW) | O_CLOEXEC);
  const int fd = OpenBelow(fd_.get(), leaf_, flags | O_NOFOLLOW, 0);
  if (fd < 0 && errno == EXDEV)
    errno = ELOOP;
  return fd;
}

int OpenHost(const QString& hostPath, int flags, mode_t mode) {
  bool contained;
  return OpenResolved(hostPath, flags | O_NOFOLLOW, mode, &contained);
}

bool LstatHost(const QString& hostPath, struct stat* st) {
  HostEntry e;
  return e.open(hostPath) && e.stat(st);
}

bool StatHost(const QString& hostPath, struct stat* st) {
  HostEntry e;
  if (!e.open(hostPath) || !e.stat(st))
    return false;
  if (!S_ISLNK(st->st_mode))
    return true;
  if (e.contained()) {
    HostRefused(hostPath);
    errno = ELOOP;
    return false;
  }
  return ::fstatat(e.folderFd(), e.leaf(), st, 0) == 0;
}

void HostRefused(const QString& hostPath) {
  QByteArray root, rel;
  if (SplitAtDrive(hostPath, &root, &rel))
    NoteRefused(root, rel);
}

DIR* OpenHostDir(const QString& hostPath) {
  UniqueFd fd(OpenHost(hostPath, O_RDONLY | O_DIRECTORY));
  if (!fd)
    return nullptr;
  DIR* d = ::fdopendir(fd.get());
  if (d)
    (void)fd.release();   // the stream owns it now
  return d;
}

bool UnlinkHost(const QString& hostPath) {
  HostEntry e;
  return e.open(hostPath) && ::unlinkat(e.folderFd(), e.leaf(), 0) == 0;
}

bool RmdirHost(const QString& hostPath) {
  HostEntry e;
  if (!e.open(hostPath))
    return false;
  if (e.contained() && IsMountRoot(e.folderFd(), e.leaf())) {
    errno = EBUSY;
    return false;
  }
  return ::unlinkat(e.folderFd(), e.leaf(), AT_REMOVEDIR) == 0;
}

bool MkdirHost(const QString& hostPath, mode_t mode) {
  HostEntry e;
  return e.open(hostPath) && ::mkdirat(e.folderFd(), e.leaf(), mode) == 0;
}

bool RenameHost(const QString& from, const QString& to) {
  HostEntry a, b;
  return a.open(from) && b.open(to) && ::renameat(a.folderFd(), a.leaf(), b.folderFd(), b.leaf()) == 0;
}

bool ChmodHost(const QString& hostPath, mode_t mode) {
  const UniqueFd fd(OpenHost(hostPath, O_PATH));
  if (!fd)
    return false;
  // An O_PATH descriptor takes no fchmod; its /proc name reaches exactly the opened file.
  const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd.get());
  return ::chmod(proc.constData(), mode) == 0;
}

int DecodeUtf8(const char* bytes, std::size_t left, char32_t* codePoint) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  if (left == 0)
    return 0;
  const unsigned b = p[0];
  if (b < 0x80) {
    *codePoint = b;
    return 1;
  }
  int n;
  char32_t c, least;
  if (b >= 0xC2 && b <= 0xDF)
    n = 2, c = b & 0x1F, least = 0x80;
  else if (b >= 0xE0 && b <= 0xEF)
    n = 3, c = b & 0x0F, least = 0x800;
  else if (b >= 0xF0 && b <= 0xF4)
    n = 4, c = b & 0x07, least = 0x10000;
  else
    return 0;
  if (std::size_t(n) > left)
    return 0;
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  *codePoint = c;
  return n;
}

bool IsWindowsName(const char* c) {
  if (!c || !*c)
    return false;
  // The file-name codec drops a leading byte-order mark: such a name does not come back whole.
  if (std::strncmp(c, "\xEF\xBB\xBF", 3) == 0)
    return false;
  const char* end = c + std::strlen(c);
  for (const char* p = c; p < end;) {
    const unsigned char u = static_cast<unsigned char>(*p);
    if (u < 0x80) {
      if (u < 0x20 || u == 0x7F || std::strchr("\\/:*?\"<>|", u))
        return false;
      ++p;
      continue;
    }
    char32_t cp;
    const int n = DecodeUtf8(p, std::size_t(end - p), &cp);
    if (n == 0)
      return false;
    p += n;
  }
  return true;
}

bool CopySparse(int in, int out, off_t size) {
  char buf[65536];
  off_t at = 0;
  while (at < size) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO)
      break;      // only a hole is left
    if (data < 0)
      data = at;  // no hole support: everything is data
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > size)
      hole = size;
    for (off_t o = data; o < hole;) {
      const ssize_t n = ::pread(in, buf, std::size_t(std::min<off_t>(off_t(sizeof buf), hole - o)), o);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        return false;
      if (n == 0)
        return ::ftruncate(out, o) == 0;   // the file shrank meanwhile: what was there is copied
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(out, buf + done, std::size_t(n - done), o + done);
        if (w < 0 && errno == EINTR)
          continue;
        if (w <= 0)
          return false;
        done += w;
      }
      o += n;
    }
    at = hole;
  }
  return ::ftruncate(out, size) == 0;
}

}  // namespace win
