#include "testkit/browser_data.h"
#include "testkit/browser_db.h"
#include "testkit/demo_system.h"
#include "testkit/hive_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

using testkit::BrowserKind;
using testkit::TraceKind;

QString One(sqlite3* db, const QString& sql) {
  sqlite3_stmt* st = nullptr;
  QString out;
  if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return out;
}

struct Db {
  explicit Db(const QString& path) {
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  }
  ~Db() { sqlite3_close(db); }
  sqlite3* db = nullptr;
};

// Names of the tables and indices a schema dump creates.
std::string Sorted(const QSet<QString>& names) {
  QStringList l(names.begin(), names.end());
  l.sort();
  return l.join(QLatin1Char(' ')).toStdString();
}

QSet<QString> SchemaObjects(const QString& sql) {
  QSet<QString> names;
  static const QRegularExpression re(
      QStringLiteral("CREATE\\s+(?:UNIQUE\\s+)?(?:TABLE|INDEX)\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?\"?(\\w+)"),
                                     QRegularExpression::CaseInsensitiveOption);
  for (auto it = re.globalMatch(sql); it.hasNext();)
    names.insert(it.next().captured(1));
  return names;
}

QSet<QString> DatabaseObjects(sqlite3* db) {
  QSet<QString> names;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE 'sqlite_autoindex%'",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    names.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
  sqlite3_finalize(st);
  return names;
}

TEST(BrowserSchemas, EveryDumpCreatesItsTablesAndIndices) {
  QTemporaryDir dir;
  QDirIterator it(testkit::BrowserSchemaDir(), {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
  int count = 0;
  while (it.hasNext()) {
    const QFileInfo fi(it.next());
    const auto family = fi.path().contains(QLatin1String("chromium")) ? testkit::SchemaFamily::Chromium
                                                                       : testkit::SchemaFamily::Firefox;
    const QString name = fi.completeBaseName();
    const QString path = dir.filePath(QString::number(++count));
    QString error;
    ASSERT_TRUE(testkit::CreateBrowserDatabase(path, family, name, &error)) << error.toStdString();
    Db db(path);
    QSet<QString> expected = SchemaObjects(testkit::BrowserSchemaSql(family, name));
    QSet<QString> got = DatabaseObjects(db.db);
    if (!expected.contains(QStringLiteral("sqlite_stat1")))
      got.remove(QStringLiteral("sqlite_stat1"));
    EXPECT_EQ(Sorted(got), Sorted(expected)) << name.toStdString();
    EXPECT_EQ(One(db.db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
  }
  EXPECT_EQ(count, 17);
}

TEST(BrowserDb, FillsRequiredColumnsAndBindsValuesAsGiven) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Cookies"));
  ASSERT_TRUE(testkit::CreateBrowserDatabase(path, testkit::SchemaFamily::Chromium, QStringLiteral("Cookies")));
  testkit::BrowserDb db(path);
  const qint64 id = db.insert(QStringLiteral("cookies"), {{QStringLiteral("creation_utc"), qint64(13350000000000001)},
                                                          {QStringLiteral("host_key"), QStringLiteral("x'y.example")},
                                                          {QStringLiteral("encrypted_value"), QByteArray("v10\x01", 4)}});
  ASSERT_GT(id, 0) << db.error().toStdString();
  Db check(path);
  EXPECT_EQ(One(check.db, QStringLiteral("SELECT typeof(creation_utc)||typeof(host_key)||typeof(encrypted_value)||typeof(name)||typeof(expires_utc) FROM cookies")),
            QStringLiteral("integertextblobtextinteger"));
  EXPECT_EQ(One(check.db, QStringLiteral("SELECT host_key FROM cookies")), QStringLiteral("x'y.example"));
  // A second row with the same unique key is refused, as the browser's index demands.
  EXPECT_LT(db.insert(QStringLiteral("cookies"), {{QStringLiteral("host_key"), QStringLiteral("x'y.example")}}), 0);
  EXPECT_LT(db.insert(QStringLiteral("no_such_table"), {}), 0);
}

class DemoBrowsers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    QString error;
    ASSERT_TRUE(testkit::BuildDemoSystem(dir_->path(), {}, &error)) << error.toStdString();
    // The same data once more into a fresh tree, this time with its manifest.
    root_ = dir_->filePath(QStringLiteral("c"));
    ASSERT_TRUE(testkit::BuildBrowserData(root_, testkit::DemoBrowserSpecs(), {}, &manifest_, &error))
        << error.toStdString();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static QTemporaryDir* dir_;
  static QString root_;
  static testkit::BrowserDataManifest manifest_;
};
QTemporaryDir* DemoBrowsers::dir_ = nullptr;
QString DemoBrowsers::root_;
testkit::BrowserDataManifest DemoBrowsers::manifest_;

TEST_F(DemoBrowsers, TheDemoSystemHoldsEveryBrowserOfBothAccounts) {
  for (const QString& p : {QStringLiteral("Users/Alex/AppData/Local/Google/Chrome/User Data/Local State"),
                           QStringLiteral("Users/Alex/AppData/Local/Microsoft/Edge/User Data/Default/History"),
                           QStringLiteral("Users/Alex/AppData/Roaming/Mozilla/Firefox/installs.ini"),
                           QStringLiteral("Users/Sam/AppData/Local/Google/Chrome/User Data/Default/Cookies"),
                           QStringLiteral("Users/Sam/AppData/Roaming/Mozilla/Firefox/profiles.ini")})
    EXPECT_TRUE(QFileInfo::exists(dir_->filePath(p))) << p.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dir_->filePath(QStringLiteral("Users/Sam/AppData/Local/Google/Chrome/User Data/Local State"))));
}

TEST_F(DemoBrowsers, EveryCategoryOfEveryBrowserHasData) {
  for (BrowserKind b : {BrowserKind::Firefox, BrowserKind::Chrome, BrowserKind::Edge}) {
    QList<TraceKind> kinds = {TraceKind::Cache, TraceKind::SiteData, TraceKind::History, TraceKind::Session, TraceKind::Other,
                              TraceKind::Passwords};
    kinds << (b == BrowserKind::Firefox ? TraceKind::FormData : TraceKind::Downloads);
    for (TraceKind k : kinds)
      EXPECT_FALSE(manifest_.filesOf(b, k).isEmpty()) << int(b) << " kind " << int(k);
  }
  for (const char* t : {"moz_cookies", "moz_historyvisits", "moz_inputhistory", "moz_annos", "moz_formhistory"})
    EXPECT_GT(manifest_.rowsOf(BrowserKind::Firefox, QLatin1String(t)), 0) << t;
  for (BrowserKind b : {BrowserKind::Chrome, BrowserKind::Edge})
    for (const char* t : {"cookies", "urls", "visits", "downloads", "keyword_search_terms", "autofill", "logins"})
      EXPECT_GT(manifest_.rowsOf(b, QLatin1String(t)), 0) << t;
}

TEST_F(DemoBrowsers, TheManifestMatchesTheDisk) {
  for (const testkit::BuiltFile& f : manifest_.files) {
    const QFileInfo fi(f.hostPath);
    ASSERT_TRUE(fi.isFile()) << f.hostPath.toStdString();
    EXPECT_EQ(fi.size(), f.size) << f.hostPath.toStdString();
    EXPECT_TRUE(f.hostPath.startsWith(root_ + QStringLiteral("/Users/") + f.user + QLatin1Char('/')));
    EXPECT_EQ(f.kind == TraceKind::SiteData, !f.site.isEmpty()) << f.hostPath.toStdString();
  }
  for (const testkit::BuiltTable& t : manifest_.tables) {
    Db db(t.database);
    EXPECT_EQ(One(db.db, QStringLiteral("SELECT COUNT(*) FROM ") + t.table).toLongLong(), t.rows)
        << t.database.toStdString() << " " << t.table.toStdString();
  }
  for (const testkit::BuiltCookie& c : manifest_.cookies) {
    Db db(c.database);
    const bool firefox = c.browser == BrowserKind::Firefox;
    const QString sql = firefox ? QStringLiteral("SELECT host||'|'||name||'|'||length(value)||'|'||creationTime FROM moz_cookies WHERE id=%1")
                                : QStringLiteral("SELECT host_key||'|'||name||'|'||(length(encrypted_value)-31)||'|'||creation_utc FROM cookies WHERE rowid=%1");
    EXPECT_EQ(One(db.db, sql.arg(c.rowid)), QStringLiteral("%1|%2|%3|%4").arg(c.host, c.name).arg(c.valueLength).arg(c.creationUtc));
  }
}

TEST_F(DemoBrowsers, EveryDatabaseIsSoundAndSideFilesSitBesideTheirDatabase) {
  QDirIterator it(root_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  int databases = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    if (f.read(16) != QByteArray("SQLite format 3\0", 16))
      continue;
    ++databases;
    Db db(path);
    EXPECT_EQ(One(db.db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << path.toStdString();
  }
  EXPECT_GT(databases, 60);
  for (const testkit::BuiltFile& f : manifest_.files) {
    if (!f.sqliteSideFile)
      continue;
    static const QRegularExpression side(QStringLiteral("-(wal|shm|journal)$"));
    QString base = f.hostPath;
    base.remove(side);
    EXPECT_TRUE(QFileInfo(base).isFile()) << f.hostPath.toStdString();
  }
}

TEST_F(DemoBrowsers, ProfileFilesNameTheProfiles) {
  const QString chrome = testkit::ChromiumUserDataFolder(root_, QStringLiteral("Alex"), BrowserKind::Chrome);
  QFile ls(chrome + QStringLiteral("/Local State"));
  ASSERT_TRUE(ls.open(QIODevice::ReadOnly));
  const QJsonObject cache = QJsonDocument::fromJson(ls.readAll()).object()[QStringLiteral("profile")].toObject()[QStringLiteral("info_cache")].toObject();
  EXPECT_EQ(cache[QStringLiteral("Profile 2")].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Jürgen"));

  QFile ini(testkit::FirefoxRoamingFolder(root_, QStringLiteral("Alex")) + QStringLiteral("/profiles.ini"));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray text = ini.readAll();
  EXPECT_TRUE(text.contains("Path=Profiles/k3m9x2qa.default-release\r\nDefault=1\r\n"));
  EXPECT_TRUE(text.contains("Name=default\r\nIsRelative=1\r\nPath=Profiles/p7w4n1zt.default\r\n"));

  for (const testkit::BuiltProfile& p : manifest_.profiles) {
    EXPECT_TRUE(QFileInfo(p.hostFolder).isDir()) << p.hostFolder.toStdString();
    std::uint32_t type = 0;
    QByteArray data;
    const bool stored = testkit::ReadHiveValue(root_ + QStringLiteral("/Windows/System32/config/SOFTWARE"),
                                               testkit::DisabledBrowserProfileKey(), p.windowsFolder, &type, &data);
    EXPECT_EQ(stored, p.disabled) << p.windowsFolder.toStdString();
    if (stored) {
      EXPECT_EQ(data, testkit::RegDword(1));
    }
  }
  EXPECT_EQ(manifest_.profiles.size(), 9);
}

TEST(BrowserProfileFiles, PreferencesStylesKeepTheJsonValid) {
  struct Case {
    testkit::PreferencesStyle style;
    QString name;
    QString expected;
    bool otherNameFirst;
  };
  const Case cases[] = {{testkit::PreferencesStyle::Compact, QStringLiteral("Work"), QStringLiteral("Work"), false},
                        {testkit::PreferencesStyle::ExtensionNameFirst, QStringLiteral("Work"), QStringLiteral("Work"), true},
                        {testkit::PreferencesStyle::Pretty, QStringLiteral("Jürgen \"J\""), QStringLiteral("Jürgen \"J\""), false},
                        {testkit::PreferencesStyle::EmptyName, QStringLiteral("Work"), QString(), false}};
  for (const Case& c : cases) {
    const QByteArray text = testkit::ChromiumPreferences(c.name, c.style);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << int(c.style);
    EXPECT_EQ(doc.object()[QStringLiteral("profile")].toObject()[QStringLiteral("name")].toString(), c.expected);
    const qsizetype first = text.indexOf(",\"name\":\"");
    EXPECT_EQ(first >= 0 && first < text.indexOf("\"profile\""), c.otherNameFirst) << int(c.style);
  }
}

TEST(LargeBrowserData, TotalsAreSpreadOverThreeUsersAndThreeBrowsers) {
  QTemporaryDir dir;
  testkit::LargeBrowserDataTotals totals;
  totals.cacheFiles = 902;
  totals.cookieRows = 455;
  totals.historyRows = 301;
  testkit::BrowserDataManifest m;
  QString error;
  ASSERT_TRUE(testkit::BuildLargeBrowserData(dir.path(), totals, &m, &error)) << error.toStdString();
  EXPECT_EQ(m.profiles.size(), 9);
  EXPECT_EQ(m.cookies.size(), 455);
  qint64 visits = 0;
  for (BrowserKind b : {BrowserKind::Firefox, BrowserKind::Chrome, BrowserKind::Edge})
    visits += m.rowsOf(b, b == BrowserKind::Firefox ? QStringLiteral("moz_historyvisits") : QStringLiteral("visits"));
  EXPECT_EQ(visits, 301);
  int entries = 0;
  for (const testkit::BuiltFile& f : m.files)
    entries += f.hostPath.contains(QLatin1String("/Cache_Data/f_")) || f.hostPath.contains(QLatin1String("/cache2/entries/"));
  EXPECT_EQ(entries, 902);
  QSet<QString> users;
  for (const testkit::BuiltProfile& p : m.profiles)
    users.insert(p.user);
  EXPECT_EQ(users.size(), 3);
}

}  // namespace
