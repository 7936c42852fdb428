// The file calls over the system tree: paths, attributes, whole files and folders. Find
// handles live in fileapi_find.cpp, file handles in fileapi_handles.cpp, the share table in
// fileapi_share.cpp and time conversions in fileapi_times.cpp.
#include "platform/win/fileapi.h"

#include "platform/win/attributes.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi_internal.h"
#include "platform/win/hostfs.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win::files {

// Sets the thread's last error and returns FALSE, so every failure path can end in a single
// `return Fail(code)`.
BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Text before the last "/": "/a/b" gives "/a", while "/a" (slash at index 0) and a name with no
// slash at all (index -1) both give "/".
QString ParentOf(const QString& hostPath) {
  const qsizetype i = hostPath.lastIndexOf(QLatin1Char('/'));
  return i <= 0 ? QStringLiteral("/") : hostPath.left(i);
}

// Text after the last "/"; with no slash lastIndexOf gives -1, so the whole string comes back, and
// a trailing "/" gives an empty leaf.
QString LeafOf(const QString& hostPath) { return hostPath.mid(hostPath.lastIndexOf(QLatin1Char('/')) + 1); }

DWORD ErrorFromErrno(int e, const QString& hostPath) {
  switch (e) {
    // ENOENT is split the way Windows splits it: if the parent exists as a real folder (lstat, so
    // a link to a folder does not count), only the leaf is missing and the code is
    // ERROR_FILE_NOT_FOUND; otherwise a folder on the way is missing and it is
    // ERROR_PATH_NOT_FOUND.
    case ENOENT: {
      struct stat st;
      return win::LstatHost(ParentOf(hostPath), &st) && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                            : ERROR_PATH_NOT_FOUND;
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
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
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
    // Any errno not listed above becomes ERROR_ACCESS_DENIED.
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Turns a caller's wide name into a host path; a null or empty name, or one HostPathOf cannot
// place (empty result), fails with ERROR_PATH_NOT_FOUND, and success leaves the last error
// untouched.
bool Host(LPCWSTR name, QString* host) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  *host = win::HostPathOf(FromWide(name));
  if (host->isEmpty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// Exact string comparison against "/" and each mapped drive's host root, so a spelling with a
// trailing "/" does not match.
bool IsDriveRoot(const QString& host) {
  if (host == QLatin1String("/"))
    return true;
  for (const win::DriveMapping& d : win::Machine().drives)
    if (d.hostRoot == host)
      return true;
  return false;
}

// "X:\a\b" that FullPathName would give back as it is: no "/", ".", ".." or names ending in
// a dot or a space.
bool IsFullWindowsPath(const QString& p) {
  // The first three characters must be an ASCII letter, ":" and "\": "C:\a" passes, "C:a", "C:/a"
  // and a non-ASCII letter fail.
  if (p.size() < 3 || p.at(1) != QLatin1Char(':') || p.at(2) != QLatin1Char('\\') || p.at(0).unicode() >= 128 ||
      !p.at(0).isLetter())
    return false;
  const QChar* c = p.constData();
  // Scanning from the first "\", a "." or " " just before a "\" or at the end rejects the path, so
  // "C:\.\b", "C:\..", "C:\a." and "C:\a \b" all fail while "C:\a.b" and "C:\" pass.
  for (qsizetype i = 2; i < p.size(); ++i) {
    const char16_t u = c[i].unicode();
    if (u == u'/')
      return false;
    if ((u == u'.' || u == u' ') && (i + 1 == p.size() || c[i + 1] == QLatin1Char('\\')))
      return false;
  }
  return true;
}

FILETIME FromTimespec(const timespec& t) { return win::FileTimeFromUnix(t.tv_sec, t.tv_nsec); }

// Birth time from statx: through the descriptor (AT_EMPTY_PATH) when one is given, else by path
// without following a final link.
FILETIME CreationTime(const QString& host, const struct stat& st, int fd) {
  struct statx sx;
  const int r = fd >= 0 ? ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx)
                        : ::statx(AT_FDCWD, NativeName(host).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx);
  // When statx fails or the file system does not report a birth time (STATX_BTIME absent from the
  // mask), the modification time stands in.
  if (r == 0 && (sx.stx_mask & STATX_BTIME))
    return win::FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  return FromTimespec(st.st_mtim);
}

// Builds Windows attributes from a mode and the stored bits (masked to kStorableBits). A link adds
// REPARSE_POINT, and a folder or link to a folder adds DIRECTORY. Example: a regular file with
// mode 0444 and nothing stored gives READONLY (0x1); mode 0644 gives 0, which becomes NORMAL.
DWORD ComposeAttributes(mode_t mode, bool linkToFolder, DWORD stored) {
  DWORD a = S_ISLNK(mode) ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
  stored &= kStorableBits;
  if (S_ISDIR(mode) || linkToFolder) {
    a |= FILE_ATTRIBUTE_DIRECTORY | stored;
  } else {
    a |= stored;   // holds read-only only on ntfs-3g
    // Links are skipped because their own permission bits say nothing about writability.
    if (!S_ISLNK(mode) && !(mode & S_IWUSR))
      a |= FILE_ATTRIBUTE_READONLY;
  }
  // An empty set is reported as FILE_ATTRIBUTE_NORMAL, never as 0.
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// `st` describes the entry itself; for a link, the target is stat'ed (following links) only to
// learn whether it is a folder.
DWORD AttributesOf(const QString& host, const struct stat& st) {
  struct stat target;
  const bool linkToFolder =
      S_ISLNK(st.st_mode) && ::stat(NativeName(host).constData(), &target) == 0 && S_ISDIR(target.st_mode);
  const bool folder = S_ISDIR(st.st_mode) || linkToFolder;
  // Non-folders fall back to ARCHIVE when StoredAttributes has nothing of its own; folders fall
  // back to 0.
  return ComposeAttributes(st.st_mode, linkToFolder, win::StoredAttributes(host, folder ? 0 : FILE_ATTRIBUTE_ARCHIVE, -1, std::uint64_t(st.st_dev)));
}


// Only regular files count: read-only when the owner write bit is clear, or when the stored
// attributes (fallback 0) carry READONLY; folders and links are never read-only here.
bool ReadOnlyFile(const QString& host, const struct stat& st) {
  return S_ISREG(st.st_mode) &&
         (!(st.st_mode & S_IWUSR) || (win::StoredAttributes(host, 0, -1, std::uint64_t(st.st_dev)) & FILE_ATTRIBUTE_READONLY));
}


}  // namespace win::files

using namespace win::files;

namespace {

// A new, empty, private file beside `leaf` in the open folder; its name in `name`.
int TemporaryBeside(int folderFd, QByteArray* name) {
  // Only a name clash (EEXIST) leads to another try; any other failure returns -1 at once with
  // errno set, and 100 clashes in a row also return -1.
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = ".qx-copy-" + QByteArray::number(quint64(::getpid())) + '-' +
            QByteArray::number(quint64(std::random_device()()), 36);
    // O_EXCL with O_NOFOLLOW never reuses an existing entry or writes through a link at that name;
    // 0600 keeps the file private until the later fchmod.
    const int fd = ::openat(folderFd, name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

// Copies a regular file to `dest` through a temporary file beside it.
BOOL CopyHostFile(const QString& src, const QString& dest) {
  // With O_NONBLOCK, opening a FIFO does not wait for a writer; the fstat check below then refuses
  // anything that is not a regular file.
  win::UniqueFd in(win::OpenHost(src, O_RDONLY | O_NONBLOCK));
  if (!in)
    return Fail(ErrorFromErrno(errno, src));
  struct stat st;
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(ERROR_ACCESS_DENIED);
  win::HostEntry target;
  QByteArray tmp;
  // The temporary is created in dest's own folder descriptor, so the final renameat stays within
  // one folder and one file system.
  win::UniqueFd out(target.open(dest) ? TemporaryBeside(target.folderFd(), &tmp) : -1);
  if (!out)
    return Fail(ErrorFromErrno(errno, dest));
  // Access and modification times are taken from the source before copying and applied to the copy
  // with futimens.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // The copy keeps the source's permissions and times, or it is not made.
  const bool ok = win::CopySparse(in.get(), out.get(), st.st_size) && ::fchmod(out.get(), st.st_mode & 07777) == 0 &&
                  ::futimens(out.get(), times) == 0 && ::fsync(out.get()) == 0;
  // errno is saved before the descriptors are closed, since closing may change it; it is used only
  // when `ok` is false.
  int e = errno;
  out.reset();
  in.reset();
  // The folder edit is opened before the rename and confirmed with added(false) only after the
  // rename succeeds; on failure the parent's path cache is invalidated instead.
  win::CachedFolderEdit edit(target.folderFd(), ParentOf(dest), LeafOf(dest));
  // renameat puts the finished copy in place in one step, replacing any existing dest; on failure
  // the temporary is unlinked, and the rename's errno is reported only when the copy itself
  // succeeded.
  if (!ok || ::renameat(target.folderFd(), tmp.constData(), target.folderFd(), target.leaf()) != 0) {
    if (ok)
      e = errno;
    ::unlinkat(target.folderFd(), tmp.constData(), 0);
    win::InvalidatePathCache(ParentOf(dest));
    return Fail(ErrorFromErrno(e, dest));
  }
  edit.added(false);
  // The source's stored attributes (fallback ARCHIVE) go to the copy with ARCHIVE always set; the
  // copied file stays in place even when this store reports failure.
  const DWORD stored = win::StoredAttributes(src, FILE_ATTRIBUTE_ARCHIVE);
  if (!win::StoreAttributes(dest, stored | FILE_ATTRIBUTE_ARCHIVE))
    return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}


}  // namespace

// ---- paths ----

namespace win {

// Example: "c:/a/./b/../c." gives prefix "C:\" and parts a, ., b, .., "c."; "." is skipped, ".."
// drops b and "c." is trimmed to c, so the result is "C:\a\c".
QString FullPathName(const QString& pathArg) {
  QString p = pathArg;
  // The "\\?\" and "//?/" prefixes are dropped before anything else; an empty remainder gives an
  // empty result.
  if (p.startsWith(QLatin1String("\\\\?\\")) || p.startsWith(QLatin1String("//?/")))
    p = p.mid(4);
  if (p.isEmpty())
    return {};
  QString prefix;
  QString rest;
  // Host paths skip the dot and space trimming below, and are rejoined with "/".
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
    // A rooted path with no drive is placed on C:.
    prefix = QStringLiteral("C:\\");
    rest = p;
  } else {
    // A relative path is joined to the current folder, written as a Windows path when the host
    // folder maps to one, else as the host path. The recursive call then normalises it in the
    // matching branch.
    const QString cwd = QDir::currentPath();
    const QString winCwd = WindowsPathFromHost(cwd);
    return FullPathName((winCwd.isEmpty() ? cwd : winCwd) + QLatin1Char('\\') + p);
  }
  rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
  // A trailing separator is kept only when the rest is longer than "\" and at least one name
  // survives: "C:\a\" stays "C:\a\", "C:\" stays "C:\".
  const bool trailing = rest.endsWith(QLatin1Char('\\')) && rest.size() > 1;
  QStringList out;
  for (QString part : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String("."))
      continue;
    // ".." at the root has nothing to drop and is ignored: "C:\..\a" gives "C:\a".
    if (part == QLatin1String("..")) {
      if (!out.isEmpty())
        out.removeLast();
      continue;
    }
    if (prefix != QLatin1String("/")) {
      // Trailing dots and spaces are trimmed, so a name made only of them, such as "...",
      // vanishes.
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

// A path that is already full and plain skips normalisation and maps directly; trailing "/" is
// trimmed down to no less than "/". An empty result comes from FullPathName's refusals (network or
// drive-relative paths).
QString HostPathOf(const QString& path) {
  if (files::IsFullWindowsPath(path)) {
    QString host = HostPathFromWindows(path);
    while (host.size() > 1 && host.endsWith(QLatin1Char('/')))
      host.chop(1);
    return host;
  }
  const QString full = FullPathName(path);
  if (full.isEmpty())
    return {};
  // Host paths are resolved starting from "/" through ResolveHostPath; Windows paths go through
  // the drive mapping.
  if (full.startsWith(QLatin1Char('/'))) {
    QString r = ResolveHostPath(QStringLiteral("/"), full);
    return r;
  }
  QString host = HostPathFromWindows(full);
  while (host.size() > 1 && host.endsWith(QLatin1Char('/')))
    host.chop(1);
  return host;
}


// Goes through GetFileAttributesW, so any failure counts as false and leaves that call's last
// error; a folder, or a link to one, also gives false.
bool FileExists(const QString& path) {
  const DWORD a = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.utf16()));
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const QString& path) {
  const DWORD a = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.utf16()));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}


// Uses lstat, so a link's own identity is returned; failure gives the default value, which known()
// reports as unknown.
FileIdentity IdentityOf(const QString& path) {
  const QString host = HostPathOf(path);
  struct stat st;
  if (host.isEmpty() || !LstatHost(host, &st))
    return {};
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

}  // namespace win

// lstat describes a link itself; AttributesOf then adds DIRECTORY when its target is a folder.
DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  QString host;
  if (!Host(lpFileName, &host))
    return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (!win::LstatHost(host, &st)) {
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
  if (!win::LstatHost(host, &st))
    return Fail(ErrorFromErrno(errno, host));
  WIN32_FILE_ATTRIBUTE_DATA d;
  d.dwFileAttributes = AttributesOf(host, st);
  d.ftCreationTime = CreationTime(host, st, -1);
  d.ftLastAccessTime = FromTimespec(st.st_atim);
  d.ftLastWriteTime = FromTimespec(st.st_mtim);
  // Folders and links keep size 0 from the struct's defaults. A 5 GiB file (0x140000000) splits
  // into high 1 and low 0x40000000.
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
  if (!win::LstatHost(host, &st))
    return Fail(ErrorFromErrno(errno, host));
  const DWORD bits = dwFileAttributes & kStorableBits;
  // Setting read-only clears every write bit, while clearing it restores only the owner's: 0664
  // becomes 0444, then 0644. chmod runs only when the permission bits actually change.
  if (S_ISREG(st.st_mode)) {
    // Read-only is the write permission; a folder keeps its permissions and stores the bit.
    const mode_t mode = (bits & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                                         : (st.st_mode | S_IWUSR);
    if ((mode & 07777) != (st.st_mode & 07777) && !win::ChmodHost(host, mode & 07777))
      return Fail(ErrorFromErrno(errno, host));
  }
  // NTFS keeps read-only itself (ntfs-3g's modes say nothing); the side store never holds it for files.
  const DWORD target =
      S_ISDIR(st.st_mode) || win::HasNtfsAttribute(host) ? bits : (bits & ~FILE_ATTRIBUTE_READONLY);
  // For a folder, or a file with an NTFS attribute, the stored target keeps READONLY; for other
  // files the permission bits carry it instead.
  const DWORD fallback = S_ISDIR(st.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  // The store is written only when its current storable bits differ from the target.
  if ((win::StoredAttributes(host, fallback, -1, std::uint64_t(st.st_dev)) & kStorableBits) != target && !win::StoreAttributes(host, target))
    return Fail(ERROR_ACCESS_DENIED);
  return TRUE;
}


// ---- whole files and folders ----

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  // StatHost follows links on both sides. A failed dest stat other than ELOOP counts as "no
  // destination" and the copy proceeds.
  QString src, dest;
  if (!Host(lpExistingFileName, &src) || !Host(lpNewFileName, &dest))
    return FALSE;
  struct stat s, d;
  if (!win::StatHost(src, &s))
    return Fail(ErrorFromErrno(errno, src));
  if (win::StatHost(dest, &d)) {
    if (bFailIfExists)
      return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(d.st_mode) || ReadOnlyFile(dest, d))
      return Fail(ERROR_ACCESS_DENIED);
    // The same device and inode means source and dest are one file (the same name or a hard link),
    // which is refused as a sharing violation.
    if (s.st_dev == d.st_dev && s.st_ino == d.st_ino)
      return Fail(ERROR_SHARING_VIOLATION);
    if (const DWORD code = InUseCode(dest))
      return Fail(code);
  } else if (errno == ELOOP) {
    return Fail(ERROR_CANT_RESOLVE_FILENAME);
  }
  // The source is checked with GENERIC_READ; any nonzero code from InUseCode is returned as the
  // failure.
  if (const DWORD code = InUseCode(src, GENERIC_READ))
    return Fail(code);
  return CopyHostFile(src, dest);
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  QString src, dest;
  if (!Host(lpExistingFileName, &src) || !Host(lpNewFileName, &dest))
    return FALSE;
  win::HostEntry from, to;
  struct stat s, d;
  if (!from.open(src) || !from.stat(&s))
    return Fail(ErrorFromErrno(errno, src));
  if (!to.open(dest))
    return Fail(ErrorFromErrno(errno, dest));
  bool destExists = to.stat(&d);
  // When dest resolves to the source's own device and inode, the last name is taken from the
  // caller's spelling and the move goes on as onto a new name. Example: "C:\a\file.txt" to
  // "C:\a\FILE.TXT" renames to ".../FILE.TXT".
  if (destExists && s.st_dev == d.st_dev && s.st_ino == d.st_ino) {
    // A change of letter case only: take the new spelling of the last name.
    const QString given = win::FullPathName(FromWide(lpNewFileName));
    const qsizetype cut = std::max(given.lastIndexOf(QLatin1Char('\\')), given.lastIndexOf(QLatin1Char('/')));
    dest = ParentOf(dest) + QLatin1Char('/') + given.mid(cut + 1);
    if (!to.open(dest))
      return Fail(ErrorFromErrno(errno, dest));
    destExists = false;
  }
  // A real existing dest needs MOVEFILE_REPLACE_EXISTING, must not be a folder or read-only file,
  // and must not be in use.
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
  win::CachedFolderEdit leaving(from.folderFd(), ParentOf(src), LeafOf(src));
  // Within one folder the arrival is a second change of the same listing: it is taken only
  // after the leaving one, else it would find the listing's time moved and drop it.
  const bool sameFolder = ParentOf(src) == ParentOf(dest);
  std::optional<win::CachedFolderEdit> arriving;
  if (!sameFolder)
    arriving.emplace(to.folderFd(), ParentOf(dest), LeafOf(dest));
  // Only EXDEV may fall back to copying, and only with MOVEFILE_COPY_ALLOWED and a regular source;
  // then the source is unlinked after a successful copy, with that unlink's result ignored.
  if (::renameat(from.folderFd(), from.leaf(), to.folderFd(), to.leaf()) != 0) {
    const int e = errno;
    if (e != EXDEV)
      return Fail(ErrorFromErrno(e, dest));
    if (!(dwFlags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(s.st_mode))
      return Fail(ERROR_NOT_SAME_DEVICE);
    if (!CopyHostFile(src, dest))
      return FALSE;
    ::unlinkat(from.folderFd(), from.leaf(), 0);
  }
  // Both folder edits are recorded only after the move has succeeded; the arriving one says
  // whether a folder arrived.
  leaving.removed();
  if (sameFolder)
    arriving.emplace(to.folderFd(), ParentOf(dest), LeafOf(dest));
  arriving->added(S_ISDIR(s.st_mode));
  return TRUE;
}

namespace {

// Deletes a file (a link itself, never its target) on its folder's descriptor; with `expected`,
// only while the path still names that file.
BOOL DeleteHostFile(const QString& host, const win::FileIdentity* expected) {
  // The identity check runs first, so a swapped entry is refused with ERROR_FILE_INVALID before
  // any other check can apply.
  win::HostEntry entry;
  struct stat st;
  if (!entry.open(host) || !entry.stat(&st))
    return Fail(ErrorFromErrno(errno, host));
  if (expected && expected->known() && (std::uint64_t(st.st_dev) != expected->device ||
                                        std::uint64_t(st.st_ino) != expected->inode)) {
    win::DebugLine(QStringLiteral("***Refused: not the file that was found, ") + host);
    return Fail(ERROR_FILE_INVALID);
  }
  // Folders and read-only regular files are refused; a link's read-only state is never consulted.
  if (S_ISDIR(st.st_mode) || ReadOnlyFile(host, st))
    return Fail(ERROR_ACCESS_DENIED);
  // A link holds no lock of its own (and is never opened through).
  if (const DWORD code = S_ISLNK(st.st_mode) ? DWORD(ERROR_SUCCESS) : InUseCode(entry))
    return Fail(code);
  win::CachedFolderEdit edit(entry.folderFd(), ParentOf(host), LeafOf(host));
  if (::unlinkat(entry.folderFd(), entry.leaf(), 0) != 0)
    return Fail(ErrorFromErrno(errno, host));
  edit.removed();
  return TRUE;
}

}  // namespace

BOOL DeleteFileW(LPCWSTR lpFileName) {
  QString host;
  if (!Host(lpFileName, &host))
    return FALSE;
  return DeleteHostFile(host, nullptr);
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  QString host;
  if (!Host(lpPathName, &host))
    return FALSE;
  win::HostEntry entry;
  if (!entry.open(host))
    return Fail(ErrorFromErrno(errno, host));
  win::CachedFolderEdit edit(entry.folderFd(), ParentOf(host), LeafOf(host));
  // 0777 is reduced by the process umask; EEXIST becomes ERROR_ALREADY_EXISTS rather than the
  // ERROR_FILE_EXISTS that ErrorFromErrno would give.
  if (::mkdirat(entry.folderFd(), entry.leaf(), 0777) != 0)
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, host));
  edit.added(true);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  QString host;
  if (!Host(lpPathName, &host))
    return FALSE;
  win::HostEntry entry;
  struct stat st;
  if (!entry.open(host) || !entry.stat(&st))
    return Fail(ErrorFromErrno(errno, host));
  win::CachedFolderEdit edit(entry.folderFd(), ParentOf(host), LeafOf(host));
  // The folder edit is opened before either kind of removal and confirmed only after the unlink
  // succeeds.
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder stands for a junction: removing it removes the link only.
    struct stat target;
    // fstatat with flag 0 follows the link; a link to a file, or one whose target is gone, is
    // refused with ERROR_DIRECTORY.
    if (::fstatat(entry.folderFd(), entry.leaf(), &target, 0) != 0 || !S_ISDIR(target.st_mode))
      return Fail(ERROR_DIRECTORY);
    if (::unlinkat(entry.folderFd(), entry.leaf(), 0) != 0)
      return Fail(ErrorFromErrno(errno, host));
  } else {
    // A drive's root is never removed; a folder whose attributes include read-only is refused
    // before rmdir is tried.
    if (!S_ISDIR(st.st_mode) || entry.isRoot())
      return Fail(ERROR_DIRECTORY);
    if (AttributesOf(host, st) & FILE_ATTRIBUTE_READONLY)
      return Fail(ERROR_ACCESS_DENIED);
    // POSIX lets rmdir report a non-empty folder as EEXIST or ENOTEMPTY, and both end as
    // ERROR_DIR_NOT_EMPTY.
    if (::unlinkat(entry.folderFd(), entry.leaf(), AT_REMOVEDIR) != 0)
      return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno, host));
  }
  edit.removed();
  return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  const QString full = win::FullPathName(FromWide(lpFileName));
  if (full.isEmpty()) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  // For "C:\a\b", n is 6: a buffer of 6 or fewer, or none at all, gets 7 back (the size needed
  // with the terminator) and no last error; a buffer of 7 gets the text and 6.
  const DWORD n = DWORD(full.size());
  if (!lpBuffer || nBufferLength < n + 1)
    return n + 1;
  std::copy_n(reinterpret_cast<const WCHAR*>(full.utf16()), n, lpBuffer);
  lpBuffer[n] = 0;
  // The file part points just after the last separator; it is null when the path ends in one, as
  // with "C:\" or "C:\a\".
  if (lpFilePart) {
    const qsizetype cut = std::max(full.lastIndexOf(QLatin1Char('\\')), full.lastIndexOf(QLatin1Char('/')));
    *lpFilePart = cut + 1 < full.size() ? lpBuffer + cut + 1 : nullptr;
  }
  return n;
}


namespace win {

// Same rules and codes as DeleteFileW, plus the identity check inside DeleteHostFile when
// `expected` is known.
BOOL DeleteFileIfSame(const QString& path, const FileIdentity& expected) {
  QString host;
  if (!Host(reinterpret_cast<LPCWSTR>(path.utf16()), &host))
    return FALSE;
  return DeleteHostFile(host, &expected);
}

}  // namespace win
