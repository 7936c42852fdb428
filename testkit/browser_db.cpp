#include "testkit/browser_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>

namespace testkit {
namespace {

bool Fail(QString* error, const QString& text) {
  if (error)
    *error = text;
  return false;
}

QString Quoted(const QString& identifier) {
  QString q = identifier;
  q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace

QString BrowserSchemaDir() { return QStringLiteral(":/browser-schemas"); }

QString BrowserSchemaSql(SchemaFamily family, const QString& database, QString* error) {
  const QString prefix = family == SchemaFamily::Chromium ? QStringLiteral("chromium-") : QStringLiteral("firefox-");
  const QDir dir(BrowserSchemaDir());
  for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (!sub.startsWith(prefix))
      continue;
    QFile f(dir.filePath(sub + QLatin1Char('/') + database + QStringLiteral(".sql")));
    if (f.open(QIODevice::ReadOnly))
      return QString::fromUtf8(f.readAll());
  }
  Fail(error, QStringLiteral("no schema for %1 in %2").arg(database, dir.path()));
  return {};
}

bool CreateBrowserDatabase(const QString& path, SchemaFamily family, const QString& database, QString* error) {
  const QString sql = BrowserSchemaSql(family, database, error);
  if (sql.isEmpty())
    return false;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return Fail(error, QStringLiteral("cannot create %1").arg(path));
  }
  // Test data needs no durability: without syncs a demo system builds in a fraction of the time.
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  bool analyze = false;
  QString failure;
  QStringList lines = sql.split(QLatin1Char('\n'));
  lines.removeIf([](const QString& l) { return l.trimmed().startsWith(QLatin1String("--")); });
  const QByteArray utf8 = lines.join(QLatin1Char('\n')).toUtf8();
  const char* tail = utf8.constData();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  while (tail && *tail && failure.isEmpty()) {
    sqlite3_stmt* st = nullptr;
    const char* next = nullptr;
    const QByteArray head = QByteArray(tail).trimmed().left(40).toUpper();
    // SQLite creates sqlite_sequence itself; sqlite_stat1 comes from ANALYZE.
    const bool internal = head.startsWith("CREATE TABLE SQLITE_");
    if (internal) {
      analyze = analyze || head.startsWith("CREATE TABLE SQLITE_STAT");
      const char* end = std::strchr(tail, ';');
      tail = end ? end + 1 : nullptr;
      continue;
    }
    if (sqlite3_prepare_v2(db, tail, -1, &st, &next) != SQLITE_OK) {
      failure = QString::fromUtf8(sqlite3_errmsg(db));
    } else if (st && sqlite3_step(st) != SQLITE_DONE) {
      failure = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    tail = next;
  }
  if (failure.isEmpty() && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    failure = QString::fromUtf8(sqlite3_errmsg(db));
  if (failure.isEmpty() && analyze)
    sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (!failure.isEmpty())
    return Fail(error, QStringLiteral("%1 (%2): %3").arg(path, database, failure));
  return true;
}

BrowserDb::BrowserDb(const QString& path) : path_(path) {
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error_ = QStringLiteral("cannot open %1").arg(path);
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  sqlite3_exec(db_, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
}

BrowserDb::~BrowserDb() {
  for (sqlite3_stmt* st : std::as_const(statements_))
    sqlite3_finalize(st);
  if (db_)
    sqlite3_close(db_);
}

bool BrowserDb::exec(const QString& sql) {
  if (!db_)
    return false;
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
    error_ = QStringLiteral("%1: %2").arg(path_, QString::fromUtf8(message));
    sqlite3_free(message);
    return false;
  }
  return true;
}

QList<BrowserDb::Column> BrowserDb::columns(const QString& table) {
  auto it = columns_.find(table);
  if (it != columns_.end())
    return *it;
  QList<Column> list;
  sqlite3_stmt* st = nullptr;
  const QByteArray sql = ("PRAGMA table_info(" + Quoted(table) + ")").toUtf8();
  if (sqlite3_prepare_v2(db_, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      Column c;
      c.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      c.type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))).toUpper();
      const bool notNull = sqlite3_column_int(st, 3) != 0;
      const bool hasDefault = sqlite3_column_type(st, 4) != SQLITE_NULL;
      const bool primaryKey = sqlite3_column_int(st, 5) != 0;
      c.required = notNull && !hasDefault && !(primaryKey && c.type == QLatin1String("INTEGER"));
      list << c;
    }
  }
  sqlite3_finalize(st);
  columns_.insert(table, list);
  return list;
}

qint64 BrowserDb::insert(const QString& table, const Row& values) {
  if (!db_)
    return -1;
  const QList<Column> cols = columns(table);
  if (cols.isEmpty()) {
    error_ = QStringLiteral("%1: no table %2").arg(path_, table);
    return -1;
  }
  Row row = values;
  for (const Column& c : cols) {
    if (!c.required)
      continue;
    bool given = false;
    for (const auto& v : values)
      given = given || v.first.compare(c.name, Qt::CaseInsensitive) == 0;
    if (given)
      continue;
    if (c.type.contains(QLatin1String("INT")) || c.type.contains(QLatin1String("BOOL")) ||
        c.type.contains(QLatin1String("NUM")) || c.type.contains(QLatin1String("REAL")))
      row << qMakePair(c.name, QVariant(qint64(0)));
    else if (c.type.contains(QLatin1String("BLOB")))
      row << qMakePair(c.name, QVariant(QByteArray("")));
    else
      row << qMakePair(c.name, QVariant(QString(QLatin1String(""))));
  }
  QString key = table;
  for (const auto& v : row)
    key += QLatin1Char('\x1f') + v.first;
  sqlite3_stmt* st = statements_.value(key);
  if (!st) {
    QStringList names, marks;
    for (const auto& v : row) {
      names << Quoted(v.first);
      marks << QStringLiteral("?");
    }
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(Quoted(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                               .toUtf8();
    if (sqlite3_prepare_v2(db_, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
      error_ = QStringLiteral("%1: %2").arg(path_, QString::fromUtf8(sqlite3_errmsg(db_)));
      sqlite3_finalize(st);
      return -1;
    }
    statements_.insert(key, st);
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  for (int i = 0; i < row.size(); ++i) {
    const QVariant& v = row[i].second;
    switch (v.typeId()) {
      case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        if (b.isEmpty())
          sqlite3_bind_zeroblob(st, i + 1, 0);
        else
          sqlite3_bind_blob(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
      }
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Bool:
        sqlite3_bind_int64(st, i + 1, v.toLongLong());
        break;
      case QMetaType::Double:
        sqlite3_bind_double(st, i + 1, v.toDouble());
        break;
      default:
        if (v.isNull())
          sqlite3_bind_null(st, i + 1);
        else
          sqlite3_bind_text(st, i + 1, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
    }
  }
  if (sqlite3_step(st) != SQLITE_DONE) {
    error_ = QStringLiteral("%1: %2: %3").arg(path_, table, QString::fromUtf8(sqlite3_errmsg(db_)));
    return -1;
  }
  return sqlite3_last_insert_rowid(db_);
}

qint64 BrowserDb::count(const QString& table) {
  sqlite3_stmt* st = nullptr;
  qint64 n = -1;
  const QByteArray sql = ("SELECT COUNT(*) FROM " + Quoted(table)).toUtf8();
  if (sqlite3_prepare_v2(db_, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

}  // namespace testkit
