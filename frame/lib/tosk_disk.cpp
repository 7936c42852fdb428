/*
 * Wraps Windows file-system calls for listing files and folders, removing empty folder trees,
 * creating folder chains, and deleting or recycling files with retries. It also reads sizes,
 * times, free space and volume serials, and maps serial-tagged path prefixes back to drive
 * letters. Listings go through Enumerate, which hands each find record to a callback, and the
 * walkers skip dot names and reparse points so they never follow links. Removals pass through
 * ProtectedFolder and RemoveIfEmpty, which keep drive roots and a fixed set of system folders. The
 * serial table is process-wide, guarded by a mutex, and rebuilt whenever DrivesKey changes.
 */
#include "frame/lib/tosk_disk.h"

#include "frame/lib/RunFlags.h"

#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/shellapi.h"
#include "platform/win/unique.h"
#include "platform/win/volume.h"
#include "platform/win/wow64fs.h"

#include <QMutex>

#include <array>

namespace {

// Any name starting with '.' counts, so folders such as ".config" are skipped as well as "." and
// "..".
bool IsDotName(const WIN32_FIND_DATAW& d) { return d.cFileName[0] == u'.'; }
QString NameOf(const WIN32_FIND_DATAW& d) { return QString::fromUtf16(d.cFileName); }
bool IsFolder(const WIN32_FIND_DATAW& d) { return d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }
bool IsLink(const WIN32_FIND_DATAW& d) { return d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT; }

// Calls `each` for every entry of folder + mask (hidden and system ones included).
template <class F>
void Enumerate(const QString& folder, const QString& mask, bool basic, F each) {
  win::ForEachFound(folder + mask, basic, each);
}

// The folder must end with a backslash, because the path is folder plus name. Upper-casing here is
// full Unicode, unlike UpperCase_Ascii.
void AppendFiles(const QString& folder, const QString& mask, bool basic, bool upper, QStringList& list) {
  Enumerate(folder, mask, basic, [&](const WIN32_FIND_DATAW& d) {
    if (IsFolder(d))
      return;
    const QString path = folder + NameOf(d);
    list.append(upper ? path.toUpper() : path);
  });
}

// The subfolders to walk into: no dot names, no links.
QStringList WalkableFolders(const QString& folder) {
  QStringList out;
  // On Windows "*.*" matches every entry, names without a dot included.
  Enumerate(folder, QStringLiteral("*.*"), true, [&](const WIN32_FIND_DATAW& d) {
    if (IsFolder(d) && !IsDotName(d) && !IsLink(d))
      out.append(NameOf(d));
  });
  return out;
}

// Drive roots and the system's own folders are never removed, even when empty.
bool ProtectedFolder(const QString& folderArg) {
  // "c:\windows\" becomes "c:\windows", its tail "\WINDOWS" matches, and the folder is protected.
  // "C:\" shrinks to "C:", whose length is 2. The drive letter is not compared, so "D:\Windows" is
  // protected too. A deeper folder such as "C:\Windows\Temp" is not.
  QString f = win::FullPathName(folderArg);
  while (f.endsWith(QLatin1Char('\\')) || f.endsWith(QLatin1Char('/')))
    f.chop(1);
  if (f.size() <= 2 || f == QLatin1String("/"))
    return true;
  if (f.at(1) != QLatin1Char(':'))
    return false;
  static const QStringList system = {
      QStringLiteral("\\WINDOWS"),          QStringLiteral("\\WINDOWS\\SYSTEM32"), QStringLiteral("\\WINDOWS\\SYSWOW64"),
      QStringLiteral("\\WINDOWS\\WINSXS"), QStringLiteral("\\PROGRAM FILES"),     QStringLiteral("\\PROGRAM FILES (X86)"),
      QStringLiteral("\\PROGRAMDATA"),      QStringLiteral("\\USERS"),             QStringLiteral("\\$RECYCLE.BIN")};
  return system.contains(f.mid(2).toUpper());
}

// Removes a folder found empty; its attributes go only when it goes, and come back otherwise.
void RemoveIfEmpty(const QString& folder) {
  bool empty = true;
  Enumerate(win::WithBackslash(folder), QStringLiteral("*"), true, [&](const WIN32_FIND_DATAW& d) {
    // cFileName[1] == 0 is ".", and '.' followed by a null is "..". Any other name makes the
    // folder non-empty.
    if (!IsDotName(d) || (d.cFileName[1] != 0 && !(d.cFileName[1] == u'.' && d.cFileName[2] == 0)))
      empty = false;
  });
  if (!empty || ProtectedFolder(folder))
    return;
  const DWORD attributes = GetFileAttributesW(W(folder));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return;
  // Read-only, hidden or system folders cannot be removed as they are, so their attributes are
  // cleared first and put back if removal still fails.
  SetFileAttributesW(W(folder), FILE_ATTRIBUTE_NORMAL);
  if (!RemoveDirectoryW(W(folder)))
    SetFileAttributesW(W(folder), attributes);
}

// Children go first, so a parent emptied by their removal goes in the same pass. Depth 0 is the
// starting folder, which is kept, and chopped(1) drops the trailing backslash each caller appends.
void RemoveEmptyBelow(const QString& folder, int depth) {
  for (const QString& name : WalkableFolders(folder))
    RemoveEmptyBelow(folder + name + QLatin1Char('\\'), depth + 1);
  if (depth > 0)
    RemoveIfEmpty(folder.chopped(1));
}

QDateTime DosLocalTime(const FILETIME& utc) {
  FILETIME local;
  WORD date = 0, time = 0;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return {};
  // DOS fields pack the year since 1980 in bits 9-15, month 5-8, day 0-4, hour 11-15, minute 5-10
  // and seconds/2 in 0-4. A seconds field of 29 reads as 58, so seconds are always even. A time
  // the DOS format cannot hold gives an invalid QDateTime.
  return QDateTime(QDate(1980 + (date >> 9), (date >> 5) & 15, date & 31),
                   QTime(time >> 11, (time >> 5) & 63, (time & 31) * 2));
}

bool Recycle(const QString& file, FILEOP_FLAGS flags, bool checkExists) {
  const QString full = win::FullPathName(file);
  // Wildcards are refused because the shell would apply them to many files. Only a single full
  // path of up to 254 characters goes through.
  if (full.isEmpty() || full.size() > 254 || full.contains(QLatin1Char('*')) || full.contains(QLatin1Char('?')))
    return false;
  if (checkExists && GetFileAttributesW(W(full)) == INVALID_FILE_ATTRIBUTES)
    return false;
  std::u16string from = full.toStdU16String();
  // pFrom is a list of names ending in a double null, so two nulls are added after the single one
  // c_str already supplies.
  from.push_back(u'\0');
  from.push_back(u'\0');
  SHFILEOPSTRUCTW op;
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = flags;
  // A cancel by the user sets fAnyOperationsAborted, and that counts as failure even when the call
  // returns 0.
  return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

QMutex g_serialMutex;
QString g_serialsDrives;   // the drives the table was built for
// Indexed by letter - 'A'. Only C..Z are ever filled, and an empty entry means no usable serial.
std::array<QString, 26> g_serials;

// What the serial table depends on: a drive added, removed or re-pointed builds it again.
QString DrivesKey() {
  QString key = QStringLiteral("drives:");
  for (const win::DriveMapping& d : win::Machine().drives)
    key += d.letter + d.hostRoot + u'|' + d.rawImage + u'|' + d.serial + u'\n';
  return key;
}

}  // namespace

bool GetDriveFreeSpace(QChar driveLetter, std::int64_t& freeBytes, std::int64_t& totalBytes) {
  ULARGE_INTEGER avail, total;
  const QString root = QString(driveLetter) + QStringLiteral(":\\");
  if (!GetDiskFreeSpaceExW(W(root), &avail, &total, nullptr)) {
    // Both results are -1 on failure. On success freeBytes is the space available to this caller,
    // which can be below the volume's free space.
    freeBytes = totalBytes = -1;
    return false;
  }
  freeBytes = std::int64_t(avail.QuadPart);
  totalBytes = std::int64_t(total.QuadPart);
  return true;
}

QString GetFixedDriveLetters() {
  QString out;
  // A is never tested, and RAM disks count as fixed drives.
  for (char c = 'B'; c <= 'Z'; ++c) {
    const QString root = QString(QLatin1Char(c)) + QStringLiteral(":\\");
    const UINT t = GetDriveTypeW(W(root));
    if (t == DRIVE_FIXED || t == DRIVE_RAMDISK)
      out.append(QLatin1Char(c));
  }
  return out;
}

bool IsFileLocked_NoExistsCheck(const QString& file) {
  // The exclusive read-write open fails for any reason, denied access and a missing file included,
  // and every failure reads as locked. That is why IsFileLocked checks existence first.
  const win::UniqueHandle h(
      CreateFileW(W(file), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !h;
}

bool IsFileLocked(const QString& file) {
  const DWORD a = GetFileAttributesW(W(file));
  if (a == INVALID_FILE_ATTRIBUTES)
    return false;
  return IsFileLocked_NoExistsCheck(file);
}

std::int64_t GetFileSize64(const QString& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  // Folders and missing paths give -1, and the size is rebuilt from its high and low halves.
  if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return std::int64_t(std::uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow);
}

QDateTime GetFileModifiedTime(const QString& file) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  return GetFileAttributesExW(W(file), GetFileExInfoStandard, &d) ? DosLocalTime(d.ftLastWriteTime) : QDateTime();
}

QDateTime GetFileAccessTime(const QString& file) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  return GetFileAttributesExW(W(file), GetFileExInfoStandard, &d) ? DosLocalTime(d.ftLastAccessTime) : QDateTime();
}

QString GetVolumeSerialText(const QString& root) {
  DWORD serial = 0;
  if (!GetVolumeInformationW(W(root), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
    return {};
  // Zero-padded to 8 upper-case hex digits, so 0x1A2B gives "00001A2B". An unreadable volume, such
  // as an empty drive, gives an empty text.
  return QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
}

QString VolumePrefetchID_per_DriveLetter(const QString& path) {
  {
    QMutexLocker lock(&g_serialMutex);
    // The table is rebuilt under the lock only when the drive key differs. Serial "00000000" is
    // treated as none.
    if (const QString drives = DrivesKey(); g_serialsDrives != drives) {
      g_serials = {};
      for (char c = 'C'; c <= 'Z'; ++c) {
        const QString serial = GetVolumeSerialText(QString(QLatin1Char(c)) + QStringLiteral(":\\")).toUpper();
        if (serial.isEmpty() || serial == QLatin1String("00000000"))
          continue;
        g_serials[std::size_t(c - 'A')] = serial;
        win::DebugLine(QStringLiteral("toskdisk_VolumePrefetchID_per_DriveLetter for ") + QLatin1Char(c) +
                       QStringLiteral(" = ") + serial);
      }
      g_serialsDrives = drives;
    }
  }
  QString text = path.toUpper();
  bool matched = false;
  for (char c = 'C'; c <= 'Z'; ++c) {
    const QString& serial = g_serials[std::size_t(c - 'A')];
    // If D has serial 1A2B3C4D, "\X{ABC-1A2B3C4D}\DIR\F.EXE" becomes "D:\DIR\F.EXE": everything up
    // to the first '}' is replaced by the letter and colon. A matched result is upper-cased, and
    // an unmatched one is returned as given.
    if (serial.isEmpty() || !text.contains(QLatin1Char('-') + serial + QLatin1Char('}')))
      continue;
    const qsizetype close = text.indexOf(QLatin1Char('}'));
    text = QString(QLatin1Char(c)) + QLatin1Char(':') + text.mid(close + 1);
    matched = true;
  }
  return matched ? text : path;
}

void ListFolders(const QString& folder, QStringList& list) {
  // Names only, links included. Events are processed after each entry so that a long listing does
  // not stop the interface.
  Enumerate(folder, QStringLiteral("*.*"), false, [&](const WIN32_FIND_DATAW& d) {
    if (IsFolder(d) && !IsDotName(d))
      list.append(NameOf(d));
    ProcessEventsOnMainThread();
  });
}

void ListFiles(const QString& folder, const QString& mask, QStringList& list) {
  AppendFiles(folder, mask, false, false, list);
}

// Each folder's files come before its subfolders' files. Links are not followed, and the folder
// must end with a backslash.
void ListFilesRecursive(const QString& folder, const QString& mask, QStringList& list) {
  AppendFiles(folder, mask, false, false, list);
  for (const QString& name : WalkableFolders(folder))
    ListFilesRecursive(folder + name + QLatin1Char('\\'), mask, list);
}

void ListFilesFast(const QString& folder, const QString& mask, QStringList& list) {
  AppendFiles(folder, mask, true, false, list);
}

void ListFilesFastUpper(const QString& folder, const QString& mask, QStringList& list) {
  AppendFiles(folder, mask, true, true, list);
}

// Depth 0 keeps the start folder itself. A depth above 0 also removes it once it is found empty.
void RemoveEmptyFolders(const QString& folder, int depth) {
  const DWORD a = GetFileAttributesW(W(folder));
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT) || ProtectedFolder(folder))
    return;
  RemoveEmptyBelow(win::WithBackslash(folder), depth);
}

void RemoveEmptyFolderTree(const QString& folder) {
  if (ProtectedFolder(folder))
    return;
  const DWORD a = GetFileAttributesW(W(folder));
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return;
  QString f = win::WithBackslash(folder);
  // Every level checks protection and attributes again, and the start folder goes too when
  // emptied.
  for (const QString& name : WalkableFolders(f))
    RemoveEmptyFolderTree(f + name);
  RemoveIfEmpty(f.chopped(1));
}

bool ForceDirectories(const QString& folder) {
  if (folder.trimmed().isEmpty())
    return false;
  // "C:\A\B" splits into "C:", "A" and "B". The drive part is skipped, then "C:\A" and "C:\A\B"
  // are created or accepted. A trimmed-empty input gives false.
  const QStringList parts = win::FullPathName(folder).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  QString path;
  for (int i = 0; i < parts.size(); ++i) {
    path += (i ? QStringLiteral("\\") : QString()) + parts[i];
    if (i == 0 && path.endsWith(QLatin1Char(':')))
      continue;
    DWORD a = GetFileAttributesW(W(path));
    if (a == INVALID_FILE_ATTRIBUTES) {
      if (CreateDirectoryW(W(path), nullptr))
        continue;
      a = GetFileAttributesW(W(path));   // made by another meanwhile counts, if a real folder
    }
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
      return false;   // never through a link
  }
  return !parts.isEmpty();
}

bool RecycleFile(const QString& file) { return Recycle(file, FOF_ALLOWUNDO | FOF_NOCONFIRMATION, true); }

bool RecycleFile_NoErrorUI(const QString& file) {
  return Recycle(file, FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI, true);
}

bool RecycleFile_Silent(const QString& file) { return Recycle(file, FOF_NO_UI | FOF_ALLOWUNDO, false); }

TDeleteResult DeleteFileRetry(const QString& file, bool toRecycleBin, bool clearReadOnly, bool lockedCountsAsDone,
                              int retries, int sleepMs) {
  PVOID saved = nullptr;
  // Redirection is switched off only for paths containing \SYSTEM32\, so that a 32-bit process
  // deletes the real file. It is restored before returning.
  const bool redirected = win::ProcessIsWow64() && file.toUpper().contains(QLatin1String("\\SYSTEM32\\")) &&
                          Wow64DisableWow64FsRedirection(&saved);
  TDeleteResult result = TDeleteResult::Failed;
  // retries is the number of extra tries: 3 gives 4 attempts, and 0 or less gives 1.
  const int attempts = retries < 1 ? 1 : retries + 1;
  for (int i = 0; i < attempts; ++i) {
    bool ok;
    if (toRecycleBin) {
      ok = RecycleFile_NoErrorUI(file);
    } else {
      const DWORD a = GetFileAttributesW(W(file));
      if (clearReadOnly && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(W(file), a & ~FILE_ATTRIBUTE_READONLY);
      ok = DeleteFileW(W(file));
    }
    if (ok) {
      result = TDeleteResult::Deleted;
      break;
    }
    // The code is kept across the lock test and restored before the pause, so that the failure
    // line can report the delete's error.
    const DWORD error = GetLastError();
    // In use means held by someone, not merely read-only or not ours to delete.
    if (lockedCountsAsDone && (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) &&
        GetFileAttributesW(W(file)) != INVALID_FILE_ATTRIBUTES && IsFileLocked_NoExistsCheck(file)) {
      win::DebugLine(QStringLiteral("file is in use now? cant delete file=") + file);
      result = TDeleteResult::InUse;
      break;
    }
    SetLastError(error);
    Sleep(DWORD(std::max(0, sleepMs)));
    ProcessEventsOnMainThread();
  }
  // The log line is written only when every attempt failed and the file was not reported as in
  // use.
  if (result == TDeleteResult::Failed)
    win::DebugLine(QStringLiteral("***[Error %1] unable to delete file=").arg(GetLastError()) + file);
  if (redirected)
    Wow64RevertWow64FsRedirection(saved);
  return result;
}
