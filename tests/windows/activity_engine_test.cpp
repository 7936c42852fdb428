// The activity engine: the whole search with its worker, the filter, counts, sorting,
// the rows' icons and the deletes, over the demo system's user hive and files.
#include "activity_fixture.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"
#include "platform/win/debugout.h"
#include "windows/nogui_Activity_eventlog.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include <stdexcept>

using namespace activitytest;

namespace {

const QString kRunMRU = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU");
const QString kRecentApps = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Search\\RecentApps");
const QString kRecentDocs = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs");
const QString kBags = QStringLiteral("SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\BagMRU");
const QString kOpenSave =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSavePidlMRU");

QByteArray Utf16z(const QString& s, const QByteArray& tail = QByteArray("\x14\x00\x1f\x50", 4)) {
  QByteArray b(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
  b.append("\0\0", 2);
  return b + tail;
}

void SetBinary(HKEY root, const QString& key, const QString& name, const QByteArray& data) {
  ASSERT_TRUE(Reg_WriteValue(root, key, name, data.constData(), DWORD(data.size()), REG_BINARY));
}
void SetSz(HKEY root, const QString& key, const QString& name, const QString& text) {
  ASSERT_TRUE(Reg_WriteValue(root, key, name, text.utf16(), DWORD((text.size() + 1) * 2), REG_SZ));
}
void SetDword(HKEY root, const QString& key, const QString& name, DWORD v) {
  ASSERT_TRUE(Reg_WriteValue(root, key, name, &v, sizeof v, REG_DWORD));
}

class ActivityEngine : public ActivityMachine {
 protected:
  void SetUp() override {
    ActivityMachine::SetUp();
    MESSAGE_REGISTRY = QStringLiteral("Registry");
    MESSAGE_FOLDER = QStringLiteral("Folder");
    MESSAGE_ACTIVITY_PREFETCH_RUNTIMES = QStringLiteral("runs");
    MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT = QStringLiteral("Wait");
    MESSAGE_ACTIVITY_TYP_RUNMRU = QStringLiteral("Run");
    for (const QString& k : {kRunMRU, kRecentApps, kRecentDocs, kBags, kOpenSave})
      Reg_DeleteKey(HKEY_CURRENT_USER, k);
  }
  void TearDown() override {
    for (const QString& k : {kRunMRU, kRecentApps, kRecentDocs, kBags, kOpenSave})
      Reg_DeleteKey(HKEY_CURRENT_USER, k);
    ProjectMessages_Reset();
    ActivityMachine::TearDown();
  }
  std::vector<TActivityNodeData> Items() const {
    std::vector<TActivityNodeData> out;
    for (VNode n = tree_.GetFirst(); n; n = tree_.GetNextSibling(n))
      out.push_back(*tree_.GetNodeData<TActivityNodeData>(n));
    return out;
  }
  void AddItem(TActivity_Typ typ, const QString& fileName, const QString& path = {}, double time = 0) {
    engine_.Add(Item(typ, fileName, path, time));
  }

  VTreeStore tree_;
  TActivity engine_{&tree_};
};

// An event-log source that finds one start.
void AddOneStart(const TActivitySourceContext& ctx) {
  TActivityNodeData d;
  d.Typ = activity_systemstart;
  d.Time = 45000;
  ctx.Add(std::move(d));
}

struct ChangeCounter final : VTreeObserver {
  int changes = 0;
  void TreeChanged(VTreeChange) override { ++changes; }
};

TEST_F(ActivityEngine, SearchAllMergesTheWorkersItemsAndKeepsThemWhenItFails) {
  SetSz(HKEY_CURRENT_USER, kRunMRU, "a", "cmd\\1");
  SetSz(HKEY_CURRENT_USER, kRunMRU, "MRUList", "a");
  engine_.EventLogSource = [](const TActivitySourceContext& ctx) {
    AddOneStart(ctx);
    ctx.ShowProgress(" (Crashlogs)");
    throw std::runtime_error("reader broke");
  };
  QObject label;
  engine_.ProgressLabel = &label;
  ChangeCounter counter;
  tree_.AddObserver(&counter);
  engine_.Search_all(QString());
  tree_.RemoveObserver(&counter);
  EXPECT_TRUE(engine_.EventLog_Failed);
  EXPECT_FALSE(engine_.Busy());
  EXPECT_EQ(counter.changes, 1);   // one update from start to end
  EXPECT_EQ(engine_.Count_Activity_of(activity_systemstart), 1);
  EXPECT_EQ(engine_.Count_Activity_of(activity_RunMRU), 1);
  EXPECT_TRUE(label.property("text").toString().startsWith("Wait ("));
}

// A source of the main thread that throws, first, in the middle or last: the search ends as
// usual with the other sources' rows and the worker's, the tree's update closed.
TEST_F(ActivityEngine, ASourceThatThrowsLeavesTheOthersAndTheTreeWhole) {
  SetSz(HKEY_CURRENT_USER, kRunMRU, "a", "cmd\\1");
  SetSz(HKEY_CURRENT_USER, kRunMRU, "MRUList", "a");
  engine_.EventLogSource = &AddOneStart;
  const std::size_t sources = engine_.MainSources.size();
  ASSERT_EQ(sources, 9u);
  const std::size_t runMru = 6;
  for (const std::size_t thrower : {std::size_t(0), runMru - 1, sources - 1}) {
    SCOPED_TRACE(thrower);
    TActivity engine(&tree_);
    engine.EventLogSource = engine_.EventLogSource;
    tree_.Clear();
    const bool other = thrower == sources - 1;
    engine.MainSources[thrower].Search = [other](const TActivitySourceContext& ctx) {
      TActivityNodeData d;
      d.Typ = activity_prefetch;
      d.FileName = QStringLiteral("HALF.EXE");
      ctx.Add(std::move(d));   // what it gave before the throw stays
      if (other)
        throw 7;
      throw std::runtime_error("hive broke");
    };
    ChangeCounter counter;
    tree_.AddObserver(&counter);
    win::DebugCapture debug;
    engine.Search_all(QString());
    tree_.RemoveObserver(&counter);
    EXPECT_TRUE(engine.Source_Failed);
    EXPECT_FALSE(engine.EventLog_Failed);
    EXPECT_FALSE(engine.Busy());
    EXPECT_FALSE(tree_.InUpdate());
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(engine.Count_Activity_of(activity_systemstart), 1);
    EXPECT_EQ(engine.Count_Activity_of(activity_RunMRU), 1);
    const std::vector<TActivityNodeData> rows = Items();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& d) { return d.FileName == "HALF.EXE"; }), 1);
    EXPECT_TRUE(debug.contains(QStringLiteral("failed")));
    tree_.Clear();
    engine.Search_all(QString());   // and the next search runs
    EXPECT_EQ(engine.Count_Activity_of(activity_RunMRU), 1);
  }
}

TEST_F(ActivityEngine, SearchAllOverRealLogsAndANestedStartIsRefused) {
  WriteLog("System", {Event(6009, "EventLog"), Event(6006, "EventLog")});
  engine_.EventLogSource = [](const TActivitySourceContext& ctx) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Search_EventLog(ctx);
  };
  bool nestedBusy = false;
  QTimer::singleShot(0, [&] {
    nestedBusy = engine_.Busy();
    engine_.Search_all(QString());   // a click pumped during the search
  });
  engine_.Search_all(QString());
  EXPECT_TRUE(nestedBusy);
  EXPECT_FALSE(engine_.EventLog_Failed);
  EXPECT_EQ(engine_.Count_Activity_of(activity_systemstart), 1);
  EXPECT_EQ(engine_.Count_Activity_of(activity_systemshutdown), 1);   // once: the nested start added nothing
}

TEST_F(ActivityEngine, ClosingDuringTheSearchEndsTheWait) {
  std::atomic<bool> workerDone{false};
  engine_.EventLogSource = [&](const TActivitySourceContext&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    workerDone = true;
  };
  QTimer::singleShot(0, [] { PROGRAM_IS_CLOSING = true; });
  engine_.Search_all(QString());
  EXPECT_TRUE(workerDone);   // joined before the engine returned
  EXPECT_FALSE(engine_.Busy());
}

TEST_F(ActivityEngine, RunHistoryLeavesOutTheListValueInAnyCase) {
  SetSz(HKEY_CURRENT_USER, kRunMRU, "a", "cmd\\1");
  SetSz(HKEY_CURRENT_USER, kRunMRU, "b", "regedit\\1");
  SetSz(HKEY_CURRENT_USER, kRunMRU, "mrulist", "ba");
  engine_.Search_RunMRU(QString());
  const auto items = Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].FileName, "cmd\\1");
  EXPECT_EQ(items[0].Info, "Registry (a)");
  EXPECT_EQ(items[0].Description, "Run");
  EXPECT_EQ(items[0].DataSource, "HKEY_CURRENT_USER\\" + kRunMRU);
  EXPECT_EQ(items[0].Time, 0);
  EXPECT_EQ(engine_.Delete_RunMRU(), 2);
  QStringList left;
  Reg_ListValueNames(HKEY_CURRENT_USER, kRunMRU, left);
  EXPECT_TRUE(left.isEmpty());
}

TEST_F(ActivityEngine, RecentAppsTakeTheFirstDrivePath) {
  const QString g = kRecentApps + "\\{A1}";
  SetSz(HKEY_CURRENT_USER, g, "AppId", "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App");
  SetSz(HKEY_CURRENT_USER, g, "AppPath", "C:\\Tools\\calc.exe");
  SetDword(HKEY_CURRENT_USER, g, "LaunchCount", 3);
  const QString r = g + "\\RecentItems\\{R1}";
  SetSz(HKEY_CURRENT_USER, r, "Path", "D:\\Docs\\plan.txt");
  SetDword(HKEY_CURRENT_USER, r, "LaunchCount", 0);
  SetSz(HKEY_CURRENT_USER, kRecentApps + "\\{A2}", "AppId", "NoPathApp");
  engine_.Search_RecentApps(QString());
  const auto items = Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].FileName, "calc.exe");
  EXPECT_EQ(items[0].Path, "C:\\Tools\\calc.exe");
  EXPECT_EQ(items[0].Count, 3);
  EXPECT_EQ(items[0].Info, "3 runs");
  EXPECT_EQ(items[1].Path, "D:\\Docs\\plan.txt");
  EXPECT_EQ(items[1].Count, 0);
  EXPECT_TRUE(items[1].Info.isEmpty());
  EXPECT_EQ(engine_.Delete_RecentApps(), 2);
  EXPECT_TRUE(Reg_KeyExists(HKEY_CURRENT_USER, kRecentApps));
  QStringList sub;
  Reg_ListSubKeys(HKEY_CURRENT_USER, kRecentApps, sub);
  EXPECT_TRUE(sub.isEmpty());
}

TEST_F(ActivityEngine, RecentDocsStopAtTheFirstMissingNumber) {
  SetBinary(HKEY_CURRENT_USER, kRecentDocs, "0", Utf16z("plan.txt"));
  SetBinary(HKEY_CURRENT_USER, kRecentDocs, "1", QByteArray("\x41\x00\x00\x00", 4));   // too short: skipped
  SetBinary(HKEY_CURRENT_USER, kRecentDocs, "3", Utf16z("never.txt"));
  SetBinary(HKEY_CURRENT_USER, kRecentDocs + "\\Folder", "0", Utf16z("Projects"));
  SetBinary(HKEY_CURRENT_USER, kRecentDocs + "\\.txt", "0", Utf16z("C:\\x\\notes.txt"));
  engine_.Search_RecentDocs(QString());
  std::vector<std::tuple<QString, QString, QString, QString>> got;
  for (const auto& d : Items())
    got.emplace_back(d.Path, d.FileName, d.Info, d.DataSource);
  const QString root = "HKEY_CURRENT_USER\\" + kRecentDocs;
  const std::vector<std::tuple<QString, QString, QString, QString>> expected = {
      {"plan.txt", "", "", root + "\\0"},
      {"C:\\x\\notes.txt", "notes.txt", "", root + "\\.txt\\0"},
      {"Projects", "", "Folder", root + "\\Folder\\0"},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(engine_.Delete_RecentDocs(), 3);
}

TEST_F(ActivityEngine, RegistryDeletesOfMissingKeysReturnZero) {
  EXPECT_EQ(engine_.Delete_RecentDocs(), 0);
  EXPECT_EQ(engine_.Delete_RecentApps(), 0);
  EXPECT_EQ(engine_.Delete_RunMRU(), 0);
  EXPECT_EQ(engine_.Delete_OpenSavePidlMRU(), 0);
  EXPECT_EQ(engine_.Delete_ShellBagsMRU(), 0);
}

TEST_F(ActivityEngine, HistoriesAreTheConsoleUsersWhenTheProgramRunsAsAnother) {
  const QString sam = testkit::DemoMachine::sid("Sam");
  SetSz(HKEY_CURRENT_USER, kRunMRU, "a", "alex-command");
  SetSz(HKEY_USERS, sam + "\\" + kRunMRU, "a", "sam-command");
  ConsoleUserSid = sam;
  engine_.Search_RunMRU(QString());
  const auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].FileName, "sam-command");
  EXPECT_EQ(engine_.Delete_RunMRU(), 1);
  EXPECT_EQ(Reg_ReadString(HKEY_USERS, sam + "\\" + kRunMRU, "a"), "");
  ConsoleUserSid.clear();
  EXPECT_EQ(Reg_ReadString(HKEY_CURRENT_USER, kRunMRU, "a"), "alex-command");
  Reg_DeleteKey(HKEY_USERS, sam + "\\" + kRunMRU);
}

TEST_F(ActivityEngine, PrefetchDeleteCountsOnlyFilesThatAreGone) {
  const QString folder = "C:\\Windows\\Prefetch\\";
  const auto put = [&](const QString& name, int size) {
    QFile f(win::HostPathFromWindows(folder + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'p'));
  };
  put("A.EXE-11111111.pf", 100);
  put("B.EXE-22222222.pf", 200);
  put("HELD.EXE-33333333.pf", 400);
  put("keep.txt", 7);
  ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<LPCWSTR>(QString(folder + "B.EXE-22222222.pf").utf16()),
                                 FILE_ATTRIBUTE_READONLY));
  const QString held = folder + "HELD.EXE-33333333.pf";
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(held.utf16()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(engine_.Delete_Prefetch(), 2);
  EXPECT_EQ(engine_.STATS_DELETED_BYTES, 300);
  EXPECT_EQ(engine_.STATS_LOCKED_FILES, 1);
  EXPECT_TRUE(win::FileExists(held));
  EXPECT_TRUE(win::FileExists(folder + "keep.txt"));
  CloseHandle(h);
  EXPECT_EQ(engine_.Delete_Prefetch(), 1);
  QFile::remove(win::HostPathFromWindows(folder + "keep.txt"));
}

TEST_F(ActivityEngine, FilterRemovesStandardProgramsAndWindowsTasks) {
  const std::tuple<TActivity_Typ, const char*, const char*, bool> cases[] = {
      {activity_prefetch, "SVCHOST.EXE", "", false},
      {activity_prefetch, "svchost.exe", "", false},
      {activity_prefetch, "OpenWith.exe", "", false},
      {activity_prefetch, "NOTEPAD.EXE", "", true},
      {activity_prefetch, "SVCHOST.EXE.BAK", "", true},
      {activity_taskrun, "Consolidator", "\\Microsoft\\Windows\\Customer Experience\\", false},
      {activity_taskrun, "Updater", "\\microsoft\\windows\\x\\", false},
      {activity_taskrun, "Backup", "\\Vendor\\", true},
      {activity_recent, "SVCHOST.EXE", "\\Microsoft\\Windows\\", true},   // other kinds stay
  };
  for (const auto& [typ, name, path, stays] : cases)
    AddItem(typ, name, path);
  engine_.Filter_StandardSystemEvents();
  QStringList left;
  for (const auto& d : Items())
    left << d.FileName;
  QStringList expected;
  for (const auto& [typ, name, path, stays] : cases)
    if (stays)
      expected << name;
  EXPECT_EQ(left, expected);
}

TEST_F(ActivityEngine, CountsAndRemovalByKind) {
  AddItem(activity_prefetch, "A.EXE");
  AddItem(activity_RunMRU, "cmd");
  AddItem(activity_prefetch, "B.EXE");
  EXPECT_EQ(engine_.Count_Activity_of(activity_prefetch), 2);
  EXPECT_EQ(engine_.Count_Activity_of(activity_recent), 0);
  EXPECT_EQ(engine_.Remove_from_Tree(activity_recent), 0);
  EXPECT_EQ(tree_.TotalCount(), 3);
  EXPECT_EQ(engine_.Remove_from_Tree(activity_prefetch), 2);
  EXPECT_EQ(tree_.TotalCount(), 1);
  EXPECT_EQ(Items().front().Typ, activity_RunMRU);
}

TEST_F(ActivityEngine, SortComparator) {
  TActivityNodeData a, b;
  a.Typ = activity_RunMRU;     // no time: sorts as 0
  b.Typ = activity_prefetch;
  b.Time = 45000.5;
  a.FileName = "abc";
  b.FileName = "ABD";
  a.Path = "x";
  b.Path = "X";
  a.Info = "2";
  b.Info = "10";
  a.DataSource = "b";
  b.DataSource = "a";
  engine_.Add(std::move(a));
  engine_.Add(std::move(b));
  const VNode na = tree_.GetFirst(), nb = tree_.GetNextSibling(na);
  const std::pair<int, int> cases[] = {{0, -1}, {1, 1}, {2, -1}, {3, 0}, {4, 1}, {5, 1}, {6, 0}};
  for (const auto& [column, expected] : cases) {
    EXPECT_EQ(TActivity::DefaultEvent_CompareNodes(tree_, na, nb, column), expected) << column;
    EXPECT_EQ(TActivity::DefaultEvent_CompareNodes(tree_, nb, na, column), -expected) << column;
  }
}


// The rows come in the tree's sort order (the worker's sorted on the worker, merged with the
// other sources' on the main thread), as a stable sort of the other sources' rows followed by
// the worker's would leave them; without a sort column, or with a column clicked meanwhile,
// they come as found and the tree is left to sort.
TEST_F(ActivityEngine, SearchAllPutsTheRowsInTheTreesOrder) {
  SetSz(HKEY_CURRENT_USER, kRunMRU, "a", "cmd\\1");
  SetSz(HKEY_CURRENT_USER, kRunMRU, "b", "regedit\\1");
  SetSz(HKEY_CURRENT_USER, kRunMRU, "MRUList", "ab");
  const double times[] = {45000, 0, 47000.5, 44000, 46000};   // the 0 ties the Run rows
  auto source = [&times](const TActivitySourceContext& ctx) {
    for (double t : times)
      ctx.Add(Item(activity_systemstart, QStringLiteral("boot"), {}, t));
  };
  struct Row {
    double time;
    int typ;
    QString file;
    bool operator==(const Row&) const = default;
  };
  auto rowsOf = [](const VTreeStore& tree) {
    std::vector<Row> rows;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
      const auto* d = tree.GetNodeData<TActivityNodeData>(n);
      rows.push_back({d->Time, d->Typ, d->FileName});
    }
    return rows;
  };
  const QList<VColumn> columns = {{"Time", 100}, {"Description", 100}, {"File", 100},
                                  {"Path", 100}, {"Information", 100}, {"Data source", 100}};
  const struct {
    const char* name;
    int column;   // NoColumn: the tree has none
    bool clickDuringSearch;
    bool sorted;
  } cases[] = {
      {"time, newest first", 0, false, true},
      {"file name", 2, false, true},
      {"no sort column", NoColumn, false, false},
      {"a column clicked meanwhile", 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VTreeStore tree;
    TActivity engine(&tree);
    engine.EventLogSource = source;
    if (c.column != NoColumn) {
      tree.SetColumns(columns);
      tree.SetSortColumn(c.column);
      tree.SetSortDirection(c.column == 0 ? TSortDirection::sdDescending : TSortDirection::sdAscending);
    }
    if (c.clickDuringSearch)
      QTimer::singleShot(0, [&tree] { tree.SetSortColumn(3); });
    engine.Search_all(QString());
    EXPECT_EQ(engine.RowsSorted(), c.sorted);
    const std::vector<Row> found = rowsOf(tree);
    ASSERT_GE(found.size(), std::size(times) + 2);
    if (c.sorted) {
      tree.SortTree(tree.SortColumn(), tree.SortDirection());
      EXPECT_TRUE(rowsOf(tree) == found);   // a stable sort changes nothing
    }
    if (c.column == 0 && c.sorted) {
      // Newest first; at time 0 the Run rows (found first) before the worker's row.
      EXPECT_EQ(found.front().time, 47000.5);
      std::vector<int> atZero;
      for (const Row& r : found)
        if (r.time == 0)
          atZero.push_back(r.typ);
      ASSERT_GE(atZero.size(), 3u);
      EXPECT_EQ(atZero.back(), activity_systemstart);
      EXPECT_EQ(std::count(atZero.begin(), atZero.end(), int(activity_RunMRU)), 2);
      EXPECT_NE(std::find(atZero.begin(), atZero.end(), int(activity_RunMRU)), atZero.end() - 1);
    }
    if (c.column == NoColumn) {
      // As found: the worker's rows last, in its order.
      std::vector<double> tail;
      for (std::size_t k = found.size() - std::size(times); k < found.size(); ++k)
        tail.push_back(found[k].time);
      EXPECT_EQ(tail, std::vector<double>(std::begin(times), std::end(times)));
    }
  }
}

// The text filter's key: description, file, path and information, upper-cased; never the data
// source, never a text across two fields; a row without a key (made elsewhere) is searched
// through its fields alike.
TEST(ActivityTextFilter, KeySearchesFourFieldsAndNeverAcross) {
  TActivityNodeData d;
  d.Typ = activity_RunMRU;
  d.FileName = QStringLiteral("notepad.exe");
  d.Path = QStringLiteral("C:\\Windows");
  d.Info = QStringLiteral("3 runs");
  d.DataSource = QStringLiteral("HKEY_CURRENT_USER\\RunMRU");
  TActivityNodeData keyed = d;
  Activity_PrepareRow(keyed);
  EXPECT_EQ(keyed.Description, ActivityTypDescription(activity_RunMRU));
  const QString description = keyed.Description.toUpper();
  const struct {
    QString text;
    bool match;
  } cases[] = {
      {"NOTEPAD", true},          {"C:\\WIN", true},   {"3 RUNS", true},  {description, true},
      {"HKEY_CURRENT", false},    {".EXEC:", false},      {"WINDOWS3", false},
      {QStringLiteral("NOTE") + QChar(u'\0'), false},   // a NUL is searched in the fields
  };
  d.Description = keyed.Description;   // the same row without a key
  for (const auto& c : cases) {
    EXPECT_EQ(Activity_RowMatches(keyed, c.text), c.match) << c.text.toStdString();
    EXPECT_EQ(Activity_RowMatches(d, c.text), c.match) << c.text.toStdString();
  }
}

TEST(ActivityIcons, OnlyLocalDrivePathsAreProbed) {
  const std::tuple<const char*, const char*, QString> cases[] = {
      {"C:\\Windows\\System32", "notepad.exe", "C:\\Windows\\System32\\notepad.exe"},
      {"D:\\", "a.exe", "D:\\a.exe"},
      {"\\\\host\\share\\C:\\x", "x.exe", ""},
      {"\\\\?\\UNC\\host\\s", "x.exe", ""},
      {"C:", "x.exe", ""},
      {"C:\\x", "", ""},
      {"", "x.exe", ""},
  };
  for (const auto& [path, file, expected] : cases) {
    TActivityNodeData d;
    d.Path = path;
    d.FileName = file;
    EXPECT_EQ(Activity_LocalFileOf(d), expected) << path;
  }
  EXPECT_EQ(TActivity::FixedIconIndex(activity_prefetch), 9);
  EXPECT_EQ(TActivity::FixedIconIndex(activity_OpenSavePidlMRU), 0);
  EXPECT_EQ(TActivity::FixedIconIndex(activity_RecentDocs), -1);
}

}  // namespace
