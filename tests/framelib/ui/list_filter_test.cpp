// The list kit's two-level filter: a group row stays while one of its children matches, a top
// row without a group is its own match, and the count (also Count_Shown's) is of the shown rows
// that are no group.
#include "frame/lib/ui/ListPage.h"
#include "platform/model/vtree_store.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct TRow {
  bool Group = false;
  QString Text;
};

TEST(ListPageKit, FilterTwoLevelsKeepsAGroupWhileAChildIsShown) {
  VTreeStore store;
  store.SetRecordType<TRow>();
  auto add = [&](VNode parent, bool group, const char* text) {
    const VNode n = store.AddChild(parent);
    *store.GetNodeData<TRow>(n) = {group, QLatin1String(text)};
    return n;
  };
  add({}, false, "alone");
  const VNode g1 = add({}, true, "G1");
  add(g1, false, "beta");
  add(g1, false, "gamma");
  const VNode g2 = add({}, true, "G2");
  add(g2, false, "delta");
  const struct {
    const char* filter;
    int shown;
    QStringList visible;   // the visible rows in order
  } cases[] = {
      {"", 4, {"alone", "G1", "beta", "gamma", "G2", "delta"}},
      {"a", 4, {"alone", "G1", "beta", "gamma", "G2", "delta"}},
      {"mm", 1, {"G1", "gamma"}},
      {"alone", 1, {"alone"}},
      {"zz", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const QString f = QLatin1String(c.filter);
    const int shown = Filter_TwoLevels(
        store, [&](VNode n) { return store.GetNodeData<TRow>(n)->Group; },
        [&](VNode n) { return store.GetNodeData<TRow>(n)->Text.contains(f); });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(Count_Shown(store, [&](VNode n) { return store.GetNodeData<TRow>(n)->Group; }), c.shown);
    QStringList visible;
    store.ForEach([&](VNode n) {
      if (store.IsVisible(n))
        visible << store.GetNodeData<TRow>(n)->Text;
    });
    EXPECT_EQ(visible, c.visible);
  }
}

}  // namespace
