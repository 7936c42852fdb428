#pragma once
// Windows paths over the system tree: "C:\Users\x" resolves, letter case ignored, to the
// host path below the folder that the machine settings give drive C:.
#include <QString>

#include <cstdint>
#include <ctime>

namespace win {

// Resolves `relative` ("/" or "\" separated) below the host folder `base`, matching each
// existing component without regard to case (an exact match wins). Components that do not
// exist are kept as given, so the result can name a file that is about to be created. Links
// are never entered (what follows one is kept as given), and host names that Windows cannot
// hold are never matched.
// Folder listings are cached. A cached answer is proved fresh by the change time (ns) of the
// folder it came from; when that moved (or the path no longer resolves) every folder of the
// path is checked and changed ones are read again.
QString ResolveHostPath(const QString& base, const QString& relative);

// "C:\Windows\x" -> host path; empty when the drive is not mapped or the path is not absolute.
// Accepts "\\?\" prefixes and "/" separators. While the calling thread's WOW64 file-system
// redirection is active, System32 (but for its exempt folders) is SysWOW64.
QString HostPathFromWindows(const QString& windowsPath);

// Host path below a mapped drive -> "C:\..." (backslashes); empty when it is under no drive.
QString WindowsPathFromHost(const QString& hostPath);

// Drops whatever the resolver cached (called when the machine changes).
void InvalidatePathCache();
// Drops the cached listing of one host folder (called after a change inside it).
void InvalidatePathCache(const QString& hostFolder);

// The layer's own change of one entry in a cached folder updates that entry instead of
// dropping the listing. Construct it before the change (it reads the folder's change time
// through the open folder), call added()/removed() after it succeeded.
class CachedFolderEdit final {
 public:
  CachedFolderEdit(int folderFd, const QString& folderHostPath, const QString& name);
  void added(bool isFolder);
  void removed();

 private:
  void apply(int change);
  int fd_;
  QString folder_;
  QString name_;
  timespec before_{};
  bool known_ = false;
};

// Counters of the resolver, for tests and benchmarks.
struct PathCacheStats {
  std::uint64_t folderReads = 0;      // folder listings read from the host (cache and find calls)
  std::uint64_t freshnessChecks = 0;  // change-time checks of cached folders
  std::uint64_t resets = 0;           // whole-cache drops (the machine changed)
};
PathCacheStats PathCacheStatistics();
// Counts one folder listing read outside the cache (the find calls).
void CountFolderRead();

// The folder with a trailing "\" (one already there, or a "/", is kept); "" stays "" so that
// an unknown folder never becomes the drive root.
QString WithBackslash(const QString& folder);

// Whether a name taken from data can stand as one component of a Windows path and mean just
// that entry of its folder: not empty, at most 255 code units, not "." or "..", none of
// "\ / : * ? " < > |", no control character, and no trailing point or blank (Windows drops
// those, so "Default." would open "Default").
bool IsPlainWindowsName(const QString& name);

// Upper-cases a name code unit by code unit, as NTFS compares names.
QString UpcaseName(const QString& name);

}  // namespace win
