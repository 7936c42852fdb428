// Deleting the checked items: files, cookie rows in one transaction per database and table,
// whole tables, locked databases, Stop, rollbacks, and the move to the deleted-items tree.
#include "browsers/nogui_IC2.h"
#include "frame/lib/RunFlags.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/attributes.h"
#include "platform/win/debugout.h"
#include "testkit/browser_db.h"
#include "tests/browsers/ic_fixture.h"

#include <QDir>
#include <QFile>

namespace {

using ictest::RecordOf;
using testkit::SchemaFamily;

const QString kFireFoxProfile = QStringLiteral("Users\\Alex\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\t1\\");
const QString kChromeProfile = QStringLiteral("Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Profile 9\\");

class ICDelete : public ictest::ICMachine {
 protected:
  void SetUp() override {
    ICMachine::SetUp();
    ictest::BuildHeaders(tree_);
    ic_ = std::make_unique<TInternetCleaner2>(&tree_);
  }
  void TearDown() override {
    ic_.reset();
    ICMachine::TearDown();
  }

  // A Firefox cookie database with rows id 1..n.
  QString FireFoxCookies(const QString& profile, int n) {
    const QString file = profile + QStringLiteral("cookies.sqlite");
    MakeDir(profile);
    EXPECT_TRUE(testkit::CreateBrowserDatabase(Host(file), SchemaFamily::Firefox, QStringLiteral("cookies.sqlite")));
    testkit::BrowserDb db(Host(file));
    db.begin();
    for (int i = 1; i <= n; ++i)
      db.insert(QStringLiteral("moz_cookies"), {{"id", i},
                                                {"host", QStringLiteral(".site%1.com").arg(i)},
                                                {"name", QStringLiteral("n%1").arg(i)},
                                                {"value", QStringLiteral("v")}});
    db.commit();
    return Win(file);
  }
  struct ChromiumRow {
    qint64 creation;
    const char* host;
    const char* name;
  };
  QString ChromiumCookies(const QList<ChromiumRow>& rows) {
    const QString file = kChromeProfile + QStringLiteral("Network\\Cookies");
    MakeDir(kChromeProfile + QStringLiteral("Network"));
    EXPECT_TRUE(testkit::CreateBrowserDatabase(Host(file), SchemaFamily::Chromium, QStringLiteral("Cookies")));
    testkit::BrowserDb db(Host(file));
    for (const ChromiumRow& r : rows)
      EXPECT_GT(db.insert(QStringLiteral("cookies"), {{"creation_utc", r.creation},
                                                      {"host_key", QLatin1String(r.host)},
                                                      {"name", QLatin1String(r.name)}}),
                0);
    return Win(file);
  }
  QString Places(int visits) {
    const QString file = kFireFoxProfile + QStringLiteral("places.sqlite");
    MakeDir(kFireFoxProfile);
    EXPECT_TRUE(testkit::CreateBrowserDatabase(Host(file), SchemaFamily::Firefox, QStringLiteral("places.sqlite")));
    testkit::BrowserDb db(Host(file));
    for (int i = 1; i <= visits; ++i)
      db.insert(QStringLiteral("moz_historyvisits"), {{"id", i}, {"place_id", 1}, {"visit_date", i}});
    return Win(file);
  }

  void AddRow(TBrowserType browser, const QString& db, const QString& table, const QString& column,
              const QString& key, const QString& host, std::int64_t size = 40) {
    TInternetCleaner2NodeData d;
    d.Browser = browser;
    d.ObjectType = bo_Cookie;
    d.Size = size;
    d.Name = key;
    d.SetKeyValue(key);
    d.PathText = host;
    d.SetSite(host);
    d.SetDatabase(db, table, column);
    ic_->Add_Record_To_Tree({browser, bo_Cookie}, d);
  }
  void AddTable(const QString& db, const QString& table) {
    TInternetCleaner2NodeData d;
    d.Browser = bt_FireFox;
    d.ObjectType = bo_History;
    d.Name = QStringLiteral("History");
    d.PathText = QStringLiteral("3 visits");
    d.SetDatabase(db, table);
    ic_->Add_Record_To_Tree({bt_FireFox, bo_History}, d);
  }
  QString AddFile(const QString& relative, TBrowserType browser, TObjectType kind, int bytes) {
    if (bytes >= 0)
      WriteFile(relative, QByteArray(bytes, 'f'));
    ic_->Add_File_To_Tree({browser, TInternetCleaner2::HeaderCategory(kind)}, Win(relative), std::max(bytes, 0),
                          browser, kind, false);
    return Host(relative);
  }
  std::int64_t Rows(const QString& db, const QString& sql) {
    TSQLiteDatabase d(db, TSQLiteOpenMode::ReadOnly);
    EXPECT_EQ(d.IntegrityCheck(), QStringLiteral("ok"));
    return d.CountRows(sql);
  }
  int DeletedFlags() {
    int n = 0;
    for (VNode v : ictest::Items(tree_))
      n += RecordOf(tree_, v)->Deleted ? 1 : 0;
    return n;
  }

  VTreeStore tree_;
  std::unique_ptr<TInternetCleaner2> ic_;
};

TEST_F(ICDelete, CountersByCase) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    bool deleted;
    std::uint32_t files;
    std::int64_t bytes;
    std::uint32_t entries;
    std::uint32_t objects;
    int result;
    std::uint32_t notDeleted;   // asked for and left in place
  };
  const QString cache = QStringLiteral("Users\\Alex\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\t1\\cache2\\");
  std::unique_ptr<ictest::FileLockHolder> fileLock;
  std::unique_ptr<ictest::DatabaseHolder> dbLock;
  const Case cases[] = {
      {"file removed", [&] { AddFile(cache + "a", bt_FireFox, bo_Cache, 100); }, true, 1, 100, 0, 1, 1, 0},
      {"file already gone", [&] { AddFile(cache + "gone", bt_FireFox, bo_Cache, -1); }, true, 0, 0, 0, 1, 1, 0},
      {"a folder where the file was",
       [&] { QDir().mkpath(AddFile(cache + "now-a-folder", bt_FireFox, bo_Cache, -1)); }, true, 0, 0, 0, 1, 1, 0},
      {"file locked",
       [&] { fileLock = std::make_unique<ictest::FileLockHolder>(AddFile(cache + "b", bt_FireFox, bo_Cache, 10)); },
       false, 0, 0, 0, 0, 0, 1},
      {"row deleted",
       [&] { AddRow(bt_FireFox, FireFoxCookies(kFireFoxProfile, 3), "moz_cookies", "ID", "2", "site2.com", 40); },
       true, 0, 40, 1, 1, 0, 0},
      {"whole table emptied", [&] { AddTable(Places(3), QStringLiteral("moz_historyvisits")); },
       true, 0, 0, 1, 1, 0, 0},
      {"locked database",
       [&] {
         const QString db = FireFoxCookies(kFireFoxProfile, 3);
         AddRow(bt_FireFox, db, "moz_cookies", "ID", "1", "site1.com");
         AddRow(bt_FireFox, db, "moz_cookies", "ID", "2", "site2.com");
         dbLock = std::make_unique<ictest::DatabaseHolder>(Host(kFireFoxProfile + "cookies.sqlite"));
       },
       false, 0, 0, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree_.Clear();
    ictest::BuildHeaders(tree_);
    ic_->NewSearch();
    c.setUp();
    ASSERT_TRUE(!fileLock || fileLock->ok());
    ASSERT_TRUE(!dbLock || dbLock->ok());
    EXPECT_EQ(ic_->DeleteChecked(VNode{}, bt_Any, bo_Any), c.result);
    std::int64_t treeBytes = 0;   // the page's measure: every item that went, at its size
    for (VNode n : ictest::Items(tree_)) {
      EXPECT_EQ(RecordOf(tree_, n)->Deleted, c.deleted);
      EXPECT_EQ(tree_.CheckState(n), TCheckState::csCheckedNormal);
      if (RecordOf(tree_, n)->Deleted)
        treeBytes += RecordOf(tree_, n)->Size;
    }
    EXPECT_EQ(ic_->Stat_DeletedTreeBytes, treeBytes);
    EXPECT_EQ(ic_->Stat_DeletedFiles, c.files);
    EXPECT_EQ(ic_->Stat_DeletedBytes, c.bytes);
    EXPECT_EQ(ic_->Stat_DeletedDBEntries, c.entries);
    EXPECT_EQ(ic_->Stat_DeletedTreeObjects_forWartungsScan, c.objects);
    EXPECT_EQ(ic_->Stat_DeletedRegValues, 0u);
    EXPECT_EQ(ic_->Stat_NotDeleted, c.notDeleted);
    fileLock.reset();
    dbLock.reset();
  }
  // What was not deleted is still there, and every database is sound.
  EXPECT_TRUE(QFile::exists(Host(cache + "b")));
  EXPECT_EQ(Rows(Win(kFireFoxProfile + "cookies.sqlite"), QStringLiteral("SELECT * FROM moz_cookies")), 3);
  EXPECT_EQ(Rows(Win(kFireFoxProfile + "places.sqlite"), QStringLiteral("SELECT * FROM moz_historyvisits")), 0);
}

// Each deleted file has its stored attributes read once (for the read-only check), and a file
// system without the NTFS attribute is not asked for it file by file.
TEST_F(ICDelete, EachFileHasItsAttributesReadOnce) {
  const QString cache = QStringLiteral("Users\\Alex\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\t1\\cache2\\entries\\");
  const QString probe = AddFile(cache + "0", bt_FireFox, bo_Cache, 5);
  if (win::HasNtfsAttribute(probe))
    GTEST_SKIP() << "the temporary drive is an NTFS volume";
  for (int i = 1; i < 4; ++i)
    AddFile(cache + QString::number(i), bt_FireFox, bo_Cache, 5);
  const win::AttributeStats before = win::AttributeStatistics();
  EXPECT_EQ(ic_->DeleteChecked(VNode{}, bt_Any, bo_Any), 4);
  const win::AttributeStats after = win::AttributeStatistics();
  EXPECT_EQ(ic_->Stat_DeletedFiles, 4u);
  EXPECT_EQ(after.sideReads - before.sideReads, 4u);
  EXPECT_LE(after.ntfsReads - before.ntfsReads, 1u);
  EXPECT_FALSE(QFile::exists(probe));
}

TEST_F(ICDelete, StopInTheMiddleCommitsTheRowsSoFar) {
  const QString db = FireFoxCookies(kFireFoxProfile, 10);
  const QString other = FireFoxCookies(QStringLiteral("Users\\Sam\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\t2\\"), 2);
  for (int i = 1; i <= 10; ++i)
    AddRow(bt_FireFox, db, "moz_cookies", "ID", QString::number(i), QStringLiteral("site%1.com").arg(i));
  AddRow(bt_FireFox, other, "moz_cookies", "ID", "1", "site1.com");
  int steps = 0;
  ic_->OnProgressStep = [&] {
    if (++steps == 4)
      STOP_NOW = true;
  };
  ic_->DeleteChecked(VNode{}, bt_Any, bo_Any);
  EXPECT_EQ(steps, 4);
  EXPECT_EQ(Rows(db, QStringLiteral("SELECT * FROM moz_cookies")), 6);
  EXPECT_EQ(Rows(db, QStringLiteral("SELECT * FROM moz_cookies WHERE id <= 4")), 0);
  EXPECT_EQ(Rows(other, QStringLiteral("SELECT * FROM moz_cookies")), 2);
  EXPECT_EQ(DeletedFlags(), 4);
  EXPECT_EQ(ic_->Stat_DeletedDBEntries, 4u);
  for (VNode n : ictest::Items(tree_))
    EXPECT_EQ(tree_.CheckState(n), TCheckState::csCheckedNormal);
}

TEST_F(ICDelete, AFailingStatementRollsBackItsGroupAndEndsTheRun) {
  const QString first = FireFoxCookies(QStringLiteral("Users\\Sam\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\t2\\"), 2);
  const QString damaged = FireFoxCookies(kFireFoxProfile, 5);
  {
    // An index that lacks row 3 (as a damaged file holds it): deleting that row fails. (A
    // trigger of the tree's schema would never run.)
    testkit::BrowserDb d(Host(kFireFoxProfile + "cookies.sqlite"));
    ASSERT_TRUE(d.exec(QStringLiteral(
        "CREATE INDEX broken ON moz_cookies(host) WHERE id != 3; PRAGMA writable_schema = ON; "
        "UPDATE sqlite_master SET sql = 'CREATE INDEX broken ON moz_cookies(host)' WHERE name = 'broken'; "
        "PRAGMA writable_schema = OFF")));
  }
  AddRow(bt_FireFox, first, "moz_cookies", "ID", "1", "site1.com");
  for (int i = 1; i <= 5; ++i)
    AddRow(bt_FireFox, damaged, "moz_cookies", "ID", QString::number(i), QStringLiteral("site%1.com").arg(i));
  const QString after = AddFile(QStringLiteral("Users\\Alex\\AppData\\Local\\x.tmp"), bt_Chrome, bo_Cache, 5);

  const QList<TICDeleteItem> items = ic_->Collect_Checked_Items({}, bt_Any, bo_Any);
  const TICWorkerResult r = Run_IC_Worker(*ic_, [&] { ic_->DeleteChecked(items); });
  EXPECT_TRUE(r.Failed);
  ASSERT_TRUE(testkit::BrowserDb(Host(kFireFoxProfile + "cookies.sqlite")).exec(QStringLiteral("REINDEX broken")));   // whole again
  EXPECT_EQ(Rows(first, QStringLiteral("SELECT * FROM moz_cookies")), 1);   // committed before
  EXPECT_EQ(Rows(damaged, QStringLiteral("SELECT * FROM moz_cookies")), 5);   // rows 1 and 2 rolled back
  EXPECT_EQ(DeletedFlags(), 1);
  EXPECT_EQ(ic_->Stat_DeletedDBEntries, 1u);
  EXPECT_TRUE(QFile::exists(after));   // the run ended there
}

TEST_F(ICDelete, ABusyCommitPublishesNothingAndTheRunGoesOn) {
  const QString db = FireFoxCookies(kFireFoxProfile, 3);
  AddRow(bt_FireFox, db, "moz_cookies", "ID", "1", "site1.com");
  AddRow(bt_FireFox, db, "moz_cookies", "ID", "2", "site2.com");
  const QString file = AddFile(QStringLiteral("Users\\Alex\\AppData\\Local\\x.tmp"), bt_Chrome, bo_Cache, 5);
  // A reader of this process (its lock is invisible to the lock test) keeps the commit busy.
  TSQLiteDatabase reader(db, TSQLiteOpenMode::ReadOnly);
  reader.BeginTransaction();
  TSQLiteTable t = reader.GetTable(QStringLiteral("SELECT * FROM moz_cookies"));
  ic_->DeleteChecked(VNode{}, bt_Any, bo_Any);
  EXPECT_EQ(DeletedFlags(), 1);   // the file only
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(ic_->Stat_DeletedDBEntries, 0u);
  EXPECT_EQ(ic_->Stat_DeletedBytes, 5);
  t = reader.GetTable(QStringLiteral("SELECT 1"));
  reader.Rollback();
  EXPECT_EQ(Rows(db, QStringLiteral("SELECT * FROM moz_cookies")), 3);
}

TEST_F(ICDelete, KeysAreBoundAndChromiumRowsAreKeyedByRowid) {
  const QString chromium = ChromiumCookies({{13300000000000001, ".o'neil.example", "a"},
                                            {13300000000000001, "trusted.example", "b"},   // same time, never listed
                                            {13300000000000002, "x.example", "c"}});
  AddRow(bt_Chrome, chromium, "cookies", "rowid", "1", "o'neil.example");
  AddRow(bt_Chrome, chromium, "cookies", "rowid", "2 OR 1=1", "x.example");   // bound, never SQL
  const QString fireFox = FireFoxCookies(kFireFoxProfile, 3);
  AddRow(bt_FireFox, fireFox, "moz_cookies", "ID", "1' OR '1'='1", "site1.com");
  ic_->DeleteChecked(VNode{}, bt_Any, bo_Any);
  EXPECT_EQ(Rows(chromium, QStringLiteral("SELECT * FROM cookies")), 2);
  EXPECT_EQ(Rows(chromium, QStringLiteral("SELECT * FROM cookies WHERE host_key = 'trusted.example'")), 1);
  EXPECT_EQ(Rows(chromium, QStringLiteral("SELECT * FROM cookies WHERE host_key = '.o''neil.example'")), 0);
  EXPECT_EQ(Rows(fireFox, QStringLiteral("SELECT * FROM moz_cookies")), 3);
}

TEST_F(ICDelete, OnlyTraceTablesAreTouched) {
  win::DebugCapture debug;
  const QString places = Places(2);
  {
    testkit::BrowserDb d(Host(kFireFoxProfile + "places.sqlite"));
    d.insert(QStringLiteral("moz_places"), {{"id", 1}, {"url", QStringLiteral("https://a.org/")}});
  }
  AddRow(bt_FireFox, places, "moz_places", "ID", "1", "a.org");
  AddTable(places, QStringLiteral("moz_places"));
  AddRow(bt_FireFox, places, "moz_historyvisits", "ID", "1", "a.org");   // a whole table, not a row table
  ic_->DeleteChecked(VNode{}, bt_Any, bo_Any);
  EXPECT_EQ(DeletedFlags(), 0);
  EXPECT_EQ(Rows(places, QStringLiteral("SELECT * FROM moz_places")), 1);
  EXPECT_EQ(Rows(places, QStringLiteral("SELECT * FROM moz_historyvisits")), 2);
  EXPECT_TRUE(debug.contains(QStringLiteral("***Delete")));
}

TEST_F(ICDelete, UncheckedItemsHeadersAndTheDeletedTreeAreLeftAlone) {
  const QString kept = AddFile(QStringLiteral("Users\\Alex\\AppData\\Local\\keep.tmp"), bt_Chrome, bo_Cache, 3);
  const QString gone = AddFile(QStringLiteral("Users\\Alex\\AppData\\Local\\gone.tmp"), bt_Chrome, bo_Cache, 3);
  tree_.WriteCheckState(ictest::ItemNamed(tree_, QStringLiteral("keep.tmp")), TCheckState::csUncheckedNormal);
  VTreeStore deleted;
  ictest::BuildHeaders(deleted);
  const VNode old = deleted.AddChild();
  RecordOf(deleted, old)->SetFile(Win(QStringLiteral("Users\\Alex\\AppData\\Local\\old.tmp")));
  WriteFile(QStringLiteral("Users\\Alex\\AppData\\Local\\old.tmp"));
  const int headers = tree_.TotalCount() - 2;
  ic_->DeleteChecked(VNode{}, bt_Any, bo_Any);
  TInternetCleaner2::MoveDeletedNodes(tree_, deleted);
  EXPECT_TRUE(QFile::exists(kept));
  EXPECT_FALSE(QFile::exists(gone));
  EXPECT_TRUE(QFile::exists(Host(QStringLiteral("Users\\Alex\\AppData\\Local\\old.tmp"))));
  EXPECT_EQ(tree_.TotalCount(), headers + 1);
}

TEST_F(ICDelete, DeletedItemsMoveUnderTheirSearchHeaders) {
  VTreeStore deleted;
  ictest::BuildHeaders(deleted);
  const QString local = QStringLiteral("Users\\Alex\\AppData\\Local\\");
  AddFile(local + "site.ldb", bt_Chrome, bo_CookieHTML5, 1);
  AddFile(local + "DownloadMetaData", bt_Chrome, bo_DownloadHistory, 1);
  AddFile(local + "Login Data", bt_EdgeChrome, bo_Passwords, 1);
  AddFile(local + "entry", bt_FireFox, bo_Cache, 1);
  ic_->DeleteChecked(VNode{}, bt_Any, bo_Any);
  TInternetCleaner2::MoveDeletedNodes(tree_, deleted);
  EXPECT_TRUE(ictest::Items(tree_).isEmpty());
  struct Case {
    const char* name;
    TBrowserType browser;
    TObjectType header;
  } cases[] = {{"site.ldb", bt_Chrome, bo_Cookie},
               {"DownloadMetaData", bt_Chrome, bo_History},
               {"Login Data", bt_EdgeChrome, bo_FormData},
               {"entry", bt_FireFox, bo_Cache}};
  for (const Case& c : cases) {
    const VNode n = ictest::ItemNamed(deleted, QLatin1String(c.name));
    ASSERT_TRUE(n) << c.name;
    EXPECT_EQ(deleted.GetParent(n), TInternetCleaner2::Find_RootNode_ForBrowser(deleted, c.browser, c.header)) << c.name;
    EXPECT_FALSE(RecordOf(deleted, n)->Deleted);
    EXPECT_EQ(deleted.CheckType(n), TCheckType::ctNone);
  }
  // The deleted tree collects the items of every run.
  AddFile(local + "second", bt_FireFox, bo_Cache, 1);
  ic_->DeleteChecked(VNode{}, bt_Any, bo_Any);
  TInternetCleaner2::MoveDeletedNodes(tree_, deleted);
  EXPECT_EQ(ictest::Items(deleted).size(), 5);
}

// Both forms of a run on the worker: over copies of the records, and over the records in the
// tree itself (the page's), while the owning thread applies the outcomes to that tree.
TEST_F(ICDelete, TheWorkerReportsOutcomesToTheOwningThread) {
  for (const bool inTree : {false, true}) {
    SCOPED_TRACE(inTree ? "records in the tree" : "copies of the records");
    tree_.Clear();
    ictest::BuildHeaders(tree_);
    ic_ = std::make_unique<TInternetCleaner2>(&tree_);
    for (const char* file : {"cookies.sqlite", "places.sqlite"})
      QFile::remove(Host(kFireFoxProfile + QLatin1String(file)));
    const QString db = FireFoxCookies(kFireFoxProfile, 50);
    for (int i = 1; i <= 50; ++i)
      AddRow(bt_FireFox, db, "moz_cookies", "ID", QString::number(i), QStringLiteral("site%1.com").arg(i), 10);
    for (int i = 0; i < 5; ++i)
      AddFile(QStringLiteral("Users\\Alex\\AppData\\Local\\f%1.tmp").arg(i), bt_Chrome, bo_Cache, 2);
    AddTable(Places(4), QStringLiteral("moz_historyvisits"));
    int steps = 0;
    ic_->OnProgressStep = [&] { ++steps; };
    const QList<TICDeleteItem> items = inTree ? QList<TICDeleteItem>{} : ic_->Collect_Checked_Items({}, bt_Any, bo_Any);
    int files = 0;
    const TICWorkerResult r = Run_IC_Worker(
        *ic_, [&] { files = inTree ? ic_->DeleteChecked(VNode{}, bt_Any, bo_Any) : ic_->DeleteChecked(items); });
    EXPECT_FALSE(r.Failed);
    EXPECT_EQ(files, 5);
    EXPECT_EQ(steps, 56);   // one per item
    EXPECT_EQ(DeletedFlags(), 56);
    EXPECT_EQ(ic_->Stat_DeletedBytes, 50 * 10 + 5 * 2);
    EXPECT_EQ(ic_->Stat_DeletedDBEntries, 51u);
    EXPECT_EQ(Rows(db, QStringLiteral("SELECT * FROM moz_cookies")), 0);
  }
}

TEST_F(ICDelete, CollectStaysInsideTheSubtreeItStartsAt) {
  const QString cache = QStringLiteral("Users\\Alex\\AppData\\Local\\cache\\");
  AddFile(cache + "ff-cache", bt_FireFox, bo_Cache, 1);
  AddFile(cache + "ff-session", bt_FireFox, bo_Session, 1);
  AddFile(cache + "chrome-cache", bt_Chrome, bo_Cache, 1);
  AddFile(cache + "chrome-other", bt_Chrome, bo_Other, 1);
  AddFile(cache + "edge-cache", bt_EdgeChrome, bo_Cache, 1);
  const VNode chrome = TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_Chrome, bo_Any);
  const VNode ffCache = TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_FireFox, bo_Cache);
  const VNode edgeCache = TInternetCleaner2::Find_RootNode_ForBrowser(tree_, bt_EdgeChrome, bo_Cache);
  struct Case {
    const char* name;
    VNode start;
    QStringList expect;
  };
  const Case cases[] = {
      {"whole tree", VNode{}, {"ff-cache", "ff-session", "chrome-cache", "chrome-other", "edge-cache"}},
      {"browser header", chrome, {"chrome-cache", "chrome-other"}},
      {"category header", ffCache, {"ff-cache"}},
      {"last category header", edgeCache, {"edge-cache"}},
  };
  for (const Case& c : cases) {
    QStringList names;
    for (const TICDeleteItem& item : ic_->Collect_Checked_Items(c.start, bt_Any, bo_Any))
      names << item.Record.Name;
    EXPECT_EQ(names, c.expect) << c.name;
  }
  // A delete below one header removes nothing of the others.
  ic_->DeleteChecked(chrome, bt_Any, bo_Any);
  EXPECT_TRUE(QFile::exists(Host(cache + "ff-cache")));
  EXPECT_TRUE(QFile::exists(Host(cache + "edge-cache")));
  EXPECT_FALSE(QFile::exists(Host(cache + "chrome-cache")));
}

}  // namespace

namespace {

// Result trees with the page's headers and `n` items per category header; every third item
// stays behind (not deleted), the rest are flagged deleted as a delete run leaves them.
void FillFlagged(VTreeStore& tree, int n) {
  ictest::BuildHeaders(tree);
  int i = 0;
  for (VNode b = tree.GetFirst(); b; b = tree.GetNextSibling(b))
    for (VNode c = tree.GetFirstChild(b); c; c = tree.GetNextSibling(c))
      for (int k = 0; k < n; ++k, ++i) {
        const VNode item = tree.AddChild(c);
        auto* r = RecordOf(tree, item);
        *r = *RecordOf(tree, c);
        r->IsHeader = false;
        r->Name = QString::number(i);
        r->Deleted = i % 3 != 0;
      }
}

// Each tree's items as parent key and name, in tree order.
QStringList Shape(VTreeStore& tree) {
  QStringList out;
  for (VNode n : ictest::Items(tree)) {
    const auto* parent = RecordOf(tree, tree.GetParent(n));
    out << QStringLiteral("%1/%2/%3").arg(parent->Browser).arg(parent->ObjectType).arg(RecordOf(tree, n)->Name);
    EXPECT_FALSE(RecordOf(tree, n)->Deleted);
  }
  return out;
}

}  // namespace

TEST(ICDeleteMove, InSlicesTheMoveEndsAsInOneGo) {
  VTreeStore whole(VRecordType::Of<TInternetCleaner2NodeData>()), wholeDeleted;
  VTreeStore sliced(VRecordType::Of<TInternetCleaner2NodeData>()), slicedDeleted;
  FillFlagged(whole, 200);
  FillFlagged(sliced, 200);
  ictest::BuildHeaders(wholeDeleted);
  ictest::BuildHeaders(slicedDeleted);
  TInternetCleaner2::MoveDeletedNodes(whole, wholeDeleted);
  // A deadline already passed still moves a share per call and resumes where it left off.
  int calls = 0;
  for (VNode next = sliced.GetFirst(); next; ++calls)
    next = TInternetCleaner2::MoveDeletedNodes(sliced, slicedDeleted, next, std::chrono::steady_clock::now());
  EXPECT_GT(calls, 10);
  EXPECT_EQ(Shape(sliced), Shape(whole));
  EXPECT_EQ(Shape(slicedDeleted), Shape(wholeDeleted));
  EXPECT_EQ(ictest::Items(slicedDeleted).size(), 18 * 200 * 2 / 3);
  // A second pass over what stayed moves nothing.
  EXPECT_FALSE(TInternetCleaner2::MoveDeletedNodes(sliced, slicedDeleted, sliced.GetFirst(),
                                                   std::chrono::steady_clock::time_point::max()));
  EXPECT_EQ(ictest::Items(slicedDeleted).size(), 18 * 200 * 2 / 3);
}
