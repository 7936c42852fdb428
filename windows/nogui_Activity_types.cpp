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

void Activity_PrepareRow(TActivityNodeData& d) {
  if (d.Description.isEmpty())
    d.Description = ActivityTypDescription(d.Typ);
  QString key;
  key.reserve(d.Description.size() + d.FileName.size() + d.Path.size() + d.Info.size() + 4);
  for (const QString* field : {&d.Description, &d.FileName, &d.Path, &d.Info})
    key += field->toUpper() + QChar(u'\0');
  d.SearchKey = std::move(key);
}

bool Activity_RowMatches(const TActivityNodeData& d, const QString& upper) {
  // A text without a NUL never matches across two fields of the key.
  if (!d.SearchKey.isEmpty() && !upper.contains(QChar(u'\0')))
    return d.SearchKey.contains(upper);
  return d.Description.toUpper().contains(upper) || d.FileName.toUpper().contains(upper) ||
         d.Path.toUpper().contains(upper) || d.Info.toUpper().contains(upper);
}
