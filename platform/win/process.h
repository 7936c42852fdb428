#pragma once
// Starting programs. A Windows command line is split as Windows splits it (CommandLineToArgvW
// rules) and started argv-style: the Windows programs the product uses (reg.exe, cmd.exe,
// PowerShell) are built-in programs of this layer with the same command-line contract,
// registered by the parts that need them; any other program file is a host executable started
// through posix_spawn with an absolute path and no shell.
#include "platform/win/wintypes.h"

#include <QString>
#include <QStringList>

#include <functional>

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD STILL_ACTIVE = 259;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

constexpr DWORD SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr DWORD SEE_MASK_NOASYNC = 0x00000100;
constexpr DWORD SEE_MASK_FLAG_NO_UI = 0x00000400;
constexpr LONG ERROR_NO_ASSOCIATION = 1155;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HANDLE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HANDLE hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};

// lpApplicationName, when given, is the program (an absolute Windows path); otherwise the
// first element of the command line, which must then be an absolute path too: this layer
// searches no folder for a program.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, void* lpProcessAttributes,
                    void* lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                    LPCWSTR lpCurrentDirectory, STARTUPINFOW* lpStartupInfo,
                    PROCESS_INFORMATION* lpProcessInformation);
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// Verbs "open" (or none) and "runas"; .bat and .cmd files run through cmd.exe /c.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);

namespace win {

// The program's ordered shut-down: waits for built-in programs whose handles were closed
// while they ran and reaps ended host processes. Programs still running go on.
void ShutdownProcesses();

// Splits a command line as CommandLineToArgvW does (the first element without escapes).
QStringList SplitCommandLine(const QString& commandLine);
// The quoting that SplitCommandLine reads back as the same list.
QString JoinCommandLine(const QStringList& args);

struct BuiltinCall {
  QString program;        // the Windows path it was started as
  QStringList args;       // the arguments after the program
  QString commandLine;    // the whole command line, as given
  QString workingFolder;  // Windows path; may be empty
};
using BuiltinProgram = std::function<DWORD(const BuiltinCall& call)>;

// Registers a Windows program by its path below the Windows folder ("system32\\reg.exe");
// System32 programs also answer as SysWOW64 programs. Runs on a thread of its own.
void RegisterBuiltinProgram(const QString& pathBelowWindows, BuiltinProgram program);
void UnregisterBuiltinProgram(const QString& pathBelowWindows);

// The elevation prompt ("runas"): true when the user agrees. The default agrees when the
// person running the program may change the system (there is no other account to ask for);
// tests answer it as a user would.
using ElevationPrompt = std::function<bool(const QString& file, const QString& parameters)>;
void SetElevationPrompt(ElevationPrompt prompt);

}  // namespace win
