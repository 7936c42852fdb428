#pragma once
// The files SQLite keeps beside a database: a rollback journal ("X-journal") or a
// write-ahead log with its index ("X-wal", "X-shm"). They may hold data the database needs:
// a journal left by a crash is "hot" (SQLite rolls the database back from it), and a WAL
// holds every transaction not yet checkpointed. The engine takes them only in the forms
// decided here, so that no delete, in any order, corrupts a database or drops a commit.
#include <QString>

namespace ic_side {

enum class SideKind { None, Journal, Wal, Shm };

SideKind KindOf(const QString& file);
// The database a side file belongs to ("…\History-journal" -> "…\History").
QString DatabaseOf(const QString& file);

enum class JournalState {
  NoDatabase,   // no database beside it: an ordinary file
  Settled,      // the database was opened and rolled back as needed; the journal is empty
  Gone,         // opening the database removed the journal
  Kept,         // a process holds the database, or the journal still holds data
};
// A rollback journal whose database exists is settled first: when no process holds the
// database, it is opened once through SQLite (which rolls a hot journal back and removes it).
JournalState SettleJournal(const QString& journal);

// Before a -wal/-shm pair is deleted: when no process holds the database (nor its side
// files), every committed transaction of the log is checkpointed into it and the database
// closed. False when the pair must stay (held, or the checkpoint did not complete).
bool CheckpointBeforeDelete(const QString& database);

}  // namespace ic_side
