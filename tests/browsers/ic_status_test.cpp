// The internet-trace page's status without widgets: the counts of a tree as the page builds it,
// the status line, the warning lines and what the middle shows, as tables.
#include "browsers/nogui_IC2_status.h"

#include "browsers/nogui_IC2.h"
#include "frame/lib/ProjectMessages.h"

#include <gtest/gtest.h>

namespace {

// Loads the English texts from the source tree, so the status strings below compare in English.
void LoadEnglish() { LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR "/translation"), QStringLiteral("en-us")); }

// Size formatter handed in as SizeText, so 800 is written "800 B" in the expected lines.
QString Bytes(std::int64_t n) { return QString::number(n) + QStringLiteral(" B"); }

// Headers as the page builds them, with a few items below the Firefox cookies and cache.
struct Tree {
  VTreeStore store;
  VNode cookies, cache;
  QList<VNode> items;
  Tree() {
    IC_SetupStore(store, true);
    IC_BuildCategoryNodes(store, false);
    cookies = TInternetCleaner2::Find_RootNode_ForBrowser(store, bt_FireFox, bo_Cookie);
    cache = TInternetCleaner2::Find_RootNode_ForBrowser(store, bt_FireFox, bo_Cache);
    Add(cookies, QStringLiteral("site1.example"), 40);
    Add(cookies, QStringLiteral("site2.example"), 60);
    Add(cache, QStringLiteral("C:\\Users\\Alex\\cache\\f_000001"), 1000);
  }
  // Adds a checked checkbox item under the given header; every item is named "item", so only its
  // path text tells items apart.
  void Add(VNode parent, const QString& path, std::int64_t size) {
    const VNode n = store.AddChild(parent);
    auto* d = store.GetNodeData<TInternetCleaner2NodeData>(n);
    d->Name = QStringLiteral("item");
    d->PathText = path;
    d->Size = size;
    store.SetCheckType(n, TCheckType::ctCheckBox);
    store.SetCheckState(n, TCheckState::csCheckedNormal);
    items << n;
  }
};

// Each browser has seven header nodes: its own and six categories.
TEST(ICStatus, CountsOfATreeAsThePageBuildsIt) {
  Tree t;
  // Three browsers with six categories each, checked tri-state headers.
  int headers = 0;
  t.store.ForEach([&](VNode n) { headers += t.store.GetNodeData<TInternetCleaner2NodeData>(n)->IsHeader ? 1 : 0; });
  EXPECT_EQ(headers, 3 * 7);
  EXPECT_EQ(t.store.CheckType(t.cookies), TCheckType::ctTriStateCheckBox);
  // Unchecks site2 (60 bytes), leaving two of three items checked, with 1100 − 60 = 1040 bytes.
  t.store.SetCheckState(t.items[1], TCheckState::csUncheckedNormal);
  VTreeCounts counts(t.store, TInternetCleaner2::ItemCountRules());
  // Expected: three items of 1100 bytes in all, two of them checked with 1040 bytes.
  const TCleanerStatus s = IC_Status(counts.All(), {2, 0, 5, 0});
  EXPECT_EQ(s, (TCleanerStatus{2, 5, 3, 1100, 2, 1040}));
  // The filter: by path text or file name, its headers shown open; empty shows everything.
  IC_ApplyTextFilter(t.store, QStringLiteral("site2"));
  EXPECT_EQ(IC_VisibleItems(t.store), (VCounts{1, 0, 60, 0}));
  EXPECT_TRUE(t.store.Expanded(t.cookies));
  EXPECT_EQ(IC_OpenCategories(t.store), 1);
  IC_ApplyTextFilter(t.store, QString());
  EXPECT_EQ(IC_VisibleItems(t.store), (VCounts{3, 2, 1100, 1040}));
  // The deleted tree keeps the headers it has.
  IC_BuildCategoryNodes(t.store, true);
  headers = 0;
  t.store.ForEach([&](VNode n) { headers += t.store.GetNodeData<TInternetCleaner2NodeData>(n)->IsHeader ? 1 : 0; });
  EXPECT_EQ(headers, 3 * 7);
  // Saved passwords go when a searched browser's form-data header is not unchecked.
  EXPECT_TRUE(IC_PasswordsChecked(t.store, {bt_Chrome}));
  t.store.SetCheckState(TInternetCleaner2::Find_RootNode_ForBrowser(t.store, bt_Chrome, bo_FormData),
                        TCheckState::csUncheckedNormal);
  EXPECT_FALSE(IC_PasswordsChecked(t.store, {bt_Chrome}));
  EXPECT_FALSE(IC_PasswordsChecked(t.store, {}));
}

// Fixed counts are fed through the cases: the status gives 4 checked traces of 800 B, or 2 deleted
// of 30 B in the deleted view, and the visible counts are 3 shown, 1 checked, 90 B and 70 B. A
// null marked value skips the check, while an empty one expects no line.
TEST(ICStatus, StatusLineWarningAndMiddleFollowTheState) {
  LoadEnglish();
  const TCleanerStatus status{2, 30, 5, 900, 4, 800};
  struct Case {
    const char* name;
    bool running, deletedView;
    const char* filter;
    int shown, other;
    bool complete;
    TICRunOutcome search, remove;
    bool passwords;
    bool deleteEnabled;
    const char* marked;   // empty: no line
    TICMiddle middle;
    bool switchView;
    int warnings;
  };
  const Case cases[] = {
      {"running: the line and the middle stay", true, false, "", 9, 0, false, TICRunOutcome::None, TICRunOutcome::None,
       false, false, nullptr, TICMiddle::Unchanged, false, 0},
      {"found, everything", false, false, "", 9, 0, true, TICRunOutcome::Complete, TICRunOutcome::None, false, true,
       "<b>4</b> traces selected (800 B)", TICMiddle::Tree, false, 0},
      {"found, filtered", false, false, "x", 9, 0, true, TICRunOutcome::Complete, TICRunOutcome::None, false, true,
       "<b>4</b> traces selected (800 B)<br>Shown: 1 of 3 selected (70 B of 90 B)", TICMiddle::Tree, false, 0},
      {"deleted view, filtered", false, true, "x", 4, 9, true, TICRunOutcome::Complete, TICRunOutcome::Complete, false,
       true, "2 traces deleted (30 B)<br>Shown: 3 (90 B)", TICMiddle::Tree, false, 0},
      {"deleted view, nothing deleted", false, true, "", 0, 9, true, TICRunOutcome::Complete, TICRunOutcome::None, false,
       false, "", TICMiddle::NothingDeleted, true, 0},
      {"nothing found", false, false, "", 0, 0, true, TICRunOutcome::Complete, TICRunOutcome::None, false, false, "",
       TICMiddle::NothingFound, false, 0},
      {"nothing found by a stopped search", false, false, "", 0, 4, true, TICRunOutcome::Stopped, TICRunOutcome::None,
       false, false, "", TICMiddle::SearchIncomplete, true, 1},
      {"a search still to end", false, false, "", 0, 0, false, TICRunOutcome::None, TICRunOutcome::None, false, false,
       "<b>4</b> traces selected (800 B)", TICMiddle::Unchanged, false, 0},
      {"an incomplete delete with passwords checked", false, false, "", 9, 4, true, TICRunOutcome::Incomplete,
       TICRunOutcome::Incomplete, true, true, "<b>4</b> traces selected (800 B)", TICMiddle::Tree, false, 3},
  };
  // Every case starts from the same fixed input and varies only the run state, the filter and the
  // node counts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TICStatusInput in;
    in.Running = c.running;
    in.DeletedView = c.deletedView;
    in.Filter = QLatin1String(c.filter);
    in.Status = status;
    in.Visible = {3, 1, 90, 70};
    in.ShownNodes = c.shown;
    in.OtherNodes = c.other;
    in.SearchComplete = c.complete;
    in.LastSearch = c.search;
    in.LastDelete = c.remove;
    // Shows up in the warning of an incomplete delete as "7 checked traces".
    in.NotDeleted = 7;
    in.PasswordsChecked = c.passwords;
    in.SizeText = Bytes;
    const TICStatusView v = IC_StatusView(in);
    EXPECT_EQ(v.DeleteEnabled, c.deleteEnabled);
    EXPECT_EQ(v.Texts, !c.running);
    if (c.marked) {
      EXPECT_EQ(v.Marked, QLatin1String(c.marked));
    }
    EXPECT_EQ(v.Middle, c.middle);
    EXPECT_EQ(v.SwitchView, c.switchView);
    // Warning lines are joined by "<br>", so the line count is the number of separators plus one,
    // or zero for an empty warning.
    EXPECT_EQ(v.Warning.isEmpty() ? 0 : int(v.Warning.count(QStringLiteral("<br>"))) + 1, c.warnings) << v.Warning.toStdString();
    if (c.remove == TICRunOutcome::Incomplete) {
      EXPECT_TRUE(v.Warning.contains(QStringLiteral("7 checked traces"))) << v.Warning.toStdString();
    }
  }
  // Nothing checked: no delete, whatever the tree holds.
  TICStatusInput none;
  none.ShownNodes = 9;
  EXPECT_FALSE(IC_StatusView(none).DeleteEnabled);
}

// Failed wins over stopped, and stopped over incomplete; only a run with none of the three is
// complete.
TEST(ICStatus, RunOutcomesAndReportLines) {
  struct Outcome {
    bool failed, stopped, incomplete;
    TICRunOutcome outcome;
  };
  for (const Outcome& o : {Outcome{true, true, true, TICRunOutcome::Failed}, Outcome{false, true, true, TICRunOutcome::Stopped},
                           Outcome{false, false, true, TICRunOutcome::Incomplete},
                           Outcome{false, false, false, TICRunOutcome::Complete}})
    EXPECT_EQ(IC_RunOutcome(o.failed, o.stopped, o.incomplete), o.outcome);
  Tree t;
  // A report on the deleted tree with three deleted items, dated at exactly midnight.
  const QStringList lines = IC_ReportLines(t.store, true, 3, QDateTime(QDate(2024, 5, 6), QTime(0, 0)));
  ASSERT_EQ(lines.size(), 3 + 3);
  // At exactly midnight the date alone.
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Report created: ")));
  // The only colon allowed is the one after "Report created", so no hh:mm part may follow the
  // date.
  EXPECT_EQ(lines[0].count(QLatin1Char(':')), 1) << lines[0].toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("Items deleted: 3"));
  // Numbered in tree order, headers counted: the Firefox cache item is the third node.
  EXPECT_EQ(lines[3], QStringLiteral("#0003 item C:\\Users\\Alex\\cache\\f_000001"));
}

}  // namespace
