#pragma once
// Files and folders of the Windows system tree, with the Windows calls' names, flags and
// result codes. Paths are Windows paths ("C:\Users\x", "\\?\C:\x") or host paths ("/opt/x",
// "\" read as "/"); names resolve without regard to letter case. Handles are kernel objects
// (CloseHandle frees them). Every failure sets the thread's last error.
#include "platform/win/sysinfo.h"   // MAX_PATH
#include "platform/win/winreg.h"    // DELETE
#include "platform/win/wintypes.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000Cu;

// Access, sharing, disposition and flags of CreateFileW.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x80;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x100;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

constexpr LONG ERROR_NOT_SAME_DEVICE = 17;
constexpr LONG ERROR_NEGATIVE_SEEK = 131;

struct SECURITY_ATTRIBUTES {
  DWORD nLength = 0;
  LPVOID lpSecurityDescriptor = nullptr;
  BOOL bInheritHandle = FALSE;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  DWORD dwReserved0 = 0;   // reparse tag of a reparse point
  DWORD dwReserved1 = 0;
  WCHAR cFileName[MAX_PATH] = {};
  WCHAR cAlternateFileName[14] = {};
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
};

enum FINDEX_INFO_LEVELS { FindExInfoStandard = 0, FindExInfoBasic = 1 };
enum FINDEX_SEARCH_OPS { FindExSearchNameMatch = 0, FindExSearchLimitToDirectories = 1 };
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };
constexpr DWORD FIND_FIRST_EX_CASE_SENSITIVE = 0x1;
constexpr DWORD FIND_FIRST_EX_LARGE_FETCH = 0x2;

// Entries come sorted by their upper-cased names, as NTFS keeps them; "." and ".." come first
// in every folder but a drive root, as on Windows. Hidden and system entries are included.
HANDLE FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                        FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter, DWORD dwAdditionalFlags);
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

DWORD GetFileAttributesW(LPCWSTR lpFileName);
BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              OVERLAPPED* lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               OVERLAPPED* lpOverlapped);
BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize);
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);

enum FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0, FileStandardInfo = 1 };
struct FILE_STANDARD_INFO {
  LARGE_INTEGER AllocationSize;   // bytes the file takes on the disk
  LARGE_INTEGER EndOfFile;
  DWORD NumberOfLinks = 0;        // names of the file (hard links)
  BOOLEAN DeletePending = 0;
  BOOLEAN Directory = 0;
};
// FileStandardInfo only.
BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass, LPVOID lpFileInformation,
                                  DWORD dwBufferSize);

constexpr DWORD FSCTL_QUERY_ALLOCATED_RANGES = 0x000940CF;
struct FILE_ALLOCATED_RANGE_BUFFER {
  LARGE_INTEGER FileOffset;
  LARGE_INTEGER Length;
};
// FSCTL_QUERY_ALLOCATED_RANGES only: the stretches of the queried range that hold data, in
// order; the holes of a sparse file are left out. ERROR_MORE_DATA when the output is too small
// for all of them (the ones returned are whole). Other codes: ERROR_INVALID_FUNCTION.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, OVERLAPPED* lpOverlapped);
BOOL GetFileTime(HANDLE hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime, FILETIME* lpLastWriteTime);
BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime);

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime);
BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, WORD* lpFatDate, WORD* lpFatTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);

namespace win {

// Identity of a file: its device and inode when it was seen.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known() const { return device != 0 || inode != 0; }
  bool operator==(const FileIdentity&) const = default;
};

// The host path a Windows or host path names (resolved without regard to case); empty when
// the path is on no mapped drive or is not absolute.
QString HostPathOf(const QString& path);
// The host path a file handle of CreateFileW was opened on; empty for any other handle.
QString HostPathOfHandle(HANDLE file);
// The host descriptor behind such a handle (valid while it is open); -1 for any other handle.
int HostDescriptorOfHandle(HANDLE file);
// True when the path names an existing file (not a folder), as the file attributes tell.
bool FileExists(const QString& path);
// True when the path names an existing folder.
bool DirectoryExists(const QString& path);
// Calls `each` for every entry the pattern ("C:\\x\\*.*") lists, "." and ".." included, in the
// listing's order; `basic` lists through FindFirstFileExW with FindExInfoBasic and a large fetch.
// `foldersOnly` asks for folders (a hint: callers still test the attributes).
void ForEachFound(const QString& pattern, bool basic, const std::function<void(const WIN32_FIND_DATAW&)>& each,
                  bool foldersOnly = false);
// The same, with the identity of each entry as the listing saw it.
void ForEachFound(const QString& pattern, bool basic,
                  const std::function<void(const WIN32_FIND_DATAW&, const FileIdentity&)>& each,
                  bool foldersOnly = false);
// A deep scan of `folder` (a Windows path): the files the mask matches, then those of every
// subfolder that `enter` accepts (never a link), each folder read once and opened below the
// one read before it. `eachFile` gets the file's folder as a Windows path without trailing
// "\", one text for all the files of that folder. The attributes are those of the file mode
// (folder, link, read-only, archive): the stored hidden and system bits are not read.
void WalkFound(const QString& folder, const QString& mask,
               const std::function<void(const QString&, const WIN32_FIND_DATAW&, const FileIdentity&)>& eachFile,
               const std::function<bool(const WIN32_FIND_DATAW&)>& enter);
// The identity of the entry that the find handle gave last; unknown for another handle.
FileIdentity FoundIdentity(HANDLE hFindFile);
// The identity of what the path names now (a link itself, never its target); unknown when it
// cannot be reached.
FileIdentity IdentityOf(const QString& path);
// The identity of the file a handle of CreateFileW has open (as listings give it); unknown for
// any other handle.
FileIdentity IdentityOfHandle(HANDLE file);
// The names in a folder that Windows could not hold (see IsWindowsName), which listings leave
// out, shown with every byte that makes them so as "%XX"; empty when the folder cannot be read.
QStringList NamesWindowsCannotHold(const QString& folder);
// DeleteFileW of a file seen before: refused with ERROR_FILE_INVALID when the path names another
// file now (an item swapped between search and delete). An unknown identity deletes as DeleteFileW.
BOOL DeleteFileIfSame(const QString& path, const FileIdentity& expected);

// Named streams are the file's user extended attributes "user.<name>" (an ntfs-3g mount keeps
// them as the file's NTFS streams).
// A name read from a disk that may go into a path: not empty or ".", no "\", "/", ":", ".." or NUL
// (other control characters are real: "\5SummaryInformation").
bool IsSafeDiskName(const QString& name);
// Deletes the named stream `name` (exactly as the disk holds it) of the file `file` (a Windows
// path), only while the path still names `expected`; the path is resolved below its drive
// without following links or entering another mount. False with the last error:
// ERROR_INVALID_NAME for a path component or stream name that IsSafeDiskName refuses,
// ERROR_FILE_INVALID when another file is at the path now, ERROR_SHARING_VIOLATION when another
// process holds the file, ERROR_FILE_NOT_FOUND when the file or the stream is gone,
// ERROR_WRITE_PROTECT when the drive is read from an image (nothing there can be changed).
bool DeleteNamedStream(const QString& file, const QString& name, const FileIdentity& expected);

class HostEntry;

// DeleteFileIfSame for many found files, one after another, that keeps the folder of the last
// file open: a run of files in one folder resolves the folder once, not once per file. The
// folder is resolved afresh (and so proved to be still where its path leads) at least every
// 50 ms, and when the machine changes; in between, only a file with the found identity is
// deleted, as always. Anything but a plain delete of a regular file goes through
// DeleteFileIfSame, so refusals and error codes are the same. One thread at a time.
class FileDeleteRun final {
 public:
  struct Request {
    QString path;
    FileIdentity expected;
  };
  struct Answer {
    bool attempted = false;   // false: left because `stop` was set
    bool deleted = false;
    DWORD error = 0;          // the last error of a refusal
  };

  FileDeleteRun();
  ~FileDeleteRun();
  FileDeleteRun(const FileDeleteRun&) = delete;
  FileDeleteRun& operator=(const FileDeleteRun&) = delete;
  BOOL DeleteFileIfSame(const QString& path, const FileIdentity& expected);
  // Every request as DeleteFileIfSame, the answers in the requests' order. Where the machine
  // has the cores, a second thread takes part (with a folder of its own), so the files of one
  // call go in no fixed order. With `stop` set, the requests not begun yet are left.
  void DeleteFilesIfSame(const std::vector<Request>& requests, std::vector<Answer>* answers,
                         const std::atomic<bool>* stop = nullptr);
  // How often a folder was resolved so far (for tests and benchmarks).
  std::uint64_t FolderResolutions() const { return resolutions_ + (partner_ ? partner_->FolderResolutions() : 0); }

 private:
  bool Hold(QStringView windowsFolder, std::int64_t nowNs);
  bool Deleted(const QString& path, qsizetype cut, const FileIdentity& expected);

  std::unique_ptr<HostEntry> folder_;
  QString windowsFolder_;
  QString hostFolder_;
  std::int64_t provedAtNs_ = 0;
  std::uint64_t cacheResets_ = 0;
  std::uint64_t cacheReads_ = 0;
  bool underSystem32_ = false;
  bool redirection_ = false;
  std::uint64_t resolutions_ = 0;
  std::unique_ptr<FileDeleteRun> partner_;   // the second thread's run
};
// New files written one after another into few folders (a restore). The folder of the last file
// stays open with its names read once, so a file costs the calls of its own data, not a look-up
// of its folder; the folder is resolved and read afresh at least every 50 ms and when the
// machine changes. A file is written under a short temporary name beside its target and
// renamed onto the target only when complete, and never over an entry that was not known to be
// there. A nameless temporary has no name at all until Commit links it in as the target (where
// the file system can hold such files; elsewhere it gets a temporary name as above), so a run
// that ends early leaves nothing behind. Paths are full Windows paths; what the run cannot settle
// goes through the plain calls. One thread at a time.
class FileCreateRun final {
 public:
  FileCreateRun();
  ~FileCreateRun();
  FileCreateRun(const FileCreateRun&) = delete;
  FileCreateRun& operator=(const FileCreateRun&) = delete;
  // Whether `path` names an existing entry (letter case ignored).
  bool Exists(const QString& path);
  // A new, empty file in the folder of `path` under a temporary name, open for writing (a handle
  // of CreateFileW's kind); INVALID_HANDLE_VALUE with the last error set on failure. With
  // `nameless` the temporary name is only the run's own (nothing can open it by that name).
  HANDLE CreateTemporary(const QString& path, QString* temporary, bool nameless = false);
  // Renames the temporary onto `path`. With `replace`, an existing entry of that name is
  // replaced; without, an entry of that name refuses it (ERROR_ALREADY_EXISTS).
  BOOL Commit(const QString& temporary, const QString& path, bool replace);
  BOOL Discard(const QString& temporary);
  // Makes the committed names durable: each file's data was synced before its commit, but on a
  // file system without a journal its new name and link count are written back only later.
  void SyncCommitted();
  // How often a folder was resolved so far (for tests and benchmarks).
  std::uint64_t FolderResolutions() const { return resolutions_; }

 private:
  bool Hold(QStringView windowsFolder);
  bool Held(const QString& path, qsizetype* cut);
  void Changed();
  BOOL CommitOnce(const QString& temporary, const QString& path, bool replace);
  BOOL CommitNameless(int fd, const QString& temporary, const QString& path, bool replace);
  QString FreeTemporaryName(const QString& target);

  std::unique_ptr<HostEntry> folder_;
  QString windowsFolder_;
  QString hostFolder_;
  QHash<QString, QString> names_;  // upper-cased name -> its spelling
  std::int64_t provedAtNs_ = 0;
  std::uint64_t cacheResets_ = 0;
  std::uint64_t cacheReads_ = 0;
  std::uint64_t resolutions_ = 0;
  std::uint32_t nextTemporary_ = 0;
  QHash<QString, int> nameless_;  // nameless temporaries, by their run names: a descriptor each
  int syncFd_ = -1;                // a folder of the first commit
};

// The full Windows form of a path: "\\?\" dropped, "/" as "\", "." and ".." applied, trailing
// dots and spaces of names dropped. Host paths stay host paths (normalised).
QString FullPathName(const QString& path);
// Windows mask matching of one name ("*", "?", "*.*" also matching names without a dot,
// a trailing "." matching names without one), without regard to case.
bool MaskMatches(const QString& name, const QString& mask);
// The whole text against "*" (any run) and "?" (one character); letter case significant.
bool WildcardCoreMatch(QStringView text, QStringView pattern);

}  // namespace win
