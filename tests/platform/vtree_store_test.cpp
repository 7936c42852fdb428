/*
 * Exercises VTreeStore, a tree of slots that holds records of one type, through its public calls.
 * VNode references go stale when a node is deleted or when Clear starts a new generation, and a
 * reused slot never revives them. SetCheckState runs the OnChecking and OnChecked handlers and,
 * with AutoTristate, spreads to boxes and headers; WriteCheckState does neither. Sorting through
 * OnCompareNodes must match a stable sort, observers hear once per update batch, and MoveTo
 * carries whole subtrees between stores with equal record types.
 */
#include "platform/model/vtree_store.h"

#include <QStringList>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Size and Flag have no initialisers, so the zeros checked after slot reuse must come from the
// store value-initialising each new record.
struct TestRecord {
  QString Name;
  qint64 Size;
  bool Flag;
};

// Names of parent's direct children in sibling order, joined with commas; an empty parent lists
// the top level.
QString Names(const VTreeStore& s, VNode parent = {}) {
  QStringList out;
  for (VNode n = s.GetFirstChild(parent); n; n = s.GetNextSibling(n))
    out << s.GetNodeData<TestRecord>(n)->Name;
  return out.join(QLatin1Char(','));
}

VNode Add(VTreeStore& s, VNode parent, const QString& name, qint64 size = 0) {
  VNode n = s.AddChild(parent);
  s.GetNodeData<TestRecord>(n)->Name = name;
  s.GetNodeData<TestRecord>(n)->Size = size;
  return n;
}

TEST(VTreeStore, StructureOrderAndRecords) {
  VTreeStore s;
  ASSERT_TRUE(s.SetRecordType<TestRecord>());
  VNode a = Add(s, {}, QStringLiteral("a"));
  VNode b = Add(s, {}, QStringLiteral("b"));
  VNode a1 = Add(s, a, QStringLiteral("a1"));
  VNode a2 = Add(s, a, QStringLiteral("a2"));
  VNode a11 = Add(s, a1, QStringLiteral("a11"));
  // InsertBefore(a2) adds a sibling under a in front of a2, and InsertAfter(b) adds one at the top
  // level after b.
  VNode before = s.InsertBefore(a2);
  s.GetNodeData<TestRecord>(before)->Name = QStringLiteral("a1b");
  VNode after = s.InsertAfter(b);
  s.GetNodeData<TestRecord>(after)->Name = QStringLiteral("c");

  QStringList order;
  // ForEach visits a node before its children and finishes a whole subtree before moving to the
  // next sibling.
  s.ForEach([&](VNode n) { order << s.GetNodeData<TestRecord>(n)->Name; });
  EXPECT_EQ(order.join(QLatin1Char(',')), QStringLiteral("a,a1,a11,a1b,a2,b,c"));
  EXPECT_EQ(s.TotalCount(), 7);
  EXPECT_EQ(s.RootNodeCount(), 3);
  // ChildCount counts direct children only (a1, a1b and a2, not a11). Levels start at 0 for
  // top-level nodes, and IndexOf is zero-based.
  EXPECT_EQ(s.ChildCount(a), 3);
  EXPECT_EQ(s.GetNodeLevel(a11), 2);
  EXPECT_EQ(s.GetParent(a11), a1);
  EXPECT_FALSE(s.GetParent(a));
  EXPECT_EQ(s.IndexOf(a2), 2);
  EXPECT_EQ(s.GetLastChild(a), a2);
  EXPECT_EQ(s.GetPreviousSibling(a2), before);

  // A new record starts value-initialised, also in a reused slot.
  s.GetNodeData<TestRecord>(a2)->Size = 77;
  s.GetNodeData<TestRecord>(a2)->Flag = true;
  // The slot freed by a2 is the one the next AddChild hands out here, and the record it gets must
  // not keep 77 or true.
  s.DeleteNode(a2);
  VNode fresh = s.AddChild(b);
  EXPECT_EQ(fresh.Index, a2.Index);
  const TestRecord* r = s.GetNodeData<TestRecord>(fresh);
  EXPECT_TRUE(r->Name.isEmpty());
  EXPECT_EQ(r->Size, 0);
  EXPECT_FALSE(r->Flag);

  // Deleting a node takes its subtree.
  s.DeleteNode(a1);
  EXPECT_FALSE(s.IsValid(a11));
  EXPECT_EQ(Names(s, a), QStringLiteral("a1b"));
  EXPECT_FALSE(s.SetRecordType<qint64>());  // not while nodes exist
}

TEST(VTreeStore, StaleReferencesAreDetected) {
  VTreeStore s(VRecordType::Of<TestRecord>());
  VNode a = Add(s, {}, QStringLiteral("a"));
  VNode b = Add(s, {}, QStringLiteral("b"));
  // Deleting nodes and reusing slots leave Generation unchanged; only Clear changes it, which
  // makes every older reference stale at once.
  const std::uint32_t gen = s.Generation();
  s.DeleteNode(a);
  EXPECT_FALSE(s.IsValid(a));
  EXPECT_EQ(s.GetNodeData(a), nullptr);
  EXPECT_FALSE(s.AddChild(a));  // a stale parent adds nothing
  VNode reused = s.AddChild();
  EXPECT_EQ(reused.Index, a.Index);
  EXPECT_FALSE(s.IsValid(a)) << "a reused slot must not revive an old reference";
  EXPECT_EQ(s.Generation(), gen);

  s.Clear();
  EXPECT_NE(s.Generation(), gen);
  EXPECT_FALSE(s.IsValid(b));
  EXPECT_FALSE(s.IsValid(reused));
  EXPECT_EQ(s.TotalCount(), 0);
  VNode again = s.AddChild();
  EXPECT_TRUE(s.IsValid(again));
  EXPECT_FALSE(s.IsValid(b));
  // Stale references are harmless in every call.
  s.SetCheckState(b, TCheckState::csCheckedNormal);
  s.SetVisible(b, false);
  s.DeleteNode(b);
  // Deleting through the stale b removes nothing, so the one live node stays.
  EXPECT_EQ(s.TotalCount(), 1);
}

// Header h (tri-state) with items i1, i2 (plain check boxes) and one row without a box.
struct CheckFixture {
  // plain gets no check type, so it takes part in neither spreading nor the header's state.
  VTreeStore s{VRecordType::Of<TestRecord>()};
  VNode h, i1, i2, plain;
  QStringList events;
  CheckFixture() {
    s.AutoTristate = true;
    h = Add(s, {}, QStringLiteral("h"));
    i1 = Add(s, h, QStringLiteral("i1"));
    i2 = Add(s, h, QStringLiteral("i2"));
    plain = Add(s, h, QStringLiteral("plain"));
    s.SetCheckType(h, TCheckType::ctTriStateCheckBox);
    s.SetCheckType(i1, TCheckType::ctCheckBox);
    s.SetCheckType(i2, TCheckType::ctCheckBox);
    // Handlers log each event as its kind plus the node's name, so a test can compare the whole
    // order of events as one string.
    s.OnChecking = [this](VTreeStore& t, VNode n, TCheckState&, bool&) {
      events << QStringLiteral("checking:") + t.GetNodeData<TestRecord>(n)->Name;
    };
    s.OnChecked = [this](VTreeStore& t, VNode n) {
      events << QStringLiteral("checked:") + t.GetNodeData<TestRecord>(n)->Name;
    };
  }
};

TEST(VTreeStore, CheckOperationRunsEventsAndPropagates) {
  CheckFixture f;
  // Checking the header checks its boxes (children's events first, then the header's).
  f.s.SetCheckState(f.h, TCheckState::csCheckedNormal);
  // The header's checking event comes first, then each box's checking, then each box's checked,
  // and the header's checked last.
  EXPECT_EQ(f.events.join(QLatin1Char(' ')),
            QStringLiteral("checking:h checking:i1 checking:i2 checked:i1 checked:i2 checked:h"));
  EXPECT_EQ(f.s.CheckState(f.i1), TCheckState::csCheckedNormal);
  EXPECT_EQ(f.s.CheckState(f.i2), TCheckState::csCheckedNormal);
  EXPECT_EQ(f.s.CheckState(f.plain), TCheckState::csUncheckedNormal) << "a row without a box is left alone";

  // Unchecking one item makes the header mixed; the item's event comes before the header's.
  f.events.clear();
  f.s.SetCheckState(f.i1, TCheckState::csUncheckedNormal);
  // One of two boxes off makes the header mixed; both off makes it unchecked.
  EXPECT_EQ(f.s.CheckState(f.h), TCheckState::csMixedNormal);
  EXPECT_EQ(f.events.join(QLatin1Char(' ')),
            QStringLiteral("checking:i1 checked:i1 checking:h checked:h"));
  f.s.SetCheckState(f.i2, TCheckState::csUncheckedNormal);
  EXPECT_EQ(f.s.CheckState(f.h), TCheckState::csUncheckedNormal);

  // Setting the state a node already has does nothing.
  f.events.clear();
  f.s.SetCheckState(f.i2, TCheckState::csUncheckedNormal);
  EXPECT_TRUE(f.events.isEmpty());
}

TEST(VTreeStore, CheckingHandlerCanRefuseOrChange) {
  CheckFixture f;
  // The handler refuses i2 and swaps i1's target state for a pressed one, so a header click
  // reaches i1 with the swapped state.
  f.s.OnChecking = [&](VTreeStore&, VNode n, TCheckState& st, bool& allowed) {
    if (n == f.i2)
      allowed = false;
    if (n == f.i1)
      st = TCheckState::csCheckedPressed;
  };
  f.s.SetCheckState(f.h, TCheckState::csCheckedNormal);
  EXPECT_EQ(f.s.CheckState(f.i1), TCheckState::csCheckedPressed);
  EXPECT_EQ(f.s.CheckState(f.i2), TCheckState::csUncheckedNormal);
  // A direct click on i2 is refused as well, so it stays unchecked.
  f.s.SetCheckState(f.i2, TCheckState::csCheckedNormal);
  EXPECT_EQ(f.s.CheckState(f.i2), TCheckState::csUncheckedNormal);
}

TEST(VTreeStore, DirectWritesAndNoTristateOption) {
  CheckFixture f;
  // Written states are not derived either: h stays checked beside an unchecked i2.
  f.s.WriteCheckState(f.h, TCheckState::csCheckedNormal);
  f.s.WriteCheckState(f.i1, TCheckState::csCheckedNormal);
  EXPECT_TRUE(f.events.isEmpty());
  EXPECT_EQ(f.s.CheckState(f.i2), TCheckState::csUncheckedNormal) << "a direct write does not propagate";
  EXPECT_EQ(f.s.CheckState(f.h), TCheckState::csCheckedNormal);

  // With AutoTristate off, a header click fires only the header's own events and leaves its
  // children as they were.
  f.s.AutoTristate = false;
  f.s.SetCheckState(f.h, TCheckState::csUncheckedNormal);
  EXPECT_EQ(f.events.join(QLatin1Char(' ')), QStringLiteral("checking:h checked:h"));
  EXPECT_EQ(f.s.CheckState(f.i1), TCheckState::csCheckedNormal);
}

TEST(VTreeStore, SortIsStableByColumnAndDirection) {
  VTreeStore s(VRecordType::Of<TestRecord>());
  VNode p = Add(s, {}, QStringLiteral("p"));
  Add(s, {}, QStringLiteral("a"));
  Add(s, p, QStringLiteral("y"), 2);
  Add(s, p, QStringLiteral("x"), 1);
  Add(s, p, QStringLiteral("z"), 2);
  Add(s, p, QStringLiteral("w"), 1);
  int lastColumn = -2;
  // The comparator orders by Size for column 1 and by Name otherwise, and it records the column
  // SortTree passes in. Since -2 is never a column, a match afterwards shows a call was made.
  s.OnCompareNodes = [&](const VTreeStore& t, VNode a, VNode b, int column) {
    lastColumn = column;
    const TestRecord* ra = t.GetNodeData<TestRecord>(a);
    const TestRecord* rb = t.GetNodeData<TestRecord>(b);
    if (column == 1)
      return ra->Size < rb->Size ? -1 : ra->Size > rb->Size ? 1 : 0;
    return QString::compare(ra->Name, rb->Name);
  };
  // The cases run in order on one store, so each sort starts from the previous result. From
  // "z,y,x,w", sorting up by size keeps x before w and z before y, giving "x,w,z,y"; p and a both
  // have size 0 and stay "p,a".
  struct Case {
    int column;
    TSortDirection dir;
    const char* top;
    const char* children;
  } cases[] = {
      {0, TSortDirection::sdAscending, "a,p", "w,x,y,z"},
      {0, TSortDirection::sdDescending, "p,a", "z,y,x,w"},
      // equal sizes keep their order from the sort before
      {1, TSortDirection::sdAscending, "p,a", "x,w,z,y"},
      {1, TSortDirection::sdDescending, "p,a", "z,y,x,w"},
  };
  for (const Case& c : cases) {
    // SortTree orders every level, so both the top nodes and p's children are checked.
    s.SortTree(c.column, c.dir);
    EXPECT_EQ(Names(s), QLatin1String(c.top)) << c.column;
    EXPECT_EQ(Names(s, p), QLatin1String(c.children)) << c.column;
    EXPECT_EQ(lastColumn, c.column);
  }
  // Links stay consistent after sorting.
  EXPECT_EQ(s.GetNodeData<TestRecord>(s.GetLastChild(p))->Name, QStringLiteral("w"));
  EXPECT_EQ(s.GetNodeData<TestRecord>(s.GetPreviousSibling(s.GetLastChild(p)))->Name, QStringLiteral("x"));
}

// Lists that come in order, in reverse, in runs or at random sort as a stable sort does: keys
// in the sort's order, equal keys in the order they had.
TEST(VTreeStore, SortOfRunsEqualsAStableSort) {
  // Builds n keys for a named pattern. For example, "reversed runs" gives falling runs of 50, each
  // above the last (i=0 → 50, i=49 → 1, i=50 → 150), and "ascending, one out" puts -1 in the
  // middle. The fixed seed makes "random" the same on every run.
  const auto keys = [](const char* name, int n) {
    std::vector<qint64> k(std::size_t(std::max(n, 0)));
    std::mt19937 gen(7);
    for (int i = 0; i < n; ++i) {
      const std::string w = name;
      k[std::size_t(i)] = w == "ascending" ? i
                          : w == "descending" ? n - i
                          : w == "descending with ties" ? (n - i) / 3
                          : w == "ascending with ties" ? i / 4
                          : w == "all equal" ? 5
                          : w == "sawtooth" ? i % 37
                          : w == "reversed runs" ? (i / 50) * 100 + (50 - i % 50)
                          : w == "ascending, one out" ? (i == n / 2 ? -1 : i)
                                                      : qint64(gen() % 97);
    }
    return k;
  };
  const char* patterns[] = {"ascending", "descending", "descending with ties", "ascending with ties", "all equal",
                            "sawtooth", "reversed runs", "ascending, one out", "random"};
  for (const char* pattern : patterns)
    for (const int n : {0, 1, 2, 3, 15, 16, 17, 33, 1000})
      for (const TSortDirection dir : {TSortDirection::sdAscending, TSortDirection::sdDescending}) {
        SCOPED_TRACE(std::string(pattern) + " " + std::to_string(n) + (dir == TSortDirection::sdAscending ? " up" : " down"));
        VTreeStore s(VRecordType::Of<TestRecord>());
        const std::vector<qint64> k = keys(pattern, n);
        // Each key is paired with its insertion index, which is also the node's name, so a stable
        // sort of the pairs yields the names the tree must show.
        std::vector<std::pair<qint64, int>> expected;
        for (int i = 0; i < n; ++i) {
          Add(s, {}, QString::number(i), k[std::size_t(i)]);
          expected.push_back({k[std::size_t(i)], i});
        }
        s.OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int) {
          const qint64 x = t.GetNodeData<TestRecord>(a)->Size, y = t.GetNodeData<TestRecord>(b)->Size;
          return x < y ? -1 : x > y ? 1 : 0;
        };
        // Descending uses a > b rather than a reversed list, so equal keys keep their insertion
        // order in both directions.
        std::stable_sort(expected.begin(), expected.end(), [dir](const auto& a, const auto& b) {
          return dir == TSortDirection::sdAscending ? a.first < b.first : a.first > b.first;
        });
        s.SortTree(0, dir);
        QStringList want;
        for (const auto& [key, index] : expected)
          want << QString::number(index);
        EXPECT_EQ(Names(s), want.join(QLatin1Char(',')));
        // The links both ways.
        QStringList back;
        // Walking back from the last child through previous siblings checks the back links the
        // sort rewrote.
        for (VNode c = s.GetLastChild({}); c; c = s.GetPreviousSibling(c))
          back.prepend(s.GetNodeData<TestRecord>(c)->Name);
        EXPECT_EQ(back.join(QLatin1Char(',')), want.join(QLatin1Char(',')));
      }
}

TEST(VTreeStore, FlagsSelectionAndFullyVisible) {
  VTreeStore s(VRecordType::Of<TestRecord>());
  VNode a = Add(s, {}, QStringLiteral("a"));
  VNode a1 = Add(s, a, QStringLiteral("a1"));
  VNode b = Add(s, {}, QStringLiteral("b"));
  // IsVisible reads the node's own flag, while IsFullyVisible also needs every ancestor expanded
  // and visible.
  EXPECT_TRUE(s.IsVisible(a1));
  EXPECT_FALSE(s.IsFullyVisible(a1)) << "a collapsed parent hides its rows";
  // FullExpand expands only nodes that have children.
  s.FullExpand();
  EXPECT_TRUE(s.Expanded(a));
  EXPECT_FALSE(s.Expanded(b)) << "a node without children is not expanded";
  EXPECT_TRUE(s.IsFullyVisible(a1));
  s.SetVisible(a, false);
  EXPECT_TRUE(s.IsVisible(a1));
  EXPECT_FALSE(s.IsFullyVisible(a1));
  s.FullCollapse();
  EXPECT_FALSE(s.Expanded(a));

  // b is selected before a1, yet GetFirstSelected returns a1, because selection is walked in tree
  // order, not in the order nodes were selected.
  s.SetSelected(b, true);
  s.SetSelected(a1, true);
  EXPECT_EQ(s.GetFirstSelected(), a1);
  EXPECT_EQ(s.GetNextSelected(a1), b);
  EXPECT_EQ(s.SelectedCount(), 2);
  s.ClearSelection();
  EXPECT_FALSE(s.GetFirstSelected());
}

// Logs each about-to-change and changed call with the change kind as a number.
struct Recorder : VTreeObserver {
  QStringList log;
  void TreeAboutToChange(VTreeChange k) override { log << QStringLiteral("about%1").arg(int(k)); }
  void TreeChanged(VTreeChange k) override { log << QStringLiteral("changed%1").arg(int(k)); }
};

TEST(VTreeStore, UpdatesReportOnce) {
  VTreeStore s(VRecordType::Of<TestRecord>());
  Recorder r;
  s.AddObserver(&r);
  // A single change outside an update is reported at once as a pair of calls.
  s.AddChild();
  EXPECT_EQ(r.log, QStringList({QStringLiteral("about0"), QStringLiteral("changed0")}));
  r.log.clear();
  {
    // With a VTreeUpdate and a nested BeginUpdate, the about call comes once at the first change
    // and the inner EndUpdate reports nothing. The changed calls wait for the guard's end, one for
    // each kind of change made.
    VTreeUpdate u(s);
    s.BeginUpdate();  // nested
    for (int i = 0; i < 100; ++i)
      s.SetSelected(s.AddChild(), true);
    s.EndUpdate();
    EXPECT_EQ(r.log, QStringList({QStringLiteral("about0")}));
  }
  EXPECT_EQ(r.log, QStringList({QStringLiteral("about0"), QStringLiteral("changed0"), QStringLiteral("changed2")}));
  // The observer is removed while it still exists; r is destroyed before s.
  s.RemoveObserver(&r);
}

TEST(VTreeStore, MoveToAnotherStoreKeepsRecordsAndShape) {
  VTreeStore found(VRecordType::Of<TestRecord>());
  VTreeStore deleted(VRecordType::Of<TestRecord>());
  VTreeStore other(VRecordType::Of<qint64>());
  VNode h = Add(found, {}, QStringLiteral("h"));
  VNode i1 = Add(found, h, QStringLiteral("i1"), 10);
  Add(found, h, QStringLiteral("i2"), 20);
  Add(found, i1, QStringLiteral("i1a"));
  found.WriteCheckState(i1, TCheckState::csCheckedNormal);
  found.SetCheckType(i1, TCheckType::ctCheckBox);
  VNode dh = Add(deleted, {}, QStringLiteral("dh"));

  // MoveTo refuses a store with another record type and a target inside the moved node's own
  // subtree, returning a null node in both cases.
  EXPECT_FALSE(found.MoveTo(i1, other)) << "record types differ";
  EXPECT_FALSE(found.MoveTo(h, found, i1)) << "not into its own subtree";

  // A move to another store carries the whole subtree, the record, the check state and the check
  // type, and leaves the source reference stale.
  VNode moved = found.MoveTo(i1, deleted, dh);
  ASSERT_TRUE(deleted.IsValid(moved));
  EXPECT_FALSE(found.IsValid(i1));
  EXPECT_EQ(Names(found, h), QStringLiteral("i2"));
  EXPECT_EQ(Names(deleted, dh), QStringLiteral("i1"));
  EXPECT_EQ(Names(deleted, moved), QStringLiteral("i1a"));
  EXPECT_EQ(deleted.GetNodeData<TestRecord>(moved)->Size, 10);
  EXPECT_EQ(deleted.CheckState(moved), TCheckState::csCheckedNormal);
  EXPECT_EQ(deleted.CheckType(moved), TCheckType::ctCheckBox);

  // Within one store the node keeps its reference.
  VNode i2 = found.GetFirstChild(h);
  // With no parent given, the node goes to the top level, so the root count becomes 2.
  EXPECT_EQ(found.MoveTo(i2, found), i2);
  EXPECT_EQ(found.RootNodeCount(), 2);
}

}  // namespace

namespace {

// A large tree (more nodes than one chunk of slots or records holds) moved node by node to
// another store: the source gives its record storage back, so the nodes are not held twice;
// it then takes new nodes with fresh records, and old references stay stale.
TEST(VTreeStore, NodesMovedAwayAreNotHeldTwice) {
  constexpr int kNodes = 10000;
  VTreeStore from(VRecordType::Of<TestRecord>());
  VTreeStore to(VRecordType::Of<TestRecord>());
  const VNode top = Add(from, {}, QStringLiteral("top"));
  for (int i = 0; i < kNodes; ++i)
    Add(from, top, QString::number(i), i);
  EXPECT_EQ(from.ChildCount(top), kNodes);
  // Both RecordBytes and SlotBytes must cover at least one record, or one node overhead, per node,
  // counting the top node as well.
  const std::size_t held = from.RecordBytes();
  EXPECT_GE(held, sizeof(TestRecord) * (kNodes + 1));
  const std::size_t slotsHeld = from.SlotBytes();
  EXPECT_GE(slotsHeld, VTreeStore::NodeOverhead() * (kNodes + 1));
  const VNode last = from.GetLastChild(top);
  EXPECT_EQ(from.GetNodeData<TestRecord>(last)->Name, QString::number(kNodes - 1));

  const VNode target = Add(to, {}, QStringLiteral("top"));
  for (VNode n = from.GetFirstChild(top); n;) {
    // next is read before the delete, because n's links go with it.
    const VNode next = from.GetNextSibling(n);
    const VNode copy = to.AddChild(target);
    *to.GetNodeData<TestRecord>(copy) = *from.GetNodeData<TestRecord>(n);
    from.DeleteNode(n);
    n = next;
  }
  from.DeleteNode(top);
  // With every node gone, the source holds no record storage at all.
  EXPECT_EQ(from.RecordBytes(), 0u);
  // Only the first chunk of slots (the root's) stays; the whole-store passes skip the rest.
  EXPECT_LT(from.SlotBytes(), slotsHeld / 2);
  EXPECT_EQ(from.SelectedCount(), 0);
  from.ClearSelection();
  EXPECT_EQ(to.ChildCount(target), kNodes);
  EXPECT_EQ(to.GetNodeData<TestRecord>(to.GetLastChild(target))->Size, kNodes - 1);
  EXPECT_FALSE(from.IsValid(last));
  EXPECT_EQ(from.GetNodeData<TestRecord>(last), nullptr);

  // Reused slots get fresh, value-initialised records.
  for (int i = 0; i < kNodes; ++i) {
    // These nodes reuse released slots, yet each record must come back empty and last must stay
    // stale.
    const VNode n = from.AddChild({});
    const TestRecord* r = from.GetNodeData<TestRecord>(n);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->Name.isEmpty());
    EXPECT_EQ(r->Size, 0);
  }
  EXPECT_FALSE(from.IsValid(last));
  EXPECT_EQ(from.ChildCount({}), kNodes);
  // Clear after reuse empties the store, and it accepts new nodes again.
  from.Clear();
  EXPECT_EQ(from.ChildCount({}), 0);
  Add(from, {}, QStringLiteral("again"));
  EXPECT_EQ(Names(from), QStringLiteral("again"));
}

}  // namespace
