// The web-sites engine on the demo system's browsers: the rows against the manifest, the
// compact groups, the delete with its backups, and the bad inputs a browser profile can hold.
#include "browsers/nogui_HistoryClear.h"
#include "browsers/nogui_WebSites.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/paths.h"
#include "browsers/nogui_IC2.h"
#include "testkit/browser_db.h"
#include "testkit/crafted_db.h"
#include "testkit/drive_fixture.h"
#include "testkit/sqlite_crash.h"
#include "tests/browsers/webdata_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using testkit::BrowserKind;
using webtest::Db;

// Maps the testkit's browser kind to the engine's browser value; any kind other than Firefox and
// Chrome becomes browser_EdgeChrome.
TBrowser BrowserOf(BrowserKind k) {
  return k == BrowserKind::Firefox ? browser_FireFox : k == BrowserKind::Chrome ? browser_Chrome : browser_EdgeChrome;
}

TEST(WebSitesHost, TakesTheHostOfWebAddressesOnly) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://a.example/x", "a.example"},
      {"HTTPS://A.example/p", "A.example"},
      {"https://a.example", "a.example"},
      {"https://a.example?q=1", "a.example"},
      {"ftp://x/y", "ftp://x/y"},
      {"file:///C:/x", "file:///C:/x"},
      {"FILE:///c:/X/y.html", "FILE:///c:/X/y.html"},
      {"http://u@h:8080/p", "u@h:8080"},
      {"https://", "https://"},
      {"about:blank", "about:blank"},
  };
  // Each case's address goes into the failure message, so a failing row names itself.
  for (const auto& c : cases)
    EXPECT_EQ(TWebSites::ExtractHost(QLatin1String(c.url)), QLatin1String(c.host)) << c.url;
}

// The fixture adds only two shorthands over the web-data machine: Rows renders a tree as row
// strings, and Expected renders what the manifest predicts for one user under the hide-local
// setting.
class WebSites : public webtest::WebDataMachine {
 protected:
  static QStringList Rows(const VTreeStore& tree) { return SiteRows(tree); }
  QStringList Expected(const QString& user, bool hideLocal) const { return ExpectedSiteRows(user, hideLocal); }
};

// Covers both settings of FLAG_HIDE_LOCAL_URLS for both users. One TWebSites object is reused
// across the users, so the tree is cleared before each search or the rows would pile up.
TEST_F(WebSites, ListsEveryHistoryRowByTheRowRules) {
  for (bool hideLocal : {true, false}) {
    SCOPED_TRACE(hideLocal);
    VTreeStore tree;
    TWebSites sites(&tree, profiles_.get());
    sites.FLAG_HIDE_LOCAL_URLS = hideLocal;
    for (const QString& user : {QStringLiteral("Alex"), QStringLiteral("Sam")}) {
      tree.Clear();
      // The first argument false asks for single rows rather than compact groups; on the demo
      // system no profile of either user may be noted unreadable.
      EXPECT_TRUE(sites.Search_all(false, user).Unreadable.isEmpty());
      EXPECT_EQ(webtest::Lines(Rows(tree)), webtest::Lines(Expected(user, hideLocal))) << user.toStdString();
    }
  }
  // A user folder named in another case is another user.
  VTreeStore tree;
  // "alex" differs from the folder "Alex" only in case and lists nothing, so user matching keeps
  // letter case.
  TWebSites sites(&tree, profiles_.get());
  sites.Search_all(false, QStringLiteral("alex"));
  EXPECT_EQ(tree.TotalCount(), 0);
}

// A compact search groups rows by host. Edge is checked because two of Alex's Edge profiles hold
// the same pages, so each compact row must add up the visits of both.
TEST_F(WebSites, CompactRowsSumTheirHostAcrossProfilesOfOneUser) {
  VTreeStore tree;
  TWebSites sites(&tree, profiles_.get());
  // Scans only the top-level siblings and returns the first row with this browser and URL, or null
  // when none matches.
  auto row = [&](TBrowser b, const QString& host) -> const TWebSitesNodeData* {
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
      const auto* d = tree.GetNodeData<TWebSitesNodeData>(n);
      if (d->Browser == b && d->URL == host)
        return d;
    }
    return nullptr;
  };
  // Edge keeps two profiles of Alex with the same pages: each host's visits from both.
  auto visits = [&](TBrowser b, const QStringList& hosts) {
    int n = 0;
    for (const testkit::BuiltHistoryRow& r : manifest_->history)
      if (BrowserOf(r.browser) == b && r.user == QLatin1String("Alex") && hosts.contains(TWebSites::ExtractHost(r.url)))
        n += r.visits;
    return n;
  };
  // www is the FLAG_COMPACT_AUTO_WWW setting, host the name the compact row must carry, and parts
  // the hosts whose visits the row sums.
  struct Case {
    bool www;
    const char* host;
    QStringList parts;
  };
  const Case cases[] = {
      {true, "www.example.com", {QStringLiteral("example.com"), QStringLiteral("www.example.com")}},
      {false, "www.example.com", {QStringLiteral("www.example.com")}},
      {false, "example.com", {QStringLiteral("example.com")}},
      {true, "www.news.example.org", {QStringLiteral("news.example.org")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    tree.Clear();
    sites.FLAG_COMPACT_AUTO_WWW = c.www;
    sites.Search_all(true, QStringLiteral("Alex"));
    const TWebSitesNodeData* d = row(browser_EdgeChrome, QLatin1String(c.host));
    ASSERT_TRUE(d);
    // Both URL and Host of a compact row carry the host name.
    EXPECT_EQ(d->VisitCount, visits(browser_EdgeChrome, c.parts));
    EXPECT_EQ(d->Host, QLatin1String(c.host));
  }
  // Bookmarks stay single rows with their full, prefixed address.
  const QString prefix = MESSAGE_WEBSITES_FF_BOOKMARK + QLatin1Char(' ');
  EXPECT_TRUE(row(browser_FireFox, prefix + QStringLiteral("https://www.example.com/saved-for-later")));
}

TEST_F(WebSites, CompactTitlesKeepTheShortestAfterAnEmptyOne) {
  // The history is rewritten to hold only four pages of one host, so Alex's Chrome profile yields
  // exactly one compact row.
  const QString history = ChromeHistory();
  {
    testkit::BrowserDb db(history);
    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM urls")));
    for (const char* title : {"A long title of the first page", "", "ab", "abc"})
      ASSERT_GE(db.insert(QStringLiteral("urls"), {{QStringLiteral("url"), QStringLiteral("https://t.example/%1").arg(qHash(QLatin1String(title)))},
                                                   {QStringLiteral("title"), QLatin1String(title)},
                                                   {QStringLiteral("visit_count"), 1},
                                                   {QStringLiteral("last_visit_time"), 13350000000000000LL}}),
                0);
  }
  VTreeStore tree;
  TWebSites sites(&tree, profiles_.get());
  sites.Search_all(true, QStringLiteral("Alex"));
  int found = 0;
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    const auto* d = tree.GetNodeData<TWebSitesNodeData>(n);
    if (d->Browser == browser_Chrome && d->ProfileName == QLatin1String("Alex")) {
      ++found;
      EXPECT_EQ(d->URL, QStringLiteral("www.t.example"));
      EXPECT_EQ(d->Title, QStringLiteral("ab"));
      EXPECT_EQ(d->VisitCount, 4);
    }
  }
  EXPECT_EQ(found, 1);
}

// Visit counts are the file's: one beyond 32 bits or a compact sum past the largest count stops
// there, one below 0 counts as none; nothing wraps to a negative count.
TEST_F(WebSites, CountsFromTheFileSaturateInsteadOfWrapping) {
  // Worked cases: 2147483647 plus 6 stops at 2147483647 while the single rows show both counts;
  // 4294967301 clamps to 2147483647; -3 with 4 gives a compact 4, and the -3 page gets no single
  // row; a single negative page gives no row at all.
  const struct {
    const char* name;
    QList<qint64> stored;   // visit counts of pages of one host
    int compact;            // the compact row's visits, -1: no row
    QList<int> rows;        // the single rows' visits
  } cases[] = {
      {"sum past the largest count", {2147483647LL, 6}, 2147483647, {2147483647, 6}},
      {"count beyond 32 bits", {4294967301LL}, 2147483647, {2147483647}},
      {"largest 64-bit counts", {9223372036854775807LL, 9223372036854775807LL}, 2147483647, {2147483647, 2147483647}},
      {"count below 0", {-3, 4}, 4, {4}},
      {"only a count below 0", {-2147483648LL}, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh restores the demo profiles, so each case starts from the same files before its rows
    // replace the urls table.
    Fresh();
    {
      testkit::BrowserDb db(ChromeHistory());
      ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM urls")));
      for (int i = 0; i < c.stored.size(); ++i)
        ASSERT_GE(db.insert(QStringLiteral("urls"), {{QStringLiteral("url"), QStringLiteral("https://big.example/%1").arg(i)},
                                                     {QStringLiteral("title"), QStringLiteral("page")},
                                                     {QStringLiteral("visit_count"), c.stored[i]},
                                                     {QStringLiteral("last_visit_time"), 13350000000000000LL}}),
                  0);
    }
    // Every stored case is read both ways, compact and single, from the same file.
    for (const bool compact : {true, false}) {
      VTreeStore tree;
      TWebSites sites(&tree, profiles_.get());
      sites.Search_all(compact, QStringLiteral("Alex"));
      QList<int> got;
      // Only Alex's Chrome rows count; the other browsers' rows come from untouched files.
      for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
        if (const auto* d = tree.GetNodeData<TWebSitesNodeData>(n); d->Browser == browser_Chrome && d->ProfileName == QLatin1String("Alex"))
          got << d->VisitCount;
      // Both lists are sorted because the tree's order of rows is not part of what is checked.
      std::sort(got.begin(), got.end());
      // A negative compact value in the case means no compact row may exist.
      QList<int> expected = compact ? (c.compact < 0 ? QList<int>{} : QList<int>{c.compact}) : c.rows;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(got, expected) << "compact " << compact;
    }
  }
}

// is_OneElement_in_Tree_NOT_FFBookmark is true on an empty tree and on the full listing, and false
// once only bookmark rows are left.
TEST_F(WebSites, OnlyBookmarksListedIsNoCaseForADelete) {
  VTreeStore tree;
  TWebSites sites(&tree, profiles_.get());
  EXPECT_TRUE(sites.is_OneElement_in_Tree_NOT_FFBookmark());
  sites.Search_all(false, QStringLiteral("Alex"));
  EXPECT_TRUE(sites.is_OneElement_in_Tree_NOT_FFBookmark());
  // The next sibling is taken before DeleteNode, so the walk never steps from a deleted node.
  for (VNode n = tree.GetFirst(); n;) {
    const VNode next = tree.GetNextSibling(n);
    if (!tree.GetNodeData<TWebSitesNodeData>(n)->IsBookmark)
      tree.DeleteNode(n);
    n = next;
  }
  // Some bookmarks must remain, so the false result below comes from a tree of bookmarks and not
  // from an empty one.
  ASSERT_GT(tree.TotalCount(), 0);
  EXPECT_FALSE(sites.is_OneElement_in_Tree_NOT_FFBookmark());
}

// A delete takes the history of every listed browser of the user and nothing else: every
// database stays sound, every other table keeps its rows, bookmarks and the places that
// downloads keep stay without visit data, and each backup is the file before its first
// change, the rows only in the log included.
TEST_F(WebSites, DeleteTakesTheHistoryOnlyAndBacksUpOnce) {
  const QString places = FirefoxFile(QStringLiteral("places.sqlite"));
  QString error;
  // Two rows are committed into the write-ahead log of places.sqlite only, so the backup check
  // covers data the main file does not yet hold.
  ASSERT_TRUE(testkit::LeaveCommittedWal(
      places,
      QStringLiteral("INSERT INTO moz_places(url, title, rev_host, guid, url_hash, foreign_count) VALUES "
                     "('https://www.example.com/wal-only', 'Only in the log', 'moc.elpmaxe.www.', 'walonly00001', 7, 1); "
                     "INSERT INTO moz_bookmarks(type, fk, parent, position, title, guid) VALUES "
                     "(1, last_insert_rowid(), 3, 9, 'Saved before the crash', 'walbookmark1')"),
      &error))
      << error.toStdString();
  const QString recovered = Recovered();
  // Maps a path under root_ to the same relative path under Recovered(), which holds each database
  // as it stood before the delete.
  auto was = [&](const QString& path) { return recovered + path.mid(root_.size()); };

  VTreeStore tree;
  TWebSites sites(&tree, profiles_.get());
  sites.Search_all(false, QStringLiteral("Alex"));
  const TWebDeleteOutcome out = sites.Delete_all(QStringLiteral("Alex"));
  // The failure message joins the names in Failed and NoBackup, so a dirty outcome says which
  // profiles went wrong.
  EXPECT_TRUE(out.Clean()) << out.Failed.join(' ').toStdString() << out.NoBackup.join(' ').toStdString();

  // Tables the delete may shrink; every table outside these sets must keep exactly the rows it
  // had.
  const QSet<QString> chromium = {"urls", "visits", "visit_source", "visited_links", "segments", "segment_usage",
                                  "content_annotations", "context_annotations", "clusters", "clusters_and_visits",
                                  "cluster_keywords", "cluster_visit_duplicates"};
  // The address-bar input history is the search-terms page's: it stays as it was.
  const QSet<QString> firefox = {"moz_historyvisits", "moz_places", "moz_origins", "moz_places_metadata", "moz_annos",
                                 "moz_historyvisits_extra", "moz_places_extra",
                                 "moz_places_metadata_search_queries", "moz_newtab_shortcuts_interaction"};
  // Counts every enabled profile of Alex; Delete_all must report the same number in out.Changed.
  int changed = 0;
  for (const testkit::BuiltProfile& p : manifest_->profiles) {
    if (p.user != QLatin1String("Alex") || p.disabled)
      continue;
    const bool ff = p.browser == BrowserKind::Firefox;
    const QString file = Here(p.hostFolder) + (ff ? QStringLiteral("/places.sqlite") : QStringLiteral("/History"));
    // The backup sits beside the database: "History-QX" for Chromium and "places-QX.sqlite" for
    // Firefox.
    const QString backup = Here(p.hostFolder) + (ff ? QStringLiteral("/places-QX.sqlite") : QStringLiteral("/History-QX"));
    SCOPED_TRACE(file.toStdString());
    ++changed;
    webtest::ExpectSound(file);
    const Db before(was(file));
    const Db after(file);
    const QMap<QString, qint64> b = before.Counts();
    const QMap<QString, qint64> a = after.Counts();
    // Equal key sets mean the delete neither drops nor creates any table.
    EXPECT_EQ(a.keys(), b.keys());
    for (auto t = b.cbegin(); t != b.cend(); ++t) {
      // History tables may only lose rows; any other table is compared row for row through Column.
      if ((ff ? firefox : chromium).contains(t.key()))
        EXPECT_LE(a.value(t.key()), t.value()) << t.key().toStdString();
      else
        EXPECT_EQ(after.Column(QStringLiteral("SELECT * FROM \"%1\"").arg(t.key())),
                  before.Column(QStringLiteral("SELECT * FROM \"%1\"").arg(t.key())))
            << t.key().toStdString();
    }
    // The backup must match the database before the delete, including the rows that were only in
    // the log.
    EXPECT_EQ(Db(backup).Content(), before.Content());
    if (ff) {
      // For Firefox no visit is left, and no place keeps a visit count or a last visit date.
      EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM moz_historyvisits")), QStringLiteral("0"));
      EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM moz_places WHERE visit_count != 0 OR last_visit_date IS NOT NULL")),
                QStringLiteral("0"));
      // Places that nothing keeps are gone; a bookmark's and a download's stay.
      EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM moz_places WHERE id NOT IN (SELECT fk FROM moz_bookmarks WHERE fk "
                                         "IS NOT NULL) AND id NOT IN (SELECT place_id FROM moz_annos)")),
                QStringLiteral("0"));
      // The annotation count stays the same, so the places that downloads keep survive with their
      // annotations.
      EXPECT_EQ(after.One(QStringLiteral("SELECT count(*) FROM moz_annos")), before.One(QStringLiteral("SELECT count(*) FROM moz_annos")));
    } else {
      // For Chromium the urls and visits tables end up empty.
      for (const char* t : {"urls", "visits"})
        EXPECT_EQ(a.value(QLatin1String(t)), 0) << t;
    }
  }
  EXPECT_EQ(out.Changed, changed);
  // Sam's profiles were not asked for.
  EXPECT_FALSE(QFile::exists(ChromeHistory(QStringLiteral("Sam")) + QStringLiteral("-QX")));
  EXPECT_GT(Db(ChromeHistory(QStringLiteral("Sam"))).One(QStringLiteral("SELECT count(*) FROM urls")).toInt(), 0);

  // A second delete keeps the first backups byte for byte.
  QFile first(ChromeHistory() + QStringLiteral("-QX"));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  const QByteArray bytes = first.readAll();
  first.close();
  tree.Clear();
  sites.FLAG_HIDE_LOCAL_URLS = false;
  // With local addresses shown, Alex's listing after the delete is bookmarks only.
  sites.Search_all(false, QStringLiteral("Alex"));
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
    EXPECT_TRUE(tree.GetNodeData<TWebSitesNodeData>(n)->IsBookmark);
  // Only bookmarks: the page never runs the delete, but a second run changes nothing either.
  tree.Clear();
  // A new page goes into the history after the first delete, so the second Delete_all has
  // something to remove while the existing backup is already there.
  testkit::BrowserDb(ChromeHistory()).insert(QStringLiteral("urls"), {{QStringLiteral("url"), QStringLiteral("https://again.example/")},
                                                                      {QStringLiteral("visit_count"), 1},
                                                                      {QStringLiteral("last_visit_time"), 13350000000000000LL}});
  sites.Search_all(false, QStringLiteral("Alex"));
  EXPECT_TRUE(sites.Delete_all(QStringLiteral("Alex")).Clean());
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  // The second delete leaves the first backup byte for byte as it was.
  EXPECT_EQ(first.readAll(), bytes);
}

// What a profile can hold besides a sound, idle database: each is read or refused without a
// change, and a change is refused with the reason the page names.
TEST_F(WebSites, BadInputIsNamedAndLosesNothing) {
  // Each case's lambda reads history by reference, so it is set per case before make runs.
  QString history;
  // Gives an empty array when the file cannot be opened.
  auto bytes = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // make spoils the file, readable tells whether Search_all may list the profile, and change is
  // the result Change_BrowserDatabase must return.
  struct Case {
    const char* name;
    std::function<void()> make;
    bool readable;
    TWebChangeResult change;
  };
  const Case cases[] = {
      {"damaged", [&] {
         QFile f(history);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         // The first 100 bytes, the SQLite file header, stay as they were; the 8192 bytes after
         // them ruin the first pages.
         f.seek(100);
         f.write(QByteArray(8192, '\x5a'));
       },
       false, TWebChangeResult::Failed},
      {"not a database", [&] {
         QFile f(history);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         f.write("just text");
       },
       false, TWebChangeResult::Failed},
      {"no backup possible", [&] { ASSERT_TRUE(QDir().mkpath(history + QStringLiteral("-QX"))); }, true,
       TWebChangeResult::NoBackup},
      {"hot journal", [&] {
         QString error;
         // Leaves an uncommitted rollback journal whose change added a large table and emptied
         // urls; the read must still see the committed rows.
         ASSERT_TRUE(testkit::LeaveHotJournal(
             history, QStringLiteral("CREATE TABLE junk(x); INSERT INTO junk SELECT randomblob(2000) FROM (WITH RECURSIVE "
                                     "c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 400) SELECT i FROM c); "
                                     "DELETE FROM urls"),
             &error))
             << error.toStdString();
       },
       true, TWebChangeResult::Changed},
      {"older schema", [&] {
         testkit::BrowserDb db(history);
         // Dropping these tables gives a schema without them; the change must still clear the
         // history.
         for (const char* t : {"visit_source", "visited_links", "segments", "segment_usage", "content_annotations",
                               "context_annotations", "clusters", "clusters_and_visits", "cluster_keywords",
                               "cluster_visit_duplicates"})
           ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(t))));
       },
       true, TWebChangeResult::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    history = ChromeHistory();
    c.make();
    const QByteArray before = bytes(history);
    // The folder listing before the read lets the next check prove that reading creates no
    // journal, log or copy beside the file.
    const QStringList files = webtest::Listing(QFileInfo(history).absolutePath());
    VTreeStore tree;
    TWebSites sites(&tree, profiles_.get());
    const TWebReadNotes notes = sites.Search_all(false, QStringLiteral("Alex"));
    // An unreadable profile is named as "Alex (Alex)" in the read notes.
    EXPECT_EQ(notes.Unreadable.contains(QStringLiteral("Alex (Alex)")), !c.readable);
    EXPECT_EQ(webtest::Listing(QFileInfo(history).absolutePath()), files);   // a read changes nothing
    if (c.readable) {
      int chrome = 0;
      for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
        chrome += tree.GetNodeData<TWebSitesNodeData>(n)->ProfileName == QLatin1String("Alex");
      EXPECT_GT(chrome, 0);   // the committed rows, the journal's change rolled back
    }
    // The change takes the Windows form of the same file and backup paths. For every result other
    // than Changed, the file must keep its bytes; after a change the database must be sound.
    EXPECT_EQ(Change_BrowserDatabase(QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\History"),
                                     QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\History-QX"),
                                     web_history::ClearChromium, true),
              c.change);
    if (c.change != TWebChangeResult::Changed)
      EXPECT_EQ(bytes(history), before);
    else
      webtest::ExpectSound(history);
  }
}

// A history that Chrome holds is read from a private copy, which is gone afterwards, and the
// profile folder gets no file; the delete leaves it and names Chrome.
TEST_F(WebSites, AHeldHistoryIsReadFromACopyAndNotChanged) {
  VTreeStore tree;
  TWebSites sites(&tree, profiles_.get());
  sites.Search_all(false, QStringLiteral("Alex"));
  // The rows read with nothing holding the file are the reference for the read while Chrome holds
  // it.
  const QStringList free = Rows(tree);
  const QString history = ChromeHistory();
  const QString folder = QFileInfo(history).absolutePath();
  // The host path of the user's temporary folder, where the private copy goes; its listing must be
  // the same after the read, so the copy is removed.
  const QString temp = win::HostPathOf(UserTempDir);
  // Holds Chrome's history open for as long as this object lives.
  ictest::DatabaseHolder chrome(history);
  ASSERT_TRUE(chrome.ok());
  const QStringList files = webtest::Listing(folder);
  const QStringList temps = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  tree.Clear();
  EXPECT_TRUE(sites.Search_all(false, QStringLiteral("Alex")).Unreadable.isEmpty());
  EXPECT_EQ(Rows(tree), free);
  EXPECT_EQ(webtest::Listing(folder), files);
  EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), temps);

  // The delete reports Chrome as running and Firefox as not; nothing is counted as failed or
  // lacking a backup, and the unchanged folder shows that no backup was written.
  const TWebDeleteOutcome out = sites.Delete_all(QStringLiteral("Alex"));
  EXPECT_TRUE(out.Running.Contains(browser_Chrome));
  EXPECT_FALSE(out.Running.Contains(browser_FireFox));
  EXPECT_TRUE(out.Failed.isEmpty() && out.NoBackup.isEmpty());
  EXPECT_EQ(webtest::Listing(folder), files);
}

// Firefox's places run a write-ahead log: read from a copy, so no index or log is created or
// changed beside them.
TEST_F(WebSites, ReadingLeavesTheLogOfPlacesAlone) {
  const QString folder = QFileInfo(FirefoxFile(QStringLiteral("places.sqlite"))).absolutePath();
  ASSERT_TRUE(QFile::exists(FirefoxFile(QStringLiteral("places.sqlite-wal"))));
  // With the shared-memory index removed, any index the read makes would show up in the listing.
  QFile::remove(FirefoxFile(QStringLiteral("places.sqlite-shm")));
  const QStringList files = webtest::Listing(folder);
  VTreeStore tree;
  TWebSites sites(&tree, profiles_.get());
  sites.Search_all(false, QStringLiteral("Alex"));
  EXPECT_GT(tree.TotalCount(), 0);
  EXPECT_EQ(webtest::Listing(folder), files);
}

// Files crafted into Alex's Chrome profile: the web-sites read and delete and the internet-trace
// finders over the same tree never reach a file outside it, copy no more than the history holds,
// run nothing of its schema, delete nothing without a backup that counts, and name what they refuse.
TEST_F(WebSites, ACraftedProfileNeverReachesPastItsFolder) {
  // A folder outside the profile: victim is a host file that must keep the text "victim", and
  // hostTemp is the target that the temporary folder links to in one case.
  QTemporaryDir outside;
  const QString victim = outside.filePath(QStringLiteral("victim.txt"));
  const QString hostTemp = outside.filePath(QStringLiteral("hosttemp"));
  QString history, folder;
  std::unique_ptr<ictest::DatabaseHolder> chrome;
  QStringList backupContent;
  qint64 downloads = -1;
  // Listed means Alex's rows appear in the tree; Noted means the profile is named in Unreadable
  // instead.
  enum Read { Listed, Noted };
  // Runs SQL straight on the history and stops the case with the database's error when the SQL
  // fails.
  auto craft = [&](const QString& sql) {
    testkit::BrowserDb db(history);
    ASSERT_TRUE(db.exec(sql)) << db.error().toStdString();
  };
  // Writes only the first bytes of the history to another path, giving a backup that is cut short.
  auto copyHistory = [&](const QString& to, qint64 bytes) {
    QFile in(history);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(testkit::PutFile(to, in.read(bytes)));
  };
  const QString kWinHistory = QStringLiteral("C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\History");
  struct Case {
    const char* name;
    std::function<void()> make;
    Read read;
    int change;   // a TWebChangeResult, or -1: no delete is tried
    std::function<void()> check;
  };
  // In every case, a backup that cannot count (empty, cut short, or of another database) makes the
  // change write the history as it was to "-QX2" instead.
  const Case cases[] = {
      {"a journal naming a host file", [&] {
         // A journal that names the host file as its super-journal; the read and the change must
         // leave that file alone.
         ASSERT_TRUE(testkit::WriteSuperJournal(history + QStringLiteral("-journal"), QFile::encodeName(victim), QByteArray(512, '\x01')));
       }, Listed, int(TWebChangeResult::Changed), {}},
      {"a journal naming a database of the profile", [&] {
         ASSERT_TRUE(testkit::WriteSuperJournal(history + QStringLiteral("-journal"),
                                                QByteArrayLiteral("C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Web Data"),
                                                QByteArray(512, '\x01')));
       }, Listed, int(TWebChangeResult::Changed),
       [&] { EXPECT_TRUE(Db(folder + QStringLiteral("/Web Data")).One(QStringLiteral("PRAGMA integrity_check")) == QLatin1String("ok")); }},
      {"a history of 3 GB on paper with a one-byte log", [&] {
         // The history is made 3 GB on paper before the copy limit drops to 64 MiB; since rows
         // must still be listed, the copy takes only the pages the history really holds.
         ASSERT_TRUE(testkit::MakeSparse(history, qint64(3) << 30));
         ASSERT_TRUE(testkit::PutFile(history + QStringLiteral("-wal"), "x"));
         TSQLiteDatabase::SetCopyLimit(qint64(64) << 20);   // the copy must be the history's pages only
       }, Listed, -1, {}},
      {"a log of 3 GB on paper", [&] { ASSERT_TRUE(testkit::MakeSparse(history + QStringLiteral("-wal"), qint64(3) << 30)); },
       Noted, -1, {}},
      {"a temporary folder that links to the host", [&] {
         const QString temp = win::HostPathOf(UserTempDir);
         ASSERT_TRUE(QDir(temp).removeRecursively());
         // The temporary folder becomes a link to the host folder, and Chrome holds the history so
         // the read must go through a copy; hostTemp must stay empty, and the change is refused as
         // held.
         ASSERT_EQ(::symlink(QFile::encodeName(hostTemp).constData(), QFile::encodeName(temp).constData()), 0);
         // The cached paths are dropped so the new link is seen.
         win::InvalidatePathCache();
         chrome = std::make_unique<ictest::DatabaseHolder>(history);
         ASSERT_TRUE(chrome->ok());
       }, Listed, int(TWebChangeResult::Held), [&] { EXPECT_TRUE(QDir(hostTemp).isEmpty()); }},
      {"a trigger that puts the history back", [&] {
         // The change must not fire this trigger: afterwards urls is empty.
         craft(QStringLiteral("CREATE TRIGGER back AFTER DELETE ON urls BEGIN INSERT INTO urls(url, title, visit_count, "
                              "last_visit_time) VALUES (old.url, old.title, old.visit_count, old.last_visit_time); END"));
       }, Listed, int(TWebChangeResult::Changed),
       [&] { EXPECT_EQ(Db(history).One(QStringLiteral("SELECT count(*) FROM urls")), QStringLiteral("0")); }},
      {"a trigger that empties the downloads", [&] {
         // The downloads count taken before the change must still hold after it, so the change
         // runs no trigger of the file.
         craft(QStringLiteral("CREATE TRIGGER gone AFTER DELETE ON urls BEGIN DELETE FROM downloads; END"));
         downloads = testkit::BrowserDb(history).count(QStringLiteral("downloads"));
         ASSERT_GT(downloads, 0);
       }, Listed, int(TWebChangeResult::Changed),
       [&] { EXPECT_EQ(Db(history).One(QStringLiteral("SELECT count(*) FROM downloads")), QString::number(downloads)); }},
      {"a title computed by the schema", [&] {
         // The title is a generated column whose expression builds a very large string; the read
         // notes the profile and the change fails instead of computing it.
         craft(QStringLiteral(
             "DROP TABLE urls; CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, visit_count INTEGER "
             "DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL, last_visit_time INTEGER NOT NULL, hidden INTEGER "
             "DEFAULT 0 NOT NULL); INSERT INTO urls(url, visit_count, last_visit_time) VALUES ('https://a.example/', 3, "
             "13300000000000000); ALTER TABLE urls ADD COLUMN title LONGVARCHAR GENERATED ALWAYS AS "
             "(printf('%.*c', 1000000000, 'x'))"));
       }, Noted, int(TWebChangeResult::Failed), {}},
      {"a view in the place of the history", [&] {
         // A view in the place of urls is refused by both the read and the change.
         craft(QStringLiteral("DROP TABLE urls; CREATE VIEW urls AS SELECT id, 'https://v.example/' AS url, '' AS title, "
                              "1 AS visit_count, 0 AS last_visit_time FROM visits"));
       }, Noted, int(TWebChangeResult::Failed), {}},
      {"a backup name that links to a host file", [&] {
         // The backup's name links to the host file: the change gives NoBackup, and the file keeps
         // its text.
         ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(history + QStringLiteral("-QX")).constData()), 0);
       }, Listed, int(TWebChangeResult::NoBackup), {}},
      {"an empty backup", [&] {
         backupContent = Db(history).Content();
         // An empty file under the backup's name does not count as a backup.
         ASSERT_TRUE(testkit::PutFile(history + QStringLiteral("-QX"), QByteArray()));
       }, Listed, int(TWebChangeResult::Changed),
       [&] { EXPECT_EQ(Db(history + QStringLiteral("-QX2")).Content(), backupContent); }},
      {"a backup cut short", [&] {
         backupContent = Db(history).Content();
         copyHistory(history + QStringLiteral("-QX"), QFileInfo(history).size() / 2);
       }, Listed, int(TWebChangeResult::Changed),
       [&] { EXPECT_EQ(Db(history + QStringLiteral("-QX2")).Content(), backupContent); }},
      {"a backup of another database", [&] {
         backupContent = Db(history).Content();
         ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/Web Data"), history + QStringLiteral("-QX")));
       }, Listed, int(TWebChangeResult::Changed),
       [&] { EXPECT_EQ(Db(history + QStringLiteral("-QX2")).Content(), backupContent); }},
      {"a history that links to a host database", [&] {
         // The history becomes a link to a database moved outside: it is refused as NotAFile and
         // not reported as held.
         ASSERT_TRUE(QFile::rename(history, outside.filePath(QStringLiteral("History"))));
         ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("History"))).constData(), QFile::encodeName(history).constData()), 0);
       }, Noted, int(TWebChangeResult::NotAFile),
       [&] { EXPECT_FALSE(BrowserDatabaseHeld(kWinHistory)); }},
      {"a history that is a pipe", [&] {
         ASSERT_TRUE(QFile::remove(history));
         // A named pipe in the place of the history is refused the same way, without being opened
         // for reading.
         ASSERT_EQ(::mkfifo(QFile::encodeName(history).constData(), 0644), 0);
       }, Noted, int(TWebChangeResult::NotAFile),
       [&] { EXPECT_FALSE(BrowserDatabaseHeld(kWinHistory)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    history = ChromeHistory();
    folder = QFileInfo(history).absolutePath();
    ASSERT_TRUE(testkit::PutFile(victim, "victim"));
    ASSERT_TRUE(QDir().mkpath(hostTemp));
    // SetCopyLimit returns the old limit, which is restored at the end of the case; each case
    // starts at 1 GiB, and make may lower it further.
    const std::int64_t limit = TSQLiteDatabase::SetCopyLimit(std::int64_t(1) << 30);
    c.make();
    // Taken after make, because some cases move files into the outside folder.
    const QStringList outsideBefore = QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    // Gathers debug output, so a failed change can be checked for naming the "urls" table.
    win::DebugCapture debug;
    VTreeStore tree;
    TWebSites sites(&tree, profiles_.get());
    const TWebReadNotes notes = sites.Search_all(false, QStringLiteral("Alex"));
    int listed = 0;
    for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n))
      listed += tree.GetNodeData<TWebSitesNodeData>(n)->ProfileName == QLatin1String("Alex");
    EXPECT_EQ(listed > 0, c.read == Listed);
    EXPECT_EQ(notes.Unreadable.contains(QStringLiteral("Alex (Alex)")), c.read == Noted);
    // The internet-trace finders read the same profile through the same wrapper.
    VTreeStore icTree{VRecordType::Of<TInternetCleaner2NodeData>()};
    ictest::BuildHeaders(icTree);
    {
      TInternetCleaner2 ic(&icTree);
      ic.Get_LocalPaths_forUser({});
      ic.Search(bt_Chrome, bo_Any);
    }
    if (c.change >= 0) {
      QString made;
      EXPECT_EQ(int(Change_BrowserDatabase(kWinHistory, kWinHistory + QStringLiteral("-QX"), web_history::ClearChromium, true, &made)),
                c.change);
      // The backup named is the one that holds the history as it was.
      if (c.change == int(TWebChangeResult::Changed)) {
        // The backup reported must be "-QX2" when a stale "-QX" forced the new name, and "-QX"
        // otherwise.
        EXPECT_EQ(made, kWinHistory + (QFile::exists(history + QStringLiteral("-QX2")) ? QStringLiteral("-QX2") : QStringLiteral("-QX")));
      }
    }
    if (c.check)
      c.check();
    if (c.change == int(TWebChangeResult::Failed)) {
      EXPECT_FALSE(debug.lines().filter(QStringLiteral("\"urls\"")).isEmpty());   // what was refused is named
    }
    // Chrome's hold is dropped and the limit restored before the outside checks; then hostTemp and
    // the moved History are removed for the next case.
    chrome.reset();
    TSQLiteDatabase::SetCopyLimit(limit);
    EXPECT_EQ(testkit::FileBytes(victim), "victim");
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), outsideBefore);
    EXPECT_TRUE(QDir(hostTemp).isEmpty());
    QDir(hostTemp).removeRecursively();
    QFile::remove(outside.filePath(QStringLiteral("History")));
  }
}

// Adds nothing to WebSites but its own name.
class WebSitesAlone : public WebSites {};

TEST_F(WebSitesAlone, ARunningFirefoxIsListedButNotChanged) {
  // A process named firefox runs for as long as this object lives.
  ictest::StandInProcess firefox(root_, QStringLiteral("firefox"));
  ASSERT_TRUE(firefox.Running());
  const QString places = FirefoxFile(QStringLiteral("places.sqlite"));
  const QStringList files = webtest::Listing(QFileInfo(places).absolutePath());
  VTreeStore tree;
  TWebSites sites(&tree, profiles_.get());
  sites.Search_all(false, QStringLiteral("Alex"));
  EXPECT_TRUE(sites.is_OneElement_in_Tree_of_ThisBrowser(browser_FireFox, QStringLiteral("Alex")));
  const TWebDeleteOutcome out = sites.Delete_all(QStringLiteral("Alex"));
  // Compared bit for bit with a set holding only Firefox, so no other browser is reported running;
  // the places folder stays unchanged, while Chrome's history is still cleared.
  EXPECT_EQ(out.Running.Bits, TBrowserSet{std::uint8_t(1u << browser_FireFox)}.Bits);
  EXPECT_EQ(webtest::Listing(QFileInfo(places).absolutePath()), files);
  EXPECT_EQ(Db(ChromeHistory()).One(QStringLiteral("SELECT count(*) FROM urls")), QStringLiteral("0"));
}

}  // namespace
