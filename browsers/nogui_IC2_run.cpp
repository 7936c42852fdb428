#include "browsers/nogui_IC2_run.h"

#include "frame/lib/RunFlags.h"
#include "platform/win/debugout.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void Search_All_Browsers(TInternetCleaner2& IC, const TICSearchOptions& options) {
  const TInternetCleaner2::ProcessScope processes(IC);
  struct Browser {
    TBrowserType type;
    const TICBrowserSwitches& on;
    bool otherUsers;
  };
  const Browser browsers[] = {
      {bt_FireFox, options.FireFox, IC.FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX},
      {bt_Chrome, options.Chrome, IC.FLAG_SEARCHOTHERUSERFOLDERS_CHROME},
      {bt_EdgeChrome, options.EdgeChrome, IC.FLAG_SEARCHOTHERUSERFOLDERS_EDGECHROME},
  };
  for (const Browser& b : browsers) {
    if (!b.on.Browser || STOP_NOW)
      continue;
    QStringList passes{QString()};
    if (b.otherUsers)
      passes += IC.FUserFolders;
    const bool fireFox = b.type == bt_FireFox;
    for (const QString& user : passes) {
      IC.Get_LocalPaths_forUser(user);
      const std::pair<bool, TObjectType> categories[] = {
          {b.on.Cache, bo_Cache},
          {b.on.Cookies, bo_Cookie},
          {b.on.History, bo_History},
          {fireFox ? b.on.DownloadHistory : b.on.History, bo_DownloadHistory},
          {b.on.FormData, bo_FormData},
          {b.on.Passwords, bo_Passwords},
          {b.on.Session, bo_Session},
          {b.on.Other, bo_Other},
      };
      for (const auto& [on, kind] : categories)
        if (on)
          IC.Search(b.type, kind);
    }
    IC.Get_LocalPaths_forUser(QString());
    IC.Progress_Step();
  }
}

TICWorkerResult Run_IC_Worker(TInternetCleaner2& engine, const std::function<void()>& body) {
  const TICWorkerResult result = RunPumpedWorker(body, engine.HandOverHooks());
#if defined(__GLIBC__)
  // The worker's hand-over items were freed between the strings it made for the tree, in its
  // own heap: hand the free pages back before the tree grows again (a delete, a second tree).
  malloc_trim(0);
#endif
  return result;
}
