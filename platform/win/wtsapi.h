#pragma once
// Terminal-services calls: the console session and the processes of the sessions. The
// Windows system seen through a folder tree runs one interactive session (id 1) when it has
// a console user: the machine settings' interactive account, else the last logged-on user.
// Its processes are the shell (explorer.exe) of that user and this program; session 0 holds
// the system process.
#include "platform/win/security.h"

#include <QList>
#include <QString>

#include <optional>

struct WTS_PROCESS_INFOW {
  DWORD SessionId;
  DWORD ProcessId;
  LPWSTR pProcessName;
  PSID pUserSid;
};

inline HANDLE const WTS_CURRENT_SERVER_HANDLE = nullptr;

DWORD WTSGetActiveConsoleSessionId();   // 0xFFFFFFFF when no session is attached to the console
BOOL WTSEnumerateProcessesW(HANDLE hServer, DWORD Reserved, DWORD Version, WTS_PROCESS_INFOW** ppProcessInfo,
                            DWORD* pCount);
void WTSFreeMemory(PVOID pMemory);

namespace win {

struct SessionProcess {
  DWORD sessionId = 0;
  DWORD processId = 0;
  QString name;
  QByteArray sid;   // binary SID; may be malformed on purpose
};
struct SessionSnapshot {
  DWORD consoleSession = 0xFFFFFFFFu;
  QList<SessionProcess> processes;
};


}  // namespace win
