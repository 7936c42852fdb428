#include "platform/sqlite/SQLiteTable3.h"

#include "platform/win/fileapi.h"
#include "platform/win/hostfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

namespace {

QString ErrorText(sqlite3* db, int rc) {
  if (db)
    return QString::fromUtf8(sqlite3_errmsg(db));
  return QString::fromUtf8(sqlite3_errstr(rc));
}

}  // namespace

ESQLiteException::ESQLiteException(int code, const QString& message)
    : std::runtime_error(message.toStdString()), code_(code), message_(message) {}

bool ESQLiteException::IsBusy() const {
  const int primary = code_ & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// --- statement ---

TSQLiteStatement::TSQLiteStatement(sqlite3* db, const QString& sql) : db_(db), sql_(sql) {
  const QByteArray utf8 = sql.toUtf8();
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), &stmt_, &tail);
  if (rc != SQLITE_OK) {
    const QString text = ErrorText(db_, rc);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw ESQLiteException(rc, QStringLiteral("cannot prepare \"%1\": %2").arg(sql, text));
  }
  if (!stmt_)
    throw ESQLiteException(SQLITE_MISUSE, QStringLiteral("empty statement \"%1\"").arg(sql));
}

TSQLiteStatement::~TSQLiteStatement() {
  sqlite3_finalize(stmt_);
}

void TSQLiteStatement::Check(int rc) const {
  if (rc != SQLITE_OK)
    throw ESQLiteException(rc, QStringLiteral("\"%1\": %2").arg(sql_, ErrorText(db_, rc)));
}

void TSQLiteStatement::BindText(int index, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  Check(sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

void TSQLiteStatement::BindInt64(int index, std::int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value));
}

void TSQLiteStatement::BindBlob(int index, const QByteArray& value) {
  Check(sqlite3_bind_blob(stmt_, index, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
}

void TSQLiteStatement::BindNull(int index) {
  Check(sqlite3_bind_null(stmt_, index));
}

void TSQLiteStatement::BindAll(const QVariantList& values) {
  if (values.size() != sqlite3_bind_parameter_count(stmt_))
    throw ESQLiteException(SQLITE_RANGE, QStringLiteral("\"%1\": %2 values for %3 parameters")
                                             .arg(sql_)
                                             .arg(values.size())
                                             .arg(sqlite3_bind_parameter_count(stmt_)));
  for (int i = 0; i < values.size(); ++i) {
    const QVariant& v = values.at(i);
    const int index = i + 1;
    switch (v.typeId()) {
      case QMetaType::UnknownType:
        BindNull(index);
        break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::Long:
      case QMetaType::Short:
      case QMetaType::Bool:
        BindInt64(index, v.toLongLong());
        break;
      case QMetaType::ULongLong:
      case QMetaType::ULong:
        BindInt64(index, static_cast<std::int64_t>(v.toULongLong()));
        break;
      case QMetaType::QByteArray:
        BindBlob(index, v.toByteArray());
        break;
      default:
        if (v.isNull())
          BindNull(index);
        else
          BindText(index, v.toString());
    }
  }
}

bool TSQLiteStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  throw ESQLiteException(sqlite3_extended_errcode(db_), QStringLiteral("\"%1\": %2").arg(sql_, ErrorText(db_, rc)));
}

void TSQLiteStatement::Reset() {
  sqlite3_reset(stmt_);
}

int TSQLiteStatement::ExecAndCount() {
  while (Step()) {
  }
  const int changes = sqlite3_changes(db_);
  Reset();
  return changes;
}

int TSQLiteStatement::ColumnCount() const {
  return sqlite3_column_count(stmt_);
}

QString TSQLiteStatement::ColumnName(int column) const {
  return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

bool TSQLiteStatement::ColumnIsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

QString TSQLiteStatement::ColumnText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int bytes = sqlite3_column_bytes(stmt_, column);
  return text ? QString::fromUtf8(text, bytes) : QString();
}

TSQLiteStatement::TUtf8 TSQLiteStatement::ColumnUtf8(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? TUtf8{text, std::size_t(sqlite3_column_bytes(stmt_, column))} : TUtf8{};
}

std::int64_t TSQLiteStatement::ColumnInt64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double TSQLiteStatement::ColumnDouble(int column) const {
  return sqlite3_column_double(stmt_, column);
}

QByteArray TSQLiteStatement::ColumnBlob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int bytes = sqlite3_column_bytes(stmt_, column);
  return data ? QByteArray(static_cast<const char*>(data), bytes) : QByteArray();
}

// --- table (cursor) ---

TSQLiteTable::TSQLiteTable(std::unique_ptr<TSQLiteStatement> statement) : stmt_(std::move(statement)) {
  eof_ = !stmt_->Step();
}

TSQLiteTable::TSQLiteTable(TSQLiteTable&&) noexcept = default;
TSQLiteTable& TSQLiteTable::operator=(TSQLiteTable&&) noexcept = default;
TSQLiteTable::~TSQLiteTable() = default;

void TSQLiteTable::Next() {
  if (!eof_)
    eof_ = !stmt_->Step();
}

int TSQLiteTable::ColCount() const {
  return stmt_->ColumnCount();
}

QStringList TSQLiteTable::Columns() const {
  QStringList names;
  for (int i = 0; i < stmt_->ColumnCount(); ++i)
    names.append(stmt_->ColumnName(i));
  return names;
}

int TSQLiteTable::FieldIndex(const QString& name) const {
  for (int i = 0; i < stmt_->ColumnCount(); ++i)
    if (stmt_->ColumnName(i).compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

bool TSQLiteTable::FieldIsNull(int column) const {
  return eof_ || stmt_->ColumnIsNull(column);
}

QString TSQLiteTable::FieldAsString(int column) const {
  return eof_ ? QString() : stmt_->ColumnText(column);
}

std::int64_t TSQLiteTable::FieldAsInteger(int column) const {
  return eof_ ? 0 : stmt_->ColumnInt64(column);
}

double TSQLiteTable::FieldAsDouble(int column) const {
  return eof_ ? 0.0 : stmt_->ColumnDouble(column);
}

QByteArray TSQLiteTable::FieldAsBlob(int column) const {
  return eof_ ? QByteArray() : stmt_->ColumnBlob(column);
}

// --- database ---

namespace {

// Every file SQLite opens (database, journal, WAL, shared memory, the folder it syncs) is opened
// without passing a link or mount point on the way, and only when it is a regular file or a
// folder; the open never waits (a pipe named like a database would block it for good).
int ContainedOpen(const char* path, int flags, int mode) {
  const int fd = win::OpenHost(QFile::decodeName(path), flags | O_NONBLOCK, mode_t(mode));
  if (fd < 0)
    return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  if (!(flags & O_NONBLOCK))
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void ContainSQLiteOpens() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall)
      vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&ContainedOpen));
  });
}

}  // namespace

namespace {

// Size of a regular file beside the database; -1 when there is none.
std::int64_t SideFileSize(const QString& hostPath) {
  struct stat st;
  if (!win::StatHost(hostPath, &st) || !S_ISREG(st.st_mode))
    return -1;
  return st.st_size;
}

// The file format's read and write versions are 2 for a database in WAL mode.
bool InWalMode(const QString& hostPath) {
  const int fd = win::OpenHost(hostPath, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return false;
  unsigned char header[20];
  const ssize_t n = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  return n == ssize_t(sizeof header) && (header[18] == 2 || header[19] == 2);
}

// Copies a file of the drive (opened under the containment rules) to a new private file.
// A source that is gone counts as copied when `mayBeGone` (a log checkpointed away meanwhile).
bool CopyOut(const QString& from, const QString& to, bool mayBeGone) {
  const int in = win::OpenHost(from, O_RDONLY | O_NONBLOCK);
  if (in < 0)
    return mayBeGone && errno == ENOENT;
  struct stat st;
  const int out = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode)
                      ? ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)
                      : -1;
  bool ok = out >= 0;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      ok = w > 0;
      done += w;
    }
  }
  ::close(in);
  if (out >= 0)
    ::close(out);
  return ok;
}

}  // namespace

TSQLiteDatabase::TSQLiteDatabase(const QString& fileName, TSQLiteOpenMode mode)
    : fileName_(fileName), hostFileName_(win::HostPathOf(fileName)) {
  if (hostFileName_.isEmpty())
    throw ESQLiteException(SQLITE_CANTOPEN, QStringLiteral("cannot open %1: not on a mapped drive").arg(fileName));
  ContainSQLiteOpens();
  struct stat st;
  if (win::StatHost(hostFileName_, &st)) {
    if (!S_ISREG(st.st_mode))
      throw ESQLiteException(SQLITE_CANTOPEN, QStringLiteral("cannot open %1: not a regular file").arg(fileName));
  } else if (errno == ELOOP) {
    throw ESQLiteException(SQLITE_CANTOPEN,
                           QStringLiteral("cannot open %1: a link or mount point lies on the way").arg(fileName));
  } else if (mode == TSQLiteOpenMode::ReadOnly) {
    throw ESQLiteException(SQLITE_CANTOPEN, QStringLiteral("cannot open %1: no such file").arg(fileName));
  }
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  QByteArray path = hostFileName_.toUtf8();
  bool queryOnly = false;
  switch (mode) {
    case TSQLiteOpenMode::ReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case TSQLiteOpenMode::ReadOnly: {
      const QString wal = hostFileName_ + QStringLiteral("-wal");
      const QString journal = hostFileName_ + QStringLiteral("-journal");
      if (SideFileSize(wal) > 0 || SideFileSize(journal) > 0) {
        copy_ = std::make_unique<QTemporaryDir>();
        const QString copy = copy_->filePath(QStringLiteral("db"));
        if (!copy_->isValid() || !CopyOut(hostFileName_, copy, false) ||
            !CopyOut(wal, copy + QStringLiteral("-wal"), true) ||
            !CopyOut(journal, copy + QStringLiteral("-journal"), true))
          throw ESQLiteException(SQLITE_CANTOPEN, QStringLiteral("cannot open %1: no copy to read").arg(fileName));
        // The copy recovers the log or rolls the journal back as SQLite does on a first read.
        flags |= SQLITE_OPEN_READWRITE;
        path = copy.toUtf8();
        queryOnly = true;
      } else if (InWalMode(hostFileName_)) {
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        path = "file:" + QUrl::toPercentEncoding(hostFileName_, "/") + "?immutable=1";
      } else {
        flags |= SQLITE_OPEN_READONLY;
      }
      break;
    }
    case TSQLiteOpenMode::Create:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
  }
  const int rc = sqlite3_open_v2(path.constData(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const QString text = ErrorText(db_, rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw ESQLiteException(rc, QStringLiteral("cannot open %1: %2").arg(fileName, text));
  }
  sqlite3_extended_result_codes(db_, 1);
  // The private copy is thrown away after the read: it is never synced, and its log is not
  // checkpointed into it at the close (megabytes written for nothing).
  if (queryOnly) {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  }
  if (queryOnly && sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const QString text = ErrorText(db_, SQLITE_ERROR);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw ESQLiteException(SQLITE_CANTOPEN, QStringLiteral("cannot open %1: %2").arg(fileName, text));
  }
}

TSQLiteDatabase::~TSQLiteDatabase() {
  if (db_ && !sqlite3_get_autocommit(db_))
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);   // before the copy it may have read goes
}

std::unique_ptr<TSQLiteStatement> TSQLiteDatabase::Prepare(const QString& sql) {
  return std::make_unique<TSQLiteStatement>(db_, sql);
}

bool TSQLiteDatabase::TableExists(const QString& table) {
  TSQLiteStatement s(db_, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
  s.BindText(1, table);
  return s.Step();
}

void TSQLiteDatabase::ExecSQL(const QString& sql) {
  char* message = nullptr;
  const QByteArray utf8 = sql.toUtf8();
  const int rc = sqlite3_exec(db_, utf8.constData(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    const QString text = message ? QString::fromUtf8(message) : ErrorText(db_, rc);
    sqlite3_free(message);
    throw ESQLiteException(sqlite3_extended_errcode(db_), QStringLiteral("\"%1\": %2").arg(sql, text));
  }
}

int TSQLiteDatabase::ExecSQL(const QString& sql, const QVariantList& params) {
  TSQLiteStatement s(db_, sql);
  s.BindAll(params);
  return s.ExecAndCount();
}

TSQLiteTable TSQLiteDatabase::GetTable(const QString& sql, const QVariantList& params) {
  auto s = Prepare(sql);
  s->BindAll(params);
  return TSQLiteTable(std::move(s));
}

std::int64_t TSQLiteDatabase::CountRows(const QString& sql, const QVariantList& params) {
  TSQLiteStatement s(db_, sql);
  s.BindAll(params);
  std::int64_t n = 0;
  while (s.Step())
    ++n;
  return n;
}

void TSQLiteDatabase::BeginTransaction() {
  ExecSQL(QStringLiteral("BEGIN"));
}

void TSQLiteDatabase::Commit() {
  ExecSQL(QStringLiteral("COMMIT"));
}

void TSQLiteDatabase::Rollback() {
  if (InTransaction())
    ExecSQL(QStringLiteral("ROLLBACK"));
}

bool TSQLiteDatabase::InTransaction() const {
  return !sqlite3_get_autocommit(db_);
}

int TSQLiteDatabase::Changes() const {
  return sqlite3_changes(db_);
}

std::int64_t TSQLiteDatabase::LastInsertRowID() const {
  return sqlite3_last_insert_rowid(db_);
}

void TSQLiteDatabase::SetBusyTimeout(int milliseconds) {
  sqlite3_busy_timeout(db_, milliseconds);
}

QString TSQLiteDatabase::IntegrityCheck() {
  TSQLiteTable t = GetTable(QStringLiteral("PRAGMA integrity_check"));
  QStringList lines;
  for (; !t.Eof(); t.Next())
    lines.append(t.FieldAsString(0));
  return lines.join(QLatin1Char('\n'));
}

QString TSQLiteDatabase::QuoteIdentifier(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}
