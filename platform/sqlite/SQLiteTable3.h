#pragma once
// The thin database wrapper over the SQLite C API: a database, prepared statements with
// bound parameters and a forward cursor over a query's rows. Failures raise
// ESQLiteException; nothing here ever builds SQL from data.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

class QTemporaryDir;
class TSQLiteGrant;
struct sqlite3;
struct sqlite3_stmt;

class ESQLiteException : public std::runtime_error {
 public:
  ESQLiteException(int code, const QString& message);
  int ErrorCode() const { return code_; }   // the SQLite result code (SQLITE_BUSY, ...)
  QString Message() const { return message_; }
  bool IsBusy() const;                      // busy or locked by another connection

 private:
  int code_;
  QString message_;
};

enum class TSQLiteOpenMode {
  ReadWrite,   // the file must exist
  ReadOnly,    // the file must exist; nothing in it or beside it is created or changed (see below)
  Create,      // read-write, created when missing
};

// One prepared statement; reset and rebound for each use.
class TSQLiteStatement final {
 public:
  TSQLiteStatement(sqlite3* db, const QString& sql);
  ~TSQLiteStatement();
  TSQLiteStatement(const TSQLiteStatement&) = delete;
  TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

  // Parameters are numbered from 1, as SQLite numbers them.
  void BindText(int index, const QString& value);
  void BindInt64(int index, std::int64_t value);
  void BindBlob(int index, const QByteArray& value);
  void BindNull(int index);
  // Binds every value in order: strings as text, integers as integers, byte arrays as
  // blobs, null variants as NULL; anything else as its text form.
  void BindAll(const QVariantList& values);

  bool Step();    // true while a row is available; raises on failure
  void Reset();   // ready to run again (bindings kept until rebound)
  int ExecAndCount();   // steps to the end and returns sqlite3_changes

  int ColumnCount() const;
  QString ColumnName(int column) const;
  bool ColumnIsNull(int column) const;
  QString ColumnText(int column) const;
  // The text as SQLite holds it, valid until the next Step or Reset; empty for NULL.
  struct TUtf8 {
    const char* Data = nullptr;
    std::size_t Bytes = 0;
  };
  TUtf8 ColumnUtf8(int column) const;
  std::int64_t ColumnInt64(int column) const;
  double ColumnDouble(int column) const;
  QByteArray ColumnBlob(int column) const;

 private:
  void Check(int rc) const;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  QString sql_;
};

// The rows of one query, read forward: test Eof, read fields, Next.
class TSQLiteTable final {
 public:
  TSQLiteTable(std::unique_ptr<TSQLiteStatement> statement);
  TSQLiteTable(TSQLiteTable&&) noexcept;
  TSQLiteTable& operator=(TSQLiteTable&&) noexcept;
  ~TSQLiteTable();

  bool Eof() const { return eof_; }
  void Next();
  int ColCount() const;
  QStringList Columns() const;
  int FieldIndex(const QString& name) const;   // -1 when the query has no such column

  bool FieldIsNull(int column) const;
  QString FieldAsString(int column) const;
  std::int64_t FieldAsInteger(int column) const;
  double FieldAsDouble(int column) const;
  QByteArray FieldAsBlob(int column) const;

 private:
  std::unique_ptr<TSQLiteStatement> stmt_;
  bool eof_ = true;
};

class TSQLiteDatabase final {
 public:
  // `fileName` is a Windows path ("C:\...", resolved over the machine's drives) or a host
  // path. Raises when the file cannot be opened; a missing file is only created with Create.
  // ReadOnly reads what is committed without leaving a file behind: a database with a
  // non-empty write-ahead log or rollback journal beside it is read from a private temporary
  // copy of both (so that committed log rows are seen and a hot journal is rolled back in the
  // copy); a database in WAL mode without a log is opened immutable (a plain read-only open
  // would create its -wal and -shm); any other is opened read-only with SQLite's locks.
  // Every open treats the file as the tree's, which someone else may have crafted: SQLite
  // reaches only the database and its own journal, log and shared memory (never a
  // super-journal a journal names; see DisarmSuperJournal); triggers, views and unsafe schema
  // functions are off, a value is at most a few MB and a statement's steps are bounded; a
  // database whose schema computes columns is refused.
  explicit TSQLiteDatabase(const QString& fileName, TSQLiteOpenMode mode = TSQLiteOpenMode::ReadWrite);
  // Closes; an open transaction is rolled back (closing without commit).
  ~TSQLiteDatabase();
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  QString FileName() const { return fileName_; }
  QString HostFileName() const { return hostFileName_; }

  // True for a table; raises for a view of that name (a view stands where a table belongs).
  bool TableExists(const QString& table);
  void ExecSQL(const QString& sql);                              // one or more fixed statements
  int ExecSQL(const QString& sql, const QVariantList& params);   // returns the changed row count
  TSQLiteTable GetTable(const QString& sql, const QVariantList& params = {});
  std::int64_t CountRows(const QString& sql, const QVariantList& params = {});   // rows of a query
  std::unique_ptr<TSQLiteStatement> Prepare(const QString& sql);

  void BeginTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;   // a transaction is open on the connection

  int Changes() const;
  std::int64_t LastInsertRowID() const;
  void SetBusyTimeout(int milliseconds);
  QString IntegrityCheck();   // "ok" for a sound database

  // From now on every single "DELETE FROM ..." run through ExecSQL is kept with its values;
  // DeletesUndone then gives those whose rows are there (still or again), so that a change is
  // only reported done once the rows it took are gone.
  void TrackDeletes();
  QStringList DeletesUndone();

  // An identifier in double quotes, inner quotes doubled (for names from fixed lists).
  static QString QuoteIdentifier(const QString& name);

  // A private copy of a database of the tree (host path) with its "-wal" and "-journal", as
  // `name`, `name`-wal, `name`-journal in `toFolder` (a folder this process made): the
  // database only as far as its header says it holds pages, every file with its holes left
  // holes; refused, naming the file, past the copy limit or the folder's free space.
  static bool CopyFiles(const QString& hostDatabase, const QString& toFolder, const QString& name, QString* why);
  // The most a private copy may take, database and side files together (1 GiB); returns the
  // limit it replaces.
  static std::int64_t SetCopyLimit(std::int64_t bytes);
  // A rollback journal (host path) whose end names a super-journal: SQLite would roll back only
  // while that file exists and then delete it, wherever it lies. The record is removed before
  // SQLite sees it: when the named file exists as a file of the tree the journal then rolls back
  // as a plain one, otherwise the transaction counts as committed and the journal is emptied.
  // True when the journal is safe to hand to SQLite (also when it names nothing).
  static bool DisarmSuperJournal(const QString& hostJournal, QString* why = nullptr);

 private:
  QString fileName_;
  QString hostFileName_;
  std::unique_ptr<QTemporaryDir> copy_;   // the temporary copy a ReadOnly open reads
  std::unique_ptr<TSQLiteGrant> grant_;   // what the connection's files may be
  std::int64_t ticks_ = 0;                // progress of the running statement
  struct TDelete {
    QString Rest;   // the statement after "DELETE FROM "
    QVariantList Params;
  };
  void NoteDelete(const QString& sql, const QVariantList& params);
  bool trackDeletes_ = false;
  QList<TDelete> deletes_;
  sqlite3* db_ = nullptr;
};
