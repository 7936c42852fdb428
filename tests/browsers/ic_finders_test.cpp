// The finders against the builder's real-schema profiles: every category of every browser
// finds what was put there, the trust list keeps trusted cookies out, locked and damaged
// databases are skipped, and a delete of everything leaves sound databases behind.
#include "browsers/nogui_IC2.h"
#include "browsers/nogui_IC2_Chromium.h"
#include "browsers/nogui_IC2_FireFox.h"
#include "browsers/nogui_IC2_run.h"
#include "platform/win/fileapi.h"
#include "platform/win/tlhelp32.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/paths.h"
#include "testkit/browser_data.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "tests/browsers/ic_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using testkit::BrowserKind;
using testkit::TraceKind;

// Maps the test kit's browser kinds onto the cleaner's browser types, so expected and found sets
// can be compared per browser; a kind not listed falls through to bt_Any.
TBrowserType EngineBrowser(BrowserKind b) {
  switch (b) {
    case BrowserKind::Firefox:
      return bt_FireFox;
    case BrowserKind::Chrome:
      return bt_Chrome;
    case BrowserKind::Edge:
      return bt_EdgeChrome;
  }
  return bt_Any;
}

// Both the expected and the found sets go through this, so two spellings that differ only in
// letter case, such as "C:\Users\alex" and "C:\USERS\ALEX", count as one file.
QString Key(const QString& windowsPath) {
  return windowsPath.toUpper();
}

// Each test works on a fresh copy of the suite's pristine profiles, so a delete or a damaged
// database in one test never reaches the next; the manifest says what the builder wrote and where.
class FinderTest : public ictest::DemoBrowsersSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(copy_.isValid());
    // The "/." suffix copies the contents of the pristine folder into the copy instead of nesting
    // the folder itself; "-a" keeps the files' attributes, and any nonzero exit code stops SetUp.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), pristine_->path() + QStringLiteral("/."),
                                                        copy_.path()}),
              0);
    // Registry handles left open by the previous test are closed before the machine is switched to
    // this copy.
    win::RegCloseAll();
    win::SetMachine(win::MachineForFolder(copy_.path(), {}, QStringLiteral("Alex")));
    // InitAppTools2 is called only after the machine points at this copy.
    InitAppTools2();
    // Collects the Windows folders of disabled profiles; Search hands them to the cleaner, and
    // ExpectedFiles leaves their files out.
    for (testkit::BuiltProfile& p : manifest_->profiles)
      if (p.disabled)
        disabled_ << p.windowsFolder;
  }
  void TearDown() override {
    // Closes the registry handles and resets the machine to empty, in the reverse order of SetUp.
    win::RegCloseAll();
    win::SetMachine({});
  }

  // The copy's host path of a file the builder wrote.
  QString Here(const QString& pristinePath) const {
    // Rebases a pristine path onto the copy by swapping its prefix. For example, with pristine
    // root "/tmp/p" and copy "/tmp/c", "/tmp/p/Users/Alex/x" becomes "/tmp/c/Users/Alex/x"; the
    // path must start with the pristine root.
    return copy_.path() + pristinePath.mid(pristine_->path().size());
  }

  // A search of the process user (Alex) for all browsers and categories.
  void Search(TInternetCleaner2& ic) {
    // With this flag, Get_Chromium_Profiles also lists numbered profiles, not only "default".
    ic.FLAG_SEARCH_PROFILES_CHROME = true;
    ic.DisabledProfileFolders = disabled_;
    // An empty argument selects the process user; every test here calls it before searching.
    ic.Get_LocalPaths_forUser({});
    ic.Search(bt_Any, bo_Any);
  }

  // Every file the builder wrote for Alex in this browser that is a trace (kind not None) and lies
  // outside a disabled profile, as the upper-cased Windows path of its place in the copy.
  QSet<QString> ExpectedFiles(BrowserKind browser) const {
    QSet<QString> out;
    for (const testkit::BuiltFile& f : manifest_->files)
      if (f.browser == browser && f.user == QLatin1String("Alex") && f.kind != TraceKind::None && !InDisabledProfile(f))
        out.insert(Key(win::WindowsPathFromHost(Here(f.hostPath))));
    return out;
  }

  // Only file items of one browser are collected, keyed the same way as the expected set; row and
  // table items are left out.
  static QSet<QString> FoundFiles(const VTreeStore& tree, TBrowserType browser) {
    QSet<QString> out;
    tree.ForEach([&](VNode n) {
      const auto* d = tree.GetNodeData<TInternetCleaner2NodeData>(n);
      if (d->Browser == browser && ItemKindOf(*d) == TICItemKind::File)
        out.insert(Key(d->FullFileName()));
    });
    return out;
  }

  // The returned pointers point into the tree, so they stay valid only until it is cleared.
  static QList<const TInternetCleaner2NodeData*> Records(const VTreeStore& tree, TICItemKind kind) {
    QList<const TInternetCleaner2NodeData*> out;
    tree.ForEach([&](VNode n) {
      const auto* d = tree.GetNodeData<TInternetCleaner2NodeData>(n);
      if (ItemKindOf(*d) == kind)
        out << d;
    });
    return out;
  }

  QTemporaryDir copy_;
  QStringList disabled_;
  VTreeStore tree_{VRecordType::Of<TInternetCleaner2NodeData>()};
};

TEST_F(FinderTest, EveryBrowserFindsExactlyTheBuiltTraces) {
  TInternetCleaner2 ic(&tree_);
  Search(ic);
  // No database is locked or damaged in this test, so nothing may be skipped.
  EXPECT_FALSE(ic.Search_Incomplete);
  for (BrowserKind b : {BrowserKind::Firefox, BrowserKind::Chrome, BrowserKind::Edge}) {
    const QSet<QString> expected = ExpectedFiles(b);
    const QSet<QString> found = FoundFiles(tree_, EngineBrowser(b));
    // Guards against a pass with nothing tested: an empty expected set with an empty found set
    // would pass both difference checks.
    EXPECT_FALSE(expected.isEmpty());
    // The two set differences report each missing file and each extra file separately.
    for (const QString& f : expected - found)
      ADD_FAILURE() << "not found: " << f.toStdString();
    for (const QString& f : found - expected)
      ADD_FAILURE() << "found but no trace: " << f.toStdString();
  }

  // One row item per cookie of the searched profiles, with the key the delete uses.
  int expectedRows = 0;
  // A cookie counts when it belongs to Alex and no disabled profile of the same user, browser and
  // folder holds it.
  for (const testkit::BuiltCookie& c : manifest_->cookies) {
    bool off = false;
    for (const testkit::BuiltProfile& p : manifest_->profiles)
      off |= p.disabled && p.user == c.user && p.folderName == c.profile && p.browser == c.browser;
    if (c.user == QLatin1String("Alex") && !off)
      ++expectedRows;
  }
  const auto rows = Records(tree_, TICItemKind::Row);
  EXPECT_EQ(rows.size(), expectedRows);
  for (const TInternetCleaner2NodeData* r : rows) {
    // The site is shown without the leading dot of a domain cookie.
    EXPECT_FALSE(r->PathText.startsWith(QLatin1Char('.')));
    EXPECT_EQ(r->Site(), r->PathText);
    // Firefox rows are keyed by their ID column and named by that ID. Chromium rows are keyed by
    // rowid and named by the time, and the threshold keeps a small rowid from passing as a time.
    if (r->Browser == bt_FireFox) {
      EXPECT_EQ(r->KeyColumn(), QStringLiteral("ID"));
      EXPECT_EQ(r->Name, r->KeyValue());
    } else {
      EXPECT_EQ(r->KeyColumn(), QStringLiteral("rowid"));
      EXPECT_GT(r->Name.toLongLong(), 13000000000000000LL);   // the creation time is shown
    }
  }

  // Whole-table items: the history tables of places.sqlite that have rows, size 0.
  qint64 expectedTables = 0;
  // Only Alex's non-empty Firefox tables among the three history tables are expected as
  // whole-table items.
  for (const testkit::BuiltTable& t : manifest_->tables)
    if (t.browser == BrowserKind::Firefox && t.user == QLatin1String("Alex") && t.rows > 0 &&
        QStringList{QStringLiteral("moz_historyvisits"), QStringLiteral("moz_inputhistory"), QStringLiteral("moz_annos")}
            .contains(t.table))
      ++expectedTables;
  const auto tables = Records(tree_, TICItemKind::Table);
  EXPECT_EQ(tables.size(), expectedTables);
  for (const TInternetCleaner2NodeData* t : tables) {
    // A whole-table item has size 0, and its text holds a space because it starts with the row
    // count.
    EXPECT_EQ(t->Size, 0);
    EXPECT_TRUE(t->PathText.contains(QLatin1Char(' ')));
  }
  // Each table's item counts its own rows, log rows included, though one search reads the
  // three tables of a places.sqlite through one open.
  for (const testkit::BuiltTable& t : manifest_->tables) {
    // Skips the same tables that were left out of the expected count above.
    if (t.browser != BrowserKind::Firefox || t.user != QLatin1String("Alex") || t.rows <= 0 ||
        !QStringList{QStringLiteral("moz_historyvisits"), QStringLiteral("moz_inputhistory"), QStringLiteral("moz_annos")}
             .contains(t.table))
      continue;
    int listed = 0;
    for (const TInternetCleaner2NodeData* item : tables)
      if (item->DBTable() == t.table && Key(item->DBFile()) == Key(win::WindowsPathFromHost(Here(t.database)))) {
        ++listed;
        // For example, a table built with 12 rows must show text starting with "12 ".
        EXPECT_TRUE(item->PathText.startsWith(QString::number(t.rows) + QLatin1Char(' ')))
            << t.table.toStdString() << ": " << item->PathText.toStdString();
      }
    // Exactly one item per table: it is neither missed nor listed twice by the shared open.
    EXPECT_EQ(listed, 1) << t.table.toStdString();
  }
  // The statistics counters are atomics, so they are read with load().
  EXPECT_GT(ic.Stat_ScannedDBEntries.load(), 0u);
  EXPECT_GT(ic.Stat_ScannedFolders.load(), 0u);
}

TEST_F(FinderTest, TrustedSitesKeepTheirCookiesAndSiteData) {
  struct Case {
    bool trustSiteData;
    bool siteDataListed;
  };
  // Trusting site data keeps the site's HTML5 data off the list; without that flag the site data
  // is listed but the cookie rows still are not.
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    // A new tree and cleaner for each case keep the first case's items out of the second case's
    // check.
    tree_.Clear();
    TInternetCleaner2 ic(&tree_);
    ic.Add_to_TrustedCookies({QStringLiteral("www.example.com")});
    ic.FLAG_TRUST_WEBSITEDATA = c.trustSiteData;
    Search(ic);
    bool rowListed = false;
    bool siteDataListed = false;
    tree_.ForEach([&](VNode n) {
      const auto* d = tree_.GetNodeData<TInternetCleaner2NodeData>(n);
      if (d->Site().compare(QLatin1String("www.example.com"), Qt::CaseInsensitive) != 0 &&
          d->Site().compare(QLatin1String("example.com"), Qt::CaseInsensitive) != 0)
        return;
      rowListed |= ItemKindOf(*d) == TICItemKind::Row;
      siteDataListed |= d->ObjectType == bo_CookieHTML5;
    });
    EXPECT_FALSE(rowListed) << "trust site data " << c.trustSiteData;
    EXPECT_EQ(siteDataListed, c.siteDataListed) << "trust site data " << c.trustSiteData;
  }
}

TEST_F(FinderTest, LockedAndDamagedCookieDatabasesAreSkipped) {
  QString lockedDb;
  QString damagedDb;
  // Takes Alex's first Chrome cookie database as the one to lock and Alex's first Edge cookie
  // database as the one to damage.
  for (const testkit::BuiltCookie& c : manifest_->cookies) {
    if (c.user != QLatin1String("Alex"))
      continue;
    if (c.browser == BrowserKind::Chrome && lockedDb.isEmpty())
      lockedDb = Here(c.database);
    if (c.browser == BrowserKind::Edge && damagedDb.isEmpty())
      damagedDb = Here(c.database);
  }
  ASSERT_FALSE(lockedDb.isEmpty());
  ASSERT_FALSE(damagedDb.isEmpty());
  {
    QFile f(damagedDb);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Leaves the 100-byte SQLite file header intact and overwrites the 4096 bytes that follow it
    // with 0xEE.
    f.seek(100);
    f.write(QByteArray(4096, '\xEE'));
  }
  // Another process holds the Chrome cookie database the way a running browser does.
  QProcess holder;
  holder.start(QStringLiteral("sqlite3"), {lockedDb});
  ASSERT_TRUE(holder.waitForStarted());
  // The EXCLUSIVE locking mode and transaction hold the lock, and the SELECT's output lets
  // waitForReadyRead confirm the lock is taken before the search starts.
  holder.write("PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT 'held';\n");
  ASSERT_TRUE(holder.waitForReadyRead(10000));

  // The capture is made before the search so that it records the search's debug output.
  win::DebugCapture capture;
  TInternetCleaner2 ic(&tree_);
  Search(ic);
  // The holder is killed only after the search, so the lock lasts for the whole search.
  holder.kill();
  holder.waitForFinished();

  const QString locked = Key(win::WindowsPathFromHost(lockedDb));
  const QString damaged = Key(win::WindowsPathFromHost(damagedDb));
  int firefoxRows = 0;
  for (const TInternetCleaner2NodeData* r : Records(tree_, TICItemKind::Row)) {
    // The paths are compared as std::string so that gtest prints them on failure.
    EXPECT_NE(Key(r->DBFile()).toStdString(), locked.toStdString());
    EXPECT_NE(Key(r->DBFile()).toStdString(), damaged.toStdString());
    firefoxRows += r->Browser == bt_FireFox;
  }
  EXPECT_GT(firefoxRows, 0);   // the other databases were still read
  // Reading the other databases does not clear the incomplete flag.
  EXPECT_TRUE(ic.Search_Incomplete);
  EXPECT_TRUE(capture.contains(QStringLiteral("***")));   // the damaged one
  EXPECT_TRUE(capture.lines().contains(QStringLiteral("**Database in use, skipped: ") + win::WindowsPathFromHost(lockedDb),
                                       Qt::CaseInsensitive));
}

TEST_F(FinderTest, DeletingEverythingLeavesSoundDatabases) {
  TInternetCleaner2 ic(&tree_);
  Search(ic);
  // Only the number of rows is kept, since the delete changes the tree.
  const int checkedBefore = int(Records(tree_, TICItemKind::Row).size());
  ASSERT_GT(checkedBefore, 0);
  // An empty node with bt_Any and bo_Any asks for the deletion of everything that was found.
  ic.DeleteChecked(VNode{}, bt_Any, bo_Any);
  // Every listed row, plus the rows of the emptied history tables.
  EXPECT_GE(ic.Stat_DeletedDBEntries.load(), std::uint32_t(checkedBefore));

  // A set, so a database holding several cookies or tables is checked once.
  QSet<QString> databases;
  for (const testkit::BuiltCookie& c : manifest_->cookies)
    databases.insert(Here(c.database));
  for (const testkit::BuiltTable& t : manifest_->tables)
    databases.insert(Here(t.database));
  for (const QString& db : databases) {
    // A database the delete removed is skipped, not counted as a failure.
    if (!QFile::exists(db))
      continue;
    TSQLiteDatabase d(db, TSQLiteOpenMode::ReadOnly);
    EXPECT_EQ(d.IntegrityCheck(), QStringLiteral("ok")) << db.toStdString();
  }
  // Nothing of Alex's listed cookies is left; Sam's profiles were not touched.
  for (const testkit::BuiltCookie& c : manifest_->cookies) {
    if (!QFile::exists(Here(c.database)))
      continue;
    TSQLiteDatabase d(Here(c.database), TSQLiteOpenMode::ReadOnly);
    const QString table = c.browser == BrowserKind::Firefox ? QStringLiteral("moz_cookies") : QStringLiteral("cookies");
    // Looks up the rowid the builder recorded: 0 rows are expected for Alex's searched cookies,
    // and 1 for Sam's cookies and for cookies in disabled profiles.
    const qint64 left = d.CountRows(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE rowid = ?"),
                                    {c.rowid});
    bool disabledProfile = false;
    for (const testkit::BuiltProfile& p : manifest_->profiles)
      disabledProfile |= p.disabled && p.user == c.user && p.folderName == c.profile && p.browser == c.browser;
    EXPECT_EQ(left, (c.user == QLatin1String("Alex") && !disabledProfile) ? 0 : 1) << c.database.toStdString();
  }
}

TEST_F(FinderTest, WalAndShmGoOnlyTogetherAndOnlyWhenTheDatabaseIsClosed) {
  QString places;
  for (const testkit::BuiltTable& t : manifest_->tables)
    if (t.user == QLatin1String("Alex") && t.table == QLatin1String("moz_places") && places.isEmpty())
      places = Here(t.database);
  ASSERT_FALSE(places.isEmpty());
  // The test needs a -wal file to exist at the start.
  ASSERT_TRUE(QFile::exists(places + QStringLiteral("-wal")));

  // Each run uses a fresh tree and cleaner and touches only Firefox form data; unlike Search, it
  // sets no disabled profile folders.
  const auto deleteFormData = [this]() {
    tree_.Clear();
    TInternetCleaner2 ic(&tree_);
    ic.FLAG_SEARCH_PROFILES_CHROME = true;
    ic.Get_LocalPaths_forUser({});
    ic.Search(bt_FireFox, bo_FormData);
    ic.DeleteChecked(VNode{}, bt_FireFox, bo_FormData);
  };
  {
    // A reader holds places.sqlite open, as a running Firefox does.
    QProcess holder;
    holder.start(QStringLiteral("sqlite3"), {places});
    ASSERT_TRUE(holder.waitForStarted());
    // BEGIN plus a SELECT open a read transaction, and waiting for the output makes sure it is
    // open before the delete runs.
    holder.write("BEGIN;\nSELECT count(*) FROM moz_places;\n");
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    deleteFormData();
    // While the reader is open, both files must still be there.
    EXPECT_TRUE(QFile::exists(places + QStringLiteral("-wal")));
    EXPECT_TRUE(QFile::exists(places + QStringLiteral("-shm")));
    // Ending the sqlite3 shell releases the read before the second run.
    holder.write(".quit\n");
    holder.closeWriteChannel();
    holder.waitForFinished();
  }
  // With no reader, both files must be gone together, and the database must still pass its
  // integrity check.
  deleteFormData();
  EXPECT_FALSE(QFile::exists(places + QStringLiteral("-wal")));
  EXPECT_FALSE(QFile::exists(places + QStringLiteral("-shm")));
  TSQLiteDatabase db(places, TSQLiteOpenMode::ReadOnly);
  EXPECT_EQ(db.IntegrityCheck(), QStringLiteral("ok"));
}

TEST_F(FinderTest, ChromiumProfilesStopAtFortyNine) {
  const QString userData = testkit::ChromiumUserDataFolder(copy_.path(), QStringLiteral("Alex"), BrowserKind::Chrome);
  // Adds folders named at and past the limit, one with a non-numeric suffix, and the guest
  // profile.
  for (const char* p : {"Profile 49", "Profile 50", "Profile 7a", "Guest Profile"})
    QDir().mkpath(userData + QLatin1Char('/') + QLatin1String(p));
  TInternetCleaner2 ic(&tree_);
  ic.Get_LocalPaths_forUser({});
  const QString B = ic.FUserDataPath_Local + QStringLiteral("Google\\Chrome\\");
  QStringList without;
  // Without the profile flag, only the default profile is listed.
  Get_Chromium_Profiles(bt_Chrome, ic, B, without);
  EXPECT_EQ(without, QStringList{QStringLiteral("default")});
  ic.FLAG_SEARCH_PROFILES_CHROME = true;
  QStringList with;
  Get_Chromium_Profiles(bt_Chrome, ic, B, with);
  // Numbered profiles up to 49 are accepted; 50, a non-numeric suffix and the guest folder are
  // not, and "default" stays first.
  EXPECT_TRUE(with.contains(QStringLiteral("Profile 49")));
  EXPECT_FALSE(with.contains(QStringLiteral("Profile 50")));
  EXPECT_FALSE(with.contains(QStringLiteral("Profile 7a")));
  EXPECT_FALSE(with.contains(QStringLiteral("Guest Profile")));
  EXPECT_EQ(with.first(), QStringLiteral("default"));
}

TEST_F(FinderTest, CustomCacheFolderFromPrefs) {
  TInternetCleaner2 ic(&tree_);
  ic.Get_LocalPaths_forUser({});
  const QString prefsWin = ic.FUserDataPath_Roaming + QStringLiteral("prefs-test.js");
  const QString prefsHost = win::HostPathFromWindows(prefsWin);
  // In the source, "\\\\" becomes "\\" in the file, which prefs read as one backslash. So
  // D:\\\\FFCache in a case yields the folder D:\FFCache.
  const QByteArray line = "user_pref(\"browser.cache.disk.parent_directory\", \"";
  struct Case {
    QByteArray content;
    const char* expect;
  };
  const Case cases[] = {
      {line + "D:\\\\FFCache\");\n", "D:\\FFCache"},
      {line + "D:\\\\Old\");\n" + line + "E:\\\\New\\\\\");\n", "E:\\New"},   // the last line wins
      {"USER_PREF(\"BROWSER.CACHE.DISK.PARENT_DIRECTORY\", \"D:\\\\Up\");\n", "D:\\Up"},
      {line + "D:\");\n", ""},                                   // two characters: ignored
      {line + "C:\\\\\");\n", ""},                               // a drive root
      {line + "C:\\\\Windows\\\\Temp\");\n", ""},                // the Windows folder
      {line + "C:\\\\Program Files\\\\x\");\n", ""},
      {line + "C:\\\\Users\\\\Sam\\\\cache\");\n", ""},          // another account's profile
      {line + "C:\\\\Users\\\\Alex\\\\FFCache\");\n", "C:\\Users\\Alex\\FFCache"},
      {line + "D:\\\\a\\\\..\\\\..\\\\Windows\");\n", ""},       // no climbing
      {"// nothing here\n", ""},
      // Spellings Windows opens as the same folder are checked as that folder.
      {line + "C:\\\\Users.\\\\Sam\\\\cache\");\n", ""},
      {line + "C:\\\\Users \\\\Sam. \\\\cache\");\n", ""},
      {line + "C:\\\\Windows.\");\n", ""},
      {line + "C:\\\\Program Files.\\\\x\");\n", ""},
      {line + "C:\\\\\\\\Users\\\\\\\\Sam\\\\cache\");\n", ""},    // repeated separators
      {line + "c:/users/SAM/cache\");\n", ""},                        // "/" and letter case
      {line + "C:\\\\Users\\\\...\\\\Sam\");\n", ""},               // a component of dots only
      {line + "C:\\\\Users\\\\Alex\\\\FFCache. \");\n", "C:\\Users\\Alex\\FFCache"},
      {line + "D:\\\\x\\\\a:b\");\n", ""},                              // no Windows name
  };
  // Each case truncates and rewrites the same prefs file, and a failure message shows the case's
  // content.
  for (const Case& c : cases) {
    QFile f(prefsHost);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.content);
    f.close();
    EXPECT_EQ(FireFox_CustomCacheFolder(ic, prefsWin).toStdString(), std::string(c.expect)) << c.content.toStdString();
  }
  // A prefs file above 4 MiB is not read at all.
  QFile f(prefsHost);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(line + "D:\\\\FFCache\");\n");
  // The 4194304 spaces (4 MiB) after a valid line push the file over the limit, so even that valid
  // line must not be returned.
  f.write(QByteArray(4194304, ' '));
  f.close();
  EXPECT_EQ(FireFox_CustomCacheFolder(ic, prefsWin), QString());
}

TEST_F(FinderTest, OneProcessSnapshotPerSearchAndPerDelete) {
  TInternetCleaner2 ic(&tree_);
  ic.FLAG_SEARCH_PROFILES_CHROME = true;
  TICSearchOptions all;
  for (TICBrowserSwitches* b : {&all.FireFox, &all.Chrome, &all.EdgeChrome})
    *b = {true, true, true, true, true, true, true, true, true};
  // Searching other users' folders as well shows that even the widest search takes one snapshot.
  ic.FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX = ic.FLAG_SEARCHOTHERUSERFOLDERS_CHROME = true;
  // The snapshot counter is global, so only the difference from this starting value is checked.
  const std::uint64_t before = win::ProcessSnapshotsTaken();
  Search_All_Browsers(ic, all);
  EXPECT_EQ(win::ProcessSnapshotsTaken() - before, 1u);
  // Makes sure the delete that follows has items to work on.
  ASSERT_GT(tree_.TotalCount(), 100u);
  ic.DeleteChecked(VNode{}, bt_Any, bo_Any);
  EXPECT_EQ(win::ProcessSnapshotsTaken() - before, 2u);
}

TEST_F(FinderTest, ATraceThatCannotBeOpenedMakesTheSearchIncomplete) {
  // A file that cannot be opened for writing but that no process holds (a read-only drive,
  // a read-only file) is not "in use": the search says it is incomplete.
  TInternetCleaner2 ic(&tree_);
  ic.Get_LocalPaths_forUser({});
  const QString login = ic.FUserDataPath_Local + QStringLiteral("Google\\Chrome\\User Data\\Default\\Login Data");
  // SetFileAttributesW takes a UTF-16 path, so the QString's UTF-16 buffer is passed as is.
  ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<LPCWSTR>(login.utf16()), FILE_ATTRIBUTE_READONLY));
  ic.Search(bt_Chrome, bo_Passwords);
  EXPECT_TRUE(ic.Search_Incomplete);
  EXPECT_FALSE(ictest::ItemNamed(tree_, QStringLiteral("Login Data")));

  // Held by another process, as a running browser holds it: skipped, and the search is complete.
  ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<LPCWSTR>(login.utf16()), FILE_ATTRIBUTE_NORMAL));
  ictest::FileLockHolder browser(win::HostPathFromWindows(login));
  ASSERT_TRUE(browser.ok());
  // NewSearch runs before the second search so that the checks below judge that search alone.
  ic.NewSearch();
  ic.Search(bt_Chrome, bo_Passwords);
  EXPECT_FALSE(ic.Search_Incomplete);
  EXPECT_FALSE(ictest::ItemNamed(tree_, QStringLiteral("Login Data")));
}

}  // namespace
