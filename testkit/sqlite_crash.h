#pragma once
// Databases as a browser leaves them when it is killed: a real sqlite3 process writes and is
// killed (SIGKILL) at a chosen point, so the files beside the database are the ones SQLite
// itself leaves after a crash.
#include <QString>

namespace testkit {

// Runs `sql` inside a transaction that never commits, with a one-page cache so that changed
// pages reach the database file before the commit, then kills the writer: the database is
// left half-changed with a hot rollback journal ("<db>-journal") that SQLite needs to roll
// it back. The database must use a rollback journal (not WAL).
bool LeaveHotJournal(const QString& hostDatabase, const QString& sql, QString* error = nullptr);

// Commits `sql` into the database's write-ahead log with checkpoints switched off, then
// kills the writer: the committed rows are only in "<db>-wal" (with "<db>-shm" beside it).
bool LeaveCommittedWal(const QString& hostDatabase, const QString& sql, QString* error = nullptr);

}  // namespace testkit
