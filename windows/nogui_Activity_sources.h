#pragma once
// How an activity source hands its items to the engine. Search_all calls every source with
// one context: on the main thread Add puts the item into the tree, on the event-log worker it
// appends to the worker's own list. A source never touches the tree or a control itself.
#include "platform/win/winreg.h"
#include "windows/nogui_Activity_types.h"

#include <QString>

#include <functional>

struct TActivitySourceContext {
  std::function<void(TActivityNodeData&&)> Add;  // never empty
  std::function<void()> ProcessMessages;         // may be empty (worker, tests)
  // Shows "please wait" + suffix on the page's label; may be empty. Safe from the worker.
  std::function<void(const QString& suffix)> Progress;
  TActivityFlags Flags;
  QString UserName;                              // the user name given to the search

  void ProcessPending() const {
    if (ProcessMessages)
      ProcessMessages();
  }
  void ShowProgress(const QString& suffix) const {
    if (Progress)
      Progress(suffix);
  }
};

// The file and system sources: prefetch files, recent-item links, task runs, installed
// software. Each adds its items through ctx.Add and never raises.
void Search_prefetch(const TActivitySourceContext& ctx);
void Search_recent(const TActivitySourceContext& ctx);
void Search_taskrun(const TActivitySourceContext& ctx);
void Search_Software(const TActivitySourceContext& ctx);

// The event logs (kinds 5-11; runs on the worker) and the Explorer histories (kinds 12-16).
void Search_EventLog(const TActivitySourceContext& ctx);
void Search_ShellBagsMRU(const TActivitySourceContext& ctx);
void Search_OpenSavePidlMRU(const TActivitySourceContext& ctx);
void Search_RunMRU(const TActivitySourceContext& ctx);
void Search_RecentApps(const TActivitySourceContext& ctx);
void Search_RecentDocs(const TActivitySourceContext& ctx);

// Where the sources read and delete a user's traces: the interactive console user's, also when
// the program runs elevated under another account. HKEY_CURRENT_USER keys are mapped to that
// user's hive (HKEY_USERS\<SID>\...) when the console user is known.
void Activity_UserRoot(HKEY& root, QString& key);
// The user's roaming application-data folder with a trailing "\": an empty UserName is the
// console user (the running user's when the console user is unknown); empty when none.
QString Activity_RoamingFolder(const QString& UserName);
// Whether two user names of the pages mean one account (the same roaming folder; an empty name
// is the console user's, as above).
bool Activity_SameAccount(const QString& a, const QString& b);
