#include "platform/sqlite/SQLiteTable3.h"

#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/hostfs.h"
#include "platform/win/unique_fd.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
  win::UniqueFd fd(win::OpenHost(QFile::decodeName(path), flags | O_NONBLOCK, mode_t(mode)));
  if (!fd)
    return -1;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    fd.reset();
    errno = EACCES;
    return -1;
  }
  if (!(flags & O_NONBLOCK))
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();   // SQLite's now
}

// The databases open through the wrapper, by the full path SQLite gives them: a connection's
// files are its database and that database's journal, log and shared memory, nothing else.
// A journal of the tree names its super-journal freely; this is what keeps SQLite from
// opening, testing or deleting it, or any other file a later SQLite might reach for.
constexpr const char* kVfsName = "qx-contained";
constexpr const char* kSides[] = {"-journal", "-wal", "-shm"};

struct TGrants {
  std::mutex lock;
  std::multiset<std::string> paths;
};

TGrants& Grants() {
  static TGrants g;
  return g;
}

sqlite3_vfs* BaseVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// `name` is a granted database ("") or one of its side files (kSides).
bool Granted(const char* name, bool sides) {
  if (!name)
    return false;
  const std::string n(name);
  TGrants& g = Grants();
  std::lock_guard<std::mutex> hold(g.lock);
  if (g.paths.count(n))
    return true;
  if (sides)
    for (const char* side : kSides) {
      const std::size_t len = std::strlen(side);
      if (n.size() > len && n.compare(n.size() - len, len, side) == 0 && g.paths.count(n.substr(0, n.size() - len)))
        return true;
    }
  return false;
}

int VfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  // Temporary files (VACUUM, sorting, statement journals) have no name: SQLite picks one.
  bool allowed = !name;
  if (name) {
    if (flags & SQLITE_OPEN_MAIN_DB)
      allowed = Granted(name, false);
    else if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL))
      allowed = Granted(name, true);
  }
  if (!allowed) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  return BaseVfs(vfs)->xOpen(BaseVfs(vfs), name, file, flags, outFlags);
}

int VfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  if (!Granted(name, true) || Granted(name, false))
    return SQLITE_IOERR_DELETE;
  return BaseVfs(vfs)->xDelete(BaseVfs(vfs), name, syncDir);
}

int VfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  if (!Granted(name, true)) {
    *result = 0;   // as if missing: a super-journal outside is a committed transaction's
    return SQLITE_OK;
  }
  return BaseVfs(vfs)->xAccess(BaseVfs(vfs), name, flags, result);
}

int VfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  const int rc = BaseVfs(vfs)->xFullPathname(BaseVfs(vfs), name, size, out);
  if ((rc & 0xff) == SQLITE_OK && !Granted(out, false))
    return SQLITE_CANTOPEN;
  return rc;
}

void* VfsDlOpen(sqlite3_vfs*, const char*) { return nullptr; }

// Registered once, beside the default VFS (never as the default: other users of SQLite in
// the process keep theirs).
void RegisterContainedVfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_initialize();
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (!base)
      return;
    if (base->iVersion >= 3 && base->xSetSystemCall)
      base->xSetSystemCall(base, "open", reinterpret_cast<sqlite3_syscall_ptr>(&ContainedOpen));
    static sqlite3_vfs vfs = *base;
    vfs.pNext = nullptr;
    vfs.zName = kVfsName;
    vfs.pAppData = base;
    vfs.xOpen = &VfsOpen;
    vfs.xDelete = &VfsDelete;
    vfs.xAccess = &VfsAccess;
    vfs.xFullPathname = &VfsFullPathname;
    vfs.xDlOpen = &VfsDlOpen;
    sqlite3_vfs_register(&vfs, 0);
  });
}

}  // namespace

// Grants one database path to the contained VFS while a connection lives.
class TSQLiteGrant final {
 public:
  explicit TSQLiteGrant(const QByteArray& path) {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    std::string full(std::size_t(base->mxPathname) + 1, '\0');
    if ((base->xFullPathname(base, path.constData(), base->mxPathname + 1, full.data()) & 0xff) == SQLITE_OK)
      full_ = full.c_str();
    else
      full_ = path.toStdString();
    std::lock_guard<std::mutex> hold(Grants().lock);
    Grants().paths.insert(full_);
  }
  ~TSQLiteGrant() {
    std::lock_guard<std::mutex> hold(Grants().lock);
    const auto it = Grants().paths.find(full_);
    if (it != Grants().paths.end())
      Grants().paths.erase(it);
  }
  TSQLiteGrant(const TSQLiteGrant&) = delete;
  TSQLiteGrant& operator=(const TSQLiteGrant&) = delete;

 private:
  std::string full_;
};

namespace {

// Bounds of every connection: the longest text or blob a value may be, and the virtual
// machine steps one statement may take (in ticks of kStepsPerTick), so that a schema of the
// tree cannot make a read or a delete run or grow without end.
constexpr int kMaxValueBytes = 8 << 20;
constexpr int kStepsPerTick = 10000;
constexpr std::int64_t kMaxTicks = 200000;
std::atomic<std::int64_t> g_copyLimit{std::int64_t(1) << 30};

int OnProgress(void* ticks) { return ++*static_cast<std::int64_t*>(ticks) > kMaxTicks ? 1 : 0; }

int OnTrace(unsigned type, void* ticks, void*, void*) {
  if (type == SQLITE_TRACE_STMT)
    *static_cast<std::int64_t*>(ticks) = 0;   // each statement has the whole budget
  return 0;
}

std::uint32_t Be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Size of a regular file beside the database; -1 when there is none.
std::int64_t SideFileSize(const QString& hostPath) {
  struct stat st;
  if (!win::StatHost(hostPath, &st) || !S_ISREG(st.st_mode))
    return -1;
  return st.st_size;
}

// The file format's read and write versions are 2 for a database in WAL mode.
bool InWalMode(const QString& hostPath) {
  const win::UniqueFd fd(win::OpenHost(hostPath, O_RDONLY | O_NONBLOCK));
  if (!fd)
    return false;
  unsigned char header[20];
  const ssize_t n = ::pread(fd.get(), header, sizeof header, 0);
  return n == ssize_t(sizeof header) && (header[18] == 2 || header[19] == 2);
}

// The bytes the database holds by its header (page count times page size) when the header
// says so validly; otherwise the file's size.
std::int64_t DeclaredBytes(int fd, std::int64_t fileSize) {
  unsigned char h[100];
  if (::pread(fd, h, sizeof h, 0) != ssize_t(sizeof h) || std::memcmp(h, "SQLite format 3", 16) != 0)
    return fileSize;
  const std::uint32_t raw = std::uint32_t(h[16]) << 8 | h[17];
  const std::int64_t pageSize = raw == 1 ? 65536 : raw;
  const std::uint32_t pages = Be32(h + 28);
  // The count is valid while "version valid for" equals the change counter.
  if (pageSize < 512 || (pageSize & (pageSize - 1)) || pages == 0 || Be32(h + 92) != Be32(h + 24))
    return fileSize;
  return std::min(fileSize, pageSize * std::int64_t(pages));
}

// One source file of a private copy: opened once, sized, and what a copy of it takes.
struct TCopySource {
  QString path;
  win::UniqueFd fd;
  std::int64_t bytes = 0;
};

}  // namespace

bool TSQLiteDatabase::CopyFiles(const QString& hostDatabase, const QString& toFolder, const QString& name,
                                QString* why) {
  auto fail = [&](const QString& text) {
    if (why)
      *why = text;
    return false;
  };
  TCopySource sources[3];
  const QString suffixes[3] = {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")};
  std::int64_t total = 0;
  for (int i = 0; i < 3; ++i) {
    TCopySource& s = sources[i];
    s.path = hostDatabase + suffixes[i];
    s.fd.reset(win::OpenHost(s.path, O_RDONLY | O_NONBLOCK));
    if (!s.fd) {
      if (i > 0 && errno == ENOENT)
        continue;   // no such side file (or checkpointed away meanwhile)
      return fail(QStringLiteral("%1 cannot be read").arg(s.path));
    }
    struct stat st;
    if (::fstat(s.fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return fail(QStringLiteral("%1 is not a regular file").arg(s.path));
    s.bytes = i == 0 ? DeclaredBytes(s.fd.get(), st.st_size) : st.st_size;
    total += s.bytes;
  }
  const std::int64_t limit = g_copyLimit.load();
  if (total > limit)
    return fail(QStringLiteral("%1 would take %2 bytes to copy, more than %3").arg(hostDatabase).arg(total).arg(limit));
  struct statvfs fs;
  if (::statvfs(QFile::encodeName(toFolder).constData(), &fs) == 0 &&
      std::int64_t(fs.f_bavail) * std::int64_t(fs.f_frsize) < total + (std::int64_t(16) << 20))
    return fail(QStringLiteral("%1 would take %2 bytes to copy, more than %3 has free").arg(hostDatabase).arg(total).arg(toFolder));
  for (int i = 0; i < 3; ++i) {
    const TCopySource& s = sources[i];
    if (!s.fd)
      continue;
    const QString target = toFolder + QLatin1Char('/') + name + suffixes[i];
    win::UniqueFd out(win::OpenHost(target, O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!out)
      return fail(QStringLiteral("%1 cannot be written").arg(target));
    const bool ok = win::CopySparse(s.fd.get(), out.get(), off_t(s.bytes));
    out.reset();
    if (!ok)
      return fail(QStringLiteral("%1 could not be copied").arg(s.path));
  }
  return true;
}

std::int64_t TSQLiteDatabase::SetCopyLimit(std::int64_t bytes) {
  return g_copyLimit.exchange(bytes);
}

bool TSQLiteDatabase::DisarmSuperJournal(const QString& hostJournal, QString* why) {
  win::UniqueFd opened(win::OpenHost(hostJournal, O_RDWR | O_NONBLOCK));
  const int fd = opened.get();
  if (!opened) {
    if (errno == ENOENT)
      return true;
    if (why)
      *why = QStringLiteral("%1 cannot be opened").arg(hostJournal);
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // The record at the journal's end, as SQLite reads it: the name, its length, a checksum of
  // its bytes and the journal magic; the four bytes before the name mark it.
  static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  unsigned char tail[16];
  const std::int64_t size = ok ? st.st_size : 0;
  if (ok && size >= 16 && ::pread(fd, tail, 16, size - 16) == 16 && std::memcmp(tail + 8, kMagic, 8) == 0) {
    const std::uint32_t len = Be32(tail);
    std::uint32_t sum = Be32(tail + 4);
    QByteArray name;
    // SQLite takes no longer name than its VFS's longest path.
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    const std::uint32_t longest = vfs ? std::uint32_t(vfs->mxPathname) : 512;
    if (len > 0 && len <= longest && std::int64_t(len) <= size - 16) {
      name.resize(qsizetype(len));
      if (::pread(fd, name.data(), len, size - 16 - len) != ssize_t(len))
        name.clear();
      for (char c : name)
        sum -= std::uint32_t(std::int32_t(static_cast<signed char>(c)));
    }
    if (!name.isEmpty() && sum == 0 && name.at(0) != '\0') {
      // SQLite rolls the journal back only while the super-journal exists, and deletes it
      // afterwards. Here it is looked for (as a file of the tree, never followed) but never
      // given to SQLite: with it, the record goes and the journal rolls back as a plain one;
      // without it the transaction was committed, and the journal is spent.
      QString super = QString::fromUtf8(name.constData(), qsizetype(std::strlen(name.constData())));
      if (super.startsWith(QLatin1String("\\\\?\\")))
        super = super.mid(4);
      bool exists = false;
      if (super.size() > 3 && super.at(0).isLetter() && super.at(1) == QLatin1Char(':') && super.at(2) == QLatin1Char('\\')) {
        const QString host = win::HostPathOf(super);
        struct stat sj;
        exists = !host.isEmpty() && win::StatHost(host, &sj) && S_ISREG(sj.st_mode);
      }
      std::int64_t keep = size - 16 - std::int64_t(len);
      keep = keep >= 4 ? keep - 4 : keep;
      ok = ::ftruncate(fd, exists ? off_t(keep) : 0) == 0;
      win::DebugLine(QStringLiteral("**SQLite: %1 names a super-journal \"%2\": %3")
                         .arg(hostJournal, super, exists ? QStringLiteral("record removed, rolled back")
                                                         : QStringLiteral("absent, the journal is spent")));
    }
  }
  opened.reset();
  if (!ok && why)
    *why = QStringLiteral("%1 cannot be made safe").arg(hostJournal);
  return ok;
}

TSQLiteDatabase::TSQLiteDatabase(const QString& fileName, TSQLiteOpenMode mode)
    : fileName_(fileName), hostFileName_(win::HostPathOf(fileName)) {
  if (hostFileName_.isEmpty())
    throw ESQLiteException(SQLITE_CANTOPEN, QStringLiteral("cannot open %1: not on a mapped drive").arg(fileName));
  RegisterContainedVfs();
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
  QString opened = hostFileName_;   // the file SQLite works on (the database or its copy)
  bool queryOnly = false;
  bool immutable = false;
  switch (mode) {
    case TSQLiteOpenMode::ReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case TSQLiteOpenMode::ReadOnly: {
      const QString wal = hostFileName_ + QStringLiteral("-wal");
      const QString journal = hostFileName_ + QStringLiteral("-journal");
      if (SideFileSize(wal) > 0 || SideFileSize(journal) > 0) {
        copy_ = std::make_unique<QTemporaryDir>();
        QString why;
        if (!copy_->isValid())
          why = QStringLiteral("no private folder");
        else if (!CopyFiles(hostFileName_, copy_->path(), QStringLiteral("db"), &why))
          win::DebugLine(QStringLiteral("***SQLite: no copy: ") + why);
        else
          why.clear();
        if (!copy_->isValid() || !why.isEmpty())
          throw ESQLiteException(SQLITE_CANTOPEN, QStringLiteral("cannot open %1: no copy to read (%2)").arg(fileName, why));
        // The copy recovers the log or rolls the journal back as SQLite does on a first read.
        flags |= SQLITE_OPEN_READWRITE;
        opened = copy_->filePath(QStringLiteral("db"));
        path = opened.toUtf8();
        queryOnly = true;
      } else if (InWalMode(hostFileName_)) {
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        path = "file:" + QUrl::toPercentEncoding(hostFileName_, "/") + "?immutable=1";
        immutable = true;
      } else {
        flags |= SQLITE_OPEN_READONLY;
      }
      break;
    }
    case TSQLiteOpenMode::Create:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
  }
  // A journal that names a super-journal never reaches SQLite with that name in it.
  if (!immutable) {
    QString why;
    if (SideFileSize(opened + QStringLiteral("-journal")) > 0 &&
        !DisarmSuperJournal(opened + QStringLiteral("-journal"), &why))
      throw ESQLiteException(SQLITE_CANTOPEN, QStringLiteral("cannot open %1: %2").arg(fileName, why));
  }
  grant_ = std::make_unique<TSQLiteGrant>(opened.toUtf8());
  const int rc = sqlite3_open_v2(path.constData(), &db_, flags, kVfsName);
  if (rc != SQLITE_OK) {
    const QString text = ErrorText(db_, rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw ESQLiteException(rc, QStringLiteral("cannot open %1: %2").arg(fileName, text));
  }
  sqlite3_extended_result_codes(db_, 1);
  // The schema is the tree's: nothing of it runs on its own (triggers, views, functions a
  // schema may not use), no value grows past a bound, no statement runs without end.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_progress_handler(db_, kStepsPerTick, &OnProgress, &ticks_);
  sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &OnTrace, &ticks_);
  // The private copy is thrown away after the read: it is never synced, and its log is not
  // checkpointed into it at the close (megabytes written for nothing).
  if (queryOnly) {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  }
  QString refusal;
  if (queryOnly && sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr) != SQLITE_OK)
    refusal = ErrorText(db_, SQLITE_ERROR);
  // A column the schema computes runs on every read of it; no browser's schema has one.
  if (refusal.isEmpty() && mode != TSQLiteOpenMode::Create) {
    try {
      TSQLiteStatement s(db_, QStringLiteral("SELECT m.name FROM sqlite_master m, pragma_table_xinfo(m.name) c"
                                             " WHERE m.type = 'table' AND c.hidden IN (2, 3) LIMIT 1"));
      if (s.Step())
        refusal = QStringLiteral("the table \"%1\" computes columns from its schema").arg(s.ColumnText(0));
    } catch (const ESQLiteException&) {
      // A schema SQLite cannot read (damaged, held, not a database) is left to the reads.
    }
  }
  if (!refusal.isEmpty()) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw ESQLiteException(SQLITE_CANTOPEN, QStringLiteral("cannot open %1: %2").arg(fileName, refusal));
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
  TSQLiteStatement s(db_, QStringLiteral("SELECT type, name FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE"));
  s.BindText(1, table);
  if (!s.Step())
    return false;
  // Where a table belongs, a view is nothing to read or change: it is named, never passed over.
  if (s.ColumnText(0) == QLatin1String("view"))
    throw ESQLiteException(SQLITE_MISMATCH,
                           QStringLiteral("\"%1\" of %2 is a view, not a table").arg(s.ColumnText(1), fileName_));
  return true;
}

void TSQLiteDatabase::TrackDeletes() {
  trackDeletes_ = true;
  deletes_.clear();
}

void TSQLiteDatabase::NoteDelete(const QString& sql, const QVariantList& params) {
  static const QLatin1String kDelete("DELETE FROM ");
  const QString s = sql.trimmed();
  if (trackDeletes_ && s.startsWith(kDelete, Qt::CaseInsensitive) && !s.contains(QLatin1Char(';')))
    deletes_.append({s.mid(kDelete.size()), params});
}

QStringList TSQLiteDatabase::DeletesUndone() {
  QStringList undone;
  for (const TDelete& d : deletes_) {
    TSQLiteStatement s(db_, QStringLiteral("SELECT 1 FROM ") + d.Rest + QStringLiteral(" LIMIT 1"));
    s.BindAll(d.Params);
    if (s.Step())
      undone << QStringLiteral("DELETE FROM ") + d.Rest;
  }
  return undone;
}

void TSQLiteDatabase::ExecSQL(const QString& sql) {
  NoteDelete(sql, {});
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
  NoteDelete(sql, params);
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
