#pragma once
// A reference to a node of another page's tree (the start page and the global search point at
// items of the pages they summarise): the page instance, the store's generation and the node's
// stamp. It resolves to none once the page was freed, created anew (even at the same address),
// its tree was cleared or refilled, or the node was deleted.
//
//   TPageNodeRef ref = TPageNodeRef::Of(page, page->Tree->Store(), node);
//   ...later...
//   if (TModulePage* p = ref.LivePage())
//     if (const VNode n = ref.Resolve(static_cast<TForm_X*>(p)->Tree->Store())) use(n);
#include "frame/lib/ui/PageHost.h"
#include "platform/model/vtree_store.h"

#include <QPointer>

#include <cstdint>

struct TPageNodeRef {
  QPointer<TModulePage> Page;
  std::uint64_t PageInstance = 0;
  VNodeKey Key;

  static TPageNodeRef Of(TModulePage* page, const VTreeStore& store, VNode node);
  // The page while it is the very object the reference was taken on.
  TModulePage* LivePage() const;
  // The node, in the store of the live page it was taken in; none when anything has changed.
  VNode Resolve(const VTreeStore& store) const;
  explicit operator bool() const { return LivePage() != nullptr && bool(Key); }
};
