#pragma once
// Windows paths over the system tree: "C:\Users\x" resolves, letter case ignored, to the
// host path below the folder that the machine settings give drive C:.
#include <QString>

namespace win {

// Resolves `relative` ("/" or "\" separated) below the host folder `base`, matching each
// existing component without regard to case (an exact match wins). Components that do not
// exist are kept as given, so the result can name a file that is about to be created.
// Folder listings are cached; a name missing from a cached listing re-reads the folder when
// it changed since.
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

// Upper-cases a name code unit by code unit, as NTFS compares names.
QString UpcaseName(const QString& name);

}  // namespace win
