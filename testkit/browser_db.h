#pragma once
// SQLite databases with the browsers' real schemas (the .sql files under
// tests/fixtures/browser-schemas), and a small row writer for filling them.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace testkit {

enum class SchemaFamily { Chromium, Firefox };

// The folder holding chromium-*/ and firefox-*/ schema dumps.
QString BrowserSchemaDir();

// The CREATE statements of one database, e.g. (Chromium, "Cookies") or (Firefox, "places.sqlite").
QString BrowserSchemaSql(SchemaFamily family, const QString& database, QString* error = nullptr);

// Creates a new database file from the schema (an existing file is replaced). Statements for
// SQLite's own tables are left to SQLite (sqlite_sequence) or to ANALYZE (sqlite_stat1).
bool CreateBrowserDatabase(const QString& path, SchemaFamily family, const QString& database,
                           QString* error = nullptr);

using Row = QList<QPair<QString, QVariant>>;

// Writes rows into an existing database. A column that is NOT NULL without a default and not
// given gets 0, '' or an empty blob by its declared type, so rows stay valid for the schema.
// QByteArray values are bound as blobs, integers as integers, text as text.
class BrowserDb final {
 public:
  explicit BrowserDb(const QString& path);
  ~BrowserDb();
  BrowserDb(const BrowserDb&) = delete;
  BrowserDb& operator=(const BrowserDb&) = delete;

  bool ok() const { return db_ != nullptr && error_.isEmpty(); }
  QString error() const { return error_; }
  sqlite3* handle() const { return db_; }

  bool exec(const QString& sql);
  bool begin() { return exec(QStringLiteral("BEGIN")); }
  bool commit() { return exec(QStringLiteral("COMMIT")); }
  // Returns the new row's rowid, or -1 (see error()).
  qint64 insert(const QString& table, const Row& values);
  qint64 count(const QString& table);

 private:
  struct Column {
    QString name;
    QString type;
    bool required = false;
  };
  QList<Column> columns(const QString& table);
  QString path_;
  sqlite3* db_ = nullptr;
  QString error_;
  QHash<QString, QList<Column>> columns_;
  QHash<QString, sqlite3_stmt*> statements_;
};

}  // namespace testkit
