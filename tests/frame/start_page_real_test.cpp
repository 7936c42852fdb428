// The start page in the main window on a copy of the demo system with the real pages: the first
// scan, the dashboard's numbers against the pages' own, markup from the browsers shown as text,
// a tile and the way back, and the Delete buttons running the pages' own deletes.
#include "browsers/nogui_CommonWebStuff.h"
#include "browsers/nogui_WebSites.h"
#include "browsers/ui/FormIC.h"
#include "frame/DashboardPages.h"
#include "frame/Form_Start.h"
#include "frame/PageRegistry.h"
#include "frame/ProgramStart.h"
#include "frame/Unit1.h"
#include "frame/lib/InetLibrary.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/nogui_Dashboards.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/global_GUI.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/smoothpanel.h"
#include "platform/ui/timage.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/debugout.h"
#include "platform/win/paths.h"
#include "tests/frame/program_on_demo.h"
#include "testkit/browser_data.h"
#include "testkit/browser_db.h"
#include "testkit/crafted_db.h"
#include "testkit/demo_system.h"
#include "testkit/hostile_files.h"
#include "testkit/inet_recorder.h"
#include "testkit/registry_fixture.h"
#include "windows/ui/FormJumpLists.h"

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <memory>

#include <sys/stat.h>

namespace {

constexpr qint64 kLater = 13400000000000000;   // µs since 1601: after every demo visit

// A site and a search term whose texts carry markup, the newest and most visited of Alex's Chrome.
bool AddMarkupRows(const QString& root) {
  testkit::BrowserDb db(testkit::ChromiumUserDataFolder(root, QStringLiteral("Alex"), testkit::BrowserKind::Chrome) +
                        QStringLiteral("/Default/History"));
  if (!db.ok())
    return false;
  const qint64 url = db.insert(QStringLiteral("urls"), {{QStringLiteral("url"), QStringLiteral("https://a<b>b.example/x")},
                                                        {QStringLiteral("title"), QStringLiteral("markup")},
                                                        {QStringLiteral("visit_count"), 999},
                                                        {QStringLiteral("typed_count"), 0},
                                                        {QStringLiteral("last_visit_time"), kLater},
                                                        {QStringLiteral("hidden"), 0}});
  if (url < 0)
    return false;
  return db.insert(QStringLiteral("keyword_search_terms"), {{QStringLiteral("keyword_id"), 2},
                                                             {QStringLiteral("url_id"), url},
                                                             {QStringLiteral("term"), QStringLiteral("x</FONT>y")},
                                                             {QStringLiteral("normalized_term"), QStringLiteral("x</font>y")}}) >= 0;
}

class StartPageReal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_ && machine_->ok());
    program_.emplace(QStringLiteral("default"), TScreenMetrics{1040, 1080});
  }
  void TearDown() override {
    delete window_.data();
    program_.reset();
  }
  static void SetUpTestSuite() {
    machine_ = std::make_unique<testkit::DemoMachine>();
    if (machine_->ok())
      markup_ = AddMarkupRows(machine_->root());
  }
  static void TearDownTestSuite() { machine_.reset(); }
  static inline std::unique_ptr<testkit::DemoMachine> machine_;
  static inline bool markup_ = false;
  std::optional<TProgramOnDemo> program_;
  QPointer<TForm_ZV7> window_;
};

TEST_F(StartPageReal, FirstScanOverTheRealPagesAndTheDashboardOfWhatTheyFound) {
  ASSERT_TRUE(markup_);
  win::DebugCapture debug;
  window_ = new TForm_ZV7;
  window_->Perform_EveryThingAfterOnCreate();
  window_->resize(1500 + kBreadNaviWidth, 900 + kTitleBarHeight);
  window_->show();
  window_->BreadNaviClick(1);
  QPointer<TForm_QX_Start> page = qobject_cast<TForm_QX_Start*>(window_->CurrentModuleForm());
  ASSERT_TRUE(page);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page && page->FIRST_SCAN_DONE && !page->Scanning(); }, 240000));
  EXPECT_TRUE(window_->Modulwechsel_Enabled());

  // The timing lines in order; the pages not built yet are skipped with one line each.
  QStringList labels;
  for (const auto& s : TForm_QX_Start::Steps())
    labels << QString::fromLatin1(s.Debug);
  labels << QStringLiteral("----- TOTAL time ms=");
  QStringList seen;
  for (const QString& line : debug.lines())
    for (const QString& label : labels)
      if (line.startsWith(label) && (seen.isEmpty() || seen.last() != label || label != labels.first()))
        seen << label;
  seen.removeDuplicates();
  EXPECT_EQ(seen, labels);
  for (const auto& s : TForm_QX_Start::Steps()) {
    const QString cls = QString::fromLatin1(s.FormClass);
    const bool built = PageRegistration(s.Number) != nullptr;
    EXPECT_EQ(bool(window_->LoadedPage(cls)), built) << s.FormClass;
    EXPECT_EQ(debug.lines().filter(QStringLiteral("Created: ") + cls + QLatin1Char(' ')).size(), built ? 1 : 0) << s.FormClass;
    if (!built) {
      EXPECT_EQ(debug.lines().filter(QStringLiteral("no page ") + cls).size(), 1) << s.FormClass;
    }
  }

  // The header total by the rule, each tile its page's count.
  std::int64_t total = 0;
  std::array<std::int64_t, 9> counts{};
  for (size_t i = 0; i < TForm_QX_Start::Steps().size(); ++i) {
    const auto source = DashboardSourceOf(window_->LoadedPage(QLatin1String(TForm_QX_Start::Steps()[i].FormClass)));
    if (!source)
      continue;
    counts[i] = source->TotalCount();
    if (i == TForm_QX_Start::kIC)
      total += static_cast<TDashboardICSource*>(source.get())->Status().Checked;
    else if (!source->OnlyBookmarks())
      total += counts[i];
  }
  ASSERT_GT(counts[TForm_QX_Start::kWebSites], 0);
  ASSERT_GT(counts[TForm_QX_Start::kJumpLists], 0);
  EXPECT_EQ(page->Total(), total);
  EXPECT_TRUE(page->HTMLabel_Header->HTMLText().contains(QString::number(total)));
  for (const auto& t : page->Tiles)
    if (t.Step != TForm_QX_Start::kIC && t.Panel->isVisible()) {
      EXPECT_EQ(t.Result->text(), QString::number(counts[static_cast<size_t>(t.Step)])) << t.Entry;
    }

  // The newest and most visited site (in the compact view, as www.host) and the newest term lead
  // their lists, as text.
  EXPECT_TRUE(page->HTMLabel_WebSites_Recent->HTMLText().contains(DashboardRecentRow(QStringLiteral("www.a<b>b.example"))));
  EXPECT_TRUE(page->HTMLabel_WebSites_Most->HTMLText().startsWith(DashboardMostRow(999, QStringLiteral("www.a<b>b.example"))));
  EXPECT_TRUE(page->HTMLabel_WebSearches_Recent->HTMLText().startsWith(DashboardRecentRow(QStringLiteral("x</FONT>y"))));
  EXPECT_TRUE(page->HTMLabel_WebSearches_Recent->HTMLText().contains(QStringLiteral("x&lt;/FONT&gt;y")));

  // A tile opens its page; the way back repaints without scanning.
  const int repaints = page->Repaints();
  const int scans = debug.lines().filter(QStringLiteral("----- TOTAL time ms=")).size();
  QTest::mouseClick(page->Tiles[0].Image, Qt::LeftButton, {}, QPoint(5, 5));
  auto* jumpLists = qobject_cast<TForm_JumpLists*>(window_->CurrentModuleForm());
  ASSERT_TRUE(jumpLists);
  window_->BreadNaviClick(1);
  ASSERT_EQ(window_->CurrentModuleForm(), page);
  EXPECT_GT(page->Repaints(), repaints);
  EXPECT_EQ(debug.lines().filter(QStringLiteral("----- TOTAL time ms=")).size(), scans);

  // The jump-list Delete asks that page's question (answered No: nothing goes).
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kNo);
    page->ToskButton_JumpLists_Delete->Click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(MESSAGE_JUMPLISTS_SURETODELETE));
    EXPECT_EQ(jumpLists->VirtualDrawTree_Jumplists->Store().TotalCount(), counts[TForm_QX_Start::kJumpLists]);
  }

  // The internet-trace Delete takes what that page had checked, and the panel says so.
  auto ic = LoadedPageOf<TForm_IC>(QStringLiteral("TForm_IC"));
  ASSERT_TRUE(ic);
  ic->Refresh_Status_IC();
  const std::uint32_t checked = ic->CurrentStatus.Checked_Objects;
  ASSERT_GT(checked, 0u);
  // The panel's found size is the page's: with everything checked, found and selected agree.
  page->Repaint_All();
  EXPECT_TRUE(page->HTMLabel_IC->HTMLText().contains(FormatByteSize(ic->CurrentStatus.Found_Bytes)))
      << page->HTMLabel_IC->HTMLText().toStdString();
  if (checked == ic->CurrentStatus.Found_Objects) {
    EXPECT_EQ(ic->CurrentStatus.Found_Bytes, ic->CurrentStatus.Checked_Bytes);
  }
  ASSERT_TRUE(page->ToskButton_IC_Delete->isEnabled());
  const std::int64_t checkedBytes = ic->CurrentStatus.Checked_Bytes;
  page->ToskButton_IC_Delete->Click();
  EXPECT_EQ(ic->IC->Stat_DeletedTreeObjects_forWartungsScan.load(), checked);
  const QString deleted = QString(MESSAGE_DASHBOARD_IC_DONE_DELETED).section(QStringLiteral("%5"), 1).section(QLatin1Char('%'), 0, 0);
  EXPECT_TRUE(page->HTMLabel_IC->HTMLText().contains(QString::number(checked) + deleted)) << page->HTMLabel_IC->HTMLText().toStdString();
  // Deleted in the measure of selected: what was selected went, so the sizes agree.
  EXPECT_EQ(ic->IC->Stat_DeletedTreeBytes.load(), checkedBytes);
  EXPECT_TRUE(page->HTMLabel_IC->HTMLText().contains(FormatByteSize(checkedBytes))) << page->HTMLabel_IC->HTMLText().toStdString();
  EXPECT_FALSE(page->ProgressBar_IC->isVisible());
}

// The same start on a tree someone crafted: profile files that are FIFOs, links out of the tree
// or nest without end, log-in files far too large, and a Local State of Alex's that names Sam's
// profile as one of his. The program starts, names each refused file, reads nothing of this
// machine, and Alex's delete leaves Sam's history alone.
class StartPageHostile : public StartPageReal {
 protected:
  static void SetUpTestSuite() {
    outside_ = std::make_unique<QTemporaryDir>();
    bait_ = std::make_unique<testkit::HostBait>(
        outside_->path(), ",\"name\":\"Leak\"," + testkit::ChromiumLocalState({{QStringLiteral("Default"), QStringLiteral("Leak")}}));
    machine_ = std::make_unique<testkit::DemoMachine>();
    crafted_ = machine_->ok() && Craft();
  }
  static void TearDownTestSuite() {
    machine_.reset();
    bait_.reset();
    outside_.reset();
  }

  static QString Chromium(const QString& user, testkit::BrowserKind kind, const QString& rest) {
    return testkit::ChromiumUserDataFolder(machine_->root(), user, kind) + QLatin1Char('/') + rest;
  }
  static QString Firefox(const QString& profile, const QString& rest) {
    return testkit::FirefoxRoamingFolder(machine_->root(), QStringLiteral("Alex")) + QStringLiteral("/Profiles/") + profile +
           QLatin1Char('/') + rest;
  }
  // The crafted files and what stands in their place; the Windows paths the refusals name.
  static QList<std::pair<QString, testkit::Hostile>> Planted() {
    using testkit::BrowserKind;
    using testkit::Hostile;
    return {{Chromium(QStringLiteral("Alex"), BrowserKind::Edge, QStringLiteral("Local State")), Hostile::Fifo},
            {Chromium(QStringLiteral("Alex"), BrowserKind::Edge, QStringLiteral("Default/Preferences")), Hostile::LinkToDevZero},
            {Chromium(QStringLiteral("Sam"), BrowserKind::Chrome, QStringLiteral("Local State")), Hostile::LinkToHostFile},
            {Chromium(QStringLiteral("Sam"), BrowserKind::Chrome, QStringLiteral("Default/Preferences")), Hostile::Fifo},
            {Firefox(QStringLiteral("k3m9x2qa.default-release"), QStringLiteral("logins.json")), Hostile::Sparse6G}};
  }
  static QString Victim() { return outside_->filePath(QStringLiteral("victim")); }
  static QString DeepLogins() { return Firefox(QStringLiteral("p7w4n1zt.default"), QStringLiteral("logins.json")); }
  static QString SamHistory() { return Chromium(QStringLiteral("Sam"), testkit::BrowserKind::Chrome, QStringLiteral("Default/History")); }

  static bool Craft() {
    for (const auto& [path, kind] : Planted())
      if (!testkit::PutHostile(path, kind, bait_->path()))
        return false;
    QFile deep(DeepLogins());
    if (!deep.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        deep.write("{\"nextId\":2,\"logins\":[{\"id\":1,\"x\":" + testkit::NestedJson(100000) + "}]}") < 0)
      return false;
    deep.close();
    // Hot journals naming a file outside the tree as their super-journal, and a history 3 GB
    // large on paper (a hole) with a log beside it, so that its read goes through a private copy.
    QFile victim(Victim());
    if (!victim.open(QIODevice::WriteOnly) || victim.write("keep") != 4)
      return false;
    victim.close();
    for (const QString& db : {Firefox(QStringLiteral("k3m9x2qa.default-release"), QStringLiteral("places.sqlite")),
                              Chromium(QStringLiteral("Alex"), testkit::BrowserKind::Chrome, QStringLiteral("Profile 1/History"))})
      if (!QFile::exists(db) || !testkit::WriteSuperJournal(db + QStringLiteral("-journal"), QFile::encodeName(Victim()), QByteArray(512, '\x01')))
        return false;
    const QString sparse = Chromium(QStringLiteral("Alex"), testkit::BrowserKind::Chrome, QStringLiteral("Profile 2/History"));
    QFile wal(sparse + QStringLiteral("-wal"));
    if (!QFile::exists(sparse) || !testkit::MakeSparse(sparse, qint64(3) << 30) || !wal.open(QIODevice::WriteOnly) || wal.write("x") != 1)
      return false;
    wal.close();
    QFile localState(Chromium(QStringLiteral("Alex"), testkit::BrowserKind::Chrome, QStringLiteral("Local State")));
    return localState.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           localState.write(testkit::ChromiumLocalState(
               {{QStringLiteral("..\\..\\..\\..\\..\\..\\Sam\\AppData\\Local\\Google\\Chrome\\User Data\\Default"), QStringLiteral("Taken")},
                {QStringLiteral("Default"), QStringLiteral("Alex")},
                {QStringLiteral("Profile 1"), QStringLiteral("Work")},
                {QStringLiteral("Profile 2"), QStringLiteral("Jürgen")}})) > 0;
  }

  static inline std::unique_ptr<QTemporaryDir> outside_;
  static inline std::unique_ptr<testkit::HostBait> bait_;
  static inline bool crafted_ = false;
};

TEST_F(StartPageHostile, StartsWhateverTheTreeHoldsAndKeepsToEachAccount) {
  ASSERT_TRUE(crafted_);
  const qint64 samUrls = testkit::BrowserDb(SamHistory()).count(QStringLiteral("urls"));
  ASSERT_GT(samUrls, 0);
  win::DebugCapture debug;
  // The process-wide list, as the start builds it (an earlier suite's machine may have made it).
  BrowserProfiles()->SearchForAllUsers();
  window_ = new TForm_ZV7;
  window_->Perform_EveryThingAfterOnCreate();
  window_->show();
  window_->BreadNaviClick(1);
  QPointer<TForm_QX_Start> page = qobject_cast<TForm_QX_Start*>(window_->CurrentModuleForm());
  ASSERT_TRUE(page);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page && page->FIRST_SCAN_DONE && !page->Scanning(); }, 240000));

  // Every profile is one folder of its own account's browser data; nothing came from the bait.
  for (const TBrowserProfile& p : BrowserProfiles()->Profiles) {
    SCOPED_TRACE(p.FullFolder.toStdString());
    EXPECT_TRUE(p.FullFolder.startsWith(QStringLiteral("C:\\Users\\") + p.UserName + QLatin1Char('\\'), Qt::CaseInsensitive));
    EXPECT_TRUE(win::IsPlainWindowsName(p.FolderName));
    EXPECT_NE(p.DisplayName, QStringLiteral("Leak"));
    EXPECT_NE(p.DisplayName, QStringLiteral("Taken"));
  }
  // Each refused file named.
  QStringList planted = {DeepLogins()};
  for (const auto& [path, kind] : Planted())
    planted << path;
  for (const QString& path : planted) {
    const QString windows = win::WindowsPathFromHost(path);
    const QStringList about = debug.lines().filter(windows, Qt::CaseInsensitive);
    EXPECT_TRUE(!about.filter(QStringLiteral(" not read: ")).isEmpty() || !about.filter(QStringLiteral("*** ERROR")).isEmpty())
        << windows.toStdString();
  }

  // Alex's history delete takes Alex's, never Sam's.
  VTreeStore tree;
  TWebSites sites(&tree, BrowserProfiles());
  sites.Search_all(false, QStringLiteral("Alex"));
  sites.Delete_all(QStringLiteral("Alex"));
  EXPECT_EQ(testkit::BrowserDb(Chromium(QStringLiteral("Alex"), testkit::BrowserKind::Chrome, QStringLiteral("Default/History")))
                .count(QStringLiteral("urls")),
            0);
  EXPECT_EQ(testkit::BrowserDb(SamHistory()).count(QStringLiteral("urls")), samUrls);
  EXPECT_TRUE(bait_->intact());
  // No journal of the tree removed the file it named, and the sparse history stayed a hole.
  EXPECT_TRUE(QFile::exists(Victim()));
  struct stat st;
  const QString sparse = Chromium(QStringLiteral("Alex"), testkit::BrowserKind::Chrome, QStringLiteral("Profile 2/History"));
  for (const QString& file : {sparse, sparse + QStringLiteral("-QX")}) {
    if (::stat(QFile::encodeName(file).constData(), &st) == 0) {
      EXPECT_LT(qint64(st.st_blocks) * 512, qint64(64) << 20) << file.toStdString();
    }
  }
}

}  // namespace
