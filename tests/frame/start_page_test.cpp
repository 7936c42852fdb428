// The start page over fake pages: the first scan's order, lock, kept pages and close; the
// header total, tiles, lists and browser rows by their rules; the resize breakpoints; and the
// dashboard's layout rules, rich texts and skin colours as tables.
#include "frame/Form_Start.h"
#include "frame/ProgramStart.h"
#include "frame/Unit1.h"
#include "frame/lib/InetLibrary.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/PumpedWorker.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_Dashboards.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/smoothpanel.h"
#include "platform/ui/timage.h"
#include "platform/win/debugout.h"
#include "testkit/inet_recorder.h"
#include "testkit/registry_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace {

// What a fake page holds and what was done to it.
struct FakeData {
  // Returned as TotalCount; a total above zero is what makes the start page show the tiles and
  // fill the lists in these tests.
  int total = 0;
  // Returned as LastScanComplete; the header test sets it false on one page to get the incomplete
  // header and the status1 picture.
  bool complete = true;
  // Returned as OnlyBookmarks; with it set, the header test expects that page's total to drop out
  // of the sum (7 + 3 + 5 = 15 becomes 3 + 5 = 8).
  bool onlyBookmarks = false;
  // TopRows hands out the first rows of one column's list, so a test fills each sort column with
  // rows already in the order the list should show them.
  std::map<int, QList<TDashboardRow>> rows;   // by sort column, already in the page's order
  TDashboardICStatus ic;
  QList<TDashboardICRow> icRows;
  // Called at the end of RunScan, after the scan is logged, so a test can act from inside one step
  // of the start page's first scan.
  std::function<void()> onScan;
  bool armedStarter = false;   // the page arms its starter when it is made, as the real ones do
  // Counters the tests read afterwards: RunScan bumps scans, PressDelete bumps deletes and the
  // registered page factory bumps created.
  int scans = 0;
  int deletes = 0;
  int created = 0;
};
// Looked up with operator[], so asking for any class quietly adds an empty default entry rather
// than failing.
std::map<QString, FakeData> g_pages;   // by form class
// Ordered log of "class:scan" and "class:own start" entries; tests compare it whole, so an extra
// start or a reordered scan fails them.
QStringList g_events;

// A bare module page whose only addition is an optional starter timer, set up by the factory in
// SetUp.
class FakePage final : public TModulePage {
 public:
  // Stays null unless the page's FakeData asks for an armed starter.
  TToskThreadTimer* Starter = nullptr;
};

// Answers every source query from g_pages under the form class read at construction, and records
// scans and deletes there.
class FakeSource final : public TDashboardICSource {
 public:
  // The class is copied at construction so d() still finds its data after the page is gone; page_
  // is a QPointer and drops to null when the page is deleted.
  explicit FakeSource(TModulePage* page) : page_(page), cls_(page->FormClass()) {}
  bool Alive() const override { return page_; }
  // The starter is held first, so a page's own start can never be logged after its scan; the hook
  // runs last and sees the scan already counted and logged.
  void RunScan() override {
    HoldStarter();
    ++d().scans;
    g_events << cls_ + QStringLiteral(":scan");
    if (d().onScan)
      d().onScan();
  }
  int TotalCount() const override { return d().total; }
  bool LastScanComplete() const override { return d().complete; }
  // mid(0, count) returns at most count rows and an empty list for a column nobody filled.
  QList<TDashboardRow> TopRows(int column, int count) const override { return d().rows[column].mid(0, count); }
  void PressDelete() override { ++d().deletes; }
  bool OnlyBookmarks() const override { return d().onlyBookmarks; }
  void RefreshStatus() override {}
  TDashboardICStatus Status() const override { return d().ic; }
  QList<TDashboardICRow> Rows() const override { return d().icRows; }
  TDashboardProgress Progress() const override { return {}; }
  // Only FakePage has a starter; any other page, or one whose starter is null, is left alone.
  void HoldStarter() override {
    if (auto* page = dynamic_cast<FakePage*>(page_.data()); page && page->Starter)
      page->Starter->SetEnabled(false);
  }

 private:
  // map operator[] on the global map, so a const method can still hand out a writable entry.
  FakeData& d() const { return g_pages[cls_]; }
  QPointer<TModulePage> page_;
  QString cls_;
};

// The expected prefixes of the scan's debug lines: each step's Debug text in step order, then the
// total-time line last.
QStringList ScanLabels() {
  QStringList labels;
  for (const auto& s : TForm_QX_Start::Steps())
    labels << QString::fromLatin1(s.Debug);
  labels << QStringLiteral("----- TOTAL time ms=");
  return labels;
}

// English texts are loaded from the source tree so the messages compared below have known wording.
void LoadEnglish() { LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR "/translation"), QStringLiteral("en-us")); }

class StartPage : public ::testing::Test {
 protected:
  // Each test starts from fresh globals, the default skin with its cache dropped, and a fake page
  // for every step in place of the real one.
  void SetUp() override {
    LoadEnglish();
    ASSERT_TRUE(machine_ && machine_->ok());
    Reg_Initialize();
    savedAppDir_ = AppDir;
    AppDir = QStringLiteral(QX_SOURCE_DIR);
    SkinFolder = QStringLiteral(QX_SOURCE_DIR "/skins/default");
    ForgetDashboardSkin();
    ParamStr1_Upper.clear();
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    g_pages.clear();
    g_events.clear();
    // Old registrations are dropped first so only the start page and this test's fake factories
    // are known.
    ClearPageRegistrations();
    Register_Page_Start();
    for (const auto& s : TForm_QX_Start::Steps()) {
      const QString cls = QString::fromLatin1(s.FormClass);
      // Creates the entry up front, so loops over g_pages reach every step before any page has
      // been made.
      g_pages[cls];
      // The factory counts each creation; an armed starter, when asked for, logs "own start" if it
      // ever fires.
      RegisterPageClass(s.Number, cls, [cls] {
        ++g_pages[cls].created;
        auto* page = new FakePage;
        if (g_pages[cls].armedStarter) {
          page->Starter = New_StarterTimer(page, [cls] { g_events << cls + QStringLiteral(":own start"); });
          page->Starter->SetEnabled(true);
        }
        return page;
      });
    }
    // The TForm_KDWin10 step gets no source, and the tests expect a page without a source not to
    // be scanned.
    TForm_QX_Start::SetSourceFactory([](TModulePage* page) -> std::unique_ptr<TDashboardSource> {
      if (page->FormClass() == QLatin1String("TForm_KDWin10"))
        return nullptr;
      return std::make_unique<FakeSource>(page);
    });
    // The recorder takes the internet library's place; only a raw pointer is kept so tests can
    // count its recorded calls.
    auto recorder = std::make_unique<TInetRecorder>();
    recorder_ = recorder.get();
    Inet_Replace(std::move(recorder));
    // Fixed screen metrics keep the layout rules independent of the real screen.
    SetScreenMetricsSource([](const QWidget*) { return TScreenMetrics{1040, 1080}; });
  }
  void TearDown() override {
    // QPointer yields null if the window is already gone, and deleting null does nothing.
    delete window_.data();
    // Deferred deletions are flushed so the pages die while their source factory and registrations
    // still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    TForm_QX_Start::SetSourceFactory({});
    Inet_Replace(nullptr);
    ClearPageRegistrations();
    SetInternetLibrary({});
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    AppDir = savedAppDir_;
  }
  // The window with the start page hosted, after its first scan.
  TForm_QX_Start* Start(QSize size = QSize(1122, 900)) {
    // The requested size is the page's own area; the window adds the breadcrumb column's width and
    // the title bar's height.
    window_ = new TForm_ZV7;
    window_->Perform_EveryThingAfterOnCreate();
    window_->resize(size + QSize(kBreadNaviWidth, kTitleBarHeight));
    window_->show();
    // Breadcrumb 1 opens the start page, which starts its first scan.
    window_->BreadNaviClick(1);
    auto* page = qobject_cast<TForm_QX_Start*>(window_->CurrentModuleForm());
    if (!page)
      return nullptr;
    // Closing during the scan can delete the page, so the wait reads it through a guard and a
    // deleted page comes back as null.
    QPointer<TForm_QX_Start> guard(page);
    // Waits up to 10 s for the first scan to finish, the program to start closing or the page to
    // vanish.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !guard || PROGRAM_IS_CLOSING || guard->FIRST_SCAN_DONE; }, 10000));
    return guard;
  }
  FakeData& Page(const char* cls) { return g_pages[QString::fromLatin1(cls)]; }

  // One demo machine serves the whole suite; SetUp only checks that it is usable.
  static void SetUpTestSuite() { machine_ = std::make_unique<testkit::DemoMachine>(); }
  static void TearDownTestSuite() { machine_.reset(); }
  static inline std::unique_ptr<testkit::DemoMachine> machine_;
  QString savedAppDir_;
  QPointer<TForm_ZV7> window_;
  TInetRecorder* recorder_ = nullptr;
};

TEST_F(StartPage, FirstScanRunsTheStepsInOrderOnceWithNavigationLocked) {
  // Collects the debug output of the whole test so the scan's timing lines can be checked.
  win::DebugCapture debug;
  int lockedSteps = 0, panelSteps = 0, filledSteps = 0;
  // The same hook goes on every page and so runs once inside each scan step.
  for (auto& [cls, d] : g_pages)
    d.onScan = [this, &lockedSteps, &panelSteps, &filledSteps] {
      // A breadcrumb click meanwhile does nothing.
      QTest::mouseClick(window_->BreadNaviLabel(7), Qt::LeftButton, {}, QPoint(60, 19));
      // If the click had switched pages, the current form would no longer be the start page and
      // the step would not count.
      auto* start = qobject_cast<TForm_QX_Start*>(window_->CurrentModuleForm());
      if (!window_->Modulwechsel_Enabled() && start)
        ++lockedSteps;
      // Meanwhile the three lists are hidden; the internet-trace panel stays.
      if (start && !start->AdvSmoothPanel_JumpLists->isVisible() && !start->AdvSmoothPanel_WebSearches->isVisible() &&
          !start->AdvSmoothPanel_WebSites->isVisible() && start->AdvSmoothPanel_IC->isVisible())
        ++panelSteps;
      // The dashboard fills as the pages end: the first step's tile shows from the second on.
      if (start && start->Tiles[0].Panel->isVisible() && start->Tiles[0].Result->text() == QLatin1String("0"))
        ++filledSteps;
    };
  TForm_QX_Start* page = Start();
  ASSERT_TRUE(page);
  EXPECT_EQ(g_events, (QStringList{"TForm_JumpLists:scan", "TForm_Activity:scan", "TForm_Websites:scan",
                                   "TForm_WebDownloads:scan", "TForm_WebSearch:scan", "TForm_WebFormData:scan",
                                   "TForm_WebLogIns:scan", "TForm_IC:scan"}));
  // Every one of the eight scans ran with navigation locked and the start page still current.
  EXPECT_EQ(lockedSteps, 8);
  EXPECT_EQ(panelSteps, 8);
  // Seven, not eight: during the first step's own scan its tile is not yet shown.
  EXPECT_EQ(filledSteps, 7);
  // Nothing found anywhere: the tiles filled during the scan go with it.
  EXPECT_FALSE(page->Tiles[0].Panel->isVisible());
  // Navigation is unlocked once the scan ends.
  EXPECT_TRUE(window_->Modulwechsel_Enabled());
  EXPECT_TRUE(page->DONE_IC);
  // Each step's page was made once and is still loaded after the scan; its keep flag matches the
  // keep rule for its class.
  for (const auto& s : TForm_QX_Start::Steps()) {
    const QString cls = QString::fromLatin1(s.FormClass);
    EXPECT_EQ(g_pages[cls].created, 1) << s.FormClass;
    EXPECT_EQ(window_->KeepFormLoaded_isKeepFormClass(cls), window_->KeepFormLoaded_isKeepForm(window_->LoadedPage(cls)))
        << s.FormClass;
    EXPECT_TRUE(window_->LoadedPage(cls)) << s.FormClass;
  }
  EXPECT_EQ(window_->LoadedPage(QStringLiteral("TForm_QX_Start")), page);
  QStringList scanLines;
  // A line matching a label adds that label, so the list equals ScanLabels only if every timing
  // line appears once, in step order, with the total last.
  for (const QString& line : debug.lines())
    for (const QString& label : ScanLabels())
      if (line.startsWith(label))
        scanLines << label;
  EXPECT_EQ(scanLines, ScanLabels());
  // The first scan initialised the internet library with "Init 3" exactly once.
  EXPECT_EQ(std::count(recorder_->calls.begin(), recorder_->calls.end(), QStringLiteral("Init 3")), 1);

  // A tile opens its page; the way back repaints from the pages without scanning again.
  const int repaints = page->Repaints();
  // A positive total makes the search tile show after the repaint; the tile's Result label is what
  // a user clicks.
  Page("TForm_WebSearch").total = 4;
  page->Repaint_All();
  ASSERT_TRUE(page->Tiles[3].Panel->isVisible());
  QTest::mouseClick(page->Tiles[3].Result, Qt::LeftButton);
  EXPECT_EQ(window_->CurrentModuleForm(), window_->LoadedPage(QStringLiteral("TForm_WebSearch")));
  window_->BreadNaviClick(1);
  EXPECT_EQ(window_->CurrentModuleForm(), page);
  // Coming back repaints more than once, yet the event log still holds only the eight first-scan
  // entries and "Init 3" is not called again.
  EXPECT_GT(page->Repaints(), repaints + 1);
  EXPECT_EQ(g_events.size(), 8);
  EXPECT_EQ(std::count(recorder_->calls.begin(), recorder_->calls.end(), QStringLiteral("Init 3")), 1);
}

// The finished lists are drawn once on the screen: a rich-text header laid out in its first
// paint asked for a second one. While the last search runs on its worker the hidden lists are
// drawn ahead, off the screen.
TEST_F(StartPage, TheFinishedListsArePaintedOnce) {
  // Counts paints per widget while it is visible; paints of hidden widgets go into one shared
  // ahead counter.
  struct PaintCount : QObject {
    std::map<QObject*, int> paints;
    int ahead = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint)
        ++(static_cast<QWidget*>(o)->isVisible() ? paints[o] : ahead);
      return false;
    }
  } counter;
  std::vector<QWidget*> watched;
  // Hooked on the last step, so the filters go on the list panels' direct children before the
  // lists are shown.
  Page("TForm_IC").onScan = [&] {
    auto* start = qobject_cast<TForm_QX_Start*>(window_->CurrentModuleForm());
    ASSERT_TRUE(start);
    for (TSmoothPanel* p : {start->AdvSmoothPanel_JumpLists, start->AdvSmoothPanel_WebSearches, start->AdvSmoothPanel_WebSites})
      for (QWidget* w : p->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        w->installEventFilter(&counter);
        watched.push_back(w);
      }
    // The search on a worker, as the page runs it: the start page works ahead in its wait.
    const TWorkerOutcome run = RunPumpedWorker([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
    EXPECT_FALSE(run.Failed);
  };
  // At 1500 px every list column is shown, including the recent jump lists, which need more than
  // 1400 px.
  TForm_QX_Start* page = Start(QSize(1500, 900));
  ASSERT_TRUE(page);
  // A few rounds of event processing let any queued second paint arrive before counting.
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  ASSERT_FALSE(watched.empty());
  int shown = 0;
  // Hidden children are skipped; each visible one must have been painted exactly once while
  // visible.
  for (QWidget* w : watched) {
    if (!w->isVisible())
      continue;
    ++shown;
    EXPECT_EQ(counter.paints[w], 1) << w->metaObject()->className() << " " << w->geometry().x() << "," << w->geometry().y();
  }
  // More than ten shown widgets keep the check from passing on an empty set, and at least as many
  // hidden paints came first.
  EXPECT_GT(shown, 10);
  EXPECT_GE(counter.ahead, shown);
}

// A step's status text is on the screen by the end of its page's read on a worker, at the
// latest painted in that worker's wait; so is the tile of the step before.
TEST_F(StartPage, EachStepsStatusAndTheTileBeforeArePaintedWhileItsWorkerReads) {
  // Counts paints of every filtered widget and keeps the animation label's text as it was at its
  // latest paint.
  struct LastPainted : QObject {
    QLabel* label = nullptr;
    QString text;
    std::map<QObject*, int> paints;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) {
        ++paints[o];
        if (o == label)
          text = label->text();
      }
      return false;
    }
  } seen;
  std::map<QString, QString> statusAtEnd;
  std::map<QString, int> tilePaintsBefore;
  TForm_QX_Start* start = nullptr;
  for (const auto& s : TForm_QX_Start::Steps()) {
    const QString cls = QString::fromLatin1(s.FormClass);
    // A total of 3 on every page makes each step's tile show once its step is done.
    Page(s.FormClass).total = 3;
    Page(s.FormClass).onScan = [&, cls] {
      // The first hook to run finds the start page and installs the filter once, on the status
      // label and every tile result.
      if (!start) {
        start = qobject_cast<TForm_QX_Start*>(window_->CurrentModuleForm());
        ASSERT_TRUE(start);
        seen.label = start->Label_Animation;
        start->Label_Animation->installEventFilter(&seen);
        for (const auto& tile : start->Tiles)
          tile.Result->installEventFilter(&seen);
      }
      // The step's index is its position among the steps, found by its form class.
      const int step = int(std::find_if(TForm_QX_Start::Steps().begin(), TForm_QX_Start::Steps().end(),
                                         [&](const auto& t) { return cls == QLatin1String(t.FormClass); }) -
                           TForm_QX_Start::Steps().begin());
      const TWorkerOutcome run = RunPumpedWorker([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
      EXPECT_FALSE(run.Failed);
      // The status as last painted by the end of this step's worker wait.
      statusAtEnd[cls] = seen.text;
      // Records the paint count of the previous step's tile, if it is visible by now.
      for (const auto& tile : start->Tiles)
        if (step > 0 && tile.Step == step - 1 && tile.Panel->isVisible())
          tilePaintsBefore[cls] = seen.paints[tile.Result];
    };
  }
  ASSERT_TRUE(Start(QSize(1500, 900)));
  ASSERT_EQ(statusAtEnd.size(), 8u);
  // At least six steps had a visible tile before them to check.
  EXPECT_GE(tilePaintsBefore.size(), 6u);
  for (const auto& s : TForm_QX_Start::Steps()) {
    const QString cls = QString::fromLatin1(s.FormClass);
    if (!statusAtEnd.count(cls))
      continue;   // a page without a source is not scanned
    EXPECT_EQ(statusAtEnd[cls], *s.Status) << s.FormClass;
    if (tilePaintsBefore.count(cls)) {
      EXPECT_GE(tilePaintsBefore[cls], 1) << s.FormClass;
    }
  }
}

// The next step's page is made while a step's page reads on its worker; its starter, armed when
// it is made, waits for its turn however long that read takes.
TEST_F(StartPage, TheNextPageIsMadeWhileAStepReadsAndStartsOnlyAtItsTurn) {
  // The Websites page arms its starter as soon as it is made.
  Page("TForm_Websites").armedStarter = true;
  int madeDuringTheRead = -1;
  // The Activity step's read lasts 300 ms on a worker; by its end the next step's page must
  // already exist.
  Page("TForm_Activity").onScan = [&] {
    // Longer than a starter's period.
    const TWorkerOutcome run = RunPumpedWorker([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    EXPECT_FALSE(run.Failed);
    madeDuringTheRead = Page("TForm_Websites").created;
  };
  ASSERT_TRUE(Start());
  // After the scan the test waits a further 250 ms; a starter left running would log "own start",
  // and the event list below would not match.
  QTest::qWait(250);
  EXPECT_EQ(madeDuringTheRead, 1);
  EXPECT_EQ(Page("TForm_Websites").created, 1);
  EXPECT_EQ(Page("TForm_Websites").scans, 1);
  EXPECT_EQ(g_events, (QStringList{"TForm_JumpLists:scan", "TForm_Activity:scan", "TForm_Websites:scan",
                                   "TForm_WebDownloads:scan", "TForm_WebSearch:scan", "TForm_WebFormData:scan",
                                   "TForm_WebLogIns:scan", "TForm_IC:scan"}));
}

TEST_F(StartPage, CloseDuringTheScanReturnsAfterTheStepAndClosesAfterwards) {
  // The window is closed from inside the second step's scan.
  Page("TForm_Activity").onScan = [this] { window_->close(); };
  // Start hands back null if the page was deleted meanwhile; the QPointer checks that at the end.
  QPointer<TForm_QX_Start> page = Start();
  EXPECT_TRUE(PROGRAM_IS_CLOSING);
  // The scan returns after the step in which close came: only two scans, and the third step's page
  // is never made.
  EXPECT_EQ(g_events, (QStringList{"TForm_JumpLists:scan", "TForm_Activity:scan"}));
  EXPECT_EQ(Page("TForm_Websites").created, 0);
  // The window hides within 3 s, and after deferred deletions are flushed the start page is gone.
  EXPECT_TRUE(QTest::qWaitFor([this] { return !window_->isVisible(); }, 3000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(page);
}

TEST_F(StartPage, HeaderTotalAndTilesFollowThePages) {
  TForm_QX_Start* page = Start();
  ASSERT_TRUE(page);
  // Each case sets the pages' counts and completeness, and names the total and header message
  // expected after a repaint.
  struct Case {
    const char* name;
    int sites;
    bool onlyBookmarks;
    int terms;
    std::uint32_t icChecked;
    bool activityComplete;
    std::int64_t total;
    const QString* header;
  };
  // Worked totals: 7 sites + 3 terms + 5 checked = 15; with bookmarks only, 3 + 5 = 8.
  const Case cases[] = {
      {"everything counts", 7, false, 3, 5, true, 15, &MESSAGE_QX_STARTPAGE_HEADER_FOUND},
      {"bookmarks only add nothing", 7, true, 3, 5, true, 8, &MESSAGE_QX_STARTPAGE_HEADER_FOUND},
      {"nothing anywhere", 0, false, 0, 0, true, 0, &MESSAGE_QX_STARTPAGE_HEADER_NONE},
      {"nothing but a scan failed", 0, false, 0, 0, false, 0, &MESSAGE_QX_STARTPAGE_HEADER_INCOMPLETE},
  };
  for (const Case& c : cases) {
    Page("TForm_Websites").total = c.sites;
    Page("TForm_Websites").onlyBookmarks = c.onlyBookmarks;
    Page("TForm_WebSearch").total = c.terms;
    Page("TForm_IC").ic.Checked = c.icChecked;
    // Found is kept two above Checked so the tile check can tell which of the two is shown.
    Page("TForm_IC").ic.Found = c.icChecked + 2;
    Page("TForm_Activity").complete = c.activityComplete;
    page->Repaint_All();
    EXPECT_EQ(page->Total(), c.total) << c.name;
    // Only the text before the message's first '%' is compared, since the rest carries filled-in
    // values.
    const QString text = QString(*c.header).section(QLatin1Char('%'), 0, 0);
    EXPECT_TRUE(page->HTMLabel_Header->HTMLText().contains(text)) << c.name << page->HTMLabel_Header->HTMLText().toStdString();
    EXPECT_TRUE(page->HTMLabel_Header->HTMLText().contains(QStringLiteral("</FONT></FONT></SUP><br>"))) << c.name;
    // The first tile shows only when something was found.
    EXPECT_EQ(page->Tiles[0].Panel->isVisible(), c.total > 0) << c.name;
    if (c.total > 0) {
      // The sites tile keeps the full site count even when bookmarks only leave it out of the
      // total.
      EXPECT_EQ(page->Tiles[1].Result->text(), QString::number(c.sites)) << c.name;   // the full count
      EXPECT_EQ(page->Tiles[6].Result->text(), QString::number(c.icChecked)) << c.name;
    }
    EXPECT_TRUE(page->Image_Header->isVisible());
    // The all-clear picture only when nothing was found and every page read everything.
    const bool clear = c.total == 0 && c.activityComplete;
    // The expected picture is read from the default skin and converted to premultiplied ARGB32
    // before the comparison.
    EXPECT_EQ(page->Image_Header->Picture(),
              QImage(QStringLiteral(QX_SOURCE_DIR "/skins/default/startseite/") +
                     (clear ? QStringLiteral("status2.png") : QStringLiteral("status1.png")))
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied))
        << c.name;
  }
  // The failed page is named, as text.
  EXPECT_TRUE(page->HTMLabel_Header->HTMLText().contains(window_->BreadNaviCaption(14)));
}

TEST_F(StartPage, ListsTakeTheirRowsEscapedAndDeleteThroughThePage) {
  // Row i is named stem + i; its value is 0 for the first row and otherwise 1 in the high 32 bits
  // with i in the low ones, e.g. row 2 is (1 << 32) | 2.
  auto rows = [](const QString& stem, int n) {
    QList<TDashboardRow> r;
    for (int i = 0; i < n; ++i)
      r << TDashboardRow{stem + QString::number(i), i == 0 ? 0 : std::int64_t(1) << 32 | i};
    return r;
  };
  FakeData& sites = Page("TForm_Websites");
  sites.total = 30;
  // For Websites, column 3 fills the recent list and column 2 the most-visited one; the names hold
  // markup to check escaping.
  sites.rows[3] = rows(QStringLiteral("<b>recent"), 30);
  sites.rows[2] = rows(QStringLiteral("x</FONT>most"), 30);
  FakeData& jumps = Page("TForm_JumpLists");
  jumps.total = 30;
  // Most-used jump list paths are long ones that must be cut to their file name; the recent ones
  // are short.
  jumps.rows[2] = rows(QStringLiteral("C:\\Users\\Alex\\Documents\\") + QString(80, QLatin1Char('a')) + QStringLiteral("\\file"), 30);
  jumps.rows[3] = rows(QStringLiteral("C:\\short"), 30);
  TForm_QX_Start* page = Start(QSize(1122, 1006));
  ASSERT_TRUE(page);
  // 1006 px: (1006 - 880) div 42 = 3 steps of 21 px.
  EXPECT_EQ(page->AdvSmoothPanel_WebSites->height(), 190 + 3 * 21);
  const int rowsShown = DashboardListRows(page->AdvSmoothPanel_WebSites->height());
  // (253 - 80) / 21 = 8 rows of the 30 offered.
  EXPECT_EQ(rowsShown, (190 + 63 - 80) / 21);
  const QString recent = page->HTMLabel_WebSites_Recent->HTMLText();
  const QString most = page->HTMLabel_WebSites_Most->HTMLText();
  // One break per shown row, so only the first eight rows were taken.
  EXPECT_EQ(recent.count(QStringLiteral("<br>")), rowsShown);
  EXPECT_TRUE(recent.contains(QStringLiteral("&lt;b&gt;recent0<br>")));
  EXPECT_FALSE(recent.contains(QStringLiteral("<b>recent")));
  EXPECT_TRUE(most.startsWith(DashboardMostRow(1, QStringLiteral("x</FONT>most0"))));   // 0 visits show 1
  EXPECT_TRUE(most.contains(QStringLiteral("x&lt;/FONT&gt;most1")));
  // Uses: the low 32 bits; a long path is cut to its file name.
  const QString jumpMost = page->HTMLabel_JumpLists_Most->HTMLText();
  // Row 2's value (1 << 32) | 2 shows 2 uses, and the long path is shown as file2.
  EXPECT_TRUE(jumpMost.contains(QStringLiteral("<b>2</b></FONT><IND x=\"48\">file2<br>")));
  EXPECT_TRUE(page->HTMLabel_JumpLists_Recent->HTMLText().contains(QStringLiteral("C:\\short3<br>")));
  EXPECT_TRUE(page->ToskButton_WebSites_Delete->isEnabled());
  // WebSearch has no rows, so its delete is disabled and its recent list shows only the nothing
  // message.
  EXPECT_FALSE(page->ToskButton_WebSearches_Delete->isEnabled());
  EXPECT_EQ(page->HTMLabel_WebSearches_Recent->HTMLText(), MESSAGEHTML_QX_STARTPAGE_WEBSEARCHES_NOTHING);
  // The delete button goes through the Websites source: PressDelete ran exactly once.
  page->ToskButton_WebSites_Delete->Click();
  EXPECT_EQ(sites.deletes, 1);
  EXPECT_TRUE(page->ToskButton_WebSites_Details->isEnabled());
}

TEST_F(StartPage, BrowserRowsAndBreakpointsFollowTheWidth) {
  FakeData& ic = Page("TForm_IC");
  ic.total = 40;
  ic.ic = {40, 30, 4096, 9000, 0, 0, 3, true};
  for (int i = 0; i < 3; ++i)
    ic.icRows << TDashboardICRow{241, QStringLiteral("Browser <%1>").arg(i), 8, i == 0 ? 8u : 5u, i == 0 ? 0 : 1024};
  TForm_QX_Start* page = Start(QSize(900, 900));
  ASSERT_TRUE(page);
  struct Case {
    int width;
    bool formDataTile;
    bool recentJumpLists;
    int icHeight;
    int secondColumnRows;
  };
  const Case cases[] = {
      // Panel 872 px, one column of 224 px: the third row's two-line count (top 160, 40 px
      // and 24 px margin) reaches the bottom, so that row starts the second column.
      {900, false, false, 104 + 40 * 3, 1},
      // Panel 944 px, 184 px: already the second row's count reaches it.
      {972, false, false, 104 + 40 * 2, 2},
      {973, true, false, 104 + 40 * 2, 2},
      {1400, true, false, 104 + 40 * 2, 2},
      {1401, true, true, 104 + 40 * 2, 2},
  };
  for (const Case& c : cases) {
    // FormResize is called directly so the layout rules apply at once.
    page->resize(c.width, 900);
    page->FormResize();
    SCOPED_TRACE(c.width);
    // The form-data tile shows from 973 px and the recent jump lists from 1401 px, as the layout
    // rule functions say.
    EXPECT_EQ(page->Tiles[7].Panel->isVisible(), c.formDataTile);
    EXPECT_EQ(page->HTMLabel_JumpLists_Recent->isVisible(), c.recentJumpLists);
    EXPECT_EQ(page->Label_Header_JumpList_Recent->isVisible(), c.recentJumpLists);
    EXPECT_EQ(page->AdvSmoothPanel_IC->height(), c.icHeight);
    EXPECT_TRUE(page->AdvSmoothPanel_IC->isVisible());
    int second = 0;
    // Row widgets carry helpContext 1; those at x 490 or more lie in the second column, three per
    // row.
    for (QWidget* w : page->AdvSmoothPanel_IC->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w->property("helpContext").toInt() == 1) {
        // Image, name and count of a row stay together, and every count ends inside the panel.
        second += w->x() >= 70 + 420;
        EXPECT_LE(w->geometry().bottom(), page->AdvSmoothPanel_IC->height()) << w->x();
      }
    EXPECT_EQ(second, 3 * c.secondColumnRows);
  }
  // Its delete asks nothing: the panel says that saved passwords would go.
  EXPECT_TRUE(page->HTMLabel_IC->HTMLText().endsWith(MESSAGEHTML_IC_PASSWORDS_CHECKED));
  // The counts: everything checked, or checked of all; bytes on a second line.
  QStringList texts;
  // Only labels of the rows are taken here, one count text per row.
  for (QLabel* l : page->AdvSmoothPanel_IC->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
    if (l->property("helpContext").toInt() == 1)
      texts << l->text();
  ASSERT_EQ(texts.size(), 3);
  // Everything checked shows a single count; a partial check shows checked / found, then the bytes
  // after a line break.
  EXPECT_EQ(texts[0], QStringLiteral("8 ") + MESSAGE_OBJECTS);
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("5 / 8 ") + MESSAGE_OBJECTS + QLatin1Char('\n')));
  const QList<THTMLabel*> names = page->AdvSmoothPanel_IC->findChildren<THTMLabel*>(QString(), Qt::FindDirectChildrenOnly);
  bool escaped = false;
  // A name label's text equals DashboardICName of the raw name, and that text holds the escaped
  // form.
  for (THTMLabel* n : names)
    escaped = escaped || n->HTMLText() == DashboardICName(QStringLiteral("Browser <0>"));
  EXPECT_TRUE(escaped);
  EXPECT_TRUE(DashboardICName(QStringLiteral("Browser <0>")).contains(QStringLiteral("Browser &lt;0&gt;")));
}

// ---- the rules without a page

TEST(DashboardRules, LayoutTables) {
  struct Rows {
    int height, rows;
  };
  // Worked with (height - 80) / 21: 206 gives 6 and 291 gives 10; 0 and 190 both give 5, the
  // lowest count.
  for (const Rows& r : {Rows{0, 5}, Rows{190, 5}, Rows{206, 6}, Rows{291, 10}})
    EXPECT_EQ(DashboardListRows(r.height), r.rows) << r.height;
  struct Panel {
    int client, height;
  };
  // 190 up to a client height of 921, then 21 px per full 42 px beyond 880: 922 gives 211 and 1006
  // gives 253.
  for (const Panel& p : {Panel{700, 190}, Panel{880, 190}, Panel{921, 190}, Panel{922, 211}, Panel{1006, 253}})
    EXPECT_EQ(DashboardListPanelHeight(p.client), p.height) << p.client;
  struct IC {
    bool done;
    int roots, width, height;
  };
  // Not done, or done with no roots, keeps the 164 passed in; three roots give 224 at 910 px and
  // 184 at 911, and four roots at 911 also give 184.
  for (const IC& c : {IC{false, 4, 800, 164}, IC{true, 0, 800, 164}, IC{true, 3, 910, 224}, IC{true, 3, 911, 184},
                      IC{true, 4, 911, 184}})
    EXPECT_EQ(DashboardICPanelHeight(c.done, c.roots, c.width, 164), c.height) << c.roots << " " << c.width;
  EXPECT_FALSE(DashboardShowsFormDataTile(972));
  EXPECT_TRUE(DashboardShowsFormDataTile(973));
  EXPECT_FALSE(DashboardShowsRecentJumpLists(1400));
  EXPECT_TRUE(DashboardShowsRecentJumpLists(1401));
  struct Uses {
    std::int64_t access;
    std::uint32_t shown;
  };
  // Uses are the low 32 bits with 0 shown as 1: 1 << 32 shows 1, (1 << 32) + 5 shows 5.
  for (const Uses& u : {Uses{0, 1}, Uses{1, 1}, Uses{std::int64_t(1) << 32, 1}, Uses{(std::int64_t(1) << 32) + 5, 5}, Uses{17, 17}})
    EXPECT_EQ(DashboardUseCount(u.access), u.shown) << u.access;
  // Zero visits are shown as one.
  EXPECT_EQ(DashboardVisits(0), 1);
  EXPECT_EQ(DashboardVisits(9), 9);
}

TEST(DashboardRules, SkinColoursAreParsedOnceAndWrittenAsRgb) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Each case writes both colour values into a skin folder's skin.ini and gives the HTML colours
  // and shadow values expected from it.
  struct Case {
    const char* folder;
    const char* normal;
    const char* info;
    const char* normalHtml;
    const char* infoHtml;
    QColor shadow;
    int offset;
  };
  const Case cases[] = {
      {"Dark", "$00E6ECF2", "$E5C278", "#e6ecf2", "#e5c278", Qt::black, 8},
      {"MyLightSkin", "garbage", "", "#000000", "#000000", QColor(0x80, 0x80, 0x80), 4},
  };
  const QString saved = SkinFolder;
  for (const Case& c : cases) {
    const QString folder = dir.path() + QLatin1Char('/') + QLatin1String(c.folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile ini(folder + QStringLiteral("/skin.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The file is written as Latin-1 with CRLF line ends, under the Dashboards section.
    ini.write(QStringLiteral("[Dashboards]\r\nTextNormalColor=%1\r\nTextInfoColor=%2\r\n").arg(QLatin1String(c.normal), QLatin1String(c.info)).toLatin1());
    ini.close();
    SkinFolder = folder;
    // Drops the cached skin so the next read takes the new folder.
    ForgetDashboardSkin();
    // Besides the colour, the first "::" in the text turns into ":" while the second stays.
    EXPECT_EQ(WrapNormalColor(QStringLiteral("a::b::c")), QStringLiteral("<FONT color=\"%1\">a:b::c</FONT>").arg(QLatin1String(c.normalHtml)))
        << c.folder;
    EXPECT_EQ(WrapInfoColor(QStringLiteral("x")), QStringLiteral("<FONT color=\"%1\">x</FONT>").arg(QLatin1String(c.infoHtml)))
        << c.folder;
    EXPECT_EQ(DashboardSkin().TextNormalColor.name(), QLatin1String(c.normalHtml));
    EXPECT_EQ(DashboardSkin().ShadowColor, c.shadow);
    EXPECT_EQ(DashboardSkin().ShadowOffset, c.offset);
    // Read once: a changed file is not read again.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/skin.ini")));
    EXPECT_EQ(DashboardSkin().TextNormalColor.name(), QLatin1String(c.normalHtml));
  }
  // The saved folder is restored and the cache dropped so later tests read the default skin again.
  SkinFolder = saved;
  ForgetDashboardSkin();
}

TEST(DashboardRules, RichTextsEscapeEveryOutsideValue) {
  LoadEnglish();
  // Only the first placeholder takes the count; the second stays as text, inside the info colour,
  // a size 20 superscript font and a line break.
  EXPECT_EQ(DashboardHeaderHtml(QStringLiteral("%1 found %1"), 12),
            QStringLiteral("<SUP><FONT size=\"20\">") + WrapInfoColor(QStringLiteral("12 found %1")) + QStringLiteral("</FONT></SUP><br>"));
  // A recent row is a bold bullet in the info colour, then the text with <, >, & and " escaped,
  // then a break.
  EXPECT_EQ(DashboardRecentRow(QStringLiteral("a<b>&\"")),
            QStringLiteral("<FONT color=\"#e5c278\"><b>\u2022 </b></FONT>a&lt;b&gt;&amp;&quot;<br>"));
  // A most row is the count bold in the info colour, a 48 px indent, then the escaped text.
  EXPECT_EQ(DashboardMostRow(3, QStringLiteral("<i>")),
            QStringLiteral("<FONT color=\"#e5c278\"><b>3</b></FONT><IND x=\"48\">&lt;i&gt;<br>"));
  TDashboardICText t;
  t.Roots = 2;
  t.Found = 10;
  t.Checked = 4;
  t.Deleted = 3;
  t.FoundBytes = QStringLiteral("<1 KB>");
  t.CheckedBytes = QStringLiteral("%3");
  t.DeletedBytes = QStringLiteral("9 B");
  // The counts and byte texts go into the HTML; the byte text with angle brackets must appear
  // escaped only.
  const QString html = DashboardICHtml(t);
  EXPECT_TRUE(html.contains(QStringLiteral("10")));
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;1 KB&gt;")));
  EXPECT_FALSE(html.contains(QStringLiteral("<1 KB>")));
  // A value is never replaced again: "%3" stays as the checked bytes' text.
  EXPECT_TRUE(html.contains(QStringLiteral("%3")));
  EXPECT_TRUE(html.contains(QString(MESSAGE_DASHBOARD_IC_DONE_FOUND_ADDER)));
  t.Roots = 0;
  t.Deleted = 0;
  // With no roots and nothing deleted the text is only the done-found-nothing message in the
  // normal colour.
  EXPECT_EQ(DashboardICHtml(t), WrapNormalColor(MESSAGE_DASHBOARD_IC_DONE_FOUND_NOTHING));
}

}  // namespace
