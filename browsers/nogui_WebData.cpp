/*
 * Reads and changes browser SQLite databases. TWebReadDatabase opens a file read-only, or a
 * temporary copy when a browser holds its locks, and probes it with one read so that a damaged
 * file ends as Failed. Change_BrowserDatabase refuses non-regular, missing or held files, settles
 * the journal and the log, makes a verified backup beside the file, then runs the caller's change
 * in one transaction, optionally compacts the file, and checks that the tracked deletes are gone.
 * TWebDeleteOutcome tallies these results over many files. TWebDataEngine runs change lists per
 * profile for the browsers and users its tree's top-level nodes show, with an optional snapshot of
 * that scope held during a delete.
 */
#include "browsers/nogui_WebData.h"

#include "frame/lib/tosk_disk.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/hostfs.h"
#include "platform/win/tlhelp32.h"

#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The rollback journal, the write-ahead log and its shared-memory index; a lock on any of them
// counts as the database being held.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

bool SideFileExists(const QString& file, const char* side) { return win::FileExists(file + QLatin1String(side)); }

// An SQLite error gives its own message; any other exception gives its what() text, read as UTF-8.
QString ErrorText(const std::exception& e) {
  if (const auto* s = dynamic_cast<const ESQLiteException*>(&e))
    return s->Message();
  return QString::fromUtf8(e.what());
}

}  // namespace

// With a profile name "User (Work)"; without one, the user name alone.
QString WebUserText(const QString& UserName, const QString& ProfileName) {
  if (ProfileName.isEmpty())
    return UserName;
  return UserName + QStringLiteral(" (") + ProfileName + QLatin1Char(')');
}

// ---- reading ------------------------------------------------------------------------------

TWebReadDatabase::TWebReadDatabase(const QString& file) {
  // Returns before state_ becomes Failed, so OpenProfileDatabase does not note a missing file as
  // unreadable.
  if (!win::FileExists(file)) {
    win::DebugLine(QStringLiteral("**DBFile doesnt exist: ") + file);
    return;
  }
  // Failed from here until the probe read succeeds: every early return and every exception below
  // leaves this state.
  state_ = State::Failed;
  try {
    if (BrowserDatabaseHeld(file)) {
      // A browser's locks would keep a read out (or wait for it): read a copy.
      copy_ = TTempDatabaseCopy::Create(file);
      if (!copy_) {
        failure_ = QStringLiteral("**Error copying locked DBfile: ") + file;
        win::DebugLine(failure_);
        return;
      }
      // The copy stays in copy_ for as long as db_ reads it.
      db_ = std::make_unique<TSQLiteDatabase>(copy_->FileName(), TSQLiteOpenMode::ReadWrite);
    } else {
      // Reads what is committed, the log's rows included, and leaves every file as it was.
      db_ = std::make_unique<TSQLiteDatabase>(file, TSQLiteOpenMode::ReadOnly);
    }
    // A damaged file opens; its first read fails.
    db_->CountRows(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
    // Reached only after the probe read, so Opened means at least one read worked.
    state_ = State::Opened;
  } catch (const std::exception& e) {
    // Drops a half-opened handle so nothing reads a database that failed its probe; failure_ keeps
    // the reason.
    db_.reset();
    failure_ = QStringLiteral("*** ERROR: %1: %2").arg(file, ErrorText(e));
    win::DebugLine(failure_);
  }
}

TWebReadDatabase::~TWebReadDatabase() {
  db_.reset();   // closed before its copy goes
  copy_.reset();
}

namespace {

// The first entry of the database and its side files that is there but no regular file (a
// link, a pipe, a device, a folder, a mount point); empty when there is none.
QString NotAFileOf(const QString& file) {
  // A name with no host path cannot be checked and counts as having no odd entry.
  const QString host = win::HostPathOf(file);
  if (host.isEmpty())
    return {};
  // The database itself ("") and each side file; lstat does not follow links, so a symbolic link
  // shows up as not regular.
  for (const char* side : {"", "-journal", "-wal", "-shm"}) {
    struct stat st;
    // An existing entry counts when it is not regular; an entry lstat cannot reach counts only for
    // ELOOP (a link loop in the path), so ENOENT, the usual case for absent side files, does not.
    if (win::LstatHost(host + QLatin1String(side), &st) ? !S_ISREG(st.st_mode) : errno == ELOOP)
      return file + QLatin1String(side);
  }
  return {};
}

// The pages a database file holds by its header, times the page size; -1 when the header is
// no database's or does not say.
std::int64_t DeclaredBytes(const QByteArray& header) {
  // The SQLite header is 100 bytes and opens with the 16-byte magic text including its NUL.
  if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
    return -1;
  // A big-endian 32-bit header field at byte offset `at`.
  auto be32 = [&](int at) {
    const auto* p = reinterpret_cast<const unsigned char*>(header.constData() + at);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
  };
  const auto* p = reinterpret_cast<const unsigned char*>(header.constData());
  // The page size is the big-endian 16-bit field at offset 16, where 1 stands for 65536.
  const std::uint32_t raw = std::uint32_t(p[16]) << 8 | p[17];
  const std::int64_t pageSize = raw == 1 ? 65536 : raw;
  // The page count at offset 28 is valid only when the version-valid-for number at 92 equals the
  // change counter at 24; a stale count, or a page size under 512, gives -1.
  if (pageSize < 512 || be32(92) != be32(24))
    return -1;
  // Pages of 4096 bytes with a count of 10 declare 40960 bytes.
  return pageSize * std::int64_t(be32(28));
}

// Sorted by name, so two databases with the same tables give equal lists.
QStringList TablesOf(TSQLiteDatabase& db) {
  QStringList tables;
  for (TSQLiteTable t = db.GetTable(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
       !t.Eof(); t.Next())
    tables << t.FieldAsString(0);
  return tables;
}

// A backup counts only as a regular file, whole by its own header, that opens as a database
// with the same tables as the file it stands for.
bool IsBackupOf(const QString& backup, const QStringList& tables) {
  const QString host = win::HostPathOf(backup);
  struct stat st;
  // Checked without following links: the backup must be a non-empty regular file.
  if (host.isEmpty() || !win::LstatHost(host, &st) || !S_ISREG(st.st_mode) || st.st_size == 0)
    return false;
  // O_NONBLOCK keeps the open from waiting should the entry no longer be a regular file by now.
  const int fd = win::OpenHost(host, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return false;
  QByteArray header(100, '\0');
  // A short read counts as no header.
  const bool read = ::pread(fd, header.data(), 100, 0) == 100;
  ::close(fd);
  const std::int64_t declared = read ? DeclaredBytes(header) : -1;
  // A file shorter than its header declares is cut short: 40960 declared against 32768 on disk
  // fails.
  if (declared < 0 || declared > st.st_size)
    return false;
  try {
    TSQLiteDatabase db(backup, TSQLiteOpenMode::ReadOnly);
    // The table list must match the original's exactly; a file that does not open gives false
    // through the catch.
    return TablesOf(db) == tables;
  } catch (const ESQLiteException&) {
    return false;
  }
}

// The backup names to try in turn: the given one, then numbered ones beside it
// ("History-QX2", "places-QX2.sqlite").
QStringList BackupNames(const QString& backup) {
  // Ten names in all: "x.sqlite" gives "x2.sqlite" to "x9.sqlite" (the number goes before a
  // trailing .sqlite in any case), "History" gives "History2" to "History9".
  QStringList names{backup};
  const QLatin1String ext(".sqlite");
  for (int n = 2; n <= 9; ++n)
    names << (backup.endsWith(ext, Qt::CaseInsensitive) ? backup.left(backup.size() - ext.size()) + QString::number(n) + ext
                                                        : backup + QString::number(n));
  return names;
}

// Makes sure a backup of `file` is there: an existing one that counts is kept (the oldest
// copy); a file under the name that does not count (empty, cut short, another database) is
// passed over for the next name; a link, a folder or anything else there refuses the backup,
// as does a copy that does not count.
bool MakeBackup(const QString& file, const QString& backup, const QStringList& tables, QString* made) {
  for (const QString& name : BackupNames(backup)) {
    *made = name;
    const QString host = win::HostPathOf(name);
    struct stat st;
    // A name with no host path ends the search rather than moving to the next name.
    if (host.isEmpty())
      return false;
    if (win::LstatHost(host, &st)) {
      // Anything but a regular file under a backup name refuses the whole backup, not just this
      // name.
      if (!S_ISREG(st.st_mode)) {
        win::DebugLine(QStringLiteral("***Change: %1 is no regular file, no backup of %2").arg(name, file));
        return false;
      }
      // An existing valid backup is kept unchanged, so the oldest copy stays the one on disk.
      if (IsBackupOf(name, tables)) {
        *made = name;
        return true;
      }
      // The non-backup file is left in place and the next number is tried.
      win::DebugLine(QStringLiteral("**Change: %1 is no backup of %2, passed over").arg(name, file));
      continue;
    }
    // Any lstat error other than "does not exist" refuses the backup.
    if (errno != ENOENT)
      return false;
    // A failed copy refuses the backup without trying further names.
    if (!Copy_File_IfMissing(file, name))
      return false;
    if (IsBackupOf(name, tables)) {
      *made = name;
      return true;
    }
    // A copy that does not check out is removed and the backup refused; later names are not tried.
    win::DebugLine(QStringLiteral("***Change: the copy %1 does not hold %2").arg(name, file));
    DeleteFileW(W(name));
    return false;
  }
  // Every name is taken by a regular file that is no backup.
  return false;
}

}  // namespace

bool BrowserDatabaseHeld(const QString& file) {
  // What is no regular file is held by no browser: the change names it for what it is.
  if (!NotAFileOf(file).isEmpty())
    return false;
  // Held when IsFileLocked reports the database or any existing side file locked.
  if (win::FileExists(file) && IsFileLocked(file))
    return true;
  for (const char* side : kSideFiles)
    if (SideFileExists(file, side) && IsFileLocked(file + QLatin1String(side)))
      return true;
  return false;
}

// A browser with no known program name counts as not running.
bool BrowserProgramRunning(TBrowser browser) {
  const QString exe = BrowserExeName(browser);
  return !exe.isEmpty() && win::ProcessSnapshot().IsRunning(exe);
}

// ---- changing -----------------------------------------------------------------------------

TWebChangeResult Change_BrowserDatabase(const QString& file, const QString& backup,
                                        const std::function<void(TSQLiteDatabase&)>& change, bool vacuum,
                                        QString* backupMade) {
  // Checked before anything opens the file, so a link or a device is never opened, settled or
  // copied.
  if (const QString odd = NotAFileOf(file); !odd.isEmpty()) {
    win::DebugLine(QStringLiteral("***Change: %1 is no regular file, %2 left unchanged").arg(odd, file));
    return TWebChangeResult::NotAFile;
  }
  if (!win::FileExists(file))
    return TWebChangeResult::Missing;
  // Held makes TWebDeleteOutcome::Note mark the browser as running.
  if (BrowserDatabaseHeld(file)) {
    win::DebugLine(QStringLiteral("**Change: %1 is held by a running program, left unchanged").arg(file));
    return TWebChangeResult::Held;
  }
  QStringList tables;
  try {
    // Settle first: a read rolls a hot journal back, the checkpoint moves every committed
    // transaction of the log into the file, so the backup of the file alone is complete.
    TSQLiteDatabase db(file, TSQLiteOpenMode::ReadWrite);
    db.CountRows(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
    TSQLiteTable t = db.GetTable(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // The first column of wal_checkpoint is its busy flag: nonzero means the log was not fully
    // moved into the file, so a backup of the file alone would miss commits.
    if (!t.Eof() && t.FieldAsInteger(0) != 0) {
      win::DebugLine(QStringLiteral("**Log not checkpointed, left unchanged: ") + file);
      return TWebChangeResult::Held;
    }
    // Every backup candidate must match this list.
    tables = TablesOf(db);
  } catch (const ESQLiteException& e) {
    win::DebugLine(QStringLiteral("***Change: %1 did not open: %2").arg(file, e.Message()));
    // A busy or locked database counts as held, any other error as failed.
    return e.IsBusy() ? TWebChangeResult::Held : TWebChangeResult::Failed;
  }
  QString made;
  // Nothing is changed without a backup.
  if (!MakeBackup(file, backup, tables, &made)) {
    win::DebugLine(QStringLiteral("***Change: no backup %1, %2 left unchanged").arg(backup, file));
    return TWebChangeResult::NoBackup;
  }
  try {
    TSQLiteDatabase db(file, TSQLiteOpenMode::ReadWrite);
    // Deletes are tracked from before the transaction, so that DeletesUndone below can report what
    // of them the file still holds.
    db.TrackDeletes();
    db.BeginTransaction();
    // An ESQLiteException from the change skips the commit and lands in the outer catch.
    change(db);
    db.Commit();
    // VACUUM cannot run inside a transaction, so it follows the commit; its failure alone does not
    // fail the change.
    if (vacuum) {
      try {
        db.ExecSQL(QStringLiteral("VACUUM"));
      } catch (const ESQLiteException& e) {
        // The rows are gone; only the free pages stay until the browser compacts the file.
        win::DebugLine(QStringLiteral("**Change: %1 not compacted: %2").arg(file, e.Message()));
      }
    }
    // Done only when what the change took is gone.
    if (const QStringList undone = db.DeletesUndone(); !undone.isEmpty()) {
      win::DebugLine(QStringLiteral("***Change: %1 still holds rows of: %2").arg(file, undone.join(QStringLiteral("; "))));
      return TWebChangeResult::Failed;
    }
  } catch (const ESQLiteException& e) {
    win::DebugLine(QStringLiteral("***Change: %1 left unchanged: %2").arg(file, e.Message()));
    return e.IsBusy() ? TWebChangeResult::Held : TWebChangeResult::Failed;
  }
  // The backup name reaches the caller only on success.
  if (backupMade)
    *backupMade = made;
  return TWebChangeResult::Changed;
}

// Changed counts and keeps its backup, Missing counts nothing, Held marks the browser running, and
// each of the three refusals collects the file's name.
void TWebDeleteOutcome::Note(TBrowser browser, const QString& file, TWebChangeResult result, const QString& backup) {
  switch (result) {
    case TWebChangeResult::Changed:
      ++Changed;
      NoteBackup(backup);
      break;
    case TWebChangeResult::Missing:
      break;
    case TWebChangeResult::Held:
      Running.Include(browser);
      break;
    case TWebChangeResult::NoBackup:
      NoBackup << file;
      break;
    case TWebChangeResult::Failed:
      Failed << file;
      break;
    case TWebChangeResult::NotAFile:
      NotAFile << file;
      break;
  }
}

void TWebDeleteOutcome::Change(TBrowser browser, const QString& file, const QString& backup,
                               const std::function<void(TSQLiteDatabase&)>& change) {
  QString made;
  // Every change made through an outcome also compacts the file.
  const TWebChangeResult result = Change_BrowserDatabase(file, backup, change, true, &made);
  Note(browser, file, result, made);
}

// Backups keep first-seen order without doubles; an empty name is skipped.
void TWebDeleteOutcome::NoteBackup(const QString& backup) {
  if (!backup.isEmpty() && !Backups.contains(backup))
    Backups << backup;
}

void TWebDeleteOutcome::Add(const TWebDeleteOutcome& other) {
  // Running merges as a bit set; the file lists are appended with doubles kept, while backups go
  // through NoteBackup to stay unique.
  Running.Bits = std::uint8_t(Running.Bits | other.Running.Bits);
  NoBackup << other.NoBackup;
  Failed << other.Failed;
  NotAFile << other.NotAFile;
  Changed += other.Changed;
  for (const QString& b : other.Backups)
    NoteBackup(b);
}

// One entry per user-and-profile text, however many of its files fail to read.
void TWebReadNotes::Add(const TBrowserProfile& profile) {
  const QString name = WebUserText(profile.UserName, profile.DisplayName);
  if (!Unreadable.contains(name))
    Unreadable << name;
}

// Returns the open database or null; only a file that exists but failed notes its profile as
// unreadable, while a missing one passes silently.
std::unique_ptr<TWebReadDatabase> OpenProfileDatabase(const TBrowserProfile& profile, const QString& name,
                                                      TWebReadNotes& notes) {
  auto db = std::make_unique<TWebReadDatabase>(ProfileFile(profile, name));
  if (db->Opened())
    return db;
  if (db->Status() == TWebReadDatabase::State::Failed)
    notes.Add(profile);
  return nullptr;
}

// ---- the engine base ----------------------------------------------------------------------

TWebDataEngine::TWebDataEngine(VTreeStore* tree, const TBrowserProfiles* profiles)
    : fTree(tree), profiles_(profiles ? profiles : BrowserProfiles()) {}

TWebDataEngine::~TWebDataEngine() = default;

// Active profiles of that browser and user only, in the order profiles_ lists them.
QList<TBrowserProfile> TWebDataEngine::ProfilesOf(TBrowser browser, const QString& UserName) const {
  QList<TBrowserProfile> out;
  for (const TBrowserProfile& p : profiles_->Profiles)
    if (p.Browser == browser && p.active && p.UserName == UserName)
      out << p;
  return out;
}

// Only Chrome, Firefox and Chromium Edge are counted.
bool TWebDataEngine::SeveralProfiles() const {
  return profiles_->count_Profiles_Chrome > 1 || profiles_->count_Profiles_FireFox > 1 ||
         profiles_->count_Profiles_EdgeChrome > 1;
}

// While a scope is held the answer comes from the snapshot, so it stays the same even if the
// tree's top level changes during a delete.
bool TWebDataEngine::is_OneElement_in_Tree_of_ThisBrowser(TBrowser Browser, const QString& UserName) const {
  if (scopeHeld_)
    return scope_.contains(qMakePair(Browser, UserName));
  // Otherwise only top-level nodes are walked; nodes without a head are passed over.
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n)) {
    const TWebNodeHead* h = HeadOf(n);
    if (h && h->Browser == Browser && h->UserName == UserName)
      return true;
  }
  return false;
}

// Snapshots each browser-and-user pair of the top-level nodes once; Release_Delete_Scope returns
// to live answers.
void TWebDataEngine::Hold_Delete_Scope() {
  scope_.clear();
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n))
    if (const TWebNodeHead* h = HeadOf(n); h && !scope_.contains(qMakePair(h->Browser, h->UserName)))
      scope_ << qMakePair(h->Browser, h->UserName);
  scopeHeld_ = true;
}

void TWebDataEngine::Release_Delete_Scope() {
  scopeHeld_ = false;
  scope_.clear();
}

// A running Firefox program stops every Firefox change of this user; otherwise a held file in any
// of the user's Firefox profiles does.
bool TWebDataEngine::FireFoxRunning(const QString& UserName, const QStringList& fileNames) const {
  if (BrowserProgramRunning(browser_FireFox)) {
    win::DebugLine(QStringLiteral("**Change: firefox.exe runs, the Firefox files of %1 are left unchanged").arg(UserName));
    return true;
  }
  for (const TBrowserProfile& p : ProfilesOf(browser_FireFox, UserName))
    for (const QString& name : fileNames)
      if (const QString file = ProfileFile(p, name); BrowserDatabaseHeld(file)) {
        win::DebugLine(QStringLiteral("**Change: %1 is held by a running program, the Firefox files are left unchanged").arg(file));
        return true;
      }
  return false;
}

TWebDeleteOutcome TWebDataEngine::Delete_Profiles(const QString& UserName, const QList<TWebChange>& firefox,
                                                  const QList<TWebChange>& chromium) const {
  TWebDeleteOutcome out;
  // Without any known profile nothing is changed and the outcome is empty.
  if (profiles_->Profiles.isEmpty())
    return out;
  auto run = [&](TBrowser b, const QList<TWebChange>& changes) {
    for (const TBrowserProfile& p : ProfilesOf(b, UserName))
      for (const TWebChange& c : changes)
        out.Change(b, ProfileFile(p, c.Name), ProfileFile(p, c.Backup), c.Change);
  };
  // Firefox changes run only when Firefox has profiles and the tree shows a Firefox entry for this
  // user.
  if (!firefox.isEmpty() && profiles_->count_Profiles_FireFox > 0 &&
      is_OneElement_in_Tree_of_ThisBrowser(browser_FireFox, UserName)) {
    QStringList files;
    for (const TWebChange& c : firefox)
      files << c.Name;
    // When Firefox runs or holds a file, none of the user's Firefox files is touched and Firefox
    // is marked running; with no profile of this user, run finds nothing to do.
    if (!ProfilesOf(browser_FireFox, UserName).isEmpty() && FireFoxRunning(UserName, files))
      out.Running.Include(browser_FireFox);
    else
      run(browser_FireFox, firefox);
  }
  // Chrome and Chromium Edge share the change list, each only with profiles and a tree entry for
  // this user; there is no program check here, so each file meets only Change_BrowserDatabase's
  // held check.
  for (TBrowser b : {browser_Chrome, browser_EdgeChrome}) {
    const int count = b == browser_Chrome ? profiles_->count_Profiles_Chrome : profiles_->count_Profiles_EdgeChrome;
    if (!chromium.isEmpty() && count > 0 && is_OneElement_in_Tree_of_ThisBrowser(b, UserName))
      run(b, chromium);
  }
  return out;
}

// Distinct browsers of the top-level nodes, in first-seen order.
QList<TBrowser> TWebDataEngine::BrowsersInTree() const {
  QList<TBrowser> out;
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n))
    if (const TWebNodeHead* h = HeadOf(n); h && !out.contains(h->Browser))
      out << h->Browser;
  return out;
}

// Distinct user names of the top-level nodes, in first-seen order; the set only speeds up the
// test.
QStringList TWebDataEngine::UsersInTree() const {
  QStringList out;
  QSet<QString> seen;
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n))
    if (const TWebNodeHead* h = HeadOf(n); h && !seen.contains(h->UserName)) {
      seen.insert(h->UserName);
      out << h->UserName;
    }
  return out;
}

// A Windows-style path: the profile folder and the name joined by a backslash.
QString ProfileFile(const TBrowserProfile& profile, const QString& name) {
  return profile.FullFolder + QLatin1Char('\\') + name;
}

// Only top-level nodes are filtered: a node shows when it passes the browser filter (negative:
// any), the user (empty: any) and, with Text set, when any of its fields contains it
// case-insensitively. BrowserCount counts those that pass the browser filter alone, Visible those
// that pass all three.
TWebFilterCounts Apply_WebFilter(VTreeStore& tree, const TWebFilter& filter,
                                 const std::function<const TWebNodeHead*(VNode)>& head,
                                 const std::function<QStringList(VNode)>& fields) {
  TWebFilterCounts counts;
  VTreeUpdate update(tree);
  for (VNode n = tree.GetFirst(); n; n = tree.GetNextSibling(n)) {
    const TWebNodeHead* h = head(n);
    bool show = filter.Browser < 0 || h->Browser == filter.Browser;
    counts.BrowserCount += show;
    if (show && !filter.User.isEmpty())
      show = h->UserName == filter.User;
    if (show && !filter.Text.isEmpty()) {
      show = false;
      for (const QString& f : fields(n))
        if (f.contains(filter.Text, Qt::CaseInsensitive)) {
          show = true;
          break;
        }
    }
    tree.SetVisible(n, show);
    counts.Visible += show;
  }
  return counts;
}

// Header "History %1" with filtered "%1 shown", 12 browser matches and 5 visible give "History 12
// (5 shown)"; with equal counts the bracket is left off.
QString WebHeaderText(const QString& header, const QString& filtered, const TWebFilterCounts& counts) {
  QString text = header;
  text.replace(QStringLiteral("%1"), QString::number(counts.BrowserCount), Qt::CaseInsensitive);
  if (counts.Visible != counts.BrowserCount) {
    QString part = filtered;
    part.replace(QStringLiteral("%1"), QString::number(counts.Visible), Qt::CaseInsensitive);
    text += QStringLiteral(" (") + part + QLatin1Char(')');
  }
  return text;
}
