#include "frame/lib/ui/PageNodeRef.h"

TPageNodeRef TPageNodeRef::Of(TModulePage* page, const VTreeStore& store, VNode node) {
  TPageNodeRef r;
  if (!page)
    return r;
  r.Page = page;
  r.PageInstance = page->Instance();
  r.Key = store.KeyOf(node);
  return r;
}

TModulePage* TPageNodeRef::LivePage() const {
  TModulePage* p = Page.data();
  return p && p->Instance() == PageInstance ? p : nullptr;
}

VNode TPageNodeRef::Resolve(const VTreeStore& store) const {
  if (!LivePage())
    return {};
  return store.Find(Key);
}
