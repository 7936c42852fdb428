#pragma once
// Process snapshots (the Tool Help calls). A snapshot lists the processes of the person
// running the program, taken once from /proc when it is created; szExeFile is the
// executable's file name as Linux names it (no ".exe"). win::ProcessSnapshot wraps one
// snapshot for the engines that ask "is a program of this name running?" many times.
#include "platform/win/sysinfo.h"   // MAX_PATH
#include "platform/win/wintypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

struct PROCESSENTRY32W {
  DWORD dwSize = sizeof(PROCESSENTRY32W);
  DWORD cntUsage = 0;
  DWORD th32ProcessID = 0;
  std::uintptr_t th32DefaultHeapID = 0;
  DWORD th32ModuleID = 0;
  DWORD cntThreads = 0;
  DWORD th32ParentProcessID = 0;
  LONG pcPriClassBase = 0;
  DWORD dwFlags = 0;
  WCHAR szExeFile[MAX_PATH] = {};
};

// Only TH32CS_SNAPPROCESS is offered; anything else fails with ERROR_INVALID_PARAMETER.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
BOOL Process32FirstW(HANDLE hSnapshot, PROCESSENTRY32W* lppe);
BOOL Process32NextW(HANDLE hSnapshot, PROCESSENTRY32W* lppe);

namespace win {

// The executable names of one process snapshot. A program name matches without regard to
// case and with or without ".exe" ("chrome.exe" matches a process "chrome").
class ProcessSnapshot final {
 public:
  ProcessSnapshot();   // takes the snapshot
  bool IsRunning(const QString& exeName) const;
  const QStringList& Names() const { return names_; }

 private:
  QStringList names_;
};

// How many snapshots this process has taken so far (a statistic for tests and benchmarks).
std::uint64_t ProcessSnapshotsTaken();

// Tests on a shared machine: snapshots (and the processes a program end looks at) see only
// this process and the processes it started, as if everyone else ran in another session.
void SetProcessSnapshotsOwnTreeOnly(bool on);

}  // namespace win

namespace win {

// Ends the processes of the person running the program whose executable is `exeName` (with
// or without ".exe", any case) and lies inside one of `programFolders`: a program of the same
// name started from elsewhere is left alone, as are other users' processes. Each is asked to
// close (SIGTERM); those still running after `graceMs` are forced (SIGKILL). Returns the
// number of processes that ended.
int EndProgramProcesses(const QString& exeName, const QStringList& programFolders, int graceMs);

// The folders a browser program is installed in on this machine: the usual install folders
// for that name and the folder of the program of that name found on PATH (links resolved).
// SetProgramFolders replaces the list for one name (machine settings, tests).
QStringList ProgramFoldersOf(const QString& exeName);
void SetProgramFolders(const QString& exeName, const QStringList& folders);
void ResetProgramFolders();

}  // namespace win
