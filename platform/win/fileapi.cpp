#include "platform/win/fileapi.h"

#include "platform/win/attributes.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;   // 1970-01-01 in 100 ns since 1601
constexpr DWORD kStorableBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

QString FromW(LPCWSTR s) { return s ? QString::fromUtf16(s) : QString(); }
QByteArray Enc(const QString& p) { return QFile::encodeName(p); }

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

QString ParentOf(const QString& hostPath) {
  const qsizetype i = hostPath.lastIndexOf(QLatin1Char('/'));
  return i <= 0 ? QStringLiteral("/") : hostPath.left(i);
}

// The Windows code of a failed POSIX call on `hostPath`.
DWORD ErrorFromErrno(int e, const QString& hostPath) {
  switch (e) {
    case ENOENT: {
      struct stat st;
      return ::stat(Enc(ParentOf(hostPath)).constData(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Host path of an argument, with the last error set when there is none.
bool Host(LPCWSTR name, QString* host) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  *host = win::HostPathOf(FromW(name));
  if (host->isEmpty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

bool IsDriveRoot(const QString& host) {
  if (host == QLatin1String("/"))
    return true;
  for (const win::DriveMapping& d : win::Machine().drives)
    if (d.hostRoot == host)
      return true;
  return false;
}

FILETIME FromTimespec(const timespec& t) { return win::FileTimeFromUnix(t.tv_sec, t.tv_nsec); }

FILETIME CreationTime(const QString& host, const struct stat& st, int fd) {
  struct statx sx;
  const int r = fd >= 0 ? ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx)
                        : ::statx(AT_FDCWD, Enc(host).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx);
  if (r == 0 && (sx.stx_mask & STATX_BTIME))
    return win::FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  return FromTimespec(st.st_mtim);
}

// Windows attributes from the file's type and mode and the bits stored beside it.
DWORD ComposeAttributes(mode_t mode, bool linkToFolder, DWORD stored) {
  DWORD a = S_ISLNK(mode) ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
  stored &= kStorableBits;
  if (S_ISDIR(mode) || linkToFolder) {
    a |= FILE_ATTRIBUTE_DIRECTORY | stored;
  } else {
    a |= stored;   // holds read-only only on ntfs-3g
    if (!S_ISLNK(mode) && !(mode & S_IWUSR))
      a |= FILE_ATTRIBUTE_READONLY;
  }
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// The Windows attributes of a host path whose lstat is `st`.
DWORD AttributesOf(const QString& host, const struct stat& st) {
  struct stat target;
  const bool linkToFolder =
      S_ISLNK(st.st_mode) && ::stat(Enc(host).constData(), &target) == 0 && S_ISDIR(target.st_mode);
  const bool folder = S_ISDIR(st.st_mode) || linkToFolder;
  return ComposeAttributes(st.st_mode, linkToFolder, win::StoredAttributes(host, folder ? 0 : FILE_ATTRIBUTE_ARCHIVE));
}

// ---- share modes of our own handles, and locks of other processes ----

struct OpenEntry {
  DWORD access;
  DWORD share;
};
QMutex g_shareMutex;
std::map<std::pair<dev_t, ino_t>, std::vector<std::pair<const void*, OpenEntry>>> g_opens;

bool Reads(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL); }
bool Writes(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL); }
bool Deletes(DWORD access) { return access & (DELETE | GENERIC_ALL); }

// Whether an open with `access`/`share` is compatible with every open handle of the file.
bool SharesWithOpenHandles(const std::pair<dev_t, ino_t>& key, DWORD access, DWORD share) {
  const auto it = g_opens.find(key);
  if (it == g_opens.end())
    return true;
  for (const auto& [owner, e] : it->second) {
    if ((Reads(access) && !(e.share & FILE_SHARE_READ)) || (Writes(access) && !(e.share & FILE_SHARE_WRITE)) ||
        (Deletes(access) && !(e.share & FILE_SHARE_DELETE)))
      return false;
    if ((Reads(e.access) && !(share & FILE_SHARE_READ)) || (Writes(e.access) && !(share & FILE_SHARE_WRITE)) ||
        (Deletes(e.access) && !(share & FILE_SHARE_DELETE)))
      return false;
  }
  return true;
}

// Whether another process holds a record lock or a flock on the open file.
bool LockedByOtherProcess(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
    return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

// Whether a path may be removed or renamed now (or, with GENERIC_READ, read by a copy): no handle
// of ours that refuses it, and for removal no lock of another program.
DWORD InUseCode(const QString& host, DWORD access = DELETE) {
  const int fd = ::open(Enc(host).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return ERROR_SUCCESS;
  struct stat st;
  DWORD code = ERROR_SUCCESS;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    {
      QMutexLocker lock(&g_shareMutex);
      if (!SharesWithOpenHandles({st.st_dev, st.st_ino}, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
        code = ERROR_SHARING_VIOLATION;
    }
    if (code == ERROR_SUCCESS && access == DELETE && LockedByOtherProcess(fd))
      code = ERROR_SHARING_VIOLATION;
  }
  ::close(fd);
  return code;
}

class FileObject final : public win::KernelObject {
 public:
  FileObject(int fd, std::pair<dev_t, ino_t> key, DWORD access, QString host)
      : fd_(fd), key_(key), access_(access), host_(std::move(host)) {}
  ~FileObject() override {
    {
      QMutexLocker lock(&g_shareMutex);
      auto it = g_opens.find(key_);
      if (it != g_opens.end()) {
        auto& v = it->second;
        v.erase(std::remove_if(v.begin(), v.end(), [this](const auto& p) { return p.first == this; }), v.end());
        if (v.empty())
          g_opens.erase(it);
      }
    }
    ::close(fd_);
  }
  int fd() const { return fd_; }
  DWORD access() const { return access_; }
  const QString& host() const { return host_; }

 private:
  int fd_;
  std::pair<dev_t, ino_t> key_;
  DWORD access_;
  QString host_;
};

FileObject* FileOf(HANDLE h) {
  FileObject* f = win::ObjectAs<FileObject>(h);
  if (!f)
    SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// ---- enumeration ----

// A Windows mask prepared once: "*" and "*.*" match all; a trailing "." asks for names without
// a dot; "x.*" also matches "x" without a dot.
struct Mask {
  bool all = false;
  bool noDotOnly = false;   // trailing "."
  bool dotStar = false;     // ends with ".*"
  std::u16string core;      // upper-cased
  std::u16string alt;       // core without its ".*"
  bool ascii = true;

  explicit Mask(const QString& mask) {
    const QString upper = win::UpcaseName(mask);
    all = upper == QLatin1String("*") || upper == QLatin1String("*.*");
    QString c = upper;
    if (c.endsWith(QLatin1Char('.')) && c != QLatin1String(".") && c != QLatin1String("..")) {
      noDotOnly = true;
      while (c.endsWith(QLatin1Char('.')))
        c.chop(1);
    }
    dotStar = !noDotOnly && c.endsWith(QLatin1String(".*"));
    core = c.toStdU16String();
    alt = dotStar ? c.chopped(2).toStdU16String() : std::u16string();
    for (const char16_t ch : core)
      ascii = ascii && ch < 0x80;
  }

  // `name` upper-cased already (C is char16_t, or char for ASCII names folded on the fly).
  template <class C>
  bool matches(const C* name, qsizetype n) const {
    if (all)
      return true;
    bool dot = false;
    for (qsizetype i = 0; i < n && !dot; ++i)
      dot = name[i] == C('.');
    if (noDotOnly)
      return !dot && Core(name, n, core);
    return Core(name, n, core) || (dotStar && !dot && Core(name, n, alt));
  }

 private:
  static char16_t Up(char16_t c) { return c; }
  static char16_t Up(char c) { return c >= 'a' && c <= 'z' ? char16_t(c - 32) : char16_t(static_cast<unsigned char>(c)); }

  template <class C>
  static bool Core(const C* s, qsizetype sn, const std::u16string& pat) {
    return CoreOf(s, sn, pat.data(), qsizetype(pat.size()));
  }

 public:
  // "*" any run, "?" one character, everything else itself (ASCII bytes folded to upper case).
  template <class C>
  static bool CoreOf(const C* s, qsizetype sn, const char16_t* p, qsizetype pn) {
    qsizetype si = 0, pi = 0, starP = -1, starS = 0;
    while (si < sn) {
      if (pi < pn && p[pi] == u'*') {
        starP = ++pi;
        starS = si;
        continue;
      }
      if (pi < pn && (p[pi] == u'?' || p[pi] == Up(s[si]))) {
        ++si;
        ++pi;
        continue;
      }
      if (starP < 0)
        return false;
      pi = starP;
      si = ++starS;
    }
    while (pi < pn && p[pi] == u'*')
      ++pi;
    return pi == pn;
  }
};

struct FoundEntry {
  QString name;
  QString upper;
};

class FindObject final : public win::KernelObject {
 public:
  ~FindObject() override {
    if (dirFd >= 0)
      ::close(dirFd);
  }
  QString folder;
  int dirFd = -1;
  bool ntfs = false;
  std::vector<FoundEntry> entries;
  std::size_t next = 0;
};

// Fills the find data of the next entry that still exists; false at the end.
bool NextFound(FindObject* f, WIN32_FIND_DATAW* out) {
  while (f->next < f->entries.size()) {
    const FoundEntry& e = f->entries[f->next++];
    const bool dot = e.name == QLatin1String(".") || e.name == QLatin1String("..");
    struct statx sx;
    const QByteArray rel = dot ? QByteArray(".") : Enc(e.name);
    if (::statx(f->dirFd, rel.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
      continue;
    WIN32_FIND_DATAW d;
    struct stat target;
    const bool linkToFolder = S_ISLNK(sx.stx_mode) && ::fstatat(f->dirFd, rel.constData(), &target, 0) == 0 &&
                              S_ISDIR(target.st_mode);
    if (S_ISLNK(sx.stx_mode))
      d.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
    const bool folder = S_ISDIR(sx.stx_mode) || linkToFolder;
    const std::uint64_t dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    const std::int64_t ctime = std::int64_t(sx.stx_ctime.tv_sec) * 1000000000 + sx.stx_ctime.tv_nsec;
    const DWORD fallback = folder ? 0 : FILE_ATTRIBUTE_ARCHIVE;
    DWORD stored;
    if (!win::RememberedAttributes(dev, sx.stx_ino, ctime, fallback, &stored))
      stored = win::StoredAttributesOf(dot ? f->folder : f->folder + QLatin1Char('/') + e.name, dev, sx.stx_ino, ctime,
                                       fallback, f->ntfs ? 1 : 0);
    d.dwFileAttributes = ComposeAttributes(sx.stx_mode, linkToFolder, stored);
    d.ftLastAccessTime = win::FileTimeFromUnix(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    d.ftLastWriteTime = win::FileTimeFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    d.ftCreationTime = (sx.stx_mask & STATX_BTIME) ? win::FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                   : d.ftLastWriteTime;
    if (S_ISREG(sx.stx_mode)) {
      d.nFileSizeHigh = DWORD(sx.stx_size >> 32);
      d.nFileSizeLow = DWORD(sx.stx_size);
    }
    const qsizetype n = std::min<qsizetype>(e.name.size(), MAX_PATH - 1);
    std::copy_n(reinterpret_cast<const WCHAR*>(e.name.utf16()), n, d.cFileName);
    *out = d;
    return true;
  }
  return false;
}

HANDLE StartFind(const QString& pathArg, WIN32_FIND_DATAW* data, bool foldersOnly) {
  const QString& path = pathArg;   // a host path keeps its "/" (see HostPathOf)
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
  const QString maskText = cut < 0 ? path : path.mid(cut + 1);
  if (maskText.isEmpty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  QString folderArg = cut < 0 ? QString() : path.left(cut + 1);
  const QString folder = win::HostPathOf(folderArg.isEmpty() ? QStringLiteral(".") : folderArg);
  if (folder.isEmpty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = ::opendir(Enc(folder).constData());
  if (!dir) {
    SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_unique<FindObject>();
  find->folder = folder;
  find->dirFd = ::fcntl(::dirfd(dir), F_DUPFD_CLOEXEC, 0);
  find->ntfs = win::HasNtfsAttribute(folder);
  const Mask mask(maskText);
  // "." and ".." answer every mask made of wildcards and dots only ("*", "*.*", "*.").
  const bool dotsMatch = std::all_of(maskText.begin(), maskText.end(), [](QChar c) {
    return c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('.');
  });
  if (!IsDriveRoot(folder) && dotsMatch) {
    for (const char* dot : {".", ".."})
      find->entries.push_back({QLatin1String(dot), QLatin1String(dot)});
  }
  const std::size_t dots = find->entries.size();
  while (dirent* e = ::readdir(dir)) {
    const char* c = e->d_name;
    if (c[0] == '.' && (c[1] == 0 || (c[1] == '.' && c[2] == 0)))
      continue;
    // The folder filter is advisory, as on Windows: entries whose type the directory does not
    // tell (and links, which may point at folders) are still looked at.
    if (foldersOnly && e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
      continue;
    // ASCII names are matched on their bytes; only matches become texts.
    const qsizetype len = qsizetype(std::strlen(c));
    bool ascii = mask.ascii;
    for (qsizetype i = 0; i < len && ascii; ++i)
      ascii = static_cast<unsigned char>(c[i]) < 0x80;
    FoundEntry f;
    if (ascii) {
      if (!mask.matches(c, len))
        continue;
      f.name = QString::fromLatin1(c, len);
      f.upper = win::UpcaseName(f.name);
    } else {
      f.name = QFile::decodeName(c);
      f.upper = win::UpcaseName(f.name);
      if (!mask.matches(reinterpret_cast<const char16_t*>(f.upper.utf16()), f.upper.size()))
        continue;
    }
    find->entries.push_back(std::move(f));
  }
  ::closedir(dir);
  std::sort(find->entries.begin() + qsizetype(dots), find->entries.end(), [](const FoundEntry& a, const FoundEntry& b) {
    const int c = QStringView(a.upper).compare(QStringView(b.upper));
    return c != 0 ? c < 0 : QStringView(a.name).compare(QStringView(b.name)) < 0;
  });
  if (!NextFound(find.get(), data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return win::NewHandle(std::move(find));
}

bool CopyContents(int in, int out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0)
        return false;
      done += w;
    }
  }
}

// Copies a regular file to `dest` through a temporary file beside it.
BOOL CopyHostFile(const QString& src, const QString& dest) {
  const int in = ::open(Enc(src).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return Fail(ErrorFromErrno(errno, src));
  struct stat st;
  ::fstat(in, &st);
  if (S_ISDIR(st.st_mode)) {
    ::close(in);
    return Fail(ERROR_ACCESS_DENIED);
  }
  QByteArray tmp = Enc(ParentOf(dest) + QStringLiteral("/.qx-copy-XXXXXX"));
  const int out = ::mkstemp(tmp.data());
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return Fail(ErrorFromErrno(e, dest));
  }
  const bool ok = CopyContents(in, out) && ::fsync(out) == 0;
  const int e = errno;
  if (ok) {
    ::fchmod(out, st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  ::close(out);
  ::close(in);
  if (!ok || ::rename(tmp.constData(), Enc(dest).constData()) != 0) {
    const int e2 = ok ? errno : e;
    ::unlink(tmp.constData());
    return Fail(ErrorFromErrno(e2, dest));
  }
  const DWORD stored = win::StoredAttributes(src, FILE_ATTRIBUTE_ARCHIVE);
  win::StoreAttributes(dest, stored | FILE_ATTRIBUTE_ARCHIVE);
  win::InvalidatePathCache(ParentOf(dest));
  return TRUE;
}

// The read-only attribute of a file: no write permission, or (ntfs-3g, whose modes say nothing)
// the NTFS attribute.
bool ReadOnlyFile(const QString& host, const struct stat& st) {
  return S_ISREG(st.st_mode) &&
         (!(st.st_mode & S_IWUSR) || (win::StoredAttributes(host, 0) & FILE_ATTRIBUTE_READONLY));
}

}  // namespace

// ---- paths ----

namespace win {

QString FullPathName(const QString& pathArg) {
  QString p = pathArg;
  if (p.startsWith(QLatin1String("\\\\?\\")) || p.startsWith(QLatin1String("//?/")))
    p = p.mid(4);
  if (p.isEmpty())
    return {};
  QString prefix;
  QString rest;
  if (p.startsWith(QLatin1Char('/'))) {
    // A host path: "\" counts as "/".
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    prefix = QStringLiteral("/");
    rest = p;
  } else if (p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).isLetter() && p.at(0).unicode() < 128) {
    prefix = QString(p.at(0).toUpper()) + QStringLiteral(":\\");
    rest = p.mid(2);
    if (!rest.isEmpty() && rest.at(0) != QLatin1Char('\\') && rest.at(0) != QLatin1Char('/'))
      return {};  // drive-relative paths have no current folder here
  } else if (p.startsWith(QLatin1String("\\\\"))) {
    return {};  // network paths are not reachable
  } else if (p.startsWith(QLatin1Char('\\'))) {
    prefix = QStringLiteral("C:\\");
    rest = p;
  } else {
    const QString cwd = QDir::currentPath();
    const QString winCwd = WindowsPathFromHost(cwd);
    return FullPathName((winCwd.isEmpty() ? cwd : winCwd) + QLatin1Char('\\') + p);
  }
  rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
  const bool trailing = rest.endsWith(QLatin1Char('\\')) && rest.size() > 1;
  QStringList out;
  for (QString part : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String("."))
      continue;
    if (part == QLatin1String("..")) {
      if (!out.isEmpty())
        out.removeLast();
      continue;
    }
    if (prefix != QLatin1String("/")) {
      while (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
        part.chop(1);
      if (part.isEmpty())
        continue;
    }
    out.append(part);
  }
  const QChar sep = prefix == QLatin1String("/") ? QLatin1Char('/') : QLatin1Char('\\');
  QString full = prefix + out.join(sep);
  if (trailing && !out.isEmpty())
    full += sep;
  return full;
}

namespace {
// "X:\a\b" that FullPathName would give back as it is: no "/", ".", ".." or names ending in
// a dot or a space.
bool AlreadyFull(const QString& p) {
  if (p.size() < 3 || p.at(1) != QLatin1Char(':') || p.at(2) != QLatin1Char('\\') || p.at(0).unicode() >= 128 ||
      !p.at(0).isLetter())
    return false;
  const QChar* c = p.constData();
  for (qsizetype i = 2; i < p.size(); ++i) {
    const char16_t u = c[i].unicode();
    if (u == u'/')
      return false;
    if ((u == u'.' || u == u' ') && (i + 1 == p.size() || c[i + 1] == QLatin1Char('\\')))
      return false;
  }
  return true;
}
}  // namespace

QString HostPathOf(const QString& path) {
  if (AlreadyFull(path)) {
    QString host = HostPathFromWindows(path);
    while (host.size() > 1 && host.endsWith(QLatin1Char('/')))
      host.chop(1);
    return host;
  }
  const QString full = FullPathName(path);
  if (full.isEmpty())
    return {};
  if (full.startsWith(QLatin1Char('/'))) {
    QString r = ResolveHostPath(QStringLiteral("/"), full);
    return r;
  }
  QString host = HostPathFromWindows(full);
  while (host.size() > 1 && host.endsWith(QLatin1Char('/')))
    host.chop(1);
  return host;
}

bool WildcardCoreMatch(QStringView text, QStringView pattern) {
  return Mask::CoreOf(reinterpret_cast<const char16_t*>(text.utf16()), text.size(),
                      reinterpret_cast<const char16_t*>(pattern.utf16()), pattern.size());
}

bool MaskMatches(const QString& name, const QString& mask) {
  const QString upper = UpcaseName(name);
  return Mask(mask).matches(reinterpret_cast<const char16_t*>(upper.utf16()), upper.size());
}

FILETIME FileTimeFromInt(std::int64_t v) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(std::uint64_t(v));
  ft.dwHighDateTime = DWORD(std::uint64_t(v) >> 32);
  return ft;
}

std::int64_t FileTimeToInt(const FILETIME& ft) {
  return std::int64_t((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  return FileTimeFromInt(kUnixEpochAsFileTime + seconds * 10000000LL + nanoseconds / 100);
}

QString HostPathOfHandle(HANDLE file) {
  FileObject* f = win::ObjectAs<FileObject>(file);
  return f ? f->host() : QString();
}

bool FileExists(const QString& path) {
  const DWORD a = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.utf16()));
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const QString& path) {
  const DWORD a = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.utf16()));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void ForEachFound(const QString& pattern, bool basic, const std::function<void(const WIN32_FIND_DATAW&)>& each,
                  bool foldersOnly) {
  WIN32_FIND_DATAW d;
  const LPCWSTR p = reinterpret_cast<LPCWSTR>(pattern.utf16());
  HANDLE h = FindFirstFileExW(p, basic ? FindExInfoBasic : FindExInfoStandard, &d,
                              foldersOnly ? FindExSearchLimitToDirectories : FindExSearchNameMatch, nullptr,
                              basic ? FIND_FIRST_EX_LARGE_FETCH : 0);
  if (h == INVALID_HANDLE_VALUE)
    return;
  do {
    each(d);
  } while (FindNextFileW(h, &d));
  FindClose(h);
}

}  // namespace win

// ---- enumeration ----

HANDLE FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                        FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD) {
  if (!lpFileName || !lpFindFileData || lpSearchFilter ||
      (fInfoLevelId != FindExInfoStandard && fInfoLevelId != FindExInfoBasic)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Folders-only is a hint (files may still come back), so callers check the attributes
  // themselves; it spares the look-up of every file of a large folder. Both levels fill the
  // same data: there are no short names to leave out.
  return StartFind(FromW(lpFileName), static_cast<WIN32_FIND_DATAW*>(lpFindFileData),
                   fSearchOp == FindExSearchLimitToDirectories);
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  return FindFirstFileExW(lpFileName, FindExInfoStandard, lpFindFileData, FindExSearchNameMatch, nullptr, 0);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto* f = win::ObjectAs<FindObject>(hFindFile);
  if (!f || !lpFindFileData)
    return Fail(ERROR_INVALID_HANDLE);
  if (!NextFound(f, lpFindFileData))
    return Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  if (!win::ObjectAs<FindObject>(hFindFile))
    return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(hFindFile);
}

// ---- attributes ----

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  QString host;
  if (!Host(lpFileName, &host))
    return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::lstat(Enc(host).constData(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(host, st);
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation)
    return Fail(ERROR_INVALID_PARAMETER);
  QString host;
  if (!Host(lpFileName, &host))
    return FALSE;
  struct stat st;
  if (::lstat(Enc(host).constData(), &st) != 0)
    return Fail(ErrorFromErrno(errno, host));
  WIN32_FILE_ATTRIBUTE_DATA d;
  d.dwFileAttributes = AttributesOf(host, st);
  d.ftCreationTime = CreationTime(host, st, -1);
  d.ftLastAccessTime = FromTimespec(st.st_atim);
  d.ftLastWriteTime = FromTimespec(st.st_mtim);
  if (S_ISREG(st.st_mode)) {
    d.nFileSizeHigh = DWORD(std::uint64_t(st.st_size) >> 32);
    d.nFileSizeLow = DWORD(std::uint64_t(st.st_size));
  }
  *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation) = d;
  return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  QString host;
  if (!Host(lpFileName, &host))
    return FALSE;
  struct stat st;
  if (::lstat(Enc(host).constData(), &st) != 0)
    return Fail(ErrorFromErrno(errno, host));
  const DWORD bits = dwFileAttributes & kStorableBits;
  if (S_ISREG(st.st_mode)) {
    // Read-only is the write permission; a folder keeps its permissions and stores the bit.
    const mode_t mode = (bits & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                                         : (st.st_mode | S_IWUSR);
    if ((mode & 07777) != (st.st_mode & 07777) && ::chmod(Enc(host).constData(), mode & 07777) != 0)
      return Fail(ErrorFromErrno(errno, host));
  }
  // NTFS keeps read-only itself (ntfs-3g's modes say nothing); the side store never holds it for files.
  const DWORD target =
      S_ISDIR(st.st_mode) || win::HasNtfsAttribute(host) ? bits : (bits & ~FILE_ATTRIBUTE_READONLY);
  const DWORD fallback = S_ISDIR(st.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  if ((win::StoredAttributes(host, fallback) & kStorableBits) != target && !win::StoreAttributes(host, target))
    return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

// ---- handles ----

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  QString host;
  if (!Host(lpFileName, &host))
    return INVALID_HANDLE_VALUE;
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const QByteArray p = Enc(host);
  struct stat before;
  const bool existed = ::stat(p.constData(), &before) == 0;
  const bool wantWrite = Writes(dwDesiredAccess) || dwCreationDisposition == CREATE_ALWAYS ||
                         dwCreationDisposition == TRUNCATE_EXISTING;
  if (existed) {
    if (dwCreationDisposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(before.st_mode) && (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || wantWrite)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // The read-only attribute refuses writing to everyone, as on Windows.
    if (wantWrite && ReadOnlyFile(host, before)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  } else if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING) {
    SetLastError(ErrorFromErrno(ENOENT, host));
    return INVALID_HANDLE_VALUE;
  }

  int flags = O_CLOEXEC;
  if (Writes(dwDesiredAccess) || dwCreationDisposition == TRUNCATE_EXISTING)
    flags |= Reads(dwDesiredAccess) || !existed ? O_RDWR : O_WRONLY;
  else
    flags |= O_RDONLY;
  if (wantWrite && !Writes(dwDesiredAccess) && existed)
    flags = (flags & ~O_ACCMODE) | O_RDWR;
  if (existed && S_ISDIR(before.st_mode))
    flags = O_RDONLY | O_CLOEXEC | O_DIRECTORY;
  if (dwCreationDisposition == CREATE_NEW)
    flags |= O_CREAT | O_EXCL;
  else if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
    flags |= O_CREAT;
  if ((flags & O_CREAT) && (flags & O_ACCMODE) == O_RDONLY)
    flags = (flags & ~O_ACCMODE) | O_RDWR;
  if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
    flags |= O_DSYNC;
  int fd = -1;
  if (dwFlagsAndAttributes & FILE_FLAG_NO_BUFFERING) {
    fd = ::open(p.constData(), flags | O_DIRECT, 0666);
    if (fd < 0 && errno != EINVAL)
      flags |= O_DIRECT;  // report the real error below
  }
  if (fd < 0)
    fd = ::open(p.constData(), flags & ~O_DIRECT, 0666);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  ::fstat(fd, &st);
  const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
  auto file = std::make_unique<FileObject>(fd, key, dwDesiredAccess, host);
  {
    QMutexLocker lock(&g_shareMutex);
    if (!SharesWithOpenHandles(key, dwDesiredAccess, dwShareMode)) {
      lock.unlock();
      file.reset();
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    g_opens[key].push_back({file.get(), {dwDesiredAccess, dwShareMode}});
  }
  // Another program's lock stands for its handle without write sharing.
  if (existed && S_ISREG(st.st_mode) && (wantWrite || !(dwShareMode & FILE_SHARE_WRITE)) && LockedByOtherProcess(fd)) {
    file.reset();
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING) &&
      ::ftruncate(fd, 0) != 0) {
    const int e = errno;
    file.reset();
    SetLastError(ErrorFromErrno(e, host));
    return INVALID_HANDLE_VALUE;
  }
  if (!existed) {
    win::InvalidatePathCache(ParentOf(host));
    const DWORD bits = dwFlagsAndAttributes & kStorableBits & ~FILE_ATTRIBUTE_READONLY;
    if (bits)
      win::StoreAttributes(host, bits | FILE_ATTRIBUTE_ARCHIVE);
    if (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY)
      ::fchmod(fd, st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
  }
  SetLastError(existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  const DWORD keep = GetLastError();
  HANDLE h = win::NewHandle(std::move(file));
  SetLastError(keep);
  return h;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, OVERLAPPED*) {
  FileObject* f = FileOf(hFile);
  if (lpNumberOfBytesRead)
    *lpNumberOfBytesRead = 0;
  if (!f)
    return FALSE;
  if (!Reads(f->access()))
    return Fail(ERROR_ACCESS_DENIED);
  auto* buf = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    const ssize_t n = ::read(f->fd(), buf + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EINVAL && (::fcntl(f->fd(), F_GETFL) & O_DIRECT)) {
      ::fcntl(f->fd(), F_SETFL, ::fcntl(f->fd(), F_GETFL) & ~O_DIRECT);
      continue;
    }
    if (n < 0)
      return Fail(errno == EISDIR ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
    if (n == 0)
      break;
    done += DWORD(n);
  }
  if (lpNumberOfBytesRead)
    *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               OVERLAPPED*) {
  FileObject* f = FileOf(hFile);
  if (lpNumberOfBytesWritten)
    *lpNumberOfBytesWritten = 0;
  if (!f)
    return FALSE;
  if (!Writes(f->access()))
    return Fail(ERROR_ACCESS_DENIED);
  const auto* buf = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    const ssize_t n = ::write(f->fd(), buf + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR)
      continue;
    // Unbuffered writes need aligned buffers on Linux; fall back to buffered ones.
    if (n < 0 && errno == EINVAL && (::fcntl(f->fd(), F_GETFL) & O_DIRECT)) {
      ::fcntl(f->fd(), F_SETFL, ::fcntl(f->fd(), F_GETFL) & ~O_DIRECT);
      continue;
    }
    if (n <= 0) {
      if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
      return Fail(n < 0 && (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    }
    done += DWORD(n);
  }
  if (lpNumberOfBytesWritten)
    *lpNumberOfBytesWritten = done;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize) {
  FileObject* f = FileOf(hFile);
  if (!f)
    return FALSE;
  struct stat st;
  if (!lpFileSize || ::fstat(f->fd(), &st) != 0)
    return Fail(ERROR_INVALID_PARAMETER);
  lpFileSize->QuadPart = S_ISREG(st.st_mode) ? st.st_size : 0;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod) {
  FileObject* f = FileOf(hFile);
  if (!f)
    return FALSE;
  const int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
                                                           : dwMoveMethod == FILE_END    ? SEEK_END
                                                                                         : -1;
  if (whence < 0)
    return Fail(ERROR_INVALID_PARAMETER);
  const off_t pos = ::lseek(f->fd(), off_t(liDistanceToMove.QuadPart), whence);
  if (pos < 0)
    return Fail(ERROR_NEGATIVE_SEEK);
  if (lpNewFilePointer)
    lpNewFilePointer->QuadPart = pos;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
  FileObject* f = FileOf(hFile);
  if (!f)
    return FALSE;
  if (!Writes(f->access()))
    return Fail(ERROR_ACCESS_DENIED);
  const off_t pos = ::lseek(f->fd(), 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f->fd(), pos) != 0)
    return Fail(ErrorFromErrno(errno, f->host()));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  FileObject* f = FileOf(hFile);
  if (!f)
    return FALSE;
  if (!Writes(f->access()))
    return Fail(ERROR_ACCESS_DENIED);
  if (::fsync(f->fd()) != 0)
    return Fail(ERROR_WRITE_FAULT);
  return TRUE;
}

BOOL GetFileTime(HANDLE hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime, FILETIME* lpLastWriteTime) {
  FileObject* f = FileOf(hFile);
  if (!f)
    return FALSE;
  struct stat st;
  if (::fstat(f->fd(), &st) != 0)
    return Fail(ERROR_INVALID_HANDLE);
  if (lpCreationTime)
    *lpCreationTime = CreationTime(f->host(), st, f->fd());
  if (lpLastAccessTime)
    *lpLastAccessTime = FromTimespec(st.st_atim);
  if (lpLastWriteTime)
    *lpLastWriteTime = FromTimespec(st.st_mtim);
  return TRUE;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME*, const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime) {
  FileObject* f = FileOf(hFile);
  if (!f)
    return FALSE;
  if (!Writes(f->access()) && !(f->access() & FILE_WRITE_ATTRIBUTES))
    return Fail(ERROR_ACCESS_DENIED);
  // Linux keeps no settable creation time; a zero or missing time leaves that time as it is.
  auto toSpec = [](const FILETIME* ft) {
    timespec t{0, UTIME_OMIT};
    if (ft && (ft->dwLowDateTime || ft->dwHighDateTime) && win::FileTimeToInt(*ft) >= 0 &&
        ft->dwHighDateTime != 0xFFFFFFFFu) {
      const std::int64_t v = win::FileTimeToInt(*ft) - kUnixEpochAsFileTime;
      t.tv_sec = time_t(v >= 0 ? v / 10000000 : -((-v + 9999999) / 10000000));
      t.tv_nsec = long((v - std::int64_t(t.tv_sec) * 10000000) * 100);
    }
    return t;
  };
  const timespec times[2] = {toSpec(lpLastAccessTime), toSpec(lpLastWriteTime)};
  if (::futimens(f->fd(), times) != 0)
    return Fail(ErrorFromErrno(errno, f->host()));
  return TRUE;
}

// ---- whole files and folders ----

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  QString src, dest;
  if (!Host(lpExistingFileName, &src) || !Host(lpNewFileName, &dest))
    return FALSE;
  struct stat s, d;
  if (::stat(Enc(src).constData(), &s) != 0)
    return Fail(ErrorFromErrno(errno, src));
  if (::stat(Enc(dest).constData(), &d) == 0) {
    if (bFailIfExists)
      return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(d.st_mode) || ReadOnlyFile(dest, d))
      return Fail(ERROR_ACCESS_DENIED);
    if (s.st_dev == d.st_dev && s.st_ino == d.st_ino)
      return Fail(ERROR_SHARING_VIOLATION);
    if (const DWORD code = InUseCode(dest))
      return Fail(code);
  }
  if (const DWORD code = InUseCode(src, GENERIC_READ))
    return Fail(code);
  return CopyHostFile(src, dest);
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  QString src, dest;
  if (!Host(lpExistingFileName, &src) || !Host(lpNewFileName, &dest))
    return FALSE;
  struct stat s, d;
  if (::lstat(Enc(src).constData(), &s) != 0)
    return Fail(ErrorFromErrno(errno, src));
  bool destExists = ::lstat(Enc(dest).constData(), &d) == 0;
  if (destExists && s.st_dev == d.st_dev && s.st_ino == d.st_ino) {
    // A change of letter case only: take the new spelling of the last name.
    const QString given = win::FullPathName(FromW(lpNewFileName));
    const qsizetype cut = std::max(given.lastIndexOf(QLatin1Char('\\')), given.lastIndexOf(QLatin1Char('/')));
    dest = ParentOf(dest) + QLatin1Char('/') + given.mid(cut + 1);
    destExists = false;
  }
  if (destExists) {
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING))
      return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(d.st_mode) || ReadOnlyFile(dest, d))
      return Fail(ERROR_ACCESS_DENIED);
    if (const DWORD code = InUseCode(dest))
      return Fail(code);
  }
  if (const DWORD code = InUseCode(src))
    return Fail(code);
  if (::rename(Enc(src).constData(), Enc(dest).constData()) != 0) {
    const int e = errno;
    if (e != EXDEV)
      return Fail(ErrorFromErrno(e, dest));
    if (!(dwFlags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(s.st_mode))
      return Fail(ERROR_NOT_SAME_DEVICE);
    if (!CopyHostFile(src, dest))
      return FALSE;
    ::unlink(Enc(src).constData());
  }
  win::InvalidatePathCache(ParentOf(src));
  win::InvalidatePathCache(ParentOf(dest));
  win::InvalidatePathCache(src);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  QString host;
  if (!Host(lpFileName, &host))
    return FALSE;
  struct stat st;
  if (::lstat(Enc(host).constData(), &st) != 0)
    return Fail(ErrorFromErrno(errno, host));
  if (S_ISDIR(st.st_mode) || ReadOnlyFile(host, st))
    return Fail(ERROR_ACCESS_DENIED);
  if (const DWORD code = InUseCode(host))
    return Fail(code);
  if (::unlink(Enc(host).constData()) != 0)
    return Fail(ErrorFromErrno(errno, host));
  win::InvalidatePathCache(ParentOf(host));
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  QString host;
  if (!Host(lpPathName, &host))
    return FALSE;
  if (::mkdir(Enc(host).constData(), 0777) != 0)
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, host));
  win::InvalidatePathCache(ParentOf(host));
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  QString host;
  if (!Host(lpPathName, &host))
    return FALSE;
  struct stat st;
  if (::lstat(Enc(host).constData(), &st) != 0)
    return Fail(ErrorFromErrno(errno, host));
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder stands for a junction: removing it removes the link only.
    struct stat target;
    if (::stat(Enc(host).constData(), &target) != 0 || !S_ISDIR(target.st_mode))
      return Fail(ERROR_DIRECTORY);
    if (::unlink(Enc(host).constData()) != 0)
      return Fail(ErrorFromErrno(errno, host));
  } else {
    if (!S_ISDIR(st.st_mode))
      return Fail(ERROR_DIRECTORY);
    if (AttributesOf(host, st) & FILE_ATTRIBUTE_READONLY)
      return Fail(ERROR_ACCESS_DENIED);
    if (::rmdir(Enc(host).constData()) != 0)
      return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno, host));
  }
  win::InvalidatePathCache(ParentOf(host));
  win::InvalidatePathCache(host);
  return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  const QString full = win::FullPathName(FromW(lpFileName));
  if (full.isEmpty()) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  const DWORD n = DWORD(full.size());
  if (!lpBuffer || nBufferLength < n + 1)
    return n + 1;
  std::copy_n(reinterpret_cast<const WCHAR*>(full.utf16()), n, lpBuffer);
  lpBuffer[n] = 0;
  if (lpFilePart) {
    const qsizetype cut = std::max(full.lastIndexOf(QLatin1Char('\\')), full.lastIndexOf(QLatin1Char('/')));
    *lpFilePart = cut + 1 < full.size() ? lpBuffer + cut + 1 : nullptr;
  }
  return n;
}

// ---- times ----

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime)
    return Fail(ERROR_INVALID_PARAMETER);
  const std::int64_t v = win::FileTimeToInt(*lpFileTime);
  const time_t secs = time_t((v - kUnixEpochAsFileTime) / 10000000);
  struct tm local;
  if (!::localtime_r(&secs, &local))
    return Fail(ERROR_INVALID_PARAMETER);
  *lpLocalFileTime = win::FileTimeFromInt(v + std::int64_t(local.tm_gmtoff) * 10000000LL);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
  if (!lpFileTime || !lpSystemTime || win::FileTimeToInt(*lpFileTime) < 0)
    return Fail(ERROR_INVALID_PARAMETER);
  const std::int64_t v = win::FileTimeToInt(*lpFileTime);
  const std::int64_t days = v / 864000000000LL;
  const std::int64_t rest = v % 864000000000LL;
  SYSTEMTIME t;
  t.wDayOfWeek = WORD((days + 1) % 7);   // 1601-01-01 was a Monday
  // Civil date (proleptic Gregorian) from days counted from 0000-03-01.
  const std::int64_t z = days + 584694;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  t.wYear = WORD(year);
  t.wMonth = WORD(month);
  t.wDay = WORD(day);
  t.wHour = WORD(rest / 36000000000LL);
  t.wMinute = WORD(rest / 600000000LL % 60);
  t.wSecond = WORD(rest / 10000000LL % 60);
  t.wMilliseconds = WORD(rest / 10000LL % 1000);
  *lpSystemTime = t;
  return TRUE;
}

BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, WORD* lpFatDate, WORD* lpFatTime) {
  SYSTEMTIME t;
  if (!lpFatDate || !lpFatTime || !FileTimeToSystemTime(lpFileTime, &t))
    return Fail(ERROR_INVALID_PARAMETER);
  if (t.wYear < 1980 || t.wYear > 2107)
    return Fail(ERROR_INVALID_PARAMETER);
  *lpFatDate = WORD((t.wYear - 1980) << 9 | t.wMonth << 5 | t.wDay);
  *lpFatTime = WORD(t.wHour << 11 | t.wMinute << 5 | t.wSecond / 2);
  return TRUE;
}
