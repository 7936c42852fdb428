#pragma once
// What the units of the file calls share (fileapi*.cpp only).
#include "platform/win/fileapi.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <ctime>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

namespace win {
class HostEntry;
}

namespace win::files {

constexpr DWORD kStorableBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// How long a run of files may use a folder it holds before it resolves the folder again.
constexpr std::int64_t kProveEveryNs = 50'000'000;
inline std::int64_t MonotonicNs() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The folder a run of files holds: the Windows folder resolved and opened as a folder (never
// through a link); null when it cannot be.
std::unique_ptr<win::HostEntry> OpenRunFolder(QStringView windowsFolder, QString* windows, QString* host);

inline QString FromWide(LPCWSTR s) { return s ? QString::fromUtf16(s) : QString(); }
inline QByteArray NativeName(const QString& p) { return QFile::encodeName(p); }

BOOL Fail(DWORD code);
QString ParentOf(const QString& hostPath);
QString LeafOf(const QString& hostPath);
// The Windows code of a failed POSIX call on `hostPath`.
DWORD ErrorFromErrno(int e, const QString& hostPath);
// Host path of an argument, with the last error set when there is none.
bool Host(LPCWSTR name, QString* host);
bool IsDriveRoot(const QString& host);
// "X:\a\b" that FullPathName would give back as it is (nothing to normalise).
bool IsFullWindowsPath(const QString& path);
FILETIME FromTimespec(const timespec& t);
FILETIME CreationTime(const QString& host, const struct stat& st, int fd);
// Windows attributes from the file's type and mode and the bits stored beside it.
DWORD ComposeAttributes(mode_t mode, bool linkToFolder, DWORD stored);
// The Windows attributes of a host path whose lstat is `st`.
DWORD AttributesOf(const QString& host, const struct stat& st);
// The read-only attribute of a file: no write permission, or (ntfs-3g, whose modes say
// nothing) the NTFS attribute.
bool ReadOnlyFile(const QString& host, const struct stat& st);

// A handle of CreateFileW's kind over an open descriptor (taken over, closed with the handle);
// INVALID_HANDLE_VALUE with the last error set when the share table refuses it.
HANDLE NewFileHandle(int fd, const struct stat& st, DWORD access, DWORD share, const QString& host);

// ---- share modes of our own handles, and locks of other processes (fileapi_share.cpp)

using FileKey = std::pair<dev_t, ino_t>;
inline bool Reads(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL); }
inline bool Writes(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL); }
inline bool Deletes(DWORD access) { return access & (DELETE | GENERIC_ALL); }
// Records an open of `owner` unless it conflicts with an open handle (then false).
bool RegisterOpen(const FileKey& key, const void* owner, DWORD access, DWORD share);
void UnregisterOpen(const FileKey& key, const void* owner);
// Whether another process holds a record lock or a flock on the open file. `closedNext`: the
// caller closes the descriptor right after (which also drops the probe's own flock).
bool LockedByOtherProcess(int fd, bool closedNext = false);
// Whether a path may be removed or renamed now (or, with GENERIC_READ, read by a copy): no
// handle of ours that refuses it, and for removal no lock of another program.
DWORD InUseCode(const QString& host, DWORD access = DELETE);
// The same for a file this process has open (`fd`, lstat `st`), which the caller closes right
// after.
DWORD InUseCodeOfFileClosedNext(int fd, const struct stat& st, DWORD access = DELETE);
// The same for an entry whose folder is already open (the folder is not resolved again).
DWORD InUseCode(const win::HostEntry& entry, DWORD access = DELETE);

}  // namespace win::files
