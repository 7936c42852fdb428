#include "windows/nogui_Activity_types.h"

#include "frame/lib/ProjectMessages.h"

QString ActivityTypDescription(TActivity_Typ typ) {
  switch (typ) {
    case activity_prefetch: return MESSAGE_ACTIVITY_TYP_PREFETCH;
    case activity_recent: return MESSAGE_ACTIVITY_TYP_RECENT;
    case activity_taskrun: return MESSAGE_ACTIVITY_TYP_TASKRUN;
    case activity_software: return MESSAGE_ACTIVITY_TYP_SOFTWARE;
    case activity_systemstart: return MESSAGE_ACTIVITY_TYP_SYSTEMSTART;
    case activity_systemshutdown: return MESSAGE_ACTIVITY_TYP_SYSTEMSHUTDOWN;
    case activity_Sleep: return MESSAGE_ACTIVITY_TYP_SLEEP;
    case activity_WakeUp: return MESSAGE_ACTIVITY_TYP_WAKEUP;
    case activity_crash: return MESSAGE_ACTIVITY_TYP_CRASH;
    case activity_UserLogOn: return MESSAGE_ACTIVITY_TYP_USERLOGON;
    case activity_UserLogOff: return MESSAGE_ACTIVITY_TYP_USERLOGOFF;
    case activity_ShellBagMRU: return MESSAGE_ACTIVITY_TYP_SHELLBAGMRU;
    case activity_OpenSavePidlMRU: return MESSAGE_ACTIVITY_TYP_OPENSAVEPIDLMRU;
    case activity_RunMRU: return MESSAGE_ACTIVITY_TYP_RUNMRU;
    case activity_RecentApps: return MESSAGE_ACTIVITY_TYP_RECENTAPPS;
    case activity_RecentDocs: return MESSAGE_ACTIVITY_TYP_RECENTMRU;
    case activity_Any: break;
  }
  return {};
}
