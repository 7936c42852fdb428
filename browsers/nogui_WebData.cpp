#include "browsers/nogui_WebData.h"

#include "frame/lib/tosk_disk.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/tlhelp32.h"

#include <QSet>

namespace {

constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

bool SideFileExists(const QString& file, const char* side) { return win::FileExists(file + QLatin1String(side)); }

QString ErrorText(const std::exception& e) {
  if (const auto* s = dynamic_cast<const ESQLiteException*>(&e))
    return s->Message();
  return QString::fromUtf8(e.what());
}

}  // namespace

QString WebUserText(const QString& UserName, const QString& ProfileName) {
  if (ProfileName.isEmpty())
    return UserName;
  return UserName + QStringLiteral(" (") + ProfileName + QLatin1Char(')');
}

// ---- reading ------------------------------------------------------------------------------

TWebReadDatabase::TWebReadDatabase(const QString& file) {
  if (!win::FileExists(file)) {
    win::DebugLine(QStringLiteral("**DBFile doesnt exist: ") + file);
    return;
  }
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
      db_ = std::make_unique<TSQLiteDatabase>(copy_->FileName(), TSQLiteOpenMode::ReadWrite);
    } else {
      // Reads what is committed, the log's rows included, and leaves every file as it was.
      db_ = std::make_unique<TSQLiteDatabase>(file, TSQLiteOpenMode::ReadOnly);
    }
    // A damaged file opens; its first read fails.
    db_->CountRows(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
    state_ = State::Opened;
  } catch (const std::exception& e) {
    db_.reset();
    failure_ = QStringLiteral("*** ERROR: %1: %2").arg(file, ErrorText(e));
    win::DebugLine(failure_);
  }
}

TWebReadDatabase::~TWebReadDatabase() {
  db_.reset();   // closed before its copy goes
  copy_.reset();
}

bool BrowserDatabaseHeld(const QString& file) {
  if (win::FileExists(file) && IsFileLocked(file))
    return true;
  for (const char* side : kSideFiles)
    if (SideFileExists(file, side) && IsFileLocked(file + QLatin1String(side)))
      return true;
  return false;
}

bool BrowserProgramRunning(TBrowser browser) {
  const QString exe = BrowserExeName(browser);
  return !exe.isEmpty() && win::ProcessSnapshot().IsRunning(exe);
}

// ---- changing -----------------------------------------------------------------------------

TWebChangeResult Change_BrowserDatabase(const QString& file, const QString& backup,
                                        const std::function<void(TSQLiteDatabase&)>& change, bool vacuum) {
  if (!win::FileExists(file))
    return TWebChangeResult::Missing;
  if (BrowserDatabaseHeld(file))
    return TWebChangeResult::Held;
  try {
    // Settle first: a read rolls a hot journal back, the checkpoint moves every committed
    // transaction of the log into the file, so the backup of the file alone is complete.
    TSQLiteDatabase db(file, TSQLiteOpenMode::ReadWrite);
    db.CountRows(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
    TSQLiteTable t = db.GetTable(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (!t.Eof() && t.FieldAsInteger(0) != 0) {
      win::DebugLine(QStringLiteral("**Log not checkpointed, left unchanged: ") + file);
      return TWebChangeResult::Held;
    }
  } catch (const ESQLiteException& e) {
    win::DebugLine(QStringLiteral("***Change: %1 did not open: %2").arg(file, e.Message()));
    return e.IsBusy() ? TWebChangeResult::Held : TWebChangeResult::Failed;
  }
  if (!Copy_File_IfMissing(file, backup)) {
    win::DebugLine(QStringLiteral("***Change: no backup %1, %2 left unchanged").arg(backup, file));
    return TWebChangeResult::NoBackup;
  }
  try {
    TSQLiteDatabase db(file, TSQLiteOpenMode::ReadWrite);
    db.BeginTransaction();
    change(db);
    db.Commit();
    if (vacuum) {
      try {
        db.ExecSQL(QStringLiteral("VACUUM"));
      } catch (const ESQLiteException& e) {
        // The rows are gone; only the free pages stay until the browser compacts the file.
        win::DebugLine(QStringLiteral("**Change: %1 not compacted: %2").arg(file, e.Message()));
      }
    }
  } catch (const ESQLiteException& e) {
    win::DebugLine(QStringLiteral("***Change: %1 left unchanged: %2").arg(file, e.Message()));
    return e.IsBusy() ? TWebChangeResult::Held : TWebChangeResult::Failed;
  }
  return TWebChangeResult::Changed;
}

void TWebDeleteOutcome::Note(TBrowser browser, const QString& file, TWebChangeResult result) {
  switch (result) {
    case TWebChangeResult::Changed:
      ++Changed;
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
  }
}

void TWebDeleteOutcome::Add(const TWebDeleteOutcome& other) {
  Running.Bits = std::uint8_t(Running.Bits | other.Running.Bits);
  NoBackup << other.NoBackup;
  Failed << other.Failed;
  Changed += other.Changed;
}

void TWebReadNotes::Add(const TBrowserProfile& profile) {
  const QString name = WebUserText(profile.UserName, profile.DisplayName);
  if (!Unreadable.contains(name))
    Unreadable << name;
}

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

QList<TBrowserProfile> TWebDataEngine::ProfilesOf(TBrowser browser, const QString& UserName) const {
  QList<TBrowserProfile> out;
  for (const TBrowserProfile& p : profiles_->Profiles)
    if (p.Browser == browser && p.active && p.UserName == UserName)
      out << p;
  return out;
}

bool TWebDataEngine::SeveralProfiles() const {
  return profiles_->count_Profiles_Chrome > 1 || profiles_->count_Profiles_FireFox > 1 ||
         profiles_->count_Profiles_EdgeChrome > 1;
}

bool TWebDataEngine::is_OneElement_in_Tree_of_ThisBrowser(TBrowser Browser, const QString& UserName) const {
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n)) {
    const TWebNodeHead* h = HeadOf(n);
    if (h && h->Browser == Browser && h->UserName == UserName)
      return true;
  }
  return false;
}

bool TWebDataEngine::FireFoxRunning(const QString& UserName, const QStringList& fileNames) const {
  if (BrowserProgramRunning(browser_FireFox))
    return true;
  for (const TBrowserProfile& p : ProfilesOf(browser_FireFox, UserName))
    for (const QString& name : fileNames)
      if (BrowserDatabaseHeld(ProfileFile(p, name)))
        return true;
  return false;
}

TWebDeleteOutcome TWebDataEngine::Delete_Profiles(const QString& UserName, const QList<TWebChange>& firefox,
                                                  const QList<TWebChange>& chromium) const {
  TWebDeleteOutcome out;
  if (profiles_->Profiles.isEmpty())
    return out;
  auto run = [&](TBrowser b, const QList<TWebChange>& changes) {
    for (const TBrowserProfile& p : ProfilesOf(b, UserName))
      for (const TWebChange& c : changes) {
        const QString file = ProfileFile(p, c.Name);
        out.Note(b, file, Change_BrowserDatabase(file, ProfileFile(p, c.Backup), c.Change, true));
      }
  };
  if (!firefox.isEmpty() && profiles_->count_Profiles_FireFox > 0 &&
      is_OneElement_in_Tree_of_ThisBrowser(browser_FireFox, UserName)) {
    QStringList files;
    for (const TWebChange& c : firefox)
      files << c.Name;
    if (!ProfilesOf(browser_FireFox, UserName).isEmpty() && FireFoxRunning(UserName, files))
      out.Running.Include(browser_FireFox);
    else
      run(browser_FireFox, firefox);
  }
  for (TBrowser b : {browser_Chrome, browser_EdgeChrome}) {
    const int count = b == browser_Chrome ? profiles_->count_Profiles_Chrome : profiles_->count_Profiles_EdgeChrome;
    if (!chromium.isEmpty() && count > 0 && is_OneElement_in_Tree_of_ThisBrowser(b, UserName))
      run(b, chromium);
  }
  return out;
}

QList<TBrowser> TWebDataEngine::BrowsersInTree() const {
  QList<TBrowser> out;
  for (VNode n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n))
    if (const TWebNodeHead* h = HeadOf(n); h && !out.contains(h->Browser))
      out << h->Browser;
  return out;
}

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

QString ProfileFile(const TBrowserProfile& profile, const QString& name) {
  return profile.FullFolder + QLatin1Char('\\') + name;
}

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
