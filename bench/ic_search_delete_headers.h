#pragma once
// The browser and category headers the internet-trace page builds before every search: the
// engine files each item under them.
#include "browsers/nogui_IC2.h"

inline void BuildHeaders(VTreeStore& tree) {
  for (TBrowserType b : {bt_FireFox, bt_Chrome, bt_EdgeChrome}) {
    const VNode top = tree.AddChild();
    auto* h = tree.GetNodeData<TInternetCleaner2NodeData>(top);
    h->IsHeader = true;
    h->Browser = b;
    h->ObjectType = bo_Any;
    for (TObjectType k : {bo_Cache, bo_Cookie, bo_History, bo_Session, bo_FormData, bo_Other}) {
      auto* c = tree.GetNodeData<TInternetCleaner2NodeData>(tree.AddChild(top));
      c->IsHeader = true;
      c->Browser = b;
      c->ObjectType = k;
    }
  }
}
