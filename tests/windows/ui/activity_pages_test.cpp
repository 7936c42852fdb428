// The activity and jump-list pages on the demo system, worked as a person would: the timeline
// against what the testkit wrote, the kind and text filters, the delete dialog, files and hive
// values gone and the hives still sound, and each page's delete reaching the other page.
#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlcheckbox.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/fileapi.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "testkit/demo_activity.h"
#include "testkit/demo_system.h"
#include "testkit/evtx_writer.h"
#include "testkit/prefetch_builder.h"
#include "testkit/hive_check.h"
#include "testkit/registry_fixture.h"
#include "windows/ui/FormActivity.h"
#include "windows/ui/FormJumpLists.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QTimer>
#include <QUrl>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// The main window as far as the pages reach it: the kept pages.
class KeptPages final : public TPageHost {
 public:
  // The pages reach the main window through MainForm_Ref, so it points here for this object's life
  // and is cleared in the destructor; copying is deleted so two hosts can't share it.
  KeptPages() { MainForm_Ref = this; }
  ~KeptPages() override { MainForm_Ref = nullptr; }
  KeptPages(const KeptPages&) = delete;
  KeptPages& operator=(const KeptPages&) = delete;

  // Every override either does nothing or returns a neutral value, except for the kept-page map.
  void EnableDisable_Modulwechsel(bool) override {}
  bool Modulwechsel_Enabled() const override { return true; }
  void ShowMainmenu() override {}
  // Pages are kept by class name; LoadedPage returns a QPointer, which becomes null once its page
  // is deleted, as the last test checks.
  void KeepFormLoaded_Add(const QString& formClass, TModulePage* form) override { kept_[formClass] = form; }
  int KeepFormLoaded_isKeepForm(const TModulePage*) const override { return -1; }
  // 0 means kept, -1 means not kept.
  int KeepFormLoaded_isKeepFormClass(const QString& formClass) const override { return kept_.contains(formClass) ? 0 : -1; }
  TModulePage* CurrentModuleForm() const override { return nullptr; }
  QPointer<TModulePage> LoadedPage(const QString& formClass) const override { return kept_.value(formClass); }
  QWidget* Panel1() const override { return nullptr; }
  TImage* Image_SizeGrip() const override { return nullptr; }
  void MenuItem_OptionsClick(QObject*) override {}
  QObject* AsSender() override { return nullptr; }
  QString BreadNaviCaption(int number) const override { return QStringLiteral("Entry %1").arg(number); }
  QString MenuStyler_Shared() const override { return {}; }
  void LongOperation_Begin() override {}
  void LongOperation_End() override {}

 private:
  // Holds QPointer values so that a deleted page leaves no dangling entry.
  QMap<QString, QPointer<TModulePage>> kept_;
};

class ActivityPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // machine_ is built before SetUp runs; a failed demo machine stops each test here.
    ASSERT_TRUE(machine_.ok());
    // These global flags are cleared in case an earlier test left them set.
    PROGRAM_IS_CLOSING = false;
    STOP_NOW = false;
    savedAppDir_ = AppDir;
    const QString app = app_.path();
    // Copies translations and skins from the source tree into the temporary program folder, so the
    // message and skin loaders find their files.
    for (const char* folder : {"translation", "skins"}) {
      QDir().mkpath(app + QLatin1Char('/') + QLatin1String(folder));
      for (const QFileInfo& f : QDir(QStringLiteral(QX_SOURCE_DIR "/") + QLatin1String(folder)).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), app + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + f.fileName());
    }
    AppDir = app;
    SkinFolder = app + QStringLiteral("/skins");
    UI_LanguageName = QStringLiteral("en-us");
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(app + QStringLiteral("/translation"), UI_LanguageName);
    StripeSkinner_CreateInstance();
    Reg_Initialize();
    InitAppTools2();
    AppDir = app;   // the start-up routines set it to the test program's folder
    // The console SID must be the demo machine's before BuildUserList, and it names the Recycle
    // Bin used by the jump-list delete.
    ConsoleUserSid = testkit::DemoMachine::sid();
    BuildUserList();
    options_.reset(Create_Form_Options(nullptr));
    // Both options start unticked for every test.
    Form_Options->CheckBox_Other_Info_Activity->setChecked(false);
    Form_Options->CheckBox_Other_Info_JumpLists->setChecked(false);
  }
  // The options form goes before the global pointer to it is cleared; RegCloseAll closes the
  // registry handles the test opened, and AppDir gets back its saved value.
  void TearDown() override {
    options_.reset();
    Form_Options = nullptr;
    ConsoleUserSid.clear();
    Reg_Use64BitView = false;
    win::RegCloseAll();
    AppDir = savedAppDir_;
    ProjectMessages_Reset();
  }

  QString Host(const QString& windowsPath) const { return win::HostPathFromWindows(windowsPath); }
  // Counts rows per Typ, over all rows or only over visible ones.
  static std::map<int, int> Kinds(const VTreeStore& tree, bool visibleOnly) {
    std::map<int, int> out;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      if (!visibleOnly || tree.IsVisible(n))
        ++out[tree.GetNodeData<TActivityNodeData>(n)->Typ];
    return out;
  }
  // One sorted "user|app|path" line per top-level row.
  static QStringList JumpRows(const VTreeStore& tree, bool visibleOnly) {
    QStringList out;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      if (!visibleOnly || tree.IsVisible(n)) {
        const auto* d = tree.GetNodeData<TJumpListNodeData>(n);
        out << d->UserName + u'|' + d->App + u'|' + d->Path;
      }
    out.sort();
    return out;
  }
  // Finds the checkable filter action whose data is the given user name; returns nullptr if none.
  static QAction* UserItem(TForm_JumpLists& page, const QString& user) {
    for (QAction* a : page.AdvPopupMenu_Filter->actions())
      if (a->isCheckable() && a->data().toString() == user)
        return a;
    return nullptr;
  }

  // machine_ is declared, and so built, first; host_ comes before any page, so MainForm_Ref is set
  // when pages are made.
  testkit::DemoMachine machine_;
  KeptPages host_;
  QTemporaryDir app_;
  QString savedAppDir_;
  std::unique_ptr<TForm_Options> options_;
};

// The text goes into the query as one value; a drive root, no name or no https query address
// has no search.
TEST(ActivitySearchOnline, TheFileNameIsOneQueryValue) {
  const QString engine = QStringLiteral("https://duckduckgo.com/?q=");
  // An empty engine address, or one that is not https, gives no address at all.
  EXPECT_EQ(ActivitySearchOnlineAddress(QString(), QStringLiteral("notepad.exe")), QString());
  EXPECT_EQ(ActivitySearchOnlineAddress(QStringLiteral("http://duckduckgo.com/?q="), QStringLiteral("notepad.exe")), QString());
  EXPECT_EQ(ActivitySearchOnlineAddress(QStringLiteral("file:///tmp/x?q="), QStringLiteral("notepad.exe")), QString());
  const struct {
    const char* name;
    const char* address;
  } cases[] = {
      {"notepad.exe", "https://duckduckgo.com/?q=notepad.exe"},
      {"a&b=c#d", "https://duckduckgo.com/?q=a%26b%3Dc%23d"},
      {"\"my file\".txt", "https://duckduckgo.com/?q=%22my%20file%22.txt"},
      {"--new-window x", "https://duckduckgo.com/?q=--new-window%20x"},
      {"C:\\x", "https://duckduckgo.com/?q=C%3A%5Cx"},
      {"C:\\", ""},
      {"", ""},
  };
  // The name is percent-encoded as one value: &, =, #, quotes, spaces, ':' and '\\' are escaped,
  // while a leading "--" stays and can't act as an option. A drive root or an empty name gives no
  // address.
  for (const auto& c : cases)
    EXPECT_EQ(ActivitySearchOnlineAddress(engine, QString::fromUtf8(c.name)).toStdString(), c.address) << c.name;
}

TEST(JumpListFlags, TheKindItemsAndSwitchesSetTheSixFlags) {
  using K = TJumpListKind;
  const struct {
    K kind;
    bool quick, recent;
    bool files, folders, other, unknown;
  } cases[] = {
      {K::FilesAndFolders, true, true, true, true, false, false},
      {K::FilesOnly, false, true, true, false, false, false},
      {K::FoldersOnly, true, false, false, true, false, false},
      {K::OtherOnly, true, true, false, false, true, false},
      {K::All, false, false, true, true, true, false},
      {K::Unknown, true, true, false, false, false, true},
  };
  // Each kind sets the four show flags, and the two switches pass straight into the filter flags;
  // a null tree is enough, since nothing is searched.
  for (const auto& c : cases) {
    TJumpList engine(nullptr);
    JumpList_SetFlags(engine, c.kind, c.quick, c.recent);
    EXPECT_EQ(engine.FLAG_SHOW_FILES, c.files) << int(c.kind);
    EXPECT_EQ(engine.FLAG_SHOW_FOLDERS, c.folders) << int(c.kind);
    EXPECT_EQ(engine.FLAG_SHOW_OTHER, c.other) << int(c.kind);
    EXPECT_EQ(engine.FLAG_SHOW_UNKNOWN_ONLY, c.unknown) << int(c.kind);
    EXPECT_EQ(engine.FLAG_FILTER_QUICKACCESS, c.quick) << int(c.kind);
    EXPECT_EQ(engine.FLAG_FILTER_RECENTFOLDER, c.recent) << int(c.kind);
  }
}

// Kinds, texts and the header over a tree of known rows (the data source is not searched).
TEST_F(ActivityPages, TheFilterTableOfKindsTextsAndHeaders) {
  VTreeStore tree;
  TActivity engine(&tree);
  const struct {
    TActivity_Typ typ;
    const char* file;
    const char* source;
  } rows[] = {
      {activity_systemstart, "", "System"},  {activity_WakeUp, "", "System"},
      {activity_systemshutdown, "", "System"}, {activity_Sleep, "", "System"},
      {activity_prefetch, "NOTEPAD.EXE", "C:\\Windows\\Prefetch\\NOTEPAD.EXE-1.pf"},
      {activity_prefetch, "CALC.EXE", "C:\\Windows\\Prefetch\\CALC.EXE-2.pf"},
      {activity_prefetch, "WORD.EXE", "C:\\Windows\\Prefetch\\WORD.EXE-3.pf"},
      {activity_RunMRU, "notepad", "RunMRU"}, {activity_RunMRU, "cmd", "RunMRU"},
      {activity_recent, "plan.txt", "C:\\Users\\Alex\\Recent\\plan.txt.lnk"},
  };
  // The ten rows are added directly, so the counts below are known.
  for (const auto& r : rows) {
    TActivityNodeData d;
    d.Typ = r.typ;
    d.FileName = QString::fromUtf8(r.file);
    d.DataSource = QString::fromUtf8(r.source);
    engine.Add(std::move(d));
  }
  const QString items = QString(MESSAGE_ACTIVITY_HEADER).replace(QStringLiteral("%1"), QStringLiteral("10"));
  const struct {
    int item;   // 0 All, 7 starts, 8 shut-downs, 1 prefetch, 12 RunMRU
    const char* text;
    int kind, visible;
  } cases[] = {
      {0, "", 10, 10}, {7, "", 2, 2}, {8, "", 2, 2}, {1, "", 3, 3}, {12, "", 2, 2},
      {0, ".exe", 10, 3},      // NOTEPAD.EXE, CALC.EXE, WORD.EXE
      {1, "NOTEPAD", 3, 1},
      {0, "PREFETCH", 10, 0},  // only in the data source
      {12, "CMD", 2, 1},
  };
  // Kind counts the rows of the chosen item and Visible those that also match the text. The text
  // matches FileName case-insensitively (".exe" finds three rows) but never DataSource ("PREFETCH"
  // finds none). Item 7 covers starts and wake-ups, and item 8 shut-downs and sleep.
  for (const auto& c : cases) {
    const TActivityFilterCounts counts = Apply_ActivityFilter(tree, c.item, QString::fromUtf8(c.text));
    EXPECT_EQ(counts.Kind, c.kind) << c.item << c.text;
    EXPECT_EQ(counts.Visible, c.visible) << c.item << c.text;
    int shown = 0;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      shown += tree.IsVisible(n) ? 1 : 0;
    EXPECT_EQ(shown, c.visible);
  }
  // With every row shown the header is the plain count; filtered, the shown count follows in
  // brackets.
  EXPECT_EQ(ActivityHeaderText({10, 10}), items);
  EXPECT_EQ(ActivityHeaderText({10, 3}),
            items + QStringLiteral(" (") + QString(MESSAGE_ACTIVITY_HEADER_FILTERED).replace(QStringLiteral("%1"), QStringLiteral("3")) +
                QStringLiteral(")"));
}

// The event-log worker's progress reaches the header through the event queue; whichever source
// ends last, and even when a progress text is delivered after the search has ended, the header
// ends with the count.
TEST_F(ActivityPages, TheHeaderEndsWithTheCountWhateverOrderTheSourcesEndIn) {
  enum class End { WorkerFirst, WorkerLast, ProgressAfterTheEnd };
  for (const End end : {End::WorkerFirst, End::WorkerLast, End::ProgressAfterTheEnd}) {
    SCOPED_TRACE(int(end));
    auto page = std::make_unique<TForm_Activity>();
    page->resize(1100, 640);
    page->show();
    QLabel* header = page->Label_Total;
    // Shared with the worker's lambda so that its progress callback can be called again after the
    // search has ended.
    auto heldBack = std::make_shared<std::function<void(const QString&)>>();
    // The real event-log search runs first; the wrapper then sends one more progress text in the
    // order the case asks for.
    page->Activity->EventLogSource = [end, header, heldBack](const TActivitySourceContext& ctx) {
      Search_EventLog(ctx);
      if (end == End::WorkerLast) {
        // Wait, within a bound, until the other sources have ended: the main thread shows the
        // event-log step only once they are done, and it answers a probe when it pumps.
        std::atomic<bool> mainDone{false};
        // At most 10000 probes with 1 ms sleeps; each blocks the worker until the main thread runs
        // it, which happens only when that thread pumps events.
        for (int i = 0; i < 10000 && !mainDone; ++i) {
          QMetaObject::invokeMethod(
              header, [header, &mainDone] { mainDone = header->text().endsWith(QLatin1String("(EventLog)")); },
              Qt::BlockingQueuedConnection);
          if (!mainDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      ctx.ShowProgress(QStringLiteral(" (Crashlogs)"));
      if (end == End::ProgressAfterTheEnd)
        *heldBack = ctx.Progress;
    };
    // Returns only when the search has ended.
    page->ToskThreadTimer_StarterTimer();
    ASSERT_FALSE(page->Running());
    // The late progress comes from another thread; processEvents then delivers it, and the header
    // must still end with the count.
    if (*heldBack)
      std::thread([heldBack] { (*heldBack)(QStringLiteral(" (Crashlogs)")); }).join();
    QCoreApplication::processEvents();
    const VTreeStore& at = page->VirtualDrawTree_Activity->Store();
    EXPECT_GT(page->Activity->Count_Activity_of(activity_systemstart), 0);
    EXPECT_EQ(header->text(), ActivityHeaderText({at.TotalCount(), at.TotalCount()}));
  }
}

// A source that throws during the page's search: the page ends its run with the other sources'
// rows, its tree's update closed and its buttons back, and a second search runs as the first.
TEST_F(ActivityPages, APageWhoseSourceThrowsEndsItsSearchWhole) {
  auto page = std::make_unique<TForm_Activity>();
  page->resize(1100, 640);
  page->show();
  // Source 1 throws on each run; the checks show its recent rows are missing while the other
  // sources' rows are there.
  page->Activity->MainSources[1].Search = [](const TActivitySourceContext&) { throw std::runtime_error("links broke"); };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    page->ToskThreadTimer_StarterTimer();
    ASSERT_FALSE(page->Running());
    const VTreeStore& at = page->VirtualDrawTree_Activity->Store();
    EXPECT_FALSE(at.InUpdate());
    EXPECT_TRUE(page->Activity->Source_Failed);
    EXPECT_FALSE(page->Activity->Busy());
    EXPECT_GT(page->Activity->Count_Activity_of(activity_systemstart), 0);
    EXPECT_GT(page->Activity->Count_Activity_of(activity_prefetch), 0);
    EXPECT_EQ(page->Activity->Count_Activity_of(activity_recent), 0);
    EXPECT_TRUE(page->ToskButton_Refresh->isEnabled());
    EXPECT_EQ(page->Label_Total->text(), ActivityHeaderText({at.TotalCount(), at.TotalCount()}));
  }
}

// The list and its kind menu as designed: column widths, grid lines, the kinds in menu order,
// each with the icon its rows show.
TEST_F(ActivityPages, TheListAndTheKindMenuAsDesigned) {
  TForm_Activity page;
  const QList<VColumn>& columns = page.VirtualDrawTree_Activity->Store().Columns();
  const int widths[] = {144, 180, 160, 240, 140, 140};
  ASSERT_EQ(columns.size(), 6);
  // Column 0 is checked apart from the rest, since its width depends on the font.
  for (int i = 1; i < 6; ++i)
    EXPECT_EQ(columns.at(i).Width, widths[i]) << i;
  // The time column: the design width, or wider where this font needs it for a late date.
  QFont rowFont = page.VirtualDrawTree_Activity->font();
  rowFont.setPointSize(10);
  // Measured at 10 points on the widest date; the column must fit it with 20 pixels to spare.
  const int dateText = QFontMetrics(rowFont).horizontalAdvance(DateTimeText(kWidestActivityTime));
  EXPECT_GE(columns.at(0).Width, 144);
  EXPECT_GE(columns.at(0).Width, 20 + dateText);
  EXPECT_FALSE(columns.at(5).Visible);
  EXPECT_TRUE(page.VirtualDrawTree_Activity->HorzGridLines);
  const struct {
    const char* name;
    bool icon;
  } items[] = {{"MenuItem_Filter_All", false},          {"MenuItem_Filter_Prefetch", true},
               {"MenuItem_Filter_Recent", true},        {"MenuItem_Filter_Taskrun", true},
               {"MenuItem_Filter_Software", true},      {"MenuItem_Filter_ShellBagMRU", true},
               {"MenuItem_Filter_OpenSavePidlMRU", true}, {"MenuItem_Filter_SystemStart", true},
               {"MenuItem_Filter_SystemShutdown", true}, {"MenuItem_Filter_Crash", true},
               {"MenuItem_Filter_UserLogOn", true},     {"MenuItem_Filter_UserLogOff", true},
               {"MenuItem_Filter_RunMRU", false},       {"MenuItem_Filter_RecentApps", false},
               {"MenuItem_Filter_RecentDocs", false}};
  // Fifteen kind items, in this order; the icon flags match the icons their rows show.
  ASSERT_EQ(page.MenuItem_Filter_Kind.size(), qsizetype(std::size(items)));
  for (size_t i = 0; i < std::size(items); ++i) {
    QAction* a = page.MenuItem_Filter_Kind.at(qsizetype(i));
    EXPECT_EQ(a->objectName(), QLatin1String(items[i].name));
    EXPECT_EQ(!a->icon().isNull(), items[i].icon) << items[i].name;
  }
  // The kind items come first in the menu, then the three switches; the sum starts ticked.
  const QList<QAction*> menu = page.AdvPopupMenu_Filter->actions();
  for (size_t i = 0; i < std::size(items); ++i)
    EXPECT_EQ(menu.at(qsizetype(i)), page.MenuItem_Filter_Kind.at(qsizetype(i)));
  EXPECT_FALSE(page.MenuItem_Filter_ShowSource->isChecked());
  EXPECT_FALSE(page.MenuItem_Filter_HideStandard->isChecked());
  EXPECT_TRUE(page.MenuItem_Filter_SumPrefetch->isChecked());
}

// A program with two prefetch files shows their summed run count from the first search on;
// unticking the sum shows each file's own count.
TEST_F(ActivityPages, TheRunCountsOfAProgramAreSummedFromTheStart) {
  // The copy gets another hash, so it is written as a second prefetch file for the same program,
  // with 4 runs and one run time.
  testkit::PrefetchSpec second = testkit::DemoPrefetchFiles().at(0);   // NOTEPAD.EXE, 5 runs
  ASSERT_EQ(second.executable, QStringLiteral("NOTEPAD.EXE"));
  const std::uint32_t firstRuns = second.runCount;
  second.hash ^= 0x5a5a5a5a;
  second.runCount = 4;
  second.runTimes = {};
  second.runTimes[0] = std::int64_t(testkit::FileTimeFromIso(QStringLiteral("2024-02-20T09:00:00Z")));
  QFile f(Host(QStringLiteral("C:\\Windows\\Prefetch\\") + testkit::PrefetchFileName(second)));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(testkit::BuildPrefetchFile(second));
  f.close();
  const auto counts = [](const VTreeStore& tree) {
    std::multiset<int> out;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
      const auto* d = tree.GetNodeData<TActivityNodeData>(n);
      if (d->Typ == activity_prefetch && d->FileName.compare(QLatin1String("notepad.exe"), Qt::CaseInsensitive) == 0)
        out.insert(d->Count);
    }
    return out;
  };
  TForm_Activity page;
  page.resize(1100, 640);
  page.show();
  page.ToskThreadTimer_StarterTimer();
  ASSERT_FALSE(page.Running());
  const int sum = int(firstRuns) + 4;
  // With summing on, all three notepad rows show the sum; unticking shows two rows with the first
  // file's count and one with 4.
  EXPECT_EQ(counts(page.VirtualDrawTree_Activity->Store()), (std::multiset<int>{sum, sum, sum}));
  // Triggering the item runs the new search before it returns.
  page.MenuItem_Filter_SumPrefetch->trigger();   // off: a new search
  ASSERT_FALSE(page.Running());
  EXPECT_EQ(counts(page.VirtualDrawTree_Activity->Store()), (std::multiset<int>{int(firstRuns), int(firstRuns), 4}));
}

// The web search of a row goes to the address that data\inet.ini names.
TEST_F(ActivityPages, TheWebSearchAddressComesFromTheInetFile) {
  QDir().mkpath(app_.path() + QStringLiteral("/data"));
  QFile ini(app_.path() + QStringLiteral("/data/inet.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // Only the WebSearch value matters here; the address is that value plus the percent-encoded file
  // name.
  ini.write("[Links]\r\nBase=https://www.velmoran.example\r\nWebSearch=https://search.example/find?q=\r\n");
  ini.close();
  TForm_Activity page;
  page.resize(1100, 640);
  page.show();
  page.ToskThreadTimer_StarterTimer();
  ASSERT_FALSE(page.Running());
  QStringList opened;
  // Captures the address instead of opening it.
  page.OpenAddress = [&opened](const QString& address) {
    opened << address;
    return true;
  };
  VTreeStore& store = page.VirtualDrawTree_Activity->Store();
  VNode row{};
  for (VNode n = store.GetFirst(); n && !row; n = store.GetNextSibling(n))
    if (store.GetNodeData<TActivityNodeData>(n)->Typ == activity_prefetch)
      row = n;
  ASSERT_TRUE(row);
  store.SetSelected(row, true);
  const QString name = store.GetNodeData<TActivityNodeData>(row)->FileName;
  // The context menu enables its items for the selected row only when it is about to show.
  emit page.AdvPopupMenu_Activity->aboutToShow();
  ASSERT_TRUE(page.MenuItem_SearchOnline->isEnabled());
  page.MenuItem_SearchOnline->trigger();
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://search.example/find?q=") + QString::fromLatin1(QUrl::toPercentEncoding(name))});
}

// While a page searches or deletes, its list gives way to the busy picture centred in the
// list's place with its text; with animations off the picture stands still but is there.
TEST_F(ActivityPages, WhileTheyWorkTheListGivesWayToTheCentredAnimation) {
  struct Seen {
    bool listShown = true, pictureShown = false, hasPicture = false, centred = false, animated = false;
    QString text;
  };
  const auto look = [](QWidget* list, QLabel* picture, QLabel* label) {
    Seen s;
    s.listShown = list->isVisible();
    s.pictureShown = picture->isVisible() && label->isVisible();
    QMovie* movie = picture->movie();
    s.hasPicture = movie && !movie->currentPixmap().isNull();
    s.animated = movie && movie->state() == QMovie::Running;
    const QWidget* panel = picture->parentWidget();
    // The picture is centred horizontally to within 1 pixel, and vertically in the panel less 30
    // pixels for the text below it, e.g. a 600-pixel panel and a 100-pixel picture put it at y
    // 235; the label must lie below the picture.
    s.centred = std::abs(picture->geometry().center().x() - panel->width() / 2) <= 1 &&
                std::abs(picture->y() - (panel->height() - picture->height() - 30) / 2) <= 1 && label->y() > picture->y();
    s.text = label->text();
    return s;
  };
  const auto expectBusy = [](const Seen& s, bool animations, const QString& text) {
    EXPECT_FALSE(s.listShown);
    EXPECT_TRUE(s.pictureShown);
    EXPECT_TRUE(s.hasPicture);
    EXPECT_TRUE(s.centred);
    EXPECT_EQ(s.animated, animations);
    EXPECT_EQ(s.text, text);
  };
  // The true pass runs first and only checks searches; the deletes run once, in the false pass.
  for (const bool animations : {true, false}) {
    SCOPED_TRACE(animations);
    ShowAnimations_Enabled = animations;
    auto* jumps = new TForm_JumpLists;
    jumps->resize(1000, 600);
    jumps->show();
    auto* page = new TForm_Activity;
    page->resize(1100, 640);
    page->show();
    QTest::qWait(20);

    // Searches: what shows at the first moment the window turns.
    Seen search;
    // A zero-delay timer fires while the starter pumps events during the search, so it sees the
    // busy state; afterwards the list must be back and the picture gone.
    QTimer::singleShot(0, page, [&] { search = look(page->VirtualDrawTree_Activity, page->Image_Animation, page->Label_Animation); });
    page->ToskThreadTimer_StarterTimer();
    expectBusy(search, animations, MESSAGE_ZV20_CLEANER_STATUS_SEARCH);
    EXPECT_TRUE(page->VirtualDrawTree_Activity->isVisible());
    EXPECT_FALSE(page->Image_Animation->isVisible());
    Seen jumpSearch;
    QTimer::singleShot(0, jumps, [&] { jumpSearch = look(jumps->VirtualDrawTree_Jumplists, jumps->Image_Animation, jumps->Label_Animation); });
    jumps->ToskThreadTimer_StarterTimer();
    expectBusy(jumpSearch, animations, MESSAGE_ZV20_CLEANER_STATUS_SEARCH);
    EXPECT_TRUE(jumps->VirtualDrawTree_Jumplists->isVisible());

    // Deletes (once: they empty what they delete): the activity page's result shows over the
    // picture; the jump-list page's delete runs behind it.
    if (animations) {
      delete page;
      delete jumps;
      continue;
    }
    // Ticks only RunMRU, so the delete has little to remove.
    page->RunDeleteDialog = [](TForm_ActivityDelete& d) {
      for (const TForm_ActivityDelete::TBox& b : d.Boxes)
        b.Box->setChecked(b.Typ == activity_RunMRU);
      d.Button_Delete->Click();
    };
    Seen activityDelete, jumpDelete;
    int boxes = 0;
    // Each message box goes through here. A box with a visible Ja button is the jump-list
    // question: the look is taken just after it is answered. A box shown while the activity page
    // still runs is its result, taken over the picture.
    SetBoxDriver([&](TForm_YesNo& box) {
      ++boxes;
      if (box.Button_Ja->isVisibleTo(&box)) {   // the jump-list question
        QTimer::singleShot(0, jumps, [&] {
          jumpDelete = look(jumps->VirtualDrawTree_Jumplists, jumps->Image_Animation, jumps->Label_Animation);
        });
        box.Button_Ja->Click();
        return;
      }
      if (!page->Running())
        return box.Button_Ok->Click();
      activityDelete = look(page->VirtualDrawTree_Activity, page->Image_Animation, page->Label_Animation);
      box.Button_Ok->Click();
    });
    // The delete needs RunMRU rows to remove.
    ASSERT_GT(page->Activity->Count_Activity_of(activity_RunMRU), 0);
    page->ToskButton_Delete->Click();
    expectBusy(activityDelete, animations, MESSAGE_ZV20_CLEANER_STATUS_DELETE);
    jumps->ToskButton_Delete->Click();
    SetBoxDriver(nullptr);
    EXPECT_GT(boxes, 0);
    expectBusy(jumpDelete, animations, MESSAGE_ZV20_CLEANER_STATUS_DELETE);
    // After its delete, the jump-list page shows either its list or the nothing-found panel, and
    // the picture is hidden.
    EXPECT_TRUE(jumps->VirtualDrawTree_Jumplists->isVisible() || jumps->Panel_NothingFound->isVisible());
    EXPECT_FALSE(jumps->Image_Animation->isVisible());
    delete page;
    delete jumps;
  }
  ShowAnimations_Enabled = true;
}

TEST_F(ActivityPages, BothPagesAsAPersonWould) {
  ASSERT_GE(MultiUser_List.size(), 2);
  const QString alex = MultiUser_List.contains(QStringLiteral("Alex")) ? QStringLiteral("Alex") : QString();
  ASSERT_FALSE(alex.isEmpty());
  // The other account is whichever of the first two list entries is not the demo user.
  const QString sam = MultiUser_List.at(MultiUser_List.at(0) == alex ? 1 : 0);
  const QString recent = Host(QStringLiteral("C:\\Users\\Alex\\AppData\\Roaming\\Microsoft\\Windows\\Recent"));
  const QString samRecent = Host(QStringLiteral("C:\\Users\\") + sam + QStringLiteral("\\AppData\\Roaming\\Microsoft\\Windows\\Recent"));
  ASSERT_FALSE(QDir(recent).entryList({QStringLiteral("*.lnk")}).isEmpty());

  // The jump-list page first: both accounts, with the user column.
  auto* jumps = new TForm_JumpLists;
  jumps->resize(1000, 600);
  jumps->show();
  jumps->ToskThreadTimer_StarterTimer();   // returns when the search has ended
  ASSERT_FALSE(jumps->Running());
  VTreeStore& jt = jumps->VirtualDrawTree_Jumplists->Store();
  // With several users, column 4 holds the user name.
  EXPECT_TRUE(jumps->SeveralUsers());
  EXPECT_TRUE(jt.Columns().at(4).Visible);
  const QStringList all = JumpRows(jt, false);
  EXPECT_TRUE(all.contains(QStringLiteral("Alex|recent folder|C:\\Users\\Alex\\Documents\\plan.txt"))) << all.join(u'\n').toStdString();
  EXPECT_TRUE(all.contains(sam + QStringLiteral("|recent folder|C:\\Users\\") + sam + QStringLiteral("\\Music\\song.mp3")));
  EXPECT_TRUE(all.contains(sam + QStringLiteral("|Notepad (64-bit)|C:\\Users\\") + sam + QStringLiteral("\\Documents\\letter.txt")));
  EXPECT_EQ(jumps->Label_Total->text(), JumpListHeaderText({int(all.size()), int(all.size())}));

  // One user's item: only that user's rows; the header keeps the total.
  QAction* samItem = UserItem(*jumps, sam);
  ASSERT_TRUE(samItem);
  // Choosing one user's item leaves only that account's rows visible.
  samItem->trigger();
  for (const QString& row : JumpRows(jt, true))
    EXPECT_TRUE(row.startsWith(sam + u'|')) << row.toStdString();
  // A text no row matches shows the nothing-found panel, while the header still begins with the
  // total.
  QTest::keyClicks(jumps->CurvyEdit_Filter, QStringLiteral("-nothing-"));
  EXPECT_TRUE(jumps->Panel_NothingFound->isVisible());
  EXPECT_TRUE(jumps->Label_Total->text().startsWith(QString(MESSAGE_JUMPLISTS_HEADER).replace(QStringLiteral("%1"), QString::number(all.size()))));
  jumps->CurvyEdit_Filter->clear();
  jumps->MenuItem_Filter_AllUsers->trigger();

  // Unknown programs only: a new search lists just them.
  jumps->MenuItem_Filter_Unknown->trigger();
  EXPECT_EQ(JumpRows(jt, false), QStringList{QStringLiteral("Alex|Unknown|D:\\Projects\\budget.xlsx")});
  // Going back to files and folders must give the starting rows again.
  jumps->MenuItem_Filter_Files_and_Folders->trigger();
  EXPECT_EQ(JumpRows(jt, false), all);

  // The activity page: its search ends before the starter returns.
  auto* page = new TForm_Activity;
  page->resize(1100, 640);
  page->show();
  page->ToskThreadTimer_StarterTimer();
  ASSERT_FALSE(page->Running());
  VTreeStore& at = page->VirtualDrawTree_Activity->Store();
  const std::map<int, int> kinds = Kinds(at, false);
  for (int typ : {activity_prefetch, activity_software, activity_recent, activity_systemstart, activity_WakeUp,
                  activity_systemshutdown, activity_Sleep, activity_RunMRU, activity_RecentDocs, activity_ShellBagMRU})
    EXPECT_GT(kinds.count(typ) ? kinds.at(typ) : 0, 0) << typ;
  // The demo system holds two RunMRU entries and two Recent links for the activity page.
  EXPECT_EQ(kinds.at(activity_RunMRU), 2);
  EXPECT_EQ(kinds.at(activity_recent), 2);
  // Newest first, as the tree's first sort gives; the prefetch rows name their programs on
  // drive C:, not by the volume's device path.
  double newer = std::numeric_limits<double>::max();
  for (VNode n = at.GetFirst(); n; n = at.GetNextSibling(n)) {
    const auto* d = at.GetNodeData<TActivityNodeData>(n);
    EXPECT_LE(d->Time, newer);
    newer = d->Time;
    if (d->Typ == activity_prefetch) {
      EXPECT_TRUE(d->Path.startsWith(QLatin1String("C:\\"))) << d->Path.toStdString();
    }
  }
  EXPECT_EQ(page->Label_Total->text(), ActivityHeaderText({at.TotalCount(), at.TotalCount()}));
  EXPECT_TRUE(page->ToskButton_Delete->isEnabled());

  // Starts with wake-ups, then a text: "N (V shown)".
  page->MenuItem_Filter_Kind.at(7)->trigger();
  const std::map<int, int> starts = Kinds(at, true);
  EXPECT_EQ(starts, (std::map<int, int>{{activity_systemstart, kinds.at(activity_systemstart)}, {activity_WakeUp, kinds.at(activity_WakeUp)}}));
  page->MenuItem_Filter_Kind.at(0)->trigger();
  QTest::keyClicks(page->CurvyEdit_Filter, QStringLiteral("plan.txt"));
  int shown = 0;
  for (VNode n = at.GetFirst(); n; n = at.GetNextSibling(n))
    shown += at.IsVisible(n) ? 1 : 0;
  EXPECT_GT(shown, 0);
  // The header keeps the total and gives the shown count in brackets.
  EXPECT_EQ(page->Label_Total->text(), ActivityHeaderText({at.TotalCount(), shown}));
  page->CurvyEdit_Filter->clear();

  // The delete dialog: boxes only for kinds present; none checked disables Delete. Recent and
  // RunMRU go.
  const QStringList otherKeys = testkit::HiveValueNames(machine_.userHive(), QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs"));
  ASSERT_FALSE(otherKeys.isEmpty());
  bool asked = false;
  page->RunDeleteDialog = [&](TForm_ActivityDelete& d) {
    asked = true;
    // Each box is enabled, and starts ticked, only when its kind has rows; with none ticked,
    // Delete is disabled.
    EXPECT_EQ(d.size(), QSize(640, 440));
    for (const TForm_ActivityDelete::TBox& b : d.Boxes) {
      const bool present = page->Activity->Count_Activity_of(b.Typ) > 0;
      EXPECT_EQ(b.Box->isEnabled(), present) << b.Typ;
      EXPECT_EQ(b.Box->isChecked(), present) << b.Typ;
    }
    for (const TForm_ActivityDelete::TBox& b : d.Boxes)
      b.Box->setChecked(false);
    EXPECT_FALSE(d.Button_Delete->isEnabled());
    QTest::mouseClick(d.CheckBox_Recent->Caption(), Qt::LeftButton);   // the caption toggles its box
    EXPECT_TRUE(d.CheckBox_Recent->isChecked());
    d.CheckBox_RunMRU->setChecked(true);
    EXPECT_TRUE(d.Button_Delete->isEnabled());
    d.Button_Delete->Click();
  };
  // Records each message box shown and answers it.
  TScriptedBoxes boxes;
  page->ToskButton_Delete->Click();
  ASSERT_TRUE(asked);
  ASSERT_FALSE(page->Running());
  EXPECT_EQ(page->LastDeleted, 4);   // two links, two Run entries
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_TRUE(boxes.Shown().at(0).text.contains(QStringLiteral("4"))) << boxes.Shown().at(0).text.toStdString();
  EXPECT_TRUE(QDir(recent).entryList({QStringLiteral("*.lnk")}).isEmpty());
  // Only the current account's links go; the other account's two stay.
  EXPECT_EQ(QDir(samRecent).entryList({QStringLiteral("*.lnk")}).size(), 2);   // another account's stay
  const std::map<int, int> after = Kinds(at, false);
  EXPECT_EQ(after.count(activity_recent), 0u);
  EXPECT_EQ(after.count(activity_RunMRU), 0u);
  // The kinds left unticked keep their counts.
  EXPECT_EQ(after.at(activity_RecentDocs), kinds.at(activity_RecentDocs));
  EXPECT_EQ(after.at(activity_software), kinds.at(activity_software));
  EXPECT_EQ(after.at(activity_ShellBagMRU), kinds.at(activity_ShellBagMRU));
  // The jump-list page lost Alex's Recent rows only.
  const QStringList jumpAfter = JumpRows(jt, false);
  // The activity delete also took the demo user's Recent rows out of the jump-list page's tree,
  // and no other account's.
  for (const QString& row : jumpAfter)
    EXPECT_FALSE(row.startsWith(QStringLiteral("Alex|recent folder|"))) << row.toStdString();
  EXPECT_TRUE(jumpAfter.contains(sam + QStringLiteral("|recent folder|C:\\Users\\") + sam + QStringLiteral("\\Music\\song.mp3")));

  // The hive: the Run entries gone, the other histories kept, the file sound.
  ASSERT_TRUE(win::RegFlushAll());
  const QStringList run = testkit::HiveValueNames(machine_.userHive(), QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU"));
  EXPECT_TRUE(run.isEmpty()) << run.join(u',').toStdString();
  EXPECT_EQ(testkit::HiveValueNames(machine_.userHive(), QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs")),
            otherKeys);
  EXPECT_EQ(testkit::AllHiveFaults(machine_.userHive()), QString());

  // The jump-list delete with Sam's item chosen: only Sam's lists and links, into the Recycle
  // Bin of the account running the program (as the shell's recycling does).
  samItem->trigger();
  const QString bin = Host(QStringLiteral("C:\\$Recycle.Bin\\") + testkit::DemoMachine::sid());
  const QStringList binBefore = QDir(bin).entryList({QStringLiteral("$R*")}, QDir::Files);
  const QString alexLists = Host(QStringLiteral("C:\\Users\\Alex\\AppData\\Roaming\\Microsoft\\Windows\\Recent\\AutomaticDestinations"));
  const int alexListCount = int(QDir(alexLists).entryList(QDir::Files).size());
  // 6 answers the question with yes, just as 7 answers no below, following the Win32 IDYES and
  // IDNO values.
  boxes.Answer(6);
  jumps->ToskButton_Delete->Click();
  // One result box from the activity delete, then the question, which names only the chosen
  // account.
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_TRUE(boxes.Shown().at(1).text.contains(sam)) << boxes.Shown().at(1).text.toStdString();
  EXPECT_FALSE(boxes.Shown().at(1).text.contains(QStringLiteral("Alex")));
  EXPECT_EQ(jumps->LastErrors, 0);
  EXPECT_TRUE(QDir(samRecent).entryList({QStringLiteral("*.lnk")}).isEmpty());
  EXPECT_EQ(int(QDir(alexLists).entryList(QDir::Files).size()), alexListCount);
  const QStringList binAfter = QDir(bin).entryList({QStringLiteral("$R*")}, QDir::Files);
  // The Recycle Bin gains three items: the account's one jump list and its two links.
  EXPECT_EQ(binAfter.size() - binBefore.size(), 3);   // one list, two links
  for (const QString& row : JumpRows(jt, false))
    EXPECT_FALSE(row.startsWith(sam + u'|')) << row.toStdString();

  // No says no: nothing goes.
  jumps->MenuItem_Filter_AllUsers->trigger();
  // With all users chosen and the answer no, none of the demo user's lists go.
  boxes.Answer(7);
  jumps->ToskButton_Delete->Click();
  EXPECT_EQ(int(QDir(alexLists).entryList(QDir::Files).size()), alexListCount);

  delete page;
  delete jumps;
  // The page's QPointer in the host became null when the page was deleted.
  EXPECT_FALSE(host_.LoadedPage(QStringLiteral("TForm_Activity")));   // no reference outlives a page
}

}  // namespace
