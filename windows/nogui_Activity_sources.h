#pragma once
// How an activity source hands its items to the engine. Search_all calls every source with
// one context: on the main thread Add puts the item into the tree, on the event-log worker it
// appends to the worker's own list. A source never touches the tree or a control itself.
#include "windows/nogui_Activity_types.h"

#include <QString>

#include <functional>

struct TActivitySourceContext {
  std::function<void(TActivityNodeData&&)> Add;  // never empty
  std::function<void()> ProcessMessages;         // may be empty (worker, tests)
  TActivityFlags Flags;
  QString UserName;                              // the user name given to the search

  void ProcessPending() const {
    if (ProcessMessages)
      ProcessMessages();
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
