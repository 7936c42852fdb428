// Single-category and full deletes on profiles as today's browsers leave them after a crash:
// a hot rollback journal beside a Chromium database, committed rows only in Firefox's
// write-ahead log, bookmarked and unbookmarked places. Every database must open sound
// afterwards and keep every committed row outside the chosen traces.
#include "browsers/nogui_IC2.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "testkit/browser_data.h"
#include "testkit/demo_system.h"
#include "testkit/sqlite_crash.h"
#include "tests/browsers/ic_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

using testkit::BrowserKind;
using testkit::TraceKind;

// Opens a database read-write, as its browser would (a hot journal is rolled back).
struct Db {
  explicit Db(const QString& path) { ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK; }
  ~Db() { sqlite3_close(db); }
  QStringList Column(const QString& sql) const {
    QStringList out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
      return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))};
    while (sqlite3_step(st) == SQLITE_ROW) {
      QStringList cells;
      for (int c = 0; c < sqlite3_column_count(st); ++c)
        cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
      out << cells.join(QLatin1Char('|'));
    }
    sqlite3_finalize(st);
    return out;
  }
  sqlite3* db = nullptr;
  bool ok = false;
};

bool IsDatabase(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Table → row count of every database below `root`, by path relative to it.
using Counts = QMap<QString, QMap<QString, qint64>>;
Counts CountAll(const QString& root) {
  Counts out;
  for (QDirIterator it(root + QStringLiteral("/Users"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next();
    if (path.endsWith(QLatin1String("-journal")) || path.endsWith(QLatin1String("-wal")) ||
        path.endsWith(QLatin1String("-shm")) || !IsDatabase(path))
      continue;
    Db db(path);
    auto& tables = out[path.mid(root.size())];
    for (const QString& t : db.Column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
      tables[t] = db.Column(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t)).value(0).toLongLong();
  }
  return out;
}

const QString kPlaces = QStringLiteral("/Users/Alex/AppData/Roaming/Mozilla/Firefox/Profiles/k3m9x2qa.default-release/places.sqlite");
const QString kWebData = QStringLiteral("/Users/Alex/AppData/Local/Google/Chrome/User Data/Default/Web Data");

const char* const kJournalWriter =
    "CREATE TABLE junk(x); "
    "INSERT INTO junk SELECT randomblob(2000) FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
    "WHERE i < 400) SELECT i FROM c); DELETE FROM autofill";
const char* const kWalWriter =
    "INSERT INTO moz_places(url, title, rev_host, guid, url_hash, foreign_count) VALUES "
    "('https://www.example.com/wal-only', 'Only in the log', 'moc.elpmaxe.www.', 'walonly00001', 7, 1); "
    "INSERT INTO moz_bookmarks(type, fk, parent, position, title, guid) VALUES "
    "(1, last_insert_rowid(), 3, 9, 'Saved before the crash', 'walbookmark1')";

class ICRealData : public ictest::DemoBrowsersSuite {
 protected:
  static void SetUpTestSuite() {
    DemoBrowsersSuite::SetUpTestSuite();
    const QString root = pristine_->path();
    // What every database holds once SQLite recovered the crash states: the rows a delete
    // must keep are measured against this.
    QTemporaryDir recovered;
    Copy(root, recovered.path());
    Crash(recovered.path());
    baseline_ = new Counts(CountAll(recovered.path()));
    bookmarks_ = new QStringList(Db(recovered.path() + kPlaces).Column(QStringLiteral("SELECT * FROM moz_bookmarks ORDER BY id")));
  }
  static void TearDownTestSuite() {
    DemoBrowsersSuite::TearDownTestSuite();
    delete baseline_;
    delete bookmarks_;
  }
  void TearDown() override {
    win::RegCloseAll();
    win::SetMachine({});
  }

  static void Copy(const QString& from, const QString& to) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}), 0);
  }
  // Chrome was killed inside a transaction on Web Data; Firefox after a commit that is only
  // in its log.
  static void Crash(const QString& root) {
    QString error;
    ASSERT_TRUE(testkit::LeaveHotJournal(root + kWebData, QLatin1String(kJournalWriter), &error)) << error.toStdString();
    ASSERT_TRUE(testkit::LeaveCommittedWal(root + kPlaces, QLatin1String(kWalWriter), &error)) << error.toStdString();
  }

  // A fresh crashed copy as the machine, run by Alex.
  QString Prepare(QTemporaryDir& dir) {
    Copy(pristine_->path(), dir.path());
    Crash(dir.path());
    win::RegCloseAll();
    win::SetMachine(win::MachineForFolder(dir.path(), {}, QStringLiteral("Alex")));
    InitAppTools2();
    return dir.path();
  }

  QStringList Disabled() const {
    QStringList out;
    for (const testkit::BuiltProfile& p : manifest_->profiles)
      if (p.disabled)
        out << p.windowsFolder;
    return out;
  }
  static inline Counts* baseline_ = nullptr;
  static inline QStringList* bookmarks_ = nullptr;
};

TEST_F(ICRealData, EachCategoryAndAllKeepEveryOtherCommittedRow) {
  const QStringList cookieTables = {QStringLiteral("moz_cookies"), QStringLiteral("cookies")};
  const QStringList historyTables = {QStringLiteral("moz_historyvisits"), QStringLiteral("moz_inputhistory"),
                                     QStringLiteral("moz_places"), QStringLiteral("moz_origins"),
                                     QStringLiteral("moz_places_metadata"), QStringLiteral("moz_annos")};
  struct Case {
    const char* name;
    TObjectType kind;
    QList<TraceKind> traces;   // manifest files that must be gone
    QStringList tables;        // tables whose rows may go
  };
  const Case cases[] = {
      {"cache", bo_Cache, {TraceKind::Cache}, {}},
      {"cookies", bo_Cookie, {TraceKind::Cookie, TraceKind::SiteData}, cookieTables},
      {"history", bo_History, {TraceKind::History}, historyTables},
      {"downloads", bo_DownloadHistory, {TraceKind::Downloads}, {QStringLiteral("moz_annos")}},
      {"form data", bo_FormData, {TraceKind::FormData}, {}},
      {"passwords", bo_Passwords, {TraceKind::Passwords}, {}},
      {"session", bo_Session, {TraceKind::Session}, {}},
      {"other", bo_Other, {TraceKind::Other}, {}},
      {"all",
       bo_Any,
       {TraceKind::Cache, TraceKind::Cookie, TraceKind::SiteData, TraceKind::History, TraceKind::Downloads,
        TraceKind::FormData, TraceKind::Passwords, TraceKind::Session, TraceKind::Other},
       cookieTables + historyTables},
  };
  QSet<QString> traceFiles;   // relative paths of every file the manifest lists as a trace
  for (const testkit::BuiltFile& f : manifest_->files)
    if (f.kind != TraceKind::None)
      traceFiles.insert(f.hostPath.mid(pristine_->path().size()));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString root = Prepare(dir);
    VTreeStore tree;
    ictest::BuildHeaders(tree);
    {
      TInternetCleaner2 ic(&tree);
      ic.FLAG_SEARCH_PROFILES_CHROME = true;
      ic.DisabledProfileFolders = Disabled();
      ic.Get_LocalPaths_forUser({});
      ic.Search(bt_Any, c.kind);
      EXPECT_FALSE(ic.Search_Incomplete);
      ic.DeleteChecked(VNode{}, bt_Any, bo_Any);
      EXPECT_EQ(ic.Stat_NotDeleted, 0u);
    }

    // The chosen traces are gone.
    for (const testkit::BuiltFile& f : manifest_->files) {
      if (f.user == QLatin1String("Alex") && c.traces.contains(f.kind) && !InDisabledProfile(f)) {
        EXPECT_FALSE(QFile::exists(root + f.hostPath.mid(pristine_->path().size()))) << f.hostPath.toStdString();
      }
    }

    // Every database left opens sound; its rows are those it had, but in the chosen tables.
    const Counts after = CountAll(root);
    for (auto db = baseline_->cbegin(); db != baseline_->cend(); ++db) {
      if (!after.contains(db.key())) {
        EXPECT_TRUE(traceFiles.contains(db.key())) << "database lost: " << db.key().toStdString();
        continue;
      }
      Db check(root + db.key());
      EXPECT_EQ(check.Column(QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")})
          << db.key().toStdString();
      EXPECT_EQ(check.Column(QStringLiteral("PRAGMA foreign_key_check")), QStringList()) << db.key().toStdString();
      const QMap<QString, qint64>& now = after[db.key()];
      EXPECT_EQ(now.keys(), db.value().keys()) << db.key().toStdString();
      for (auto t = db.value().cbegin(); t != db.value().cend(); ++t) {
        if (c.tables.contains(t.key()))
          EXPECT_LE(now.value(t.key()), t.value()) << db.key().toStdString() << " " << t.key().toStdString();
        else
          EXPECT_EQ(now.value(t.key()), t.value()) << db.key().toStdString() << " " << t.key().toStdString();
      }
    }

    // Bookmarks stay exactly, the one saved only in the log included; a history delete
    // leaves no address but those of bookmarks and of a download whose history stays, and
    // none with its visit data. With the download history gone too, the download's goes.
    Db places(root + kPlaces);
    EXPECT_EQ(places.Column(QStringLiteral("SELECT * FROM moz_bookmarks ORDER BY id")), *bookmarks_);
    EXPECT_TRUE(places.Column(QStringLiteral("SELECT title FROM moz_bookmarks")).contains(QStringLiteral("Saved before the crash")));
    if (c.kind == bo_History || c.kind == bo_Any) {
      const bool downloadsToo = c.kind == bo_Any;
      EXPECT_EQ(places.Column(QStringLiteral("SELECT url FROM moz_places WHERE id NOT IN (SELECT fk FROM moz_bookmarks WHERE fk IS NOT NULL)")),
                downloadsToo ? QStringList() : QStringList{QStringLiteral("https://example.com/page/0")});
      EXPECT_EQ(places.Column(QStringLiteral("SELECT count(*) FROM moz_places WHERE visit_count != 0 OR last_visit_date IS NOT NULL")),
                QStringList{QStringLiteral("0")});
      EXPECT_EQ(places.Column(QStringLiteral("SELECT count(*) FROM moz_places")),
                QStringList{downloadsToo ? QStringLiteral("3") : QStringLiteral("4")});
      EXPECT_EQ(places.Column(QStringLiteral("SELECT count(*) FROM moz_origins WHERE id NOT IN (SELECT origin_id FROM moz_places)")),
                QStringList{QStringLiteral("0")});
    }
    // The rolled-back transaction left nothing behind.
    Db web(root + kWebData);
    EXPECT_EQ(web.Column(QStringLiteral("SELECT count(*) FROM autofill")), QStringList{QStringLiteral("4")});
  }
}

TEST_F(ICRealData, AHotJournalOfAHeldDatabaseIsLeftAlone) {
  QTemporaryDir dir;
  const QString root = Prepare(dir);
  ictest::FileLockHolder browser(root + kWebData);
  ASSERT_TRUE(browser.ok());
  VTreeStore tree;
  ictest::BuildHeaders(tree);
  TInternetCleaner2 ic(&tree);
  ic.Get_LocalPaths_forUser({});
  ic.Search(bt_Chrome, bo_Cache);
  for (VNode n : ictest::Items(tree))
    EXPECT_FALSE(ictest::RecordOf(tree, n)->Name.endsWith(QLatin1String("-journal")) &&
                 ictest::RecordOf(tree, n)->Name.startsWith(QLatin1String("Web Data")));
  ic.DeleteChecked(VNode{}, bt_Any, bo_Any);
  EXPECT_GT(QFileInfo(root + kWebData + QStringLiteral("-journal")).size(), 0);
}

}  // namespace
