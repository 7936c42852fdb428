#include "browsers/nogui_IC2_sidefiles.h"

#include "frame/lib/tosk_disk.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

namespace ic_side {

namespace {

bool EndsWith(const QString& file, const char* suffix) {
  return file.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

bool AnyLocked(const QString& database) {
  for (const char* side : {"", "-journal", "-wal", "-shm"}) {
    const QString f = database + QLatin1String(side);
    if (win::FileExists(f) && ::IsFileLocked(f))
      return true;
  }
  return false;
}

}  // namespace

SideKind KindOf(const QString& file) {
  if (EndsWith(file, "-journal"))
    return SideKind::Journal;
  if (EndsWith(file, "-wal"))
    return SideKind::Wal;
  if (EndsWith(file, "-shm"))
    return SideKind::Shm;
  return SideKind::None;
}

QString DatabaseOf(const QString& file) {
  switch (KindOf(file)) {
    case SideKind::Journal:
      return file.left(file.size() - 8);
    case SideKind::Wal:
    case SideKind::Shm:
      return file.left(file.size() - 4);
    case SideKind::None:
      break;
  }
  return {};
}

JournalState SettleJournal(const QString& journal) {
  const QString database = DatabaseOf(journal);
  if (database.isEmpty() || !win::FileExists(database))
    return JournalState::NoDatabase;
  if (AnyLocked(database))
    return JournalState::Kept;
  try {
    // Any read makes SQLite look at the journal and roll a hot one back.
    TSQLiteDatabase db(database, TSQLiteOpenMode::ReadWrite);
    db.CountRows(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"));
  } catch (const ESQLiteException& e) {
    // Not a database SQLite can open (or busy): the journal may still be needed.
    win::DebugLine(QStringLiteral("**Journal kept, its database did not open: %1 (%2)").arg(database, e.Message()));
    return JournalState::Kept;
  }
  if (!win::FileExists(journal))
    return JournalState::Gone;
  return ::GetFileSize64(journal) == 0 ? JournalState::Settled : JournalState::Kept;
}

bool CheckpointBeforeDelete(const QString& database) {
  if (!win::FileExists(database))
    return true;   // a log without its database protects nothing
  if (AnyLocked(database))
    return false;
  try {
    TSQLiteDatabase db(database, TSQLiteOpenMode::ReadWrite);
    TSQLiteTable t = db.GetTable(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    // Columns: busy, log frames, frames checkpointed. Busy means not everything went in.
    if (!t.Eof() && t.FieldAsInteger(0) != 0) {
      win::DebugLine(QStringLiteral("**Log not checkpointed, kept: ") + database);
      return false;
    }
  } catch (const ESQLiteException& e) {
    win::DebugLine(QStringLiteral("**Log kept, its database did not open: %1 (%2)").arg(database, e.Message()));
    return false;
  }
  return true;
}

}  // namespace ic_side
