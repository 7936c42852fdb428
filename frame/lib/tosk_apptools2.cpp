/*
 * Collects start-up facts about the system and the program, and wraps Windows calls for error
 * texts, identity, the administrator test and starting other programs. InitAppTools2 reads the
 * reported version (GetVersionExW) and the true one (RtlGetVersion). DetectWindowsVersion folds
 * these, with ProductName, into the Windows 8/10/11 flags, and InitAppTools2 then stores the
 * program, Windows, system and temp folders. Other code reads these globals, for example
 * RunElevatedAndWait reads Os_MajorVersion and the command-line resolver reads SysDir, WinDir and
 * Os_IsWow64, so InitAppTools2 must run first. Failures a caller cannot pass over raise EOSError
 * carrying the GetLastError code.
 */
#include "frame/lib/tosk_apptools2.h"

#include "frame/lib/RunFlags.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_Utils.h"
#include "platform/win/debugout.h"
#include "platform/win/kernel.h"
#include "platform/win/process.h"
#include "platform/win/security.h"
#include "platform/win/shlobj.h"
#include "platform/win/sysinfo.h"
#include "platform/win/unique.h"
#include "platform/win/winreg.h"
#include "platform/win/wow64fs.h"
#include "platform/win/wtsapi.h"

#include <QCoreApplication>

#include <memory>
#include <vector>

QString AppDir;
QString WinDir;
QString SysDir;
QString UserTempDir;
bool Os_IsWow64 = false;
bool Os_IsWin8OrLater = false;
bool Os_IsWin10OrLater = false;
bool Os_IsWin11 = false;
DWORD Os_MajorVersion = 0;
DWORD Os_MinorVersion = 0;

namespace {

// RunAndWait refuses a command line or folder longer than this, rather than let it be cut.
constexpr qsizetype kRunBuffer = 512;

// Reads up to the first null, so every buffer passed in is zero-filled or terminated by the API
// that fills it.
QString FromBuffer(const WCHAR* buf) { return QString::fromUtf16(buf); }

// The code is captured before GetLastErrorText reads the error again for the message.
[[noreturn]] void RaiseLastOSError() {
  const DWORD code = GetLastError();
  throw EOSError(code, GetLastErrorText());
}

}  // namespace

// For code 5 the message reads "System Error.  Code: 5." followed by a line with the system text,
// and ErrorCode keeps 5 for callers that test the number.
EOSError::EOSError(DWORD code, const QString& message)
    : std::runtime_error(QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(message).toStdString()),
      ErrorCode(code) {}

WindowsVersionFlags DetectWindowsVersion(DWORD reportedMajor, DWORD reportedMinor, DWORD rtlMajor, DWORD,
                                         DWORD rtlBuild, const QString& productName) {
  WindowsVersionFlags f;
  // 6.2 and 6.3 give true, 6.1 gives false, and 5.x never does because the major must exceed 5.
  // Any major from 7 up gives true.
  f.win8OrLater = reportedMajor > 6 || (reportedMajor > 5 && reportedMinor > 1);
  // ProductName only counts for a reported 6.x with a minor above 3. InitAppTools2 reads it only
  // in that case.
  if (reportedMajor == 6 && reportedMinor > 3) {
    const QString name = UpperCase_Ascii(productName.trimmed());
    if (name.contains(QLatin1String("WINDOWS 10")))
      f.win8OrLater = f.win10OrLater = true;
    if (name.contains(QLatin1String("WINDOWS 11")))
      f.win8OrLater = f.win10OrLater = f.win11 = true;
  }
  if (reportedMajor > 9) {
    f.win8OrLater = f.win10OrLater = true;
    if (reportedMajor > 10)
      f.win11 = true;
  }
  // A program without a Windows 10 manifest is told 6.2: the true version decides.
  if (rtlMajor > 9)
    f.win8OrLater = f.win10OrLater = true;
  // For example, RTL 10.0 build 22000 sets all three flags, while build 19045 leaves win11 false.
  if ((rtlMajor > 9 || reportedMajor > 9) && rtlBuild > 21999)
    f.win8OrLater = f.win10OrLater = f.win11 = true;
  return f;
}

QString UserTempDirFrom(const QString& localAppData, DWORD reportedMajor) {
  if (localAppData.isEmpty())
    return {};
  const qsizetype cut = localAppData.lastIndexOf(QLatin1Char('\\'));
  const QString parent = cut < 0 ? localAppData : localAppData.left(cut);
  return parent + (reportedMajor < 6 ? QStringLiteral("\\TEMP") : QStringLiteral("\\Local\\Temp"));
}

void InitAppTools2() {
  Os_IsWow64 = IsWow64();
  // The flags are reset first, so a second call cannot keep stale values when detection yields
  // false.
  Os_IsWin8OrLater = Os_IsWin10OrLater = Os_IsWin11 = false;
  OSVERSIONINFOW reported{};
  reported.dwOSVersionInfoSize = sizeof reported;
  GetVersionExW(&reported);
  Os_MajorVersion = reported.dwMajorVersion;
  Os_MinorVersion = reported.dwMinorVersion;
  win::DebugLine(QStringLiteral("WindowsVersion=%1.%2").arg(Os_MajorVersion).arg(Os_MinorVersion));
  OSVERSIONINFOEXW rtl{};
  rtl.dwOSVersionInfoSize = sizeof rtl;
  RtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&rtl));
  win::DebugLine(QStringLiteral("RTL WindowsVersion=%1.%2").arg(rtl.dwMajorVersion).arg(rtl.dwMinorVersion));
  win::DebugLine(QStringLiteral("RTL WindowsVersion Build=%1").arg(rtl.dwBuildNumber));
  QString productName;
  if (Os_MajorVersion == 6 && Os_MinorVersion > 3)
    productName = Reg_ReadString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                                 QStringLiteral("ProductName"));
  const WindowsVersionFlags f = DetectWindowsVersion(Os_MajorVersion, Os_MinorVersion, rtl.dwMajorVersion,
                                                     rtl.dwMinorVersion, rtl.dwBuildNumber, productName);
  Os_IsWin8OrLater = f.win8OrLater;
  Os_IsWin10OrLater = f.win10OrLater;
  Os_IsWin11 = f.win11;
  if (Os_IsWin11)
    win::DebugLine(QStringLiteral("Windows 11 detected"));

  // Each API is given MAX_PATH, so the extra slot keeps a terminating null. buf[0] is cleared
  // between calls so that a failed call yields an empty folder rather than the previous one.
  WCHAR buf[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  const QString program = FromBuffer(buf);
  // The cut is at whichever separator comes last. A name without a separator gives an empty
  // AppDir.
  const qsizetype cut = std::max(program.lastIndexOf(QLatin1Char('\\')), program.lastIndexOf(QLatin1Char('/')));
  AppDir = cut < 0 ? QString() : program.left(cut);
  buf[0] = 0;
  GetWindowsDirectoryW(buf, MAX_PATH);
  WinDir = FromBuffer(buf);
  buf[0] = 0;
  GetSystemDirectoryW(buf, MAX_PATH);
  SysDir = FromBuffer(buf);
  UserTempDir = UserTempDirFrom(GetCsidlFolder(nullptr, CSIDL_LOCAL_APPDATA), Os_MajorVersion);
}

// Unlike SystemErrorText, the system text keeps its trailing line end, and an unknown code gives
// an empty text.
QString GetLastErrorText() {
  WCHAR buf[1024] = {};
  const DWORD len = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   GetLastError(), 0, buf, 1024, nullptr);
  return len ? QString::fromUtf16(buf, len) : QString();
}

QString SystemErrorText(DWORD code) {
  WCHAR buf[1024] = {};
  const DWORD len =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf, 1024, nullptr);
  if (!len)
    return QStringLiteral("Error %1").arg(code);
  QString text = QString::fromUtf16(buf, len);
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
    text.chop(1);
  return text;
}

// Both name calls give an empty text when the 1024-character buffer is refused or the call fails.
QString GetCurrentUserName() {
  WCHAR buf[1024] = {};
  DWORD size = 1024;
  return GetUserNameW(buf, &size) ? FromBuffer(buf) : QString();
}

QString GetComputerNameText() {
  WCHAR buf[1024] = {};
  DWORD size = 1024;
  return GetComputerNameW(buf, &size) ? FromBuffer(buf) : QString();
}

// Takes the owner of the first explorer.exe in the active console session, compared ignoring case,
// whose SID converts. The result is empty when there is no such process. The list is released on
// every path after a successful enumeration, and each string with LocalFree.
QString GetConsoleUserSid() {
  const DWORD session = WTSGetActiveConsoleSessionId();
  WTS_PROCESS_INFOW* list = nullptr;
  DWORD count = 0;
  QString result;
  if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &list, &count))
    return result;
  for (DWORD i = 0; i < count; ++i) {
    const WTS_PROCESS_INFOW& p = list[i];
    if (p.ProcessId == 0 || p.SessionId != session || !p.pProcessName)
      continue;
    if (QString::fromUtf16(p.pProcessName).toLower() != QLatin1String("explorer.exe"))
      continue;
    LPWSTR text = nullptr;
    if (p.pUserSid && ConvertSidToStringSidW(p.pUserSid, &text)) {
      result = FromBuffer(text);
      LocalFree(text);
      break;
    }
  }
  WTSFreeMemory(list);
  return result;
}

bool IsUserAdmin() {
  HANDLE token = nullptr;
  // A thread token means the thread impersonates someone, and that user is tested. Only
  // ERROR_NO_TOKEN falls back to the process token, and any other failure returns false without
  // raising.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    if (GetLastError() != static_cast<DWORD>(ERROR_NO_TOKEN) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
      return false;
  }
  const win::UniqueHandle closeToken(token);
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, &admins))
    RaiseLastOSError();
  // FreeSid and the token handle are released on every exit, the thrown ones included.
  std::unique_ptr<void, PVOID (*)(PSID)> freeSid(admins, FreeSid);
  DWORD size = 0;
  // The sizing call must fail with ERROR_INSUFFICIENT_BUFFER. Success or any other error is
  // raised.
  if (GetTokenInformation(token, TokenGroups, nullptr, 0, &size) ||
      GetLastError() != static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
    RaiseLastOSError();
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenGroups, buffer.data(), size, &size))
    RaiseLastOSError();
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  // Any group entry equal to Administrators counts, whatever its attributes, which is why a
  // filtered token still gives true.
  for (DWORD i = 0; i < groups->GroupCount; ++i)
    if (EqualSid(groups->Groups[i].Sid, admins))
      return true;
  return false;
}

QString GetCsidlFolder(HWND owner, int csidl) {
  PIDLIST_ABSOLUTE list = nullptr;
  if (SHGetSpecialFolderLocation(owner, csidl, &list) != S_OK)
    return {};
  WCHAR buf[MAX_PATH + 1] = {};
  QString path;
  if (SHGetPathFromIDListW(list, buf))
    path = FromBuffer(buf);
  CoTaskMemFree(list);
  // Trailing backslashes are removed, so a drive-root result "C:\" becomes "C:". Failures give an
  // empty text.
  while (path.endsWith(QLatin1Char('\\')))
    path.chop(1);
  return path;
}

int RunAndWait(const QString& commandLine, const QString& workingFolder, WORD showState) {
  // A cut command line could run another command: refuse instead.
  if (commandLine.size() > kRunBuffer || workingFolder.size() > kRunBuffer) {
    win::DebugLine(QStringLiteral("*** RunAndWait: command line or folder longer than %1 characters").arg(kRunBuffer));
    return -1;
  }
  // The first token of the line becomes the application name. An empty line therefore gives an
  // empty program, and CreateProcessW fails with -1.
  const QString program = win::SplitCommandLine(commandLine).value(0);
  // A mutable copy is kept because CreateProcessW may write into the command-line buffer.
  std::u16string line = commandLine.toStdU16String();
  const std::u16string app = program.toStdU16String();
  const std::u16string folder = workingFolder.toStdU16String();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = showState;
  PROCESS_INFORMATION pi{};
  // The program by its absolute path: no search through the program's own folder.
  if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE,
                      nullptr, workingFolder.isEmpty() ? nullptr : folder.c_str(), &si, &pi))
    return -1;
  const win::UniqueHandle thread(pi.hThread), process(pi.hProcess);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  // If reading the exit code fails, 0 is returned.
  GetExitCodeProcess(pi.hProcess, &code);
  return static_cast<int>(code);
}

void RunElevatedAndWait(HWND owner, const QString& file, const QString& parameters, DWORD sliceMs, WORD showState) {
  // Older systems have no elevation; the arguments still go along.
  if (Os_MajorVersion <= 5) {
    RunAndWait(win::JoinCommandLine({file}) + (parameters.isEmpty() ? QString() : QLatin1Char(' ') + parameters),
               AppDir, showState);
    return;
  }
  const std::u16string verb = u"runas";
  const std::u16string f = file.toStdU16String();
  const std::u16string p = parameters.toStdU16String();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // This flag asks for the process handle. The handle can still be null when no new process was
  // started, and then there is nothing to wait for.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = owner;
  info.lpVerb = verb.c_str();
  info.lpFile = f.c_str();
  info.lpParameters = p.c_str();
  info.nShow = showState;
  if (!ShellExecuteExW(&info)) {
    if (GetLastError() == static_cast<DWORD>(ERROR_CANCELLED))
      return;
    RaiseLastOSError();
  }
  if (!info.hProcess)
    return;
  const win::UniqueHandle process(info.hProcess);
  // Between slices pending events are processed, so the caller's windows keep responding. A
  // smaller sliceMs checks more often.
  while (WaitForSingleObject(info.hProcess, sliceMs) == WAIT_TIMEOUT)
    ProcessEventsOnMainThread();
}

bool IsWow64() {
  BOOL wow = FALSE;
  // A failed query also counts as not WOW64.
  return IsWow64Process(GetCurrentProcess(), &wow) && wow;
}

// The value saved here must be passed unchanged to Wow64RevertRedirection on the same thread.
bool Wow64DisableRedirection(PVOID& saved) { return Wow64DisableWow64FsRedirection(&saved); }

bool Wow64EnableRedirection() { return Wow64EnableWow64FsRedirection(TRUE); }

bool Wow64RevertRedirection(PVOID saved) { return Wow64RevertWow64FsRedirection(saved); }
