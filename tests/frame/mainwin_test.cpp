// The main window with stub pages: hosting, kept pages, the lock, the deferred return, the close
// query, geometry, help keywords, the internet menu and the options loop.
#include "browsers/nogui_CommonWebStuff.h"
#include "browsers/ui/FormWebVisits.h"
#include "frame/ProgramStart.h"
#include "frame/Unit1.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/SprachenHilfe.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_INI.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "platform/ui/timage.h"
#include "platform/model/vcl_events.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "testkit/browser_visits.h"
#include "testkit/registry_fixture.h"
#include "tools/ui/FormKDWin10.h"

#include <QApplication>
#include <QLabel>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <set>

namespace {

QStringList g_events;  // what the stub pages were asked to do, in order
int g_alive = 0;

class StubPage : public TModulePage {
 public:
  explicit StubPage(const QString& name) {
    setObjectName(name);
    ++g_alive;
  }
  ~StubPage() override { --g_alive; }
  void onActivate() override { g_events << objectName() + QStringLiteral(":activate"); }
  void onShow() override { g_events << objectName() + QStringLiteral(":show"); }
  void onClose() override { g_events << objectName() + QStringLiteral(":close"); }
  int paints = 0;
  void paintEvent(QPaintEvent*) override { ++paints; }
  void pressStop() override {
    g_events << objectName() + QStringLiteral(":stop");
    STOP_NOW = true;
  }
  // A long operation as pages run them: busy, navigation locked, pumping events until stopped.
  // `unlockWhileClosing` false: the run leaves the screen alone when the program closes, its
  // navigation lock included, as the internet-trace page does.
  void RunLong(const std::function<void()>& meanwhile, bool unlockWhileClosing = true) {
    TPageBusy busy(this);
    MainForm_Ref->EnableDisable_Modulwechsel(false);
    QTimer::singleShot(0, meanwhile);
    while (!STOP_NOW)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Still our own object: the close waited for us.
    g_events << objectName() + QStringLiteral(":long done");
    if (!PROGRAM_IS_CLOSING)
      setWindowTitle(QStringLiteral("done"));
    if (!PROGRAM_IS_CLOSING || unlockWhileClosing)
      MainForm_Ref->EnableDisable_Modulwechsel(true);
  }
};

void Register(int number, const char* name) {
  const QString n = QString::fromLatin1(name);
  RegisterPageClass(number, QStringLiteral("x"), [n] { return new StubPage(n); });
}

void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_ && machine_->ok());
    Reg_Initialize();
    savedAppDir_ = AppDir;
    AppDir = QStringLiteral(QX_SOURCE_DIR);
    SkinFolder = QStringLiteral(QX_SOURCE_DIR "/skins/default");
    // The icon strip is loaded once per run from the skin folder of its time; an earlier test in
    // this program may have started from a folder without one.
    delete StripeSkinner_Instance;
    StripeSkinner_Instance = nullptr;
    ParamStr1_Upper.clear();
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    g_events.clear();
    ClearPageRegistrations();
    Register(1, "Start");
    Register(2, "Websites");
    Register(7, "Dns");
    Register(12, "Undelete");
    Register(16, "Global");
    opened_.clear();
    previousOpener_ = SetUrlOpener([this](const QUrl& u) { opened_.push_back(u); });
    SetScreenMetricsSource([](const QWidget*) { return TScreenMetrics{1040, 1080}; });
    window_ = new TForm_ZV7;
    window_->Perform_EveryThingAfterOnCreate();
    window_->show();
  }
  void TearDown() override {
    delete window_.data();
    FlushDeletes();
    EXPECT_EQ(g_alive, 0);
    ClearPageRegistrations();
    SetUrlOpener(previousOpener_);
    SetInternetLibrary({});
    SetOptionsDialogHook({});
    ParamStr1_Upper.clear();
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    AppDir = savedAppDir_;
  }
  StubPage* Hosted() const { return static_cast<StubPage*>(window_->CurrentModuleForm()); }
  void Click(int number) {
    QTest::mouseClick(window_->BreadNaviLabel(number), Qt::LeftButton, {}, QPoint(60, 19));
  }

  // One demo system for the suite: building it is the slow part.
  static void SetUpTestSuite() { machine_ = std::make_unique<testkit::DemoMachine>(); }
  static void TearDownTestSuite() { machine_.reset(); }
  static inline std::unique_ptr<testkit::DemoMachine> machine_;
  QString savedAppDir_;
  QPointer<TForm_ZV7> window_;
  std::vector<QUrl> opened_;
  TUrlOpener previousOpener_;
};

TEST_F(MainWindow, SameEntryAgainCreatesAFreshPage) {
  win::DebugCapture debug;
  Click(7);
  QPointer<TModulePage> first = window_->CurrentModuleForm();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->FormClass(), QStringLiteral("TForm_DNS"));
  EXPECT_EQ(first->parentWidget(), window_->Panel1());
  EXPECT_EQ(first->geometry(), window_->Panel1()->rect());
  EXPECT_EQ(g_events, (QStringList{"Dns:activate", "Dns:show"}));
  Click(7);
  FlushDeletes();
  EXPECT_FALSE(first);  // closed and freed
  ASSERT_NE(window_->CurrentModuleForm(), nullptr);
  EXPECT_EQ(g_events, (QStringList{"Dns:activate", "Dns:show", "Dns:close", "Dns:activate", "Dns:show"}));
  EXPECT_TRUE(debug.contains(QStringLiteral("Created: TForm_DNS ; FormName=Dns")));
  EXPECT_TRUE(debug.contains(QStringLiteral("Close: TForm_DNS")));
  EXPECT_EQ(window_->BreadNavi_Current_BigLabel(), window_->BreadNaviLabel(7));
  // An entry without a page class shows a placeholder named like the entry.
  Click(15);
  EXPECT_EQ(window_->CurrentModuleForm()->FormClass(), QStringLiteral("TForm_USB"));
  const auto* text = window_->CurrentModuleForm()->findChild<QLabel*>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), window_->BreadNaviCaption(15));
}

// A hosted page takes the keys and is drawn once: its taking the keys repainted the whole page
// after its first paint, at every switch.
TEST_F(MainWindow, AHostedPageIsPaintedOnce) {
  window_->resize(1122, 737);
  for (const int number : {7, 2}) {
    Click(number);
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
    StubPage* page = Hosted();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->hasFocus());
    EXPECT_EQ(page->paints, 1) << "Big" << number;
  }
}

// A click redraws the entries whose selection changed (and their neighbours under the moving
// selection picture), not the whole breadcrumb.
TEST_F(MainWindow, AClickRedrawsOnlyTheEntriesItChanges) {
  struct PaintCount : QObject {
    std::set<QObject*> painted;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint)
        painted.insert(o);
      return false;
    }
  } counter;
  window_->resize(1122, 737);
  Click(7);
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  for (int n = 1; n <= 17; ++n)
    window_->BreadNaviLabel(n)->installEventFilter(&counter);
  Click(2);
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  EXPECT_TRUE(counter.painted.count(window_->BreadNaviLabel(2)));
  EXPECT_TRUE(counter.painted.count(window_->BreadNaviLabel(7)));
  // The selection picture reaches a little over the rows above and below the two.
  const auto near = [this](QLabel* label) {
    for (const int n : {2, 7})
      if (label->geometry().intersects(window_->BreadNaviLabel(n)->geometry().adjusted(0, -4, 0, 4)))
        return true;
    return false;
  };
  int redrawn = 0;
  for (int n = 1; n <= 17; ++n) {
    QLabel* label = window_->BreadNaviLabel(n);
    redrawn += counter.painted.count(label) ? 1 : 0;
    if (!near(label)) {
      EXPECT_FALSE(counter.painted.count(label)) << "Big" << n << " was redrawn";
    }
  }
  EXPECT_LE(redrawn, 6);
}

TEST_F(MainWindow, KeptPagesAreTheSameInstance) {
  win::DebugCapture debug;
  Click(2);
  TModulePage* sites = window_->CurrentModuleForm();
  window_->KeepFormLoaded_Add(sites->FormClass(), sites);
  Click(7);
  FlushDeletes();
  EXPECT_TRUE(debug.contains(QStringLiteral("DO NOT Close: TForm_Websites")));
  Click(2);
  EXPECT_EQ(window_->CurrentModuleForm(), sites);
  EXPECT_TRUE(debug.contains(QStringLiteral("KeepForm found: TForm_Websites ; FormName=Websites")));
  // The global search is created on its first visit and kept from then on.
  Click(16);
  TModulePage* global = window_->CurrentModuleForm();
  EXPECT_EQ(global, window_->Form_GlobalSearch());
  EXPECT_GE(window_->KeepFormLoaded_isKeepForm(global), 0);
  Click(7);
  Click(16);
  FlushDeletes();
  EXPECT_EQ(window_->CurrentModuleForm(), global);
  EXPECT_EQ(g_events.count(QStringLiteral("Global:close")), 0);
}

// The page kit's lookups: a kept page by its class, an entry's page loaded without hosting,
// an entry opened as its click opens it.
TEST_F(MainWindow, PageLookupsFindLoadAndOpenEntries) {
  EXPECT_FALSE(MainForm_Ref->LoadedPage(QStringLiteral("TForm_Websites")));
  const QPointer<TModulePage> sites = MainForm_Ref->LoadPage(2);
  ASSERT_TRUE(sites);
  EXPECT_EQ(sites->FormClass(), QStringLiteral("TForm_Websites"));
  EXPECT_EQ(sites->parentWidget(), window_->Panel1());
  EXPECT_FALSE(sites->isVisible());
  EXPECT_NE(window_->CurrentModuleForm(), sites.data());
  EXPECT_EQ(g_events.count(QStringLiteral("Websites:activate")), 0);
  EXPECT_EQ(MainForm_Ref->LoadPage(2), sites);   // loaded once
  EXPECT_EQ(MainForm_Ref->LoadedPage(QStringLiteral("TForm_Websites")), sites);
  EXPECT_EQ(LoadedPageOf<TModulePage>(QStringLiteral("TForm_Websites")).data(), sites.data());
  EXPECT_FALSE(MainForm_Ref->LoadPage(99));

  // Opening the entry hosts that very page, as a click on it does.
  MainForm_Ref->OpenEntry(2);
  EXPECT_EQ(window_->CurrentModuleForm(), sites.data());
  EXPECT_TRUE(sites->isVisible());
  EXPECT_EQ(g_events.count(QStringLiteral("Websites:activate")), 1);
  EXPECT_EQ(window_->BreadNavi_Current_BigLabel(), window_->BreadNaviLabel(2));

  // The global search's page is the window's one page of that entry.
  const QPointer<TModulePage> global = MainForm_Ref->LoadPage(16);
  EXPECT_EQ(global.data(), window_->Form_GlobalSearch());
  MainForm_Ref->OpenEntry(16);
  EXPECT_EQ(window_->CurrentModuleForm(), global.data());

  // Once the kept pages are freed, the lookup gives none (never a dangling pointer).
  window_->KeepFormLoaded_ClearAll();
  FlushDeletes();
  EXPECT_FALSE(sites);
  EXPECT_FALSE(MainForm_Ref->LoadedPage(QStringLiteral("TForm_Websites")));
}

TEST_F(MainWindow, KeptSlotsFillFromTheTopAndLookUpFromTheBottom) {
  auto* a = new StubPage(QStringLiteral("A"));
  auto* b = new StubPage(QStringLiteral("B"));
  auto* c = new StubPage(QStringLiteral("C"));
  for (TModulePage* p : {static_cast<TModulePage*>(a), static_cast<TModulePage*>(b)}) {
    p->setParent(window_->Panel1());
    window_->KeepFormLoaded_Add(QStringLiteral("TForm_X"), p);
  }
  EXPECT_EQ(window_->KeepFormLoaded_isKeepForm(a), 0);
  EXPECT_EQ(window_->KeepFormLoaded_isKeepForm(b), 1);
  EXPECT_EQ(window_->KeepFormLoaded_isKeepFormClass(QStringLiteral("TForm_X")), 0);
  EXPECT_EQ(window_->KeepFormLoaded_isKeepFormClass(QStringLiteral("TForm_Y")), -1);
  EXPECT_EQ(window_->KeepFormLoaded_isKeepForm(c), -1);
  delete a;  // slot 0 is free again
  c->setParent(window_->Panel1());
  window_->KeepFormLoaded_Add(QStringLiteral("TForm_Y"), c);
  EXPECT_EQ(window_->KeepFormLoaded_isKeepForm(c), 0);
  win::DebugCapture debug;
  window_->KeepFormLoaded_ClearAll();
  FlushDeletes();
  const QStringList lines = debug.lines();
  EXPECT_EQ(lines, (QStringList{"KeepFormLoaded_ClearAll", "KeepFormLoaded_ClearAll ; Close=B",
                                "KeepFormLoaded_ClearAll ; Close=C"}));
  EXPECT_EQ(g_events, (QStringList{"B:close", "C:close"}));
}

TEST_F(MainWindow, LockedNavigationIgnoresClicks) {
  Click(2);
  TModulePage* sites = window_->CurrentModuleForm();
  window_->EnableDisable_Modulwechsel(false);
  EXPECT_FALSE(window_->Modulwechsel_Enabled());
  EXPECT_EQ(window_->Image_Schnellzugriff()->cursor().shape(), Qt::ArrowCursor);
  Click(7);
  EXPECT_EQ(window_->CurrentModuleForm(), sites);
  window_->EnableDisable_Modulwechsel(true);
  Click(7);
  EXPECT_EQ(window_->CurrentModuleForm()->FormClass(), QStringLiteral("TForm_DNS"));
  EXPECT_TRUE(window_->Modulwechsel_Enabled());
  // Under -TASK the breadcrumb does nothing at all.
  ParamStr1_Upper = QStringLiteral("-TASK");
  Click(2);
  EXPECT_EQ(window_->CurrentModuleForm()->FormClass(), QStringLiteral("TForm_DNS"));
}

// Locks nest: the navigation comes back with the last one, in whatever order they go.
TEST_F(MainWindow, NavigationLocksCount) {
  ASSERT_EQ(TNavigationLock::Held(), 0);
  {
    auto outer = std::make_unique<TNavigationLock>();
    EXPECT_FALSE(window_->Modulwechsel_Enabled());
    {
      const TNavigationLock inner;   // a page's run inside a longer one
      EXPECT_EQ(TNavigationLock::Held(), 2);
    }
    EXPECT_FALSE(window_->Modulwechsel_Enabled());
    auto later = std::make_unique<TNavigationLock>();
    outer.reset();   // the first to come goes first
    EXPECT_FALSE(window_->Modulwechsel_Enabled());
    Click(7);
    EXPECT_NE(window_->CurrentModuleForm() ? window_->CurrentModuleForm()->FormClass() : QString(), QStringLiteral("TForm_DNS"));
  }
  EXPECT_EQ(TNavigationLock::Held(), 0);
  EXPECT_TRUE(window_->Modulwechsel_Enabled());
  Click(7);
  EXPECT_EQ(window_->CurrentModuleForm()->FormClass(), QStringLiteral("TForm_DNS"));
}

TEST_F(MainWindow, ClicksDuringABusyPageDoNotSwitch) {
  Click(2);
  auto* sites = static_cast<StubPage*>(window_->CurrentModuleForm());
  // A page that pumps events without locking: a click meanwhile must not free it.
  {
    TPageBusy busy(sites);
    EXPECT_TRUE(sites->IsBusy());
    Click(7);
    EXPECT_EQ(window_->CurrentModuleForm(), sites);
  }
  EXPECT_FALSE(sites->IsBusy());
  Click(7);
  EXPECT_NE(window_->CurrentModuleForm(), sites);
}

TEST_F(MainWindow, ShowMainmenuReturnsToTheCurrentEntryLater) {
  window_->ShowMainmenu();
  EXPECT_TRUE(QTest::qWaitFor([this] { return Hosted() != nullptr; }, 3000));
  ASSERT_NE(Hosted(), nullptr);  // none selected yet: the start entry
  EXPECT_EQ(Hosted()->FormClass(), QStringLiteral("TForm_QX_Start"));
  Click(7);
  QPointer<TModulePage> dns = window_->CurrentModuleForm();
  window_->ShowMainmenu();
  EXPECT_EQ(window_->CurrentModuleForm(), dns.data());  // deferred, not at once
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->CurrentModuleForm() != dns.data(); }, 3000));
  FlushDeletes();
  EXPECT_FALSE(dns);
  EXPECT_EQ(Hosted()->FormClass(), QStringLiteral("TForm_DNS"));
  // While locked the request is used up without effect.
  dns = window_->CurrentModuleForm();
  window_->EnableDisable_Modulwechsel(false);
  window_->ShowMainmenu();
  QTest::qWait(150);
  window_->EnableDisable_Modulwechsel(true);
  QTest::qWait(150);
  EXPECT_EQ(window_->CurrentModuleForm(), dns.data());
}

TEST_F(MainWindow, CloseDuringALongOperationWaitsForItToUnwind) {
  Click(2);
  QPointer<StubPage> page = Hosted();
  win::DebugCapture debug;
  page->RunLong([this] { window_->close(); });
  // The close asked the page to stop and waited; the page finished with itself intact.
  EXPECT_TRUE(page);
  EXPECT_TRUE(PROGRAM_IS_CLOSING);
  EXPECT_EQ(g_events.mid(2), (QStringList{"Websites:stop", "Websites:long done"}));
  EXPECT_FALSE(debug.contains(QStringLiteral("ZV16: FormCloseQuery")));
  QTest::qWait(20);
  FlushDeletes();
  EXPECT_FALSE(page);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(g_events.last(), QStringLiteral("Websites:close"));
  EXPECT_EQ(debug.lines().filter(QStringLiteral("FormCloseQuery")),
            (QStringList{"ZV16: FormCloseQuery", "MAINFormCloseQuery 1", "MAINFormCloseQuery 2",
                         "ZV16: FormCloseQuery DONE"}));
}

TEST_F(MainWindow, CloseDuringALongOperationThatKeepsTheLockStillCloses) {
  Click(2);
  QPointer<StubPage> page = Hosted();
  page->RunLong([this] { window_->close(); }, false);
  EXPECT_TRUE(page);
  EXPECT_FALSE(window_->Modulwechsel_Enabled());
  QTest::qWait(20);
  FlushDeletes();
  EXPECT_FALSE(page);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(MainWindow, CloseStopsTheUndeleterAndFreesEveryPage) {
  Click(2);
  TModulePage* sites = window_->CurrentModuleForm();
  window_->KeepFormLoaded_Add(sites->FormClass(), sites);
  Click(12);
  g_events.clear();
  EXPECT_TRUE(window_->close());  // never refuses
  FlushDeletes();
  EXPECT_EQ(g_events, (QStringList{"Undelete:stop", "Websites:close", "Undelete:close"}));
  EXPECT_TRUE(STOP_NOW);
  EXPECT_TRUE(PROGRAM_IS_CLOSING);
  EXPECT_EQ(g_alive, 0);
}

TEST_F(MainWindow, HelpKeywordFollowsTheEntries) {
  window_->MenuItem_help_HelpClick();  // nothing hosted yet
  Click(1);
  window_->MenuItem_help_HelpClick();  // the start entry sets no keyword
  Click(7);
  Click(1);
  window_->MenuItem_help_HelpClick();  // the start page keeps the last keyword
  Click(16);
  window_->MenuItem_help_HelpClick();
  window_->activateWindow();
  const bool active = QTest::qWaitForWindowActive(window_, 500);
  if (active)
    QTest::keyClick(window_, Qt::Key_F1);  // F1 acts as the Help entry
  ASSERT_EQ(opened_.size(), active ? 5u : 4u);
  const QStringList keywords = [this] {
    QStringList k;
    for (const QUrl& u : opened_)
      k << u.path().section(QLatin1Char('/'), -1);
    return k;
  }();
  EXPECT_EQ(keywords, (QStringList{"main", "main", "dns", "dns", "dns"}).mid(0, static_cast<int>(opened_.size())));
}

TEST_F(MainWindow, InternetMenuItemsAndTheirResults) {
  struct Case {
    int result;
    bool closes;
  };
  for (const Case c : {Case{0, false}, Case{1, true}, Case{5, false}, Case{7, true}}) {
    SCOPED_TRACE(c.result);
    if (!window_) {
      window_ = new TForm_ZV7;
      window_->Perform_EveryThingAfterOnCreate();
      window_->show();
    }
    int builds = 0;
    std::vector<int> processed;
    TInternetLibrary lib;
    lib.menuItemsCount = [&](int menu) {
      ++builds;
      return menu == 1 ? 3 : 0;
    };
    lib.menuItemId = [](int, int i) { return 100 + i; };
    lib.menuItemText = [](int, int i) { return i == 1 ? QString() : QStringLiteral("Item %1").arg(i); };
    lib.menuItemIcon = [](int, int i) {
      QPixmap p(16, 16);
      p.fill(Qt::red);
      return i == 0 ? QIcon(p) : QIcon();
    };
    lib.processMenuItem = [&](QWidget*, int id) {
      processed.push_back(id);
      return c.result;
    };
    SetInternetLibrary(lib);
    window_->INIT_INTERNETMENU();
    const QList<QAction*> items = window_->AdvPopupMenu_IM()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0]->icon().isNull());
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_TRUE(items[2]->icon().isNull());
    EXPECT_EQ(items[2]->data().toInt(), 102);
    win::DebugCapture debug;
    items[2]->trigger();
    QTest::qWait(10);
    EXPECT_EQ(processed, std::vector<int>{102});
    EXPECT_TRUE(debug.contains(QStringLiteral("vlnet_ProcessMenuItem RETURNED = %1").arg(c.result)));
    EXPECT_EQ(debug.contains(QStringLiteral("ZV16: FormCloseQuery DONE")), c.closes);
    EXPECT_EQ(window_->isVisible(), !c.closes);
    EXPECT_EQ(builds, c.closes ? 1 : 2);  // other results rebuild the menu
    if (c.closes) {
      delete window_.data();
      FlushDeletes();
    }
  }
  window_ = new TForm_ZV7;
  window_->Perform_EveryThingAfterOnCreate();
  ParamStr1_Upper = QStringLiteral("-SAVE");
  window_->INIT_INTERNETMENU();
  EXPECT_TRUE(window_->AdvPopupMenu_IM()->actions().isEmpty());
}

TEST_F(MainWindow, OptionsLoopRecreatesAfterAResetAndHintsAtARestart) {
  struct Case {
    const char* what;
    const char* forced;  // nullptr: no value
    const char* skin;
    bool hint;
  };
  UI_LanguageName = QStringLiteral("en-us");
  const Case cases[] = {
      {"nothing stored", nullptr, nullptr, false},
      {"same language, other case", "EN-US", nullptr, false},
      {"same skin", nullptr, "default", false},
      {"other language", "de-de", nullptr, true},
      {"other skin", nullptr, "light", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("ForceLanguage_LCID"));
    Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("UseSkin"));
    if (c.forced)
      Reg_WriteString(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("ForceLanguage_LCID"), QString::fromLatin1(c.forced));
    if (c.skin)
      Reg_WriteString(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("UseSkin"), QString::fromLatin1(c.skin));
    std::vector<QObject*> senders;
    int recreated = 0;
    TOptionsDialogHook hook;
    hook.showModal = [&](QObject* sender) {
      senders.push_back(sender);
      return senders.size() == 1;  // the first showing ends with a reset
    };
    hook.recreate = [&] { ++recreated; };
    SetOptionsDialogHook(hook);
    std::vector<QString> features;
    TInternetLibrary lib;
    lib.addFeature = [&](const QString& f, int n) { features.push_back(f + QString::number(n)); };
    SetInternetLibrary(lib);
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kOk);
    window_->MenuItem_Options()->trigger();
    EXPECT_EQ(senders, (std::vector<QObject*>{window_.data(), window_.data()}));
    EXPECT_EQ(recreated, 1);
    EXPECT_EQ(features, std::vector<QString>{QStringLiteral("ZV12.OTHER.OPTIONS1")});
    ASSERT_EQ(boxes.Shown().size(), c.hint ? 1u : 0u);
    if (c.hint) {
      EXPECT_EQ(boxes.Shown()[0].text, MESSAGEHTML_OPTIONS_SKINORLANG_CHANGED);
    }
  }
  UI_LanguageName.clear();
}

TEST_F(MainWindow, MaximisedHidesTheGripsAndShowsTheRestorePictures) {
  Click(2);
  auto* pageGrip = new TImage(window_->CurrentModuleForm());
  pageGrip->setCursor(Qt::SizeFDiagCursor);
  EXPECT_EQ(TForm_ZV7::FindModuleSizeGrip(window_->CurrentModuleForm()), pageGrip);
  window_->showMaximized();
  QTest::qWait(20);
  window_->Update_MaximizeButtons_and_Sizegrip();
  if (!window_->isMaximized())
    GTEST_SKIP() << "this platform does not maximise";
  EXPECT_FALSE(window_->Image_SizeGrip()->isVisible());
  EXPECT_FALSE(pageGrip->isVisible());
  QImage unmax(QStringLiteral(QX_SOURCE_DIR "/skins/default/but_unmax_normal.png"));
  EXPECT_EQ(window_->TitleButton(TForm_ZV7::Maximize)->Picture_Normal().convertToFormat(QImage::Format_ARGB32),
            unmax.convertToFormat(QImage::Format_ARGB32));
  window_->showNormal();
  QTest::qWait(20);
  window_->Update_MaximizeButtons_and_Sizegrip();
  EXPECT_TRUE(window_->Image_SizeGrip()->isVisible());
  EXPECT_TRUE(pageGrip->isVisible());
}

TEST_F(MainWindow, ConstraintsAfterTheFirstHosting) {
  EXPECT_EQ(window_->minimumSize(), QSize(894, 631));
  Click(1);
  EXPECT_EQ(window_->minimumSize(), QSize(1122, 737));
  EXPECT_EQ(window_->maximumHeight(), 1052);
  EXPECT_EQ(window_->maximumWidth(), QWIDGETSIZE_MAX);
  EXPECT_EQ(window_->Panel1()->x(), kBreadNaviWidth + 2);
}

QImage Render(QWidget* w) {
  QImage shot(w->size(), QImage::Format_RGB32);
  w->render(&shot);
  return shot;
}

int MostContrast(const QImage& shot, const QRect& area, QRgb ground) {
  int best = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      best = std::max(best, std::abs(qGray(shot.pixel(x, y)) - qGray(ground)));
  return best;
}

// The title bar and the breadcrumb panel show the logo picture whole and in one piece.
TEST_F(MainWindow, HeaderShowsTheWholeLogo) {
  window_->resize(1122, 737);
  QCoreApplication::processEvents();
  const QImage logo = QImage(QStringLiteral(QX_SOURCE_DIR "/skins/default/breadnavi_logo.bmp")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(logo.height(), 72);
  const QImage shot = Render(window_);
  int differing = 0;
  for (int y = 0; y < logo.height(); ++y)
    for (int x = 0; x < kBreadNaviWidth; ++x)
      differing += shot.pixel(x, y) != logo.pixel(x, y);
  EXPECT_EQ(differing, 0);
  // No entry covers the logo.
  EXPECT_GE(window_->BreadNaviLabel(1)->mapTo(window_, QPoint(0, 0)).y(), logo.height());
}

// The selected entry lies on the selection picture; the others on the background.
TEST_F(MainWindow, SelectedEntryShowsTheSelectionPicture) {
  window_->resize(1122, 737);
  QCoreApplication::processEvents();
  const QImage down = QImage(QStringLiteral(QX_SOURCE_DIR "/skins/default/breadnavi_down.bmp")).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(down.isNull());
  QWidget* panel = window_->BreadNaviLabel(1)->parentWidget();
  for (const TBreadNaviEntry& e : BreadNaviEntries()) {
    QLabel* label = window_->BreadNaviLabel(e.number);
    Click(e.number);
    const QImage shot = Render(panel);
    // x 2: on the picture's bar, left of the icon; y: the row's middle.
    const int middle = label->y() + label->height() / 2;
    EXPECT_EQ(shot.pixel(2, middle), down.pixel(2, middle - (label->y() - 2))) << "Big" << e.number;
    const QLabel* other = window_->BreadNaviLabel(e.number == 1 ? 8 : 1);
    EXPECT_NE(shot.pixel(2, other->y() + other->height() / 2), down.pixel(2, 21)) << "Big" << e.number;
  }
}

// A selected entry's icon stands out on the selection picture: its own selected icon, or,
// for entries that have none, the glyph in the selected text colour.
TEST_F(MainWindow, SelectedIconIsTheSelectedOneOrTheGlyphInTheSelectedColour) {
  const QColor down = ColorFromTColor(
      Ini_ReadColor(SkinFolder + QStringLiteral("\\skin.ini"), QStringLiteral("BrotNavi"), QStringLiteral("FontColorDown")));
  for (const int number : {1, 7, 11, 17}) {
    const TBreadNaviEntry* e = BreadNaviEntry(number);
    Click(number);
    const QImage icon = window_->BreadNaviImage(number)->Picture().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(icon.isNull()) << number;
    if (e->selectedIcon != e->normalIcon) {
      QImage own;
      StripeSkinner_Instance->CopyToPicture(24, own, e->selectedIcon, false, 1.0f);
      EXPECT_EQ(icon, own.convertToFormat(QImage::Format_ARGB32)) << number;
      continue;
    }
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x)
        if (qAlpha(icon.pixel(x, y)) > 0) {
          ++opaque;
          EXPECT_EQ(QColor(icon.pixel(x, y)).rgb(), down.rgb()) << number;
        }
    EXPECT_GT(opaque, 20) << number;
  }
}

// The bottom picture shows only where it fits below the last entry.
TEST_F(MainWindow, BottomPictureNeverCoversAnEntry) {
  auto* bottom = window_->findChild<TImage*>(QStringLiteral("Image_Navi_Unten"));
  ASSERT_NE(bottom, nullptr);
  for (const int height : {737, 800, 1040}) {
    window_->resize(1122, height);
    QCoreApplication::processEvents();
    if (height == 1040) {
      EXPECT_TRUE(bottom->isVisible());
    }
    if (!bottom->isVisible())
      continue;
    EXPECT_EQ(bottom->geometry().bottom(), bottom->parentWidget()->height() - 1) << height;
    for (const TBreadNaviEntry& e : BreadNaviEntries())
      EXPECT_FALSE(bottom->geometry().intersects(window_->BreadNaviLabel(e.number)->geometry()))
          << height << " Big" << e.number;
  }
  struct C {
    QSize panel, picture;
    int entriesBottom;
    QRect placed;
  };
  for (const C& c : {C{{228, 900}, {232, 96}, 685, {0, 804, 232, 96}}, C{{228, 700}, {232, 96}, 685, {}},
                     C{{228, 781}, {232, 96}, 685, {0, 685, 232, 96}}, C{{228, 900}, {}, 685, {}}})
    EXPECT_EQ(BreadNaviBottomPictureRect(c.panel, c.picture, c.entriesBottom), c.placed) << c.panel.height();
}

// A page not built yet names its entry in the skin's text colour, readable on the page.
TEST_F(MainWindow, PlaceholderNameIsReadable) {
  Click(3);   // the fixture registers no page for it
  QWidget* page = window_->CurrentModuleForm();
  ASSERT_NE(page, nullptr);
  const QImage shot = Render(page);
  EXPECT_GT(MostContrast(shot, shot.rect(), shot.pixel(2, 2)), 120);
}

TEST(MainGeometry, Rules) {
  struct C {
    int work, desktop, maxHeight;
  };
  for (const C c : {C{1040, 1080, 1052}, C{1080, 1080, 1078}, C{700, 768, 737}}) {
    const TMainConstraints m = MainConstraints(c.work, c.desktop);
    EXPECT_EQ(m.minWidth, 1122);
    EXPECT_EQ(m.minHeight, 737);
    EXPECT_EQ(m.maxHeight, c.maxHeight) << c.work << "/" << c.desktop;
  }
  EXPECT_EQ(HostPanelRect(QSize(1200, 800), 228), QRect(228, 39, 972, 761));
  EXPECT_EQ(SizeGripPosition(QSize(1200, 800), QSize(24, 24)), QPoint(1173, 771));
  EXPECT_EQ(MaximizeButtonPictures(true).normal, QStringLiteral("\\but_unmax_normal.png"));
  EXPECT_EQ(MaximizeButtonPictures(true).highlight, QStringLiteral("\\but_unmax_hover.png"));
  EXPECT_EQ(MaximizeButtonPictures(false).pressed, QStringLiteral("\\but_maximize.png"));
  EXPECT_EQ(BreadNaviIconTop(39, 24), 46);
  EXPECT_EQ(BreadNaviLogoTopMargin(40, 40), -39);
  EXPECT_EQ(BreadNaviLogoTopMargin(30, 40), -40);
  // The table: 17 rows, each entry once.
  std::set<int> numbers;
  for (const TBreadNaviEntry& e : BreadNaviEntries())
    numbers.insert(e.number);
  EXPECT_EQ(numbers.size(), 17u);
  EXPECT_EQ(BreadNaviEntries()[1].number, 8);
  EXPECT_EQ(BreadNaviEntries()[16].number, 17);
}

// The privacy page, once created by its entry, stays loaded: leaving it keeps the same page.
TEST_F(MainWindow, ThePrivacyPageIsKeptOnceCreated) {
  Register_Page_KDWin10();
  Click(9);
  QPointer<TModulePage> page = window_->CurrentModuleForm();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->FormClass(), QStringLiteral("TForm_KDWin10"));
  Click(2);
  FlushDeletes();
  ASSERT_TRUE(page);
  EXPECT_GE(window_->KeepFormLoaded_isKeepForm(page), 0);
  Click(9);
  EXPECT_EQ(window_->CurrentModuleForm(), page.data());
}

// A breadcrumb click while the visited pages are read does not take the page away: it stays, and
// the read ends with every visit in; then the click switches as ever.
TEST_F(MainWindow, TheVisitedPagesStayWhileTheirReadRuns) {
  // The page reads the process-wide profiles: those of this demo system's accounts.
  InitAppTools2();
  BuildUserList();
  BrowserProfiles()->SearchForAllUsers();
  Register_Page_WebVisits();
  Click(3);
  QPointer<TForm_WebVisits> page = qobject_cast<TForm_WebVisits*>(window_->CurrentModuleForm());
  ASSERT_TRUE(page);
  const std::optional<TBrowserProfile> profile = page->SelectedProfile();
  ASSERT_TRUE(profile);
  // Long enough that the read still runs when the click comes (the page reads 200 ms on).
  const bool firefox = profile->Browser == browser_FireFox;
  const QString db = win::HostPathOf(profile->FullFolder + (firefox ? QStringLiteral("\\places.sqlite") : QStringLiteral("\\History")));
  const auto family = firefox ? testkit::SchemaFamily::Firefox : testkit::SchemaFamily::Chromium;
  QString error;
  ASSERT_TRUE(testkit::AddVisits(db, family, testkit::ManyVisits(family, 40000, 20000), &error)) << error.toStdString();
  bool clicked = false;
  TModulePage* hostedDuring = nullptr;
  QTimer poke;
  poke.setInterval(0);
  QObject::connect(&poke, &QTimer::timeout, [&] {
    if (clicked || !page || !page->IsBusy())
      return;
    clicked = true;
    // Once clicked, the timer stops: spinning on, it took the CPU from the read it waits for.
    poke.stop();
    Click(2);
    FlushDeletes();
    hostedDuring = window_->CurrentModuleForm();
  });
  poke.start();
  // The bound is generous: on a loaded machine under the sanitizers the read alone has taken
  // over two minutes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clicked && page && !page->IsBusy(); }, 600000));
  poke.stop();
  FlushDeletes();
  ASSERT_TRUE(page);
  EXPECT_EQ(hostedDuring, page.data());
  EXPECT_EQ(window_->CurrentModuleForm(), page.data());
  EXPECT_GE(page->Tree->Store().TotalCount(), 40000);
  Click(2);
  FlushDeletes();
  EXPECT_FALSE(page);
  EXPECT_EQ(Hosted()->objectName(), QStringLiteral("Websites"));
}

}  // namespace
