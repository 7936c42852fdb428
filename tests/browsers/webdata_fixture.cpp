/*
 * Provides the browser-data test fixture: a Db wrapper that opens SQLite files read-write and
 * turns query results into text lines, helpers that check a database's soundness and list a
 * folder's files, and WebDataMachine, which gives each test its own copy of the pristine demo
 * system. Fresh copies that system into a temporary folder, points the registry and machine layer
 * at it, and builds the browser profiles from it. The path helpers map manifest paths onto root_,
 * so they need Fresh to have run. Expected web-site rows come from the manifest and compare
 * against the rows read from a tree.
 */
#include "tests/browsers/webdata_fixture.h"

#include "browsers/nogui_WebSites.h"
#include "frame/lib/ProjectMessages.h"

#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace webtest {

// SQLite may hand back a handle even when opening fails, so it is closed and db is nulled; every
// later query then reports "error: not open".
Db::Db(const QString& path) {
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    db = nullptr;
  }
}

Db::~Db() { sqlite3_close(db); }

QStringList Db::Column(const QString& sql) const {
  QStringList out;
  sqlite3_stmt* st = nullptr;
  // A prepare failure yields a single "error: ..." line instead of rows, so a test comparing lists
  // shows the message.
  if (!db || sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
    return {QStringLiteral("error: ") + QString::fromUtf8(db ? sqlite3_errmsg(db) : "not open")};
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    QStringList cells;
    for (int c = 0; c < sqlite3_column_count(st); ++c)
      cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
    out << cells.join(QLatin1Char('|'));
  }
  // Any step result other than SQLITE_DONE adds an error line after the rows already read.
  if (rc != SQLITE_DONE)
    out << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
  sqlite3_finalize(st);
  return out;
}

QStringList Db::Content() const {
  QStringList out;
  for (const QString& t : Column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
    // Tables without rowid have a primary key to order by; the row text is enough for that.
    QStringList rows = Column(QStringLiteral("SELECT * FROM \"%1\"").arg(t));
    // Sorting the row text makes the listing independent of the order the table is scanned in.
    rows.sort();
    for (const QString& r : rows)
      out << t + QLatin1Char('|') + r;
  }
  return out;
}

QMap<QString, qint64> Db::Counts() const {
  QMap<QString, qint64> out;
  for (const QString& t : Column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
    out[t] = One(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t)).toLongLong();
  return out;
}

void ExpectSound(const QString& path) {
  Db db(path);
  // A sound file gives exactly the single row "ok" from integrity_check and no rows from
  // foreign_key_check.
  EXPECT_EQ(db.Column(QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")}) << path.toStdString();
  EXPECT_EQ(db.Column(QStringLiteral("PRAGMA foreign_key_check")), QStringList()) << path.toStdString();
}

QStringList Listing(const QString& folder) {
  QStringList out;
  for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
    out << QStringLiteral("%1 %2 %3").arg(fi.fileName()).arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch());
  return out;
}

void WebDataMachine::Fresh() {
  // State from any earlier copy is torn down first, so Fresh can run several times within one
  // test.
  TearDown();
  STOP_NOW = false;
  dir_ = std::make_unique<QTemporaryDir>();
  ASSERT_TRUE(dir_->isValid());
  root_ = dir_->path();
  // Copying "/." with -a brings hidden files too and keeps the file times that Listing compares.
  ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), pristine_->path() + QStringLiteral("/."), root_}), 0);
  // Registry handles are closed before the machine is swapped, so none stay open on the previous
  // copy.
  win::RegCloseAll();
  win::SetMachine(win::MachineForFolder(root_, QStringLiteral("Alex"), QStringLiteral("Alex")));
  Reg_Initialize();
  InitAppTools2();
  ConsoleUserSid = testkit::DemoAccounts().first().sid;
  BuildUserList();
  profiles_ = std::make_unique<TBrowserProfiles>(true);
}

void WebDataMachine::TearDown() {
  STOP_NOW = false;
  profiles_.reset();
  ConsoleUserSid.clear();
  win::RegCloseAll();
  win::SetMachine({});
}

// The pristine prefix is cut off by length and root_ is put in its place, so pristine/Users/Alex/x
// becomes root_/Users/Alex/x.
QString WebDataMachine::Here(const QString& pristinePath) const { return root_ + pristinePath.mid(pristine_->path().size()); }

QString WebDataMachine::ProfileFolder(testkit::BrowserKind browser, const QString& user, const QString& folder) const {
  for (const testkit::BuiltProfile& p : manifest_->profiles)
    if (p.browser == browser && p.user == user && p.folderName == folder)
      return Here(p.hostFolder);
  // No matching profile gives an empty folder, so callers build paths such as "/History".
  return {};
}

QString WebDataMachine::ChromeHistory(const QString& user, const QString& folder) const {
  return ProfileFolder(testkit::BrowserKind::Chrome, user, folder) + QStringLiteral("/History");
}

QString WebDataMachine::FirefoxFile(const QString& name, const QString& user, const QString& folder) const {
  return ProfileFolder(testkit::BrowserKind::Firefox, user, folder) + QLatin1Char('/') + name;
}

QStringList WebDataMachine::SiteRows(const VTreeStore& tree, bool visibleOnly) {
  QStringList out;
  // Only top-level sibling nodes are walked.
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    if (visibleOnly && !tree.IsVisible(n))
      continue;
    const auto* d = tree.GetNodeData<TWebSitesNodeData>(n);
    out << QStringLiteral("%1|%2|%3|%4|%5").arg(int(d->Browser)).arg(d->UserName, d->ProfileName, d->URL).arg(d->VisitCount);
  }
  out.sort();
  return out;
}

QStringList WebDataMachine::ExpectedSiteRows(const QString& user, bool hideLocal) const {
  QStringList out;
  for (const testkit::BuiltHistoryRow& r : manifest_->history) {
    const testkit::BuiltProfile* p = nullptr;
    for (const testkit::BuiltProfile& q : manifest_->profiles)
      if (q.browser == r.browser && q.user == r.user && q.folderName == r.profile)
        p = &q;
    // Rows of other users, of profiles not in the manifest, or of disabled profiles are skipped.
    if (r.user != user || !p || p->disabled)
      continue;
    QString url = r.url;
    // Bookmarked rows stay even with zero visits and carry the bookmark prefix; otherwise
    // unvisited rows, and file: URLs when hideLocal is set, are dropped.
    if (r.bookmarked)
      url = MESSAGE_WEBSITES_FF_BOOKMARK + QLatin1Char(' ') + url;
    else if (r.visits == 0 || (hideLocal && url.startsWith(QLatin1String("file:"))))
      continue;
    // Any kind other than Firefox or Chrome maps to browser_EdgeChrome.
    const TBrowser b = r.browser == testkit::BrowserKind::Firefox  ? browser_FireFox
                       : r.browser == testkit::BrowserKind::Chrome ? browser_Chrome
                                                                   : browser_EdgeChrome;
    out << QStringLiteral("%1|%2|%3|%4|%5").arg(int(b)).arg(r.user, p->displayName, url).arg(r.visits);
  }
  out.sort();
  return out;
}

QString WebDataMachine::Recovered() {
  recovered_ = std::make_unique<QTemporaryDir>();
  EXPECT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), root_ + QStringLiteral("/."), recovered_->path()}), 0);
  for (QDirIterator it(recovered_->path() + QStringLiteral("/Users"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next();
    QFile f(path);
    // Only files that begin with the 16-byte SQLite header are opened.
    if (f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16)) {
      Db db(path);
      // Opening the file read-write rolls back any hot journal, and the TRUNCATE checkpoint writes
      // the log into the main file and empties it.
      db.Column(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
  }
  return recovered_->path();
}

}  // namespace webtest
