#include "platform/win/sysinfo.h"

#include "platform/win/accounts.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"

#include <QCoreApplication>
#include <QMutex>

#include <cstring>

namespace {

const QString kCurrentVersion = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");

QMutex g_programMutex;
QString g_programPath;

struct TrueVersion {
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
  QString csd;
  BYTE productType = VER_NT_WORKSTATION;
};

TrueVersion ReadVersion() {
  TrueVersion v;
  const auto major = win::RegDword(HKEY_LOCAL_MACHINE, kCurrentVersion, QStringLiteral("CurrentMajorVersionNumber"));
  const auto minor = win::RegDword(HKEY_LOCAL_MACHINE, kCurrentVersion, QStringLiteral("CurrentMinorVersionNumber"));
  if (major) {
    v.major = *major;
    v.minor = minor.value_or(0);
  } else {
    // Before Windows 10 only the text "6.1" tells the version.
    const QString text = win::RegText(HKEY_LOCAL_MACHINE, kCurrentVersion, QStringLiteral("CurrentVersion"))
                             .value_or(QString());
    const QStringList parts = text.split(QLatin1Char('.'));
    v.major = parts.value(0).toUInt();
    v.minor = parts.value(1).toUInt();
  }
  QString build = win::RegText(HKEY_LOCAL_MACHINE, kCurrentVersion, QStringLiteral("CurrentBuildNumber"))
                      .value_or(QString());
  if (build.isEmpty())
    build = win::RegText(HKEY_LOCAL_MACHINE, kCurrentVersion, QStringLiteral("CurrentBuild")).value_or(QString());
  v.build = build.toUInt();
  v.csd = win::RegText(HKEY_LOCAL_MACHINE, kCurrentVersion, QStringLiteral("CSDVersion")).value_or(QString());
  const QString type = win::RegText(HKEY_LOCAL_MACHINE,
                                    QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\ProductOptions"),
                                    QStringLiteral("ProductType"))
                           .value_or(QString());
  if (type.compare(QLatin1String("ServerNT"), Qt::CaseInsensitive) == 0 ||
      type.compare(QLatin1String("LanmanNT"), Qt::CaseInsensitive) == 0)
    v.productType = VER_NT_SERVER;
  return v;
}

bool FillVersion(OSVERSIONINFOW* info, const TrueVersion& v) {
  const DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW))
    return false;
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  const std::u16string csd = v.csd.left(127).toStdU16String();
  std::memcpy(info->szCSDVersion, csd.data(), csd.size() * sizeof(WCHAR));
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    const qsizetype pack = v.csd.lastIndexOf(QLatin1Char(' '));
    ex->wServicePackMajor = pack >= 0 ? static_cast<WORD>(v.csd.mid(pack + 1).toUInt()) : 0;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x0100;  // VER_SUITE_SINGLEUSERTS, as a desktop Windows reports
    ex->wProductType = v.productType;
    ex->wReserved = 0;
  }
  return true;
}

// Copies `text` when it fits; `size` becomes the length (with the terminator when asked), or
// the size it needs.
bool CopyOut(const QString& text, LPWSTR buffer, DWORD* size, bool countTerminatorOnSuccess) {
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  const bool copied = win::CopyToBuffer(text, buffer, *size);
  *size = copied && !countTerminatorOnSuccess ? needed - 1 : needed;
  return copied;
}

UINT CopyFolder(const QString& text, LPWSTR buffer, UINT size) {
  return win::CopyToBuffer(text, buffer, size) ? static_cast<UINT>(text.size()) : static_cast<UINT>(text.size() + 1);
}

}  // namespace

BOOL GetVersionExW(OSVERSIONINFOW* lpVersionInformation) {
  if (!lpVersionInformation || !FillVersion(lpVersionInformation, ReadVersion())) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

NTSTATUS RtlGetVersion(OSVERSIONINFOW* lpVersionInformation) {
  if (!lpVersionInformation || !FillVersion(lpVersionInformation, ReadVersion()))
    return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}

BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
  if (!pcbBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const QString name = win::ProcessAccountName();
  if (name.isEmpty()) {
    SetLastError(ERROR_NO_SUCH_USER);
    return FALSE;
  }
  if (!CopyOut(name, lpBuffer, pcbBuffer, true)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  if (!nSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const QString base = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\");
  QString name = win::RegText(HKEY_LOCAL_MACHINE, base + QStringLiteral("ActiveComputerName"),
                              QStringLiteral("ComputerName"))
                     .value_or(QString());
  if (name.isEmpty())
    name = win::RegText(HKEY_LOCAL_MACHINE, base + QStringLiteral("ComputerName"), QStringLiteral("ComputerName"))
               .value_or(QString());
  if (name.isEmpty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!CopyOut(name, lpBuffer, nSize, false)) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameW(HANDLE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (hModule || !lpFilename || nSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const QString path = win::ProgramPath();
  const DWORD len = static_cast<DWORD>(path.size());
  if (len >= nSize) {
    // Windows cuts the path and terminates it.
    std::memcpy(lpFilename, path.utf16(), (nSize - 1) * sizeof(WCHAR));
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.utf16(), len * sizeof(WCHAR));
  lpFilename[len] = 0;
  SetLastError(ERROR_SUCCESS);
  return len;
}

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) { return CopyFolder(win::WindowsFolder(), lpBuffer, uSize); }

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  return CopyFolder(win::WindowsFolder() + QStringLiteral("\\system32"), lpBuffer, uSize);
}

DWORD FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize, void*) {
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static const struct { LONG code; const char* text; } kTexts[] = {
      {ERROR_SUCCESS, "The operation completed successfully."},
      {ERROR_INVALID_FUNCTION, "Incorrect function."},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
      {ERROR_ACCESS_DENIED, "Access is denied."},
      {ERROR_INVALID_HANDLE, "The handle is invalid."},
      {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
      {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
      {ERROR_INVALID_DATA, "The data is invalid."},
      {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
      {ERROR_NO_MORE_FILES, "There are no more files."},
      {ERROR_WRITE_PROTECT, "The media is write protected."},
      {ERROR_NOT_READY, "The device is not ready."},
      {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
      {ERROR_READ_FAULT, "The system cannot read from the specified device."},
      {ERROR_SHARING_VIOLATION,
       "The process cannot access the file because it is being used by another process."},
      {ERROR_LOCK_VIOLATION,
       "The process cannot access the file because another process has locked a portion of the file."},
      {ERROR_NOT_SUPPORTED, "The request is not supported."},
      {ERROR_FILE_EXISTS, "The file exists."},
      {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
      {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
      {ERROR_DISK_FULL, "There is not enough space on the disk."},
      {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
      {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
      {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
      {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
      {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
      {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
      {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
      {ERROR_MORE_DATA, "More data is available."},
      {ERROR_NO_MORE_ITEMS, "No more data is available."},
      {ERROR_DIRECTORY, "The directory name is invalid."},
      {ERROR_NO_TOKEN, "An attempt was made to reference a token that does not exist."},
      {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
      {ERROR_CANTREAD, "The configuration registry key could not be read."},
      {ERROR_CANTWRITE, "The configuration registry key could not be written."},
      {ERROR_REGISTRY_CORRUPT, "The registry is corrupted."},
      {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
      {ERROR_CANCELLED, "The operation was canceled by the user."},
      {ERROR_NO_SUCH_USER, "The specified account does not exist."},
      {ERROR_INVALID_SID, "The security ID structure is invalid."},
      {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
  };
  for (const auto& t : kTexts) {
    if (static_cast<DWORD>(t.code) != dwMessageId)
      continue;
    const QString text = QString::fromLatin1(t.text) + QStringLiteral("\r\n");
    const DWORD len = static_cast<DWORD>(text.size());
    if (len + 1 > nSize) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(lpBuffer, text.utf16(), len * sizeof(WCHAR));
    lpBuffer[len] = 0;
    return len;
  }
  SetLastError(ERROR_MR_MID_NOT_FOUND);
  return 0;
}

namespace win {

QString ProgramPath() {
  {
    QMutexLocker lock(&g_programMutex);
    if (!g_programPath.isEmpty())
      return g_programPath;
  }
  const QString host = QCoreApplication::applicationFilePath();
  const QString windows = WindowsPathFromHost(host);
  return windows.isEmpty() ? host : windows;
}

void SetProgramPath(const QString& path) {
  QMutexLocker lock(&g_programMutex);
  g_programPath = path;
}

QString WindowsFolder() {
  QString root = RegText(HKEY_LOCAL_MACHINE, kCurrentVersion, QStringLiteral("SystemRoot")).value_or(QString());
  while (root.endsWith(QLatin1Char('\\')))
    root.chop(1);
  return root.isEmpty() ? QStringLiteral("C:\\Windows") : root;
}

}  // namespace win
