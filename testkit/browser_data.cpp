#include "testkit/browser_data.h"

#include "testkit/browser_db.h"
#include "testkit/demo_system.h"
#include "testkit/hive_builder.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QSet>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace testkit {

QList<BuiltFile> BrowserDataManifest::filesOf(BrowserKind browser, TraceKind kind, const QString& user) const {
  QList<BuiltFile> out;
  for (const BuiltFile& f : files)
    if (f.browser == browser && f.kind == kind && (user.isEmpty() || f.user == user))
      out << f;
  return out;
}

qint64 BrowserDataManifest::rowsOf(BrowserKind browser, const QString& table, const QString& user) const {
  qint64 n = 0;
  for (const BuiltTable& t : tables)
    if (t.browser == browser && t.table == table && (user.isEmpty() || t.user == user))
      n += t.rows;
  return n;
}

namespace {

constexpr qint64 kChromiumNow = 13350000000000000;  // µs since 1601, January 2024
constexpr qint64 kUnixNowUs = 1705900000000000;     // µs since 1970, the same week

const char* const kCookieHosts[] = {".example.com",   "www.example.com",  ".shop.example.net", "mail.example.org",
                                    ".tracker.example", ".ads.example.net", "login.example.com", ".news.example.org"};
const char* const kCookieNames[] = {"sid", "_ga", "pref", "o'brien", "consent", "_gid", "token", "lang"};

QString Json(const QString& text) {
  QString s;
  for (QChar c : text) {
    if (c.unicode() < 0x20) {
      // Control characters only escaped, as JSON requires and the browsers write them.
      s += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
      s += QLatin1Char('\\');
    s += c;
  }
  return QLatin1Char('"') + s + QLatin1Char('"');
}

QString Hex(quint64 v, int width) { return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')); }

// Deterministic bytes that do not compress to nothing.
QByteArray Filler(qint64 size, quint32 seed, const QByteArray& head = {}) {
  QByteArray b = head.left(int(size));
  b.reserve(int(size));
  quint32 x = seed * 2654435761u + 12345u;
  while (b.size() < size) {
    x = x * 1103515245u + 12345u;
    b.append(char(x >> 24));
  }
  return b;
}

QByteArray Png(int seed) {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(QColor::fromHsv((seed * 47) % 360, 200, 220));
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return out;
}

// An .ico holding one PNG image (the form Windows Vista and later write).
QByteArray Ico(int seed) {
  const QByteArray png = Png(seed);
  QByteArray b;
  auto u16 = [&b](quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
  auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)); u16(quint16(v >> 16)); };
  u16(0); u16(1); u16(1);
  b.append(char(16)).append(char(16)).append(char(0)).append(char(0));
  u16(1); u16(32); u32(quint32(png.size())); u32(22);
  return b + png;
}

QByteArray LevelDbCurrent() { return "MANIFEST-000001\n"; }

struct Writer {
  QString root;
  BrowserDataManifest* manifest = nullptr;
  QString error;
  QSet<QString> dirs;
  // What the files written next belong to.
  BrowserKind browser = BrowserKind::Chrome;
  QString user;
  QString profile;

  bool ok() const { return error.isEmpty(); }

  bool dir(const QString& path) {
    if (dirs.contains(path))
      return true;
    if (!QDir().mkpath(path)) {
      error = QStringLiteral("cannot create %1").arg(path);
      return false;
    }
    dirs.insert(path);
    return true;
  }

  bool put(const QString& path, const QByteArray& data, TraceKind kind, const QString& site = {},
           bool side = false) {
    if (!ok())
      return false;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (!dir(path.left(slash)))
      return false;
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f || (data.size() && std::fwrite(data.constData(), 1, size_t(data.size()), f) != size_t(data.size()))) {
      if (f)
        std::fclose(f);
      error = QStringLiteral("cannot write %1").arg(path);
      return false;
    }
    std::fclose(f);
    if (manifest)
      manifest->files << BuiltFile{browser, user, profile, kind, path, data.size(), site, side};
    return true;
  }

  // A file made by another step (a database): listed as it is now on disk.
  void list(const QString& path, TraceKind kind, bool side = false) {
    if (manifest && ok())
      manifest->files << BuiltFile{browser, user, profile, kind, path, QFileInfo(path).size(), {}, side};
  }

  void table(const QString& database, const QString& name, qint64 rows) {
    if (manifest)
      manifest->tables << BuiltTable{browser, user, profile, database, name, rows};
  }

  void historyRow(const QString& database, qint64 id, const QString& url, const QString& title, int visits,
                  bool bookmarked = false) {
    if (manifest)
      manifest->history << BuiltHistoryRow{browser, user, profile, database, id, url, title, visits, bookmarked};
  }

  void searchTerm(const QString& source, const QString& term, qint64 urlId = 0) {
    if (manifest)
      manifest->searchTerms << BuiltSearchTerm{browser, user, profile, source, term, urlId};
  }

  bool levelDb(const QString& folder, TraceKind kind, quint32 seed, const QString& site = {}) {
    return put(folder + QStringLiteral("/CURRENT"), LevelDbCurrent(), kind, site) &&
           put(folder + QStringLiteral("/LOCK"), {}, kind, site) &&
           put(folder + QStringLiteral("/LOG"),
               "2024/01/22-10:15:03.512 3a1c Reusing MANIFEST " + QFile::encodeName(folder) + "/MANIFEST-000001\n",
               kind, site) &&
           put(folder + QStringLiteral("/MANIFEST-000001"), Filler(41, seed, QByteArray("V\x8a\x01\x1a", 4)), kind, site) &&
           put(folder + QStringLiteral("/000003.log"), Filler(180 + seed % 900, seed + 1), kind, site);
  }

  bool database(const QString& path, SchemaFamily family, const QString& schema) {
    if (!ok())
      return false;
    QString e;
    if (!CreateBrowserDatabase(path, family, schema, &e))
      error = e;
    dirs.insert(QFileInfo(path).absolutePath());
    return ok();
  }

  // A small database of a format no schema dump covers, created with its own statements.
  bool sqlite(const QString& path, const char* sql, TraceKind kind, const QString& site = {}, bool listed = true) {
    if (!ok() || !dir(QFileInfo(path).absolutePath()))
      return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_close(db);
    if (listed && manifest && ok())
      manifest->files << BuiltFile{browser, user, profile, kind, path, QFileInfo(path).size(), site, false};
    return ok();
  }

  // A database from its schema holding `rows` (table, row), each table's count in the
  // manifest, and the file listed as `kind` unless that is None.
  bool filled(const QString& path, SchemaFamily family, const QString& schema,
              const QList<std::pair<QString, Row>>& rows, TraceKind kind) {
    if (!database(path, family, schema))
      return false;
    BrowserDb db(path);
    QMap<QString, qint64> counts;
    if (!db.begin())
      return fail(db);
    for (const auto& [name, row] : rows) {
      if (db.insert(name, row) < 0)
        return fail(db);
      ++counts[name];
    }
    if (!db.commit())
      return fail(db);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
      table(path, it.key(), it.value());
    if (kind != TraceKind::None)
      list(path, kind);
    return true;
  }

  bool fail(const BrowserDb& db) {
    if (ok())
      error = db.error();
    return false;
  }
};

QString WindowsHome(const QString& user) { return QStringLiteral("C:\\Users\\") + user; }

QString ChromiumSubPath(BrowserKind browser) {
  return browser == BrowserKind::Edge ? QStringLiteral("Microsoft/Edge/User Data")
                                      : QStringLiteral("Google/Chrome/User Data");
}

QByteArray EncryptedBlob(int length, quint32 seed) {
  // "v10", a 12-byte nonce, ciphertext and a 16-byte tag: the layout, never a real secret.
  return QByteArray("v10") + Filler(12 + length + 16, seed);
}

// ---- Chromium -------------------------------------------------------------------------

struct CookieFacts {
  int index;
  QString host;
  QString name;
  int valueLength;
  qint64 created;
};

// Cookie rows over a few hosts; names repeat with a number so the unique index holds.
bool Cookies(Writer& w, const QString& path, SchemaFamily family, const QString& schema, const QString& table, int rows,
             const std::function<qint64(int)>& created, const std::function<Row(const CookieFacts&)>& row,
             const QList<Row>& meta = {}) {
  if (!w.database(path, family, schema))
    return false;
  BrowserDb db(path);
  if (!db.ok() || !db.begin())
    return w.fail(db);
  for (const Row& m : meta)
    db.insert(QStringLiteral("meta"), m);
  for (int i = 0; i < rows; ++i) {
    CookieFacts f{i, QLatin1String(kCookieHosts[i % 8]), QLatin1String(kCookieNames[i % 8]), 5 + (i * 7) % 40, created(i)};
    if (i >= 8)
      f.name += QLatin1Char('_') + QString::number(i);
    const qint64 rowid = db.insert(table, row(f));
    if (rowid < 0)
      return w.fail(db);
    if (w.manifest)
      w.manifest->cookies << BuiltCookie{w.browser, w.user, w.profile, path, rowid, f.host, f.name, f.valueLength, f.created};
  }
  if (!db.commit())
    return w.fail(db);
  w.table(path, table, rows);
  return true;
}

bool ChromiumCookies(Writer& w, const QString& path, int rows, quint32 seed) {
  // Each row 1000 + i µs after the one before, but rows 1 and 2 share one creation time:
  // creation_utc alone is no key.
  auto created = [seed](int i) {
    return kChromiumNow - qint64(seed) * 1000000 + 1000 * qint64(i + 1) + qint64(i) * (i + 1) / 2 - (i >= 2 ? 1002 : 0);
  };
  auto row = [seed](const CookieFacts& f) -> Row {
    const int i = f.index;
    const qint64 created = f.created;
    const QString& host = f.host;
    const QString& name = f.name;
    const int valueLength = f.valueLength;
    return {{QStringLiteral("creation_utc"), created},
            {QStringLiteral("host_key"), host},
            {QStringLiteral("top_frame_site_key"), QString(QLatin1String(""))},
            {QStringLiteral("name"), name},
            {QStringLiteral("value"), QString(QLatin1String(""))},
            {QStringLiteral("encrypted_value"), EncryptedBlob(valueLength, seed + quint32(i))},
            {QStringLiteral("path"), QStringLiteral("/")},
            {QStringLiteral("expires_utc"), created + 34560000000000},
            {QStringLiteral("is_secure"), 1},
            {QStringLiteral("is_httponly"), i % 2},
            {QStringLiteral("last_access_utc"), created + 5000000},
            {QStringLiteral("has_expires"), 1},
            {QStringLiteral("is_persistent"), 1},
            {QStringLiteral("priority"), 1},
            {QStringLiteral("samesite"), i % 3 - 1},
            {QStringLiteral("source_scheme"), 2},
            {QStringLiteral("source_port"), 443},
            {QStringLiteral("last_update_utc"), created},
            {QStringLiteral("source_type"), 0},
            {QStringLiteral("has_cross_site_ancestor"), 0}};
  };
  return Cookies(w, path, SchemaFamily::Chromium, QStringLiteral("Cookies"), QStringLiteral("cookies"), rows, created, row,
                 {{{QStringLiteral("key"), QStringLiteral("version")}, {QStringLiteral("value"), QStringLiteral("24")}},
                  {{QStringLiteral("key"), QStringLiteral("last_compatible_version")}, {QStringLiteral("value"), QStringLiteral("24")}}});
}

bool ChromiumHistory(Writer& w, const QString& path, int visits, const QString& user, quint32 seed, bool cases) {
  if (!w.database(path, SchemaFamily::Chromium, QStringLiteral("History")))
    return false;
  BrowserDb db(path);
  if (!db.ok() || !db.begin())
    return w.fail(db);
  db.insert(QStringLiteral("meta"), {{QStringLiteral("key"), QStringLiteral("version")}, {QStringLiteral("value"), QStringLiteral("70")}});
  db.insert(QStringLiteral("meta"), {{QStringLiteral("key"), QStringLiteral("last_compatible_version")}, {QStringLiteral("value"), QStringLiteral("16")}});
  int urls = 0;
  auto url = [&](const QString& address, const QString& title, int count, qint64 time) {
    if (db.insert(QStringLiteral("urls"), {{QStringLiteral("url"), address},
                                           {QStringLiteral("title"), title},
                                           {QStringLiteral("visit_count"), count},
                                           {QStringLiteral("typed_count"), urls % 3 == 0 ? 1 : 0},
                                           {QStringLiteral("last_visit_time"), time},
                                           {QStringLiteral("hidden"), 0}}) < 0)
      return false;
    ++urls;
    w.historyRow(path, urls, address, title, count);
    return true;
  };
  for (int i = 0; i < (visits + 1) / 2; ++i) {
    const QString host = QLatin1String(kCookieHosts[i % 8]).mid(QLatin1String(kCookieHosts[i % 8]).startsWith(QLatin1Char('.')) ? 1 : 0);
    if (!url(QStringLiteral("https://%1/page/%2").arg(host).arg(i), QStringLiteral("Page %1 of %2").arg(i).arg(host), 2,
             kChromiumNow + qint64(i) * 60000000))
      return w.fail(db);
  }
  int visitRows = 0;
  auto visit = [&](int urlId, qint64 time) {
    ++visitRows;
    return db.insert(QStringLiteral("visits"), {{QStringLiteral("url"), urlId},
                                                {QStringLiteral("visit_time"), time},
                                                {QStringLiteral("from_visit"), 0},
                                                {QStringLiteral("transition"), 805306368},
                                                {QStringLiteral("segment_id"), 0},
                                                {QStringLiteral("visit_duration"), 4000000}}) >= 0;
  };
  for (int i = 0; i < visits; ++i)
    if (!visit(i / 2 + 1, kChromiumNow + qint64(i) * 30000000))
      return w.fail(db);
  struct Term {
    QString term;
    qint64 urlId;
  };
  QList<Term> terms;
  if (urls >= 1)
    terms << Term{QStringLiteral("weather"), 1};
  if (urls >= 2)
    terms << Term{QStringLiteral("Train Times"), 2};
  if (cases) {
    // An address never visited, a local file, one without a path, the same term on a second
    // result page and in another spelling.
    const qint64 t = kChromiumNow + qint64(urls) * 60000000;
    const struct {
      QString url;
      QString title;
      int visits;
    } odd[] = {{QStringLiteral("https://www.example.com/never-visited"), QStringLiteral("Never visited"), 0},
               {QStringLiteral("file:///C:/Users/%1/Documents/plan.html").arg(user), QStringLiteral("plan.html"), 1},
               {QStringLiteral("https://news.example.org"), QString(), 1},
               {QStringLiteral("https://search.example.net/search?q=weather&page=2"), QStringLiteral("weather - Search"), 3},
               {QStringLiteral("https://search.example.net/search?q=Weather"), QStringLiteral("Weather - Search"), 1}};
    for (int i = 0; i < 5; ++i) {
      if (!url(odd[i].url, odd[i].title, odd[i].visits, odd[i].visits ? t + i * 1000000 : 0))
        return w.fail(db);
      for (int v = 0; v < odd[i].visits; ++v)
        if (!visit(urls, t + i * 1000000 - v))
          return w.fail(db);
    }
    terms << Term{QStringLiteral("weather"), urls - 1} << Term{QStringLiteral(" Weather"), urls}
          << Term{QStringLiteral("old search"), 999999};
  }
  for (const Term& term : terms) {
    db.insert(QStringLiteral("keyword_search_terms"), {{QStringLiteral("keyword_id"), 2},
                                                       {QStringLiteral("url_id"), term.urlId},
                                                       {QStringLiteral("term"), term.term},
                                                       {QStringLiteral("normalized_term"), term.term.trimmed().toLower()}});
    w.searchTerm(QStringLiteral("keyword_search_terms"), term.term, term.urlId);
  }
  const char* const files[] = {"report.pdf", "setup.exe"};
  for (int i = 0; i < 2; ++i) {
    const QString target = WindowsHome(user) + QStringLiteral("\\Downloads\\") + QLatin1String(files[i]);
    const qint64 bytes = 48213 + i * 1000000;
    if (db.insert(QStringLiteral("downloads"),
                  {{QStringLiteral("id"), i + 1},
                   {QStringLiteral("guid"), QStringLiteral("6f2b9c1e-4a7d-4e0b-9d3a-%1").arg(Hex(seed * 16 + quint32(i), 12))},
                   {QStringLiteral("current_path"), target},
                   {QStringLiteral("target_path"), target},
                   {QStringLiteral("start_time"), kChromiumNow + i * 1000000},
                   {QStringLiteral("received_bytes"), bytes},
                   {QStringLiteral("total_bytes"), bytes},
                   {QStringLiteral("state"), 1},
                   {QStringLiteral("hash"), QByteArray()},
                   {QStringLiteral("end_time"), kChromiumNow + i * 1000000 + 2000000},
                   {QStringLiteral("opened"), i},
                   {QStringLiteral("last_access_time"), kChromiumNow + i * 1000000 + 3000000},
                   {QStringLiteral("referrer"), QStringLiteral("https://www.example.com/")},
                   {QStringLiteral("site_url"), QStringLiteral("https://www.example.com/")},
                   {QStringLiteral("tab_url"), QStringLiteral("https://www.example.com/downloads")},
                   {QStringLiteral("mime_type"), i ? QStringLiteral("application/x-msdownload") : QStringLiteral("application/pdf")},
                   {QStringLiteral("original_mime_type"), i ? QStringLiteral("application/x-msdownload") : QStringLiteral("application/pdf")}}) < 0)
      return w.fail(db);
    db.insert(QStringLiteral("downloads_url_chains"), {{QStringLiteral("id"), i + 1},
                                                       {QStringLiteral("chain_index"), 0},
                                                       {QStringLiteral("url"), QStringLiteral("https://www.example.com/files/") + QLatin1String(files[i])}});
  }
  if (!db.ok() || !db.commit())
    return w.fail(db);
  w.table(path, QStringLiteral("urls"), urls);
  w.table(path, QStringLiteral("visits"), visitRows);
  w.table(path, QStringLiteral("keyword_search_terms"), terms.size());
  w.table(path, QStringLiteral("downloads"), 2);
  w.list(path, TraceKind::History);
  return true;
}

bool ChromiumSmallDatabases(Writer& w, const QString& u, const QString& user, quint32 seed) {
  const SchemaFamily F = SchemaFamily::Chromium;
  // Saved passwords with dummy encrypted blobs.
  QList<std::pair<QString, Row>> logins;
  const char* const sites[] = {"https://login.example.com/", "https://mail.example.org/"};
  for (int i = 0; i < 2; ++i)
    logins.push_back({QStringLiteral("logins"),
                      {{QStringLiteral("origin_url"), QLatin1String(sites[i]) + QStringLiteral("signin")},
                       {QStringLiteral("action_url"), QLatin1String(sites[i]) + QStringLiteral("session")},
                       {QStringLiteral("username_element"), QStringLiteral("email")},
                       {QStringLiteral("username_value"), user.toLower() + QStringLiteral("@example.com")},
                       {QStringLiteral("password_element"), QStringLiteral("password")},
                       {QStringLiteral("password_value"), EncryptedBlob(12, seed + quint32(i))},
                       {QStringLiteral("signon_realm"), QLatin1String(sites[i])},
                       {QStringLiteral("date_created"), kChromiumNow - 86400000000LL * (i + 1)},
                       {QStringLiteral("blacklisted_by_user"), 0},
                       {QStringLiteral("scheme"), 0},
                       {QStringLiteral("times_used"), 3},
                       {QStringLiteral("date_last_used"), kChromiumNow}}});
  QList<std::pair<QString, Row>> forms;
  const char* const fields[][2] = {{"email", "someone@example.com"}, {"q", "weather tomorrow"},
                                   {"city", "Springfield"}, {"name", "A. Person"}};
  for (int i = 0; i < 4; ++i)
    forms.push_back({QStringLiteral("autofill"),
                     {{QStringLiteral("name"), QLatin1String(fields[i][0])},
                      {QStringLiteral("value"), QLatin1String(fields[i][1])},
                      {QStringLiteral("value_lower"), QString(QLatin1String(fields[i][1])).toLower()},
                      {QStringLiteral("date_created"), 1705900000 - i * 86400},
                      {QStringLiteral("date_last_used"), 1705900000},
                      {QStringLiteral("count"), i + 1}}});
  QList<std::pair<QString, Row>> top;
  for (int i = 0; i < 3; ++i)
    top.push_back({QStringLiteral("top_sites"), {{QStringLiteral("url"), QStringLiteral("https://www.example.com/%1").arg(i)},
                                                 {QStringLiteral("url_rank"), i},
                                                 {QStringLiteral("title"), QStringLiteral("Example %1").arg(i)}}});
  return w.filled(u + QStringLiteral("/Login Data"), F, QStringLiteral("Login Data"), logins, TraceKind::Passwords) &&
         w.filled(u + QStringLiteral("/Login Data For Account"), F, QStringLiteral("Login Data"), {}, TraceKind::None) &&
         w.filled(u + QStringLiteral("/Web Data"), F, QStringLiteral("Web Data"), forms, TraceKind::None) &&
         w.filled(u + QStringLiteral("/Top Sites"), F, QStringLiteral("Top Sites"), top, TraceKind::History) &&
         w.filled(u + QStringLiteral("/Network Action Predictor"), F, QStringLiteral("Network Action Predictor"), {},
                  TraceKind::History) &&
         w.filled(u + QStringLiteral("/Favicons"), F, QStringLiteral("Favicons"), {}, TraceKind::None) &&
         w.filled(u + QStringLiteral("/Shortcuts"), F, QStringLiteral("Shortcuts"), {}, TraceKind::None);
}

bool ChromiumProfile(Writer& w, const QString& userData, const BrowserProfileSpec& setup, const BrowserDataSizes& sizes,
                     int index, quint32 seed) {
  const QString u = userData + QLatin1Char('/') + setup.folder;
  const TraceKind C = TraceKind::Cache;
  w.profile = setup.folder;
  if (!w.put(u + QStringLiteral("/Preferences"), ChromiumPreferences(setup.displayName, setup.preferences), TraceKind::None) ||
      !w.put(u + QStringLiteral("/Secure Preferences"), "{\"extensions\":{\"settings\":{}},\"protection\":{\"macs\":{}}}", TraceKind::None) ||
      !w.put(u + QStringLiteral("/Bookmarks"), "{\n   \"checksum\": \"0\",\n   \"roots\": {\n   },\n   \"version\": 1\n}\n", TraceKind::None))
    return false;
  // Caches.
  const QString cd = u + QStringLiteral("/Cache/Cache_Data");
  w.put(cd + QStringLiteral("/index"), Filler(16400, seed, QByteArray("\xc3\xca\x03\xc1", 4)), C);
  for (int i = 0; i < 4; ++i)
    w.put(cd + QStringLiteral("/data_%1").arg(i), Filler(8192 + i * 1024, seed + quint32(i), QByteArray("\xc3\xca\x04\xc1", 4)), C);
  for (int i = 0; i < sizes.cacheFiles && w.ok(); ++i) {
    const QByteArray key = QStringLiteral("1/0/_dk_https://example.com https://example.com https://www.example.com/img/%1.png")
                               .arg(i).toUtf8();
    w.put(cd + QStringLiteral("/f_%1").arg(Hex(quint64(i + 1), 6)),
          Filler(200 + (i * 37) % 4000, seed + quint32(i), QByteArray("\x30\x5c\x72\xa7\x1b\x6d\xfb\xfc", 8) + key), C);
  }
  for (const char* sub : {"js", "wasm"}) {
    const QString cc = u + QStringLiteral("/Code Cache/") + QLatin1String(sub);
    w.put(cc + QStringLiteral("/index"), Filler(24, seed), C);
    w.put(cc + QStringLiteral("/index-dir/the-real-index"), Filler(96, seed + 1), C);
  }
  w.put(u + QStringLiteral("/Code Cache/js/%1_0").arg(Hex(0x9c3f5a2e11d40b7bULL + seed, 16)), Filler(1834, seed), C);
  w.put(u + QStringLiteral("/GPUCache/index"), Filler(16400, seed + 3, QByteArray("\xc3\xca\x03\xc1", 4)), C);
  for (int i = 0; i < 4; ++i)
    w.put(u + QStringLiteral("/GPUCache/data_%1").arg(i), Filler(8192, seed + 4 + quint32(i), QByteArray("\xc3\xca\x04\xc1", 4)), C);
  const QString sw = u + QStringLiteral("/Service Worker");
  w.levelDb(sw + QStringLiteral("/Database"), C, seed + 5);
  w.put(sw + QStringLiteral("/ScriptCache/index"), Filler(24, seed), C);
  w.put(sw + QStringLiteral("/ScriptCache/2cc80dabc69f58b6_0"), Filler(5120, seed + 6), C);
  const QString cs = sw + QStringLiteral("/CacheStorage/") + Hex(0x5e1d3b2a7c9f4e60ULL + seed, 16) + Hex(0x1a2b3c4d5e6f7081ULL, 16) + QStringLiteral("a1b2c3d4");
  w.put(cs + QStringLiteral("/index.txt"), Filler(120, seed + 7), C);
  w.put(cs + QStringLiteral("/2f9b4c7e-8d1a-4f3e-b6c5-0a9d8e7f6c5b/index"), Filler(24, seed + 8), C);
  w.put(cs + QStringLiteral("/2f9b4c7e-8d1a-4f3e-b6c5-0a9d8e7f6c5b/a3c0f91e2b7d4e68_0"), Filler(3321, seed + 9), C);
  w.levelDb(u + QStringLiteral("/File System/Origins"), C, seed + 10);
  w.put(u + QStringLiteral("/File System/000/t/00/00000001"), Filler(777, seed + 11), C);
  w.levelDb(u + QStringLiteral("/Platform Notifications"), C, seed + 12);
  const QString ext = u + QStringLiteral("/Storage/ext/ghbmnnjooekpmoecnnnilnnbdlolhkhi/def");
  w.put(ext + QStringLiteral("/GPUCache/index"), Filler(1024, seed + 13), C);
  w.put(ext + QStringLiteral("/GPUCache/data_0"), Filler(8192, seed + 14), C);
  w.put(ext + QStringLiteral("/Code Cache/js/index"), Filler(24, seed + 15), C);
  w.put(u + QStringLiteral("/Network/TransportSecurity~RF%1.TMP").arg(Hex(0x3b5f + seed, 4)), Filler(610, seed + 16), C);
  if (w.browser == BrowserKind::Edge)
    w.levelDb(u + QStringLiteral("/EdgeCoupons/coupons_data.db"), C, seed + 17);
  if (index == 0 && w.browser == BrowserKind::Chrome) {
    // A profile that still holds the older Local Storage files beside the LevelDB one.
    const QString ls = u + QStringLiteral("/Local Storage/https_www.example.org_0.localstorage");
    w.sqlite(ls, "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);"
                 "INSERT INTO ItemTable VALUES ('theme', 'dark');", C);
    w.put(ls + QStringLiteral("-journal"), {}, C, {}, true);
  }
  w.levelDb(u + QStringLiteral("/Local Storage/leveldb"), C, seed + 18);
  w.put(u + QStringLiteral("/Network/Network Persistent State"), "{\"net\":{\"http_server_properties\":{\"servers\":[],\"version\":5}}}", TraceKind::None);
  w.put(u + QStringLiteral("/Network/TransportSecurity"), "{\"sts\":[],\"version\":2}", TraceKind::None);
  if (!w.ok())
    return false;
  // Cookies: rows, and site data in IndexedDB.
  const QString cookies = setup.legacyCookies ? u + QStringLiteral("/Cookies") : u + QStringLiteral("/Network/Cookies");
  if (!ChromiumCookies(w, cookies, sizes.cookieRows, seed))
    return false;
  const QString idb = u + QStringLiteral("/IndexedDB/");
  w.levelDb(idb + QStringLiteral("https_www.example.com_0.indexeddb.leveldb"), TraceKind::SiteData, seed + 19,
            QStringLiteral("www.example.com"));
  w.put(idb + QStringLiteral("https_mail.example.org_0.indexeddb.blob/1/00/3"), Filler(2048, seed + 20), TraceKind::SiteData,
        QStringLiteral("mail.example.org"));
  w.levelDb(idb + QStringLiteral("chrome-extension_ghbmnnjooekpmoecnnnilnnbdlolhkhi_0.indexeddb.leveldb"), TraceKind::None,
            seed + 21);
  // History and downloads.
  if (!ChromiumHistory(w, u + QStringLiteral("/History"), sizes.historyRows, w.user, seed, sizes.historyCases))
    return false;
  w.put(u + QStringLiteral("/Visited Links"), Filler(16400, seed + 22, QByteArray("VLnk\x03\x00\x00\x00", 8)), TraceKind::History);
  w.put(u + QStringLiteral("/JumpListIconsMostVisited/%1.ico").arg(Hex(0x7d2a91c4ULL + seed, 8)), Ico(int(seed)), TraceKind::History);
  w.put(u + QStringLiteral("/JumpListIconsRecentClosed/%1.ico").arg(Hex(0x1c8e40f3ULL + seed, 8)), Ico(int(seed) + 1), TraceKind::History);
  w.put(u + QStringLiteral("/DownloadMetadata"), Filler(96, seed + 23, QByteArray("\x08\x01\x12", 3)), TraceKind::Downloads);
  if (!ChromiumSmallDatabases(w, u, w.user, seed))
    return false;
  // Sessions.
  const QString stamp = QString::number(kChromiumNow + seed);
  w.put(u + QStringLiteral("/Sessions/Session_") + stamp, Filler(4096, seed + 24, QByteArray("SNSS\x03\x00\x00\x00", 8)), TraceKind::Session);
  w.put(u + QStringLiteral("/Sessions/Tabs_") + stamp, Filler(512, seed + 25, QByteArray("SNSS\x03\x00\x00\x00", 8)), TraceKind::Session);
  // Today's browsers keep the session files encrypted beside the older folder.
  w.put(u + QStringLiteral("/Sessions_Encrypted/Session_") + stamp, Filler(4128, seed + 28), TraceKind::Session);
  w.put(u + QStringLiteral("/Sessions_Encrypted/Tabs_") + stamp, Filler(544, seed + 29), TraceKind::Session);
  w.levelDb(u + QStringLiteral("/Session Storage"), TraceKind::Session, seed + 26);
  w.levelDb(u + QStringLiteral("/Extension State"), TraceKind::Session, seed + 27);
  return w.ok();
}

bool ChromiumBrowser(Writer& w, const QString& userData, const BrowserSpec& setup,
                     const std::function<BrowserDataSizes(int)>& sizes, int& counter) {
  w.profile.clear();
  const TraceKind C = TraceKind::Cache;
  if (setup.localState) {
    QList<LocalStateMember> members;
    for (const BrowserProfileSpec& p : setup.profiles)
      members << LocalStateMember{p.folder, p.displayName};
    w.put(userData + QStringLiteral("/Local State"), ChromiumLocalState(members), TraceKind::None);
  }
  w.put(userData + QStringLiteral("/Last Version"), "120.0.6099.130", TraceKind::None);
  const quint32 seed = quint32(counter) * 101u + 7u;
  for (const char* f : {"ShaderCache/GPUCache", "GrShaderCache/GPUCache"}) {
    w.put(userData + QLatin1Char('/') + QLatin1String(f) + QStringLiteral("/index"), Filler(16400, seed, QByteArray("\xc3\xca\x03\xc1", 4)), C);
    w.put(userData + QLatin1Char('/') + QLatin1String(f) + QStringLiteral("/data_0"), Filler(8192, seed + 1, QByteArray("\xc3\xca\x04\xc1", 4)), C);
  }
  w.put(userData + QStringLiteral("/System Profile/Code Cache/js/index"), Filler(24, seed + 2), C);
  const QString sets = userData + QStringLiteral("/first_party_sets.db");
  w.sqlite(sets, "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);"
                 "INSERT INTO meta VALUES ('version', '1');", TraceKind::None);
  w.put(sets + QStringLiteral("-journal"), {}, C, {}, true);
  if (w.browser == BrowserKind::Edge)
  {
    w.sqlite(userData + QStringLiteral("/Nurturing/campaign_history"),
             "CREATE TABLE campaigns (id INTEGER PRIMARY KEY, name TEXT NOT NULL, shown_utc INTEGER NOT NULL);", TraceKind::None);
    w.put(userData + QStringLiteral("/Nurturing/campaign_history-journal"), {}, C, {}, true);
  }
  w.put(userData + QStringLiteral("/BrowserMetrics/BrowserMetrics-65AE2C71-1F40.pma"), Filler(8192, seed + 3), TraceKind::Other);
  w.put(userData + QStringLiteral("/BrowserMetrics-spare.pma"), Filler(8192, seed + 4), TraceKind::Other);
  w.put(userData + QStringLiteral("/CrashpadMetrics-active.pma"), Filler(8192, seed + 5), TraceKind::Other);
  if (!w.ok())
    return false;
  for (int i = 0; i < setup.profiles.size(); ++i) {
    if (!ChromiumProfile(w, userData, setup.profiles[i], sizes(counter), i, quint32(counter) * 1000u + 11u))
      return false;
    ++counter;
  }
  return true;
}

// ---- Firefox --------------------------------------------------------------------------

QString RevHost(const QString& host) {
  QString r;
  for (auto it = host.crbegin(); it != host.crend(); ++it)
    r += *it;
  return r + QLatin1Char('.');
}

bool FirefoxPlaces(Writer& w, const QString& path, int visits, const QString& user, quint32 seed, bool cases) {
  if (!w.database(path, SchemaFamily::Firefox, QStringLiteral("places.sqlite")))
    return false;
  const int places = (visits + 1) / 2;
  {
    BrowserDb db(path);
    if (!db.ok() || !db.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !db.begin())
      return w.fail(db);
    int persist = 1;  // keep -wal and -shm beside the file, as a running or crashed Firefox leaves them
    sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    const char* const roots[][2] = {{"root________", ""}, {"menu________", "menu"}, {"toolbar_____", "toolbar"},
                                    {"tags________", "tags"}, {"unfiled_____", "unfiled"}, {"mobile______", "mobile"}};
    for (int i = 0; i < 6; ++i)
      db.insert(QStringLiteral("moz_bookmarks"), {{QStringLiteral("type"), 2}, {QStringLiteral("parent"), i ? 1 : 0},
                                                  {QStringLiteral("position"), i ? i - 1 : 0},
                                                  {QStringLiteral("title"), QLatin1String(roots[i][1])},
                                                  {QStringLiteral("dateAdded"), kUnixNowUs}, {QStringLiteral("lastModified"), kUnixNowUs},
                                                  {QStringLiteral("guid"), QLatin1String(roots[i][0])}});
    for (int h = 0; h < 8; ++h) {
      const QString host = QLatin1String(kCookieHosts[h]).mid(QLatin1String(kCookieHosts[h]).startsWith(QLatin1Char('.')) ? 1 : 0);
      db.insert(QStringLiteral("moz_origins"), {{QStringLiteral("id"), h + 1}, {QStringLiteral("prefix"), QStringLiteral("https://")},
                                                {QStringLiteral("host"), host}, {QStringLiteral("frecency"), 100 + h}});
    }
    for (int i = 0; i < places; ++i) {
      const QString host = QLatin1String(kCookieHosts[i % 8]).mid(QLatin1String(kCookieHosts[i % 8]).startsWith(QLatin1Char('.')) ? 1 : 0);
      if (db.insert(QStringLiteral("moz_places"), {{QStringLiteral("url"), QStringLiteral("https://%1/page/%2").arg(host).arg(i)},
                                                   {QStringLiteral("title"), QStringLiteral("Page %1 of %2").arg(i).arg(host)},
                                                   {QStringLiteral("rev_host"), RevHost(host)},
                                                   {QStringLiteral("visit_count"), 2},
                                                   {QStringLiteral("frecency"), 150},
                                                   {QStringLiteral("last_visit_date"), kUnixNowUs + qint64(i) * 60000000},
                                                   {QStringLiteral("guid"), QStringLiteral("pl%1").arg(Hex(quint64(seed) * 1000000 + quint64(i), 10))},
                                                   {QStringLiteral("url_hash"), qint64(47357795150000) + i},
                                                   {QStringLiteral("origin_id"), i % 8 + 1}}) < 0)
        return w.fail(db);
      w.historyRow(path, i + 1, QStringLiteral("https://%1/page/%2").arg(host).arg(i), QStringLiteral("Page %1 of %2").arg(i).arg(host),
                   2, i == 2);
    }
    for (int i = 0; i < visits; ++i)
      if (db.insert(QStringLiteral("moz_historyvisits"), {{QStringLiteral("from_visit"), 0}, {QStringLiteral("place_id"), i / 2 + 1},
                                                          {QStringLiteral("visit_date"), kUnixNowUs + qint64(i) * 30000000},
                                                          {QStringLiteral("visit_type"), 1}, {QStringLiteral("source"), 0}}) < 0)
        return w.fail(db);
    // Bookmarks: one on a visited place, one on a place never visited; the places count them
    // in foreign_count, as Firefox's triggers do.
    int bookmarked = 0;
    if (places >= 3) {
      db.insert(QStringLiteral("moz_places"), {{QStringLiteral("url"), QStringLiteral("https://www.example.com/saved-for-later")},
                                               {QStringLiteral("title"), QStringLiteral("Saved for later")},
                                               {QStringLiteral("rev_host"), RevHost(QStringLiteral("www.example.com"))},
                                               {QStringLiteral("visit_count"), 0}, {QStringLiteral("frecency"), 40},
                                               {QStringLiteral("guid"), QStringLiteral("bm%1").arg(Hex(seed, 10))},
                                               {QStringLiteral("url_hash"), qint64(47357795160000) + seed},
                                               {QStringLiteral("foreign_count"), 1}, {QStringLiteral("origin_id"), 2}});
      db.exec(QStringLiteral("UPDATE moz_places SET foreign_count = 1 WHERE id = 3"));
      const qint64 targets[] = {3, places + 1};
      for (int i = 0; i < 2; ++i)
        db.insert(QStringLiteral("moz_bookmarks"), {{QStringLiteral("type"), 1}, {QStringLiteral("fk"), targets[i]},
                                                    {QStringLiteral("parent"), 3}, {QStringLiteral("position"), i},
                                                    {QStringLiteral("title"), QStringLiteral("Bookmark %1").arg(i)},
                                                    {QStringLiteral("dateAdded"), kUnixNowUs}, {QStringLiteral("lastModified"), kUnixNowUs},
                                                    {QStringLiteral("guid"), QStringLiteral("bk%1%2").arg(Hex(seed, 8)).arg(i)}});
      bookmarked = 1;
      w.historyRow(path, places + 1, QStringLiteral("https://www.example.com/saved-for-later"), QStringLiteral("Saved for later"), 0,
                   true);
    }
    // A local file visited once and an address never visited, kept by nothing.
    int odd = 0;
    int oddVisits = 0;
    if (cases) {
      const QString file = QStringLiteral("file:///C:/Users/%1/Downloads/report.pdf").arg(user);
      const qint64 a = db.insert(QStringLiteral("moz_places"), {{QStringLiteral("url"), file}, {QStringLiteral("title"), QStringLiteral("report.pdf")},
                                                                {QStringLiteral("rev_host"), QStringLiteral(".")},
                                                                {QStringLiteral("visit_count"), 1}, {QStringLiteral("frecency"), 20},
                                                                {QStringLiteral("last_visit_date"), kUnixNowUs + 7000000},
                                                                {QStringLiteral("guid"), QStringLiteral("lf%1").arg(Hex(seed, 10))},
                                                                {QStringLiteral("url_hash"), qint64(47357795170000) + seed}});
      const QString never = QStringLiteral("https://www.example.com/unvisited");
      const qint64 b = db.insert(QStringLiteral("moz_places"), {{QStringLiteral("url"), never}, {QStringLiteral("title"), QStringLiteral("Unvisited")},
                                                                {QStringLiteral("rev_host"), RevHost(QStringLiteral("www.example.com"))},
                                                                {QStringLiteral("visit_count"), 0}, {QStringLiteral("frecency"), 0},
                                                                {QStringLiteral("guid"), QStringLiteral("uv%1").arg(Hex(seed, 10))},
                                                                {QStringLiteral("url_hash"), qint64(47357795180000) + seed},
                                                                {QStringLiteral("origin_id"), 2}});
      if (a < 0 || b < 0 || db.insert(QStringLiteral("moz_historyvisits"), {{QStringLiteral("from_visit"), 0}, {QStringLiteral("place_id"), a},
                                                                          {QStringLiteral("visit_date"), kUnixNowUs + 7000000},
                                                                          {QStringLiteral("visit_type"), 1}, {QStringLiteral("source"), 0}}) < 0)
        return w.fail(db);
      w.historyRow(path, a, file, QStringLiteral("report.pdf"), 1);
      w.historyRow(path, b, never, QStringLiteral("Unvisited"), 0);
      odd = 2;
      oddVisits = 1;
    }
    // Page interaction records of the first visited places.
    for (int i = 0; i < qMin(3, places); ++i)
      db.insert(QStringLiteral("moz_places_metadata"), {{QStringLiteral("place_id"), i + 1},
                                                        {QStringLiteral("created_at"), kUnixNowUs / 1000 + i},
                                                        {QStringLiteral("updated_at"), kUnixNowUs / 1000 + i},
                                                        {QStringLiteral("total_view_time"), 12000 + i}});
    const int inputs = qMin(2, places);
    for (int i = 0; i < inputs; ++i) {
      db.insert(QStringLiteral("moz_inputhistory"), {{QStringLiteral("place_id"), i + 1},
                                                     {QStringLiteral("input"), i ? QStringLiteral("mai") : QStringLiteral("exa")},
                                                     {QStringLiteral("use_count"), 1.5}});
      w.searchTerm(QStringLiteral("moz_inputhistory"), i ? QStringLiteral("mai") : QStringLiteral("exa"), i + 1);
    }
    db.insert(QStringLiteral("moz_anno_attributes"), {{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("downloads/destinationFileURI")}});
    db.insert(QStringLiteral("moz_anno_attributes"), {{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("downloads/metaData")}});
    const int annos = places ? 2 : 0;
    if (annos) {
      db.insert(QStringLiteral("moz_annos"), {{QStringLiteral("place_id"), 1}, {QStringLiteral("anno_attribute_id"), 1},
                                              {QStringLiteral("content"), QStringLiteral("file:///C:/Users/%1/Downloads/report.pdf").arg(user)},
                                              {QStringLiteral("flags"), 0}, {QStringLiteral("expiration"), 4}, {QStringLiteral("type"), 3},
                                              {QStringLiteral("dateAdded"), kUnixNowUs}, {QStringLiteral("lastModified"), kUnixNowUs}});
      db.insert(QStringLiteral("moz_annos"), {{QStringLiteral("place_id"), 1}, {QStringLiteral("anno_attribute_id"), 2},
                                              {QStringLiteral("content"), QStringLiteral("{\"state\":1,\"deleted\":false,\"endTime\":1705900012000,\"fileSize\":48213}")},
                                              {QStringLiteral("flags"), 0}, {QStringLiteral("expiration"), 4}, {QStringLiteral("type"), 3},
                                              {QStringLiteral("dateAdded"), kUnixNowUs}, {QStringLiteral("lastModified"), kUnixNowUs}});
    }
    if (!db.ok() || !db.commit())
      return w.fail(db);
    w.table(path, QStringLiteral("moz_places"), places + bookmarked + odd);
    w.table(path, QStringLiteral("moz_historyvisits"), visits + oddVisits);
    w.table(path, QStringLiteral("moz_inputhistory"), inputs);
    w.table(path, QStringLiteral("moz_annos"), annos);
  }
  w.list(path + QStringLiteral("-wal"), TraceKind::FormData, true);
  w.list(path + QStringLiteral("-shm"), TraceKind::FormData, true);
  if (w.ok() && (!QFile::exists(path + QStringLiteral("-wal")) || !QFile::exists(path + QStringLiteral("-shm"))))
    w.error = QStringLiteral("%1: the write-ahead log was not kept").arg(path);
  return w.ok();
}

bool FirefoxCookies(Writer& w, const QString& path, int rows) {
  auto row = [](const CookieFacts& f) -> Row {
    const int i = f.index;
    const qint64 created = f.created;
    const QString& host = f.host;
    const QString& name = f.name;
    const int valueLength = f.valueLength;
    return {{QStringLiteral("originAttributes"), QString(QLatin1String(""))},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("value"), QString(valueLength, QLatin1Char('v'))},
                                 {QStringLiteral("host"), host},
                                 {QStringLiteral("path"), QStringLiteral("/")},
                                 {QStringLiteral("expiry"), 1737436000},
                                 {QStringLiteral("lastAccessed"), created + 5000000},
                                 {QStringLiteral("creationTime"), created},
                                 {QStringLiteral("isSecure"), 1},
                                 {QStringLiteral("isHttpOnly"), i % 2},
                                 {QStringLiteral("inBrowserElement"), 0},
                                 {QStringLiteral("sameSite"), 0},
                                 {QStringLiteral("schemeMap"), 2},
                                 {QStringLiteral("isPartitionedAttributeSet"), 0},
                                 {QStringLiteral("updateTime"), created}};
  };
  return Cookies(w, path, SchemaFamily::Firefox, QStringLiteral("cookies.sqlite"), QStringLiteral("moz_cookies"), rows,
                 [](int i) { return kUnixNowUs + qint64(i) * 1000; }, row);
}

QByteArray LoginsJson(quint32 seed) {
  // Dummy encrypted fields in the layout Firefox writes (base64 of a DER blob), never real ones.
  auto blob = [seed](int n) { return QString::fromLatin1(Filler(40 + n, seed + quint32(n), QByteArray("\x30\x4a\x04\x10", 4)).toBase64()); };
  QString s = QStringLiteral("{\"nextId\":3,\"logins\":[");
  const char* const sites[] = {"https://login.example.com", "https://mail.example.org"};
  for (int i = 0; i < 2; ++i) {
    if (i)
      s += QLatin1Char(',');
    s += QStringLiteral("{\"id\":%1,\"hostname\":%2,\"httpRealm\":null,\"formSubmitURL\":%2,\"usernameField\":\"email\","
                        "\"passwordField\":\"password\",\"encryptedUsername\":%3,\"encryptedPassword\":%4,"
                        "\"guid\":\"{%5-1c2d-4e5f-8a9b-0c1d2e3f4a5b}\",\"encType\":1,\"timeCreated\":%6,"
                        "\"timeLastUsed\":%6,\"timePasswordChanged\":%6,\"timesUsed\":2}")
             .arg(i + 1)
             .arg(Json(QLatin1String(sites[i])), Json(blob(i)), Json(blob(i + 10)), Hex(seed * 4 + quint32(i), 8))
             .arg(1705900000000 - i * 86400000LL);
  }
  s += QStringLiteral("],\"potentiallyVulnerablePasswords\":[],\"dismissedBreachAlertsByLoginGUID\":{},\"version\":3}");
  return s.toUtf8();
}

bool FirefoxSmallDatabases(Writer& w, const QString& p) {
  const SchemaFamily F = SchemaFamily::Firefox;
  QList<std::pair<QString, Row>> forms;
  const char* const fields[][2] = {{"searchbar-history", "weather tomorrow"}, {"email", "someone@example.com"},
                                   {"city", "Springfield"}, {"q", "train times"}};
  for (int i = 0; i < 4; ++i)
    forms.push_back({QStringLiteral("moz_formhistory"),
                     {{QStringLiteral("fieldname"), QLatin1String(fields[i][0])},
                      {QStringLiteral("value"), QLatin1String(fields[i][1])},
                      {QStringLiteral("timesUsed"), i + 1},
                      {QStringLiteral("firstUsed"), kUnixNowUs - i * 86400000000LL},
                      {QStringLiteral("lastUsed"), kUnixNowUs},
                      {QStringLiteral("guid"), QStringLiteral("fh%1").arg(Hex(quint64(i), 10))}}});
  const QList<std::pair<QString, Row>> prefs = {
      {QStringLiteral("groups"), {{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("www.example.com")}}},
      {QStringLiteral("settings"), {{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("browser.content.full-zoom")}}},
      {QStringLiteral("prefs"), {{QStringLiteral("groupID"), 1}, {QStringLiteral("settingID"), 1},
                                 {QStringLiteral("value"), 1.1}, {QStringLiteral("timestamp"), 1705900000}}}};
  w.searchTerm(QStringLiteral("moz_formhistory"), QLatin1String(fields[0][1]));
  if (!w.filled(p + QStringLiteral("/formhistory.sqlite"), F, QStringLiteral("formhistory.sqlite"), forms, TraceKind::FormData) ||
      !w.filled(p + QStringLiteral("/content-prefs.sqlite"), F, QStringLiteral("content-prefs.sqlite"), prefs, TraceKind::FormData))
    return false;
  for (const char* name : {"favicons.sqlite", "permissions.sqlite", "storage.sqlite", "webappsstore.sqlite"})
    if (!w.database(p + QLatin1Char('/') + QLatin1String(name), F, QLatin1String(name)))
      return false;
  return true;
}

bool FirefoxProfile(Writer& w, const QString& p, const QString& q, const BrowserProfileSpec& setup,
                    const BrowserDataSizes& sizes, int index, quint32 seed) {
  w.profile = setup.folder;
  const TraceKind C = TraceKind::Cache;
  QByteArray prefsJs = "// Mozilla User Preferences\r\n\r\n"
                       "// DO NOT EDIT THIS FILE.\r\n//\r\n"
                       "user_pref(\"app.normandy.first_run\", false);\r\n"
                       "user_pref(\"browser.startup.homepage_override.mstone\", \"128.6.0\");\r\n";
  if (index == 1) {
    // The cache moved to a folder of the user's choice.
    prefsJs += "user_pref(\"browser.cache.disk.parent_directory\", \"C:\\\\Users\\\\" + w.user.toUtf8() + "\\\\FFCache\");\r\n";
    const QString custom = w.root + QStringLiteral("/Users/") + w.user + QStringLiteral("/FFCache/Cache");
    for (int i = 0; i < 3; ++i)
      w.put(custom + QStringLiteral("/entries/%1").arg(Hex(0xA1B2C3D4E5F60718ULL + quint64(i) + seed, 16).toUpper()), Filler(900 + i * 100, seed + quint32(i)), C);
  }
  prefsJs += "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\r\n";
  w.put(p + QStringLiteral("/prefs.js"), prefsJs, TraceKind::None);
  w.put(p + QStringLiteral("/times.json"), "{\n\"created\": 1672531200000,\n\"firstUse\": null\n}", TraceKind::None);
  w.put(p + QStringLiteral("/compatibility.ini"), "[Compatibility]\r\nLastVersion=128.6.0_20240101000000/20240101000000\r\nLastOSABI=WINNT_x86_64-msvc\r\n", TraceKind::None);
  // Local caches.
  w.put(q + QStringLiteral("/cache2/index"), Filler(72, seed, QByteArray("\x00\x00\x00\x0a", 4)), C);
  for (int i = 0; i < sizes.cacheFiles && w.ok(); ++i) {
    const QByteArray key = QStringLiteral(":https://www.example.com/img/%1.png").arg(i).toUtf8();
    w.put(q + QStringLiteral("/cache2/entries/%1%2").arg(Hex(0x3F2A1B0C9D8E7F60ULL + seed, 16).toUpper(), Hex(quint64(i) * 7919 + 1, 24).toUpper()),
          Filler(200 + (i * 53) % 4000, seed + quint32(i), key), C);
  }
  w.dir(q + QStringLiteral("/cache2/doomed"));
  w.put(q + QStringLiteral("/jumpListCache/l9wX2kQp4hRm8vTz1aBcDw==.ico"), Ico(int(seed)), C);
  w.put(q + QStringLiteral("/jumpListCache/Zx3cV5bN7mQ1wE9rT4yU6i==.ico"), Ico(int(seed) + 2), C);
  w.put(q + QStringLiteral("/startupCache/startupCache.8.little"), Filler(6144, seed + 1), C);
  w.put(q + QStringLiteral("/startupCache/scriptCache-current.bin"), Filler(4096, seed + 2), C);
  w.put(q + QStringLiteral("/thumbnails/%1.png").arg(Hex(0x5d41402abc4b2a76ULL + seed, 16) + QStringLiteral("b9719d911017c592")), Png(int(seed)), TraceKind::History);
  if (!w.ok())
    return false;
  // Cookies and site data.
  if (!FirefoxCookies(w, p + QStringLiteral("/cookies.sqlite"), sizes.cookieRows))
    return false;
  const QString st = p + QStringLiteral("/storage/");
  auto site = [&](const QString& folder, const QString& name, TraceKind kind) {
    w.put(st + folder + QStringLiteral("/.metadata-v2"), Filler(64, seed + 30, QByteArray("\x00\x00\x00\x00", 4)), kind, name);
    w.put(st + folder + QStringLiteral("/ls/usage"), Filler(12, seed + 31), kind, name);
    w.sqlite(st + folder + QStringLiteral("/idb/3870112724rsegmnoittet-es.sqlite"),
             "CREATE TABLE database (name TEXT PRIMARY KEY, origin TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 0);"
             "INSERT INTO database VALUES ('notes', 'https://site', 1);", kind, name);
  };
  site(QStringLiteral("default/https+++www.example.com"), QStringLiteral("www.example.com"), TraceKind::SiteData);
  site(QStringLiteral("default/https+++addons.example.org"), {}, TraceKind::None);
  site(QStringLiteral("default/moz-extension+++0b7c6e1a-2f3d-4b5c-9e8d-7a6b5c4d3e2f"), {}, TraceKind::None);
  site(QStringLiteral("temporary/https+++cdn.example.net"), QStringLiteral("cdn.example.net"), TraceKind::SiteData);
  w.put(st + QStringLiteral("permanent/chrome/.metadata-v2"), Filler(64, seed + 33), TraceKind::None);
  w.database(st + QStringLiteral("ls-archive.sqlite"), SchemaFamily::Firefox, QStringLiteral("webappsstore.sqlite"));
  // History, form data, passwords.
  if (!FirefoxPlaces(w, p + QStringLiteral("/places.sqlite"), sizes.historyRows, w.user, seed, sizes.historyCases) || !FirefoxSmallDatabases(w, p))
    return false;
  w.put(p + QStringLiteral("/logins.json"), LoginsJson(seed), TraceKind::Passwords);
  w.put(p + QStringLiteral("/logins-backup.json"), LoginsJson(seed + 1), TraceKind::Passwords);
  // The log-in store of today's releases.
  if (!w.filled(p + QStringLiteral("/logins.db"), SchemaFamily::Firefox, QStringLiteral("logins.db"), {}, TraceKind::Passwords))
    return false;
  // Session.
  const QByteArray session = "{\"version\":[\"sessionrestore\",1],\"windows\":[{\"tabs\":[{\"entries\":[{\"url\":\"https://www.example.com/\",\"title\":\"Example\"}]}]}]}";
  w.put(p + QStringLiteral("/sessionstore.jsonlz4"), MozLz4(session), TraceKind::Session);
  w.put(p + QStringLiteral("/sessionstore-backups/recovery.jsonlz4"), MozLz4(session), TraceKind::Session);
  w.put(p + QStringLiteral("/sessionstore-backups/recovery.baklz4"), MozLz4(session), TraceKind::Session);
  w.put(p + QStringLiteral("/sessionstore-backups/previous.jsonlz4"), MozLz4(session), TraceKind::Session);
  w.put(p + QStringLiteral("/sessionCheckpoints.json"), "{\"profile-after-change\":true,\"final-ui-startup\":true,\"quit-application\":true}", TraceKind::Session);
  if (index == 1) {
    // Left over from an old release of the browser.
    w.put(p + QStringLiteral("/sessionstore.js"), session, TraceKind::Session);
    w.put(p + QStringLiteral("/sessionstore.bak"), session, TraceKind::Session);
  }
  w.put(p + QStringLiteral("/SiteSecurityServiceState.txt"), "www.example.com:HSTS\t0\t19740\t1737436000000,1,0\n", TraceKind::Other);
  return w.ok();
}

bool FirefoxBrowser(Writer& w, const BrowserSpec& setup, const std::function<BrowserDataSizes(int)>& sizes, int& counter) {
  w.profile.clear();
  const QString roaming = FirefoxRoamingFolder(w.root, w.user);
  const QString local = FirefoxLocalFolder(w.root, w.user);
  const QString install = QStringLiteral("9A3C1E7B5D2F4086");
  QList<FirefoxIniProfile> ini;
  for (int i = 0; i < setup.profiles.size(); ++i)
    ini << FirefoxIniProfile{setup.profiles[i].displayName, setup.profiles[i].folder, i == 0};
  w.put(roaming + QStringLiteral("/profiles.ini"), FirefoxProfilesIni(ini, install), TraceKind::None);
  if (!setup.profiles.isEmpty())
    w.put(roaming + QStringLiteral("/installs.ini"), FirefoxInstallsIni(install, setup.profiles.first().folder), TraceKind::None);
  const QString pending = roaming + QStringLiteral("/Crash Reports/pending/");
  const QString dump = QStringLiteral("4e2a7c1b-93d5-4f08-b6e1-%1").arg(Hex(quint64(counter) + 0x2c9a5e7d0f31ULL, 12));
  w.put(pending + dump + QStringLiteral(".dmp"), Filler(24576, quint32(counter), QByteArray("MDMP\x93\xa7\x00\x00", 8)), TraceKind::Other);
  w.put(pending + dump + QStringLiteral(".extra"), "{\"ProductName\":\"Firefox\",\"Version\":\"128.6.0\",\"CrashTime\":\"1705900000\"}", TraceKind::Other);
  w.put(roaming + QStringLiteral("/Crash Reports/InstallTime20240101000000"), "1704067200", TraceKind::None);
  if (!w.ok())
    return false;
  for (int i = 0; i < setup.profiles.size(); ++i) {
    const QString folder = setup.profiles[i].folder;
    if (!FirefoxProfile(w, roaming + QStringLiteral("/Profiles/") + folder, local + QStringLiteral("/Profiles/") + folder,
                        setup.profiles[i], sizes(counter), i, quint32(counter) * 1000u + 13u))
      return false;
    ++counter;
  }
  return true;
}

QString WindowsProfileFolder(const QString& user, BrowserKind browser, const QString& folder) {
  if (browser == BrowserKind::Firefox)
    return WindowsHome(user) + QStringLiteral("\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\") + folder;
  QString sub = ChromiumSubPath(browser);
  sub.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return WindowsHome(user) + QStringLiteral("\\AppData\\Local\\") + sub + QLatin1Char('\\') + folder;
}

bool BuildUsers(const QString& root, const QList<UserBrowsers>& users, const std::function<BrowserDataSizes(int)>& sizes,
                BrowserDataManifest* manifest, QString* error) {
  Writer w;
  w.root = root;
  w.manifest = manifest;
  int counter = 0;
  QStringList disabled;
  for (const UserBrowsers& u : users) {
    w.user = u.user;
    w.dir(root + QStringLiteral("/Users/") + u.user + QStringLiteral("/AppData/LocalLow"));
    for (const BrowserSpec& b : u.browsers) {
      w.browser = b.kind;
      const bool ok = b.kind == BrowserKind::Firefox
                          ? FirefoxBrowser(w, b, sizes, counter)
                          : ChromiumBrowser(w, ChromiumUserDataFolder(root, u.user, b.kind), b, sizes, counter);
      if (!ok) {
        if (error)
          *error = w.error;
        return false;
      }
      for (const BrowserProfileSpec& p : b.profiles) {
        const QString win = WindowsProfileFolder(u.user, b.kind, p.folder);
        if (p.disabled)
          disabled << win;
        if (manifest) {
          const QString host = b.kind == BrowserKind::Firefox
                                   ? FirefoxRoamingFolder(root, u.user) + QStringLiteral("/Profiles/") + p.folder
                                   : ChromiumUserDataFolder(root, u.user, b.kind) + QLatin1Char('/') + p.folder;
          const QString local = b.kind == BrowserKind::Firefox
                                    ? FirefoxLocalFolder(root, u.user) + QStringLiteral("/Profiles/") + p.folder
                                    : host;
          manifest->profiles << BuiltProfile{b.kind, u.user, p.folder, p.displayName, host, win, local, p.disabled};
        }
      }
    }
  }
  for (const QString& win : disabled)
    if (!SetDisabledBrowserProfile(root, win, 1, error))
      return false;
  return true;
}

}  // namespace

QString ChromiumUserDataFolder(const QString& root, const QString& user, BrowserKind browser) {
  return root + QStringLiteral("/Users/") + user + QStringLiteral("/AppData/Local/") + ChromiumSubPath(browser);
}
QString FirefoxRoamingFolder(const QString& root, const QString& user) {
  return root + QStringLiteral("/Users/") + user + QStringLiteral("/AppData/Roaming/Mozilla/Firefox");
}
QString FirefoxLocalFolder(const QString& root, const QString& user) {
  return root + QStringLiteral("/Users/") + user + QStringLiteral("/AppData/Local/Mozilla/Firefox");
}

QByteArray ChromiumLocalState(const QList<LocalStateMember>& members) {
  QString cache, order;
  for (int i = 0; i < members.size(); ++i) {
    const LocalStateMember& m = members[i];
    if (i) {
      cache += QLatin1Char(',');
      order += QLatin1Char(',');
    }
    cache += Json(m.folder) +
             QStringLiteral(":{\"active_time\":%1.25,\"avatar_icon\":\"chrome://theme/IDR_PROFILE_AVATAR_%2\","
                            "\"background_apps\":false,\"gaia_name\":\"\",\"is_using_default_name\":false,"
                            "\"managed_user_id\":\"\",\"name\":%3,\"user_name\":\"\"}")
                 .arg(1705900000 + i)
                 .arg(26 + i)
                 .arg(Json(m.name));
    order += Json(m.folder);
  }
  const QString lastUsed = members.isEmpty() ? QStringLiteral("Default") : members.first().folder;
  return QStringLiteral("{\"browser\":{\"enabled_labs_experiments\":[],\"last_redirect_origin\":\"\"},"
                        "\"os_crypt\":{\"encrypted_key\":\"RFBBUEkBAAAA0Iyd3wEV0RGMegDAT8KX6wEAAADummyKeyNotARealSecret\"},"
                        "\"profile\":{\"info_cache\":{%1},\"last_used\":%2,\"profiles_created\":%3,\"profiles_order\":[%4]},"
                        "\"user_experience_metrics\":{\"stability\":{\"exited_cleanly\":true}}}")
      .arg(cache, Json(lastUsed), QString::number(members.size()), order)
      .toUtf8();
}

QByteArray ChromiumPreferences(const QString& name, PreferencesStyle style) {
  const QString n = style == PreferencesStyle::EmptyName ? QString() : name;
  if (style == PreferencesStyle::Pretty)
    return QStringLiteral("{\n   \"browser\": {\n      \"has_seen_welcome_page\": true\n   },\n"
                          "   \"profile\": {\n      \"avatar_index\": 26,\n      \"created_by_version\": \"120.0.6099.130\",\n"
                          "      \"exit_type\": \"Normal\",\n      \"managed_user_id\": \"\",\n      \"name\": %1,\n"
                          "      \"using_default_name\": false\n   },\n"
                          "   \"session\": {\n      \"restore_on_startup\": 1\n   }\n}\n")
        .arg(Json(n))
        .toUtf8();
  const QString extensions =
      style == PreferencesStyle::ExtensionNameFirst
          ? QStringLiteral("\"extensions\":{\"settings\":{\"ghbmnnjooekpmoecnnnilnnbdlolhkhi\":{\"active_permissions\":"
                           "{\"api\":[\"storage\"]},\"location\":1,\"manifest\":{\"description\":\"Reads pages aloud\","
                           "\"manifest_version\":3,\"name\":\"Page Reader\",\"version\":\"1.4.2\"},\"state\":1}}}")
          : QStringLiteral("\"extensions\":{\"alerts\":{\"initialized\":true},\"settings\":{}}");
  return QStringLiteral("{\"account_tracker_service_last_update\":\"13350000000000000\",\"browser\":{\"has_seen_welcome_page\":true,"
                        "\"window_placement\":{\"bottom\":1040,\"left\":10,\"maximized\":true,\"right\":1910,\"top\":10}},%1,"
                        "\"profile\":{\"avatar_index\":26,\"content_settings\":{\"exceptions\":{}},\"created_by_version\":"
                        "\"120.0.6099.130\",\"exit_type\":\"Normal\",\"managed_user_id\":\"\",\"name\":%2,"
                        "\"using_default_name\":false},\"session\":{\"restore_on_startup\":1}}")
      .arg(extensions, Json(n))
      .toUtf8();
}

QByteArray FirefoxProfilesIni(const QList<FirefoxIniProfile>& profiles, const QString& installHash) {
  QString s;
  QString defaultPath;
  for (const FirefoxIniProfile& p : profiles)
    if (p.isDefault)
      defaultPath = QStringLiteral("Profiles/") + p.folder;
  if (!defaultPath.isEmpty())
    s += QStringLiteral("[Install%1]\r\nDefault=%2\r\nLocked=1\r\n\r\n").arg(installHash, defaultPath);
  for (int i = 0; i < profiles.size(); ++i) {
    s += QStringLiteral("[Profile%1]\r\nName=%2\r\nIsRelative=1\r\nPath=Profiles/%3\r\n")
             .arg(i)
             .arg(profiles[i].name, profiles[i].folder);
    if (profiles[i].isDefault)
      s += QStringLiteral("Default=1\r\n");
    s += QStringLiteral("\r\n");
  }
  s += QStringLiteral("[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n\r\n");
  return s.toUtf8();
}

QByteArray FirefoxInstallsIni(const QString& installHash, const QString& defaultFolder) {
  return QStringLiteral("[%1]\r\nDefault=Profiles/%2\r\nLocked=1\r\n\r\n").arg(installHash, defaultFolder).toUtf8();
}

QString DisabledBrowserProfileKey() {
  return QStringLiteral("Velmoran\\Velmoran Quintrel 3\\Options\\DisabledBrowserProfile");
}

bool SetDisabledBrowserProfile(const QString& root, const QString& windowsFolder, std::uint32_t value, QString* error) {
  HiveBuilder h(root + QStringLiteral("/Windows/System32/config/SOFTWARE"));
  if (!h.ok() || !h.setDword(DisabledBrowserProfileKey(), windowsFolder, value) || !h.commit()) {
    if (error)
      *error = h.error();
    return false;
  }
  return true;
}

QByteArray MozLz4(const QByteArray& json) {
  // Magic, the decompressed size, then one LZ4 block made of literals only.
  QByteArray b("mozLz40\0", 8);
  const quint32 n = quint32(json.size());
  for (int i = 0; i < 4; ++i)
    b.append(char((n >> (8 * i)) & 0xff));
  if (n < 15) {
    b.append(char(n << 4));
  } else {
    b.append(char(0xf0));
    quint32 rest = n - 15;
    while (rest >= 255) {
      b.append(char(0xff));
      rest -= 255;
    }
    b.append(char(rest));
  }
  return b + json;
}

QList<UserBrowsers> DemoBrowserSpecs() {
  using P = BrowserProfileSpec;
  UserBrowsers alex{QStringLiteral("Alex"), {}};
  alex.browsers << BrowserSpec{BrowserKind::Chrome,
                               {P{QStringLiteral("Default"), QStringLiteral("Alex")},
                                P{QStringLiteral("Profile 1"), QStringLiteral("Work"), true},
                                P{QStringLiteral("Profile 2"), QStringLiteral("Jürgen"), false, PreferencesStyle::ExtensionNameFirst}},
                               true};
  alex.browsers << BrowserSpec{BrowserKind::Edge,
                               {P{QStringLiteral("Default"), QStringLiteral("Profile 1")},
                                P{QStringLiteral("Profile 1"), QStringLiteral("Shopping")}},
                               true};
  alex.browsers << BrowserSpec{BrowserKind::Firefox,
                               {P{QStringLiteral("k3m9x2qa.default-release"), QStringLiteral("default-release")},
                                P{QStringLiteral("p7w4n1zt.default"), QStringLiteral("default")}},
                               true};
  UserBrowsers sam{QStringLiteral("Sam"), {}};
  sam.browsers << BrowserSpec{BrowserKind::Chrome,
                              {P{QStringLiteral("Default"), QStringLiteral("Sam"), false, PreferencesStyle::Pretty, true}},
                              false};
  sam.browsers << BrowserSpec{BrowserKind::Firefox, {P{QStringLiteral("s5d8f2gh.default-release"), QStringLiteral("default-release")}}, true};
  return {alex, sam};
}

bool BuildBrowserData(const QString& root, const QList<UserBrowsers>& users, const BrowserDataSizes& sizes,
                      BrowserDataManifest* manifest, QString* error) {
  return BuildUsers(root, users, [sizes](int) { return sizes; }, manifest, error);
}

bool BuildDemoBrowserData(const QString& root, QString* error, BrowserDataManifest* manifest) {
  if (!BuildBrowserData(root, DemoBrowserSpecs(), BrowserDataSizes{}, manifest, error))
    return false;
  // Only on a system whose hives exist already.
  const QString first = DemoAccounts().first().name;
  return !QFile::exists(UserHive(root, first)) || WriteExplorerSearchTerms(root, first, manifest, error);
}

QStringList ExplorerSearchTerms() {
  return {QStringLiteral("holiday photos"), QStringLiteral("invoice 2024"), QStringLiteral("Übersicht.xlsx")};
}

bool WriteExplorerSearchTerms(const QString& root, const QString& user, BrowserDataManifest* manifest, QString* error) {
  auto utf16z = [](const QString& text) {
    QByteArray b(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return b.append(2, '\0');
  };
  const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\WordWheelQuery");
  HiveBuilder h(UserHive(root, user));
  const QStringList terms = ExplorerSearchTerms();
  QByteArray order;
  for (int i = 0; i < terms.size(); ++i) {
    h.setBinary(key, QString::number(i), utf16z(terms[i]));
    const quint32 index = quint32(terms.size() - 1 - i);   // the newest first
    for (int k = 0; k < 4; ++k)
      order.append(char((index >> (8 * k)) & 0xff));
    if (manifest)
      manifest->searchTerms << BuiltSearchTerm{BrowserKind::Chrome, user, {}, QStringLiteral("WordWheelQuery"), terms[i], 0};
  }
  order.append(4, char(0xff));
  h.setBinary(key, QStringLiteral("MRUListEx"), order);
  h.setBinary(key, QStringLiteral("-1"), utf16z(QStringLiteral("no term")));
  h.setBinary(key, QStringLiteral("Version"), utf16z(QStringLiteral("no term either")));
  if (!h.ok() || !h.commit()) {
    if (error)
      *error = h.error();
    return false;
  }
  return true;
}

bool BuildLargeBrowserData(const QString& root, const LargeBrowserDataTotals& totals, BrowserDataManifest* manifest,
                           QString* error) {
  QList<UserBrowsers> users;
  for (const QString& name : totals.users) {
    UserBrowsers u{name, {}};
    u.browsers << BrowserSpec{BrowserKind::Chrome, {BrowserProfileSpec{QStringLiteral("Default"), name}}, true};
    u.browsers << BrowserSpec{BrowserKind::Edge, {BrowserProfileSpec{QStringLiteral("Default"), QStringLiteral("Profile 1")}}, true};
    u.browsers << BrowserSpec{BrowserKind::Firefox,
                              {BrowserProfileSpec{QStringLiteral("b%1x7q2z.default-release").arg(users.size()), QStringLiteral("default-release")}},
                              true};
    users << u;
  }
  const qint64 n = qMax<qint64>(1, qint64(users.size()) * 3);
  auto share = [n](qint64 total, int i) { return int(total / n + (i < total % n ? 1 : 0)); };
  return BuildUsers(
      root, users,
      [&](int i) {
        return BrowserDataSizes{share(totals.cacheFiles, i), share(totals.cookieRows, i), share(totals.historyRows, i), false};
      },
      manifest, error);
}

}  // namespace testkit
