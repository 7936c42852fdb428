#include "platform/win/wtsapi.h"

#include "platform/win/accounts.h"
#include "platform/win/hostnames.h"
#include "platform/win/kernel.h"
#include "platform/win/test_hooks.h"

#include <QMutex>

#include <cstdlib>
#include <cstring>

namespace {

QMutex g_snapshotMutex;
std::optional<win::SessionSnapshot> g_testSnapshot;

constexpr DWORD kConsoleSession = 1;
constexpr DWORD kNoSession = 0xFFFFFFFFu;

win::SessionSnapshot CurrentSnapshot() {
  {
    QMutexLocker lock(&g_snapshotMutex);
    if (g_testSnapshot)
      return *g_testSnapshot;
  }
  win::SessionSnapshot s;
  s.processes.append({0, 0, QStringLiteral("System Idle Process"), {}});
  s.processes.append({0, 4, QStringLiteral("System"), win::SidFromText(QStringLiteral("S-1-5-18"))});
  const QString sid = win::AccountSid(win::ConsoleAccountName());
  if (!sid.isEmpty()) {
    s.consoleSession = kConsoleSession;
    // Process ids of Windows are multiples of four; these stand for the user's shell.
    s.processes.append({kConsoleSession, 4242, QStringLiteral("explorer.exe"), win::SidFromText(sid)});
  }
  const QString own = win::AccountSid(win::ProcessAccountName());
  s.processes.append({s.consoleSession == kNoSession ? 0 : kConsoleSession, GetCurrentProcessId(),
                      QString::fromLatin1(win::kHostImageName), win::SidFromText(own)});
  return s;
}

}  // namespace

DWORD WTSGetActiveConsoleSessionId() { return CurrentSnapshot().consoleSession; }

BOOL WTSEnumerateProcessesW(HANDLE hServer, DWORD Reserved, DWORD Version, WTS_PROCESS_INFOW** ppProcessInfo,
                            DWORD* pCount) {
  if (hServer != WTS_CURRENT_SERVER_HANDLE || Reserved != 0 || Version != 1 || !ppProcessInfo || !pCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const win::SessionSnapshot s = CurrentSnapshot();
  // One block: the records, then the names, then the SIDs (freed with one WTSFreeMemory).
  std::size_t size = sizeof(WTS_PROCESS_INFOW) * static_cast<std::size_t>(s.processes.size());
  for (const win::SessionProcess& p : s.processes)
    size += static_cast<std::size_t>(p.name.size() + 1) * sizeof(WCHAR) + static_cast<std::size_t>(p.sid.size()) + 4;
  auto* block = static_cast<BYTE*>(std::calloc(1, size ? size : 1));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto* records = reinterpret_cast<WTS_PROCESS_INFOW*>(block);
  BYTE* cursor = block + sizeof(WTS_PROCESS_INFOW) * static_cast<std::size_t>(s.processes.size());
  for (qsizetype i = 0; i < s.processes.size(); ++i) {
    const win::SessionProcess& p = s.processes[i];
    records[i].SessionId = p.sessionId;
    records[i].ProcessId = p.processId;
    records[i].pProcessName = reinterpret_cast<LPWSTR>(cursor);
    std::memcpy(cursor, p.name.utf16(), static_cast<std::size_t>(p.name.size()) * sizeof(WCHAR));
    cursor += static_cast<std::size_t>(p.name.size() + 1) * sizeof(WCHAR);
    // SIDs start on a four-byte boundary, as their sub-authorities are DWORDs.
    cursor = block + ((static_cast<std::size_t>(cursor - block) + 3) & ~std::size_t{3});
    records[i].pUserSid = p.sid.isEmpty() ? nullptr : cursor;
    std::memcpy(cursor, p.sid.constData(), static_cast<std::size_t>(p.sid.size()));
    cursor += p.sid.size();
  }
  *ppProcessInfo = records;
  *pCount = static_cast<DWORD>(s.processes.size());
  return TRUE;
}

void WTSFreeMemory(PVOID pMemory) { std::free(pMemory); }

namespace win {

void SetSessionSnapshotForTests(std::optional<SessionSnapshot> snapshot) {
  QMutexLocker lock(&g_snapshotMutex);
  g_testSnapshot = std::move(snapshot);
}

}  // namespace win
