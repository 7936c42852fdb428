// The per-header count cache: counts and header boxes after every path that changes checks or
// the tree's shape, compared with a count made by hand over the tree; no walk per check change.
#include "platform/model/vtree_counts.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Per-node record for the test trees: Header marks browser and category rows, and Size is the byte
// count that the size rule sums for an item.
struct Rec {
  bool Header = false;
  std::int64_t Size = 0;
};

// The first rule decides which nodes count as items, namely those with a record that is not a
// header. The second gives an item's bytes, so headers never add to Total or TotalBytes.
VTreeCounts::TRules Rules() {
  return {[](const VTreeStore& s, VNode n) {
            const Rec* r = s.GetNodeData<Rec>(n);
            return r && !r->Header;
          },
          [](const VTreeStore& s, VNode n) { return s.GetNodeData<Rec>(n)->Size; }};
}

// Two browsers with two categories of three items each, all checked, like a found tree.
struct Tree {
  VTreeStore store;
  std::vector<VNode> browsers, categories, items;
  // Items get sizes 1 to 12 in creation order, so items[k] has size k+1 and the tree holds 78
  // bytes. items[b*6+c*3+i] sits under categories[b*2+c]; for example, items[4] is under
  // categories[1] of browsers[0].
  Tree() {
    // The record type is set before any node exists, because the store refuses it once nodes are
    // there.
    store.SetRecordType<Rec>();
    // With AutoTristate on, a SetCheckState on a header or an item spreads down to the boxes below
    // and back up to the headers.
    store.AutoTristate = true;
    std::int64_t size = 1;
    for (int b = 0; b < 2; ++b) {
      const VNode bn = Header({});
      browsers.push_back(bn);
      for (int c = 0; c < 2; ++c) {
        const VNode cn = Header(bn);
        categories.push_back(cn);
        for (int i = 0; i < 3; ++i) {
          const VNode n = store.AddChild(cn);
          store.GetNodeData<Rec>(n)->Size = size++;
          store.SetCheckType(n, TCheckType::ctCheckBox);
          // WriteCheckState sets the box without events or spreading, so the tree starts all
          // checked and no handler runs.
          store.WriteCheckState(n, TCheckState::csCheckedNormal);
          items.push_back(n);
        }
      }
    }
  }
  VNode Header(VNode parent) {
    const VNode n = store.AddChild(parent);
    store.GetNodeData<Rec>(n)->Header = true;
    store.SetCheckType(n, TCheckType::ctTriStateCheckBox);
    store.WriteCheckState(n, TCheckState::csCheckedNormal);
    return n;
  }
};

// The counts below a node, by hand.
VCounts ByHand(const VTreeStore& s, VNode top) {
  // Visits every node and skips headers. It keeps an item only if top is null (the whole tree) or
  // top is among the item's ancestors; the climb starts at the parent, so top itself is never
  // tested as an item.
  VCounts c;
  s.ForEach([&](VNode n) {
    const Rec* r = s.GetNodeData<Rec>(n);
    if (r->Header)
      return;
    bool below = !top;
    for (VNode p = s.GetParent(n); p && !below; p = s.GetParent(p))
      below = p == top;
    if (!below)
      return;
    ++c.Total;
    c.TotalBytes += r->Size;
    if (VTreeStore::IsChecked(s.CheckState(n))) {
      ++c.Checked;
      c.CheckedBytes += r->Size;
    }
  });
  return c;
}

// Three-way rule for a header box: all items checked, none checked, or some. With Total 0 it
// answers checked, which is why boxes are compared only while a header still has items.
TCheckState Expected(const VCounts& c) {
  return c.Checked == c.Total ? TCheckState::csCheckedNormal
         : c.Checked == 0     ? TCheckState::csUncheckedNormal
                              : TCheckState::csMixedNormal;
}

TEST(VTreeCountsPaths, CountsAndHeaderBoxesFollowEveryPath) {
  struct Case {
    const char* name;
    std::function<void(Tree&)> path;
    bool walks;   // the path changes the tree's shape: one more walk is right
  };
  // Each case starts from a fresh all-checked tree. For example, "click a browser off" unchecks
  // browsers[0]'s six items, leaving 6 checked items worth 7+8+…+12 = 57 bytes.
  const Case cases[] = {
      {"nothing", [](Tree&) {}, false},
      {"click a browser off", [](Tree& t) { t.store.SetCheckState(t.browsers[0], TCheckState::csUncheckedNormal); },
       false},
      {"click a category off", [](Tree& t) { t.store.SetCheckState(t.categories[1], TCheckState::csUncheckedNormal); },
       false},
      {"click an item off", [](Tree& t) { t.store.SetCheckState(t.items[4], TCheckState::csUncheckedNormal); }, false},
      // Trusting a site unchecks its items without events.
      {"trust: written off", [](Tree& t) {
         // Items 0 to 2 are all of categories[0] and are written off without events. The cache
         // must still notice, turning categories[0] unchecked and browsers[0] mixed.
         for (int i : {0, 1, 2})
           t.store.WriteCheckState(t.items[size_t(i)], TCheckState::csUncheckedNormal);
       }, false},
      {"trust: all but one of a browser", [](Tree& t) {
         // Only items[5] stays checked, so categories[0] becomes unchecked, categories[1] mixed
         // with one of three, and browsers[0] mixed.
         for (int i = 0; i < 5; ++i)
           t.store.WriteCheckState(t.items[size_t(i)], TCheckState::csUncheckedNormal);
       }, false},
      {"uncheck all, then check all", [](Tree& t) {
         for (VNode b : t.browsers)
           t.store.SetCheckState(b, TCheckState::csUncheckedNormal);
         for (VNode b : t.browsers)
           t.store.SetCheckState(b, TCheckState::csCheckedNormal);
       }, false},
      // A delete leaves only the unchecked items behind (the others move to the deleted tree).
      {"delete the checked", [](Tree& t) {
         // With items 0 and 7 off, only these two remain after the move, which leaves
         // categories[1] and categories[3] with no items at all.
         t.store.WriteCheckState(t.items[0], TCheckState::csUncheckedNormal);
         t.store.WriteCheckState(t.items[7], TCheckState::csUncheckedNormal);
         VTreeStore deleted;
         deleted.SetRecordType<Rec>();
         // The update is declared after the deleted store, so it ends, closing the batch of moves,
         // before that store is destroyed at the end of the lambda.
         VTreeUpdate update(t.store);
         for (VNode n : t.items)
           if (VTreeStore::IsChecked(t.store.CheckState(n)))
             t.store.MoveTo(n, deleted);
       }, true},
      {"move an unchecked item to a checked header", [](Tree& t) {
         t.store.WriteCheckState(t.items[0], TCheckState::csUncheckedNormal);
         // categories[3] then holds three checked items and one unchecked, so it and browsers[1]
         // turn mixed, while categories[0] keeps two checked of two.
         t.store.MoveTo(t.items[0], t.store, t.categories[3]);
       }, true},
      {"delete a category", [](Tree& t) {
         t.store.WriteCheckState(t.items[3], TCheckState::csUncheckedNormal);
         // Deleting categories[0] takes items 0 to 2 with it. browsers[0] keeps only
         // categories[1], where items[3] is off, so both are mixed.
         t.store.DeleteNode(t.categories[0]);
       }, true},
      {"a filter hides items", [](Tree& t) {
         // ByHand ignores visibility, so the hidden items[1] still counts among categories[0]'s
         // checked items, beside the unchecked items[2].
         t.store.SetVisible(t.items[1], false);
         t.store.SetCheckState(t.items[2], TCheckState::csUncheckedNormal);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    VTreeCounts counts(t.store, Rules());
    // The initial walk has been made by now; Walks() is read only afterwards, so the final check
    // sees just the walks the path adds.
    EXPECT_EQ(counts.All(), ByHand(t.store, {}));
    const int walks = counts.Walks();
    c.path(t);
    EXPECT_EQ(counts.All(), ByHand(t.store, {}));
    // For each browser, the header itself and its first and last category are compared. After a
    // delete these may be one node, and the validity test covers nodes that are gone.
    for (VNode h : t.browsers)
      for (VNode n : {h, t.store.GetFirstChild(h), t.store.GetLastChild(h)}) {
        if (!t.store.IsValid(n) || !t.store.GetNodeData<Rec>(n)->Header)
          continue;
        const VCounts want = ByHand(t.store, n);
        EXPECT_EQ(counts.Of(n), want);
        if (want.Total > 0) {
          // Both the store's box and Derived() must follow the three-way rule, including on paths
          // that wrote item states without events.
          EXPECT_EQ(t.store.CheckState(n), Expected(want));
          EXPECT_EQ(counts.Derived(n), Expected(want));
        }
      }
    // Only the cases that change the tree's shape may cost one more walk; every pure check change
    // must be absorbed by the cache.
    EXPECT_EQ(counts.Walks(), walks + (c.walks ? 1 : 0));
  }
}

TEST(VTreeCountsPaths, ManyCheckChangesNeverWalk) {
  Tree t;
  VTreeCounts counts(t.store, Rules());
  (void)counts.All();
  // Rounds 0 to 50 toggle all twelve items 51 times through SetCheckState. Round 50 is even, so
  // everything ends unchecked, and the walk count must stay at the single initial walk.
  for (int round = 0; round <= 50; ++round)
    for (VNode n : t.items)
      t.store.SetCheckState(n, round % 2 ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal);
  EXPECT_EQ(counts.Walks(), 1);
  EXPECT_EQ(counts.All().Checked, 0u);
  EXPECT_EQ(t.store.CheckState(t.browsers[1]), TCheckState::csUncheckedNormal);
}

TEST(VTreeCountsPaths, WithoutDerivingHeadersKeepTheirState) {
  Tree t;
  VTreeCounts counts(t.store, Rules());
  // With deriving off, the cache still counts but leaves the header boxes in the store as they
  // were written.
  counts.SetDeriveHeaders(false);
  (void)counts.All();
  t.store.WriteCheckState(t.items[0], TCheckState::csUncheckedNormal);
  // items[1] and items[2] remain checked, 2 of 3, so Derived() reports mixed while the store keeps
  // the written checked state.
  EXPECT_EQ(counts.Of(t.categories[0]).Checked, 2u);
  EXPECT_EQ(t.store.CheckState(t.categories[0]), TCheckState::csCheckedNormal);
  EXPECT_EQ(counts.Derived(t.categories[0]), TCheckState::csMixedNormal);
}

TEST(VTreeCountsPaths, DefaultItemsAreTheLeavesAndInvalidateRecounts) {
  Tree t;
  // Without rules every leaf is an item: the twelve items count, the six headers do not, and with
  // no size rule the bytes are zero.
  VTreeCounts counts(t.store);
  EXPECT_EQ(counts.All().Total, 12u);
  EXPECT_EQ(counts.All().TotalBytes, 0);
  t.store.GetNodeData<Rec>(t.items[0])->Size = 100;   // records changed behind the cache's back
  // Invalidate only marks the counts stale; the walk count stays 1 until the next All() recounts.
  counts.Invalidate();
  EXPECT_EQ(counts.Walks(), 1);
  (void)counts.All();
  EXPECT_EQ(counts.Walks(), 2);
  // After Clear the counts come back empty without calling Invalidate.
  t.store.Clear();
  EXPECT_EQ(counts.All(), VCounts{});
}

TEST(VTreeNodeKeys, KeysResolveOnlyInTheirStoreAndGeneration) {
  Tree a;
  Tree b;
  const VNode n = a.items[3];
  const VNodeKey key = a.store.KeyOf(n);
  ASSERT_TRUE(key);
  // Two stores built alike have the same slots, so only the instance id in a key tells them apart.
  EXPECT_NE(a.store.InstanceId(), b.store.InstanceId());
  struct Case {
    const char* name;
    std::function<void()> change;
    bool found;
  };
  // The cases run in order on the same tree, so the deletion must come last; a move within the
  // store keeps the key resolving to the same node.
  const Case cases[] = {
      {"as taken", [] {}, true},
      {"sorted and moved", [&] { a.store.MoveTo(n, a.store, a.categories[0]); }, true},
      {"node deleted", [&] { a.store.DeleteNode(n); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(a.store.Find(key) == n, c.found);
    EXPECT_FALSE(b.store.Find(key));   // the same slot in another store is another node
  }
  // After Clear the same slot and stamp come back in a new generation: never the old key.
  Tree c;
  const VNodeKey k2 = c.store.KeyOf(c.items[0]);
  c.store.Clear();
  const VNode again = c.store.AddChild();
  EXPECT_FALSE(c.store.Find(k2));
  // A key with the current store, the live node and the generation from before Clear is still
  // refused.
  EXPECT_FALSE(c.store.Find(VNodeKey{c.store.InstanceId(), k2.Generation, again}));
  EXPECT_FALSE(c.store.KeyOf(VNode{}));
}

}  // namespace
