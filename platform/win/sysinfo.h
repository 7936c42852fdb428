#pragma once
// Version, names and folders of the Windows system, answered from its hives: the SOFTWARE
// hive's CurrentVersion values, the SYSTEM hive's computer name, the accounts of the
// machine settings.
#include "platform/win/wintypes.h"

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_SERVER = 3;
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
constexpr DWORD MAX_PATH = 260;
constexpr DWORD UNLEN = 256;
constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOW) == 276);
static_assert(sizeof(OSVERSIONINFOEXW) == 284);

// The version that Windows reports to this program, whose manifest declares Windows 10
// compatibility; the size field must be one of the two records' sizes.
BOOL GetVersionExW(OSVERSIONINFOW* lpVersionInformation);
// The true version; accepts either record.
NTSTATUS RtlGetVersion(OSVERSIONINFOW* lpVersionInformation);

BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
// With a null module: the program's path (see win::ProgramPath).
DWORD GetModuleFileNameW(HANDLE hModule, LPWSTR lpFilename, DWORD nSize);
UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
// Our own texts for the layer's error codes (language-neutral: English).
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                     DWORD nSize, void* Arguments);

#include <QString>

namespace win {
// The program's path: the Windows path when the program lies on a mapped drive, else its
// host path. Tests may set another one.
QString ProgramPath();
void SetProgramPath(const QString& path);
// "C:\Windows" as the SOFTWARE hive names the system root.
QString WindowsFolder();
}  // namespace win
