// The global search page in the main window on a copy of the demo system, worked as a new user
// would: the source pages loaded and searched, a search typed and entered, the filter, Details
// before and after the source page searched again, the drive option, and a close mid-scan.
#include "search/ui/FormGlobalSearch.h"

#include "browsers/ui/FormIC.h"
#include "browsers/nogui_WebSites.h"
#include "browsers/ui/FormWebData.h"
#include "frame/PageRegistry.h"
#include "frame/Unit1.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/vtree_view.h"
#include "platform/volume/undelete.h"
#include "platform/win/machine.h"
#include "testkit/registry_fixture.h"
#include "frame/lib/ui/FormDriveSelect.h"
#include "windows/ui/FormActivity.h"
#include "windows/ui/FormJumpLists.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

#include <memory>

namespace {

using S = TGlobalSearchSource;

// Sends the posted DeferredDelete events so objects queued with deleteLater are destroyed now,
// then runs any other pending events; a QPointer to such an object reads null afterwards.
void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Turns the event loop until `done` holds; false after `ms` milliseconds.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  // QTest::qWait processes events while it sleeps, so work that reports back through the event
  // loop can finish between checks of `done`; the default allows a full minute.
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms)
      return false;
    QTest::qWait(10);
  }
  return true;
}

// Clicks a row as the mouse does.
void ClickRow(TVirtualDrawTree* tree, VNode n) {
  // The row is scrolled in and the layout updated first, so GetDisplayRect gives its current
  // place; the click lands 200 px right of the row's left edge, on its vertical centre. A failed
  // ASSERT here returns only from this helper, not from the calling test.
  tree->ScrollIntoView(n, true);
  tree->UpdateLayout();
  const QRect r = tree->GetDisplayRect(n);
  ASSERT_TRUE(r.isValid());
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 200, r.center().y()));
}

// The demo machine is built once for the whole suite, while each test gets its own temporary
// application folder, page registrations and main window.
class GlobalSearchPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { machine_ = std::make_unique<testkit::DemoMachine>(); }
  static void TearDownTestSuite() { machine_.reset(); }

  // AppDir is saved and pointed at a temporary copy of the translation, skins and data folders, so
  // anything written under it is removed along with app_. Only the top-level files of each folder
  // are copied, not subfolders.
  void SetUp() override {
    ASSERT_TRUE(machine_ && machine_->ok());
    Reg_Initialize();
    InitAppTools2();
    BuildUserList();
    savedAppDir_ = AppDir;
    const QString source = QStringLiteral(QX_SOURCE_DIR);
    for (const char* folder : {"translation", "skins", "data"}) {
      QDir().mkpath(app_.path() + QLatin1Char('/') + QLatin1String(folder));
      for (const QFileInfo& f : QDir(source + QLatin1Char('/') + QLatin1String(folder)).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), app_.path() + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + f.fileName());
    }
    AppDir = app_.path();
    // The skin folder is read straight from the source tree, not from the copy.
    SkinFolder = QStringLiteral(QX_SOURCE_DIR "/skins/default");
    UI_LanguageName = QStringLiteral("en-us");
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(app_.path() + QStringLiteral("/translation"), UI_LanguageName);
    StripeSkinner_CreateInstance();
    // Both flags are cleared because the close test leaves PROGRAM_IS_CLOSING set.
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    // Registrations are cleared before they are registered again, so each test's window sees one
    // fresh set of pages.
    ClearPageRegistrations();
    RegisterAllPages();
    window_ = new TForm_ZV7;
    window_->Perform_EveryThingAfterOnCreate();
    window_->resize(1100, 760);
    window_->show();
    // The message-box recorder is created once the window is up; tests read what it caught through
    // Shown().
    boxes_ = std::make_unique<TScriptedBoxes>();
  }
  // The window is deleted through the QPointer, which is already null if a test closed and freed
  // it, and deleting null does nothing. Deferred deletes are flushed before the page registrations
  // are cleared.
  void TearDown() override {
    boxes_.reset();
    delete window_.data();
    FlushDeletes();
    ClearPageRegistrations();
    // Resets the Undelete loader that the reader tests replace.
    SetUndeleteLibraryLoader({});
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    AppDir = savedAppDir_;
    ProjectMessages_Reset();
  }

  // The source pages, loaded as the start page keeps them, each searched once.
  void LoadSources() {
    // Each page number must load; a failure prints the number that failed.
    for (int n : {8, 14, 2, 4, 5, 6, 13, 10})
      ASSERT_TRUE(MainForm_Ref->LoadPage(n)) << n;
    auto jump = LoadedPageOf<TForm_JumpLists>(QStringLiteral("TForm_JumpLists"));
    auto activity = LoadedPageOf<TForm_Activity>(QStringLiteral("TForm_Activity"));
    auto ic = LoadedPageOf<TForm_IC>(QStringLiteral("TForm_IC"));
    ASSERT_TRUE(jump && activity && ic);
    // As the start page runs them: each starter off, its handler called.
    for (TToskThreadTimer* starter : {jump->ToskThreadTimer_Starter, activity->ToskThreadTimer_Starter})
      starter->SetEnabled(false);
    // With the starters off, each refresh runs once, from this direct call rather than from a
    // timer.
    jump->ToskButton_RefreshClick();
    activity->ToskButton_RefreshClick();
    ic->ToskThreadTimer_AutoStartSearchTimer();
    // The five web data pages are found by class name; their starters are likewise turned off
    // before the refresh menu item is clicked.
    for (const char* cls : {"TForm_Websites", "TForm_WebDownloads", "TForm_WebSearch", "TForm_WebLogIns", "TForm_WebFormData"}) {
      auto page = LoadedPageOf<TForm_WebData>(QString::fromLatin1(cls));
      ASSERT_TRUE(page) << cls;
      page->ToskThreadTimer_Starter->SetEnabled(false);
      page->MenuItem_RefreshClick();
    }
    // Only the jump list, activity and internet traces pages are waited on until they are idle;
    // the web data pages are not waited on here.
    for (TModulePage* p : {static_cast<TModulePage*>(jump.data()), static_cast<TModulePage*>(activity.data()),
                           static_cast<TModulePage*>(ic.data())})
      ASSERT_TRUE(WaitFor([p] { return !p->IsBusy(); }));
  }
  // Opens entry 16 and returns the current module page, or null if that page is not a
  // TForm_GlobalSearch; repeated calls return the same page instance.
  TForm_GlobalSearch* Open() {
    MainForm_Ref->OpenEntry(16);
    auto* page = qobject_cast<TForm_GlobalSearch*>(window_->CurrentModuleForm());
    return page;
  }
  // New search brings back the search form, then the text is typed and Return starts the search.
  // The wait ends once the page stops running, with the same one-minute limit.
  void Search(TForm_GlobalSearch* page, const QString& text) {
    page->ToskButton_SearchClick();
    page->CurvyEdit_Filter->clear();
    QTest::keyClicks(page->CurvyEdit_Filter, text);
    QTest::keyClick(page->CurvyEdit_Filter, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([page] { return !page->Running(); }));
  }
  // Walks only top-level siblings, collecting each row's Text, optionally only the visible ones.
  static QStringList Rows(const VTreeStore& store, bool visibleOnly) {
    QStringList out;
    for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n))
      if (!visibleOnly || store.IsVisible(n))
        out << store.GetNodeData<TGlobalSearchNodeData>(n)->Text;
    return out;
  }

  static inline std::unique_ptr<testkit::DemoMachine> machine_;
  QTemporaryDir app_;
  QString savedAppDir_;
  QPointer<TForm_ZV7> window_;
  std::unique_ptr<TScriptedBoxes> boxes_;
};

TEST_F(GlobalSearchPage, SearchFilterAndDetailsAsANewUserWould) {
  LoadSources();
  TForm_GlobalSearch* page = Open();
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->Panel_Search->isVisible());
  // Enter in an empty box does nothing; Start follows the text.
  QTest::keyClick(page->CurvyEdit_Filter, Qt::Key_Return);
  EXPECT_FALSE(page->Running());
  EXPECT_FALSE(page->ToskButton_StartSearch->isEnabled());

  // The pages' lists alone run without the animation: it is the drive step's.
  bool animated = false;
  // A zero-interval timer fires on every turn of the event loop while Search waits, so any moment
  // the animation is visible during the search is caught.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] { animated = animated || page->Image_Animation->isVisible(); });
  poll.start(0);
  Search(page, QStringLiteral("example"));
  poll.stop();
  EXPECT_FALSE(animated);
  VTreeStore& store = page->VirtualDrawTree_GlobalSearch->Store();
  ASSERT_TRUE(page->VirtualDrawTree_GlobalSearch->isVisible());
  EXPECT_EQ(store.Columns()[0].Width, 132);
  QSet<S> sources;
  int resolved = 0;
  // Starting far above any real time lets the first row pass; every later row must be no newer
  // than the one before.
  double last = 1e9;
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n)) {
    const auto* d = store.GetNodeData<TGlobalSearchNodeData>(n);
    sources.insert(d->Source);
    EXPECT_TRUE(d->Text.contains(QLatin1String("example"), Qt::CaseInsensitive)) << d->Text.toStdString();
    EXPECT_LE(d->Time, last);   // newest first
    last = d->Time;
    EXPECT_EQ(d->ModuleCaption, page->Captions[std::size_t(d->Source)]);
    // A row counts as resolved only when its source page is still live, has a tree, and the stored
    // node reference still finds a node there. Equality with TotalCount therefore means every row
    // met all three conditions.
    if (TVirtualDrawTree* t = GlobalSearch_TreeOf(d->Source, d->SourceNode.LivePage()))
      resolved += d->SourceNode.Resolve(t->Store()) ? 1 : 0;
  }
  EXPECT_EQ(resolved, store.TotalCount());
  // These six sources must each have at least one hit; other sources may appear but are not
  // required.
  for (S s : {S::Websites, S::Downloads, S::WebSearch, S::LogIns, S::FormData, S::IC})
    EXPECT_TRUE(sources.contains(s)) << int(s);
  // The header message with %1 replaced by the row count, e.g. 37 hits give the header with "37"
  // in it.
  EXPECT_EQ(page->Label_Total->text(), QString(MESSAGE_GLOBALSEARCH_HEADER).replace(QStringLiteral("%1"), QString::number(store.TotalCount())));

  // The page filter: log-ins only.
  page->MenuItem_Filter_Modules[std::size_t(S::LogIns)]->trigger();
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n))
    EXPECT_EQ(store.IsVisible(n), store.GetNodeData<TGlobalSearchNodeData>(n)->Source == S::LogIns);
  EXPECT_TRUE(page->Label_Total->text().endsWith(QLatin1Char(')')));
  // One user and the downloads: only that user's downloads.
  page->MenuItem_Filter_Modules[std::size_t(S::Downloads)]->trigger();
  QAction* alex = nullptr;
  // Looks for the checkable filter action whose data is the user name; if several match, the last
  // one found is used.
  for (QAction* a : page->AdvPopupMenu_Filter->actions())
    if (a->isCheckable() && a->data().toString() == QLatin1String("Alex"))
      alex = a;
  ASSERT_TRUE(alex);
  alex->trigger();
  int shown = 0;
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n)) {
    const auto* h = store.GetNodeData<TGlobalSearchNodeData>(n);
    EXPECT_EQ(store.IsVisible(n), h->Source == S::Downloads && h->UserName == QLatin1String("Alex"));
    shown += store.IsVisible(n) ? 1 : 0;
  }
  EXPECT_GT(shown, 0);
  // Clears the user filter so the later website step sees every user's rows again.
  page->MenuItem_Filter_AllUsers->trigger();

  // Details on a web-site hit: that page, its row selected and centred.
  page->MenuItem_Filter_Modules[std::size_t(S::Websites)]->trigger();
  // Takes the first row still visible under the websites filter.
  VNode hit;
  for (VNode n = store.GetFirst(); n && !hit; n = store.GetNextSibling(n))
    if (store.IsVisible(n))
      hit = n;
  ASSERT_TRUE(hit);
  ClickRow(page->VirtualDrawTree_GlobalSearch, hit);
  EXPECT_TRUE(page->ToskButton_Details->isEnabled());
  const auto* d = store.GetNodeData<TGlobalSearchNodeData>(hit);
  QTest::mouseClick(page->ToskButton_Details, Qt::LeftButton);
  auto sites = LoadedPageOf<TForm_WebData>(QStringLiteral("TForm_Websites"));
  ASSERT_EQ(window_->CurrentModuleForm(), sites.data());
  const VNode selected = sites->Tree->Store().GetFirstSelected();
  ASSERT_TRUE(selected);
  const auto* row = sites->Tree->Store().GetNodeData<TWebSitesNodeData>(selected);
  // The row selected on the web sites page must carry the hit's text as its URL or its title.
  EXPECT_TRUE(row->URL == d->Text || row->Title == d->Text);

  // The page searches again: the same hit now selects nothing there.
  sites->MenuItem_RefreshClick();
  ASSERT_TRUE(WaitFor([&] { return !sites->IsBusy() && sites->Tree->Store().TotalCount() > 0; }));
  ASSERT_EQ(Open(), page);
  page->ToskButton_DetailsClick();
  EXPECT_EQ(window_->CurrentModuleForm(), sites.data());
  EXPECT_EQ(sites->Tree->Store().SelectedCount(), 0);
}

TEST_F(GlobalSearchPage, DetailsShowsAHitThatTheSourcePagesOwnFilterHid) {
  LoadSources();
  TForm_GlobalSearch* page = Open();
  ASSERT_TRUE(page);
  // Captures four widgets' rectangles, so the search form's layout after the cases can be compared
  // with its first showing.
  const auto formGeometry = [page] {
    return QList<QRect>{page->Panel_Search->geometry(), page->CurvyEdit_Filter->geometry(),
                        page->CheckBox_SearchDrive->geometry(), page->ToskButton_StartSearch->geometry()};
  };
  QTest::qWait(200);   // the start timer's click of New search has come
  const QList<QRect> form = formGeometry();
  VTreeStore& store = page->VirtualDrawTree_GlobalSearch->Store();
  // Hides every row by setting a filter text that nothing contains. The internet traces page needs
  // Apply_Tree_Filter called explicitly, while the other pages are reached through a child named
  // CurvyEdit_Filter.
  const auto text = [](TModulePage* p, const TGlobalSearchNodeData&) {
    if (auto* ic = qobject_cast<TForm_IC*>(p)) {
      ic->CurvyEdit_Filter->setText(QStringLiteral("zq-none"));
      ic->Apply_Tree_Filter();
    } else {
      p->findChild<QLineEdit*>(QStringLiteral("CurvyEdit_Filter"))->setText(QStringLiteral("zq-none"));
    }
  };
  // What the user left on the source page before: a search text, another browser chosen.
  struct Case {
    const char* name;
    const char* term;
    S source;
    std::function<void(TModulePage*, const TGlobalSearchNodeData& hit)> hide;
  };
  const Case cases[] = {
      {"a search text on web sites", "example", S::Websites, text},
      {"a search text on jump lists", "budget", S::JumpLists, text},
      {"a search text on internet traces", "example", S::IC, text},
      {"another browser on downloads", "example", S::Downloads,
       [](TModulePage* p, const TGlobalSearchNodeData& hit) {
         // Picks the first browser in the group, other than "all", whose data differs from the
         // hit's browser, so the hit's row is filtered out. If there is none, nothing is triggered
         // and the visibility check below fails.
         QAction* all = p->findChild<QAction*>(QStringLiteral("MenuItem_Filter_Browser_All"));
         for (QAction* a : all->actionGroup()->actions())
           if (a != all && a->data().toInt() != int(hit.Browser))
             return a->trigger();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(), page);
    Search(page, QLatin1String(c.term));
    VNode hit;
    for (VNode n = store.GetFirst(); n && !hit; n = store.GetNextSibling(n))
      if (store.GetNodeData<TGlobalSearchNodeData>(n)->Source == c.source)
        hit = n;
    ASSERT_TRUE(hit);
    // The reference and its target node are taken before hiding, so the check afterwards is
    // against the same node.
    const TPageNodeRef ref = store.GetNodeData<TGlobalSearchNodeData>(hit)->SourceNode;
    TModulePage* source = ref.LivePage();
    ASSERT_TRUE(source);
    TVirtualDrawTree* tree = GlobalSearch_TreeOf(c.source, source);
    const VNode target = ref.Resolve(tree->Store());
    ASSERT_TRUE(target);
    c.hide(source, *store.GetNodeData<TGlobalSearchNodeData>(hit));
    // Confirms the case really hid the row before Details is asked to show it.
    ASSERT_FALSE(tree->Store().IsFullyVisible(target));
    // The hit is selected in the store directly rather than clicked, so it is selected even though
    // the tree was not clicked.
    store.ClearSelection();
    store.SetSelected(hit, true);
    page->ToskButton_DetailsClick();
    EXPECT_EQ(window_->CurrentModuleForm(), source);
    // Details must make the hidden row fully visible again and select it alone.
    EXPECT_TRUE(tree->Store().IsFullyVisible(target));
    EXPECT_TRUE(tree->Store().Selected(target));
    EXPECT_EQ(tree->Store().SelectedCount(), 1);
  }
  // The search form comes back as it was the first time.
  ASSERT_EQ(Open(), page);
  // After four searches and page switches, showing the form again must give the same geometry as
  // its first showing.
  page->ToskButton_SearchClick();
  QTest::qWait(50);
  EXPECT_EQ(formGeometry(), form);
}

TEST_F(GlobalSearchPage, NothingFoundWithTheDriveShowsTheBoxAndTheFormAgain) {
  // No source pages are loaded here, so any hits can come only from the drive.
  TForm_GlobalSearch* page = Open();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->DriveComboBoxEx1->count(), 1);   // the demo's one fixed drive
  page->CheckBox_SearchDrive->setChecked(true);
  // Nothing is found, so exactly one box with the nothing-found message appears, and the form
  // returns in place of the result tree.
  Search(page, QStringLiteral("zq-nowhere-qz"));
  ASSERT_EQ(boxes_->Shown().size(), 1u);
  EXPECT_EQ(boxes_->Shown()[0].text, MESSAGEHTML_GLOBALSEARCH_NOTHINGFOUND);
  EXPECT_TRUE(page->Panel_Search->isVisible());
  EXPECT_FALSE(page->VirtualDrawTree_GlobalSearch->isVisible());

  // The drive's names: a folder and its file, with no source page and no Details.
  Search(page, QStringLiteral("Desktop"));
  VTreeStore& store = page->VirtualDrawTree_GlobalSearch->Store();
  ASSERT_GT(store.TotalCount(), 0);
  // Every drive hit comes from the Files source and is a path on drive C.
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n)) {
    const auto* d = store.GetNodeData<TGlobalSearchNodeData>(n);
    EXPECT_EQ(d->Source, S::Files);
    EXPECT_TRUE(d->Text.startsWith(QLatin1String("C:\\"))) << d->Text.toStdString();
  }
  ClickRow(page->VirtualDrawTree_GlobalSearch, store.GetFirst());
  EXPECT_TRUE(store.Selected(store.GetFirst()));
  // A Files row can be selected, but Details stays off for it.
  EXPECT_FALSE(page->ToskButton_Details->isEnabled());
}

TEST_F(GlobalSearchPage, AReaderErrorShowsItsBoxAndKeepsThePageHits) {
  // The loader reports a missing entry with no export table, so the drive step fails from its
  // start.
  SetUndeleteLibraryLoader([] { return TUndeleteLibrary{TUndeleteLoad::EntryMissing, nullptr}; });
  ASSERT_TRUE(MainForm_Ref->LoadPage(2));
  auto sites = LoadedPageOf<TForm_WebData>(QStringLiteral("TForm_Websites"));
  // Only the web sites page is loaded and refreshed, so the page hits come from it alone.
  sites->MenuItem_RefreshClick();
  ASSERT_TRUE(WaitFor([&] { return !sites->IsBusy() && sites->Tree->Store().TotalCount() > 0; }));
  TForm_GlobalSearch* page = Open();
  QStringList errors;
  // Errors are collected here instead of being shown, so the exact text can be compared.
  page->ShowError = [&](const QString& t) { errors << t; };
  page->CheckBox_SearchDrive->setChecked(true);
  Search(page, QStringLiteral("example"));
  EXPECT_EQ(errors, QStringList{"Error in accessing Undelete.dll!"});
  EXPECT_GT(page->VirtualDrawTree_GlobalSearch->Store().TotalCount(), 0);
  EXPECT_TRUE(page->VirtualDrawTree_GlobalSearch->isVisible());
}

// A reader whose scan runs until it is told to stop; it says when it has begun.
std::atomic<bool> g_endlessScanRuns{false};
// Leaves no result tree and keeps calling the progress callback every 2 ms until it returns
// nonzero, then reports failure. The atomic flag is read from a timer in the Esc test while this
// loop runs.
BOOL EndlessScan(HUSNAPSHOT, DWORD, TFILE_RECORD** root, TUpdateProgressCallback cb, void* ctx, void*) {
  *root = nullptr;
  g_endlessScanRuns = true;
  while (!cb(0, 0, ctx))
    QThread::msleep(2);
  return FALSE;
}

TEST_F(GlobalSearchPage, ClosingTheWindowDuringADriveScanLeavesSafely) {
  // The static table starts as a copy of the real export table with only UpdateSnapshot replaced.
  // Being static, it can be reached from the captureless loader lambda and outlives each search.
  static TUNDELETE_EXPORT_TABLE table = *UndeleteDLLEntryW();
  table.UpdateSnapshot = EndlessScan;
  SetUndeleteLibraryLoader([] { return TUndeleteLibrary{TUndeleteLoad::Loaded, &table}; });
  QPointer<TForm_GlobalSearch> page = Open();
  ASSERT_TRUE(page);
  page->CheckBox_SearchDrive->setChecked(true);
  page->CurvyEdit_Filter->setText(QStringLiteral("x"));
  // Fires while the Start click is still running the endless scan. It checks the scanning state,
  // the animation and the navigation lock, then closes the window.
  QTimer::singleShot(200, window_, [this, page] {
    EXPECT_TRUE(page && page->Scanning());
    EXPECT_TRUE(page && page->Image_Animation->isVisible());   // the drive step shows it
    EXPECT_FALSE(MainForm_Ref->Modulwechsel_Enabled());   // navigation locked meanwhile
    window_->close();
  });
  page->ToskButton_StartSearch->Click();
  // Click returns only after the close has begun, and PROGRAM_IS_CLOSING is then set.
  EXPECT_TRUE(PROGRAM_IS_CLOSING);
  // The close waited for the scan to unwind, then freed the page.
  EXPECT_TRUE(WaitFor([&] { return FlushDeletes(), !page; }, 3000));
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(GlobalSearchPage, EscStopsTheScanAndKeepsTheHits) {
  static TUNDELETE_EXPORT_TABLE table = *UndeleteDLLEntryW();
  table.UpdateSnapshot = EndlessScan;
  SetUndeleteLibraryLoader([] { return TUndeleteLibrary{TUndeleteLoad::Loaded, &table}; });
  TForm_GlobalSearch* page = Open();
  page->CheckBox_SearchDrive->setChecked(true);
  page->CurvyEdit_Filter->setText(QStringLiteral("zq-nowhere-qz"));
  // Esc once the drive's scan runs (a fixed delay could come before it on a loaded machine).
  g_endlessScanRuns = false;
  QTimer esc;
  esc.setInterval(10);
  // Polls every 10 ms and sends Esc to the page only after the scan has signalled it began,
  // stopping the timer so Esc is sent once.
  QObject::connect(&esc, &QTimer::timeout, page, [&esc, page] {
    if (!g_endlessScanRuns)
      return;
    esc.stop();
    QTest::keyClick(page, Qt::Key_Escape);
  });
  esc.start();
  page->ToskButton_StartSearch->Click();
  // After Click returns, the search has ended, navigation is unlocked again, and the single
  // nothing-found box has appeared.
  EXPECT_FALSE(page->Running());
  EXPECT_TRUE(MainForm_Ref->Modulwechsel_Enabled());
  EXPECT_EQ(boxes_->Shown().size(), 1u);   // nothing found, and the form again
  EXPECT_TRUE(page->Panel_Search->isVisible());
}

TEST(GlobalSearchFilter, OneUserAndOneSourceTogether) {
  VTreeStore store;
  store.SetRecordType<TGlobalSearchNodeData>();
  const struct {
    const char* user;
    S source;
  } rows[] = {{"Alex", S::Downloads}, {"Sam", S::Downloads}, {"Alex", S::Websites}, {"", S::Files}, {"Alex", S::Downloads}};
  // Five rows: three for Alex (two downloads, one website), one for Sam, and one Files row with an
  // empty user.
  for (const auto& r : rows) {
    auto* d = store.GetNodeData<TGlobalSearchNodeData>(store.AddChild({}));
    d->UserName = QString::fromLatin1(r.user);
    d->Source = r.source;
  }
  const struct {
    const char* user;
    std::optional<S> source;
    int visible;
  } cases[] = {{"", {}, 5}, {"Alex", {}, 3}, {"", S::Downloads, 3}, {"Alex", S::Downloads, 2}, {"Sam", S::Websites, 0},
               {"", S::Files, 1}};
  for (const auto& c : cases) {
    const TGlobalSearchFilterCounts counts = Apply_GlobalSearchFilter(store, QString::fromLatin1(c.user), c.source);
    // Total counts every row whatever the filter, always 5 here.
    EXPECT_EQ(counts.Total, 5);
    EXPECT_EQ(counts.Visible, c.visible) << c.user << " " << (c.source ? int(*c.source) : -1);
  }
}

TEST(GlobalSearchDrives, OnlyFixedRemovableAndUnknownDrivesAreOffered) {
  const win::MachineSettings saved = win::Machine();
  win::MachineSettings m = saved;
  m.drives.clear();
  // Drives C to H get these types in order, all mapped to the temp folder.
  const char* types[] = {"fixed", "removable", "cdrom", "ram", "remote", ""};
  for (int i = 0; i < 6; ++i)
    m.drives.append(win::DriveMapping{QChar(u'C' + i), QDir::tempPath(), {}, QString::fromLatin1(types[i]), {}, {}});
  win::SetMachine(m);
  QStringList letters;
  {
    // The page is built in its own scope, so it is destroyed before the machine settings are
    // restored.
    TForm_GlobalSearch page;   // the search form lists the drives as it shows
    for (int i = 0; i < page.DriveComboBoxEx1->count(); ++i)
      letters << page.DriveComboBoxEx1->itemData(i).toString();
    EXPECT_EQ(page.DriveComboBoxEx1->currentIndex(), 0);
  }
  // Restoring before the final check means the settings return even if that check fails.
  win::SetMachine(saved);
  // C, D and H are the fixed, removable and empty-type drives; the CD-ROM, RAM and remote drives
  // are left out.
  EXPECT_EQ(letters, (QStringList{"C", "D", "H"}));
}

}  // namespace
