#include "frame/lib/ui/DashboardSource.h"

#include "platform/model/vtree_store.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace {
QHash<QString, TPageSourceMaker>& Makers() {
  static QHash<QString, TPageSourceMaker> makers;
  return makers;
}
}  // namespace

void RegisterPageSource(const QString& formClass, TPageSourceMaker maker) { Makers().insert(formClass, std::move(maker)); }

std::unique_ptr<TDashboardSource> PageSourceOf(TModulePage* page) {
  if (!page)
    return nullptr;
  const auto it = Makers().constFind(page->FormClass());
  return it != Makers().cend() && *it ? (*it)(page) : nullptr;
}

QList<VNode> DashboardTopNodes(const VTreeStore& store, int column, int count) {
  std::vector<std::pair<VNode, int>> nodes;
  nodes.reserve(static_cast<size_t>(store.RootNodeCount()));
  int order = 0;
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n))
    nodes.emplace_back(n, order++);
  const size_t take = std::min(nodes.size(), static_cast<size_t>(std::max(0, count)));
  if (store.OnCompareNodes) {
    const auto& compare = store.OnCompareNodes;
    std::partial_sort(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(take), nodes.end(),
                      [&](const auto& a, const auto& b) {
                        const int c = compare(store, a.first, b.first, column);
                        return c != 0 ? c > 0 : a.second < b.second;
                      });
  }
  QList<VNode> top;
  top.reserve(static_cast<qsizetype>(take));
  for (size_t i = 0; i < take; ++i)
    top << nodes[i].first;
  return top;
}
