#pragma once
// Where the program runs and on whose behalf: its folder and the Windows folders, the Windows
// version, WOW64, the console user, the administrator test, starting programs and the WOW64
// file-system switches.
#include "platform/win/wintypes.h"

#include <QString>

#include <stdexcept>

// Start-up values, set once by InitAppTools2 before the main block.
extern QString AppDir;        // the program's folder, without trailing backslash
extern QString WinDir;
extern QString SysDir;
extern QString UserTempDir;   // empty when the local application-data folder is unknown
extern bool Os_IsWow64;
extern bool Os_IsWin8OrLater;
extern bool Os_IsWin10OrLater;
extern bool Os_IsWin11;
// The version that Windows reports to the program (GetVersionEx).
extern DWORD Os_MajorVersion;
extern DWORD Os_MinorVersion;

// An operating-system error raised by the routines that raise.
class EOSError : public std::runtime_error {
 public:
  EOSError(DWORD code, const QString& message);
  DWORD ErrorCode;
};

struct WindowsVersionFlags {
  bool win8OrLater = false;
  bool win10OrLater = false;
  bool win11 = false;
};
// The flags from the reported version, the true (RtlGetVersion) version and ProductName.
WindowsVersionFlags DetectWindowsVersion(DWORD reportedMajor, DWORD reportedMinor, DWORD rtlMajor, DWORD rtlMinor,
                                         DWORD rtlBuild, const QString& productName);
// "…\AppData\Local" -> "…\AppData\Local\Temp" (major above 5) or "…\AppData\TEMP".
QString UserTempDirFrom(const QString& localAppData, DWORD reportedMajor);

// The unit's initialisation: version flags (with their diagnostic lines), folders, temp folder.
void InitAppTools2();

QString GetLastErrorText();
// The system's text of an error code (FormatMessageW) without its line end; "Error N" for a
// code the system has no text for.
QString SystemErrorText(DWORD code);
QString GetCurrentUserName();
QString GetComputerNameText();
QString GetConsoleUserSid();
// Raises EOSError when the groups cannot be read. True also for an administrator whose
// process is not elevated: alone it decides no privilege.
bool IsUserAdmin();
QString GetCsidlFolder(HWND owner, int csidl);
// Starts the program that the command line names by its absolute path, with the arguments
// the line gives, and waits for it; its exit code, or -1 when it cannot start or the line
// or folder is longer than 512 characters.
int RunAndWait(const QString& commandLine, const QString& workingFolder, WORD showState);
// Elevated start ("runas"), waiting in slices that process pending events. Returns quietly
// when the user declines the prompt; raises EOSError on any other failure.
void RunElevatedAndWait(HWND owner, const QString& file, const QString& parameters, DWORD sliceMs, WORD showState);
bool IsWow64();
bool Wow64DisableRedirection(PVOID& saved);
bool Wow64EnableRedirection();
bool Wow64RevertRedirection(PVOID saved);
