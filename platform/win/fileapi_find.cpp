// Enumeration of the file calls: Windows masks and the find handles.
#include "platform/win/attributes.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi_internal.h"
#include "platform/win/hostfs.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace win::files;

namespace {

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
  bool folderOnly = false;   // listed only in case it is a folder (it does not match the mask)
};

// What a listing keeps: the names the mask matches, the folders among them, or the names
// the mask matches and every folder.
enum class Pick : std::uint8_t { Matching, Folders, MatchingOrFolder };

class FindObject final : public win::KernelObject {
 public:
  QString folder;
  win::UniqueFd dirFd;
  bool ntfs = false;
  bool storedAttributes = true;   // read the hidden and system bits (a deep walk does not)
  std::vector<FoundEntry> entries;
  std::size_t next = 0;
  win::FileIdentity last;   // of the entry handed out last
};

// Fills the find data of the next entry that still exists; false at the end.
bool NextFound(FindObject* f, WIN32_FIND_DATAW* out) {
  while (f->next < f->entries.size()) {
    const FoundEntry& e = f->entries[f->next++];
    const bool dot = e.name == QLatin1String(".") || e.name == QLatin1String("..");
    struct statx sx;
    const QByteArray rel = dot ? QByteArray(".") : NativeName(e.name);
    if (::statx(f->dirFd.get(), rel.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
      continue;
    if (e.folderOnly && !S_ISDIR(sx.stx_mode))
      continue;
    // Written in place: a whole find record is 600 bytes, most of them the name's room.
    WIN32_FIND_DATAW& d = *out;
    d.dwReserved0 = 0;
    d.dwReserved1 = 0;
    d.nFileSizeHigh = d.nFileSizeLow = 0;
    d.cAlternateFileName[0] = 0;
    struct stat target;
    const bool linkToFolder = S_ISLNK(sx.stx_mode) && ::fstatat(f->dirFd.get(), rel.constData(), &target, 0) == 0 &&
                              S_ISDIR(target.st_mode);
    if (S_ISLNK(sx.stx_mode))
      d.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
    const bool folder = S_ISDIR(sx.stx_mode) || linkToFolder;
    const std::uint64_t dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    f->last = {dev, sx.stx_ino};
    const std::int64_t ctime = std::int64_t(sx.stx_ctime.tv_sec) * 1000000000 + sx.stx_ctime.tv_nsec;
    const DWORD fallback = folder ? 0 : FILE_ATTRIBUTE_ARCHIVE;
    DWORD stored = fallback;
    if (f->storedAttributes && !win::RememberedAttributes(dev, sx.stx_ino, ctime, fallback, &stored))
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
    d.cFileName[n] = 0;
    return true;
  }
  return false;
}

HANDLE StartFindIn(const QString& folder, const QString& maskText, WIN32_FIND_DATAW* data, Pick pick,
                   bool storedAttributes = true);

HANDLE StartFind(const QString& pathArg, WIN32_FIND_DATAW* data, Pick pick) {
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
  return StartFindIn(folder, maskText, data, pick);
}

// The listing of a host folder already resolved.
HANDLE StartFindIn(const QString& folder, const QString& maskText, WIN32_FIND_DATAW* data, Pick pick,
                   bool storedAttributes) {
  const bool foldersOnly = pick == Pick::Folders;
  DIR* dir = win::OpenHostDir(folder);
  if (!dir) {
    SetLastError(errno == ENOTDIR         ? ERROR_DIRECTORY
                 : errno == ELOOP         ? ERROR_CANT_RESOLVE_FILENAME
                 : errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE
                 : errno == EACCES        ? ERROR_ACCESS_DENIED
                                          : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  win::CountFolderRead();
  auto find = std::make_unique<FindObject>();
  find->folder = folder;
  find->dirFd.reset(::fcntl(::dirfd(dir), F_DUPFD_CLOEXEC, 0));
  find->storedAttributes = storedAttributes;
  find->ntfs = storedAttributes && win::HasNtfsAttribute(folder);
  const Mask mask(maskText);
  // "." and ".." answer every mask made of wildcards and dots only ("*", "*.*", "*.").
  const bool dotsMatch = std::all_of(maskText.begin(), maskText.end(), [](QChar c) {
    return c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('.');
  });
  if (!IsDriveRoot(folder) && dotsMatch && pick != Pick::MatchingOrFolder) {
    for (const char* dot : {".", ".."})
      find->entries.push_back({QLatin1String(dot), QLatin1String(dot)});
  }
  const std::size_t dots = find->entries.size();
  int skipped = 0;
  while (dirent* e = ::readdir(dir)) {
    const char* c = e->d_name;
    if (c[0] == '.' && (c[1] == 0 || (c[1] == '.' && c[2] == 0)))
      continue;
    // A host name Windows cannot hold ("a\\..\\b", "x:y") would parse as another path once
    // joined into one: such entries are never listed.
    if (!win::IsWindowsName(c)) {
      if (!skipped++)
        win::DebugLine(QStringLiteral("**Skipped a name that Windows cannot hold in ") + folder + QLatin1Char('/') +
                       QFile::decodeName(c));
      continue;
    }
    // The folder filter is advisory, as on Windows: entries whose type the directory does not
    // tell (and links, which may point at folders) are still looked at.
    if (foldersOnly && e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
      continue;
    // Entries that may be folders pass a MatchingOrFolder listing whatever their names.
    const bool mayBeFolder = e->d_type == DT_DIR || e->d_type == DT_UNKNOWN;
    // ASCII names are matched on their bytes; only matches become texts.
    const qsizetype len = qsizetype(std::strlen(c));
    bool ascii = mask.ascii;
    for (qsizetype i = 0; i < len && ascii; ++i)
      ascii = static_cast<unsigned char>(c[i]) < 0x80;
    FoundEntry f;
    const bool anyFolder = pick == Pick::MatchingOrFolder && mayBeFolder;
    if (ascii) {
      f.folderOnly = !mask.matches(c, len);
      if (f.folderOnly && !anyFolder)
        continue;
      f.name = QString::fromLatin1(c, len);
      f.upper = win::UpcaseName(f.name);
    } else {
      f.name = QFile::decodeName(c);
      f.upper = win::UpcaseName(f.name);
      f.folderOnly = !mask.matches(reinterpret_cast<const char16_t*>(f.upper.utf16()), f.upper.size());
      if (f.folderOnly && !anyFolder)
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


}  // namespace

namespace win {

bool WildcardCoreMatch(QStringView text, QStringView pattern) {
  return Mask::CoreOf(reinterpret_cast<const char16_t*>(text.utf16()), text.size(),
                      reinterpret_cast<const char16_t*>(pattern.utf16()), pattern.size());
}

bool MaskMatches(const QString& name, const QString& mask) {
  const QString upper = win::UpcaseName(name);
  return Mask(mask).matches(reinterpret_cast<const char16_t*>(upper.utf16()), upper.size());
}


void ForEachFound(const QString& pattern, bool basic, const std::function<void(const WIN32_FIND_DATAW&)>& each,
                  bool foldersOnly) {
  ForEachFound(pattern, basic, [&](const WIN32_FIND_DATAW& d, const FileIdentity&) { each(d); }, foldersOnly);
}

void ForEachFound(const QString& pattern, bool basic,
                  const std::function<void(const WIN32_FIND_DATAW&, const FileIdentity&)>& each, bool foldersOnly) {
  WIN32_FIND_DATAW d;
  const LPCWSTR p = reinterpret_cast<LPCWSTR>(pattern.utf16());
  HANDLE h = FindFirstFileExW(p, basic ? FindExInfoBasic : FindExInfoStandard, &d,
                              foldersOnly ? FindExSearchLimitToDirectories : FindExSearchNameMatch, nullptr,
                              basic ? FIND_FIRST_EX_LARGE_FETCH : 0);
  if (h == INVALID_HANDLE_VALUE)
    return;
  do {
    each(d, FoundIdentity(h));
  } while (FindNextFileW(h, &d));
  FindClose(h);
}


namespace {

void WalkIn(const QString& hostFolder, const QString& windowsFolder, const QString& mask,
            const std::function<void(const QString&, const WIN32_FIND_DATAW&, const FileIdentity&)>& eachFile,
            const std::function<bool(const WIN32_FIND_DATAW&)>& enter) {
  WIN32_FIND_DATAW d;
  HANDLE h = StartFindIn(hostFolder, mask, &d, Pick::MatchingOrFolder, false);
  if (h == INVALID_HANDLE_VALUE)
    return;
  QStringList subfolders;
  do {
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      eachFile(windowsFolder, d, FoundIdentity(h));
    else if (!(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && enter(d))
      subfolders.append(QString::fromUtf16(d.cFileName));
  } while (FindNextFileW(h, &d));
  FindClose(h);
  // The names come from the listing itself: the subfolders are opened below this folder
  // (still without passing a link), and no path is resolved again.
  for (const QString& name : subfolders)
    WalkIn(hostFolder + QLatin1Char('/') + name, windowsFolder + QLatin1Char('\\') + name, mask, eachFile, enter);
}

}  // namespace

void WalkFound(const QString& folder, const QString& mask,
               const std::function<void(const QString&, const WIN32_FIND_DATAW&, const FileIdentity&)>& eachFile,
               const std::function<bool(const WIN32_FIND_DATAW&)>& enter) {
  QString windows = folder;
  while (windows.endsWith(QLatin1Char('\\')))
    windows.chop(1);
  const QString host = HostPathOf(windows + QLatin1Char('\\'));
  if (host.isEmpty() || mask.isEmpty())
    return;
  WalkIn(host, windows, mask, eachFile, enter);
}

namespace {

// The length of the well-formed UTF-8 sequence at `p` (a lead byte of 0x80 or more), 0 if none.
int Utf8Run(const unsigned char* p) {
  const int n = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 && p[0] < 0xE0 ? 2 : 0;
  if (p[0] >= 0xF5)
    return 0;
  for (int i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80)
      return 0;
  return n;
}

}  // namespace

QStringList NamesWindowsCannotHold(const QString& folder) {
  QStringList out;
  const QString host = HostPathOf(folder);
  if (host.isEmpty())
    return out;
  DIR* d = OpenHostDir(host);
  if (!d)
    return out;
  CountFolderRead();
  while (const dirent* e = ::readdir(d)) {
    const char* c = e->d_name;
    if ((c[0] == '.' && (c[1] == 0 || (c[1] == '.' && c[2] == 0))) || IsWindowsName(c))
      continue;
    QString shown;
    const auto* u = reinterpret_cast<const unsigned char*>(c);
    for (std::size_t i = 0; u[i];) {
      const int run = u[i] >= 0x80 ? Utf8Run(u + i) : 0;
      if (run > 0) {
        shown += QString::fromUtf8(c + i, run);
        i += std::size_t(run);
        continue;
      }
      if (u[i] < 0x20 || u[i] >= 0x7F || u[i] == '%' || std::strchr("\\/:*?\"<>|", u[i]))
        shown += QLatin1Char('%') + QStringLiteral("%1").arg(uint(u[i]), 2, 16, QLatin1Char('0')).toUpper();
      else
        shown += QLatin1Char(char(u[i]));
      ++i;
    }
    out.append(shown);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

FileIdentity FoundIdentity(HANDLE hFindFile) {
  const auto f = ObjectAs<FindObject>(hFindFile);
  return f ? f->last : FileIdentity{};
}

}  // namespace win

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
  return StartFind(FromWide(lpFileName), static_cast<WIN32_FIND_DATAW*>(lpFindFileData),
                   fSearchOp == FindExSearchLimitToDirectories ? Pick::Folders : Pick::Matching);
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  return FindFirstFileExW(lpFileName, FindExInfoStandard, lpFindFileData, FindExSearchNameMatch, nullptr, 0);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  const auto f = win::ObjectAs<FindObject>(hFindFile);
  if (!f || !lpFindFileData)
    return Fail(ERROR_INVALID_HANDLE);
  if (!NextFound(f.get(), lpFindFileData))
    return Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  if (!win::ObjectAs<FindObject>(hFindFile))
    return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(hFindFile);
}

